// Grey values to pure black and white, in place: a 50 % threshold, the 8 x 8 ordered
// pattern, Floyd-Steinberg diffusion, or a rotated halftone screen. Used by Bitmap mode
// and by the web optimiser's WBMP output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brevanto::quantize {

enum class BitmapMethod : std::uint8_t { Threshold, Pattern, Diffusion, Halftone };
enum class HalftoneShape : std::uint8_t { Round, Ellipse, Line, Square, Diamond, Cross };

struct BitmapOptions {
  BitmapMethod method = BitmapMethod::Diffusion;  // above Halftone counts as Halftone
  HalftoneShape shape = HalftoneShape::Round;     // above Cross counts as Cross
  float cell = 2.0f;                              // halftone cell in pixels, at least 2
  float angle = 45.0f;                            // screen angle in degrees
};

// The 8 x 8 ordered-dither (Bayer) matrix, ranks 0..63: Bitmap's pattern dither and the
// web optimiser's ordered dither read the same one.
inline constexpr std::uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// Every value (0 black, 1 white) becomes 0 or 1. `width` is the row length (at least 1
// when there are values, except for Threshold); Diffusion leaves a trailing partial row.
void to_bitmap(std::span<float> values, std::size_t width, const BitmapOptions& options);

}  // namespace brevanto::quantize
