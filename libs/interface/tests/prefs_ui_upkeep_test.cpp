// The per-frame preference upkeep driven frame by frame without a window: autosave on a
// fake clock through the engine's tracker and the real recovery store, crash recovery
// from entries a killed child process left, live preferences through "prefs.set", and the
// history log written to a temporary file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/smart_objects/link_watch.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/plugin_folder.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "format/autosave/autosave.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/files/prefs_sync/autosave.hpp"
#include "interface/kit/notices.hpp"
#include "interface/files/prefs_sync/install.hpp"
#include "interface/files/prefs_sync/plugin_folder.hpp"
#include "interface/files/prefs_sync/recovery.hpp"
#include "interface/files/prefs_sync/upkeep.hpp"
#include "interface/files/prefs_sync/upkeep_state.hpp"
#include "interface/files/recent_files/recent_files.hpp"
#include "interface/kit/theme/fonts.hpp"
#include "shell/services/recovery.hpp"
#include "shell/services/services.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"
#include "base/testing/read_file.hpp"

namespace brevanto::interface {
namespace prefs_ui_upkeep_test {

namespace fs = std::filesystem;
using Clock = AutosaveTracker::Clock;
using std::chrono::minutes;

json::Value obj(json::Object o) { return json::Value(std::move(o)); }

// A clock the test moves by hand.
struct FakeClock {
  std::shared_ptr<Clock::time_point> now = std::make_shared<Clock::time_point>();
  std::function<Clock::time_point()> fn() const {
    return [now = now] { return *now; };
  }
  void advance(Clock::duration d) const { *now += d; }
};

std::unique_ptr<BrevantoApp> upkeep_app(Services services) {
  Seams seams;
  prefs_ui::install(seams);
  auto app = create_app(std::make_unique<Session>(), std::move(services), seams);
  app->background_jobs = true;
  return app;
}

ui::FullOutput frame(BrevantoApp& app, ui::Context& ctx) {
  ctx.begin_pass({});
  app.logic_pass(ctx);
  app.draw_pass(ctx.begin_widgets());
  return ctx.end_pass();
}

template <class F>
bool frames_until(BrevantoApp& app, ui::Context& ctx, F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < end) {
    frame(app, ctx);
    std::this_thread::yield();
  }
  return done();
}

std::uint64_t add_modified(Session& s, const std::string& name, std::optional<std::string> path = {}) {
  const std::size_t i =
      s.add_document(Document::create(name, 8, 8, ColorMode::Rgb, SampleType::U8), std::move(path));
  s.docs[i].revision = 2;
  return s.docs[i].doc->id.value;
}

std::size_t sidecars(const fs::path& root) {
  std::size_t n = 0;
  if (!fs::exists(root)) return 0;
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().extension() == ".json") ++n;
  return n;
}

