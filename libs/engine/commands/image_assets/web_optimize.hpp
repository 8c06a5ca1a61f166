// The web image optimiser: one rectangle of straight RGBA float pixels into the bytes of a
// GIF, PNG-8 (palette built, colours reduced with optional dithering), PNG-24, JPEG or WBMP
// file, with the preview of how the file looks when asked. It never touches a document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algo/quantize/palette.hpp"
#include "engine/commands/image_assets/web_settings.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto::web_cmds {

struct Optimized {
  std::vector<std::uint8_t> bytes;
  std::string_view extension;  // "gif", "png", "jpg", "wbmp"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // GIF and PNG-8: palette entries written (the transparent one included); WBMP: 2.
  std::optional<std::uint32_t> palette_size;
  std::vector<std::uint8_t> preview;  // 8-bit RGBA when asked for, else empty
};

// `pixels` holds four floats per pixel, `stride` pixels per row; `rect` must lie inside the
// rows given. Fails with "empty slice" for an empty rectangle, with the palette builder's
// or the codec's message otherwise. GIF and PNG-8 map their colours through map_to_palette.
std::expected<Optimized, EngineError> optimize(std::span<const float> pixels, std::size_t stride, const Rect& rect,
                                               const WebSettings& settings,
                                               std::optional<std::span<const std::uint8_t>> icc,
                                               std::optional<std::string_view> xmp, float ppi, bool preview);

// One palette index per pixel of the prepared pixels (`rgba`, `width` per row), through the
// one palette mapping (algo/quantize/quantize.hpp); with `transparent` that entry is given
// to pixels with alpha below 0.5. The pixels are rewritten with their palette colours.
// Refuses an empty palette and a zero width, as the mapping does.
std::expected<std::vector<std::uint8_t>, EngineError> map_to_palette(std::span<float> rgba, std::size_t width,
                                                                     const quantize::Palette& palette,
                                                                     WebDither dither, float amount,
                                                                     std::optional<std::uint8_t> transparent);

}  // namespace brevanto::web_cmds
