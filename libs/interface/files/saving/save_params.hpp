// The save commands' parameters as the files floor reads them: whether a path names a TIFF
// file (the layered-TIFF question asks before such a save) and the Targa depth of
// "tgaBits". The save options dialogs (dialogs/save_options/) read them the same way.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace brevanto::interface::tiff_options_ui {

// Whether the path's extension is "tif" or "tiff" in any ASCII case. The file name is what
// follows the last "/" or "\"; a dot that begins it starts no extension.
bool is_tiff_path(std::string_view path);

}  // namespace brevanto::interface::tiff_options_ui

namespace brevanto::interface::targa_options_ui {

// "tgaBits" of a save command's parameters: none (absent or null), 24 or 32; any other
// value is the engine's invalid-parameters text for `id` ("invalid parameters for
// `file.saveAs`: `tgaBits` must be 24 or 32, got 16").
std::expected<std::optional<std::uint32_t>, std::string> bits_param(const json::Value& params, std::string_view id);

}  // namespace brevanto::interface::targa_options_ui