TEST(AutosaveDriving, WritesOncePerIntervalAndDiscardsOnSaveAndClose) {
  testing::TempDir dir;
  const fs::path root = dir.path / "Recovery";
  FakeClock clock;
  Services services;
  services.autosave = prefs_ui::autosave_host(shell::services::recovery_services(root), clock.fn());
  AutosaveTracker& tracker = *services.autosave->tracker;
  auto app = upkeep_app(std::move(services));
  Session& s = *app->session;
  const std::uint64_t a = add_modified(s, "a", "/pictures/a.qvelt");
  const std::uint64_t b = add_modified(s, "b");
  s.add_document(Document::create("clean", 8, 8, ColorMode::Rgb, SampleType::U8));
  ui::Context ctx;

  // Nothing before the first interval; the idle window is asked to wake at the due time
  // (the first frames ask for more frames of their own).
  ui::FullOutput out;
  for (int i = 0; i < 3; ++i) out = frame(*app, ctx);
  EXPECT_TRUE(tracker.pending.empty());
  ASSERT_TRUE(out.repaint_after.has_value());
  EXPECT_NEAR(*out.repaint_after, 600.0, 1e-6);
  clock.advance(minutes(9));
  out = frame(*app, ctx);
  EXPECT_TRUE(tracker.pending.empty());
  EXPECT_NEAR(*out.repaint_after, 60.0, 1e-6);

  // The pass: each modified document once, the clean one never.
  clock.advance(minutes(1));
  frame(*app, ctx);
  EXPECT_EQ(tracker.pending, (std::map<std::uint64_t, std::uint64_t>{{a, 2}, {b, 2}}));
  ASSERT_TRUE(frames_until(*app, ctx, [&] { return tracker.pending.empty(); }));
  EXPECT_EQ(tracker.autosaved, (std::map<std::uint64_t, std::uint64_t>{{a, 2}, {b, 2}}));
  EXPECT_EQ(sidecars(root), 2u);
  EXPECT_FALSE(app->ui.status_is_error) << app->ui.status;

  // Unchanged: not written again at the next pass; a change makes it a candidate.
  clock.advance(minutes(10));
  frame(*app, ctx);
  EXPECT_TRUE(tracker.pending.empty());
  s.docs[1].revision = 3;
  clock.advance(minutes(10));
  frame(*app, ctx);
  EXPECT_EQ(tracker.pending, (std::map<std::uint64_t, std::uint64_t>{{b, 3}}));
  ASSERT_TRUE(frames_until(*app, ctx, [&] { return tracker.pending.empty(); }));
  EXPECT_EQ(tracker.autosaved.at(b), 3u);

  // Saving one and closing the other discards their entries on the next frame.
  s.docs[0].saved_revision = s.docs[0].revision;
  frame(*app, ctx);
  EXPECT_FALSE(tracker.autosaved.contains(a));
  EXPECT_EQ(sidecars(root), 1u);
  s.docs.erase(s.docs.begin() + 1);
  s.active = 0;
  frame(*app, ctx);
  EXPECT_TRUE(tracker.autosaved.empty());
  EXPECT_EQ(sidecars(root), 0u);
}

TEST(AutosaveDriving, AFailingStoreIsReportedOnceNotEveryFrame) {
  testing::TempDir dir;
  std::ofstream(dir.path / "file") << "x";
  FakeClock clock;
  Services services;
  // The recovery folder cannot be made under a regular file.
  services.autosave = prefs_ui::autosave_host(shell::services::recovery_services(dir.path / "file" / "Recovery"), clock.fn());
  auto app = upkeep_app(std::move(services));
  add_modified(*app->session, "a");
  app->session->prefs->file_handling.autosave_minutes = 0;  // counts as one minute
  ui::Context ctx;
  frame(*app, ctx);
  clock.advance(minutes(1));
  ASSERT_TRUE(frames_until(*app, ctx, [&] { return app->ui.status_is_error; }));
  EXPECT_TRUE(app->ui.status.starts_with("Autosave failed: ")) << app->ui.status;
  app->ui.status.clear();
  app->ui.status_is_error = false;
  for (int i = 0; i < 20; ++i) frame(*app, ctx);
  EXPECT_EQ(app->ui.status, "");
  EXPECT_FALSE(app->ui.status_is_error);
}

// ---- Crash recovery -------------------------------------------------------------------

