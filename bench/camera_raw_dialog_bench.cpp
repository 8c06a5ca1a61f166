// The raw development dialog's proxy render (develop, coverage blend, histogram, without the
// texture upload) of a 900 x 600 proxy beside the develop step alone on the same buffer, with
// the same settings; the ratio is the dialog's own overhead (goal at most 1.3). Beside them:
// a whole dialog frame (window content drawn headless, every panel section open, the
// vectorscope and a clipping warning on, four samplers) against an empty frame of the same
// context, and the full-resolution detail develop of a 24-megapixel source against the
// proxy render.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "bench_scale.hpp"
#include "algo/camera_raw/develop.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/dialogs/camera_raw/panels/panel_rows.hpp"
#include "interface/dialogs/camera_raw/window/window.hpp"
#include "raster/surface.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface::camera_raw_ui {
namespace {

const std::uint64_t kW = brevanto::bench_scale::scaled<std::uint64_t>(900), kH = brevanto::bench_scale::scaled<std::uint64_t>(600);

CameraRawDialog dialog() {
  CameraRawDialog d;
  d.proxy_size = {kW, kH};
  d.source_size = {kW * 4, kH * 4};
  d.proxy.resize(kW * kH);
  for (std::uint64_t i = 0; i < kW * kH; ++i)
    d.proxy[i] = {float(i % kW) / float(kW), float(i / kW) / float(kH), 0.35f + float(i % 13) / 40.0f, 1.0f};
  d.settings.exposure = 0.5f;
  d.settings.contrast = 20;
  d.settings.clarity = 30;
  d.settings.vibrance = 25;
  return d;
}

void BM_DialogRender(benchmark::State& state) {
  CameraRawDialog d = dialog();
  for (auto _ : state) {
    d.render(nullptr);
    benchmark::DoNotOptimize(d.developed.data());
  }
}
BENCHMARK(BM_DialogRender)->Unit(benchmark::kMillisecond);

void BM_DevelopAlone(benchmark::State& state) {
  const CameraRawDialog d = dialog();
  camera_raw::CameraRaw s = d.settings;
  s.pixel_scale = 0.25f;
  for (auto _ : state) {
    std::vector<Rgba> work = d.proxy;
    auto ok = camera_raw::develop(work, kW, kH, s, false);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_DevelopAlone)->Unit(benchmark::kMillisecond);

// The dialog state of a frame: the bench proxy as a dialog with its scopes in use.
CameraRawUi dialog_state() {
  CameraRawUi st;
  st.dialog.emplace(dialog());
  st.scope.vectorscope = true;
  st.scope.highlights = true;
  st.scope.samplers = {{0.2f, 0.2f}, {0.4f, 0.6f}, {0.7f, 0.3f}, {0.9f, 0.9f}};
  return st;
}

// Opens every panel section (the toolkit remembers a header's state per id).
void open_sections(ui::driver::Driver& drv) {
  for (ImGuiWindow* w : drv.ctx.imgui()->Windows) {
    if (std::string_view(w->Name).find("cr-panels") == std::string_view::npos) continue;
    for (const SectionInfo& s : sections()) w->StateStorage.SetInt(w->GetID(("###camera-raw-section-" + std::string(s.label)).c_str()), 1);
  }
}

void BM_DialogFrameEverySectionOpen(benchmark::State& state) {
  CameraRawUi st = dialog_state();
  ui::driver::Driver drv([&](ui::Ui& ui) { (void)window_content(ui, st, ui::Rect{{0, 0}, {640, 480}}, false); });
  drv.frame();
  open_sections(drv);
  drv.frame();
  drv.frame();
  for (auto _ : state) {
    ui::FullOutput out = drv.frame();
    benchmark::DoNotOptimize(out);
  }
  state.counters["curveBox"] = st.dialog->curve_rect ? 1 : 0;
}
BENCHMARK(BM_DialogFrameEverySectionOpen)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrame(benchmark::State& state) {
  ui::driver::Driver drv([](ui::Ui&) {});
  drv.frame();
  for (auto _ : state) {
    ui::FullOutput out = drv.frame();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

// The detail develop of a 6000 x 4000 8-bit source (what one detail worker runs).
void BM_DetailDevelop24MP(benchmark::State& state) {
  constexpr std::int32_t W = 6000, H = 4000;
  Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> row(std::size_t(W) * 4);
  for (std::int32_t y = 0; y < H; ++y) {
    for (std::int32_t x = 0; x < W; ++x) {
      float* p = &row[std::size_t(x) * 4];
      p[0] = float(x % 97) / 96.0f, p[1] = float(y % 89) / 88.0f, p[2] = 0.4f, p[3] = 1.0f;
    }
    src.write_region(Rect{0, y, W, y + 1}, row);
  }
  camera_raw::CameraRaw s = dialog().settings;
  s.pixel_scale = 1.0f;
  for (auto _ : state) {
    Surface out = lens_cmds::camera_raw_surface(src, Rect{0, 0, W, H}, s);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DetailDevelop24MP)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace brevanto::interface::camera_raw_ui
