// A frame of the right-hand dock with all 17 panels on the docking layout (the fixed dock's
// six groups with every tab, as the first docking change builds them) beside the fixed
// dock's own frame of the same groups, both drawn headless into a 640 x 480 window by the
// same driver. The ratio is printed after the run.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/window/dock/panel_docking/panel_docking.hpp"
#include "interface/program/host.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/theme/theme.hpp"
#include "ratio_reporter.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto {
namespace dock_frame_bench {

using namespace interface;

struct Dock {
  std::unique_ptr<BrevantoApp> app;
  ui::driver::Driver d{[this](ui::Ui& u) { (void)panels::right_dock(*app, u, {{0.0f, 0.0f}, {640.0f, 480.0f}}); }};
  explicit Dock(bool docking) {
    Seams seams;
    panel_docking::install(seams);
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    theme::apply(d.ctx, ThemeKind::ProMedium);
    app->ui.theme = static_cast<std::uint8_t>(ThemeKind::ProMedium);
    for (dock::Group g : dock::kGroups) dock::shown(app->ui.panels, g) = true;
    if (docking) app->ui.docking = panel_docking::legacy_layout(*app, true);
    for (int i = 0; i < 8; ++i) (void)d.frame();  // fonts, textures and layout settle
  }
};

void BM_FixedDockFrame(benchmark::State& state) {
  Dock dock(false);
  for (auto _ : state) benchmark::DoNotOptimize(dock.d.frame());
}

void BM_DockingFrameAll17(benchmark::State& state) {
  Dock dock(true);
  if (!dock.app->ui.docking || dock.app->ui.docking->panels().size() != 17) state.SkipWithError("not 17 panels");
  for (auto _ : state) benchmark::DoNotOptimize(dock.d.frame());
}

BENCHMARK(BM_FixedDockFrame)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_DockingFrameAll17)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();

}  // namespace dock_frame_bench
}  // namespace brevanto

int main(int argc, char** argv) {
  return brevanto::bench::ratio_main(
      argc, argv,
      {{"BM_DockingFrameAll17/", "BM_FixedDockFrame/", "a frame with all 17 panels docked / the fixed dock's frame"}});
}
