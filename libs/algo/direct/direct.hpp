// Direct intensity registration: one image registered onto another by comparing pixel
// intensities, without features. A bounded Nelder-Mead simplex searches a small motion model
// (shift, scale, rotation, aspect, shear, perspective; a motion kind activates a subset)
// coarse to fine over a pyramid, minimising an RMS difference that ignores a uniform
// brightness offset. Suited to layers nearly aligned already: the search stays within 10 %
// shift, 10 % scale and 5 degrees of its start. warp resamples the registered image into
// the fixed image's frame. Per-row sums are gathered in row order, so the result does not
// depend on the thread count.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "algo/panorama/motion.hpp"
#include "geom/homography.hpp"

namespace brevanto::direct {

using panorama::LumaImage;
using panorama::MotionKind;

struct Lvl {
  std::vector<float> luma;
  std::optional<std::vector<bool>> mask;
  std::size_t width = 0;
  std::size_t height = 0;
};

// tx, ty (fractions of the size), scale, rotation, aspect, shear, px, py.
using Params = std::array<double, 8>;
inline constexpr Params kIdentity{0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0};

struct Cost {
  double rms = 1e9;
  std::size_t samples = 0;
  double ncc = 0.0;
};

struct Registration {
  Params params = kIdentity;
  Homography matrix;
  double rms = 1e9;
  std::size_t samples = 0;
  double ncc = 0.0;
};

// The matrix of a parameter vector for a w x h image (moving pixel to fixed pixel).
Homography matrix_of(const Params& p, double w, double h);

// Level 0 is the image; another while the last is taller than 64 and at least 9 wide.
std::vector<Lvl> levels(const LumaImage& image);
// One 5-tap (1 4 6 4 1)/16 reduction to ceil(w/2) x ceil(h/2).
std::vector<float> reduce(std::span<const float> plane, std::size_t w, std::size_t h);
// Spline16 interpolation at (x, y), taps clamped to the plane.
float sample(std::span<const float> plane, std::size_t w, std::size_t h, double x, double y);
Cost cost(const Lvl& fixed, const Lvl& moving, const Params& p);
struct Warped {
  std::vector<float> luma;
  std::vector<bool> coverage;
};
Warped warp(const LumaImage& moving, const Registration& r);
Registration register_(const LumaImage& fixed, const LumaImage& moving, MotionKind kind, const Params& start,
                       std::size_t finest_level);

}  // namespace brevanto::direct
