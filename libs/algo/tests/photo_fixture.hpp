// Synthetic scenes for the photo-merge tests: a textured plane of overlapping grey
// rectangles over a gradient (plenty of corners, no repeats), and crops of it taken through
// a homography with bilinear sampling.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "base/testing/unit_draw.hpp"
#include "geom/homography.hpp"

namespace brevanto::photo_fixture {

// Builds grey images in memory and reads them at fractional positions. A Plane keeps its pixels
// row by row, so (x, y) is px[y * w + x], and at() blends the four pixels around a position.
// texture() paints a scene from one seeded generator, and view() fills a new Plane by asking the
// scene's at() for each output pixel, mapped through a homography such as shift() makes.
struct Plane {
  std::vector<float> px;
  std::size_t w = 0, h = 0;
  float at(double x, double y) const {
    // Written as a negated test so that a NaN also gives 0. It must come before the casts, since
    // converting a negative or NaN double to an unsigned type is undefined.
    if (!(x >= 0.0 && y >= 0.0 && x <= static_cast<double>(w - 1) && y <= static_cast<double>(h - 1))) return 0.0f;
    const auto x0 = static_cast<std::size_t>(x), y0 = static_cast<std::size_t>(y);
    // On the last column x1 falls back to x0, where fx is 0.
    const std::size_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = x - static_cast<double>(x0), fy = y - static_cast<double>(y0);
    const double top = px[y0 * w + x0] * (1 - fx) + px[y0 * w + x1] * fx;
    const double bottom = px[y1 * w + x0] * (1 - fx) + px[y1 * w + x1] * fx;
    return static_cast<float>(top * (1 - fy) + bottom * fy);
  }
};

inline Plane texture(std::size_t w, std::size_t h, unsigned seed, std::size_t rects = 0) {
  Plane p{std::vector<float>(w * h), w, h};
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      p.px[y * w + x] = 0.3f + 0.2f * static_cast<float>(x) / static_cast<float>(w) +
                        0.1f * static_cast<float>(y) / static_cast<float>(h);
  // One rectangle per 900 pixels when no count is given: 300 x 300 gets 100.
  if (rects == 0) rects = w * h / 900;
  for (std::size_t r = 0; r < rects; ++r) {
    const auto x0 = static_cast<std::size_t>(u(rng) * static_cast<float>(w));
    const auto y0 = static_cast<std::size_t>(u(rng) * static_cast<float>(h));
    const auto rw = 4 + static_cast<std::size_t>(u(rng) * 30.0f), rh = 4 + static_cast<std::size_t>(u(rng) * 30.0f);
    const float v = 0.05f + 0.9f * u(rng);
    for (std::size_t y = y0; y < std::min(h, y0 + rh); ++y)
      for (std::size_t x = x0; x < std::min(w, x0 + rw); ++x) p.px[y * w + x] = v;
  }
  // A light 3 x 3 smoothing, so edges are not single-pixel steps.
  std::vector<float> s(p.px.size());
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float sum = 0.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // The cast to long comes before adding dx, or 0 - 1 would wrap. Clamping repeats border
          // pixels, so nine values are summed everywhere; pixel (0, 0) counts itself four times.
          const auto xx = static_cast<std::size_t>(std::clamp<long>(static_cast<long>(x) + dx, 0, static_cast<long>(w) - 1));
          const auto yy = static_cast<std::size_t>(std::clamp<long>(static_cast<long>(y) + dy, 0, static_cast<long>(h) - 1));
          sum += p.px[yy * w + xx];
        }
      s[y * w + x] = sum / 9.0f;
    }
  p.px = std::move(s);
  return p;
}

// The w x h view whose pixel (x, y) shows the scene at to_scene(x, y).
inline Plane view(const Plane& scene, std::size_t w, std::size_t h, const Homography& to_scene) {
  Plane out{std::vector<float>(w * h), w, h};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const auto q = to_scene.map(static_cast<double>(x), static_cast<double>(y));
      out.px[y * w + x] = scene.at(q[0], q[1]);
    }
  return out;
}

// With shift(10, 0), view pixel (0, 0) shows scene pixel (10, 0).
inline Homography shift(double dx, double dy) { return Homography{{1, 0, dx, 0, 1, dy, 0, 0, 1}}; }

}  // namespace brevanto::photo_fixture
