// Palette mapping and dithering: every pixel of an image gets the index of a palette colour
// and is overwritten with that colour, optionally dithered so that areas between palette
// colours keep their average tone. The one home of colour reduction: Indexed Color, Save
// for Web's GIF and PNG-8, animated GIF frames.
//
// Pixels are straight RGBA floats (four per pixel, nominally 0..1), row-major with the
// given width. The nearest colour is the least squared RGB distance on the 0..255 scale,
// ties to the lowest palette index (nearest.hpp; the search tree above 64 colours).
//
// Per pixel, x the column and y the row from the top left:
// - alpha below 0.5: with a transparent index the pixel takes it and becomes (0, 0, 0, 0)
//   and no error is taken or spread; without one a pixel of alpha 0 or less is left, index
//   0, and any other is mapped like an opaque one;
// - target = colour + the kind's offset (or the diffused error), clamped to 0..1; its
//   nearest colour × 255 gives the index; the pixel becomes (palette ÷ 255, a), a = 1 with
//   a transparent index and the pixel's own alpha otherwise.
// Offsets: Pattern amplitude × ((B[y mod 8][x mod 8] + 0.5) × 0.015625 − 0.5) with the
// 8 x 8 Bayer matrix (bitmap.hpp); Noise ((h AND 0xFFFF) ÷ 65535 − 0.5) × amplitude of a
// 32-bit hash of the row and column, the same on every run and thread count; amplitude =
// amount × min(1 ÷ max(∛palette length, 1), 0.5). Diffusion is Floyd–Steinberg over two
// error rows of width + 2 cells, left to right on every row, serial; error = amount ×
// (target − palette ÷ 255), spread 7/16 right, 3/16, 5/16, 1/16 below; a trailing partial
// row is not visited. The other kinds run one row per task on the data-parallel pool, a
// trailing partial row included. `amount` is clamped to 0..1 (NaN counts as 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "algo/quantize/palette.hpp"

namespace brevanto::quantize {

enum class DitherKind : std::uint8_t { None = 0, Diffusion = 1, Pattern = 2, Noise = 3 };

// The kind of a number as the commands pass it on; any other value is None.
DitherKind dither_kind_from(unsigned n);

// One palette index per pixel (pixels the mapping skips keep 0), the pixels rewritten.
// Refuses, changing nothing, a palette that is empty or holds more than 256 colours ("the
// palette has {n} colours; mapping needs 1 to 256") and a width of 0 with pixels to map
// ("the row width is 0"): both would index past the end.
std::expected<std::vector<std::uint8_t>, std::string> quantize(std::span<float> rgba, std::size_t width,
                                                               const Palette& palette, DitherKind dither,
                                                               std::optional<std::uint8_t> transparent,
                                                               float amount);

}  // namespace brevanto::quantize
