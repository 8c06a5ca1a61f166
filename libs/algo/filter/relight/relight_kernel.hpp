// The pixel code of Relight: the large-scale lighting of the image estimated as its blurred
// luminance and divided out, a relief from that luminance's slopes shaded by one
// directional light plus ambient light, tinted warm or cool.
#pragma once

#include <cstdint>
#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/image.hpp"

namespace brevanto::relight {

struct Settings {
  float angle = 45, elevation = 40, intensity = 40, ambient = 55, warmth = 0, softness = 25;
};

// The blur radius, the gradient step and the halo of a run over `bounds`.
struct Reach {
  float sigma;
  std::int32_t step;
  std::int64_t halo;
};
Reach reach_of(const Settings& s, const Rect& bounds);

// The tile's samples; over a work area (tile and halo) of more than `band_limit` pixels the
// tile is computed in bands of rows whose work areas stay within it, with the same result.
std::vector<float> relight(const image::Image& in, const Rect& tile, const KernelContext& cx, const Settings& s,
                           std::int64_t band_limit = 8'000'000);
// One band, with the blur radius sigma and gradient step g.
std::vector<float> relight_rect(const image::Image& in, const Rect& band, ColorMode mode, bool alpha,
                                const Settings& s, std::int32_t g, float sigma);

}  // namespace brevanto::relight
