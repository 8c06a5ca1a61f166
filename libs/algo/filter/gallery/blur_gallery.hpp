// The depth-of-field kinds of the blur gallery (Tilt-Shift, Iris Blur, Field Blur) and the
// variable blur behind them.
//
// The gallery frame: positions are fractions of the bounds (x0 + bw x, y0 + bh y), radii
// and widths fractions of the frame scale max(min(bw, bh), 1) (1 for empty bounds); pixel
// (x, y) stands for its centre; a blur value is a standard deviation of 0.6 pixels per unit
// (clamped to 0..500).
// - smooth_step(e0, e1, v): t^2 (3 - 2t) of t = (v - e0) / (e1 - e0) clamped; a step at e1
//   when e1 <= e0.
// - variable_blur(image, target, alpha, sigma_max, amount): seven levels 0, s/32 .. s/2, s;
//   each pixel blends the two levels bracketing its amount (clamped to 0..s), each level
//   blurred (fxutil::gauss_blur_n, premultiplied) only when a pixel weighs it and only over
//   the block from the image's corner to one reach past the target, which gives the
//   whole-image blur's pixels. Empty for no channels, an empty target or a malformed image.
// - tilt_shift: sharp within `focus` of the line through the centre at `angle`, the full
//   sigma beyond focus + transition (at least 0.001), a smooth step between.
// - iris: per pin an ellipse (roundness 0) to a rounded rectangle (exponent up to 8) in its
//   own axes, sharp within the feather, sigma outside; the sharpest pin wins.
// - field: the pins' sigmas averaged with weights 1 / (1 + d^2), d in pixels.
// No pins or a largest sigma below 0.3 give a plain copy of the target.
#pragma once

#include <span>
#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"
#include "base/parallel.hpp"

namespace brevanto::gallery {

// The target rectangle the pins are normalised to: its origin, width and height, and the
// shorter side (at least 1) that sizes are fractions of.
struct GalleryFrame {
  float x0, y0, bw, bh, scale;
};
GalleryFrame gallery_frame(const Rect& b);

float smooth_step(float e0, float e1, float v);

std::vector<float> variable_blur(const image::Image& image, const Rect& target, bool alpha,
                                 float sigma_max,
                                 parallel::FunctionRef<float(float, float)> amount);

// The amount maps (a standard deviation in pixels at a pixel centre) of the three kinds,
// worked out once per call.
struct TiltShiftMap {
  float sigma = 0, cx = 0, cy = 0, sin_t = 0, cos_t = 1, lo = 0, hi = 0.001f, scale = 1;
  static TiltShiftMap make(const Rect& bounds, float blur, float center_x, float center_y,
                           float angle, float focus, float transition);
  float operator()(float px, float py) const;
};
struct IrisMap {
  struct Pin {
    float cx, cy, rx, ry, sin_t, cos_t, p, f, sigma;
  };
  std::vector<Pin> pins;
  float sigma_max = 0;
  static IrisMap make(const Rect& bounds, std::span<const IrisPin> pins);
  float operator()(float px, float py) const;
};
struct FieldMap {
  struct Pin {
    float cx, cy, sigma;
  };
  std::vector<Pin> pins;
  float sigma_max = 0;
  static FieldMap make(const Rect& bounds, std::span<const FieldPin> pins);
  float operator()(float px, float py) const;
};

std::vector<float> tilt_shift(const image::Image& image, const Rect& target,
                              const KernelContext& context, float blur, float center_x,
                              float center_y, float angle, float focus, float transition);
std::vector<float> iris(const image::Image& image, const Rect& target,
                        const KernelContext& context, std::span<const IrisPin> pins);
std::vector<float> field(const image::Image& image, const Rect& target,
                         const KernelContext& context, std::span<const FieldPin> pins);

}  // namespace brevanto::gallery
