// The Web settings record: how an image is optimised for the web (format, palette and
// colour count, dithering, matte, transparency, web snapping, JPEG quality, interlacing,
// metadata, sRGB conversion). Read from a command's parameters, optionally starting from a
// named preset, and written back as the fifteen parameter keys a dialog re-sends.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "algo/quantize/palette.hpp"
#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::web_cmds {

// Stored values 0..4 in this order.
enum class WebFormat : std::uint8_t { Gif, Png8, Png24, Jpeg, Wbmp };
enum class WebDither : std::uint8_t { None, Diffusion, Pattern, Noise };
enum class WebMetadata : std::uint8_t { None, Copyright, CopyrightAndContact, All };

// WebFormat::from_id: ASCII letters lower-cased, then "gif", "png8", "png-8", "png",
// "png24", "png-24", "png32", "jpg", "jpeg", "wbmp"; anything else none.
std::optional<WebFormat> web_format_from_id(std::string_view id);
std::string_view web_format_id(WebFormat f);         // "gif", "png8", "png24", "jpeg", "wbmp"
std::string_view web_format_extension(WebFormat f);  // "gif", "png", "png", "jpg", "wbmp"

struct WebSettings {
  WebFormat format = WebFormat::Png24;
  quantize::PaletteKind palette = quantize::PaletteKind::Selective;
  std::uint32_t colors = 256;
  WebDither dither = WebDither::Diffusion;
  float dither_amount = 0.88f;  // 0..1 (percent in the parameters)
  bool transparency = true;
  std::optional<std::array<float, 3>> matte = std::array<float, 3>{1.0f, 1.0f, 1.0f};
  bool interlaced = false;
  float web_snap = 0.0f;  // 0..1 (percent in the parameters)
  std::uint8_t quality = 60;
  bool progressive = false;
  bool optimized = true;
  bool embed_icc = false;
  WebMetadata metadata = WebMetadata::Copyright;
  bool convert_to_srgb = true;
  bool operator==(const WebSettings&) const = default;

  // A non-object or empty object gives the defaults. "preset" (a string) picks the
  // starting values; the other keys apply over them in a fixed order, the first bad one
  // failing with the invalid-parameters error of `command`; a value of another JSON type
  // is ignored.
  static std::expected<WebSettings, EngineError> from_params(const json::Value& params, std::string_view command);
  // The fifteen keys, sorted as every JSON object is.
  json::Value to_params() const;
};

// The named presets ("GIF 64 Dithered", "JPEG High", …), matched exactly; none otherwise.
std::optional<WebSettings> preset_settings(std::string_view name);
// The preset names in their table's order.
std::vector<std::string_view> preset_names();

}  // namespace brevanto::web_cmds
