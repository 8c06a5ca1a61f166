// The frame steps that hand over to features joining through the seams: fakes in the
// slots record what the application core asks of them, in which order and with what.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/core/hand_off.hpp"
#include "interface/program/host.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace app_seams_test {

// The seams as the program fills them before the panels exist: the basic chrome.
Seams chrome_seams() {
  // Each harness gets its own set, filled before create_app takes it. Tests that compare exact
  // logs of the drawing pass empty the set again, so that the chrome adds nothing.
  Seams seams;
  install_basic_chrome(seams);
  return seams;
}

// Gate for held_job, null when the job should run straight through. The start method of the
// harness sets it before running the command, and a test opens it with count_down.
std::shared_ptr<std::latch> g_hold;

// {"end": "fail"} fails; otherwise the job answers {"restored": 3}, unless cancelled while
// it waits at g_hold.
brevanto::CommandResult held_job(Session& s, const json::Value& p) {
  // Only the exact string "fail" makes the job fail. A missing key, a value that is not a string
  // or any other text, such as the "value" the tests pass, takes the succeeding road.
  const json::Value* end = p.find("end");
  const bool fail = end != nullptr && end->if_string() && *end->if_string() == "fail";
  // The job keeps its own share of the latch, taken when the command runs. A test may then reset
  // or replace g_hold without destroying a latch that the job still waits on.
  auto hold = g_hold;
  return jobs::run(
      s, "Restore", false,
      [hold, fail](JobCtx& ctx) -> std::expected<int, EngineError> {
        // The wait comes before the cancel check. A cancel made while the latch is closed is
        // therefore seen for certain once the job wakes.
        if (hold) hold->wait();
        // Failure and cancellation return the same error here, so the different results expected
        // in the tests ("Restore: bad entry" against "Cancelled Restore") have to come from the
        // application.
        if (fail || ctx.is_cancelled()) return std::unexpected(EngineError::failed("bad entry"));
        return 3;
      },
      [](Session&, int v) -> brevanto::CommandResult {
        // Turns the number of the job into the value that finish_recovery logs: 3 becomes
        // {"restored":3} when written compactly.
        return json::Value(json::Object{{"restored", v}});
      });
}
std::optional<std::string> anytime(const Session&) { return std::nullopt; }
std::vector<CommandSpec> seam_specs() {
  return {{"test.seams.job", "Restore", {}, "{}", anytime, held_job, std::nullopt, true}};
}
// Built during static initialisation, before a test runs. The tests reach the command only by its
// name, "test.seams.job", so that text must stay equal in seam_specs and in the start method.
const commands::CommandFamily kSeamFamily(952, seam_specs);

// One application with its own session, no services and a UI context, driven by hand one frame at
// a time. The log is shared by the fakes in the slots, so its order is the order in which the
// application called them.
struct Harness {
  std::unique_ptr<BrevantoApp> app =
      create_app(std::make_unique<Session>(), Services{}, chrome_seams());
  ui::Context ctx;
  std::vector<std::string> log;

  // Runs one whole frame and returns its output. The logic pass comes before the widgets begin, so
  // what it changes is already in place when the drawing pass runs. A log covering one frame
  // therefore holds the logic steps first, then the drawing steps.
  ui::FullOutput frame(ui::RawInput raw = {}) {
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    return ctx.end_pass();
  }
  // Starts the job (held while `hold`) and answers its number.
  JobId start(const char* end, bool hold) {
    // Must be set before the run below, because held_job copies the pointer at that moment. With
    // hold false an old latch is dropped too, so a job never waits on the gate of an earlier case.
    g_hold = hold ? std::make_shared<std::latch>(1) : nullptr;
    const CommandResult r = app->run("test.seams.job", json::Object{{"end", end}});
    EXPECT_TRUE(r.has_value());
    // The command answers at once with an object carrying the job number, while the work goes on
    // separately. A refused command is recorded as a test failure above and gives 0 instead of
    // reading an empty result.
    return r ? *r->find("job")->if_number()->as_u64() : 0;
  }
  // Draws frames until the condition holds or ten seconds have passed. The job ends at a moment
  // the test can't foresee, so a fixed number of frames would not do. No frame is drawn if the
  // condition already holds.
  template <class F>
  bool frames_until(F done) {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < stop) {
      frame();
      std::this_thread::yield();
    }
    // Asked once more after the loop, so a condition met by the very last frame still counts
    // although the time is up.
    return done();
  }
};

