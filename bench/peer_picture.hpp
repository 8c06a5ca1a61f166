// The picture the filter peer benches run on: 4000 × 3000 RGBA8, smooth gradients with some
// noise, as a surface for our kernels and as bytes for the peer libraries, made once.
#pragma once

#include <tbb/info.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_scale.hpp"
#include "raster/surface.hpp"

namespace brevanto::peer_picture {

// Inline, as kArea is: an inline variable's initialisation is ordered only after other
// inline variables defined before it, so a plain constant here could still read as 0 when
// kArea is made (clang initialises them in that order).
inline const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000),
                          kH = brevanto::bench_scale::scaled<std::int32_t>(3000);
inline const Rect kArea{0, 0, kW, kH};

inline int threads() { return tbb::info::default_concurrency(); }

struct Picture {
  Surface surface{PixelFormat{ColorMode::Rgb, SampleType::U8, true}};
  std::vector<std::uint8_t> bytes;
};

inline const Picture& picture() {
  static const Picture p = [] {
    Picture p;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> v(std::size_t(kW) * kH * 4);
    for (std::size_t i = 0; i < v.size(); i += 4) {
      const std::size_t px = i / 4, x = px % kW, y = px / kW;
      v[i] = 0.5f + 0.4f * std::sin(float(x) * 0.01f) + 0.1f * (u(rng) - 0.5f);
      v[i + 1] = 0.5f + 0.4f * std::cos(float(y) * 0.013f);
      v[i + 2] = u(rng);
      v[i + 3] = 1.0f;
    }
    p.surface.write_region(kArea, v);
    p.bytes.resize(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
      p.bytes[i] = static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(v[i], 0.0f), 1.0f) * 255.0f));
    return p;
  }();
  return p;
}

}  // namespace brevanto::peer_picture
