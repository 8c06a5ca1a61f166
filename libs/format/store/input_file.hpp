// Files that a command's parameters name (a lookup table, a displacement map), read as
// outside input: only inside the session's read roots when it has them, only regular
// files, never more than a size limit. The one reader for such files; a command that
// needs one calls it with Session::read_roots, and the PSD export reads linked smart
// objects' files through it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::file_cmds {

// Where a command may read a file its parameters name: anywhere (unset, the interactive
// default) or only strictly inside these folders (Session::read_roots).
using ReadRoots = std::optional<std::vector<std::string>>;
inline const ReadRoots kReadAnywhere{};

// The largest file read as a command's input (a lookup table, a displacement map).
inline constexpr std::uint64_t kMaxInputFileBytes = std::uint64_t{1} << 30;  // 1 GiB

// A file named in a command's parameters: inside the read roots when there are some, a
// regular file (a folder, pipe or device is refused before a byte is read, so /dev/zero
// cannot run forever) of at most `max` bytes. The failure is the reason alone, without the
// path: "it lies outside the folders commands may read from", "the file is larger than
// {size}", the system's text or the store's message.
std::expected<std::vector<std::uint8_t>, std::string> read_input_file(
    const ReadRoots& roots, std::string_view path, std::uint64_t max = kMaxInputFileBytes);

}  // namespace brevanto::file_cmds