TEST(JobSeams, RecoveryRestoreEndsAndTheNextEntryStarts) {
  enum class End { Done, Failed, Cancelled };
  struct Case {
    End end;
    std::vector<std::string> log;
    std::string status;
    bool error;
  };
  // The three ends share "take" first and "next" last; only the step between differs. Success
  // leaves the status at "before", while the other two write it, and only a failure marks it as an
  // error.
  const Case cases[] = {
      {End::Done, {"take", "finish entry-a {\"restored\":3}", "next"}, "before", false},
      {End::Failed, {"take", "notice Restore: bad entry/1", "next"}, "Restore: bad entry", true},
      {End::Cancelled, {"take", "drop queue", "next"}, "Cancelled Restore", false},
  };
  for (const Case& c : cases) {
    Harness h;
    h.frame();
    std::optional<JobId> restoring;
    h.app->seams.take_recovery_job = [&](BrevantoApp&, JobId job) -> std::optional<std::string> {
      // Answers for the restore job alone and only once: the reset below makes a second question
      // about the same job return nothing. A repeated question therefore can't add another "take"
      // to the log.
      if (!restoring || *restoring != job) return std::nullopt;
      restoring.reset();
      h.log.push_back("take");
      return "entry-a";
    };
    h.app->seams.finish_recovery = [&](BrevantoApp&, const std::string& entry, const json::Value& v) {
      h.log.push_back("finish " + entry + " " + json::write_compact(v));
    };
    h.app->seams.drop_recovery_queue = [&](BrevantoApp&) { h.log.push_back("drop queue"); };
    h.app->seams.start_next_recovery = [&](BrevantoApp&) { h.log.push_back("next"); };
    h.app->seams.post_notice = [&](BrevantoApp&, std::string_view title, std::string_view body, int level) {
      // Title and body are joined without a separator, so the log checks their combined text and
      // the level, not where the title stops. The failing case gives "notice Restore: bad
      // entry/1".
      h.log.push_back("notice " + std::string(title) + std::string(body) + "/" +
                      std::to_string(level));
    };
    // The re-develop slot is never asked about a restore job.
    h.app->seams.redevelop_event = [&](BrevantoApp&, const JobEvent&) {
      h.log.push_back("redevelop");
      return false;
    };
    // Only the cancelled case is held. Without the latch the job could finish before cancel_job is
    // called, and the case would turn into an ordinary success.
    const JobId job = h.start(c.end == End::Failed ? "fail" : "value", c.end == End::Cancelled);
    // Until this is set, take_recovery_job claims no job. It has to be set before the next frame,
    // or the end of the job would be treated as that of an ordinary one.
    restoring = job;
    auto [tx, rx] = channel<json::Value>();
    // Stands in for a client waiting on this job. The receiving end is read after the frames, and
    // must hold a value in all three cases, failure and cancellation included.
    h.app->jobs.waiters.emplace_back(job, tx);
    h.app->ui.status = "before";
    if (c.end == End::Cancelled) {
      // Cancel first, open the latch second. In the other order the job could pass its cancel
      // check and answer 3.
      ASSERT_TRUE(h.app->session->cancel_job(job));
      g_hold->count_down();
    }
    // "next" is the last entry expected in every case, so it marks the end of the whole sequence.
    // Waiting for the first entry instead could compare a log that is still growing.
    ASSERT_TRUE(h.frames_until([&] { return !h.log.empty() && h.log.back() == "next"; }));
    EXPECT_EQ(h.log, c.log);
    EXPECT_EQ(h.app->ui.status, c.status);
    EXPECT_EQ(h.app->ui.status_is_error, c.error);
    // The waiting client has its answer before the restore branch runs.
    EXPECT_TRUE(std::holds_alternative<json::Value>(rx.try_recv()));
    g_hold.reset();
  }
}

