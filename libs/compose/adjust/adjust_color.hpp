// Per-pixel formulas of the colour adjustments: vibrance, hue/saturation with its six hue
// ranges, selective colour, black & white, the photo filter matrix and 3D lookup sampling.
// All are pure functions of their arguments.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compose/adjust/adjust_tone.hpp"
#include "doc/adjust/adjustment.hpp"

namespace brevanto::adjust {

// v limited to lo..hi; NaN passes through.
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

using Rgb3 = std::array<float, 3>;

// The document's transfer curve: with power_transfer a power law of exponent gamma (a
// plain max(v, 0) when gamma is exactly 1), else the sRGB curve with negative and NaN
// values first raised to 0 and no upper bound, so unbounded 32-bit values survive it.
float document_decode(float v, bool power_transfer, float gamma);
float document_encode(float v, bool power_transfer, float gamma);

// The hue sector of a colour with mx - mn = d > 0: 0..6, red at 0, green at 2, blue at 4.
float hue_sector(float r, float g, float b, float mx, float mn);

// Three 4096-entry tables over the hue circle (entry k: hue k / 4095 * 360 degrees): the
// summed hue shift in degrees, and the saturation and lightness shifts as fractions, of
// the ranges with any non-zero shift.
struct HueRangeTables {
  ToneTable hue, saturation, lightness;
};
HueRangeTables hue_range_tables(std::span<const HueRange, 6> ranges);

// HSL to RGB; the hue wraps modulo 1.
Rgb3 hsl_to_rgb(float h, float s, float l);

// One colour through the HSL round trip with a hue shift in degrees and saturation and
// lightness shifts in -1..1; with `colorize` the hue and |saturation| are absolute.
Rgb3 hue_saturation(Rgb3 c, bool colorize, float hue, float saturation, float lightness);

// hue_saturation without colorize over every pixel of an RGBA run whose alpha is above
// zero (NaN alpha included), with the same settings for all: the same results, with the
// settings' constants taken out of the loop and the colour-dependent branches as selects.
void hue_saturation_shift(std::span<float> rgba, float hue, float saturation, float lightness);

// Vibrance v (-1..1) on a linear-light colour: changes the HSV saturation, more for
// dull colours than for saturated ones, gentler on skin hues; the hue is kept.
Rgb3 vibrance_lin(Rgb3 c, float v);

// Vibrance and saturation (fractions) on an encoded colour: decoded with the document
// transfer, changed, clamped to 0..ceiling and encoded again.
Rgb3 vibrance_px(Rgb3 c, float vibrance, float saturation, bool power_transfer,
                 float transfer_gamma, float ceiling);

// Selective colour: nine rows (reds, yellows, greens, cyans, blues, magentas, whites,
// neutrals, blacks) of cyan, magenta, yellow, black changes in percent.
Rgb3 selective_color(Rgb3 c, bool relative, std::span<const std::array<float, 4>, 9> rows);

// Black & White: the grey of a colour mixed from six hue weights in percent.
float black_white_gray(Rgb3 c, std::span<const float, 6> weights);

// The photo filter as a 3 x 3 matrix on linear sRGB (row-major: red, green, blue output).
using Matrix3 = std::array<float, 9>;
Matrix3 photo_filter_matrix(const Rgb3& color, float density, bool normalise);

// Samples a 3D lookup table of size^3 colours (red index fastest, then green, then
// blue). The caller guarantees size >= 2 and at least size^3 * 3 floats.
Rgb3 lut3d_sample(std::span<const float> lut, std::uint32_t size, Rgb3 c, bool tetrahedral);

}  // namespace brevanto::adjust