// A child process autosaves the documents through the store and is killed, as a crash
// would end it: what it leaves is the store's own files.
void crash_after_autosaves(const fs::path& root, const std::vector<std::pair<std::string, std::optional<std::string>>>& docs) {
  std::vector<std::shared_ptr<const Document>> made;
  for (const auto& [name, path] : docs)
    made.push_back(std::make_shared<const Document>(
        Document::create(name, 4, 3, ColorMode::Rgb, SampleType::U8)));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    autosave::RecoveryStore store(root);
    for (std::size_t i = 0; i < made.size(); ++i) {
      if (!store.autosave_checked(made[i], 2, docs[i].second)) ::_exit(3);
      store.saver(made[i]->id.value)->shutdown();
    }
    ::kill(::getpid(), SIGKILL);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST(CrashRecovery, EntriesOfAKilledRunReopenOneAtATimeBehindTheActiveDocument) {
  testing::TempDir dir;
  const fs::path root = dir.path / "Recovery";
  crash_after_autosaves(root, {{"first", "/pictures/first.qvelt"}, {"second", std::nullopt}, {"broken", std::nullopt}});
  // One entry's document data is damaged.
  const std::vector<autosave::RecoveryEntry> left = autosave::list_recovery(root);
  ASSERT_EQ(left.size(), 3u);
  std::string broken_key;
  for (const auto& e : left)
    if (e.info.document_name == "broken") {
      broken_key = e.info.key;
      std::ofstream(e.bundle / "manifest.json", std::ios::trunc) << "{not json";
    }

  FakeClock clock;
  Services services;
  services.autosave = prefs_ui::autosave_host(shell::services::recovery_services(root), clock.fn());
  auto host = services.autosave;
  services.list_recovery = [host] { return prefs_ui::list_recovery(*host); };
  auto app = upkeep_app(std::move(services));
  Session& s = *app->session;
  s.add_document(Document::create("working", 8, 8, ColorMode::Rgb, SampleType::U8));
  const DocId working = s.docs[0].doc->id;
  ui::Context ctx;

  // Loads run one at a time, in the listing's order.
  std::vector<std::string> started;
  std::vector<std::string> statuses;
  frame(*app, ctx);
  ASSERT_TRUE(frames_until(*app, ctx, [&] {
    std::size_t running = 0;
    for (const Running& r : s.jobs->running)
      if (r.command == "file.recover") {
        ++running;
        if (started.empty() || started.back() != r.label) started.push_back(r.label);
      }
    EXPECT_LE(running, 1u);
    if (statuses.empty() || statuses.back() != app->ui.status) statuses.push_back(app->ui.status);
    return prefs_ui::state(*app).recovery_queue.empty() && !prefs_ui::state(*app).recovering &&
           s.jobs->running.empty();
  }));
  // The order the loads ended in, from the status line each end leaves ("Recovered <name>"
  // or the entry's error): a frame sees every end, while a job that starts and ends
  // between two looks at the running list is not seen starting.
  std::vector<std::string> ended, expected;
  for (const auto& e : left) expected.push_back(e.info.document_name);
  for (const std::string& st : statuses)
    for (const std::string& n : expected)
      if ((st == "Recovered " + n || st.starts_with("Recovering " + n + ": ")) && (ended.empty() || ended.back() != n))
        ended.push_back(n);
  EXPECT_EQ(ended, expected);
  for (const std::string& label : started) EXPECT_TRUE(label.starts_with("Recovering ")) << label;

  // The damaged entry's error, and the others loaded all the same.
  bool broken_reported = false;
  for (const std::string& st : statuses)
    if (st.starts_with("Recovering broken: ")) broken_reported = true;
  EXPECT_TRUE(broken_reported);
  ASSERT_EQ(s.docs.size(), 3u);
  EXPECT_EQ(s.docs[*s.active].doc->id, working);  // the recovered ones open behind it
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(s.docs[i].saved_revision, 0u);
    EXPECT_EQ(s.docs[i].revision, 1u);
    EXPECT_TRUE(s.docs[i].modified());
  }
  EXPECT_EQ(s.docs[1].doc->name == "first" ? s.docs[1].path : s.docs[2].path,
            std::optional<std::string>("/pictures/first.qvelt"));
  EXPECT_EQ((s.docs[1].doc->name == "second" ? s.docs[1] : s.docs[2]).path, std::nullopt);
  const std::string last_loaded = s.docs[2].doc->name;
  const bool broken_last = expected.back() == "broken";
  if (!broken_last) {
    EXPECT_EQ(app->ui.status, "Recovered " + last_loaded);
    EXPECT_FALSE(app->ui.status_is_error);
  }

  // The tracker holds their revision: no new copy until they change; closing one
  // discards its entry for good.
  AutosaveTracker& tracker = *host->tracker;
  EXPECT_EQ(tracker.autosaved.size(), 2u);
  clock.advance(minutes(10));
  frame(*app, ctx);
  EXPECT_TRUE(tracker.pending.empty());
  s.docs.pop_back();
  frame(*app, ctx);
  const std::vector<autosave::RecoveryEntry> after = autosave::list_recovery(root);
  EXPECT_EQ(after.size(), 2u);  // the closed one is gone; the damaged and the open one stay
}

TEST(CrashRecovery, OffOnLaunchOffersNothingEvenWhenSwitchedOnLater) {
  int listed = 0;
  Services services;
  services.list_recovery = [&] {
    ++listed;
    return std::vector<Recoverable>{};
  };
  auto app = upkeep_app(std::move(services));
  app->session->prefs->file_handling.recover_on_launch = false;
  ui::Context ctx;
  frame(*app, ctx);
  app->session->prefs->file_handling.recover_on_launch = true;
  frame(*app, ctx);
  EXPECT_EQ(listed, 0);
}

