// The Crop tool's own cost per frame: 60 headless application frames (the logic and drawing
// passes with the basic chrome, the options bar and the document area) over the
// compositor benches' 4000 x 3000 document with a pending crop frame (its options bar too) (the shield, the grid
// overlay shown always, the painted rotate cursor of a pointer resting outside the frame),
// upright in the default mode and turned by 10 degrees in classic mode (so that the view
// stays upright and the canvas draws the same pixels), beside 60 frames of the same view
// with the Hand Tool and nothing pending, in one run. After the run a summary gives how much
// more a Crop frame costs than an empty one (the goal is under 5 %), from the fastest of the
// repetitions when they are asked for:
//   build/bench/brevanto_bench_crop_tool --benchmark_repetitions=15
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "compose_stack.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "interface/window/bars/options_bar.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/tool_options.hpp"
#include "ratio_reporter.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace {

using namespace brevanto;

enum class Scene { Empty, Crop, TurnedClassic };

struct Frames {
  std::unique_ptr<interface::BrevantoApp> app;
  ui::Context ctx;
};

void run_frame(Frames& f, std::vector<ui::Event> events = {}) {
  ui::RawInput raw;
  raw.screen_size = {1200.0f, 900.0f};
  raw.events = std::move(events);
  f.ctx.begin_pass(std::move(raw));
  f.app->logic_pass(f.ctx);
  f.app->draw_pass(f.ctx.begin_widgets());
  (void)f.ctx.end_pass();
  (void)f.ctx.textures().take_delta();
}

std::unique_ptr<Frames> make(Scene scene) {
  auto f = std::make_unique<Frames>();
  interface::Seams seams;
  interface::install_basic_chrome(seams);
  interface::document_area::install(seams);
  interface::panels::install_options_bar(seams);
  f->app = interface::create_app(std::make_unique<Session>(), interface::Services{}, std::move(seams));
  Session& s = *f->app->session;
  s.docs.push_back(DocState::create(*bench_stack::document(), std::nullopt));
  s.active = 0;
  interface::document_area::sync_views(*f->app);
  f->app->ui.tool = scene == Scene::Empty ? interface::Tool::Hand : interface::Tool::Crop;
  run_frame(*f);
  if (scene != Scene::Empty) {
    interface::ToolOptions& o = f->app->ui.tool_options;
    o.crop_overlay = interface::CropOverlay::Grid;
    o.crop_overlay_show = interface::OverlayShow::Always;
    o.crop_shield.classic_mode = scene == Scene::TurnedClassic;
    interface::crop_ui::CropState& c = interface::crop_ui::state_of(f->app->canvas.tools);
    c.box = std::array<double, 4>{400.0, 300.0, 3600.0, 2700.0};
    c.angle = scene == Scene::TurnedClassic ? 10.0 : 0.0;
    c.auto_box = false;
    c.edit = true;
    c.doc = s.docs[0].doc->id.value;
  }
  // The pointer rests over the canvas near the view's corner, outside the frame.
  const ui::Rect area = f->app->canvas_rect;
  run_frame(*f, {ui::event::PointerMoved{{area.min.x + 30.0f, area.min.y + 30.0f}}});
  run_frame(*f);
  return f;
}

void frames(benchmark::State& state, Scene scene) {
  auto f = make(scene);
  for (auto _ : state)
    for (int i = 0; i < 60; ++i) run_frame(*f);
  state.counters["frames"] = benchmark::Counter(double(state.iterations()) * 60.0,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // 1 while the crop frame is pending and drawn (a scene that lost it measures nothing).
  state.counters["pending"] = interface::crop_ui::state_of(f->app->canvas.tools).box.has_value() ? 1.0 : 0.0;
}

void BM_EmptyFrames(benchmark::State& state) { frames(state, Scene::Empty); }
void BM_CropFrames(benchmark::State& state) { frames(state, Scene::Crop); }
void BM_TurnedClassicCropFrames(benchmark::State& state) { frames(state, Scene::TurnedClassic); }
// With repetitions the fastest one is kept as well: on a shared machine it is the figure
// least disturbed by other work.
double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
BENCHMARK(BM_EmptyFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_CropFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_TurnedClassicCropFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

// The console output, and the fastest repetition of each case by name.
class Fastest : public bench::RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    RatioReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
        min_[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
  }
  // The fastest repetition, else the reporter's time.
  double best(const std::string& name) const {
    const auto it = min_.find(name);
    return it != min_.end() ? it->second : time(name);
  }

 private:
  std::map<std::string, double> min_;
};

void summarise(const Fastest& r) {
  const double empty = r.best("BM_EmptyFrames/");
  if (!(empty > 0.0)) return;
  for (const auto& [name, label] : {std::pair{"BM_CropFrames/", "upright frame, default mode"},
                                    std::pair{"BM_TurnedClassicCropFrames/", "frame turned by 10 degrees, classic mode"}}) {
    const double t = r.best(name);
    if (t > 0.0)
      std::printf("Crop tool, %s: %.2f ms per 60 frames, empty %.2f ms, %+.1f %%\n", label, t, empty,
                  (t / empty - 1.0) * 100.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Fastest reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summarise(reporter);
  benchmark::Shutdown();
  return 0;
}
