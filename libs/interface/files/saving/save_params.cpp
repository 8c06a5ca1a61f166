/*
 * Reads two facts from a save request: whether the path names a TIFF file, and the Targa depth,
 * which the engine's own parser checks so that refusals carry its wording.
 */
#include "interface/files/saving/save_params.hpp"

#include "engine/commands/file/file_cmds.hpp"

namespace brevanto::interface::tiff_options_ui {

bool is_tiff_path(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // For "a.b/scan.TIF" the name is "scan.TIF", dot is 4 and the extension becomes "tif"; ".tiff"
  // has its dot at 0 and gives false.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "tif" || ext == "tiff";
}

}  // namespace brevanto::interface::tiff_options_ui

namespace brevanto::interface::targa_options_ui {

std::expected<std::optional<std::uint32_t>, std::string> bits_param(const json::Value& params, std::string_view id) {
  // Only "tgaBits" is read: the other keys of the save are not this reader's to refuse.
  const json::Value* value = params.is_object() ? params.find("tgaBits") : nullptr;
  const std::expected<std::optional<file_cmds::TgaBits>, EngineError> bits = file_cmds::tga_bits_value(value, id);
  if (!bits) return std::unexpected(bits.error().message());
  // The outer layer holds an error, the inner one an absent value, which is no failure.
  if (!*bits) return std::nullopt;
  return static_cast<std::uint32_t>(**bits);
}

}  // namespace brevanto::interface::targa_options_ui
