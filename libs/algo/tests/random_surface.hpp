// A surface of random samples for the filter tests.
#pragma once

#include <random>
#include <vector>

#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto::algo_fixtures {

// Uniform samples in [0, 1), those of std::uniform_real_distribution<float> (a fixture of
// 1280 x 1024 takes five million draws).
inline Surface random_surface(PixelFormat f, const Rect& r, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<float> v(f.channels() * static_cast<std::size_t>(r.width() * r.height()));
  for (float& x : v) x = testing::unit_draw(rng);
  Surface s(f);
  s.write_region(r, v);
  return s;
}

// n uniform floats in [0, 1) of testing::UniformFloat, a plane for the matting filters.
inline std::vector<float> random_plane(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0, 1);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng);
  return v;
}

}  // namespace brevanto::algo_fixtures
