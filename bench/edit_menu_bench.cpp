// Edit › Fade at 50 % Normal over a 4000 x 3000 8-bit RGBA layer whose every pixel the
// faded step changed: fade_surface (tile by tile, one-tile buffers) beside a plain
// premultiplied blend of the same two surfaces, read whole, mixed in one loop and written
// back whole. Both rewrite a fresh copy of the after surface each iteration, so both pay
// for the copied tiles. The goal is a ratio of at most 1.5.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/commands/fade/fade.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

Surface textured(std::int32_t w, std::int32_t h, std::uint32_t seed) {
  Surface s(kRgba8);
  std::vector<float> px(std::size_t(w) * 4);
  std::uint32_t v = seed;
  for (std::int32_t y = 0; y < h; ++y) {
    for (float& f : px) {
      v = v * 1664525u + 1013904223u;
      f = float(v >> 24) / 255.0f;
    }
    s.write_region(Rect{0, y, w, y + 1}, px);
  }
  return s;
}

struct Pair {
  Surface before, after;
};
const Pair& pair() {
  static const Pair p{textured(4000, 3000, 1), textured(4000, 3000, 2)};
  return p;
}

void BM_FadeSurface(benchmark::State& state) {
  const Pair& p = pair();
  const Rect r{0, 0, 4000, 3000};
  for (auto _ : state) {
    Surface after = p.after;
    auto done = edit_menu_cmds::fade_surface(p.before, after, r, BlendMode::Normal, 0.5f);
    benchmark::DoNotOptimize(done);
    benchmark::DoNotOptimize(after);
  }
}
BENCHMARK(BM_FadeSurface)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainPremultipliedBlend(benchmark::State& state) {
  const Pair& p = pair();
  const Rect r{0, 0, 4000, 3000};
  for (auto _ : state) {
    Surface after = p.after;
    const std::vector<float> b = p.before.read_region(r);
    std::vector<float> s = after.read_region(r);
    const float a = 0.5f;
    for (std::size_t i = 0; i < s.size(); i += 4) {
      const float ab = b[i + 3], as = s[i + 3];
      const float af = ab + a * (as - ab);
      for (std::size_t k = 0; k < 3; ++k)
        s[i + k] = af > 1e-9f ? (ab * b[i + k] + a * (as * s[i + k] - ab * b[i + k])) / af : 0.0f;
      s[i + 3] = af;
    }
    after.write_region(r, s);
    benchmark::DoNotOptimize(after);
  }
}
BENCHMARK(BM_PlainPremultipliedBlend)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brevanto
