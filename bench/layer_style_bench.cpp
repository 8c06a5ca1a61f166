// The Layer Style dialog's costs as ratios beside a reference, on a 4000 × 3000 document
// whose layer carries a drop shadow and a stroke:
//   - a preview rebuild after a Distance change (the dialog's commands replayed on a copy
//     in a scratch session, then rendered) beside the compositor's plain render of the same
//     document (the goal: at most 1.3 times);
//   - one frame of the dialog on its Bevel & Emboss page beside a frame of an empty dialog
//     of the same host (headless GPU, Mesa llvmpipe where there is no GPU);
//   - the preview key over the dialog's fields beside a compact JSON write of the same
//     fields.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/program/host.hpp"
#include "interface/dialogs/layer_style/layer_style_dialog.hpp"
#include "interface/dialogs/layer_style/layer_style_model.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"

namespace {

using namespace brevanto;
using namespace brevanto::interface;

const int kW = brevanto::bench_scale::scaled<int>(4000), kH = brevanto::bench_scale::scaled<int>(3000);

json::Value obj(json::Object o) { return json::Value(std::move(o)); }

// The styled document in an application, with the dialog open on its drop shadow.
struct Styled {
  std::unique_ptr<BrevantoApp> app;
  std::uint64_t dialog = 0;
};

Styled styled() {
  Styled s;
  s.app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  s.app->background_jobs = false;
  BrevantoApp& a = *s.app;
  (void)a.run("file.new", obj({{"width", kW}, {"height", kH}, {"name", "bench"}}));
  (void)a.run("layer.new.layer", obj({}));
  (void)a.run("select.rect", obj({{"x", 500}, {"y", 400}, {"width", 3000}, {"height", 2200}}));
  (void)a.run("edit.fill", obj({{"contents", "black"}}));
  (void)a.run("select.deselect", obj({}));
  (void)a.run("layer.layerStyle.replace",
              obj({{"effects", json::Value(json::Array{obj({{"kind", "dropShadow"}, {"params", obj({{"distance", 12}, {"size", 8}})}}),
                                                        obj({{"kind", "stroke"}, {"params", obj({{"size", 4}})}})})}}));
  s.dialog = *layer_style::open(a, "dropShadow");
  return s;
}

json::Object& fields_of(Styled& s) {
  for (Dialog& d : s.app->ui.dialogs)
    if (d.id == s.dialog) return d.fields;
  return s.app->ui.dialogs.back().fields;
}

void BM_PlainRender(benchmark::State& state) {
  Styled s = styled();
  const std::shared_ptr<const Document> doc = s.app->session->active_state()->doc;
  for (auto _ : state) {
    auto r = render_tiled(doc, Rect{0, 0, kW, kH}, 256);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PlainRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewRebuildAfterDistance(benchmark::State& state) {
  Styled s = styled();
  const std::shared_ptr<const Document> doc = s.app->session->active_state()->doc;
  json::Object& f = fields_of(s);
  const std::string id = *f.at("selected").if_string();
  int distance = 12;
  for (auto _ : state) {
    distance = distance == 12 ? 20 : 12;
    layer_style::set_param(f, id, "distance", json::Value(distance));
    auto preview = layer_style::preview_document(*doc, pattern_library(*s.app->session).patterns, f);
    if (!preview) {
      state.SkipWithError(preview.error().c_str());
      return;
    }
    auto r = render_tiled(std::make_shared<const Document>(std::move(*preview)), Rect{0, 0, kW, kH}, 256);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PreviewRebuildAfterDistance)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewHash(benchmark::State& state) {
  Styled s = styled();
  const json::Object& f = fields_of(s);
  for (auto _ : state) benchmark::DoNotOptimize(layer_style::preview_hash(f));
}
BENCHMARK(BM_PreviewHash)->Unit(benchmark::kMicrosecond);

void BM_CompactWriteOfTheSameFields(benchmark::State& state) {
  Styled s = styled();
  const json::Object& f = fields_of(s);
  json::Object same;
  for (const char* key : {"effects", "layer", "p:blendingOptions", "pendingGlobalLight"})
    if (f.contains(key)) same.emplace(key, f.at(key));
  const json::Value v(std::move(same));
  for (auto _ : state) benchmark::DoNotOptimize(json::write_compact(v));
}
BENCHMARK(BM_CompactWriteOfTheSameFields)->Unit(benchmark::kMicrosecond);

struct Window {
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<BrevantoApp> app;
};

std::optional<Window> window(benchmark::State& state) {
  ui::FrameRunnerOptions o;
  o.width = 1000;
  o.height = 700;
  auto made = ui::FrameRunner::create(o);
  if (!made) {
    state.SkipWithError(("no headless GPU: " + made.error().message()).c_str());
    return std::nullopt;
  }
  Window w;
  w.runner = std::move(*made);
  (void)w.runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  w.app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  w.app->background_jobs = false;
  (void)w.app->run("file.new", obj({{"width", 64}, {"height", 64}, {"name", "frame"}}));
  (void)w.app->run("layer.new.layer", obj({}));
  return w;
}

void run_frames(benchmark::State& state, Window& w) {
  for (int i = 0; i < 4; ++i) (void)w.runner->frame({}, [&](ui::Ui& ui) { dialogs::show(*w.app, ui); });
  for (auto _ : state) {
    const float x = float(state.iterations() % 2);
    ui::FullOutput out = w.runner->frame({ui::event::PointerMoved{{10.0f + x, 10.0f}}},
                                         [&](ui::Ui& ui) { dialogs::show(*w.app, ui); });
    benchmark::DoNotOptimize(out);
  }
}

void BM_EmptyDialogFrame(benchmark::State& state) {
  auto w = window(state);
  if (!w) return;
  (void)w->app->ui.open_dialog(DialogKind::Command, json::Object{{"__label", "Empty"}});
  run_frames(state, *w);
}
BENCHMARK(BM_EmptyDialogFrame)->Unit(benchmark::kMillisecond);

void BM_BevelEmbossPageFrame(benchmark::State& state) {
  auto w = window(state);
  if (!w) return;
  if (!layer_style::open(*w->app, "bevelEmboss")) {
    state.SkipWithError("no layer to style");
    return;
  }
  run_frames(state, *w);
}
BENCHMARK(BM_BevelEmbossPageFrame)->Unit(benchmark::kMillisecond);

}  // namespace
