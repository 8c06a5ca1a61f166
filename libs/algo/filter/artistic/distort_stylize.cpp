// The Distort group of the Filter Gallery (Diffuse Glow, Glass, Ocean Ripple) and the
// Stylize group's Glowing Edges, one arm each. Each arm rewrites the working window in
// place; the displacing ones read from a copy of the window taken first, so no pass sees
// its own writes. Noise and textures are keyed by document position.
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "algo/filter/artistic/catalogue.hpp"
#include "algo/filter/artistic/group_fx.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/lattice_hash.hpp"

namespace brevanto::artistic::arms {

namespace fx = artistic_fx;
namespace gfx = group_fx;

void diffuse_glow(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  const float glow = e.get("glowAmount") / 20.0f;
  // Raising clearAmount from 0 to 20 moves t from 0.2 to 0.9, so the glow draws back to ever
  // brighter pixels.
  const float t = e.get("clearAmount") / 20.0f * 0.7f + 0.2f;
  const float lo = t - 0.3f, hi = t + 0.1f;
  const float grain = e.get("graininess") / 10.0f * 0.3f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    float* c = w.at_index(i);
    float a = glow * fx::smoothstep(lo, hi, gfx::lum_of(c)) * 1.4f;
    // A speck adds 0.5 to the weight, at a chance that grows with the glow already there. At
    // graininess 10 a pixel with a = 1 becomes a speck when its hash is below 0.3 x 1.15 = 0.345;
    // the 0.15 leaves a few specks where a is 0.
    if (noise::cell_hash(gfx::pos_x(w, i), gfx::pos_y(w, i), 101) < grain * (a + 0.15f)) a = a + 0.5f;
    // Has to come after the speck: a can pass 1 by then, and such a weight would overshoot the
    // background colour.
    a = fx::clamp01(a);
    for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] + (e.background[ch] - c[ch]) * a;
  }
}

void glass(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  const float D = e.get("distortion");
  const float h = e.get("smoothness") * 0.5f + 0.5f;
  float s = e.get("scaling") / 100.0f;
  if (s < 0.5f) s = 0.5f;
  if (s > 2.0f) s = 2.0f;
  const float sign = e.get("invert") != 0.0f ? -1.0f : 1.0f;
  const float limit = 2.0f * D;
  const std::string_view name = e.choice("texture");
  const auto T = [&](float x, float y) { return fx::texture(name, x, y, s); };
  const auto bound = [&](float v) { return v < -limit ? -limit : v > limit ? limit : v; };
  const fx::Win S = w;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto X = static_cast<float>(gfx::pos_x(w, i)), Y = static_cast<float>(gfx::pos_y(w, i));
    // The texture serves as a height map. The difference of two samples, h to either side and not
    // divided by their distance, becomes a shift in pixels. With D = 5 a difference of 0.4 shifts
    // by 6, while 1.0 would give 15 and is cut to the limit of 10.
    const float dx = bound((T(X + h, Y) - T(X - h, Y)) * sign * D * 3.0f);
    const float dy = bound((T(X, Y + h) - T(X, Y - h)) * sign * D * 3.0f);
    const fx::Rgb p = S.sample(X + 0.5f + dx, Y + 0.5f + dy);
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) c[ch] = p[ch];
  }
}

void ocean_ripple(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  const float cell = e.get("rippleSize") * 1.2f + 2.0f;
  const float amp = e.get("rippleMagnitude") * 0.9f;
  const fx::Win S = w;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto X = static_cast<float>(gfx::pos_x(w, i)), Y = static_cast<float>(gfx::pos_y(w, i));
    const float nx = noise::value_noise(X / cell, Y / cell, 111);
    const float ny = noise::value_noise(X / cell, Y / cell, 112);
    // Recentring turns a noise value of 0.75 into 0.5, a shift of half amp. The two seeds keep the
    // x and y shifts from moving in step.
    const float dx = amp * ((nx - 0.5f) * 2.0f), dy = amp * ((ny - 0.5f) * 2.0f);
    const fx::Rgb p = S.sample(X + 0.5f + dx, Y + 0.5f + dy);
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) c[ch] = p[ch];
  }
}

void glowing_edges(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  // Blurring before the gradient keeps fine detail from showing up as edges. The window can be
  // blurred in place because the last loop replaces its colours anyway.
  fxutil::gauss_blur_n(w.px, w.width, w.height, 3, e.get("smoothness") * 0.25f + 0.3f);
  const std::size_t n = w.size();
  std::vector<float> E(3 * n), plane(n);
  for (std::size_t ch = 0; ch < 3; ++ch) {
    for (std::size_t i = 0; i < n; ++i) plane[i] = w.px[3 * i + ch];
    const std::vector<float> g = fx::grad_mag(plane, w.width, w.height);
    for (std::size_t i = 0; i < n; ++i) E[3 * i + ch] = g[i];
  }
  fxutil::gauss_blur_n(E, w.width, w.height, 3, e.get("edgeWidth") * 0.4f);
  const float k = e.get("edgeBrightness") * 1.2f + 2.0f;
  // Flat areas go black. At edgeBrightness 10 the gain is 14, so an edge value of 0.05 gives 0.7
  // and values above about 0.071 clip to 1.
  for (std::size_t j = 0; j < E.size(); ++j) w.px[j] = fx::clamp01(k * E[j]);
}

}  // namespace brevanto::artistic::arms
