// Files opened by their paths: the natural order of a batch, the documents placed in that
// order whichever job ends first, and a file that cannot be opened reported without
// stopping the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/prefs_file.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_open.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/notices.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "interface/tests/held_log.hpp"
#include "io/export.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {

namespace {

// Runs the window's logic passes until the app has no open job left: each pass takes the
// results of the jobs that ended (twenty seconds at most, against a job that never ends).
void run_passes_until_opened(BrevantoApp& app) {
  ui::Context ctx;
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!app.jobs.opens.empty() && std::chrono::steady_clock::now() < stop) {
    ctx.begin_pass({});
    app.logic_pass(ctx);
    (void)ctx.end_pass();
  }
}

}  // namespace
namespace file_open_test {

namespace fs = std::filesystem;

TEST(FileOpen, NaturalOrder) {
  struct Row {
    const char* a;
    const char* b;
    int want;  // -1 a first, 0 equal, 1 b first
  };
  const Row rows[] = {
      {"img2.png", "img10.png", -1}, {"Img10", "img9", 1},    {"photo", "photo 1", -1},
      {"a-b", "a0", -1},             {"a", "a", 0},           {"a", "A", 1},
      {"x2", "x02", 1},              {"File2", "file2", -1},  {"a01", "a1", -1},
      {"007", "7", -1},              {"b10.png", "B1.png", 1}, {"\xC3\x89" "b", "\xC3\xA9" "a", 1},
      {"v99999999999999999999", "v100000000000000000000", -1}, {"", "a", -1},
  };
  for (const Row& r : rows) {
    const auto c = file_open::natural_cmp(r.a, r.b);
    const int got = c < 0 ? -1 : c > 0 ? 1 : 0;
    EXPECT_EQ(got, r.want) << r.a << " vs " << r.b;
    const auto back = file_open::natural_cmp(r.b, r.a);
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -r.want) << r.b << " vs " << r.a;
  }
  EXPECT_EQ(file_open::display_name("/a/b/photo.psd"), "photo.psd");
  EXPECT_EQ(file_open::display_name("/"), "/");
  EXPECT_EQ(file_open::display_name("dir/.."), "dir/..");
}

struct Opened {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, features());
  testing::TempDir dir;
  // Notices and opening by path, as the program's composition root fills them.
  static Seams features() {
    Seams seams;
    notices::install(seams);
    file_open::install(seams);
    return seams;
  }
  Opened(bool background) {
    app->background_jobs = background;
    for (const char* name : {"b10.png", "b9.png", "B1.png"})
      testing::run_tool({"/usr/bin/convert", "-size", "3x2", "xc:#808080", (dir.path / name).string()});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& d : app->session->docs) out.push_back(d.doc->name);
    return out;
  }
};

// A drop lands where the window system says the pointer is, asked at the interface zoom:
// while files are dragged in the toolkit gets no pointer events, so its last position
// (here the top-left corner) is stale. Without the host's answer the toolkit's is used.
TEST(FileOpen, ADropLandsWhereTheWindowSystemSaysThePointerIs) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  ctx.set_zoom_factor(2.0f);
  ui::RawInput raw;
  raw.screen_size = {400.0f, 300.0f};
  raw.events.push_back(ui::event::PointerMoved{{5.0f, 5.0f}});
  ctx.begin_pass(std::move(raw));
  EXPECT_EQ(file_open::drop_position(*app, ctx), std::optional<ui::Vec2>(ui::Vec2{5.0f, 5.0f}));
  float asked = 0.0f;
  std::optional<std::array<float, 2>> answer = std::array<float, 2>{120.0f, 80.5f};
  app->services.pointer_position = [&](float zoom) {
    asked = zoom;
    return answer;
  };
  EXPECT_EQ(file_open::drop_position(*app, ctx), std::optional<ui::Vec2>(ui::Vec2{120.0f, 80.5f}));
  EXPECT_EQ(asked, 2.0f);
  answer.reset();  // the host cannot tell (another thread, outside the window)
  EXPECT_EQ(file_open::drop_position(*app, ctx), std::optional<ui::Vec2>(ui::Vec2{5.0f, 5.0f}));
  (void)ctx.end_pass();
}

