// The type tool's interface costs, in one run. The font family list that every picker asks
// for each frame: served from its cache (one lock and one reference count) against rebuilt
// from the font database and the served fonts (what a new generation costs), over the
// system fonts. Then the type panels drawn on the headless GPU (Mesa llvmpipe where there
// is no GPU), each beside an empty frame of the same window: a frame of the Glyphs window
// on a CJK face (Noto Sans CJK SC, tens of thousands of glyphs, of which only the visible
// rows are drawn) and a frame of the Character panel's dock body on a type layer. Typing on
// the canvas: a frame that types one letter (or takes it back) into a paragraph layer of
// 10 and of 10,000 characters, its command run and the overlay drawn, beside an empty
// frame; and the edited layer's layout served from the layout cache against laid out anew.
// After the run a summary gives the ratios (goals: at least 1000 x; within 2 x; within
// 1.2 x; the typing frames reported, a cost linear in the text expected; at least 100 x):
//   build/bench/brevanto_bench_type_tool --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/core/state/dock_layout.hpp"
#include "interface/panels/type/host.hpp"
#include "interface/panels/type/state.hpp"
#include "interface/panels/type/windows.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/tools/type/font_picker.hpp"
#include "interface/tools/type/keys.hpp"
#include "interface/tools/type/layout.hpp"
#include "interface/tools/type/overlay.hpp"
#include "interface/tools/type/session.hpp"
#include "interface/tools/type/type_state.hpp"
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

// ---- typing on the canvas -------------------------------------------------------------------

// The text of a paragraph layer of about `chars` characters: words of the pangram repeated.
std::string words_of(std::size_t chars) {
  static constexpr std::string_view kWords = "The quick brown fox jumps over the lazy dog. ";
  std::string out;
  while (out.size() + kWords.size() <= chars) out += kWords;
  out.append(kWords.substr(0, chars - out.size()));
  return out;
}

// The window's application with a paragraph text layer of `chars` characters in a box of
// the canvas's size (made by the engine's own "type.create"), edited on the canvas with the
// caret at the end.
bool typing_into(benchmark::State& state, Window& w, std::size_t chars) {
  Session& s = *w.app->session;
  s.docs.clear();
  s.active.reset();
  s.add_document(Document::create("Typing", 1200, 800, ColorMode::Rgb, SampleType::U8));
  const interface::CommandResult made = w.app->run(
      "type.create", json::Object{{"text", words_of(chars)}, {"box", json::Array{20.0, 20.0, 1160.0, 760.0}}, {"size", 12.0}});
  if (!made) {
    state.SkipWithError(("type.create: " + made.error()).c_str());
    return false;
  }
  w.app->ui.tool = interface::Tool::Type;
  if (!interface::type_tool::edit_active(*w.app)) {
    state.SkipWithError("no edit session");
    return false;
  }
  w.app->type.session->anchor = w.app->type.session->caret;
  return true;
}

interface::canvas::ViewXform bench_view() {
  interface::canvas::ViewXform x;
  x.screen = ui::Rect{{0.0f, 0.0f}, {1280.0f, 900.0f}};
  x.center = {600.0f, 400.0f};
  return x;
}

// One typed frame: the keys of the frame handled by the edit session (each frame types a
// letter or takes it back with Backspace, so the layer keeps its length), its command run,
// and the caret, baselines and box drawn over the canvas.
void typing_frames(benchmark::State& state, std::size_t chars) {
  auto w = window(state);
  if (!w || !typing_into(state, *w, chars)) return;
  const interface::canvas::ViewXform view = bench_view();
  const auto draw = [&](ui::Ui& ui) {
    (void)interface::type_tool::handle_keys(*w->app, ui.ctx());
    interface::type_tool::draw_overlay(*w->app, ui, view, 0);
  };
  const auto events = [](std::int64_t i) {
    if (i % 2 == 0) return std::vector<ui::Event>{ui::event::Text{"a"}};
    return std::vector<ui::Event>{ui::event::KeyEv(ui::Key::Backspace, true, false, {}),
                                  ui::event::KeyEv(ui::Key::Backspace, false, false, {})};
  };
  const auto text = [&] {
    const Layer* l = w->app->session->docs[0].doc->layer(w->app->type.session->layer);
    return l != nullptr ? l->content.get<LayerContent::Text>().text.size() : 0;
  };
  const std::size_t before = text();
  (void)w->runner->frame(events(0), draw);
  if (text() != before + 1) {
    state.SkipWithError("the typed letter did not reach the layer");
    return;
  }
  (void)w->runner->frame(events(1), draw);
  std::int64_t i = 0;
  for (auto _ : state) {
    ui::FullOutput out = w->runner->frame(events(i++), draw);
    benchmark::DoNotOptimize(out);
  }
  state.counters["chars"] = double(text());
}

void BM_TypingFrameEmpty(benchmark::State& state) {
  auto w = window(state);
  if (!w) return;
  std::int64_t i = 0;
  for (auto _ : state) {
    ui::FullOutput out = w->runner->frame({ui::event::PointerMoved{{2.0f + float(i++ % 2), 890.0f}}}, [](ui::Ui&) {});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TypingFrameEmpty)->Unit(benchmark::kMillisecond);

void BM_TypingFrame10Chars(benchmark::State& state) { typing_frames(state, 10); }
BENCHMARK(BM_TypingFrame10Chars)->Unit(benchmark::kMillisecond);

void BM_TypingFrame10000Chars(benchmark::State& state) { typing_frames(state, 10000); }
BENCHMARK(BM_TypingFrame10000Chars)->Unit(benchmark::kMillisecond);

// The edited layer's layout as the overlay and the hit tests ask for it: served by the
// one-entry cache (same document revision), against laid out anew (the revision moved).
void layout_rounds(benchmark::State& state, bool hit) {
  auto w = window(state);
  if (!w || !typing_into(state, *w, 400)) return;
  interface::BrevantoApp& app = *w->app;
  const LayerId layer = app.type.session->layer;
  DocState& st = app.session->docs[0];
  (void)interface::type_tool::layout(app, layer);
  const std::uint64_t made = app.type.layout_cache.made;
  for (auto _ : state) {
    if (!hit) ++st.revision;
    benchmark::DoNotOptimize(interface::type_tool::layout(app, layer));
  }
  state.counters["laid_out"] = double(app.type.layout_cache.made - made);
}
void BM_LayoutCacheHit(benchmark::State& state) { layout_rounds(state, true); }
void BM_LayoutCacheMiss(benchmark::State& state) { layout_rounds(state, false); }
BENCHMARK(BM_LayoutCacheHit)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LayoutCacheMiss)->Unit(benchmark::kNanosecond);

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
  const double idle = reporter.time("BM_TypingFrameEmpty/"), ten = reporter.time("BM_TypingFrame10Chars/"),
               long_text = reporter.time("BM_TypingFrame10000Chars/");
  if (idle > 0.0 && ten > 0.0 && long_text > 0.0)
    std::printf("Typing frame: 10 characters %.2f x an empty frame, 10,000 characters %.2f x an empty frame and "
                "%.2f x 10 characters (a cost linear in the text expected)\n",
                ten / idle, long_text / idle, long_text / ten);
  const double hit = reporter.time("BM_LayoutCacheHit/"), miss = reporter.time("BM_LayoutCacheMiss/");
  if (hit > 0.0 && miss > 0.0)
    std::printf("Layout cache: hit %.1f ns, miss %.1f ns, %.0f x (goal >= 100 x)\n", hit, miss, miss / hit);
  benchmark::Shutdown();
  return 0;
}