TEST(JobSeams, OtherJobsAndEmptySlotsTakeTheOrdinaryRoad) {
  struct Case {
    bool recovery_slots;   // restore slots filled, but for another job
    int redevelop;         // 0 empty slot, 1 declines, 2 takes the event
    std::string status;
    std::vector<std::string> log;
  };
  // The job text "Restore" appears in the status only when redevelop_event is empty or declines.
  // When it takes the event, the status stays "before". No case expects "next": a
  // take_recovery_job that answers nothing must not start another restore.
  const Case cases[] = {
      {false, 0, "Restore", {}},
      {true, 1, "Restore", {"take?", "redevelop"}},
      {true, 2, "before", {"take?", "redevelop"}},
      {false, 2, "before", {"redevelop"}},
  };
  for (const Case& c : cases) {
    Harness h;
    h.frame();
    if (c.recovery_slots) {
      h.app->seams.take_recovery_job = [&](BrevantoApp&, JobId) -> std::optional<std::string> {
        h.log.push_back("take?");
        return std::nullopt;
      };
      h.app->seams.start_next_recovery = [&](BrevantoApp&) { h.log.push_back("next"); };
    }
    // Left unset for 0, so the empty slot itself is tested. The flag is captured by value: 1 gives
    // false, which declines the event, and 2 gives true, which takes it.
    if (c.redevelop != 0)
      h.app->seams.redevelop_event = [&, takes = c.redevelop == 2](BrevantoApp&, const JobEvent& e) {
        EXPECT_EQ(e.command, "test.seams.job");
        h.log.push_back("redevelop");
        return takes;
      };
    (void)h.start("value", false);
    // Wipes whatever starting the job may have written, so a later change of the text comes from
    // the frames below.
    h.app->ui.status = "before";
    // Two ways to stop are needed: with an empty slot only the status changes, and with a slot
    // that takes the event only the log does.
    ASSERT_TRUE(h.frames_until([&] {
      return h.app->ui.status != "before" || (!h.log.empty() && h.log.back() == "redevelop");
    }));
    // One more frame, so that a second call for the same job or a late change of the status would
    // show in the checks.
    h.frame();
    EXPECT_EQ(h.app->ui.status, c.status);
    EXPECT_EQ(h.log, c.log);
  }
}

TEST(ThemeChange, FreesTheCheckerTextureSoTheCanvasBuildsItAgain) {
  Harness h;
  // Two textures are loaded so the test can tell freeing the checker from freeing everything. The
  // checker needs 16 bytes: 2 x 2 pixels of 4 bytes each. Emptying the delta afterwards leaves
  // only later changes for the checks.
  ui::TextureManager& textures = h.ctx.textures();
  auto other = textures.load("other", 1, 1, {0, 0, 0, 0});
  auto checker = textures.load("checker", 2, 2, std::vector<std::uint8_t>(16, 255));
  ASSERT_TRUE(other && checker);
  (void)textures.take_delta();
  h.app->checker_texture = *checker;
  // Through the preference (set_theme) and directly; without a texture nothing is freed.
  h.app->set_theme(h.ctx, 3);
  EXPECT_FALSE(h.app->checker_texture);
  EXPECT_FALSE(textures.info(*checker));
  EXPECT_TRUE(textures.info(*other));
  EXPECT_EQ(textures.take_delta().free, std::vector<std::uint64_t>{*checker});
  // The texture id was cleared by the first change, so this second change of theme has nothing to
  // free and the other texture remains alone.
  h.app->apply_theme(h.ctx, 5);
  EXPECT_TRUE(textures.take_delta().free.empty());
  EXPECT_EQ(textures.count(), 1u);
  // An unknown theme changes nothing, the texture included.
  h.app->checker_texture = *other;
  h.app->apply_theme(h.ctx, 200);
  EXPECT_EQ(h.app->checker_texture, *other);
  EXPECT_TRUE(textures.info(*other));
}

