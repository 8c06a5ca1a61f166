// Per-pixel encoding and colour conversions, as the surface and compositing loops call them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "color/convert.hpp"
#include "color/pixel.hpp"

namespace {

using namespace brevanto;

constexpr std::size_t kPixels = 256;

// The values run from -0.03 (i = 0) to about 1.038 (i = 299) and then repeat, so the conversions
// also meet samples just below 0 and just above 1.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 300) / 280.0f - 0.03f;
  return v;
}

void BM_EncodeRow(benchmark::State& state) {
  const PixelFormat f{ColorMode::Rgb, static_cast<SampleType>(state.range(0)), true};
  const auto in = ramp(kPixels * 4);
  // Sized from the format, since the bytes per pixel depend on the sample type chosen by the
  // argument.
  std::vector<std::uint8_t> out(kPixels * f.bytes_per_pixel());
  for (auto _ : state) {
    for (std::size_t p = 0; p < kPixels; ++p)
      encode_pixel(f, std::span(in).subspan(p * 4, 4),
                   std::span(out).subspan(p * f.bytes_per_pixel(), f.bytes_per_pixel()));
    benchmark::DoNotOptimize(out.data());
  }
  // Counts pixels, not rows, so the reported rate is pixels per second.
  state.SetItemsProcessed(state.iterations() * kPixels);
}
// The arguments are cast straight to SampleType, so they must stay in step with that enum's
// values.
BENCHMARK(BM_EncodeRow)->Arg(0)->Arg(1)->Arg(2);

void BM_ToRgba(benchmark::State& state) {
  const PixelFormat f{static_cast<ColorMode>(state.range(0)), SampleType::U8, true};
  const std::size_t n = f.channels();
  const auto in = ramp(kPixels * n);
  for (auto _ : state) {
    float sum = 0;
    // Summing one component of each result keeps every conversion's output in use, so the
    // optimiser cannot drop the calls.
    for (std::size_t p = 0; p < kPixels; ++p) sum += to_rgba(f, std::span(in).subspan(p * n, n))[0];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ToRgba)->Arg(static_cast<int>(ColorMode::Rgb))->Arg(static_cast<int>(ColorMode::Cmyk))
    ->Arg(static_cast<int>(ColorMode::Lab));

void BM_FromRgbaInto(benchmark::State& state) {
  const PixelFormat f{static_cast<ColorMode>(state.range(0)), SampleType::U8, true};
  const auto in = ramp(kPixels * 4);
  // Five floats hold the widest format run here, CMYK's four inks plus alpha; one buffer serves
  // all the pixels, so the loop allocates nothing for it.
  std::array<float, 5> scratch{};
  for (auto _ : state) {
    for (std::size_t p = 0; p < kPixels; ++p) {
      const std::array<float, 4> rgba{in[4 * p], in[4 * p + 1], in[4 * p + 2], in[4 * p + 3]};
      benchmark::DoNotOptimize(from_rgba_into(f, rgba, scratch));
    }
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_FromRgbaInto)->Arg(static_cast<int>(ColorMode::Grayscale))
    ->Arg(static_cast<int>(ColorMode::Cmyk))->Arg(static_cast<int>(ColorMode::Lab));

}  // namespace
