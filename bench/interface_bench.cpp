// One frame of the application core on the headless GPU (Mesa llvmpipe where there is no
// GPU), logic pass plus drawing plus the wait for the GPU: idle with no document, and with
// one background job running; beside the same renderer drawing an empty interface frame,
// so the figures read as ratios.
#include <benchmark/benchmark.h>

#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "gpu/device/device.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/program/control/inspect.hpp"
#include "interface/program/control/screenshot.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "interface/dialogs/host/command_forms.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/dialogs/new_document/new_document.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"

namespace {

using namespace brevanto;

// The job the pending-job frame keeps running: it waits at this gate until the benchmark
// ends.
std::shared_ptr<std::latch> g_hold;

brevanto::CommandResult hold_job(Session& s, const json::Value&) {
  auto gate = g_hold;
  return jobs::run(
      s, "Holding", false,
      [gate](JobCtx&) -> std::expected<int, EngineError> {
        if (gate) gate->wait();
        return 0;
      },
      [](Session&, int) -> brevanto::CommandResult { return json::Value(); });
}
std::optional<std::string> always(const Session&) { return std::nullopt; }
std::vector<CommandSpec> specs() {
  return {{"bench.interface.hold", "Hold", {}, "{}", always, hold_job, std::nullopt, true}};
}
const commands::CommandFamily kFamily(961, specs);

std::unique_ptr<ui::FrameRunner> runner(benchmark::State& state) {
  ui::FrameRunnerOptions o;
  o.width = 1440;
  o.height = 900;
  auto made = ui::FrameRunner::create(o);
  if (!made) {
    state.SkipWithError(("no headless GPU: " + made.error().message()).c_str());
    return nullptr;
  }
  return std::move(*made);
}

void app_frames(benchmark::State& state, bool with_job) {
  auto r = runner(state);
  if (!r) return;
  // The window's chrome as the program has it before the panels arrive.
  interface::Seams chrome;
  interface::install_basic_chrome(chrome);
  auto app =
      interface::create_app(std::make_unique<Session>(), interface::Services{}, std::move(chrome));
  app->background_jobs = true;
  auto draw = [&](ui::Ui& ui) {
    app->logic_pass(ui.ctx());
    app->draw_pass(ui);
  };
  r->frames(3, draw);
  if (with_job) {
    g_hold = std::make_shared<std::latch>(1);
    if (!app->run("bench.interface.hold", json::Object{})) {
      state.SkipWithError("the job did not start");
      return;
    }
  }
  r->gpu().device.poll(gpu::Maintain::Wait);
  for (auto _ : state) {
    ui::FullOutput out = r->frame({}, draw);
    r->gpu().device.poll(gpu::Maintain::Wait);
    benchmark::DoNotOptimize(out);
  }
  if (with_job) {
    state.counters["running_jobs"] = static_cast<double>(app->session->job_list().size());
    g_hold->count_down();
    g_hold.reset();
  }
}

void BM_AppFrameIdle(benchmark::State& state) { app_frames(state, false); }
BENCHMARK(BM_AppFrameIdle)->Unit(benchmark::kMicrosecond);

void BM_AppFrameWithPendingJob(benchmark::State& state) { app_frames(state, true); }
BENCHMARK(BM_AppFrameWithPendingJob)->Unit(benchmark::kMicrosecond);

// Reference: an empty interface frame through the same renderer, with the same font.
void BM_EmptyUiFrame(benchmark::State& state) {
  auto r = runner(state);
  if (!r) return;
  (void)r->ctx().fonts().add_font(std::string(ui::default_font_path), 14.0f);
  auto draw = [](ui::Ui&) {};
  r->frames(3, draw);
  r->gpu().device.poll(gpu::Maintain::Wait);
  for (auto _ : state) {
    ui::FullOutput out = r->frame({}, draw);
    r->gpu().device.poll(gpu::Maintain::Wait);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EmptyUiFrame)->Unit(benchmark::kMicrosecond);

// The New Document dialog drawn by the dialog host with every card of the "Recent" tab
// (the Clipboard card included) and the details column, beside BM_EmptyUiFrame (goal:
// within 1.2 times its time).
void BM_NewDocumentFrame(benchmark::State& state) {
  auto r = runner(state);
  if (!r) return;
  (void)r->ctx().fonts().add_font(std::string(ui::default_font_path), 14.0f);
  auto app = interface::create_app(std::make_unique<Session>(), interface::Services{}, interface::Seams{});
  json::Object fields = interface::new_document_fields(*app);
  interface::new_doc_ui::set_clipboard(fields, 640, 480);
  (void)app->ui.open_dialog(interface::DialogKind::NewDocument, std::move(fields));
  auto draw = [&](ui::Ui& ui) { interface::dialogs::show(*app, ui); };
  r->frames(3, draw);
  r->gpu().device.poll(gpu::Maintain::Wait);
  for (auto _ : state) {
    ui::FullOutput out = r->frame({}, draw);
    r->gpu().device.poll(gpu::Maintain::Wait);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NewDocumentFrame)->Unit(benchmark::kMicrosecond);

// A filter dialog of 25 fields (15 ranges, 4 of them logarithmic, 5 switches and 5 word
// lists) drawn by the dialog host, its fields read from the command's schema in every
// frame, beside BM_EmptyUiFrame (goal: within 1.2 times its time).
constexpr std::string_view kFilterMenu[] = {"Filter", "Bench"};
const commands::ParamSchema& bench_filter_schema() {
  static const commands::ParamSchema schema = [] {
    static const std::vector<std::string> names = [] {
      std::vector<std::string> out;
      for (int i = 0; i < 25; ++i) out.push_back("field" + std::to_string(i));
      return out;
    }();
    commands::ParamSchema s;
    for (int i = 0; i < 25; ++i) {
      commands::ParamField f;
      f.name = names[static_cast<std::size_t>(i)];
      if (i < 15) {
        f.kind = commands::ParamField::Kind::Number;
        f.min = i < 4 ? 0.1 : 0.0;
        f.max = i < 4 ? 1000.0 : 100.0;
        f.default_text = "1";
      } else if (i < 20) {
        f.kind = commands::ParamField::Kind::Bool;
        f.default_text = "false";
      } else {
        f.kind = commands::ParamField::Kind::Words;
        f.words = {"one", "two", "three"};
        f.default_text = "\"one\"";
      }
      s.fields.push_back(std::move(f));
    }
    s.summary = commands::summary_text(s);
    return s;
  }();
  return schema;
}
brevanto::CommandResult bench_filter(Session&, const json::Value&) { return json::Value(); }
std::vector<CommandSpec> filter_specs() {
  CommandSpec spec{"bench.interface.filter", "Bench Filter\u2026", kFilterMenu, {}, always, bench_filter, std::nullopt, true};
  spec.schema = &bench_filter_schema();
  spec.params = bench_filter_schema().summary;
  return {spec};
}
const commands::CommandFamily kFilterFamily(962, filter_specs);

void BM_FilterDialogFrame(benchmark::State& state) {
  auto r = runner(state);
  if (!r) return;
  (void)r->ctx().fonts().add_font(std::string(ui::default_font_path), 14.0f);
  auto app = interface::create_app(std::make_unique<Session>(), interface::Services{}, interface::Seams{});
  std::optional<json::Object> record = interface::command_forms::form_record("bench.interface.filter");
  if (!record) {
    state.SkipWithError("the bench filter has no form");
    return;
  }
  state.counters["fields"] = static_cast<double>(bench_filter_schema().fields.size());
  (void)app->ui.open_dialog(interface::DialogKind::Command, std::move(*record));
  auto draw = [&](ui::Ui& ui) { interface::dialogs::show(*app, ui); };
  r->frames(3, draw);
  r->gpu().device.poll(gpu::Maintain::Wait);
  for (auto _ : state) {
    ui::FullOutput out = r->frame({}, draw);
    r->gpu().device.poll(gpu::Maintain::Wait);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FilterDialogFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// A Layers-panel-sized set of 200 layer thumbnails (a 2000 x 1500 document, each layer a
// painted rectangle of a few tiles): the first frame renders every thumbnail; a cached
// frame only fingerprints each surface and finds its key. The figure is the ratio of the
// cached frame to the first.
namespace thumbs_bench {

std::shared_ptr<const Document> thumbs_bench_document() {
  Document d = Document::create("thumbs", 2000, 1500, ColorMode::Rgb, SampleType::U8);
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  for (int i = 0; i < 200; ++i) {
    Surface px(f);
    const std::int32_t x = (i * 97) % 1700, y = (i * 53) % 1200;
    px.fill_rect(Rect{x, y, x + 300, y + 300}, std::array<float, 4>{0.2f, 0.5f, 0.8f, 0.75f});
    d.layers.push_back(Layer::create("L", LayerContent(std::move(px))));
  }
  return std::make_shared<const Document>(std::move(d));
}

std::unique_ptr<interface::BrevantoApp> thumbs_bench_app() {
  interface::Seams seams;
  interface::install_basic_chrome(seams);
  return interface::create_app(std::make_unique<Session>(), interface::Services{}, std::move(seams));
}

void BM_ThumbnailsFirstFrame(benchmark::State& state) {
  const auto doc = thumbs_bench_document();
  for (auto _ : state) {
    state.PauseTiming();
    auto app = thumbs_bench_app();
    ui::Context ctx;
    state.ResumeTiming();
    for (const Layer& l : doc->layers) benchmark::DoNotOptimize(interface::layer_thumb(*app, ctx, *doc, l));
    state.PauseTiming();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ThumbnailsFirstFrame)->Unit(benchmark::kMicrosecond);

void BM_ThumbnailsCachedFrame(benchmark::State& state) {
  const auto doc = thumbs_bench_document();
  auto app = thumbs_bench_app();
  ui::Context ctx;
  for (const Layer& l : doc->layers) (void)interface::layer_thumb(*app, ctx, *doc, l);
  for (auto _ : state)
    for (const Layer& l : doc->layers) benchmark::DoNotOptimize(interface::layer_thumb(*app, ctx, *doc, l));
}
BENCHMARK(BM_ThumbnailsCachedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace thumbs_bench

// "ui.inspect" of an app with one document of 40 layers and a dialog open, beside a compact
// write of the same snapshot (goal: the snapshot within 3 times the write's time).
namespace inspect_bench {

using namespace brevanto;

std::unique_ptr<interface::BrevantoApp> inspect_bench_app(ui::Context& ctx) {
  interface::Seams seams;
  interface::install_basic_chrome(seams);
  auto app = interface::create_app(std::make_unique<Session>(), interface::Services{}, std::move(seams));
  Document d = Document::with_background("inspect", 1000, 800, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 1}, 1});
  for (int i = 0; i < 40; ++i) d.layers.push_back(Layer::raster("Layer " + std::to_string(i), PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  (void)app->session->add_document(std::move(d));
  (void)app->ui.open_dialog(interface::DialogKind::NewDocument, interface::UiState::new_document_fields());
  ctx.begin_pass({});
  app->logic_pass(ctx);
  app->draw_pass(ctx.begin_widgets());
  (void)ctx.end_pass();
  return app;
}

void BM_UiInspect(benchmark::State& state) {
  ui::Context ctx;
  auto app = inspect_bench_app(ctx);
  for (auto _ : state) benchmark::DoNotOptimize(interface::control::inspect(*app, ctx));
}
BENCHMARK(BM_UiInspect)->Unit(benchmark::kMicrosecond);

void BM_InspectCompactWrite(benchmark::State& state) {
  ui::Context ctx;
  auto app = inspect_bench_app(ctx);
  const json::Value snapshot = interface::control::inspect(*app, ctx);
  for (auto _ : state) benchmark::DoNotOptimize(json::write_compact(snapshot));
}
BENCHMARK(BM_InspectCompactWrite)->Unit(benchmark::kMicrosecond);

}  // namespace inspect_bench

// One "ui.screenshot" reply (the frame read back, PNG-encoded and sent as Base64) of a
// 1440 x 900 application frame, beside the bare work it wraps: reading the same frame back
// and encoding it as PNG (goal: the reply within 1.3 times that).
namespace screenshot_bench {

using namespace brevanto;

struct Scene {
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<interface::BrevantoApp> app;
};

std::optional<Scene> scene(benchmark::State& state) {
  Scene sc;
  sc.runner = runner(state);
  if (!sc.runner) return std::nullopt;
  interface::Seams chrome;
  interface::install_basic_chrome(chrome);
  sc.app = interface::create_app(std::make_unique<Session>(), interface::Services{}, std::move(chrome));
  (void)sc.app->session->add_document(Document::with_background("shot", 1000, 800, ColorMode::Rgb, SampleType::U8,
                                                                Color{ColorMode::Rgb, {0.6f, 0.5f, 0.4f, 1}, 1}));
  sc.runner->frames(3, [&](ui::Ui& ui) {
    sc.app->logic_pass(ui.ctx());
    sc.app->draw_pass(ui);
  });
  sc.runner->gpu().device.poll(gpu::Maintain::Wait);
  return sc;
}

void BM_ScreenshotReply(benchmark::State& state) {
  auto sc = scene(state);
  if (!sc) return;
  const gpu::Texture target = sc->runner->target();
  for (auto _ : state) {
    auto px = sc->runner->read_pixels();
    if (!px) {
      state.SkipWithError("the frame could not be read back");
      return;
    }
    const ui::event::Screenshot shot{0, target.width(), target.height(),
                                     std::make_shared<const std::vector<std::uint8_t>>(std::move(*px))};
    benchmark::DoNotOptimize(interface::control::save_screenshot(*sc->app, shot, std::nullopt));
  }
}
BENCHMARK(BM_ScreenshotReply)->Unit(benchmark::kMillisecond);

// Reference: the read-back and the PNG encoding alone.
void BM_ReadPixelsAndPng(benchmark::State& state) {
  auto sc = scene(state);
  if (!sc) return;
  const gpu::Texture target = sc->runner->target();
  for (auto _ : state) {
    auto px = sc->runner->read_pixels();
    if (!px) {
      state.SkipWithError("the frame could not be read back");
      return;
    }
    auto image = codecs::Image::from_raw(target.width(), target.height(), codecs::ChannelLayout::Rgba,
                                         codecs::SampleType::U8, std::move(*px));
    if (!image) {
      state.SkipWithError("no image");
      return;
    }
    benchmark::DoNotOptimize(codecs::encode(*image, codecs::Format::Png, codecs::EncodeOptions{}));
  }
}
BENCHMARK(BM_ReadPixelsAndPng)->Unit(benchmark::kMillisecond);

}  // namespace screenshot_bench
