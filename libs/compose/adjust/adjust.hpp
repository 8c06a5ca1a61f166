// Application of adjustments to pixels: the one routine through which the compositor, the
// session's pixel routines and the adjustment editors change colours with an adjustment.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "color/color.hpp"
#include "compose/core/buffer.hpp"
#include "doc/adjust/adjustment.hpp"
#include "geom/geom.hpp"

namespace brevanto::adjust {

// Applies `adjustment` in place to straight RGBA float pixels (four floats per pixel, row
// by row from the top-left corner of `rect`; trailing floats short of a whole pixel are
// ignored). Only R, G, B of pixels whose alpha is above zero change (a NaN alpha counts as
// visible); alpha is never written. `rect` gives pixel positions for the ordered dither;
// its row width is x1 - x0, or 1 when that is not positive, and the pixel count may be
// smaller than its area.
//
// power_transfer: the colour values follow a power law of exponent transfer_gamma (else
// the sRGB curve). depth: the document's sample type, or none; 32-bit float lets values
// outside 0..1 survive where the kind allows it, 8 and 16 bits quantise Levels.
void apply_depth(const Adjustment& adjustment, std::span<float> rgba, const Rect& rect,
                 bool power_transfer, std::optional<SampleType> depth, float transfer_gamma);

// The same on a rendered region: its pixels and the rectangle they cover.
void apply_depth(const Adjustment& adjustment, Buffer& buffer, bool power_transfer,
                 std::optional<SampleType> depth, float transfer_gamma);

// The compositor's adjustment-layer entry: a transfer
// gamma means power-law data with that exponent, none means sRGB data.
void apply_to_buffer(const Adjustment& adjustment, Buffer& buffer, std::optional<float> gamma,
                     SampleType depth);

// The tables through which apply_depth applies Levels and Curves over RGB at 8 and 16 bits,
// for a caller that applies them pixel by pixel with the same results: a visible pixel's
// channel ch keeps its value where pass[ch], else becomes code[ch][k] when the value is
// exactly k / 255 (as 8-bit samples decode), else rgb_tone_value(table[ch], value).
struct RgbCodeTables {
  std::array<bool, 3> pass{};
  std::array<std::array<float, 256>, 3> code{};
  std::array<std::span<const float>, 3> table{};
  std::shared_ptr<const void> owner;  // keeps the tables that `table` views alive
};

// The tables for `adjustment` at `depth`, or none when apply_depth does not apply it
// through them (other kinds, other tone spaces, Levels at 32-bit float). Built once per
// thread for a run of calls with the same settings, shared with apply_depth.
std::optional<RgbCodeTables> rgb_code_tables(const Adjustment& adjustment,
                                             std::optional<SampleType> depth);

// The interpolating lookup of a value that is not an 8-bit code.
float rgb_tone_value(std::span<const float> table, float v);

// The ordered-dither offset of the pixel at buffer index p (every pixel counted): from the
// 4 x 4 Bayer matrix at its document position, in -0.5/255..0.5/255.
float dither_offset(std::size_t p, const Rect& rect);

// Luma weights of the per-pixel tone kinds: 0.299 R + 0.587 G + 0.114 B.
inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// Calls f(r, g, b) -> std::array<float, 3> for every pixel whose alpha is above zero and
// stores the three values it returns.
template <class F>
void map_rgb(std::span<float> rgba, F&& f) {
  const std::size_t n = rgba.size() / 4;
  float* p = rgba.data();
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    if (p[3] <= 0.0f) continue;
    const std::array<float, 3> out = f(p[0], p[1], p[2]);
    p[0] = out[0];
    p[1] = out[1];
    p[2] = out[2];
  }
}

}  // namespace brevanto::adjust
