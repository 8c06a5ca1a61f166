// Band rasterizer throughput: a closed path of 10,000 straight segments (a wobbly ring
// filling most of the canvas) rendered into a 4000 x 3000 coverage mask. The counter
// "s_per_MP" is the wall time per megapixel of mask.
//
// BM_DashedLongHandle renders a small region of a shape whose geometry lies mostly far
// to its right: the cost of a request must follow the geometry near it, not the whole
// width of the shape.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "base/parallel.hpp"
#include "vector/flatten.hpp"
#include "vector/raster.hpp"
#include "vector/shape_render.hpp"

namespace {

using namespace brevanto;

constexpr int kSegments = 10000;
const Rect kMask{0, 0, 4000, 3000};
constexpr double kMegapixels = 12.0;

Path wobbly_ring() {
  Subpath s;
  s.closed = true;
  for (int i = 0; i < kSegments; ++i) {
    const double a = 2.0 * std::numbers::pi * i / kSegments;
    const double r = 1300.0 + 120.0 * std::sin(37.0 * a) + 40.0 * std::sin(211.0 * a);
    const Point p{2000.0 + 1.4 * r * std::cos(a), 1500.0 + r * std::sin(a)};
    s.knots.push_back(Knot{p, p, p, false});
  }
  Path path;
  path.subpaths.push_back(std::move(s));
  return path;
}

void set_counters(benchmark::State& state) {
  state.counters["s_per_MP"] = benchmark::Counter(
      kMegapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Parallel render on the shared pool, as shape rendering and vector masks use it.
void BM_RasterizePath(benchmark::State& state) {
  const raster::Rasterizer r = fill_rasterizer(wobbly_ring(), 0.01);
  for (auto _ : state) {
    std::vector<float> cov = r.render(kMask);
    benchmark::DoNotOptimize(cov.data());
  }
  set_counters(state);
}
BENCHMARK(BM_RasterizePath)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on one thread.
void BM_RasterizePathSequential(benchmark::State& state) {
  const raster::Rasterizer r = fill_rasterizer(wobbly_ring(), 0.01);
  std::vector<float> cov(static_cast<std::size_t>(kMask.width() * kMask.height()));
  for (auto _ : state) {
    r.render_into(kMask, cov);
    benchmark::DoNotOptimize(cov.data());
  }
  set_counters(state);
}
BENCHMARK(BM_RasterizePathSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parallel render's work without the allocation of a fresh 48 MB result (whose page
// faults dominate BM_RasterizePath on some hosts): 32-row chunks on the pool into a
// reused buffer.
void BM_RasterizePathParallelReused(benchmark::State& state) {
  const raster::Rasterizer r = fill_rasterizer(wobbly_ring(), 0.01);
  const auto w = static_cast<std::size_t>(kMask.width());
  std::vector<float> cov(w * static_cast<std::size_t>(kMask.height()));
  const int chunks = (kMask.height() + 31) / 32;
  for (auto _ : state) {
    parallel::for_each_index(static_cast<std::size_t>(chunks), 1, [&](std::size_t k) {
      const int i = static_cast<int>(k);
      const Rect part{kMask.x0, 32 * i, kMask.x1, std::min(32 * i + 32, kMask.y1)};
      r.render_into(part, std::span<float>(cov).subspan(32 * i * w, part.height() * w));
    });
    benchmark::DoNotOptimize(cov.data());
  }
  set_counters(state);
}
BENCHMARK(BM_RasterizePathParallelReused)->Unit(benchmark::kMillisecond)->UseRealTime();

// Building the rasterizer: flattening and the edge sort.
void BM_CompilePath(benchmark::State& state) {
  const Path path = wobbly_ring();
  for (auto _ : state) {
    raster::Rasterizer r = fill_rasterizer(path, 0.01);
    benchmark::DoNotOptimize(r.edges().data());
  }
}
BENCHMARK(BM_CompilePath)->Unit(benchmark::kMicrosecond);

// Stroking the same path 6 pixels wide with round joins, then rendering the mask.
void BM_StrokePath(benchmark::State& state) {
  const Path path = wobbly_ring();
  StrokeStyle style;
  style.width = 6.0;
  style.miter_limit = 4.0;
  style.join = LineJoin::Round;
  for (auto _ : state) {
    const raster::Rasterizer r = stroke_rasterizer(path, style, 0.01);
    std::vector<float> cov = r.render(kMask);
    benchmark::DoNotOptimize(cov.data());
  }
  set_counters(state);
}
BENCHMARK(BM_StrokePath)->Unit(benchmark::kMillisecond)->UseRealTime();

// A dashed stroke with round caps along one open curve whose start handle reaches out to
// x = handle_x: the curve runs out to about 0.44 x handle_x and back within rows 12 to 20,
// so every row of the 24 x 24 region at the origin holds dashes along the whole width
// (about 4.5 edges per pixel of handle length). The shape check accepts handle_x up to
// well past 135,000.
ShapeLayer dashed_long_handle(double handle_x) {
  Subpath s;
  s.closed = false;
  s.knots.push_back(Knot{{2.0, 12.0}, {2.0, 12.0}, {handle_x, 30.0}, false});
  s.knots.push_back(Knot{{22.0, 12.0}, {22.0, 12.0}, {22.0, 12.0}, false});
  ShapeLayer layer;
  layer.path.subpaths.push_back(std::move(s));
  ShapeStroke stroke;
  stroke.width = 3.0f;
  stroke.cap = LineCap::Round;
  stroke.dashes = {1.0f, 3.0f};
  layer.stroke = stroke;
  return layer;
}

// Rendering the 24 x 24 region at the origin of a compiled dashed_long_handle shape
// (compiling it, which strokes the whole curve, is not timed). The region is rendered as
// its whole 256-column block [0, 256), and the rows' work follows the edges near that
// block; what is left growing with handle_x is one pass over the edges of the region's
// rows when the block is prepared. Walking and sorting all of a
// row's edges in every sub-band instead grows with the square of handle_x (about 0.6 s
// at 5,610 and 100 s at 60,000 on an 8-core 2.1 GHz host).
void BM_DashedLongHandle(benchmark::State& state) {
  const ShapeLayer layer = dashed_long_handle(static_cast<double>(state.range(0)));
  if (!curves::validate_shape(layer.path, layer.stroke)) {
    state.SkipWithError("the shape check refuses the shape");
    return;
  }
  const Rect region{0, 0, 24, 24};
  const PixelFormat format{ColorMode::Rgb, SampleType::F32, true};
  const CompiledShape shape = CompiledShape::create(layer, region, 0.01);
  for (auto _ : state) {
    Surface out = shape.render(format, region);
    benchmark::DoNotOptimize(out.tiles.size());
  }
  state.counters["edges"] = static_cast<double>(shape.stroke->raster.edges().size());
}
BENCHMARK(BM_DashedLongHandle)->Arg(5610)->Arg(60000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
