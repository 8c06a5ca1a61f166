// GPU health on a headless device: a simulated device loss drops the GPU canvas on the
// next frame for the rest of the run, records why and puts the fallback window on the
// dialog stack; its choices stored in the preferences file; the first-healthy-frame
// action; System Info as text and as JSON read by Python.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/inspect/build_info.hpp"
#include "engine/prefs/prefs_file.hpp"
#include "engine/session/session.hpp"
#include "gpu/compositor/compositor.hpp"
#include "gpu/tests/headless_gpu.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/dialog_body.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/install.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/display/gpu_status/fallback_window.hpp"
#include "gpu/compositor/compositor.hpp"
#include "interface/display/gpu_status/gpu_status.hpp"
#include "interface/display/gpu_status/install.hpp"
#include "interface/display/monitor_status/monitor_status.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/files/prefs_sync/install.hpp"
#include "interface/files/prefs_sync/upkeep.hpp"
#include "interface/files/prefs_sync/upkeep_state.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace gpu_status_test {

namespace fs = std::filesystem;

struct NoticeLog {
  std::vector<std::pair<std::string, int>> posted;  // title, level
};

std::unique_ptr<BrevantoApp> gpu_app(Services services, std::shared_ptr<NoticeLog> notices) {
  Seams seams;
  gpu_canvas::install(seams);
  gpu_status::install(seams);
  prefs_ui::install(seams);
  seams.post_notice = [notices](BrevantoApp&, std::string_view title, std::string_view, int level) {
    notices->posted.emplace_back(std::string(title), level);
  };
  return create_app(std::make_unique<Session>(), std::move(services), seams);
}

void frame(BrevantoApp& app, ui::Context& ctx) {
  ctx.begin_pass({});
  app.logic_pass(ctx);
  app.draw_pass(ctx.begin_widgets());
  (void)ctx.end_pass();
}

// Saving into a file of the temporary folder, or failing with `failure` when set.
Services saving_to(const fs::path& file, std::shared_ptr<std::optional<std::string>> failure) {
  Services s;
  s.store_prefs_text = [file, failure](std::string_view text) -> std::optional<std::string> {
    if (*failure) return *failure;
    if (auto w = prefs::write_prefs_text(file, text); !w) return w.error();
    return std::nullopt;
  };
  s.load_prefs_text = [file] { return prefs::read_prefs_text(file); };
  return s;
}

const json::Value* member_at(const json::Value& v, std::string_view section, std::string_view key) {
  const json::Value* s = v.find(section);
  return s == nullptr ? nullptr : s->find(key);
}

