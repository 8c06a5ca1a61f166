// The input of the preset-file importers (brushes, gradients, swatches): a file given as
// base64 "data" (which wins) or named by "path". A named file is outside input and is read
// through the bounded reader of named files (file_cmds::read_input_file: the session's
// read roots, regular files only, at most kMaxFileBytes), so a pipe or a device is refused
// before a byte is read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "format/store/input_file.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::preset_import {

// 512 MiB, and the longest base64 text that encodes no more.
inline constexpr std::uint64_t kMaxFileBytes = 536870912;
inline constexpr std::uint64_t kMaxDataText = 715827885;

struct FileInput {
  std::vector<std::uint8_t> bytes;
  std::string stem;  // the file name without its extension; empty for "data"
};

// InvalidParams (with `id`) "`path` must be a string ({description})" for a `path` given as
// another JSON type (null is as absent), whether or not `data` is given; nothing otherwise.
std::optional<EngineError> path_type_refusal(const std::optional<json::Value>& path, std::string_view id,
                                             std::string_view description);

// InvalidParams (with `id`): path_type_refusal's, "`data` must be a base64 string", "`data` is too large",
// "`data` is not valid base64", "give `path` ({description}) or `data` (base64)";
// Failed "{path}: {reason}" when the named file can't be read.
std::expected<FileInput, EngineError> file_bytes(const file_cmds::ReadRoots& roots, const std::optional<json::Value>& path,
                                                 const std::optional<json::Value>& data, std::string_view id,
                                                 std::string_view description);

// The text after the last "." of the path's last component (not a leading dot, not "..").
std::optional<std::string_view> extension(std::string_view path);
// The last component without its extension, invalid UTF-8 replaced.
std::string stem(std::string_view path);

}  // namespace brevanto::preset_import
