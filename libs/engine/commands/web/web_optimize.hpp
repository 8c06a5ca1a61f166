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
#include "engine/commands/web/web_settings.hpp"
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
// or the codec's message otherwise. GIF and PNG-8 without diffusion on 128 rows or more
// reduce their colours in bands on the pool.
std::expected<Optimized, EngineError> optimize(std::span<const float> pixels, std::size_t stride, const Rect& rect,
                                               const WebSettings& settings,
                                               std::optional<std::span<const std::uint8_t>> icc,
                                               std::optional<std::string_view> xmp, float ppi, bool preview);

// One palette index per pixel of whole rows of prepared pixels (`rgba`, `width` per row)
// whose first image row is `first_row`. `palette` holds RGB triples; when `has_transparent`
// its entry `transparent` is the clear one, given to pixels with alpha below 0.5 and never
// matched.
std::vector<std::uint8_t> quantize_band(std::span<const float> rgba, std::size_t width, std::size_t first_row,
                                        std::span<const std::uint8_t> palette, WebDither dither, float amount,
                                        bool has_transparent, std::uint8_t transparent);
// The same over the whole image in bands of 64 rows on the pool; pattern and noise depend
// only on the pixel's row and column, so the result equals one band's.
void quantize_rows(std::span<const float> rgba, std::size_t width, std::span<const std::uint8_t> palette,
                   WebDither dither, float amount, bool has_transparent, std::uint8_t transparent,
                   std::span<std::uint8_t> indices);

}  // namespace brevanto::web_cmds