TEST(GpuHealth, ADeviceLossSwitchesToTheCpuForTheRestOfTheRun) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  testing::TempDir dir;
  const fs::path prefs_path = dir.path / "preferences.json";
  auto failure = std::make_shared<std::optional<std::string>>();
  auto notices = std::make_shared<NoticeLog>();
  auto app = gpu_app(saving_to(prefs_path, failure), notices);
  app->set_gpu_device(g, gpu::TextureFormat::Rgba8Unorm);
  ASSERT_NE(app->gpu_canvas, nullptr);
  ui::Context ctx;
  frame(*app, ctx);
  // Healthy: the canvas stays and has the preferences' style.
  ASSERT_NE(app->gpu_canvas, nullptr);
  ASSERT_TRUE(prefs_ui::state(*app).applied_canvas_style.has_value());
  EXPECT_EQ(prefs_ui::state(*app).applied_canvas_style->checker_size, 8.0f);
  EXPECT_EQ(app->perf.info.canvas, "gpu");
  // A checkerboard change through the command road reaches the canvas on the next frame.
  ASSERT_TRUE(app->run("prefs.set", json::Value(json::Object{
                                        {"values", json::Object{{"transparencyAndGamut.gridSize", "large"}}}})));
  frame(*app, ctx);
  EXPECT_EQ(prefs_ui::state(*app).applied_canvas_style->checker_size, 16.0f);

  g.device.simulate_loss("test loss");
  frame(*app, ctx);
  EXPECT_EQ(app->gpu_canvas, nullptr);
  EXPECT_EQ(app->perf.info.canvas, "cpu");
  EXPECT_EQ(app->perf.info.lost, std::optional<std::string>("GPU device lost: test loss"));
  EXPECT_EQ(app->perf.gpu_fallback, app->perf.info.lost);
  EXPECT_FALSE(prefs_ui::state(*app).applied_canvas_style.has_value());
  EXPECT_EQ(app->ui.status, "GPU device was lost; using the CPU renderer.");
  EXPECT_TRUE(app->ui.status_is_error);
  EXPECT_TRUE(notices->posted.empty());  // the window takes the notice's place
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  const json::Object& record = app->ui.dialogs[0].fields;
  EXPECT_EQ(record.at(std::string(gpu_status::kFallbackKey)), json::Value(true));
  EXPECT_EQ(record.at("detail"), json::Value("GPU device lost: test loss"));
  EXPECT_EQ(dialogs::shown_title(app->ui.dialogs[0]), "Switched to CPU rendering") << "the window's title";
  // System Info of a run that fell back ends its graphics lines with the fault.
  const std::vector<std::string> lines = gpu_status::system_info(*app);
  const std::vector<std::string> graphics = app->perf.info.lines();
  EXPECT_EQ(graphics.back(), "This session: GPU device lost: test loss");
  EXPECT_EQ(lines.at(1 + graphics.size()), graphics.back());
  EXPECT_FALSE(app->perf.gpu);
  // No way back: later frames keep the CPU, and nothing opens twice.
  for (int i = 0; i < 3; ++i) frame(*app, ctx);
  EXPECT_EQ(app->gpu_canvas, nullptr);
  EXPECT_EQ(app->ui.dialogs.size(), 1u);

  // Retry GPU when the preferences cannot be saved: the window stays, the error shows.
  *failure = "disk full";
  EXPECT_FALSE(gpu_status::choose(*app, true));
  EXPECT_EQ(app->ui.dialogs.size(), 1u);
  EXPECT_EQ(app->ui.status, "disk full");
  EXPECT_TRUE(app->ui.status_is_error);
  ASSERT_EQ(notices->posted.size(), 1u);
  EXPECT_EQ(notices->posted[0], (std::pair<std::string, int>{"disk full", 1}));

  // Keep Using CPU: "cpu", false and "auto" in the file, the window closed, no notice.
  failure->reset();
  EXPECT_TRUE(gpu_status::choose(*app, false));
  EXPECT_TRUE(app->ui.dialogs.empty());
  EXPECT_EQ(notices->posted.size(), 1u);
  {
    std::ifstream in(prefs_path);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto doc = json::parse(text);
    ASSERT_TRUE(doc) << text;
    EXPECT_EQ(*member_at(*doc, "performance", "renderingMode"), json::Value("cpu"));
    EXPECT_EQ(*member_at(*doc, "performance", "useGpu"), json::Value(false));
    EXPECT_EQ(*member_at(*doc, "performance", "gpuBackend"), json::Value("auto"));
  }
  // Retry GPU: "gpu" and true stored for the next launch, with the information notice.
  EXPECT_TRUE(gpu_status::choose(*app, true));
  ASSERT_EQ(notices->posted.size(), 2u);
  EXPECT_EQ(notices->posted[1], (std::pair<std::string, int>{"GPU retry scheduled", 0}));
  std::ifstream in(prefs_path);
  const auto doc = json::parse(std::string{std::istreambuf_iterator<char>(in), {}});
  ASSERT_TRUE(doc);
  EXPECT_EQ(*member_at(*doc, "performance", "renderingMode"), json::Value("gpu"));
  EXPECT_EQ(*member_at(*doc, "performance", "useGpu"), json::Value(true));
}

