// Brush presets and the brush keys: "brush.defineFromSelection" cutting a 2500 x 2500 tip
// (the largest allowed) from a selected, painted layer, beside a plain loop computing the
// same paint values from float buffers and a memcpy of the tip's 25 MB of floats; and the
// size key on a brush holding that tip, beside writing the brush's JSON form (what the key
// would cost if the tip went through JSON).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/json.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/session/session.hpp"
#include "paint/brush/tile.hpp"
#include "raster/surface.hpp"
#include "memcpy_reference.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace brevanto;

constexpr int kSide = 2500;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A 2600 x 2600 document whose layer is mid grey over a 2500 x 2500 square, everything
// selected.
void open_painted(Session& s) {
  Document d = Document::create("bench", kSide + 100, kSide + 100, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  Surface& px = d.layers.back().content.get<LayerContent::Raster>();
  px.fill_rect(Rect{0, 0, kSide + 100, kSide + 100}, from_rgba(kRgba8, {1, 1, 1, 1}));
  px.fill_rect(Rect{50, 50, 50 + kSide, 50 + kSide}, from_rgba(kRgba8, {0.5f, 0.5f, 0.5f, 1}));
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  (void)s.select_layer(id);
  (void)s.execute("select.all", json::Value(json::Object{}));
}

void BM_DefineFromSelection(benchmark::State& state) {
  Session s;
  open_painted(s);
  const json::Value params(json::Object{{"name", json::Value("Cut")}});
  for (auto _ : state) {
    auto r = s.execute("brush.defineFromSelection", params);
    if (!r) state.SkipWithError("brush.defineFromSelection failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DefineFromSelection)->Unit(benchmark::kMillisecond);

// The paint values of the same pixels from float buffers already in memory.
void BM_PaintValuesLoop(benchmark::State& state) {
  const std::size_t n = std::size_t{kSide + 100} * (kSide + 100);
  std::vector<float> sel(n, 1.0f), rgba(n * 4, 0.5f), out(n);
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      const float* p = &rgba[i * 4];
      out[i] = sel[i] * p[3] * (1.0f - (0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2]));
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaintValuesLoop)->Unit(benchmark::kMillisecond);

void BM_MemcpyTipFloats(benchmark::State& state) {
  brevanto::bench::memcpy_bytes(state, std::size_t{kSide} * kSide * sizeof(float));
}
BENCHMARK(BM_MemcpyTipFloats)->Unit(benchmark::kMillisecond);

// A session whose current brush holds a 2500 x 2500 sampled tip.
void with_big_tip(Session& s) {
  std::vector<float> v(std::size_t{kSide} * kSide, 0.5f);
  brush_state(s).brush.tip.value = brush::TipShape::Sampled{
      std::make_shared<const tile::GrayTile>(tile::GrayTile::from_f32(kSide, kSide, v))};
}

// One size step up and one down per iteration.
void BM_SizeKeysWithBigTip(benchmark::State& state) {
  Session s;
  with_big_tip(s);
  const json::Value none(json::Object{});
  for (auto _ : state) {
    auto up = s.execute("tools.increaseBrushSize", none);
    auto down = s.execute("tools.decreaseBrushSize", none);
    if (!up || !down) state.SkipWithError("the size keys failed");
    benchmark::DoNotOptimize(down);
  }
}
BENCHMARK(BM_SizeKeysWithBigTip)->Unit(benchmark::kMillisecond);

void BM_BrushJsonWithBigTip(benchmark::State& state) {
  Session s;
  with_big_tip(s);
  for (auto _ : state) {
    json::Value v = brush_cmds::brush_json(brush_state(s).brush);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_BrushJsonWithBigTip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return brevanto::bench::ratio_main(argc, argv, {
      {"BM_DefineFromSelection/", "BM_PaintValuesLoop/", "brush.defineFromSelection over the plain paint-value loop (both on one thread)"},
      {"BM_DefineFromSelection/", "BM_MemcpyTipFloats/", "brush.defineFromSelection over the one-thread copy of the tip's floats"},
      {"BM_SizeKeysWithBigTip/", "BM_BrushJsonWithBigTip/", "the size keys over writing the brush's JSON form"},
  });
}
