// One frame of the Color Picker dialog drawn by the dialog host on the headless GPU (Mesa
// llvmpipe where there is no GPU), its colour field and slider meshes rebuilt as every
// frame does, for the hue and a Lab channel; beside a frame of an empty Command dialog of
// the same host, so the figures read as ratios (the goal: under 1 ms more on one core);
// and the colours the body computes per frame on their own.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"

namespace {

using namespace brevanto;
using namespace brevanto::interface;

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
  return w;
}

void run_frames(benchmark::State& state, Window& w) {
  for (int i = 0; i < 4; ++i) (void)w.runner->frame({}, [&](ui::Ui& ui) { dialogs::show(*w.app, ui); });
  for (auto _ : state) {
    // A pointer move each frame, so that every frame is drawn.
    const float x = float(state.iterations() % 2);
    ui::FullOutput out = w.runner->frame({ui::event::PointerMoved{{10.0f + x, 10.0f}}}, [&](ui::Ui& ui) {
      dialogs::show(*w.app, ui);
    });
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

void BM_ColorPickerFrame(benchmark::State& state, const char* channel) {
  auto w = window(state);
  if (!w) return;
  (void)color_picker_ui::open(*w->app, "foreground");
  w->app->ui.dialogs.back().fields.insert_or_assign("__mode", channel);
  run_frames(state, *w);
}
BENCHMARK_CAPTURE(BM_ColorPickerFrame, hue, "h")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColorPickerFrame, lab_a, "lab_a")->Unit(benchmark::kMillisecond);

// What the body computes per frame besides drawing: the colour from the record, the two
// meshes' 2 x 1,089 vertex colours and both warnings.
void BM_ColorPickerColours(benchmark::State& state, const char* channel) {
  json::Object f = color_picker_ui::initial_fields("foreground", "Color Picker", {0.8f, 0.3f, 0.1f});
  f.insert_or_assign("__mode", channel);
  for (auto _ : state) {
    const color_picker_ui::PickerColor c = color_picker_ui::current(f);
    const auto at = color_picker_ui::locate(channel, c.hsb, c.rgb, c.lab);
    float sum = 0.0f;
    for (int j = 0; j < 33; ++j)
      for (int i = 0; i < 33; ++i) {
        sum += color_picker_ui::field_color(channel, at[2], float(i) / 32.0f, float(j) / 32.0f)[0];
        sum += color_picker_ui::slider_color(channel, c.hsb, c.rgb, c.lab, 1.0f - float(j) / 32.0f)[1];
      }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(color_picker_ui::out_of_gamut(c.rgb));
    benchmark::DoNotOptimize(color_picker_ui::not_web_safe(c.rgb));
  }
}
BENCHMARK_CAPTURE(BM_ColorPickerColours, hue, "h")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ColorPickerColours, lab_a, "lab_a")->Unit(benchmark::kMicrosecond);

}  // namespace