TEST(GpuHealth, AFaultWithoutAGpuCanvasChangesNothing) {
  auto app = gpu_app({}, std::make_shared<NoticeLog>());
  gpu_status::fall_back(*app, {gpu::Fault::Kind::Error, "boom"});
  EXPECT_TRUE(app->ui.dialogs.empty());
  EXPECT_EQ(app->ui.status, "");
  EXPECT_EQ(app->perf.info.lost, std::nullopt);
  EXPECT_EQ(gpu_status::short_text({gpu::Fault::Kind::Error, "boom"}), "GPU error; using the CPU renderer.");
  EXPECT_EQ(gpu_status::short_text({gpu::Fault::Kind::Lost, std::nullopt}),
            "GPU device was lost; using the CPU renderer.");
}

TEST(GpuHealth, TheFirstHealthyFrameActionRunsOnceAtItsFrame) {
  struct Case {
    bool document;
    std::uint64_t at;
  };
  // Without a GPU canvas the action waits for three frames, with a document open or not.
  for (const Case c : {Case{false, 3}, Case{true, 3}}) {
    auto app = gpu_app({}, std::make_shared<NoticeLog>());
    if (c.document) app->session->add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
    std::vector<std::uint64_t> ran;
    app->first_healthy_frame = [&](BrevantoApp& a) { ran.push_back(a.frame_count); };
    ui::Context ctx;
    for (int i = 0; i < 6; ++i) frame(*app, ctx);
    EXPECT_EQ(ran, std::vector<std::uint64_t>{c.at});
  }
}

TEST(GpuHealth, WithADocumentAndNoRefreshTheActionWaitsForTheCanvasUntilFrame120) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  auto app = gpu_app({}, std::make_shared<NoticeLog>());
  app->set_gpu_device(g, gpu::TextureFormat::Rgba8Unorm);
  ASSERT_NE(app->gpu_canvas, nullptr);
  app->session->add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  std::vector<std::uint64_t> ran;
  app->first_healthy_frame = [&](BrevantoApp& a) { ran.push_back(a.frame_count); };
  ui::Context ctx;
  // No canvas view draws here, so no refresh ever happens.
  for (int i = 0; i < 10; ++i) frame(*app, ctx);
  EXPECT_TRUE(ran.empty());
  // Once the GPU canvas is gone it runs at once (the counter is past 3).
  g.device.simulate_loss("");
  frame(*app, ctx);
  EXPECT_EQ(ran, std::vector<std::uint64_t>{11});
  // A loss without a message is told by its reason.
  EXPECT_EQ(app->perf.info.lost, std::optional<std::string>("GPU device lost: lost by the driver"));

  // With the canvas kept healthy it runs at frame 120, once.
  BREVANTO_HEADLESS_GPU_OR_SKIP(g2);
  auto kept = gpu_app({}, std::make_shared<NoticeLog>());
  kept->set_gpu_device(g2, gpu::TextureFormat::Rgba8Unorm);
  kept->session->add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  std::vector<std::uint64_t> later;
  kept->first_healthy_frame = [&](BrevantoApp& a) { later.push_back(a.frame_count); };
  ui::Context ctx2;
  for (int i = 0; i < 125; ++i) frame(*kept, ctx2);
  EXPECT_EQ(later, std::vector<std::uint64_t>{120});
}

TEST(SystemInfo, TheGpuLayerCompositorIsBuiltWithTheCanvasAndNamesItsAccumulator) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  auto app = gpu_app({}, std::make_shared<NoticeLog>());
  app->set_gpu_device(g, gpu::TextureFormat::Rgba8Unorm);
  ASSERT_NE(app->gpu_canvas, nullptr);
  ASSERT_NE(app->gpu_canvas->layer_compositor(), nullptr) << app->gpu_canvas->layer_compositor_status();
  // The compositor shares the canvas's health record.
  EXPECT_EQ(app->gpu_canvas->layer_compositor()->health(), app->gpu_canvas->health());
  // The canvas composites through this same compositor (its slot holds an adapter over
  // it), not through a second one of its own.
  EXPECT_EQ(app->gpu_canvas->layer_compositor().use_count(), 2);
  const std::vector<std::string> lines = gpu_status::system_info(*app);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GPU layer compositor: RGBA32Float accumulator"), lines.end());
  // Not part of the graphics JSON.
  const json::Value info = gpu_status::system_info_json(*app);
  ASSERT_NE(info.find("gpu"), nullptr);
  EXPECT_EQ(info.find("gpu")->find("compositor"), nullptr);
}

