// One brush dab rasterized (round hard, round soft, sampled) at radius 4, 32 and 256 over
// the rectangle the stroke renderer gives it, one dab's coverage accumulated into a
// stroke's coverage map, and beside them a plain loop writing the same number of floats.
// After the run: each case's time over its plain loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paint/brush/tile.hpp"
#include "paint/procedural/procedural.hpp"
#include "paint/render/coverage.hpp"
#include "paint/render/rasterizer.hpp"
#include "ratio_reporter.hpp"

namespace {

using brevanto::Rect;
using brevanto::paint::Dab;
using brevanto::paint::render::BrushContext;
using brevanto::paint::render::CoverageMap;

enum Tip { kHard, kSoft, kSampled };

BrushContext context_for(Tip tip) {
  brevanto::brush::BrushSettings b;
  if (tip == kSoft) b.hardness = 0;
  if (tip == kSampled) {
    b.tip.value =
        brevanto::brush::TipShape::Sampled{std::make_shared<const brevanto::tile::GrayTile>(
            brevanto::paint::procedural::charcoal_tip(256, 4))};
  }
  return BrushContext::create(b);
}

// The renderer's rectangle: the floor of the centre +- (ceil(r) + 1), ceil(r * sqrt 2) + 1
// for sampled tips.
Rect rect_for(const Dab& d, bool sampled) {
  const auto e =
      static_cast<std::int32_t>(std::ceil(sampled ? d.radius * std::sqrt(2.0f) : d.radius) + 1);
  const auto cx = static_cast<std::int32_t>(std::floor(d.x)),
             cy = static_cast<std::int32_t>(std::floor(d.y));
  return Rect{cx - e, cy - e, cx + e + 1, cy + e + 1};
}

Dab dab_of(float radius) {
  Dab d;
  d.x = 1000.3;
  d.y = 999.6;
  d.radius = radius;
  d.roundness = 0.8f;
  d.angle = 0.5f;
  return d;
}

void BM_Rasterize(benchmark::State& state) {
  const Tip tip = static_cast<Tip>(state.range(0));
  const Dab d = dab_of(static_cast<float>(state.range(1)));
  const BrushContext ctx = context_for(tip);
  const Rect r = rect_for(d, tip == kSampled);
  std::vector<float> out;
  for (auto _ : state) {
    brevanto::paint::render::rasterize_into(ctx, d, false, r, out, nullptr);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * r.width() * r.height());
  state.SetLabel(tip == kHard ? "round hard" : tip == kSoft ? "round soft" : "sampled 256");
}
BENCHMARK(BM_Rasterize)->ArgsProduct({{kHard, kSoft, kSampled}, {4, 32, 256}});

// The reference: a plain loop writing as many floats as the dab's rectangle holds.
void BM_PlainLoop(benchmark::State& state) {
  const Dab d = dab_of(static_cast<float>(state.range(1)));
  const Rect r = rect_for(d, state.range(0) == kSampled);
  std::vector<float> out;
  const auto n = static_cast<std::size_t>(r.width() * r.height());
  for (auto _ : state) {
    out.resize(n);
    float* p = out.data();
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<float>(i & 255) * (1.0f / 256.0f);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_PlainLoop)->ArgsProduct({{kHard, kSampled}, {4, 32, 256}});

// One soft dab's coverage accumulated into a stroke's map that already holds it (the
// steady state of a stroke: the cells exist).
void BM_Accumulate(benchmark::State& state) {
  const Dab d = dab_of(static_cast<float>(state.range(1)));
  const BrushContext ctx = context_for(kSoft);
  const Rect r = rect_for(d, false);
  std::vector<float> cov;
  brevanto::paint::render::rasterize_into(ctx, d, false, r, cov, nullptr);
  for (float& v : cov) v *= 0.1f;  // a low flow, so every dab still raises the pixels
  CoverageMap map;
  map.accumulate(r, cov, std::nullopt, std::nullopt, 1.0f);
  for (auto _ : state) {
    map.accumulate(r, cov, std::nullopt, std::nullopt, 1.0f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * r.width() * r.height());
}
BENCHMARK(BM_Accumulate)->ArgsProduct({{kSoft}, {4, 32, 256}});

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTime over the plain loop writing the same floats:\n");
  const char* names[] = {"round hard", "round soft", "sampled"};
  for (int tip = kHard; tip <= kSampled; ++tip) {
    for (int radius : {4, 32, 256}) {
      const std::string args = "/" + std::to_string(tip) + "/" + std::to_string(radius);
      const std::string plain_args =
          "/" + std::to_string(tip == kSampled ? kSampled : kHard) + "/" + std::to_string(radius);
      const double t = reporter.time("BM_Rasterize" + args);
      const double p = reporter.time("BM_PlainLoop" + plain_args);
      if (t > 0 && p > 0) std::printf("  %-10s r=%-3d %8.1fx\n", names[tip], radius, t / p);
    }
  }
  for (int radius : {4, 32, 256}) {
    const double t =
        reporter.time("BM_Accumulate/" + std::to_string(kSoft) + "/" + std::to_string(radius));
    const double p =
        reporter.time("BM_PlainLoop/" + std::to_string(kHard) + "/" + std::to_string(radius));
    if (t > 0 && p > 0) std::printf("  accumulate r=%-3d %8.1fx\n", radius, t / p);
  }
  benchmark::Shutdown();
  return 0;
}
