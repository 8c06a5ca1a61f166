// Resampling of whole tiled surfaces: resize by two independent factors with eight
// methods, and the whole-pixel crop and translate that Image Size, Crop and the warps use.
//
// Resizing is separable: each output sample is a weighted sum of source samples along one
// axis, rows first, then columns. It works on colour premultiplied by alpha, reads only the
// source's content (everything outside it reads as the default pixel), and runs bands of
// output rows on the one data-parallel driver in groups of 2 x the pool's threads, each
// band summed in a fixed order on one thread, so the result does not depend on the thread
// count. It has no failure result: callers bound the result size beforehand (Image Size
// refuses a result above its memory budget).
//
// Coordinates scale about the origin; source sample j is centred at j, output sample i
// reads around b = (i + 0.5) / s - 0.5.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::resample {

// The method code, in the order and with the names of Image Size's "resample" values.
// Codes above 7 behave as PreserveDetails without its final sharpening.
enum class ResampleMethod : std::uint8_t {
  Nearest = 0,
  Bilinear = 1,
  Bicubic = 2,
  BicubicSmoother = 3,
  BicubicSharper = 4,
  BicubicAutomatic = 5,
  Lanczos = 6,
  PreserveDetails = 7,
};

enum class KernelKind : std::uint8_t { Nearest, Linear, Cubic, Lanczos };

// The kernel of one axis of one pass. For the cubic kind, `a` is Keys' parameter and `m`
// the support scale: the kernel is evaluated at distance / m and reaches 2m samples each
// side.
struct ResampleKernel {
  KernelKind kind = KernelKind::Nearest;
  double a = 0.0;
  double m = 1.0;
  bool operator==(const ResampleKernel&) const = default;
};

// One planned pass. A factor of exactly 1 means that axis is copied.
struct ResizePass {
  ResampleKernel kx;
  ResampleKernel ky;
  double sx = 1.0;
  double sy = 1.0;
  bool operator==(const ResizePass&) const = default;
};

// The weights of one output sample along one axis: the first source index read, one
// weight per consecutive source sample (possibly none) and the weight of the default pixel.
struct Tap {
  std::int32_t first = 0;
  std::vector<float> weights;
  float outside = 0.0f;
};

// An inclusive range of source indices [lo, hi].
struct IndexRange {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
};

// The kernel weights of one output sample, before any folding or cutting.
struct Weights {
  std::int64_t first = 0;
  std::vector<double> w;
};

// The Unsharp Mask that PreserveDetails runs after enlarging: (surface, area, amount in
// percent, radius in pixels, threshold in levels) -> the sharpened surface. Empty until the
// filter framework provides it; enlargement is then plain Lanczos.
using DetailSharpen =
    std::function<Surface(const Surface&, const Rect& area, float amount, float radius, float threshold)>;

// Keys' cubic convolution kernel with parameter a at distance t (a = -0.5 is Catmull-Rom,
// the projective warp's bicubic kernel).
double keys(double t, double a);

// The passes `resize` runs for a method and the two factors.
std::vector<ResizePass> plan(ResampleMethod method, double sx, double sy);

// The weights of output index i along one axis for a kernel and factor s; with a clamp
// range, the source position is held inside it first (cubic, Lanczos, bilinear).
Weights weights(std::int64_t i, const ResampleKernel& kernel, std::optional<IndexRange> clamp,
                double s);

// One Tap per output index in [out_lo, out_hi): weights folded into the clamp range when
// given, then cut to the stored range (the rest goes to the outside weight). A factor of
// exactly 1 uses the nearest kernel, an exact copy.
std::vector<Tap> taps(std::int64_t out_lo, std::int64_t out_hi, const ResampleKernel& kernel,
                      std::optional<IndexRange> clamp, IndexRange stored, double s);

// Colour times alpha (the last of n channels) for each of `pixels` interleaved pixels, in
// place, as a pass premultiplies what it reads; the reference form does the same a sample
// at a time and is what the fast form must equal to the bit.
void premultiply_pixels(float* p, std::size_t pixels, std::size_t n);
void premultiply_pixels_reference(float* p, std::size_t pixels, std::size_t n);

// The way back after a pass: alpha (the last of n channels) held to [0, 1], NaN kept, and
// colour divided by it, or 0 where it is not above 1e-7; the reference form does it a
// sample at a time, the fast form two four-channel pixels at once, equal to the bit.
void unpremultiply_pixels(float* p, std::size_t pixels, std::size_t n);
void unpremultiply_pixels_reference(float* p, std::size_t pixels, std::size_t n);

// Runs the given passes one after the other (each on the previous one's result), scaling
// the edge rectangle with the image after each, then drops tiles equal to the default. An
// 8-bit source is held in 16 bits between passes; the result has the source's format.
Surface run_passes(const Surface& source, const std::vector<ResizePass>& passes,
                   std::optional<Rect> edge);
// run_passes computed in bands of output rows as wide as the result, as it was before each
// pass ran one output tile a task: the oracle the tile form must equal to the byte.
Surface run_passes_by_bands(const Surface& source, const std::vector<ResizePass>& passes,
                            std::optional<Rect> edge);

// The source scaled by (sx, sy) with the method: the result's content covers
// (floor(sx x0), floor(sy y0), ceil(sx x1), ceil(sy y1)) of the source's content bounds.
// With an edge rectangle, positions and indices are held inside it (edge pixels repeat
// instead of fading into the default pixel). `sharpen` serves PreserveDetails.
Surface resize(const Surface& source, ResampleMethod method, std::optional<Rect> edge, double sx,
               double sy, const DetailSharpen& sharpen = {});
// The interruptible form: the same pixels, each pass's bands run in steps of one band a
// thread, the cancel read before each step and the share of the passes done reported after
// each (the sharpening of PreserveDetails, when it runs, the last fifth), each report above
// the one before and the last 1. A cancel gives interrupt::Cancelled and nothing else.
std::expected<Surface, interrupt::Cancelled> resize(const Surface& source, ResampleMethod method,
                                                    std::optional<Rect> edge, double sx, double sy,
                                                    const DetailSharpen& sharpen, const Interrupt& interrupt);

// The rectangle a factor pair maps r to: (floor(sx x0), floor(sy y0), ceil(sx x1),
// ceil(sy y1)), saturated to 32 bits; all zero for an empty r.
Rect scale_rect(const Rect& r, double sx, double sy);

// Only the pixels of r inside the content bounds, at the same coordinates, with the
// source's format and default pixel.
Surface crop_surface(const Surface& surface, const Rect& r);

// The surface moved by whole pixels (its content bounds carried along).
Surface translate_surface(const Surface& surface, std::int32_t dx, std::int32_t dy);

}  // namespace brevanto::resample
