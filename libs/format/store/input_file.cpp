/*
 * Reads a file named by a command's parameters whole into memory, checking the name before the
 * disk is touched and turning failures into a plain reason.
 */
#include "format/store/input_file.hpp"

#include <filesystem>
#include <utility>

#include "base/thread.hpp"
#include "format/store/path_roots.hpp"
#include "format/store/atomic_file.hpp"

namespace brevanto::file_cmds {

std::expected<std::vector<std::uint8_t>, std::string> read_input_file(const ReadRoots& roots,
                                                                      std::string_view path,
                                                                      std::uint64_t max) {
  const std::string p(path);
  // System calls end a path at the first NUL, so the name checked below could differ from the one
  // opened.
  if (p.find('\0') != std::string::npos) return std::unexpected(std::string("file name contained an unexpected NUL byte"));
  if (roots && !path_roots::within(*roots, p))
    return std::unexpected(std::string("it lies outside the folders commands may read from"));
  auto bytes = read_file_at_most(std::filesystem::path(p), max, kReadChunk);
  // A too-long refusal skips this branch, to share the size message below with an oversized
  // result.
  if (!bytes && !too_long_refusal(bytes.error())) {
    const IoError& e = bytes.error();
    return std::unexpected(e.os_code() != 0 ? system_error_text(e.os_code()) : e.message());
  }
  if (!bytes || bytes->size() > max) return std::unexpected("the file is larger than " + readable_size(max));
  return std::move(*bytes);
}

}  // namespace brevanto::file_cmds
