/*
 * Writes a command's bytes to a path through an atomic replacement, with an optional check against
 * the session's export folders in front. Only write_export makes that check; write_file knows no
 * session, so a command that exports has to go through write_export.
 */
#include "engine/editing/output_file.hpp"

#include <filesystem>
#include <string>

#include "format/store/path_roots.hpp"
#include "engine/session/session.hpp"
#include "format/store/atomic_file.hpp"

namespace brevanto::file_cmds {

bool export_allowed(const Session& s, const std::string& path) {
  if (!s.export_roots) return true;
  return path_roots::within(*s.export_roots, path).has_value();
}

std::expected<void, EngineError> write_export(const Session& s, std::string_view label, std::string_view path,
                                              std::span<const std::uint8_t> bytes) {
  // The refusal comes before any file operation, so neither the target nor leftovers beside it are
  // touched.
  if (!export_allowed(s, std::string(path)))
    return std::unexpected(EngineError::failed(std::string(label) + " may not write " + std::string(path) +
                                               ": it lies outside the folders exports may write to"));
  return write_file(path, bytes);
}

std::expected<void, EngineError> write_file(std::string_view path, std::span<const std::uint8_t> bytes) {
  const std::string p(path);
  // System calls end a path at its first NUL, so such a string would name a different, shorter
  // path.
  if (p.find('\0') != std::string::npos)
    return std::unexpected(EngineError::failed(p + ": not a file path"));
  // What killed saves of this path left beside it goes first.
  (void)remove_dead_temp_files_of(RealFs(), std::filesystem::path(p));
  if (auto w = atomic_write_with(RealFs(), 0, 0, std::filesystem::path(p), bytes); !w)
    return std::unexpected(EngineError::failed(w.error().message()));
  return {};
}

}  // namespace brevanto::file_cmds