TEST(LogicPass, FontPreviewAndDesktopEventsRunInTheirPlaces) {
  Harness h;
  BrevantoApp& app = *h.app;
  std::vector<std::string>& log = h.log;
  app.seams.sync_views = [&](BrevantoApp&) { log.push_back("sync_views"); };
  app.seams.font_preview = [&](BrevantoApp&, ui::Context&) { log.push_back("font_preview"); };
  app.seams.gpu_check = [&](BrevantoApp&, ui::Context&) { log.push_back("gpu_check"); };
  app.seams.shortcuts = [&](BrevantoApp&, ui::Context&) { log.push_back("shortcuts"); };
  app.services.opened_files = std::make_shared<OpenedFiles>();
  app.seams.open_bytes = [&](BrevantoApp&, const std::string& name, std::vector<std::uint8_t>)
      -> std::optional<std::string> {
    log.push_back("open_bytes " + name);
    return std::nullopt;
  };
  std::vector<OsEvent> pending;
  // Hands the events over and leaves the list empty, so each batch is delivered once and the
  // following frame finds nothing pending.
  app.services.os_events = [&] {
    log.push_back("os_events");
    return std::exchange(pending, {});
  };
  app.seams.open_paths = [&](BrevantoApp&, const std::vector<std::string>& paths) {
    std::string line = "open_paths";
    for (const std::string& p : paths) line += " " + p;
    log.push_back(line);
    return paths.size();
  };
  app.seams.poll_file_dialog = [&](BrevantoApp&, ui::Context&) { log.push_back("poll"); };
  // The opening frame runs with nothing pending and its log is thrown away, so the lists below
  // describe one later frame only.
  h.frame();
  log.clear();

  app.services.opened_files->files.emplace_back("x.png", std::vector<std::uint8_t>{1});
  pending = {os_event::Open{{"/a b.png", "/c.png"}}, os_event::Quit{}, os_event::Open{{"/d.png"}}};
  const ui::FullOutput out = h.frame();
  // The first nine entries belong to the logic pass, the last two to the drawing pass, which
  // checks the GPU and polls the file dialog again. Files already read come before desktop events,
  // and the Quit between two Opens doesn't stop the second.
  const std::vector<std::string> want = {
      "sync_views", "font_preview", "gpu_check", "shortcuts", "open_bytes x.png", "os_events",
      "open_paths /a b.png /c.png", "open_paths /d.png", "poll", "gpu_check", "poll"};
  EXPECT_EQ(log, want);
  // One window command per event, in the order of the events: each Open brings the window forward
  // and Quit closes it. Both paths of the first Open share a single Focus.
  ASSERT_EQ(out.commands.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<ui::viewport::Focus>(out.commands[0]));
  EXPECT_TRUE(std::holds_alternative<ui::viewport::Close>(out.commands[1]));
  EXPECT_TRUE(std::holds_alternative<ui::viewport::Focus>(out.commands[2]));
  EXPECT_TRUE(out.close);
  EXPECT_EQ(out.repaint_after, 0.0);

  // Nothing pending: no window command; without the slots nothing is asked.
  log.clear();
  EXPECT_TRUE(h.frame().commands.empty());
  EXPECT_EQ(std::count(log.begin(), log.end(), "os_events"), 1);
  app.services.os_events = nullptr;
  app.seams.font_preview = nullptr;
  log.clear();
  EXPECT_TRUE(h.frame().commands.empty());
  EXPECT_EQ(log, (std::vector<std::string>{"sync_views", "gpu_check", "shortcuts", "poll",
                                           "gpu_check", "poll"}));
}

// Input for one frame: a move to the point, then a button event if press is given, true for down
// and false for up. The move comes first so that the button acts at the new position.
ui::RawInput pointer_at(ui::Vec2 at, std::optional<bool> press = std::nullopt,
                        ui::PointerButton button = ui::PointerButton::Primary) {
  ui::RawInput raw;
  raw.events.push_back(ui::event::PointerMoved{at});
  if (press) raw.events.push_back(ui::event::PointerButtonEv{at, button, *press, {}});
  return raw;
}

