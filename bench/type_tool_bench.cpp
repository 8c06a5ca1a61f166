// The type tool's interface costs, in one run. The font family list that every picker asks
// for each frame: served from its cache (one lock and one reference count) against rebuilt
// from the font database and the served fonts (what a new generation costs), over the
// system fonts. Then the type panels drawn on the headless GPU (Mesa llvmpipe where there
// is no GPU), each beside an empty frame of the same window: a frame of the Glyphs window
// on a CJK face (Noto Sans CJK SC, tens of thousands of glyphs, of which only the visible
// rows are drawn) and a frame of the Character panel's dock body on a type layer. After
// the run a summary gives the ratios (goals: at least 1000 x; within 2 x; within 1.2 x):
//   build/bench/brevanto_bench_type_tool --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/host.hpp"
#include "interface/panels/right_dock.hpp"
#include "interface/state/dock_layout.hpp"
#include "interface/type_panels/host.hpp"
#include "interface/type_panels/state.hpp"
#include "interface/type_panels/windows.hpp"
#include "interface/type_tool/font_picker.hpp"
#include "ratio_reporter.hpp"
#include "text/engine.hpp"
#include "text/served/served.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"

namespace {

using namespace brevanto;

void BM_FontListCached(benchmark::State& state) {
  (void)text::shared();
  (void)interface::type_tool::families();
  for (auto _ : state) benchmark::DoNotOptimize(interface::type_tool::families());
  state.counters["families"] = double(interface::type_tool::families()->size());
}

// Each round a new served-fonts generation (nothing else changes), so the list is made anew.
void BM_FontListRebuilt(benchmark::State& state) {
  (void)text::shared();
  for (auto _ : state) {
    text::served::with_state([](text::served::State& s) { ++s.generation; });
    benchmark::DoNotOptimize(interface::type_tool::families());
  }
}

BENCHMARK(BM_FontListCached)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(BM_FontListRebuilt)->Unit(benchmark::kNanosecond)->UseRealTime();

// ---- the type panels' frames -----------------------------------------------------------------

text::SharedEngine* scanned_engine() { return &text::shared(); }

struct Window {
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<interface::BrevantoApp> app;
};

// A 1280 x 900 window and the application on a document with a type layer, active.
std::optional<Window> window(benchmark::State& state) {
  ui::FrameRunnerOptions o;
  o.width = 1280;
  o.height = 900;
  auto made = ui::FrameRunner::create(o);
  if (!made) {
    state.SkipWithError(("no headless GPU: " + made.error().message()).c_str());
    return std::nullopt;
  }
  Window w;
  w.runner = std::move(*made);
  (void)w.runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  w.app = interface::create_app(std::make_unique<Session>(), interface::Services{}, interface::Seams{});
  Document d = Document::create("Bench", 400, 200, ColorMode::Rgb, SampleType::U8);
  TextLayer t;
  t.text = "Glyphs and characters";
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = 24.0f;
  t.runs = {{t.text.size(), c}};
  t.sync_summary();
  d.layers.push_back(Layer::create("Type", LayerContent(std::move(t))));
  Session& s = *w.app->session;
  s.add_document(std::move(d));
  s.docs[0].active_layer = s.docs[0].doc->layers.back().id;
  w.app->canvas_area = ui::Rect{{0, 0}, {1280, 900}};
  (void)text::shared();  // the font scan, before timing
  interface::type_panels::state(*w.app).font_source = scanned_engine;
  return w;
}

// Frames of `draw`, a pointer move each so that every frame is drawn; the first frames
// (layout, glyph textures of the first view) before timing.
template <class Draw>
void run_frames(benchmark::State& state, Window& w, Draw&& draw) {
  for (int i = 0; i < 6; ++i) (void)w.runner->frame({}, draw);
  for (auto _ : state) {
    const float x = float(state.iterations() % 2);
    ui::FullOutput out = w.runner->frame({ui::event::PointerMoved{{2.0f + x, 890.0f}}}, draw);
    benchmark::DoNotOptimize(out);
  }
}

void BM_EmptyFrame(benchmark::State& state) {
  auto w = window(state);
  if (!w) return;
  run_frames(state, *w, [&](ui::Ui& ui) { interface::type_panels::windows(*w->app, ui); });
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);

void BM_GlyphsFrameCjk(benchmark::State& state) {
  auto w = window(state);
  if (!w) return;
  interface::type_panels::TypePanelsUi& s = interface::type_panels::state(*w->app);
  s.glyph_family = "Noto Sans CJK SC";
  s.glyphs_open = true;
  run_frames(state, *w, [&](ui::Ui& ui) { interface::type_panels::windows(*w->app, ui); });
}
BENCHMARK(BM_GlyphsFrameCjk)->Unit(benchmark::kMillisecond);

void BM_CharacterPanelFrame(benchmark::State& state) {
  auto w = window(state);
  if (!w) return;
  run_frames(state, *w, [&](ui::Ui& ui) {
    interface::panels::dock_body(*w->app, ui, ui::Rect{{960, 40}, {1260, 600}}, interface::dock::Group::Character, 0);
  });
}
BENCHMARK(BM_CharacterPanelFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double cached = reporter.time("BM_FontListCached/"), rebuilt = reporter.time("BM_FontListRebuilt/");
  if (cached > 0.0 && rebuilt > 0.0)
    std::printf("Font family list: cached %.1f ns, rebuilt %.1f ns, %.0f x (goal >= 1000 x)\n", cached, rebuilt,
                rebuilt / cached);
  const double empty = reporter.time("BM_EmptyFrame/");
  const double glyphs = reporter.time("BM_GlyphsFrameCjk/"), character = reporter.time("BM_CharacterPanelFrame/");
  if (empty > 0.0 && glyphs > 0.0)
    std::printf("Glyphs frame of a CJK face: %.2f x an empty frame (goal within 2 x)\n", glyphs / empty);
  if (empty > 0.0 && character > 0.0)
    std::printf("Character panel frame: %.2f x an empty frame (goal within 1.2 x)\n", character / empty);
  benchmark::Shutdown();
  return 0;
}
