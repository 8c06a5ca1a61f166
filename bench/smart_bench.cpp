// Smart-object renders of a 4000 x 3000 object with three smart filters, each beside its
// reference in the same run:
//   - ReRenderAfterTopOpacity: the render after the top filter's opacity changed (every
//     iteration a new opacity, so the top stage is computed again while the stages below are
//     cache hits), beside TopFilterOnPixels, that one filter replayed on the pixels it
//     receives (the ratio's goal: at most 1.2);
//   - FullyCachedRender: a render whose stages are all cached, beside ContentsHash, BLAKE3 of
//     the contents bytes alone (the fixed cost every render pays; goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench_scale.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/filter/apply_step.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "format/hash/blake3.hpp"

namespace brevanto {
namespace {

const std::uint32_t kW = brevanto::bench_scale::scaled<std::uint32_t>(4000), kH = brevanto::bench_scale::scaled<std::uint32_t>(3000);

struct Fixture {
  Document doc;
  SmartObject smart;
  SharedBytes bytes;
};

const Fixture& fixture() {
  static const Fixture* f = [] {
    auto* out = new Fixture{Document::create("d", kW, kH, ColorMode::Rgb, SampleType::U8), {}, {}};
    Document c = Document::create("c", kW, kH, ColorMode::Rgb, SampleType::U8);
    Surface px(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    std::vector<float> row(std::size_t(kW) * 4);
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        const float v = 0.5f + 0.5f * std::sin(float(x) * 0.013f + float(y) * 0.007f);
        row[x * 4] = v, row[x * 4 + 1] = 1.0f - v, row[x * 4 + 2] = float(x % 256) / 255.0f, row[x * 4 + 3] = 1.0f;
      }
      px.write_region(Rect{0, int(y), int(kW), int(y) + 1}, row);
    }
    c.layers.push_back(Layer::create("P", LayerContent(std::move(px))));
    out->bytes = *smart_cmds::encode_source(c);
    out->smart.source = SmartSource(SmartEmbedded{"c.brv", out->bytes});
    out->smart.transform = Affine{{1, 0, 0, 1, 0, 0}};
    out->smart.smart_filters = {
        SmartFilter{"filter.blur.gaussianBlur", json::Value(json::Object{{"radius", json::Value(3)}}), BlendMode::Normal, 1.0f, true},
        SmartFilter{"image.adjustments.invert", json::Value(json::Object{}), BlendMode::Normal, 1.0f, true},
        SmartFilter{"filter.blur.gaussianBlur", json::Value(json::Object{{"radius", json::Value(2)}}), BlendMode::Normal, 0.5f, true}};
    out->doc.layers.push_back(Layer::create("S", LayerContent(out->smart)));
    return out;
  }();
  return *f;
}

void ReRenderAfterTopOpacity(benchmark::State& state) {
  const Fixture& f = fixture();
  SmartObject so = f.smart;
  (void)smart_cmds::render(f.doc, so);  // the stages below the top one
  float op = 0.5f;
  for (auto _ : state) {
    op = op > 0.9f ? 0.3f : op + 0.001f;
    so.smart_filters[2].opacity = op;
    auto r = smart_cmds::render(f.doc, so);
    benchmark::DoNotOptimize(r);
  }
}

void TopFilterOnPixels(benchmark::State& state) {
  const Fixture& f = fixture();
  SmartObject below = f.smart;
  below.smart_filters.resize(2);
  const Surface input = **smart_cmds::render(f.doc, below);
  const Rect canvas{0, 0, int(kW), int(kH)};
  for (auto _ : state) {
    auto r = filters::apply_filter_to_surface("filter.blur.gaussianBlur", f.smart.smart_filters[2].params, input, canvas,
                                              nullptr, canvas);
    benchmark::DoNotOptimize(r);
  }
}

void FullyCachedRender(benchmark::State& state) {
  const Fixture& f = fixture();
  (void)smart_cmds::render(f.doc, f.smart);
  for (auto _ : state) {
    auto r = smart_cmds::render(f.doc, f.smart);
    benchmark::DoNotOptimize(r);
  }
}

void ContentsHash(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(blake3::hash(*f.bytes));
}

BENCHMARK(ReRenderAfterTopOpacity)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TopFilterOnPixels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FullyCachedRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ContentsHash)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brevanto
