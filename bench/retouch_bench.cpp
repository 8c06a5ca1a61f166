// Retouch strokes on a 4000 x 3000 8-bit RGBA document (one opaque pixel layer), through
// Session::dispatch: a 200-point stroke across the canvas with the Clone Stamp (an offset,
// the current layer sampled), with the Healing Brush (the same offset, the source healed
// into the tone around the stroke) and with the Dodge tool, at brush sizes 50, 300 and 1000. The
// reference beside each is reading and writing the stroke's footprint box once
// (Surface::read_region and write_region of the box the stroke covers), the floor of any
// stroke that samples its footprint once and blends it once: the ratio shows how the cost
// follows the footprint's area. Each stroke's undo step is taken back outside the timing.
//   build/bench/brevanto_bench_retouch
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A photo-like opaque layer: smooth gradients with some texture.
Session& session() {
  static Session* s = [] {
    auto* out = new Session;
    Document d = Document::create("Bench", kW, kH, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("Layer 1", kRgba8);
    Surface& px = *l.content.get_if<LayerContent::Raster>();
    std::vector<float> row(std::size_t(kW) * 4 * 100);
    for (std::int32_t y0 = 0; y0 < kH; y0 += 100) {
      for (std::int32_t y = 0; y < 100; ++y)
        for (std::int32_t x = 0; x < kW; ++x) {
          float* p = row.data() + (std::size_t(y) * kW + x) * 4;
          const float t = static_cast<float>(x) / kW, u = static_cast<float>(y0 + y) / kH;
          p[0] = 0.5f + 0.4f * std::sin(9.0f * t + 3.0f * u);
          p[1] = 0.3f + 0.5f * u;
          p[2] = 0.5f + 0.3f * std::cos(17.0f * t * u + static_cast<float>((x * 7 + y) % 13) * 0.05f);
          p[3] = 1.0f;
        }
      px.write_region(Rect{0, y0, kW, y0 + 100}, row);
    }
    d.layers.push_back(std::move(l));
    const LayerId id = d.layers.back().id;
    out->add_document(std::move(d));
    (void)out->select_layer(id);
    return out;
  }();
  return *s;
}

// 200 points on a wave across the canvas.
json::Value points() {
  json::Array out;
  for (int i = 0; i < 200; ++i) {
    const double t = i / 199.0;
    out.push_back(json::Array{json::Value(300.0 + 3400.0 * t), json::Value(1500.0 + 900.0 * std::sin(6.0 * t))});
  }
  return json::Value(std::move(out));
}

json::Value params(double size, bool clone) {
  json::Object o{{"points", points()}, {"size", json::Value(size)}, {"hardness", json::Value(80)}};
  if (clone) o.emplace("offset", json::Array{json::Value(37), json::Value(21)});
  return json::Value(std::move(o));
}

void run_stroke(benchmark::State& state, const char* id, bool clone) {
  Session& s = session();
  const json::Value p = params(static_cast<double>(state.range(0)), clone);
  for (auto _ : state) {
    auto r = s.dispatch(id, p, false);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    state.PauseTiming();
    (void)s.undo();
    state.ResumeTiming();
  }
}

void BM_CloneStamp(benchmark::State& state) { run_stroke(state, "paint.cloneStamp", true); }
void BM_HealingBrush(benchmark::State& state) { run_stroke(state, "paint.healingBrush", true); }
void BM_Dodge(benchmark::State& state) { run_stroke(state, "paint.dodge", false); }

// The footprint box read and written once, the reference.
void BM_FootprintBoxCopy(benchmark::State& state) {
  Session& s = session();
  const double r = static_cast<double>(state.range(0)) / 2.0 + 2.0;
  const Rect box{static_cast<std::int32_t>(300 - r), static_cast<std::int32_t>(1500 - 900 - r),
                 static_cast<std::int32_t>(3700 + r), static_cast<std::int32_t>(1500 + 900 + r)};
  const Rect clipped = Rect::intersect(box, Rect{0, 0, kW, kH});
  Surface copy = *s.active_state()->doc->layers.back().surface();
  for (auto _ : state) {
    std::vector<float> px = copy.read_region(clipped);
    copy.write_region(clipped, px);
    benchmark::DoNotOptimize(px.data());
  }
}

BENCHMARK(BM_CloneStamp)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HealingBrush)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Dodge)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FootprintBoxCopy)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace brevanto