TEST(CrashRecovery, CancellingALoadEmptiesTheQueue) {
  auto gate = std::make_shared<std::latch>(1);
  auto loader = [gate]() -> std::expected<Document, EngineError> {
    gate->wait();
    return Document::create("held", 4, 4, ColorMode::Rgb, SampleType::U8);
  };
  Services services;
  services.list_recovery = [&] {
    return std::vector<Recoverable>{{"k1", "one", std::nullopt, loader},
                                    {"k2", "two", std::nullopt, loader},
                                    {"k3", "three", std::nullopt, loader}};
  };
  auto app = upkeep_app(std::move(services));
  ui::Context ctx;
  frame(*app, ctx);
  ASSERT_EQ(app->session->jobs->running.size(), 1u);
  EXPECT_EQ(app->session->jobs->running[0].label, "Recovering one");
  EXPECT_EQ(prefs_ui::state(*app).recovery_queue.size(), 2u);
  jobs_ui::cancel(*app, app->session->jobs->running[0].id);
  gate->count_down();
  ASSERT_TRUE(frames_until(*app, ctx, [&] { return app->session->jobs->running.empty(); }));
  for (int i = 0; i < 5; ++i) frame(*app, ctx);
  EXPECT_TRUE(prefs_ui::state(*app).recovery_queue.empty());
  EXPECT_TRUE(app->session->jobs->running.empty());
  EXPECT_TRUE(app->session->docs.empty());
  EXPECT_EQ(app->ui.status, "Cancelled Recovering one");
  EXPECT_FALSE(app->ui.status_is_error);
}

TEST(CrashRecovery, AResultNamingNoOpenDocumentIsAnError) {
  auto app = upkeep_app({});
  for (const json::Value& result :
       {obj({{"documentId", 12345}, {"revision", 1}}), obj({{"documentId", "x"}, {"revision", 1}}), obj({})}) {
    app->ui.status.clear();
    prefs_ui::finish_recovery(*app, "k", result);
    EXPECT_EQ(app->ui.status, "The recovered document is no longer open");
    EXPECT_TRUE(app->ui.status_is_error);
  }
}

// ---- Live preferences -----------------------------------------------------------------

TEST(LivePreferences, ChangesThroughTheCommandRoadTakeEffectOnTheNextFrame) {
  auto app = upkeep_app({});
  ui::Context ctx;
  frame(*app, ctx);
  EXPECT_FALSE(app->ui.menu_facts.rulers);
  EXPECT_EQ(ui_font_size(ctx), prefs::UiFontSize::Small);
  ASSERT_TRUE(app->run("prefs.set", obj({{"values", obj({{"unitsAndRulers.showRulers", true},
                                                         {"interface.uiFontSize", "large"}})}})));
  // Nothing happens until the next frame.
  EXPECT_FALSE(app->ui.menu_facts.rulers);
  frame(*app, ctx);
  EXPECT_TRUE(app->ui.menu_facts.rulers);
  EXPECT_EQ(ui_font_size(ctx), prefs::UiFontSize::Large);
  // Rulers hidden by command stay hidden while the preference is unchanged, and come
  // back when it is switched off and on again.
  app->ui.menu_facts.rulers = false;
  for (int i = 0; i < 3; ++i) frame(*app, ctx);
  EXPECT_FALSE(app->ui.menu_facts.rulers);
  ASSERT_TRUE(app->run("prefs.set", obj({{"values", obj({{"unitsAndRulers.showRulers", false}})}})));
  frame(*app, ctx);
  ASSERT_TRUE(app->run("prefs.set", obj({{"values", obj({{"unitsAndRulers.showRulers", true}})}})));
  frame(*app, ctx);
  EXPECT_TRUE(app->ui.menu_facts.rulers);
  // Tooltips after 0.35 s while both tooltip preferences are on; never when either is off.
  EXPECT_EQ(ctx.tooltip_delay(), 0.35);
  for (const char* key : {"interface.showTooltips", "tools.showTooltips"}) {
    ASSERT_TRUE(app->run("prefs.set", obj({{"values", obj({{key, false}})}})));
    frame(*app, ctx);
    EXPECT_EQ(ctx.tooltip_delay(), std::numeric_limits<double>::infinity()) << key;
    ASSERT_TRUE(app->run("prefs.set", obj({{"values", obj({{key, true}})}})));
    frame(*app, ctx);
    EXPECT_EQ(ctx.tooltip_delay(), 0.35) << key;
  }
  // An unchanged font size asks for no repaint of its own.
  const ui::FullOutput out = frame(*app, ctx);
  EXPECT_FALSE(out.repaint_after.has_value() && *out.repaint_after == 0.0);
}

