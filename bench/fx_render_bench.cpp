// A 4000 x 3000 RGB 8-bit document whose shape layer carries a drop shadow, an outer glow,
// a stroke and a bevel, flattened on all threads of the pool: cold (both effect caches
// emptied before every render, so the effect maps are computed) and warm (the maps come
// from the process-wide effect map cache).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_scale.hpp"
#include "compose/effects/fx_cache.hpp"
#include "compose/core/renderer.hpp"
#include "compose/content/shape_split.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/effects/effect.hpp"
#include "vector/shape_render.hpp"

namespace brevanto {
namespace {

const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);

// The fourth component stays 0 because an RGB colour fills only three of the four slots.
Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// A rounded-looking octagon over most of the canvas.
vector::Path shape_path() {
  vector::Subpath s;
  s.closed = true;
  // The corners are cut by 400 on each axis, e.g. (3100, 500) to (3500, 900). The outline spans
  // 500..3500 by 500..2500, which at full size leaves 500 pixels on every side for the shadow,
  // glow and outside stroke to spread into.
  const double pts[8][2] = {{900, 500},  {3100, 500},  {3500, 900},  {3500, 2100},
                            {3100, 2500}, {900, 2500}, {500, 2100}, {500, 900}};
  for (const auto& p : pts) {
    const Point q{p[0], p[1]};
    // All three points of a knot coincide, so no handle bends the edges and the octagon's sides
    // stay straight.
    s.knots.push_back(vector::Knot{q, q, q, false});
  }
  vector::Path path;
  path.subpaths.push_back(s);
  return path;
}

// Built once, on the first call, and then shared read-only by both benchmarks. They call it before
// their timing loops, so neither the setup nor the shape's rasterisation is timed.
std::shared_ptr<const Document> bench_document() {
  static const std::shared_ptr<const Document> doc = [] {
    auto d = std::make_shared<Document>(
        Document::create("effects", kW, kH, ColorMode::Rgb, SampleType::U8));
    const float paper[4] = {0.9f, 0.9f, 0.85f, 1.0f};
    // Drops whatever layers create() supplied, so the stack is exactly the paper background with
    // the shape above it.
    d->layers.clear();
    d->layers.push_back(Layer::create(
        "Background",
        LayerContent(Surface::with_default(PixelFormat{ColorMode::Rgb, SampleType::U8, true}, paper))));

    ShapeLayer shape;
    shape.path = shape_path();
    shape.fill = Fill(Fill::Solid{rgb(0.2f, 0.4f, 0.8f)});
    // Rendered after path and fill are set, since it reads both, and before the shape is moved
    // into its layer below.
    shape.cache = render_shape(shape, PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                       Rect{0, 0, kW, kH});
    Layer l = Layer::create("shape", LayerContent(std::move(shape)));

    effects::Shadow shadow;
    shadow.common = {true, BlendMode::Multiply, 0.75f};
    shadow.color = rgb(0, 0, 0);
    shadow.angle = 120.0f;
    shadow.use_global_light = true;
    shadow.distance = 12.0f;
    shadow.size = 16.0f;
    effects::Glow glow;
    glow.common = {true, BlendMode::Screen, 0.6f};
    glow.paint = effects::FxPaint(rgb(1.0f, 1.0f, 0.7f));
    glow.size = 20.0f;
    effects::StrokeFx stroke;
    stroke.common = {true, BlendMode::Normal, 1.0f};
    stroke.size = 4.0f;
    stroke.position = effects::StrokePosition::Outside;
    stroke.paint = effects::FxPaint(rgb(0.1f, 0.1f, 0.1f));
    effects::Bevel bevel;
    bevel.enabled = true;
    bevel.style = effects::BevelStyle::InnerBevel;
    bevel.size = 10.0f;
    bevel.use_global_light = true;
    bevel.highlight = {true, BlendMode::Screen, 0.75f};
    bevel.highlight_color = rgb(1, 1, 1);
    bevel.shadow = {true, BlendMode::Multiply, 0.75f};
    bevel.shadow_color = rgb(0, 0, 0);
    l.effects->items = {effects::Effect(effects::DropShadow(shadow)),
                       effects::Effect(effects::OuterGlow(glow)),
                       effects::Effect(effects::Stroke(stroke)),
                       effects::Effect(effects::BevelEmboss(bevel))};
    d->layers.push_back(std::move(l));
    return std::shared_ptr<const Document>(std::move(d));
  }();
  return doc;
}

// Each iteration counts as one whole canvas: at 4000 x 3000 that is 12 MP, so 10 iterations in 5 s
// report 24 MP/s. kIsRate does the division by the measured time.
void report(benchmark::State& state) {
  const double pixels = double(kW) * kH;
  state.counters["MP/s"] = benchmark::Counter(pixels / 1e6 * double(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

void BM_EffectsCold(benchmark::State& state) {
  const auto doc = bench_document();
  for (auto _ : state) {
    // Emptying the caches is kept off the clock. It is repeated in every iteration because each
    // flatten fills them again, and the next one would otherwise run warm.
    state.PauseTiming();
    purge_effect_cache();
    shape_split::purge_cache();
    state.ResumeTiming();
    auto out = flatten(doc);
    benchmark::DoNotOptimize(out);
  }
  report(state);
}

void BM_EffectsWarm(benchmark::State& state) {
  const auto doc = bench_document();
  {
    // Needed even when the cold benchmark ran earlier, as that one purges the caches and may also
    // be filtered out. The block frees this result before timing starts.
    auto first = flatten(doc);  // fills the effect map cache
    benchmark::DoNotOptimize(first);
  }
  for (auto _ : state) {
    auto out = flatten(doc);
    benchmark::DoNotOptimize(out);
  }
  // Read after the loop, while the maps are still cached; the unit is 10^6 bytes, not MiB.
  state.counters["cache MB"] = double(effect_cache_bytes()) / 1e6;
  report(state);
}

// Wall time is used because the flattening is spread over pool threads, whose work the calling
// thread's CPU time would miss.
BENCHMARK(BM_EffectsCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EffectsWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace brevanto