TEST(FileOpen, ABatchOpensInNaturalOrderAndReportsWhatFailed) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  for (bool background : {false, true}) {
    SCOPED_TRACE(background ? "background jobs" : "at once");
    Opened o(background);
    const fs::path missing = o.dir.path / "b5.png";
    const std::vector<std::string> paths{(o.dir.path / "b10.png").string(), missing.string(),
                                         (o.dir.path / "b9.png").string(), (o.dir.path / "B1.png").string()};
    // The missing file fails at once with background jobs off, or when its job ends.
    EXPECT_EQ(file_open::open_paths(*o.app, paths), background ? 4u : 3u);
    run_passes_until_opened(*o.app);
    EXPECT_TRUE(o.app->jobs.opens.empty());
    EXPECT_TRUE(o.app->jobs.batches.empty());
    ASSERT_EQ(o.names(), (std::vector<std::string>{"B1.png", "b9.png", "b10.png"}));
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(o.app->session->docs[i].path, (o.dir.path / o.names()[i]).string());
    // The failure stays in view as a notice, named by the file and the system's reason.
    const std::string failure = "Couldn't open b5.png: " + missing.string() + ": No such file or directory";
    ASSERT_FALSE(o.app->ui.notices.empty());
    EXPECT_TRUE(std::any_of(o.app->ui.notices.begin(), o.app->ui.notices.end(), [&](const Notice& n) {
      return n.title == failure && n.level == 1;
    }));
    if (!background) {
      EXPECT_EQ(o.app->ui.status, "Opened b10.png");
      EXPECT_EQ(o.app->session->active, 2u);
    }
  }
}

// A file whose pixels would pass the Memory usage preference is refused from its header,
// and the failure names the file once, whether the open runs at once or as a job: the open
// road's refusal names the file, and the interface's text does not name it again.
TEST(FileOpen, AFileOverTheMemoryLimitIsNamedOnceInItsFailure) {
  for (bool background : {false, true}) {
    SCOPED_TRACE(background ? "background jobs" : "at once");
    auto app = create_app(std::make_unique<Session>(), Services{}, Opened::features());
    app->background_jobs = background;
    app->session->prefs->performance.memory_usage_mb = 1;
    testing::TempDir dir;
    // 600 x 400 pixels decoded beside the layer they become: more than 1 MiB.
    const auto png = io::export_(
        Document::with_background("wide", 600, 400, ColorMode::Rgb, SampleType::U8, Color{}), "wide.png", {});
    ASSERT_TRUE(png);
    const fs::path wide = dir.path / "wide.png";
    std::ofstream(wide, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->bytes.data()), static_cast<std::streamsize>(png->bytes.size()));
    (void)file_open::open_paths(*app, {wide.string()});
    run_passes_until_opened(*app);
    ASSERT_TRUE(app->jobs.opens.empty());
    const std::string failure =
        "Couldn't open wide.png: opening it needs about 2 MiB, more than the memory limit of 1 MiB "
        "(Preferences › Performance › Memory usage (MB))";
    EXPECT_EQ(app->ui.status, failure);
    EXPECT_TRUE(app->ui.status_is_error);
    EXPECT_TRUE(std::any_of(app->ui.notices.begin(), app->ui.notices.end(),
                            [&](const Notice& n) { return n.title == failure && n.level == 1; }));
    EXPECT_TRUE(app->session->docs.empty());
  }
}

// The failure's text names the file once: a reason that begins with the file's name loses
// it, one that names the file by its path or names another file keeps it.
TEST(FileOpen, TheFailureTextNamesTheFileOnce) {
  struct Row {
    const char* name;
    const char* reason;
    const char* text;
  };
  const Row rows[] = {
      {"a.png", "a.png: opening it needs about 9 MiB", "Couldn't open a.png: opening it needs about 9 MiB"},
      {"a.png", "/tmp/a.png: No such file or directory", "Couldn't open a.png: /tmp/a.png: No such file or directory"},
      {"a.png", "a.png.bak: unreadable", "Couldn't open a.png: a.png.bak: unreadable"},
      {"a.png", "a.png:", "Couldn't open a.png: a.png:"},
      {"a.png", "not a PNG file", "Couldn't open a.png: not a PNG file"},
      {"", ": odd", "Couldn't open : : odd"},
  };
  for (const Row& r : rows) EXPECT_EQ(file_open::could_not_open(r.name, r.reason), r.text) << r.reason;
}