TEST(LogicPass, OddDesktopOpenRequestsReachTheOpenerAndFocusTheWindow) {
  // Whatever the paths, they go to the opener unchanged (it reports what fails), and the
  // window comes forward; without an opener only the window comes forward.
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    bool opener;
  };
  const Case cases[] = {
      {"no paths", {}, true},
      {"an empty path", {""}, true},
      {"a relative path", {"a.png"}, true},
      {"a directory", {"/"}, true},
      {"invalid UTF-8", {std::string("/\xff\xfe.png"), std::string(1, '\0')}, true},
      {"no opener", {"/a.png"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    BrevantoApp& app = *h.app;
    // Keeps one list per call, so the comparison below checks the number of calls as well as the
    // paths.
    std::vector<std::vector<std::string>> opened;
    std::vector<OsEvent> pending;
    app.services.os_events = [&] { return std::exchange(pending, {}); };
    if (c.opener)
      app.seams.open_paths = [&](BrevantoApp&, const std::vector<std::string>& paths) {
        opened.push_back(paths);
        // Reports that nothing was opened, and the window must still come forward.
        return std::size_t{0};
      };
    h.frame();
    pending = {os_event::Open{c.paths}};
    const ui::FullOutput out = h.frame();
    if (c.opener) {
      EXPECT_EQ(opened, std::vector<std::vector<std::string>>{c.paths});
    }
    ASSERT_EQ(out.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ui::viewport::Focus>(out.commands[0]));
    EXPECT_FALSE(out.close);
  }
}

TEST(DrawingPass, ResizeEdgesHandDragsToTheWindowSystem) {
  using C = ui::CursorIcon;
  struct Case {
    ui::Vec2 at;
    std::optional<ResizeEdge> edge;
    C cursor;
  };
  // The window is 1280 x 720; edges are 8 points deep, corners 12 points square.
  const Case cases[] = {
      {{640, 3}, ResizeEdge::North, C::ResizeVertical},
      {{640, 716}, ResizeEdge::South, C::ResizeVertical},
      {{3, 360}, ResizeEdge::West, C::ResizeHorizontal},
      {{1277, 360}, ResizeEdge::East, C::ResizeHorizontal},
      {{10, 4}, ResizeEdge::NorthWest, C::ResizeNwSe},  // the corner lies above the edge
      {{1270, 5}, ResizeEdge::NorthEast, C::ResizeNeSw},
      {{4, 710}, ResizeEdge::SouthWest, C::ResizeNeSw},
      {{1275, 715}, ResizeEdge::SouthEast, C::ResizeNwSe},
      {{640, 9}, std::nullopt, C::Default},
      {{640, 360}, std::nullopt, C::Default},
  };
  for (const Case& c : cases) {
    Harness h;
    BrevantoApp& app = *h.app;
    app.seams = {};  // no chrome: only the handles sense the pointer
    // Turns the handles on; the next test shows that with this false no edge reacts.
    app.title_bar_hand_off = true;
    std::vector<ResizeEdge> begun;
    std::uint64_t begun_pass = 0;
    int reshown = 0;
    app.seams.begin_window_resize = [&](BrevantoApp&, ui::Context& ctx, ResizeEdge e) {
      begun.push_back(e);
      begun_pass = ctx.pass_number();
    };
    app.seams.reshow_cursor_after_resize = [&](BrevantoApp&, ui::Context&) { ++reshown; };
    h.frame();
    EXPECT_EQ(h.frame(pointer_at(c.at)).cursor, c.cursor) << c.at.x << "," << c.at.y;
    h.frame(pointer_at(c.at, true));
    // Counts the hover and the press. The opening frame is not part of the expected number; each
    // drag frame below adds one.
    int drawn = 2;
    // Drag towards the middle until the window system is asked (or a few frames pass).
    ui::Vec2 p = c.at;
    // Each step moves 5 points towards the middle on both axes: from 640,3 the pointer goes to
    // 635,8 and then 630,13. The loop stops at the first request, so a second one in the same
    // frame would still show in the list.
    for (int i = 0; i < 4 && begun.empty(); ++i) {
      p = {p.x + (p.x < 640 ? 5.0f : -5.0f), p.y + (p.y < 360 ? 5.0f : -5.0f)};
      h.frame(pointer_at(p));
      ++drawn;
      if (!begun.empty()) {
        // Right after the request the record in temporary memory must carry the number of the pass
        // that made it and must not be marked delivered yet.
        const auto* rec = h.ctx.memory().get_temp<titlebar::HandOff>(titlebar::hand_off_id());
        ASSERT_NE(rec, nullptr);
        EXPECT_FALSE(rec->delivered);
        EXPECT_EQ(rec->pass, begun_pass);
      }
    }
    if (c.edge)
      EXPECT_EQ(begun, std::vector<ResizeEdge>{*c.edge}) << c.at.x << "," << c.at.y;
    else
      EXPECT_TRUE(begun.empty()) << c.at.x << "," << c.at.y;
    EXPECT_EQ(reshown, drawn);  // on every drawn frame
  }
}

TEST(DrawingPass, NoResizeEdgesUnderTheSystemTitleBarOrWhenTheWindowFillsTheScreen) {
  struct Case {
    bool own_title_bar, fills;
    bool reshow;
  };
  // The first case has no handles at all, so the cursor slot is never called. The second has them
  // but fills the screen: no resize begins, yet the cursor slot is still called.
  for (const Case c : {Case{false, false, false}, Case{true, true, true}}) {
    Harness h;
    BrevantoApp& app = *h.app;
    app.seams = {};
    app.title_bar_hand_off = c.own_title_bar;
    int begun = 0, reshown = 0;
    app.seams.window_fills_screen = [&](BrevantoApp&, ui::Context&) { return c.fills; };
    app.seams.begin_window_resize = [&](BrevantoApp&, ui::Context&, ResizeEdge) { ++begun; };
    app.seams.reshow_cursor_after_resize = [&](BrevantoApp&, ui::Context&) { ++reshown; };
    h.frame();
    EXPECT_EQ(h.frame(pointer_at({640, 3})).cursor, ui::CursorIcon::Default);
    h.frame(pointer_at({640, 3}, true));
    // Drags 640,3 down through y 10, 20 and 30, a movement that would start a resize at the top
    // edge if the handles were active.
    for (float y = 10; y < 40; y += 10) h.frame(pointer_at({640, y}));
    EXPECT_EQ(begun, 0);
    EXPECT_EQ(reshown > 0, c.reshow);
  }
}

TEST(DrawingPass, LateStepsRunInTheirPlaces) {
  Harness h;
  BrevantoApp& app = *h.app;
  app.seams = {};
  std::vector<std::string> log;
  // Makes a fake that logs its own name. The name is captured by value because the parameter is
  // gone by the time the slot is called; the log is captured by reference so that all the steps
  // write to one list.
  auto step = [&](const char* name) {
    return [&log, name](BrevantoApp&, ui::Context&) { log.push_back(name); };
  };
  app.title_bar_hand_off = true;
  app.seams.windows.push_back([&](BrevantoApp&, ui::Ui&) { log.push_back("windows"); });
  app.seams.reshow_cursor_after_resize = step("edges");
  app.seams.gpu_check = step("gpu_check");
  app.seams.persist_brush_picker = step("persist_brush_picker");
  app.seams.tool_options_changed = [&](BrevantoApp&) -> std::optional<json::Value> {
    log.push_back("tool_options");
    return std::nullopt;
  };
  app.seams.stroke_editor = [&](BrevantoApp&) -> std::optional<std::string> {
    log.push_back("stroke_editor");
    return std::nullopt;
  };
  app.seams.sync_native_menu = step("sync_native_menu");
  app.seams.poll_file_dialog = [&](BrevantoApp&, ui::Context&) { log.push_back("poll"); };
  h.frame();
  log.clear();
  h.frame();
  // The logic pass asks for GPU health and the file dialog first.
  const std::vector<std::string> want = {
      "gpu_check", "poll", "windows", "edges", "gpu_check", "persist_brush_picker",
      "tool_options", "stroke_editor", "sync_native_menu", "poll"};
  EXPECT_EQ(log, want);
}

TEST(DrawingPass, ToolOptionsAreStoredWhenTheyChangeAndNoButtonIsHeld) {
  Harness h;
  BrevantoApp& app = *h.app;
  std::optional<json::Value> answer;
  int asked = 0;
  app.seams.tool_options_changed = [&](BrevantoApp&) {
    ++asked;
    // Gives each answer once, then reports no change, so later frames can't store the same options
    // again.
    return std::exchange(answer, std::nullopt);
  };
  const json::Value size5 = json::Object{{"brush_size", 5}};
  const json::Value two = json::Object{{"brush_size", 5}, {"feather", 2}};
  struct Step {
    std::optional<json::Value> answer;
    std::optional<ui::PointerButton> held;
    json::Value stored;
    std::uint64_t revisions;  // preference revisions added
    int asked;
  };
  // Steps build on each other. The one with Secondary held still shows size5 while the button is
  // down, but stores two after release; that is why the Extra2 step starts from two. It then
  // leaves size5, so storing two again counts as one revision.
  const Step steps[] = {
      {std::nullopt, std::nullopt, json::Value(), 0, 1},  // unchanged options
      {size5, std::nullopt, size5, 1, 1},
      {size5, std::nullopt, size5, 0, 1},  // an equal value changes nothing
      {two, ui::PointerButton::Secondary, size5, 0, 0},
      {size5, ui::PointerButton::Extra2, two, 0, 0},
      {two, std::nullopt, two, 1, 1},
      {json::Value(), std::nullopt, json::Value(), 1, 1},  // all back to the defaults
  };
  h.frame();
  int n = 0;
  for (const Step& st : steps) {
    SCOPED_TRACE(n++);
    // The press gets its own frame, before the answer and the counter are set, so the frame under
    // test begins with the button already down.
    if (st.held) h.frame(pointer_at({300, 300}, true, *st.held));
    answer = st.answer;
    asked = 0;
    const std::uint64_t before = app.session->prefs_revision;
    h.frame(pointer_at({300, 300}));
    EXPECT_EQ(asked, st.asked);
    EXPECT_EQ(app.session->prefs_revision - before, st.revisions);
    EXPECT_EQ(app.session->prefs->tool_options, st.stored);
    if (st.held) {
      // Asked once the button is up.
      h.frame(pointer_at({300, 300}, false, *st.held));
      h.frame(pointer_at({300, 300}));
      // The counter covers the release frame and the one after it, and expects one question for
      // both together.
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(app.session->prefs->tool_options, *st.answer);
    }
  }
}

TEST(DrawingPass, TheStrokeEditorIsDroppedWhenItWasNotDrawnThisPass) {
  Harness h;
  BrevantoApp& app = *h.app;
  std::optional<std::string> editor;
  enum class Draw { Now, Stale, Not };
  Draw draw = Draw::Now;
  std::vector<std::string> dropped;
  app.seams.stroke_editor = [&](BrevantoApp&) { return editor; };
  app.seams.drop_stroke_editor = [&](BrevantoApp&, ui::Context&) {
    dropped.push_back(*editor);
    editor.reset();
  };
  app.seams.windows.push_back([&](BrevantoApp&, ui::Ui& ui) {
    if (!editor || draw == Draw::Not) return;
    // Does what a drawn editor does: it notes the current pass number under the editor's id. A
    // stale note carries the number before, which must count as not drawn. Windows run before the
    // stroke editor step, so a note made now is seen in the same pass.
    const std::uint64_t pass = ui.ctx().pass_number();
    ui.ctx().memory().insert_temp(stroke_editor_rendered_id(*editor),
                                  draw == Draw::Now ? pass : pass - 1);
  });
  h.frame();
  struct Case {
    std::optional<std::string> editor;
    Draw draw;
    std::vector<std::string> dropped;
  };
  const Case cases[] = {
      {std::nullopt, Draw::Not, {}},
      {"pen-stroke", Draw::Now, {}},
      {"pen-stroke", Draw::Stale, {"pen-stroke"}},
      {"tool-stroke", Draw::Not, {"tool-stroke"}},
  };
  for (const Case& c : cases) {
    editor = c.editor;
    draw = c.draw;
    dropped.clear();
    h.frame();
    // A second frame shows that a drawn editor survives repeated passes and that a dropped one is
    // dropped only once, since the fake clears the name.
    h.frame();
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(editor.has_value(), c.dropped.empty() && c.editor.has_value());
  }
  // Without the slot that drops it, nothing else happens.
  app.seams.drop_stroke_editor = nullptr;
  editor = "tool-stroke";
  draw = Draw::Not;
  h.frame();
  EXPECT_EQ(editor, "tool-stroke");
}

}  // namespace app_seams_test
}  // namespace brevanto::interface
