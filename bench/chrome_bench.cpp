// The window chrome's costs. The status bar's document sizes (flat and layered) of a
// 100-layer 4000 x 3000 document, against summing the layers' stored tile bytes in a plain
// loop; and a whole frame with the title strip, the status bar and three notices, against an
// empty frame of the same driver. The ratios are printed after the run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "compose_stack.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/window/bars/status_readouts.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/notices.hpp"
#include "interface/window/bars/status_bar.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/window/title_bar/title_bar.hpp"
#include "ratio_reporter.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"

namespace brevanto {
namespace chrome_bench {

using namespace interface;

// 100 raster layers over the whole 4000 x 3000 canvas, sharing one surface's tiles.
const Document& hundred_layers() {
  static const Document doc = [] {
    Document d = Document::create("bench", bench_stack::kW, bench_stack::kH, ColorMode::Rgb, SampleType::U8);
    const Surface pixels = bench_stack::layer_pixels(7, Rect{0, 0, bench_stack::kW, bench_stack::kH});
    for (int i = 0; i < 100; ++i) d.layers.push_back(Layer::create("layer", LayerContent(Surface(pixels))));
    return d;
  }();
  return doc;
}

void BM_StatusBarSizes100Layers(benchmark::State& state) {
  const Document& d = hundred_layers();
  for (auto _ : state) benchmark::DoNotOptimize(chrome_ui::document_sizes(d));
}

// As the status bar asks each frame: the same document again.
void BM_StatusBarSizesCached100Layers(benchmark::State& state) {
  const auto d = std::make_shared<const Document>(hundred_layers());
  for (auto _ : state) benchmark::DoNotOptimize(chrome_ui::document_sizes(d));
}

// The reference: every stored tile's bytes (its pixels x 4 samples) summed over the layers.
void BM_PlainTileByteSum100Layers(benchmark::State& state) {
  const Document& d = hundred_layers();
  for (auto _ : state) {
    std::uint64_t bytes = 0;
    for (const Layer& l : d.layers)
      if (const Surface* s = l.surface())
        for (const auto& [key, tile] : s->tiles) {
          const Rect r = key.rect();
          bytes += std::uint64_t(r.width()) * std::uint64_t(r.height()) * 4u;
        }
    benchmark::DoNotOptimize(bytes);
  }
}

// The program's drawing pass in a 1280 x 800 window with a document open, the title strip,
// the Pro status bar and three notices; or nothing at all.
struct Window {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  double time = 1.0;
  ui::FullOutput frame() {
    ui::RawInput raw;
    raw.screen_size = {1280.0f, 800.0f};
    raw.time = time;
    time += 1.0 / 60.0;
    ctx.begin_pass(std::move(raw));
    if (app) {
      app->logic_pass(ctx);
      app->draw_pass(ctx.begin_widgets());
    } else {
      (void)ctx.begin_widgets();
    }
    return ctx.end_pass();
  }
  explicit Window(bool chrome) {
    theme::apply(ctx, ThemeKind::ProMedium);
    if (chrome) {
      Seams seams;
      titlebar::install(seams);
      install_basic_chrome(seams);
      document_area::install(seams);
      panels::install_status_bar(seams);
      notices::install(seams);
      app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
      app->background_jobs = false;
      app->ui.theme = static_cast<std::uint8_t>(ThemeKind::ProMedium);
      (void)app->run("file.new", json::Object{{"width", 800}, {"height", 600}, {"name", "Sky"}});
      for (int i = 0; i < 3; ++i) (void)notices::post(*app, "Notice", "A line of the notice's body", 0);
    }
    for (int i = 0; i < 8; ++i) (void)frame();  // fonts, textures and layout settle
  }
};

void BM_FrameWithTitleStatusAndThreeNotices(benchmark::State& state) {
  Window w(true);
  for (auto _ : state) benchmark::DoNotOptimize(w.frame());
}

void BM_EmptyFrame(benchmark::State& state) {
  Window w(false);
  for (auto _ : state) benchmark::DoNotOptimize(w.frame());
}

BENCHMARK(BM_StatusBarSizes100Layers)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_StatusBarSizesCached100Layers)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PlainTileByteSum100Layers)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FrameWithTitleStatusAndThreeNotices)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();

}  // namespace chrome_bench
}  // namespace brevanto

int main(int argc, char** argv) {
  return brevanto::bench::ratio_main(
      argc, argv,
      {{"BM_StatusBarSizes100Layers/", "BM_PlainTileByteSum100Layers/",
        "the status bar's sizes of 100 layers / summing their tile bytes in a plain loop"},
       {"BM_StatusBarSizesCached100Layers/", "BM_PlainTileByteSum100Layers/",
        "the status bar's sizes of the same 100 layers again (kept) / summing their tile bytes"},
       {"BM_FrameWithTitleStatusAndThreeNotices/", "BM_EmptyFrame/",
        "a frame with title bar, status bar and three notices / an empty frame"}});
}