// A file that is open already is not opened again, however its path is spelled (another
// spelling, a link to it): its tab becomes the active one. While its open job runs, no
// second job starts.
TEST(FileOpen, AFileAlreadyOpenSwitchesToItsTab) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  Opened o(false);
  const std::string b9 = (o.dir.path / "b9.png").string();
  fs::create_symlink(o.dir.path / "b9.png", o.dir.path / "alias.png");
  ASSERT_EQ(file_open::open_path(*o.app, b9), std::nullopt);
  ASSERT_EQ(file_open::open_path(*o.app, (o.dir.path / "b10.png").string()), std::nullopt);
  ASSERT_EQ(o.app->session->docs.size(), 2u);
  EXPECT_EQ(o.app->session->active, 1u);
  for (const std::string& again : {b9, (o.dir.path / "." / "b9.png").string(), (o.dir.path / "alias.png").string()}) {
    SCOPED_TRACE(again);
    (void)o.app->session->set_active(1);
    EXPECT_EQ(file_open::open_path(*o.app, again), std::nullopt);
    EXPECT_EQ(o.names(), (std::vector<std::string>{"b9.png", "b10.png"})) << "a second copy was opened";
    EXPECT_EQ(o.app->session->active, 0u);
    EXPECT_EQ(o.app->ui.status, "b9.png is already open");
    EXPECT_FALSE(o.app->ui.status_is_error);
  }
  // A batch naming it again opens only what is not open yet.
  EXPECT_EQ(file_open::open_paths(*o.app, {b9, (o.dir.path / "B1.png").string()}), 2u);
  EXPECT_EQ(o.names(), (std::vector<std::string>{"b9.png", "b10.png", "B1.png"}));

  Opened bg(true);
  const std::string b10 = (bg.dir.path / "b10.png").string();
  ASSERT_EQ(file_open::open_path(*bg.app, b10), std::nullopt);
  ASSERT_EQ(bg.app->jobs.opens.size(), 1u);
  EXPECT_EQ(file_open::open_path(*bg.app, b10), std::nullopt);
  EXPECT_EQ(bg.app->jobs.opens.size(), 1u) << "a second open job started";
  run_passes_until_opened(*bg.app);
  EXPECT_EQ(bg.names(), (std::vector<std::string>{"b10.png"}));
}

// A preferences file that cannot be read, found at start-up before a file named on the
// command line opens: the status line ends up saying what was opened, and the reset stays
// in view as a notice and in the log.
TEST(FileOpen, ADamagedPreferencesFileOutlastsTheOpenedFilesStatus) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  Opened o(false);
  const fs::path file = o.dir.path / "preferences.json";
  std::ofstream(file) << "{\"interface\": ";
  const prefs::PrefsFileLoad load = prefs::load_prefs_file(*o.app->session, file);
  ASSERT_TRUE(load.error.has_value());
  ASSERT_TRUE(held_log::start());

  report_prefs_load(*o.app, load);
  const std::string reset = "Preferences were reset: " + *load.error;
  EXPECT_EQ(o.app->ui.status, reset);
  EXPECT_FALSE(o.app->ui.status_is_error);
  EXPECT_EQ(file_open::open_paths(*o.app, {(o.dir.path / "b9.png").string()}), 1u);
  EXPECT_EQ(o.app->ui.status, "Opened b9.png");

  ASSERT_EQ(o.app->ui.notices.size(), 1u);
  const Notice& n = o.app->ui.notices.front();
  EXPECT_EQ(n.title, "Preferences were reset");
  EXPECT_EQ(n.level, 0);
  EXPECT_EQ(n.body.substr(0, n.body.find('\n')), reset);
  EXPECT_NE(n.body.find("it was kept as preferences.json.bad"), std::string::npos) << n.body;
  EXPECT_GT(held_log::count("WARN  [main] brevanto_ui::prefs_ui: " + reset), 0);
}

TEST(Notices, TheQueueKeepsTheNewestThreeAndFileWarningsAreSummed) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  for (const char* title : {"one", "two", "three", "four"}) notices::post(*app, title, "", 0);
  std::vector<std::string> titles;
  for (const Notice& n : app->ui.notices) titles.push_back(n.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"two", "three", "four"}));

  struct Row {
    std::vector<std::string> warnings;
    std::string status, title, body;
  };
  const Row rows[] = {
      {{}, "", "", ""},
      {{"only the first of 3 frames was imported"},
       "Opened a.gif: only the first of 3 frames was imported", "Opened a.gif with 1 warning",
       "only the first of 3 frames was imported"},
      {{"w1", "w2"}, "Opened a.gif with 2 warnings: w1 …", "Opened a.gif with 2 warnings", "w1\nw2"},
  };
  for (const Row& r : rows) {
    app->ui.notices.clear();
    app->ui.status.clear();
    app->ui.status_is_error = false;
    notices::io_warnings(*app, "Opened a.gif", r.warnings);
    EXPECT_EQ(app->ui.status, r.status);
    EXPECT_EQ(app->ui.status_is_error, !r.warnings.empty());
    if (r.warnings.empty()) {
      EXPECT_TRUE(app->ui.notices.empty());
      continue;
    }
    ASSERT_EQ(app->ui.notices.size(), 1u);
    EXPECT_EQ(app->ui.notices[0].title, r.title);
    EXPECT_EQ(app->ui.notices[0].body, r.body);
    EXPECT_EQ(app->ui.notices[0].level, 0);
  }
}

}  // namespace file_open_test
}  // namespace brevanto::interface
