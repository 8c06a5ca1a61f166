// The windows the gallery effects' tests run on and the difference they compare by, shared
// by the effect groups' test files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto::gallery_window {

// A w x h window at (x0, y0) of random colours with flat patches, ramps and steps among the
// noise, so that edges, smoothing and displacement all have work.
inline artistic_fx::Win window(std::size_t w, std::size_t h, std::int32_t x0, std::int32_t y0, unsigned seed) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  artistic_fx::Win win;
  win.x0 = x0;
  win.y0 = y0;
  win.x1 = x0 + static_cast<std::int32_t>(w);
  win.y1 = y0 + static_cast<std::int32_t>(h);
  win.width = w;
  win.height = h;
  win.px.resize(3 * w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        float v = u(rng);
        if ((x / 8 + y / 8) % 3 == 0) v = 0.2f + 0.3f * static_cast<float>(c);
        else if ((x / 8 + y / 8) % 3 == 1) v = static_cast<float>((x + 2 * y + 9 * c) % 64) / 63.0f;
        win.px[3 * (y * w + x) + c] = v;
      }
  return win;
}

// A w x h window of one value.
inline artistic_fx::Win flat(std::size_t w, std::size_t h, float v) {
  artistic_fx::Win win = window(w, h, 5, -3, 1);
  for (float& c : win.px) c = v;
  return win;
}

// The largest difference of two sample lists; infinite when their sizes or NaNs differ.
inline double max_diff(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return INFINITY;
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) != std::isnan(b[i])) return INFINITY;
    if (!std::isnan(a[i])) worst = std::max(worst, std::abs(double{a[i]} - b[i]));
  }
  return worst;
}

}  // namespace brevanto::gallery_window
