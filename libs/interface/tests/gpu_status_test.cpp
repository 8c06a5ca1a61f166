// GPU health on a headless device: a simulated device loss drops the GPU canvas on the
// next frame for the rest of the run, records why and puts the fallback window on the
// dialog stack; its choices stored in the preferences file; the first-healthy-frame
// action; System Info as text and as JSON read by Python.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/inspect/build_info.hpp"
#include "engine/prefs/prefs_file.hpp"
#include "engine/session/session.hpp"
#include "gpu/tests/headless_gpu.hpp"
#include "interface/app.hpp"
#include "interface/gpu_canvas/gpu_canvas.hpp"
#include "interface/gpu_canvas/install.hpp"
#include "interface/gpu_status/gpu_status.hpp"
#include "interface/gpu_status/install.hpp"
#include "interface/host.hpp"
#include "interface/prefs_ui/install.hpp"
#include "interface/prefs_ui/upkeep.hpp"
#include "interface/prefs_ui/upkeep_state.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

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
  s.save_preferences = [file, failure](const json::Value& doc) -> std::optional<std::string> {
    if (*failure) return *failure;
    if (auto w = prefs::write_prefs_file(file, doc); !w) return w.error();
    return std::nullopt;
  };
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
  EXPECT_TRUE(prefs_ui::state(*app).applied_canvas_style.has_value());
  EXPECT_EQ(app->perf.info.canvas, "gpu");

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
  // System Info of a run that fell back ends its graphics lines with the fault.
  const std::vector<std::string> lines = gpu_status::system_info(*app);
  EXPECT_EQ(lines.back(), "This session: GPU device lost: test loss");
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
  gpu_status::fall_back(*app, {gpu_canvas::Fault::Kind::Error, "boom"});
  EXPECT_TRUE(app->ui.dialogs.empty());
  EXPECT_EQ(app->ui.status, "");
  EXPECT_EQ(app->perf.info.lost, std::nullopt);
  EXPECT_EQ(gpu_status::short_text({gpu_canvas::Fault::Kind::Error, "boom"}), "GPU error; using the CPU renderer.");
  EXPECT_EQ(gpu_status::short_text({gpu_canvas::Fault::Kind::Lost, std::nullopt}),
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
  EXPECT_EQ(app->perf.info.lost, std::optional<std::string>("GPU device lost"));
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
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), app->perf.info.lines());

  // Python reads the JSON back with the same values.
  testing::TempDir dir;
  const fs::path file = dir.path / "info.json";
  std::ofstream(file) << json::write_compact(gpu_status::system_info_json(*app));
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1]))\n"
      "assert sorted(d)==['arch','gpu','lines','os','version'], sorted(d)\n"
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

}  // namespace gpu_status_test
}  // namespace brevanto::interface