TEST(SystemInfo, TextAndJsonNameTheBuildPlatformAndGraphics) {
  auto app = gpu_app({}, std::make_shared<NoticeLog>());
  app->perf.info.adapter = "llvmpipe (LLVM 15.0.6, 256 bits)";
  app->perf.info.driver = "Mesa 22.3.6";
  const std::vector<std::string> lines = gpu_status::system_info(*app);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Brevanto " + build_info::long_version());
  EXPECT_EQ(lines[1], "Platform: linux x86_64");
  EXPECT_EQ(lines[2], "Graphics adapter: llvmpipe (LLVM 15.0.6, 256 bits)");
  // The graphics lines, then the monitor line (no display list: the window's display).
  const std::vector<std::string> graphics = app->perf.info.lines();
  ASSERT_EQ(lines.size(), 3 + graphics.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 1), graphics);
  EXPECT_EQ(lines.back(), "Monitor profile: " + app->session->color->resolved_monitor(std::nullopt).second.summary());
  EXPECT_TRUE(lines.back().starts_with("Monitor profile: sRGB")) << lines.back();

  // Python reads the JSON back with the same values.
  testing::TempDir dir;
  const fs::path file = dir.path / "info.json";
  std::ofstream(file) << json::write_compact(gpu_status::system_info_json(*app));
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1]))\n"
      "assert sorted(d)==['arch','displays','gpu','lines','monitor','os','version'], sorted(d)\n"
      "assert d['displays']==[] and d['monitor']['source']=='fallback', d['monitor']\n"
      "print(d['os'], d['arch'])\n"
      "print(d['gpu']['adapter'])\n"
      "print(d['gpu']['canvas'])\n"
      "print(d['lines'][1])\n"
      "print(len(d['lines']))\n";
  const testing::ToolRun run = testing::run_tool({"/usr/bin/python3", "-c", script, file.string()});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "linux x86_64\nllvmpipe (LLVM 15.0.6, 256 bits)\ncpu\nPlatform: linux x86_64\n" +
                         std::to_string(lines.size()) + "\n");
}

// With displays read: one monitor line per display, the main window's marked, and the
// failed re-reading that kept them; the JSON's "displays" and "monitor" as the colour state
// resolves them.
TEST(SystemInfo, MonitorLinesNameEveryDisplayAndAFailedReread) {
  auto app = gpu_app({}, std::make_shared<NoticeLog>());
  color_cmds::ColorState& color = *app->session->color;
  display_color::Display left, right;
  left.id = 7;
  left.name = "Left";
  left.frame = {0, 0, 1920, 1080};
  right.id = 9;
  right.name = "Right";
  right.frame = {1920, 0, 1280, 1024};
  ASSERT_FALSE(color.set_displays(std::vector<display_color::Display>{left, right}));
  color.window_display = 9;
  EXPECT_EQ(color.set_displays(std::unexpected(std::string("no X server"))), std::optional<std::string>("no X server"));
  std::vector<std::string> lines = gpu_status::system_info(*app);
  ASSERT_GE(lines.size(), 3u);
  const std::vector<std::string> want{
      "Monitor profile on Left: " + color.resolved_monitor(7).second.summary(),
      "Monitor profile on Right (main window): " + color.resolved_monitor(9).second.summary(),
      "Display profiles: previous reading kept; the last re-read failed: no X server"};
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), want);
  const json::Value info = gpu_status::system_info_json(*app);
  EXPECT_EQ(*info.find("displays"), color.display_statuses());
  EXPECT_EQ(info.find("displays")->if_array()->size(), 2u);
  EXPECT_EQ(*info.find("monitor"), color.resolved_monitor(9).second.to_json());
  EXPECT_EQ(*info.find("monitor")->find("display"), json::Value("Right"));
}

