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

// Every value (0 black, 1 white) becomes 0 or 1. `width` is the row length (at least 1
// when there are values, except for Threshold); Diffusion leaves a trailing partial row.
void to_bitmap(std::span<float> values, std::size_t width, const BitmapOptions& options);

}  // namespace brevanto::quantize
