// The gradient editors' and the Styles panel's costs, each beside its reference, in one run:
// - the canvas preview's key computed per frame, beside rebuilding the preview document with
//   edited_fill and a copy of the compositor benches' 4000 x 3000 document (goal: the key
//   under 5 % of the rebuild);
// - a headless frame drawing the stops editor of a five-stop gradient fill layer, beside an
//   empty frame;
// - a style thumbnail at 64 (styles::thumbnail), beside render_tiled of a layer with the same effects;
// - a frame of the Styles panel holding 500 styles (their thumbnails cached), beside an empty
//   frame.
// After the run a summary prints each ratio:
//   build/bench/brevanto_bench_gradient_ui --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include "engine/commands/pattern/style_thumbnail.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include "compose/core/renderer.hpp"
#include "compose_stack.hpp"
#include "doc/model/document.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/styles.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/gradient/canvas_tool.hpp"
#include "interface/tools/gradient/strip.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/presets/styles/styles_panel.hpp"
#include "raster/surface.hpp"
#include "ratio_reporter.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace {

using namespace brevanto;
namespace gu = interface::gradient_ui;

Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// The benches' document with a five-stop gradient fill layer on top, active.
struct Scene {
  std::unique_ptr<interface::BrevantoApp> app =
      interface::create_app(std::make_unique<Session>(), interface::Services{}, {});
  ui::Context ctx;
  LayerId layer;
  json::Value params = json::Object{{"action", "move"}, {"index", 1}, {"location", 0.4}};

  Scene() {
    Document d = *bench_stack::document();
    Fill::Gradient g;
    g.stops = {{0.0f, rgb(1, 0, 0)}, {0.25f, rgb(1, 1, 0)}, {0.5f, rgb(0, 1, 0)}, {0.75f, rgb(0, 1, 1)}, {1.0f, rgb(0, 0, 1)}};
    Layer l = Layer::create("Gradient Fill 1", LayerContent(Fill{std::move(g)}));
    layer = l.id;
    (void)d.insert_above(std::nullopt, std::move(l));
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(d), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = layer;
    if (json::Object* o = params.if_object()) o->insert_or_assign("layer", json::Value(layer.value));
  }
  void frame(const std::function<void(ui::Ui&)>& body) {
    ui::RawInput raw;
    raw.screen_size = {800.0f, 600.0f};
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      if (body) body(u);
    });
    (void)ctx.textures().take_delta();
  }
};

void BM_PreviewKey(benchmark::State& state) {
  Scene s;
  const DocState& st = s.app->session->docs[0];
  for (auto _ : state) benchmark::DoNotOptimize(gu::preview_key(st.revision, s.layer.value, "gradient.fill.stop", s.params));
}

void BM_PreviewRebuild(benchmark::State& state) {
  Scene s;
  const DocState& st = s.app->session->docs[0];
  const Rect doc{0, 0, std::int32_t(st.doc->width), std::int32_t(st.doc->height)};
  for (auto _ : state) {
    Document copy = *st.doc;
    Layer* l = copy.layer_mut(s.layer);
    auto edited = gu::edited_fill(*s.app, *l, doc, "gradient.fill.stop", s.params);
    if (edited) l->content = LayerContent(std::move(*edited));
    benchmark::DoNotOptimize(std::make_shared<const Document>(std::move(copy)));
  }
}

void BM_EmptyFrame(benchmark::State& state) {
  Scene s;
  for (auto _ : state) s.frame({});
}

void BM_StripFrame(benchmark::State& state) {
  Scene s;
  const gu::Sink sink = gu::Sink::of_layer(s.layer);
  const auto fill = sink.fill(*s.app);
  for (auto _ : state) s.frame([&](ui::Ui& u) { gu::stops_editor_for(*s.app, u, sink, *fill); });
}

presets::styles::StylePreset a_style() {
  const auto groups = presets::styles::builtin();
  for (const auto& g : groups)
    for (const auto& p : g.items)
      if (!p.effects.empty()) return p;
  return {};
}

void BM_StyleImage(benchmark::State& state) {
  Scene s;
  const auto preset = a_style();
  for (auto _ : state) benchmark::DoNotOptimize(presets::styles::thumbnail(*s.app->session, preset, 64));
}

// The reference: render_tiled of a 64 x 64 document of one opaque layer carrying the same
// effects (the thumbnail's own picture is that plus its rounded square).
void BM_StyleRenderTiled(benchmark::State& state) {
  Document d = Document::create("style", 64, 64, ColorMode::Rgb, SampleType::U8);
  Layer layer = Layer::raster("swatch", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const float grey[4] = {0.86f, 0.86f, 0.86f, 1.0f};
  layer.content.get<Surface>().fill_rect(Rect{13, 13, 51, 51}, grey);
  Effects fx;
  fx.items = a_style().effects;
  fx.enabled = true;
  layer.effects = std::move(fx);
  d.layers.push_back(std::move(layer));
  const auto doc = std::make_shared<const Document>(std::move(d));
  for (auto _ : state) benchmark::DoNotOptimize(render_tiled(doc, Rect{0, 0, 64, 64}, 256));
}

void BM_StylesPanel500(benchmark::State& state) {
  Scene s;
  auto& groups = presets::state_of(*s.app->session).styles;
  const auto style = a_style();
  groups.clear();
  groups.push_back({"Many", {}});
  for (int i = 0; i < 500; ++i) {
    auto p = style;
    p.name = "Style " + std::to_string(i);
    groups.back().items.push_back(std::move(p));
  }
  s.frame([&](ui::Ui& u) { interface::preset_panels::styles_panel(*s.app, u); });
  for (auto _ : state) s.frame([&](ui::Ui& u) { interface::preset_panels::styles_panel(*s.app, u); });
}

BENCHMARK(BM_PreviewKey)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PreviewRebuild)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StripFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StyleImage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StyleRenderTiled)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StylesPanel500)->Unit(benchmark::kMicrosecond)->UseRealTime();

void summarise(const bench::RatioReporter& r) {
  const struct {
    const char *what, *of, *reference;
  } rows[] = {
      {"preview key per frame / preview rebuild", "BM_PreviewKey/", "BM_PreviewRebuild/"},
      {"frame with the stop strip / empty frame", "BM_StripFrame/", "BM_EmptyFrame/"},
      {"style thumbnail at 64 / render_tiled of its document", "BM_StyleImage/", "BM_StyleRenderTiled/"},
      {"Styles panel with 500 styles / empty frame", "BM_StylesPanel500/", "BM_EmptyFrame/"},
  };
  for (const auto& row : rows) {
    const double a = r.time(row.of), b = r.time(row.reference);
    if (a > 0.0 && b > 0.0) std::printf("%s: %.3f us / %.3f us = %.1f %%\n", row.what, a, b, a / b * 100.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summarise(reporter);
  benchmark::Shutdown();
  return 0;
}