// The readings as the window takes them in, on a fake clock: an answer that comes late
// still reaches the colour state; a change the host tells of starts a fresh reading at
// once, or right after the pending one answered; a move to another display starts one at
// most once per 30 seconds; a failed re-reading keeps the displays that were read.
TEST(DisplayReadings, LateAnswersChangesAndMovesReachTheColourState) {
  auto app = gpu_app({}, std::make_shared<NoticeLog>());
  color_cmds::ColorState& color = *app->session->color;
  using monitor_status::DisplayReading;
  // Each started reading answers what `answers` holds for it once `ready` is set.
  struct Reader {
    std::vector<DisplayReading> answers;
    std::size_t started = 0;
    bool ready = false;
  };
  auto reader = std::make_shared<Reader>();
  const auto reading_of = [reader](std::size_t n) -> monitor_status::PendingReading {
    return [reader, n]() -> std::optional<DisplayReading> {
      if (!reader->ready) return std::nullopt;
      return reader->answers.at(n);
    };
  };
  const auto display = [](std::uint32_t id, std::size_t icc_bytes) {
    display_color::Display d;
    d.id = id;
    d.name = "D" + std::to_string(id);
    d.frame = {double(id) * 1000.0, 0, 1000, 800};
    if (icc_bytes != 0) d.icc = std::make_shared<const std::vector<std::uint8_t>>(icc_bytes, std::uint8_t{1});
    return d;
  };
  reader->answers = {std::vector{display(1, 0)}, std::vector{display(1, 200)}, std::vector{display(1, 300)},
                     std::unexpected(std::string("no X server")), std::vector{display(1, 300), display(2, 0)}};
  bool changed = false;
  monitor_status::Watch w;
  w.pending = reading_of(0);  // the first reading, not answered within the window's wait
  w.start = [&] { return reading_of(++reader->started); };
  w.changed = [&] { return std::exchange(changed, false); };
  using clock = std::chrono::steady_clock;
  clock::time_point now{};
  const auto step = [&](double seconds) {
    now += std::chrono::milliseconds(std::int64_t(seconds * 1000));
    return monitor_status::poll(*app, w, now);
  };
  EXPECT_TRUE(step(0)) << "pending: the window asks for a frame in 250 ms";
  EXPECT_TRUE(color.displays.empty());
  reader->ready = true;
  EXPECT_FALSE(step(3)) << "the late answer came";
  ASSERT_EQ(color.displays.size(), 1u);
  EXPECT_EQ(color.displays[0].icc, nullptr);
  EXPECT_EQ(reader->started, 0u) << "nothing changed: no fresh reading";
  // The root's profile changed: a reading at once, answered at the next frame.
  reader->ready = false;
  changed = true;
  EXPECT_TRUE(step(1));
  EXPECT_EQ(reader->started, 1u);
  // Another change while it is pending: one more reading once it answered, not two at once.
  changed = true;
  EXPECT_TRUE(step(0.1));
  EXPECT_EQ(reader->started, 1u);
  reader->ready = true;
  EXPECT_TRUE(step(0.1)) << "the first answer taken, the second reading started";
  ASSERT_NE(color.displays[0].icc, nullptr);
  EXPECT_EQ(color.displays[0].icc->size(), 200u);
  EXPECT_EQ(reader->started, 2u);
  EXPECT_FALSE(step(0.1));
  EXPECT_EQ(color.displays[0].icc->size(), 300u);
  // The window moves to another display: a reading (the last one started 0.2 s ago, so it
  // waits out the 30 seconds), then none for the next move within 30 s of it.
  color.window_display = 2;
  EXPECT_FALSE(step(10));
  EXPECT_EQ(reader->started, 2u) << "within 30 s of the last reading";
  EXPECT_TRUE(step(20)) << "30 s after it";
  EXPECT_EQ(reader->started, 3u);
  EXPECT_FALSE(step(0.1));
  EXPECT_EQ(color.detection.state, display_color::MonitorDetection::State::Retained)
      << "the failed re-reading kept the displays";
  ASSERT_EQ(color.displays.size(), 1u);
  EXPECT_EQ(color.displays[0].icc->size(), 300u);
  color.window_display = 1;
  EXPECT_FALSE(step(5));
  EXPECT_EQ(reader->started, 3u);
  EXPECT_TRUE(step(25));
  EXPECT_EQ(reader->started, 4u);
  EXPECT_FALSE(step(0.1));
  EXPECT_EQ(color.displays.size(), 2u);
  EXPECT_EQ(color.detection.state, display_color::MonitorDetection::State::Found);
  // Without a reader service nothing starts, whatever changes.
  monitor_status::Watch idle;
  idle.changed = [] { return true; };
  EXPECT_FALSE(monitor_status::poll(*app, idle, now));
}

