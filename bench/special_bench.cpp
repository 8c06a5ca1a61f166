// The Pencil, the Mixer Brush and Color Replacement: their commands of a 500-point
// stroke with a 20 px brush on a 2000 x 2000 8-bit RGBA layer (the whole command:
// parameters, brush, edit transaction, render and write-back), the mixer stroke alone on
// the same surface, the live Color Replacement stroke of those points fed in batches, and
// memcpy of the layer's 16 MB beside them, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/json.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/paint/live_stroke.hpp"
#include "engine/session/session.hpp"
#include "paint/mixer/mixer.hpp"
#include "raster/surface.hpp"
#include "memcpy_reference.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace brevanto;

// Each case works on the same picture and the same wave of points, so the figures can be set
// against one memcpy of that layer. The three command cases go through run_command, which executes
// a command by its id in a Session and undoes it off the clock. The live case opens a stroke on
// its first point, pushes the rest in batches and turns the stroke into a commit, while the mixer
// case calls the stroke function with no Session at all. The main pairs the cases by name with the
// memcpy reference.
constexpr int kSide = 2000;
constexpr int kPoints = 500;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A wave across the layer: 500 points, about 4 px apart.
std::vector<paint::StrokePoint> wave() {
  // x runs from 100 to 1896.4 (100 + 3.6 * 499) and y swings between about 400 and 1600, so a 20
  // px brush stays inside the 2000 px layer along the whole stroke.
  std::vector<paint::StrokePoint> out;
  for (int i = 0; i < kPoints; ++i) {
    paint::StrokePoint p;
    p.x = 100.0 + 3.6 * i;
    p.y = 1000.0 + 600.0 * std::sin(i * 0.02);
    out.push_back(p);
  }
  return out;
}

// The arguments the three commands share, with points as [x, y] pairs. Size 20 and seed 1 are
// repeated by hand in BM_MixerStroke, so a change here belongs there too.
json::Value params() {
  json::Array points;
  for (const paint::StrokePoint& p : wave()) {
    json::Array point;
    point.emplace_back(p.x);
    point.emplace_back(p.y);
    points.emplace_back(std::move(point));
  }
  json::Object o;
  o.emplace("points", std::move(points));
  o.emplace("size", 20);
  o.emplace("seed", 1);
  return o;
}

// Ten flat bands of 200 rows, so the wave crosses several colours: band 3, for example, fills rows
// 600 to 799 with (0.3, 0.4, 0.7).
Surface layer_pixels() {
  Surface s(kRgba8);
  for (int band = 0; band < 10; ++band)
    s.fill_rect(Rect{0, band * 200, kSide, band * 200 + 200},
                from_rgba(kRgba8, {0.1f * band, 0.4f, 1.0f - 0.1f * band, 1.0f}));
  return s;
}

