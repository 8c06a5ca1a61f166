// A brush stroke: "paint.stroke" of a 500-point stroke with a 40 px soft brush on a
// 2000 x 2000 8-bit RGBA layer (the whole command: parameters, brush, edit transaction,
// render and composite), the renderer alone on the same surface, and memcpy of the layer's
// 16 MB beside them, measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/json.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "raster/surface.hpp"
#include "memcpy_reference.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace brevanto;

// The wave below uses absolute pixels, x from 100 to 1896.4 and y from 400 to 1600, so a much
// smaller side would push part of the stroke off the layer and change the work measured.
constexpr int kSide = 2000;
constexpr int kPoints = 500;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A wave across the layer: 500 points, about 6 px apart.
std::vector<paint::StrokePoint> wave() {
  std::vector<paint::StrokePoint> out;
  for (int i = 0; i < kPoints; ++i) {
    paint::StrokePoint p;
    p.x = 100.0 + 3.6 * i;
    p.y = 1000.0 + 600.0 * std::sin(i * 0.02);
    // Pressure climbs from 0.5 to 0.99 over 50 points and then drops back, ten times along the
    // stroke; point 25, for example, gets 0.75.
    p.pressure = 0.5f + 0.5f * static_cast<float>(i % 50) / 50.0f;
    out.push_back(p);
  }
  return out;
}

// Turns the wave into the command's JSON, each point an array of x, y and pressure in that order.
json::Value stroke_params() {
  json::Array points;
  for (const paint::StrokePoint& p : wave()) {
    json::Array point;
    point.emplace_back(p.x);
    point.emplace_back(p.y);
    point.emplace_back(double(p.pressure));
    points.emplace_back(std::move(point));
  }
  json::Object o;
  o.emplace("points", std::move(points));
  // Size, hardness and seed repeat the brush set in BM_RenderStroke; change both together, or the
  // two times no longer describe the same stroke.
  o.emplace("size", 40);
  o.emplace("hardness", 0);
  o.emplace("seed", 1);
  return o;
}

Surface layer_pixels() {
  Surface s(kRgba8);
  s.fill_rect(Rect{0, 0, kSide, kSide}, from_rgba(kRgba8, {0.2f, 0.4f, 0.6f, 1.0f}));
  return s;
}

void BM_PaintStrokeCommand(benchmark::State& state) {
  Session s;
  Document d = Document::create("bench", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  d.layers.back().content.get<LayerContent::Raster>() = layer_pixels();
  // The id is read before the document is moved into the session, since `d` can't be relied on
  // afterwards.
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  (void)s.select_layer(id);
  // Built once outside the loop, so the time covers the command's handling of the parameters but
  // not the making of the JSON.
  const json::Value params = stroke_params();
  for (auto _ : state) {
    auto r = s.execute("paint.stroke", params);
    if (!r) state.SkipWithError("paint.stroke failed");
    // The undo runs with the clock stopped and takes the stroke back, so that the next iteration
    // paints on the plain layer again.
    state.PauseTiming();
    s.undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PaintStrokeCommand)->Unit(benchmark::kMillisecond);

void BM_RenderStroke(benchmark::State& state) {
  const Surface base = layer_pixels();
  brush::BrushSettings b;
  b.size = 40;
  b.hardness = 0;
  b.seed = 1;
  const std::vector<paint::StrokePoint> points = wave();
  for (auto _ : state) {
    // A new copy per iteration keeps `base` unpainted; making and destroying that copy is part of
    // the measured time.
    Surface target = base;
    const Rect r = paint::render::render_stroke(target, b, points, nullptr, false, 1.0f);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RenderStroke)->Unit(benchmark::kMillisecond);

void BM_MemcpyLayer(benchmark::State& state) {
  brevanto::bench::memcpy_bytes(state, std::size_t{kSide} * kSide * 4);
}
BENCHMARK(BM_MemcpyLayer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each row gives the measured case, the case it is divided by and the printed label; the first
  // two repeat the benchmark functions' names, so a renamed function must be renamed here too.
  return brevanto::bench::ratio_main(argc, argv, {
      {"BM_PaintStrokeCommand/", "BM_MemcpyLayer/", "paint.stroke over the one-thread copy of the layer (both on one thread)"},
      {"BM_RenderStroke/", "BM_MemcpyLayer/", "the stroke renderer over the one-thread copy of the layer (both on one thread)"},
  });
}