// Help › System Info answers the JSON form and opens the System Info box.
TEST(SystemInfo, TheHelpCommandAnswersTheJsonAndOpensTheBox) {
  auto app = gpu_app({}, std::make_shared<NoticeLog>());
  ui::Context ctx;
  const CommandResult r = menus::invoke(*app, ctx, "help.systemInfo", json::Value(json::Object{}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r->find("info"), gpu_status::system_info_json(*app));
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  EXPECT_EQ(app->ui.dialogs[0].kind, DialogKind::About);
  EXPECT_EQ(app->ui.dialogs[0].fields.at("systemInfo"), json::Value(true));
}

// On the test machine's graphics device the graphics lines carry the GL renderer and
// version strings as glxinfo reports them under a virtual X server.
TEST(SystemInfo, GraphicsLinesCarryTheGlStringsGlxinfoReports) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  if (!fs::exists("/usr/bin/glxinfo") || !fs::exists("/usr/bin/xvfb-run"))
    BREVANTO_TOOL_MISSING() << "glxinfo or xvfb-run is not installed";
  const testing::ToolRun run =
      testing::run_tool({"/usr/bin/xvfb-run", "-a", "/usr/bin/glxinfo", "-B"}, {.errors = testing::ToolErrors::Discarded});
  if (run.status != 0) BREVANTO_TOOL_MISSING() << "glxinfo could not run";
  auto value = [&](std::string_view key) {
    const auto at = run.out.find(key);
    if (at == std::string::npos) return std::string();
    const auto start = at + key.size(), end = run.out.find('\n', start);
    std::string v = run.out.substr(start, end - start);
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    return v;
  };
  auto app = gpu_app({}, std::make_shared<NoticeLog>());
  app->set_gpu_device(g, gpu::TextureFormat::Rgba8Unorm);
  const std::vector<std::string> lines = gpu_status::system_info(*app);
  const std::string renderer = value("OpenGL renderer string:");
  const std::string version = value("OpenGL core profile version string:");
  ASSERT_FALSE(renderer.empty()) << run.out;
  EXPECT_EQ(lines.at(1), "Platform: linux x86_64");
  EXPECT_EQ(lines.at(2), "Graphics adapter: " + renderer);
  EXPECT_NE(lines.at(4).find(version), std::string::npos) << lines.at(4);
  EXPECT_EQ(lines.at(7), "Image compositor: GPU");
  const json::Value info = gpu_status::system_info_json(*app);
  EXPECT_EQ(*info.find("gpu")->find("adapter"), json::Value(renderer));
  EXPECT_EQ(*info.find("gpu")->find("canvas"), json::Value("gpu"));
}

