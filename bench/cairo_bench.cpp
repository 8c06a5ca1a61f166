// The band rasterizer against cairo's image backend on one thread, in one process: a closed
// path of 10,000 straight segments (the wobbly ring of vector_bench) filled into a
// 4000 x 3000 8-bit coverage mask, and the same path stroked 6 pixels wide with round
// joins. Both sides build their geometry inside the timed loop (our rasterizer's edges
// and stroke outline, cairo's path and tessellation), render one 8-bit coverage mask of
// the whole canvas, and use anti-aliasing with the non-zero fill rule. Ours writes the
// mask's bytes directly; the "ViaFloats" cases render float coverage (the form the
// compositor uses) a few rows at a time into a reused buffer and convert it to the same
// bytes afterwards.
//
// Rounds can be interleaved and repeated with the library's flags, e.g.
//   taskset -c 4 build/bench/brevanto_bench_cairo --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
// After the run a summary gives each of our cases' time over cairo's, from the medians when
// repetitions were asked for and from the single runs otherwise.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "vector/raster.hpp"
#include "vector/shape_render.hpp"
#include "vector/stroke.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace {

constexpr int kW = 4000;
constexpr int kH = 3000;
constexpr int kSegments = 10000;
constexpr double kStrokeWidth = 6.0;
constexpr int kStripRows = 32;
static_assert(kW % 16 == 0);

std::vector<Point> ring_points() {
  std::vector<Point> pts;
  pts.reserve(kSegments);
  for (int i = 0; i < kSegments; ++i) {
    const double a = 2.0 * std::numbers::pi * i / kSegments;
    const double r = 1300.0 + 120.0 * std::sin(37.0 * a) + 40.0 * std::sin(211.0 * a);
    pts.push_back(Point{2000.0 + 1.4 * r * std::cos(a), 1500.0 + r * std::sin(a)});
  }
  return pts;
}

Path ring_path() {
  Subpath s;
  s.closed = true;
  for (const Point& p : ring_points()) s.knots.push_back(Knot{p, p, p, false});
  Path path;
  path.subpaths.push_back(std::move(s));
  return path;
}

// Our side: the 8-bit mask written by the rasterizer, or (`via_floats`) coverage floats
// rendered a strip of rows at a time into one reused buffer, each strip converted to the
// same bytes as a mask writer holding floats would.
void ours(benchmark::State& state, bool stroke, bool via_floats) {
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const Path path = ring_path();
  StrokeStyle style;
  style.width = kStrokeWidth;
  style.miter_limit = 4.0;
  style.join = LineJoin::Round;
  std::vector<float> cov(std::size_t{kW} * kStripRows);
  std::vector<unsigned char> mask(std::size_t{kW} * kH);
  for (auto _ : state) {
    const raster::Rasterizer r =
        stroke ? stroke_rasterizer(path, style, 0.01) : fill_rasterizer(path, 0.01);
    if (!via_floats) {
      r.render_into(Rect{0, 0, kW, kH}, std::span<std::uint8_t>(mask));
    } else {
      for (int y = 0; y < kH; y += kStripRows) {
        const int y1 = std::min(y + kStripRows, kH);
        r.render_into(Rect{0, y, kW, y1}, std::span<float>(cov));
        raster::coverage_bytes(cov.data(), std::size_t{kW} * static_cast<std::size_t>(y1 - y),
                               mask.data() + std::size_t{kW} * static_cast<std::size_t>(y));
      }
    }
    benchmark::DoNotOptimize(mask.data());
  }
}

void theirs(benchmark::State& state, bool stroke) {
  const std::vector<Point> pts = ring_points();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_move_to(cr, pts[0].x, pts[0].y);
    for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
    cairo_close_path(cr);
    if (stroke) {
      cairo_set_line_width(cr, kStrokeWidth);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_miter_limit(cr, 4.0);
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
}

void BM_Fill(benchmark::State& state) { ours(state, false, false); }
void BM_FillViaFloats(benchmark::State& state) { ours(state, false, true); }
void BM_FillCairo(benchmark::State& state) { theirs(state, false); }
void BM_RoundStroke(benchmark::State& state) { ours(state, true, false); }
void BM_RoundStrokeViaFloats(benchmark::State& state) { ours(state, true, true); }
void BM_RoundStrokeCairo(benchmark::State& state) { theirs(state, true); }
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillViaFloats)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillCairo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundStroke)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundStrokeViaFloats)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundStrokeCairo)->Unit(benchmark::kMillisecond)->UseRealTime();

using bench::RatioReporter;

// Each of our cases' time over cairo's. The cases take no arguments, so their names end in
// "/".
void summarise(const RatioReporter& r) {
  for (const char* c : {"BM_Fill", "BM_RoundStroke"}) {
    for (const char* form : {"", "ViaFloats"}) {
      const std::string mine = std::string(c) + form;
      const double ours = r.time(mine + "/"), theirs = r.time(std::string(c) + "Cairo/");
      if (ours <= 0.0 || theirs <= 0.0) continue;
      std::printf("%s, 1 thread: %.1f ms against cairo's %.1f ms, %.2fx cairo\n",
                  mine.c_str() + 3, ours, theirs, ours / theirs);
    }
  }
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  return 0;
}