TEST(LivePreferences, InterfaceScaleGivesTheZoomFactorForTheDisplay) {
  struct Case {
    std::string scale;
    std::optional<float> native;
    float zoom;
  };
  const Case cases[] = {
      {"200", 2.0f, 1.0f}, {"100", 2.0f, 0.5f}, {"100", 1.0f, 1.0f}, {"150", std::nullopt, 1.5f},
      {"auto", 2.0f, 1.0f}, {"75", 1.5f, 0.5f}, {"300", -1.0f, 3.0f}, {"x", 1.0f, 1.0f},
      {"125", std::numeric_limits<float>::quiet_NaN(), 1.25f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(prefs_ui::wanted_zoom(c.scale, c.native), c.zoom) << c.scale;

  // Through the command road, on a display of two pixels per point.
  auto app = upkeep_app({});
  ui::Context ctx;
  auto hidpi = [&] {
    ui::RawInput raw;
    raw.native_pixels_per_point = 2.0f;
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    return ctx.end_pass();
  };
  hidpi();
  EXPECT_EQ(ctx.zoom_factor(), 1.0f);
  ASSERT_TRUE(app->run("prefs.set", obj({{"values", obj({{"interface.uiScale", "200"}})}})));
  hidpi();
  EXPECT_EQ(ctx.zoom_factor(), 1.0f);  // 200 % on this display is its own scale
  ASSERT_TRUE(app->run("prefs.set", obj({{"values", obj({{"interface.uiScale", "100"}})}})));
  EXPECT_EQ(ctx.zoom_factor(), 1.0f);  // not before the next frame
  const ui::FullOutput out = hidpi();
  EXPECT_EQ(ctx.zoom_factor(), 0.5f);
  EXPECT_EQ(out.repaint_after, std::optional<double>(0.0));
}

TEST(LivePreferences, CanvasStyleFromTheTransparencyPreferences) {
  using gpu_canvas::CanvasStyle;
  struct Case {
    prefs::CheckerSize size;
    prefs::CheckerColors colors;
    std::string light, dark, gamut;
    std::uint32_t opacity;
    float cell;
    std::array<int, 3> want_light, want_dark, want_gamut;
  };
  const Case cases[] = {
      {prefs::CheckerSize::None, prefs::CheckerColors::Light, "", "", "#808080", 100, 0.0f, {255, 255, 255}, {204, 204, 204}, {128, 128, 128}},
      {prefs::CheckerSize::Small, prefs::CheckerColors::Medium, "", "", "#808080", 50, 4.0f, {153, 153, 153}, {102, 102, 102}, {128, 128, 128}},
      {prefs::CheckerSize::Medium, prefs::CheckerColors::Dark, "", "", "00ff00", 0, 8.0f, {102, 102, 102}, {51, 51, 51}, {0, 255, 0}},
      {prefs::CheckerSize::Large, prefs::CheckerColors::Orange, "", "", "not a colour", 75, 16.0f, {255, 255, 255}, {255, 229, 204}, {128, 128, 128}},
      {prefs::CheckerSize::Large, prefs::CheckerColors::Purple, "", "", "#808080", 100, 16.0f, {255, 255, 255}, {229, 204, 255}, {128, 128, 128}},
      // Custom: pure red in six digits, and a dark text that is no colour.
      {prefs::CheckerSize::Medium, prefs::CheckerColors::Custom, "  #ff0000 ", "#12345", "#808080", 100, 8.0f, {255, 0, 0}, {204, 204, 204}, {128, 128, 128}},
  };
  auto app = upkeep_app({});
  for (const Case& c : cases) {
    prefs::Preferences& p = *app->session->prefs;
    p.transparency_and_gamut.grid_size = c.size;
    p.transparency_and_gamut.grid_colors = c.colors;
    p.transparency_and_gamut.custom_light = c.light;
    p.transparency_and_gamut.custom_dark = c.dark;
    p.transparency_and_gamut.gamut_warning_color = c.gamut;
    p.transparency_and_gamut.gamut_warning_opacity = c.opacity;
    const CanvasStyle s = prefs_ui::canvas_style(*app);
    auto f = [](std::array<int, 3> v) {
      return std::array<float, 3>{v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f};
    };
    EXPECT_EQ(s.checker_size, c.cell);
    EXPECT_EQ(s.checker_light, f(c.want_light)) << c.light;
    EXPECT_EQ(s.checker_dark, f(c.want_dark)) << c.dark;
    EXPECT_EQ(s.gamut_color, f(c.want_gamut)) << c.gamut;
    EXPECT_FLOAT_EQ(s.gamut_opacity, static_cast<float>(c.opacity) / 100.0f);
  }
}

// ---- History log ----------------------------------------------------------------------

brevanto::CommandResult upkeep_echo(Session&, const json::Value& p) { return p; }
std::optional<std::string> upkeep_always(const Session&) { return std::nullopt; }
std::vector<CommandSpec> upkeep_specs() {
  return {{"test.upkeep.echo", "Echo Things\u2026", {}, "{}", upkeep_always, upkeep_echo, std::nullopt, true}};
}
const commands::CommandFamily kUpkeepFamily(955, upkeep_specs);

TEST(HistoryLog, CommandsOfTheRoadAppendTheirLinesAtEachDetailLevel) {
  struct Case {
    prefs::LogDetail detail;
    prefs::LogDestination destination;
    std::string text;
  };
  const Case cases[] = {
      {prefs::LogDetail::Detailed, prefs::LogDestination::TextFile,
       "New  file.new {\"height\":6,\"width\":8}\nEcho Things  test.upkeep.echo {\"x\":1}\n"},
      {prefs::LogDetail::Concise, prefs::LogDestination::Both, "New\nEcho Things\n"},
      {prefs::LogDetail::SessionsOnly, prefs::LogDestination::TextFile, "New\n"},
      {prefs::LogDetail::Detailed, prefs::LogDestination::Metadata, ""},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path log = dir.path / "history.txt";
    Services services;
    services.append_history_log = [](const std::string& path, std::string_view text) {
      return shell::services::append_text(path, text);
    };
    auto app = upkeep_app(std::move(services));
    app->background_jobs = false;
    prefs::HistoryLog& h = app->session->prefs->history_log;
    h.enabled = true;
    h.destination = c.destination;
    h.file_path = log.string();
    h.detail = c.detail;
    ui::Context ctx;
    frame(*app, ctx);
    ASSERT_TRUE(app->run("file.new", obj({{"width", 8}, {"height", 6}})));
    ASSERT_TRUE(app->run("test.upkeep.echo", obj({{"x", 1}})));
    frame(*app, ctx);
    frame(*app, ctx);  // nothing twice
    EXPECT_EQ(testing::read_file_bytes(log), c.text) << static_cast<int>(c.detail);
    // Entries recorded while the log is off are never written later.
    h.enabled = false;
    ASSERT_TRUE(app->run("test.upkeep.echo", obj({{"x", 2}})));
    frame(*app, ctx);
    h.enabled = true;
    frame(*app, ctx);
    EXPECT_EQ(testing::read_file_bytes(log), c.text);
  }
}

TEST(HistoryLog, TheLabelOfTheNewDocumentCommandIsTheRegistrysOwn) {
  const CommandSpec* spec = brevanto::find("file.new");
  ASSERT_NE(spec, nullptr);
  prefs::Preferences p;
  p.history_log.detail = prefs::LogDetail::Concise;
  EXPECT_EQ(prefs_ui::history_text(p, {{"file.new", obj({})}, {"no.such.command", obj({})}}),
            std::string(spec->label.substr(0, spec->label.find("\u2026"))) + "\nno.such.command\n");
}


// ---- Linked files, recent files, the start screen -------------------------------------

// Stands in for the smart-object render: the layer's name records each render.
std::expected<void, EngineError> upkeep_rerender(Document& doc, LayerId id) {
  Layer* l = doc.layer_mut(id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  l->name += "+";
  return {};
}

ui::FullOutput frame_at(BrevantoApp& app, ui::Context& ctx, double time, bool focused = true) {
  ui::RawInput raw;
  raw.time = time;
  raw.focused = focused;
  ctx.begin_pass(std::move(raw));
  app.logic_pass(ctx);
  app.draw_pass(ctx.begin_widgets());
  return ctx.end_pass();
}

void set_file(const fs::path& p, std::string_view bytes, long seconds) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Every 2 s of input time, and at once when the window gains the focus, the active
// document's linked files are stamped on the scan thread; a result that re-rendered layers
// says how many on the status line. A document without links starts no scan.
TEST(LinkWatchUpkeep, ScansEveryTwoSecondsAndOnFocusAndReportsUpdates) {
  commands::FamilyServices f = commands::family_services();
  f.refresh_smart = upkeep_rerender;
  const commands::FamilyServicesScope scope(f);
  testing::TempDir dir;
  const fs::path linked = dir.path / "linked.png";
  set_file(linked, "aaaa", 1'000'000);
  auto app = upkeep_app({});
  Session& s = *app->session;
  s.add_document(Document::create("plain", 8, 8, ColorMode::Rgb, SampleType::U8));
  ui::Context ctx;
  frame_at(*app, ctx, 0.0);
  EXPECT_FALSE(s.links && s.links->pending) << "no links, no scan";
  Document d = Document::create("linked", 8, 8, ColorMode::Rgb, SampleType::U8);
  for (const char* name : {"one", "two"}) {
    SmartObject smart;
    smart.source = SmartLinked{linked.string()};
    d.layers.push_back(Layer::create(name, smart));
  }
  s.add_document(std::move(d));
  const auto pending = [&] { return s.links && s.links->pending; };
  const auto idle = [&](double t) {
    return frames_until(*app, ctx, [&] { return !pending(); }) && (frame_at(*app, ctx, t), true);
  };
  // First sight only remembers; an idle window asks to be woken for the next scan.
  const ui::FullOutput first = frame_at(*app, ctx, 0.5);
  EXPECT_TRUE(pending());
  EXPECT_EQ(first.repaint_after, std::optional<double>(0.1));
  ASSERT_TRUE(frames_until(*app, ctx, [&] { return !pending(); }));
  EXPECT_EQ(frame_at(*app, ctx, 0.6).repaint_after, std::optional<double>(2.0));
  EXPECT_EQ(app->ui.status, "");
  const std::size_t steps = s.active_state()->history.undo_.size();
  // A touched file waits for the 2 s.
  set_file(linked, "aaaa", 1'000'100);
  frame_at(*app, ctx, 2.0);
  EXPECT_FALSE(pending());
  frame_at(*app, ctx, 2.6);
  ASSERT_TRUE(idle(2.7));
  EXPECT_EQ(app->ui.status, "Updated 2 linked smart object(s) changed on disk");
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps + 1);
  EXPECT_EQ(s.active_state()->doc->layers[1].name, "two+");
  // Focus gained: a scan at once, 0.1 s after the last one.
  app->ui.status.clear();
  frame_at(*app, ctx, 2.75, false);
  set_file(linked, "aaaaa", 1'000'100);
  frame_at(*app, ctx, 2.8, true);
  EXPECT_TRUE(pending() || app->ui.status != "") << "scanned on focus";
  ASSERT_TRUE(idle(2.9));
  EXPECT_EQ(app->ui.status, "Updated 2 linked smart object(s) changed on disk");
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps + 2);
}

// The recent files shown follow the preferences on the next frame; a recovered first
// document closes the start screen, a recovered document behind another leaves it.
TEST(LivePreferences, RecentFilesAndTheStartScreenFollowOnTheNextFrame) {
  auto app = upkeep_app({});
  ui::Context ctx;
  app->session->edit_prefs([](prefs::Preferences& p) {
    p.file_handling.recent_files = {"/a.png", "/b.png", "/c.png"};
    p.file_handling.recent_file_count = 2;
  });
  EXPECT_TRUE(app->ui.recent_files.empty());
  frame(*app, ctx);
  EXPECT_EQ(app->ui.recent_files, (std::vector<std::string>{"/a.png", "/b.png"}));
  for (const bool first : {false, true}) {
    app->ui.home_shown = true;
    Session& s = *app->session;
    const std::size_t i = s.add_document(Document::create("r", 8, 8, ColorMode::Rgb, SampleType::U8));
    prefs_ui::finish_recovery(
        *app, "k", obj({{"documentId", s.docs[i].doc->id.value}, {"revision", 1}, {"firstDocument", first}}));
    EXPECT_EQ(app->ui.home_shown, !first);
    EXPECT_EQ(app->ui.status, "Recovered r");
  }
}

// A plug-in folder's files that do not load are told once per load: a warning line each and
// one failure notice listing them by file name with the reason; the plug-ins that load are
// not named. A folder that cannot be listed is told the same way.
TEST(PluginFolder, FilesThatDoNotLoadAreToldOncePerLoad) {
  // The folder record is the process's: it is left as it was found (empty), so that the
  // applications of later tests have no report to tell.
  struct Restore {
    ~Restore() {
      prefs::PluginFolderMemo& memo = prefs::plugin_folder_memo();
      std::lock_guard lock(memo.lock);
      memo.folder.reset();
      memo.report = json::Value();
      memo.loads = 0;
    }
  } restore;
  testing::TempDir dir;
  const fs::path folder = dir.path / "plug-ins";
  fs::create_directories(folder / "folder.wasm");
  std::ofstream(folder / "broken.wasm") << "not a module";
  std::ofstream(folder / "notes.txt") << "not a plug-in file";
  auto app = upkeep_app({});
  ui::Context ctx;
  frame(*app, ctx);
  const std::size_t before = app->ui.notices.size();
  ASSERT_TRUE(app->run("prefs.set", obj({{"values", obj({{"plugIns.useAdditionalPluginsFolder", true},
                                                         {"plugIns.additionalPluginsFolder", folder.string()}})}})));
  frame(*app, ctx);
  frame(*app, ctx);
  ASSERT_EQ(app->ui.notices.size(), before + 1);
  const Notice& n = app->ui.notices.back();
  EXPECT_EQ(n.title, "2 plug-in files not loaded");
  EXPECT_EQ(n.level, 1);
  EXPECT_EQ(n.body.find("notes.txt"), std::string::npos) << n.body;
  EXPECT_TRUE(n.body.starts_with("broken.wasm: ")) << n.body;
  EXPECT_NE(n.body.find("\nfolder.wasm: "), std::string::npos) << n.body;
  // The same folder again is not loaded again, so nothing more is told; a reload tells again.
  for (int i = 0; i < 3; ++i) frame(*app, ctx);
  EXPECT_EQ(app->ui.notices.size(), before + 1);
  ASSERT_TRUE(app->run("plugin.reload", obj({})));
  frame(*app, ctx);
  EXPECT_EQ(app->ui.notices.size(), std::min<std::size_t>(before + 2, notices::kMaxQueued));
  EXPECT_EQ(app->ui.notices.back().title, "2 plug-in files not loaded");

  // The reports as they are told.
  const prefs_ui::FolderTelling unread = prefs_ui::folder_telling(
      *json::parse(R"({"folder":"/p","error":"cannot list the folder: no such folder"})"));
  EXPECT_EQ(unread.title, "Plug-in folder not read");
  EXPECT_EQ(unread.lines, std::vector<std::string>{"/p: cannot list the folder: no such folder"});
  EXPECT_EQ(unread.log_lines,
            std::vector<std::string>{"plug-in folder /p could not be read: cannot list the folder: no such folder"});
  const prefs_ui::FolderTelling one = prefs_ui::folder_telling(
      *json::parse(R"({"folder":"/p","loaded":["a"],"failed":[{"file":"/p/x.wasm","error":"bad"}]})"));
  EXPECT_EQ(one.title, "1 plug-in file not loaded");
  EXPECT_EQ(one.lines, std::vector<std::string>{"x.wasm: bad"});
  EXPECT_EQ(one.log_lines, std::vector<std::string>{"plug-in file /p/x.wasm was not loaded: bad"});
  for (const char* clean : {R"({"folder":"/p","loaded":["a"],"failed":[]})", "null", "[]"}) {
    const prefs_ui::FolderTelling none = prefs_ui::folder_telling(*json::parse(clean));
    EXPECT_TRUE(none.title.empty()) << clean;
    EXPECT_TRUE(none.log_lines.empty()) << clean;
  }
}

}  // namespace prefs_ui_upkeep_test
}  // namespace brevanto::interface