// The fallback window as the dialog host draws it: its buttons by their labels.
struct FallbackHost {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  dialogs::Frame frame;
  std::vector<ui::AccessNode> nodes;
  void draw(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.events = std::move(events);
    ctx.begin_pass(std::move(raw));
    ui::Ui& root = ctx.begin_widgets();
    frame.record = frame.working;
    ui::AreaOptions o;
    o.fixed_pos = ui::Vec2{100, 100};
    o.frame = true;
    root.area(ui::Id::from_salt("fallback-dialog"), o, [&](ui::Ui& ui) { (void)dialogs::content(*app, ui, frame); });
    nodes = ctx.end_pass().accessibility;
  }
  void click(std::string_view label) {
    const auto n = std::find_if(nodes.begin(), nodes.end(), [&](const ui::AccessNode& a) { return a.label == label; });
    ASSERT_NE(n, nodes.end()) << label;
    const ui::Vec2 at = n->rect.center();
    draw({ui::event::PointerMoved{at}});
    draw({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    draw({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
  }
};

TEST(GpuFallbackWindow, ItsButtonsStoreTheChoiceAndAFailedSaveKeepsItOpen) {
  testing::TempDir dir;
  const fs::path prefs_path = dir.path / "preferences.json";
  auto failure = std::make_shared<std::optional<std::string>>("read-only file system");
  FallbackHost h;
  h.app = gpu_app(saving_to(prefs_path, failure), std::make_shared<NoticeLog>());
  h.frame.kind = DialogKind::Command;
  h.frame.title = "Switched to CPU rendering";
  h.frame.working = json::Object{{std::string(gpu_status::kFallbackKey), true}, {"detail", "GPU device lost"}};
  h.frame.owners = {gpu_status::fallback_owner()};
  for (int i = 0; i < 3; ++i) h.draw();
  h.click("Retry GPU");
  EXPECT_EQ(h.frame.outcome, dialogs::Outcome::None);  // stays open
  EXPECT_EQ(h.app->ui.status, "read-only file system");
  EXPECT_FALSE(fs::exists(prefs_path));
  failure->reset();
  h.draw();
  h.click("Keep Using CPU");
  EXPECT_EQ(h.frame.outcome, dialogs::Outcome::Cancel);
  const auto doc = json::parse([&] {
    std::ifstream in(prefs_path);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  }());
  ASSERT_TRUE(doc);
  EXPECT_EQ(*member_at(*doc, "performance", "renderingMode"), json::Value("cpu"));
}


// ---- The dialog host draws System Info and the fallback window ---------------------------

// The dialog host alone in headless frames (surfaceless GL), pixels and widgets read back.
struct GpuStatusHostWindow {
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<BrevantoApp> app;
  std::vector<ui::AccessNode> nodes;
  std::vector<std::uint8_t> px;
  std::uint32_t width = 0;

  static std::unique_ptr<GpuStatusHostWindow> make(std::unique_ptr<BrevantoApp> app) {
    ui::FrameRunnerOptions o;
    o.width = 900;
    o.height = 700;
    o.clear = ui::Color32::opaque(30, 30, 30);
    auto made = shared_gpu::runner(o);
    if (!made) return nullptr;
    auto w = std::make_unique<GpuStatusHostWindow>();
    w->runner = std::move(*made);
    w->app = std::move(app);
    (void)w->runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
    return w;
  }
  void frame(std::vector<ui::Event> events = {}) {
    nodes = runner->frame(std::move(events), [&](ui::Ui& ui) { dialogs::show(*app, ui); }).accessibility;
  }
  void settle(int n = 6) {
    for (int i = 0; i < n; ++i) frame();
    if (auto got = runner->read_pixels()) px = std::move(*got);
    width = runner->target().width();
  }
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
  // Pixels inside `r` that are clearly brighter than the dialog's background (text).
  std::size_t lit(ui::Rect r) const {
    std::size_t count = 0;
    for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
      for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
        if (i + 2 < px.size() && px[i] > 140 && px[i + 1] > 140 && px[i + 2] > 140) ++count;
      }
    return count;
  }
  void click(ui::Vec2 at) {
    frame({ui::event::PointerMoved{at}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
  }
};

TEST(SystemInfo, TheDialogHostShowsTheGraphicsLinesAndCopiesThem) {
  auto w = GpuStatusHostWindow::make(gpu_app({}, std::make_shared<NoticeLog>()));
  if (!w) BREVANTO_TOOL_MISSING() << "no headless GPU";
  w->app->perf.info.adapter = "Test Adapter 9000";
  w->app->perf.info.driver = "test driver 1.2";
  const std::vector<std::string> lines = gpu_status::system_info(*w->app);
  ASSERT_GT(lines.size(), 3u);
  (void)w->app->ui.open_dialog(DialogKind::About, json::Object{{"systemInfo", true}});
  w->settle();
  // Every line of the report is its own label in the box, drawn as text.
  for (const std::string& line : lines) {
    const auto n = w->node(line);
    ASSERT_TRUE(n.has_value()) << line;
    EXPECT_GT(w->lit(n->rect), 10u) << line << ": drawn";
  }
  EXPECT_TRUE(w->node("Graphics adapter: Test Adapter 9000").has_value());
  // Copy puts the same lines on the clipboard.
  const auto copy = w->node("Copy");
  ASSERT_TRUE(copy.has_value());
  w->frame({ui::event::PointerMoved{copy->rect.center()}});
  w->frame({ui::event::PointerButtonEv{copy->rect.center(), ui::PointerButton::Primary, true, {}}});
  const ui::FullOutput out = w->runner->frame(
      {ui::event::PointerButtonEv{copy->rect.center(), ui::PointerButton::Primary, false, {}}},
      [&](ui::Ui& ui) { dialogs::show(*w->app, ui); });
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  EXPECT_EQ(out.copied_text, std::optional<std::string>(joined));
}

TEST(GpuFallbackWindow, TheDialogHostDrawsItAndItsButtonsAnswerThroughTheRouting) {
  testing::TempDir dir;
  const fs::path prefs_path = dir.path / "preferences.json";
  auto failure = std::make_shared<std::optional<std::string>>();
  auto w = GpuStatusHostWindow::make(gpu_app(saving_to(prefs_path, failure), std::make_shared<NoticeLog>()));
  if (!w) BREVANTO_TOOL_MISSING() << "no headless GPU";
  auto open = [&] {
    return w->app->ui.open_dialog(
        DialogKind::Command,
        json::Object{{std::string(gpu_status::kFallbackKey), true}, {"__label", "Switched to CPU rendering"},
                     {"detail", "GPU device lost"}});
  };
  auto rendering_mode = [&]() -> std::string {
    std::ifstream in(prefs_path);
    const auto doc = json::parse(std::string{std::istreambuf_iterator<char>(in), {}});
    if (!doc) return "";
    const json::Value* v = member_at(*doc, "performance", "renderingMode");
    return v != nullptr && v->is_string() ? *v->if_string() : "";
  };
  // Drawn by the host: its texts and its own two buttons, no standard row.
  open();
  w->settle();
  const std::vector<ui::Rect> drawn = dialogs::rects(w->runner->ctx());
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_GT(w->lit(drawn[0]), 200u) << "its texts drawn";
  ASSERT_TRUE(w->node("Retry GPU").has_value());
  ASSERT_TRUE(w->node("Keep Using CPU").has_value());
  EXPECT_FALSE(w->node("OK").has_value());
  EXPECT_FALSE(w->node("Cancel").has_value());
  // A failed save keeps it open; then Retry GPU stores "gpu" and the host closes it.
  *failure = "read-only file system";
  w->click(w->node("Retry GPU")->rect.center());
  w->settle(2);
  EXPECT_EQ(w->app->ui.dialogs.size(), 1u);
  EXPECT_EQ(w->app->ui.status, "read-only file system");
  failure->reset();
  w->click(w->node("Retry GPU")->rect.center());
  w->settle(2);
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  EXPECT_EQ(rendering_mode(), "gpu");
  // Keep Using CPU.
  open();
  w->settle();
  w->click(w->node("Keep Using CPU")->rect.center());
  w->settle(2);
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  EXPECT_EQ(rendering_mode(), "cpu");
  // OK by id (automation) is Retry GPU, through the owners' confirmation; Cancel stores nothing.
  const std::uint64_t id = open();
  ASSERT_TRUE(dialogs::confirm(*w->app, id));
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  EXPECT_EQ(rendering_mode(), "gpu");
  const std::uint64_t again = open();
  ASSERT_TRUE(dialogs::cancel(*w->app, again));
  EXPECT_EQ(rendering_mode(), "gpu");
}

}  // namespace gpu_status_test
}  // namespace brevanto::interface