void run_command(benchmark::State& state, const char* id) {
  Session s;
  Document d = Document::create("bench", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  d.layers.back().content.get<LayerContent::Raster>() = layer_pixels();
  // Read before the document is moved into the session, as d must not be used after that.
  const LayerId lid = d.layers.back().id;
  s.add_document(std::move(d));
  (void)s.select_layer(lid);
  // Built once ahead of the loop, which keeps the making of the 500 JSON points out of the timing.
  const json::Value p = params();
  for (auto _ : state) {
    auto r = s.execute(id, p);
    if (!r) state.SkipWithError("the command failed");
    state.PauseTiming();
    // Takes the stroke back with the clock stopped, so the next iteration paints on the original
    // bands and not over the last stroke.
    s.undo();
    state.ResumeTiming();
  }
}

void BM_PencilCommand(benchmark::State& state) { run_command(state, "paint.pencil"); }
BENCHMARK(BM_PencilCommand)->Unit(benchmark::kMillisecond);

void BM_MixerBrushCommand(benchmark::State& state) { run_command(state, "paint.mixerBrush"); }
BENCHMARK(BM_MixerBrushCommand)->Unit(benchmark::kMillisecond);

void BM_ColorReplacementCommand(benchmark::State& state) { run_command(state, "paint.colorReplacement"); }
BENCHMARK(BM_ColorReplacementCommand)->Unit(benchmark::kMillisecond);

// The live Color Replacement stroke of the same points fed as the canvas feeds them, in
// batches of `range(0)` points, and committed: the pen's whole stroke on the canvas.
void BM_LiveColorReplacement(benchmark::State& state) {
  Session s;
  Document d = Document::create("bench", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  d.layers.back().content.get<LayerContent::Raster>() = layer_pixels();
  const LayerId lid = d.layers.back().id;
  s.add_document(std::move(d));
  (void)s.select_layer(lid);
  const std::vector<paint::StrokePoint> points = wave();
  const std::size_t batch = static_cast<std::size_t>(state.range(0));
  json::Value first = params();
  // Only the first point opens the stroke. The key already exists from params(), hence
  // insert_or_assign to replace the full list.
  first.if_object()->insert_or_assign(
      "points", json::Value(json::Array{json::Value(json::Array{json::Value(points[0].x), json::Value(points[0].y)})}));
  for (auto _ : state) {
    // A new stroke in each iteration, since into_commit() consumes it; opening it is part of the
    // measured time.
    auto live = brush_cmds::live_color_replacement(s, first);
    if (!live) {
      state.SkipWithError("the live stroke was refused");
      break;
    }
    // Starts at 1 because point 0 was given at the opening. With batches of 10 the other 499
    // points make 50 pushes, the last of 9 points.
    for (std::size_t i = 1; i < points.size(); i += batch) {
      const std::span<const paint::StrokePoint> part(points.data() + i, std::min(batch, points.size() - i));
      if (!live->push(part)) state.SkipWithError("a push failed");
    }
    auto commit = std::move(*live).into_commit();
    benchmark::DoNotOptimize(commit);
  }
}
BENCHMARK(BM_LiveColorReplacement)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_MixerStroke(benchmark::State& state) {
  const Surface base = layer_pixels();
  paint::Stroke stroke;
  stroke.brush.size = 20;
  stroke.brush.seed = 1;
  stroke.points = wave();
  for (auto _ : state) {
    // A fresh copy per iteration keeps base unpainted; the copy is made inside the timed loop and
    // counts in the figure.
    Surface target = base;
    mixer::MixerReservoir r{true, {1, 0, 0, 1}, false, {0, 0, 0, 1}, 1.0f};
    const Rect got = mixer::apply_mixer_stroke(target, nullptr, stroke, mixer::MixerSettings{}, r, nullptr, false);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_MixerStroke)->Unit(benchmark::kMillisecond);

void BM_MemcpyLayer(benchmark::State& state) {
  // 2000 * 2000 pixels of four one-byte channels, 16,000,000 bytes.
  brevanto::bench::memcpy_bytes(state, std::size_t{kSide} * kSide * 4);
}
BENCHMARK(BM_MemcpyLayer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each row holds the measured case, its reference and the label. The first two are plain
  // strings, so renaming a benchmark or changing its Arg means changing them here.
  return brevanto::bench::ratio_main(argc, argv, {
      {"BM_PencilCommand/", "BM_MemcpyLayer/", "paint.pencil over the one-thread copy of the layer (both on one thread)"},
      {"BM_MixerBrushCommand/", "BM_MemcpyLayer/", "paint.mixerBrush over the one-thread copy of the layer (both on one thread)"},
      {"BM_ColorReplacementCommand/", "BM_MemcpyLayer/", "paint.colorReplacement over the one-thread copy of the layer (both on one thread)"},
      {"BM_LiveColorReplacement/10", "BM_MemcpyLayer/", "live Color Replacement, batches of 10, over the one-thread copy of the layer"},
      {"BM_LiveColorReplacement/50", "BM_MemcpyLayer/", "live Color Replacement, batches of 50, over the one-thread copy of the layer"},
      {"BM_MixerStroke/", "BM_MemcpyLayer/", "the mixer stroke over the one-thread copy of the layer (both on one thread)"},
  });
}
