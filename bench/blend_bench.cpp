// Blending one row of 4096 straight RGBA float pixels in each of the 34 modes, and the
// same row blended pixel by pixel through blend_rgb_within for comparison.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "color/blend.hpp"
#include "color/blend_names.hpp"

namespace {

using brevanto::BlendMode;

// Two benchmarks share one set of inputs: both build the same pair of seeded rows before timing
// starts, then blend them on each iteration, by row or by pixel. The registered argument carries
// the mode as an integer, which is cast back to select the blend and name the result.
constexpr std::size_t kPixels = 4096;

// Deterministic in-range colours, alpha 1.
std::vector<float> make_row(std::uint32_t seed) {
  std::vector<float> row(kPixels * 4);
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < row.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    // The top 24 bits over 2^24 give an exact float in [0, 1): seed 1 first yields 1015568748,
    // shifted to 3967065, about 0.236. Alpha slots advance the sequence too.
    row[i] = (i % 4 == 3) ? 1.0f : static_cast<float>(x >> 8) / 16777216.0f;
  }
  return row;
}

BlendMode mode_of(const benchmark::State& state) {
  return static_cast<BlendMode>(state.range(0));
}

void label_with_mode(benchmark::State& state) {
  state.SetLabel(std::string(brevanto::record::name_of(mode_of(state))));
  // Must run after the timing loop, when the iteration count is final.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

void BM_BlendRow(benchmark::State& state) {
  const BlendMode mode = mode_of(state);
  const auto backdrop = make_row(1), source = make_row(2);
  std::vector<float> out(kPixels * 4);
  for (auto _ : state) {
    brevanto::blend::blend_rgba_row(mode, backdrop, source, out, 1.0f);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  label_with_mode(state);
}
// DenseRange includes both ends, hence the minus one: 34 modes give arguments 0 to 33.
BENCHMARK(BM_BlendRow)->DenseRange(0, static_cast<int>(brevanto::kBlendModeCount) - 1);

void BM_BlendPerPixel(benchmark::State& state) {
  const BlendMode mode = mode_of(state);
  const auto backdrop = make_row(1), source = make_row(2);
  std::vector<float> out(kPixels * 4);
  for (auto _ : state) {
    for (std::size_t k = 0; k < out.size(); k += 4) {
      const auto r = brevanto::blend::blend_rgb_within(
          mode, {backdrop[k], backdrop[k + 1], backdrop[k + 2]},
          {source[k], source[k + 1], source[k + 2]}, 1.0f);
      // Only colour is stored; out's alpha keeps its initial zero.
      out[k] = r[0];
      out[k + 1] = r[1];
      out[k + 2] = r[2];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  label_with_mode(state);
}
BENCHMARK(BM_BlendPerPixel)->DenseRange(0, static_cast<int>(brevanto::kBlendModeCount) - 1);

}  // namespace
