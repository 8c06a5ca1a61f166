// Dab generation for a 2,000-point stroke at spacing 1 %, 25 % and 100 % of a 20 px tip (the
// points smoothed, walked and finished, as a scripted stroke is), beside a plain loop over the
// same points that measures the path: the floor of any walk over them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "paint/dabs/generator.hpp"

namespace {

using brevanto::brush::BrushSettings;
using brevanto::paint::Dab;
using brevanto::paint::DabGenerator;
using brevanto::paint::StrokePoint;

const std::vector<StrokePoint>& stroke_points() {
  static const std::vector<StrokePoint> pts = [] {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> step(-2.0, 6.0);
    std::uniform_real_distribution<float> unit(0.2f, 1.0f);
    std::vector<StrokePoint> v;
    double x = 0, y = 0, t = 0;
    for (int i = 0; i < 2000; ++i) {
      x += step(rng);
      y += step(rng) * 0.5;
      t += 8;
      StrokePoint p;
      p.x = x;
      p.y = y;
      p.time = t;
      p.pressure = unit(rng);
      v.push_back(p);
    }
    return v;
  }();
  return pts;
}

void BM_DabGeneration(benchmark::State& state) {
  BrushSettings b;
  b.size = 20;
  b.spacing = static_cast<float>(state.range(0)) / 100.0f;
  const std::vector<StrokePoint>& pts = stroke_points();
  std::vector<Dab> out, dual;
  for (auto _ : state) {
    out.clear();
    dual.clear();
    DabGenerator g(b, 1.0f);
    for (const StrokePoint& p : pts) g.smoother.push(p, g.smoothed);
    g.walk(g.smoothed, out, dual);
    g.finish(out, dual);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["dabs"] = static_cast<double>(out.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_DabGeneration)->Arg(1)->Arg(25)->Arg(100);

// The reference: one pass over the points summing the segment lengths.
void BM_PlainLoopOverPoints(benchmark::State& state) {
  const std::vector<StrokePoint>& pts = stroke_points();
  for (auto _ : state) {
    double len = 0;
    for (std::size_t i = 1; i < pts.size(); ++i)
      len += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    benchmark::DoNotOptimize(len);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pts.size()));
}
BENCHMARK(BM_PlainLoopOverPoints);

}  // namespace
