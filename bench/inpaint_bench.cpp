// Content-aware fill: content_aware::fill_with on a 2000 x 1500 periodic texture with a
// 200 x 200 hole, on one thread and on eight, with the fill's PSNR over the hole against
// the hidden truth as a counter (the membrane's beside it). The OpenCV inpainting peers
// (cv::inpaint TELEA and NS) need libopencv-dev, which the setup does not install; the
// tests compare against python3-opencv's on a 128 x 128 crop instead.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "algo/content_aware/fill.hpp"
#include "algo/inpaint/membrane.hpp"

namespace brevanto {
namespace {

constexpr std::size_t kW = 2000, kH = 1500, kC = 3;

std::vector<float> truth() {
  std::vector<float> v(kW * kH * kC);
  const float tau = 2.0f * std::numbers::pi_v<float>;
  for (std::size_t y = 0; y < kH; ++y)
    for (std::size_t x = 0; x < kW; ++x)
      for (std::size_t c = 0; c < kC; ++c)
        v[(y * kW + x) * kC + c] = 0.5f + 0.2f * std::sin(tau * static_cast<float>(x) / 16.0f + static_cast<float>(c)) +
                                   0.15f * std::cos(tau * static_cast<float>(y) / 12.0f) +
                                   ((x + y / 2) % 8 < 4 ? 0.1f : -0.1f);
  return v;
}

std::vector<std::uint8_t> hole() {
  std::vector<std::uint8_t> m(kW * kH, 0);
  for (std::size_t y = 650; y < 850; ++y)
    for (std::size_t x = 900; x < 1100; ++x) m[y * kW + x] = 1;
  return m;
}

double psnr(const std::vector<float>& got, const std::vector<float>& want, const std::vector<std::uint8_t>& mask) {
  double se = 0.0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i])
      for (std::size_t c = 0; c < kC; ++c) {
        const double d = double(got[i * kC + c]) - double(want[i * kC + c]);
        se += d * d;
        ++n;
      }
  return se == 0.0 ? 99.0 : 10.0 * std::log10(double(n) / se);
}

void BM_FillWith(benchmark::State& state) {
  const std::vector<float> want = truth();
  const std::vector<std::uint8_t> mask = hole();
  std::vector<float> image = want;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i])
      for (std::size_t c = 0; c < kC; ++c) image[i * kC + c] = 0.0f;
  const std::vector<std::uint8_t> sample(kW * kH, 1);
  content_aware::FillSettings settings;
  settings.color = content_aware::color_level("default");
  tbb::task_arena arena(static_cast<int>(state.range(0)));
  std::vector<float> out;
  for (auto _ : state) {
    arena.execute([&] { out = *content_aware::fill_with(kW, kH, kC, image, mask, sample, settings, interrupt::never()); });
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["threads"] = double(state.range(0));
  state.counters["psnr_db"] = psnr(out, want, mask);
  state.counters["membrane_psnr_db"] = psnr(poisson::membrane_fill(kW, kH, kC, image, mask), want, mask);
}
BENCHMARK(BM_FillWith)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace brevanto
