// The application core driven as the window drives it, without a window: the command road
// into the session, background jobs seen from the interface, control requests, synthetic
// input, the first frames and the settling of automation requests.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "raster/surface.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/panels/actions/actions.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/display/canvas/stylus_feed.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/files/file_open.hpp"
#include "interface/display/screen_picker/screen_picker.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/core/hand_off.hpp"
#include "interface/program/host.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"
#include "interface/tests/job_waits.hpp"

namespace brevanto::interface {
namespace app_test {

// The seams as the program fills them before the panels exist: the basic chrome.
Seams chrome_seams() {
  // Each call builds a fresh set of hooks, so a test can overwrite those of its own application
  // without touching another's.
  Seams seams;
  install_basic_chrome(seams);
  return seams;
}

// The gate the job's work waits at (null: none).
std::shared_ptr<std::latch> g_gate;

// {"end": "value" (7) | "fail"}: a background job labelled "Held".
brevanto::CommandResult run_job(Session& s, const json::Value& p) {
  const json::Value* end = p.find("end");
  const bool fail = end != nullptr && end->if_string() && *end->if_string() == "fail";
  // The work takes its own copy of the shared pointer. Tests reset g_gate while the job's thread
  // may still be at the latch, and this copy keeps the latch alive until the work is gone.
  auto gate = g_gate;
  return jobs::run(
      s, "Held", false,
      [gate, fail](JobCtx& ctx) -> std::expected<int, EngineError> {
        // The wait comes before the cancellation check, so a cancel that arrives while the job is
        // held is seen as soon as the gate opens. Without a gate the job runs straight through.
        if (gate) gate->wait();
        if (fail || ctx.is_cancelled()) return std::unexpected(EngineError::failed("it broke"));
        // The 7 passes to the second function, which turns it into JSON on the session's side. An
        // inline run returns it as the plain answer 7; a background run delivers it to waiters as
        // {"ok": true, "result": 7}.
        return 7;
      },
      [](Session&, int v) -> brevanto::CommandResult { return json::Value(v); });
}
// Hands the parameters back whatever their JSON type, so a test can compare the answer with what
// it sent and see whether the road altered it.
brevanto::CommandResult echo(Session&, const json::Value& p) { return p; }
brevanto::CommandResult refuse(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("refused here"));
}
// No text means there is no reason to hold the command back, so the test commands run even in a
// session without a document.
std::optional<std::string> always(const Session&) { return std::nullopt; }

std::vector<CommandSpec> specs() {
  return {{"test.app.job", "Job", {}, "{}", always, run_job, std::nullopt, true},
          {"test.app.echo", "Echo", {}, "{}", always, echo, std::nullopt, true},
          {"test.app.refuse", "Refuse", {}, "{}", always, refuse, std::nullopt, true}};
}
// A namespace-scope object, constructed before main starts the tests. Nothing else here refers to
// specs(), so the three test.app commands can be reached only because this object exists.
const commands::CommandFamily kFamily(951, specs);

// Makes a real JSON object even from an empty list: obj({}) is an empty object, while
// json::Value() is null. The mask target cases depend on that difference.
json::Value obj(json::Object o) { return json::Value(std::move(o)); }

// create_app takes its job mode from the environment, so the flag is set again afterwards. A test
// that uses this helper therefore gets the mode it asked for, whatever BREVANTO_INLINE_JOBS holds
// in the shell that runs it.
std::unique_ptr<BrevantoApp> make_app(bool background = true) {
  auto app = create_app(std::make_unique<Session>(), Services{}, chrome_seams());
  app->background_jobs = background;
  return app;
}

// An interface context with the application's raw-input hook, as the window has it.
struct TestWindow {
  // Tests declare this after the application, so it is destroyed first and the hook does not
  // outlive the application it was built from. Keep that order in new tests.
  ui::Context ctx;
  std::shared_ptr<RawInputHook> hook;
  explicit TestWindow(BrevantoApp& app) : hook(std::make_shared<RawInputHook>(app)) {
    ctx.add_plugin(hook);
  }
};

// One frame as the window runs it: the raw-input hook, the logic pass, the drawing pass.
ui::FullOutput frame(BrevantoApp& app, ui::Context& ctx, ui::RawInput raw = {}) {
  // The order is that of the real window: begin_pass takes in the input before the logic pass
  // runs, and the output, with its repaint request and viewport commands, is complete only at
  // end_pass. The first frame of a new application draws nothing, so tests that look at drawing
  // run at least two.
  ctx.begin_pass(std::move(raw));
  app.logic_pass(ctx);
  app.draw_pass(ctx.begin_widgets());
  return ctx.end_pass();
}

// Frames until `done` holds or ten seconds pass (the job threads end on their own time).
template <class F>
bool frames_until(BrevantoApp& app, ui::Context& ctx, F done) {
  // The steady clock keeps a change of the system time from cutting the wait short or stretching
  // it. The condition is checked before the first frame, so one that already holds costs no frame
  // at all.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) {
    frame(app, ctx);
    std::this_thread::yield();
  }
  // The condition is evaluated once more here, after it has ended the loop. One that consumes
  // something, such as a message from a channel, must therefore remember its success, or this last
  // call reports false.
  return done();
}

// Each logic pass takes the pen samples that came since the last one, so that a frame's
// pointer events are paired with their own samples only.
TEST(FrameLogic, EachPassTakesThePenSamplesThatCameWithIt) {
  auto app = make_app();
  TestWindow w(*app);
  stylus::StylusFeed& feed = *app->canvas.stylus;
  // Two samples arrive before a single frame, so the feed has to queue them: if the second
  // replaced the first, only one would reach the pass. 0.25 and 0.5 are exact in binary, so the
  // pressures can be compared with plain equality.
  feed.set(tablet::Sample{0.25f, 0, 0, 0, false});
  feed.set(tablet::Sample{0.5f, 0, 0, 0, false});
  frame(*app, w.ctx);
  ASSERT_EQ(app->canvas.pen->frame_samples.size(), 2u);
  EXPECT_EQ(app->canvas.pen->frame_samples[1].pressure, 0.5f);
  // The pass must empty the feed as well as copy from it; samples left behind would turn up again
  // in the next frame and be paired with the wrong pointer events.
  EXPECT_TRUE(feed.take_pending().empty());
  frame(*app, w.ctx);
  EXPECT_TRUE(app->canvas.pen->frame_samples.empty()) << "none came with the second frame";
}

// Runs a series of commands through one application and checks the three traces of each run: the
// answer, the status line and the journal. A success adds one journal entry and a failure adds
// none, while the last command's id is recorded in both cases.
TEST(CommandRoad, ReachesTheSessionAndKeepsTheStatusLine) {
  auto app = make_app();
  struct Case {
    std::string id;
    json::Value params;
    bool ok;
    std::string text;  // the failure text, or the echoed member "x"
  };
  // The order matters. The second echo follows two failures, so it finds an error on the status
  // line and has to clear it; the first echo alone would pass even if nothing were ever cleared.
  const Case cases[] = {
      {"test.app.echo", obj({{"x", "one"}}), true, "one"},
      {"test.app.refuse", obj({}), false, "refused here"},
      {"no.such.command", obj({}), false, ""},
      {"test.app.echo", obj({{"x", "two"}}), true, "two"},
      {"view.zoomIn", obj({}), false, "no document"},
      {"view.actualPixels", obj({}), false, "no document"},
  };
  for (const Case& c : cases) {
    const std::size_t journal = app->session->journal.size();
    const CommandResult r = app->run(c.id, c.params);
    ASSERT_EQ(r.has_value(), c.ok) << c.id;
    EXPECT_EQ(app->perf.last_command, c.id);
    if (c.ok) {
      EXPECT_EQ(r->find("x")->if_string() ? *r->find("x")->if_string() : "", c.text);
      // A success clears the error status the failure before it left.
      EXPECT_EQ(app->ui.status, "");
      EXPECT_FALSE(app->ui.status_is_error);
      EXPECT_EQ(app->session->journal.size(), journal + 1) << c.id;
    } else {
      // An empty text leaves the wording of the failure open. The status line must still show
      // exactly the error that was returned, which the check below covers for every failing case.
      if (!c.text.empty()) {
        EXPECT_EQ(r.error(), c.text);
      }
      EXPECT_EQ(app->ui.status, r.error());
      EXPECT_TRUE(app->ui.status_is_error);
      EXPECT_EQ(app->session->journal.size(), journal) << c.id;
    }
  }
}

// A theme the preferences refuse is a failure on the status line like any other: marked as
// an error, so the next command that succeeds and reports nothing clears it.
TEST(CommandRoad, ARefusedThemeIsAnErrorTheNextSuccessClears) {
  auto app = make_app();
  TestWindow win(*app);
  // The prompt hook is asked about any command before it runs, not just about deletions, so a test
  // can use it to answer a chosen id itself. Here it refuses prefs.set, the command set_theme goes
  // through; the empty optional lets other commands pass.
  app->seams.delete_layer_prompt = [](BrevantoApp&, std::string_view id, const json::Value&) -> Intercepted {
    // The error is wrapped in a CommandResult so that the optional holds a failed answer. An empty
    // optional would mean the opposite: not intercepted, carry on.
    if (id == "prefs.set") return CommandResult(std::unexpected(std::string("preferences are read-only")));
    return std::nullopt;
  };
  app->set_theme(win.ctx, 0);
  EXPECT_EQ(app->ui.status, "preferences are read-only");
  EXPECT_TRUE(app->ui.status_is_error);
  ASSERT_TRUE(app->run("test.app.echo", obj({{"x", "one"}})).has_value());
  EXPECT_EQ(app->ui.status, "");
  EXPECT_FALSE(app->ui.status_is_error);
}

// What a command that wrote files or merged exposures says on the status line.
TEST(CommandRoad, AWrittenSummarySaysWhatWasWrittenOrMade) {
  auto app = make_app(false);
  (void)app->session->add_document(Document::create("Untitled_HDR1", 4, 4, ColorMode::Rgb, SampleType::F32));
  // The index of the document just added. It is written into the merge answer below, because such
  // an answer names its document by index and the summary has to look up the title in the session.
  const std::size_t hdr = app->session->docs.size() - 1;
  const auto parse = [](std::string_view t) {
    auto v = json::parse(t);
    EXPECT_TRUE(v) << t;
    return v ? *v : json::Value();
  };
  struct Case {
    std::string answer;
    std::optional<std::string> text;
  };
  // Three files in /o are summed up as a count and their folder, while a single file is given by
  // its full path. For a merge the number of exposures is the length of "ev", so [0, 1, 2] gives
  // 3. Among the answers without a summary, document 99 is an index the session does not have.
  const Case cases[] = {
      {R"({"errors": [], "files": ["/o/a.jpg", "/o/b.jpg", "/o/c.jpg"]})", "Wrote 3 files to /o"},
      {R"({"files": ["/o/p_0000_A.png"]})", "Wrote /o/p_0000_A.png"},
      {R"({"files": []})", "Wrote no files"},
      {R"({"path": "/o/boards.pdf", "pages": 2})", "Wrote 2 pages to /o/boards.pdf"},
      {R"({"path": "/o/boards.pdf", "pages": 1})", "Wrote 1 page to /o/boards.pdf"},
      {R"({"document": )" + std::to_string(hdr) + R"(, "ev": [0, 1, 2], "mode": "32"})",
       "Merged 3 exposures into Untitled_HDR1"},
      // Answers that do not say what was written: nothing.
      {R"({"document": 99, "ev": [0, 1]})", std::nullopt},
      {R"({"path": "/o/boards.pdf"})", std::nullopt},
      {R"({"files": [1]})", std::nullopt},
      {R"({"written": 2})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(written_summary(parse(c.answer), *app->session), c.text) << c.answer;
  // The commands that write files or merge exposures say so; others keep the status line.
  for (std::string_view id : {"file.automate.lensCorrection", "file.automate.mergeToHdrPro",
                              "file.export.layerCompsToFiles", "file.export.artboardsToFiles",
                              "file.export.artboardsToPdf"})
    EXPECT_TRUE(ui_commands::row_has(id, ui_commands::kReportsWritten)) << id;
  // These commands do not carry the trait. A batch run still reports files it could not write, but
  // through files_not_written, which a later test covers.
  for (std::string_view id : {"file.automate.batch", "file.openAs", "select.all"})
    EXPECT_FALSE(ui_commands::row_has(id, ui_commands::kReportsWritten)) << id;
}

// Batch lens correction of one file: the status line, which said what was opened before,
// says what was written.
TEST(CommandRoad, ABatchLensCorrectionSaysWhatItWrote) {
  testing::TempDir dir;
  const std::filesystem::path in = dir.path / "in", out = dir.path / "out";
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  // The inputs are made with ImageMagick's convert as plain 8 by 6 images. The assertion on its
  // exit status stops the test here if the tool is missing or fails, instead of letting the
  // command fail later for a less obvious reason.
  for (const char* name : {"a.png", "b.png"})
    ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "8x6", "xc:#806040", (in / name).string()}).status, 0);
  // Inline jobs make the command return its final answer, the one that lists the written files. In
  // background mode run would return a pending answer and the status line would be set by a later
  // frame.
  auto app = make_app(false);
  app->ui.status = "Opened photo.png";
  const CommandResult r = app->run(
      "file.automate.lensCorrection",
      obj({{"input", json::Array{(in / "a.png").string(), (in / "b.png").string()}}, {"output", out.string()},
           {"format", "png"}, {"distortion", 10}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(app->ui.status, "Wrote 2 files to " + out.string());
  EXPECT_FALSE(app->ui.status_is_error);
  EXPECT_TRUE(std::filesystem::is_regular_file(out / "a.png"));
  EXPECT_TRUE(std::filesystem::is_regular_file(out / "b.png"));
}

// The interface's own rows carry exactly the id rules the run road used to test.
// Batch over x.jpg and x.png into one folder as PNG: the second output name is the
// first's, so that file is not written, and the status line says so.
TEST(CommandRoad, ARunOverFilesThatLeftOneOutSaysSoOnTheStatusLine) {
  testing::TempDir dir;
  const std::filesystem::path in = dir.path / "in", out = dir.path / "out";
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  for (const char* name : {"x.jpg", "x.png"})
    ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "8x6", "xc:#806040", (in / name).string()}).status, 0);
  auto app = make_app(false);
  // An older error is put on the status line first, so the test shows that the message about this
  // run replaces it and does not merely fill an empty line.
  app->ui.status = "an earlier failure";
  app->ui.status_is_error = true;
  const CommandResult r = app->run(
      "file.automate.batch", obj({{"steps", json::Array{}},
                                  {"input", json::Array{(in / "x.jpg").string(), (in / "x.png").string()}},
                                  {"output", out.string()},
                                  {"format", "png"}}));
  ASSERT_TRUE(r) << r.error();
  // The command as a whole succeeds and lists just the file it wrote. x.jpg and x.png both map to
  // out/x.png; x.jpg comes first in the input list and takes the name, so x.png is the one left
  // out.
  EXPECT_EQ(json::write_compact(*r->find("files")), "[\"" + (out / "x.png").string() + "\"]");
  // The text is built from the answer's errors: the number of files that failed out of those
  // given, then the message of the failure. It is marked as an error although run returned
  // success, so callers must not judge the outcome by has_value alone.
  EXPECT_EQ(app->ui.status, "1 of 2 files failed; " + (in / "x.png").string() + ": not written: " +
                                (out / "x.png").string() + " already holds the result of " + (in / "x.jpg").string() +
                                " from this run (same output name)");
  EXPECT_TRUE(app->ui.status_is_error);
  // Every file written: the status line is cleared as after any success.
  std::filesystem::create_directories(dir.path / "again");
  // One input into a new folder, so no output name can clash. The error of the run before is still
  // on the status line and has to go, although this command reports nothing of its own.
  const CommandResult all = app->run(
      "file.automate.batch", obj({{"steps", json::Array{}}, {"input", json::Array{(in / "x.jpg").string()}},
                                  {"output", (dir.path / "again").string()}, {"format", "png"}}));
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(app->ui.status, "");
  EXPECT_FALSE(app->ui.status_is_error);
  EXPECT_EQ(files_not_written(json::Value(json::Object{{"errors", json::Array{}}, {"files", json::Array{}}})), std::nullopt);
}

// A playback through the command road (a menu, the palette, a key) says on the status line
// which step stopped it, or how many steps it played, as the Actions panel's button does.
TEST(CommandRoad, APlaybackSaysOnTheStatusLineWhichStepStoppedIt) {
  Seams seams = chrome_seams();
  // Without this install actions.play is refused with "actions are not available", as the test of
  // bad commands shows for an application that has the basic chrome alone.
  actions::install(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  app->background_jobs = false;
  ASSERT_TRUE(app->session->execute("file.new", obj({{"width", 8}, {"height", 6}, {"name", "play"}})));
  // The actions are pushed straight into the session's state instead of being recorded. The first
  // has a step that names a layer the new document lacks, so it stops at its only step; the second
  // selects everything and succeeds.
  auto& actions = actions_cmds::state(*app->session).actions;
  actions.push_back(actions_cmds::Action{
      "Hide", {{"layer.setProps", *json::parse(R"({"layer":{"ref":"layer","name":"nope"},"visible":false})")}}, {}});
  actions.push_back(actions_cmds::Action{"Select", {{"select.all", json::Value(json::Object{})}}, {}});
  const CommandResult failed = app->run("actions.play", obj({{"action", "Hide"}}));
  // A playback that stops at a step is still a successful command. The failure sits in the
  // answer's "failed" member, and the status line is derived from that; steps are counted from 1
  // in the text.
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_NE(failed->find("failed"), nullptr);
  EXPECT_EQ(app->ui.status, "Step 1 (layer.setProps) failed: no layer named \"nope\"");
  EXPECT_TRUE(app->ui.status_is_error);
  const CommandResult played = app->run("actions.play", obj({{"action", "Select"}}));
  ASSERT_TRUE(played) << played.error();
  EXPECT_EQ(app->ui.status, "Played 1 step");
  EXPECT_FALSE(app->ui.status_is_error);
}

// Pins down which command ids the run road treats specially and how. The table gives the expected
// roles for every id that has one, plus some that must have none, and the count at the end closes
// it against additions made elsewhere.
TEST(CommandRoad, InterfaceRowsHoldTheRolesOfTheirIds) {
  using namespace ui_commands;
  struct Case {
    std::string_view id;
    std::uint32_t roles;
    ViewAnswer view;
  };
  // The run road's roles among a row's traits.
  constexpr std::uint32_t kRoadRoles = kResetsSymmetry | kPastes | kAnswersView | kPlaysAction | kMakesWorkPath |
                                       kExportsClipboard | kTakesMaskTarget | kSaves | kSavesAs;
  // The defaults describe an id without a row, so an unknown command compares equal to a row that
  // has no role.
  struct AppCommand {
    std::uint32_t roles = kNoRowTrait;
    ViewAnswer view = ViewAnswer::None;
  };
  // Other traits, such as the one for reporting written files, are masked out. A row can gain or
  // lose those without upsetting this test.
  auto app_command = [&](std::string_view id) {
    const CommandRow* row = find_row(id);
    return row != nullptr ? AppCommand{row->traits & kRoadRoles, row->view} : AppCommand{};
  };
  // Lookup must not be loose: "edit.copy " with a trailing space and "view.zoom", the beginning of
  // a real id, get no role. A command wrongly given one would, for instance, export the clipboard
  // or be answered by the view.
  const Case cases[] = {
      {"paint.setSymmetry", kResetsSymmetry, ViewAnswer::None},
      {"paint.symmetryDisable", kResetsSymmetry, ViewAnswer::None},
      {"paint.symmetryFromPath", kResetsSymmetry, ViewAnswer::None},
      {"edit.paste", kPastes, ViewAnswer::None},
      {"edit.pasteSpecial.pasteInPlace", kPastes, ViewAnswer::None},
      {"file.newFromClipboard", kPastes, ViewAnswer::None},
      {"view.zoomIn", kAnswersView, ViewAnswer::ZoomIn},
      {"view.zoomOut", kAnswersView, ViewAnswer::ZoomOut},
      {"view.fitOnScreen", kAnswersView, ViewAnswer::FitOnScreen},
      {"view.actualPixels", kAnswersView, ViewAnswer::ActualPixels},
      {"actions.play", kPlaysAction, ViewAnswer::None},
      {"select.toWorkPath", kMakesWorkPath, ViewAnswer::None},
      {"edit.cut", kExportsClipboard, ViewAnswer::None},
      {"edit.copy", kExportsClipboard, ViewAnswer::None},
      {"edit.copyMerged", kExportsClipboard, ViewAnswer::None},
      {"select.float", kTakesMaskTarget, ViewAnswer::None},
      {"file.save", kSaves, ViewAnswer::None},
      {"file.saveAs", kSavesAs, ViewAnswer::None},
      // Near misses and engine commands have no roles.
      {"edit.pasteSpecial.pasteInto", kNoRowTrait, ViewAnswer::None},
      {"view.zoom", kNoRowTrait, ViewAnswer::None},
      {"edit.copy ", kNoRowTrait, ViewAnswer::None},
      {"select.all", kNoRowTrait, ViewAnswer::None},
      {"", kNoRowTrait, ViewAnswer::None},
  };
  for (const Case& c : cases) {
    const AppCommand row = app_command(c.id);
    EXPECT_EQ(row.roles, c.roles) << c.id;
    EXPECT_EQ(row.view, c.view) << c.id;
  }
  std::size_t with_roles = 0;
  for (const CommandRow* row : command_registry().rows())
    if ((row->traits & kRoadRoles) != 0) {
      // Rows with a role must match their id exactly. A looser match would hand the role to other
      // ids that happen to fit the pattern.
      ++with_roles;
      EXPECT_EQ(row->match, Match::Exact) << row->id;
    }
  // The table above holds 18 ids with a role: 3 for symmetry, 3 that paste, 4 for the view, 3 that
  // export the clipboard, and one each for playing, work path, mask target, save and save as. A
  // new row with a role fails here until the table and this number are extended.
  EXPECT_EQ(with_roles, 18u);
}

// A filter that runs at once, with no job, names itself on the status line as a job's end
// does, in place of the filter that ran before it; a command that is no filter leaves the
// status line alone.
TEST(CommandRoad, AFilterThatRunsAtOnceNamesItselfOnTheStatusLine) {
  auto app = make_app();
  ASSERT_TRUE(app->session->execute("file.new", obj({{"width", 8}, {"height", 6}})));
  app->ui.status = "Gaussian Blur";
  ASSERT_TRUE(app->run("filter.render.clouds", obj({})));
  EXPECT_EQ(app->ui.status, "Clouds");
  EXPECT_FALSE(app->ui.status_is_error);
  // A success clears an error text, but "Clouds" is ordinary text, so a command with nothing to
  // report must leave it where it is.
  ASSERT_TRUE(app->run("select.all", obj({})));
  EXPECT_EQ(app->ui.status, "Clouds");
}

// The view commands are answered from the interface's own view record, yet they are journalled
// like the others. The first part shows that an open document is not enough: without a view record
// for it the command is refused.
TEST(CommandRoad, ViewCommandsChangeTheActiveViewAndAreRecorded) {
  auto app = make_app();
  ASSERT_TRUE(app->session->execute("file.new", obj({{"width", 8}, {"height", 6}})));
  // Without a view record for the active document.
  EXPECT_EQ(app->run("view.zoomIn", obj({})).error(), "no document view");
  // Views are matched to documents by index, so the list must be as long as the session's before
  // views can be looked up through the active document's index.
  app->ui.views.resize(app->session->docs.size());
  // Doubling and halving keep each zoom an exact float, so the expected values can be compared
  // with plain equality.
  app->seams.zoom_step = [](int dir, std::array<std::uint32_t, 2>, float zoom) {
    return dir > 0 ? zoom * 2.0f : zoom / 2.0f;
  };
  struct Case {
    std::string id;
    float zoom;
    bool fit;
  };
  // The cases share one view and build on each other. The zoom goes from 1 to 2, 4 and back to 2;
  // fitting leaves it at 2 and only marks the fit as pending; actual pixels sets 1 and withdraws
  // that mark. Reordering them changes the expected numbers.
  const Case cases[] = {{"view.zoomIn", 2.0f, false},     {"view.zoomIn", 4.0f, false},
                        {"view.zoomOut", 2.0f, false},    {"view.fitOnScreen", 2.0f, true},
                        {"view.actualPixels", 1.0f, false}};
  for (const Case& c : cases) {
    // Set again before each command, because each of them must withdraw a pending fill. Otherwise
    // a fill still waiting could override the zoom the user has just chosen.
    app->ui.views[*app->session->active].fill_pending = true;
    const std::size_t journal = app->session->journal.size();
    ASSERT_TRUE(app->run(c.id, obj({})).has_value()) << c.id;
    const View& v = app->ui.views[*app->session->active];
    EXPECT_EQ(v.zoom, c.zoom) << c.id;
    EXPECT_EQ(v.fit_pending, c.fit) << c.id;
    EXPECT_FALSE(v.fill_pending) << c.id;
    ASSERT_EQ(app->session->journal.size(), journal + 1);
    EXPECT_EQ(app->session->journal.back().id, c.id);
  }
}

// Follows the mask target through its whole life: no mask, a new mask that becomes the target,
// commands routed to it, an alpha channel in its place, the return to the layer, and finally a
// target whose mask has been deleted.
TEST(CommandRoad, LayerMaskTargetingRoutesCommandsAndSwapsTheColourPair) {
  auto app = make_app();
  ASSERT_TRUE(app->session->execute(
      "file.new", obj({{"width", 8}, {"height", 6}, {"background", "transparent"}})));
  const Rgba black{0, 0, 0, 1}, white{1, 1, 1, 1};
  EXPECT_EQ(app->session->tool.foreground, black);
  // No mask yet: nothing is routed to it.
  EXPECT_FALSE(app->layer_mask_targeted());
  // Without a targeted mask the parameters come back unchanged, even for a filter that would
  // otherwise receive a target.
  EXPECT_EQ(app->with_mask_target("filter.blur.gaussianBlur", obj({})), json::Value(obj({})));
  ASSERT_TRUE(app->run("layer.layerMask.revealAll", obj({})).has_value());
  EXPECT_TRUE(app->ui.mask_targeted);
  // This reference is used to the end of the test, which opens and closes no other document.
  DocState& st = *app->session->active_state();
  st.channel_view.target = ChannelView::Target::Composite;
  // The flag and the channel view are set separately, and this call brings the rest of the state
  // into line with them. It is also where the tool's colours change over, so it has to run after
  // either of them is changed by hand.
  app->sync_mask_targets();
  EXPECT_TRUE(app->layer_mask_targeted());
  // Targeting the mask brought in the mask colours.
  EXPECT_TRUE(app->session->tool.mask_colors);
  EXPECT_EQ(app->session->tool.foreground, white);
  struct Case {
    std::string id;
    json::Value params, want;
  };
  const json::Value mask = obj({{"target", "mask"}});
  // For a command that can work on a mask, "target": "mask" is added to the parameters, and absent
  // parameters become an object holding just that. A target the caller named is kept, so "pixels"
  // stays "pixels"; layer.new takes no mask target and is left alone.
  const Case cases[] = {
      {"filter.blur.gaussianBlur", obj({{"radius", 2}}), obj({{"radius", 2}, {"target", "mask"}})},
      {"image.adjustments.invert", json::Value(), mask},
      {"select.float", json::Value(), mask},
      // Parameters that are neither absent nor an object stay as they came, for the command
      // to refuse.
      {"select.float", json::Value(3), json::Value(3)},
      {"image.adjustments.levels", json::Value(json::Array{json::Value(1), json::Value(2)}),
       json::Value(json::Array{json::Value(1), json::Value(2)})},
      {"image.adjustments.levels", json::Value("inBlack=10"), json::Value("inBlack=10")},
      {"filter.blur.gaussianBlur", json::Value(true), json::Value(true)},
      {"filter.blur.gaussianBlur", obj({{"target", "pixels"}}), obj({{"target", "pixels"}})},
      {"layer.new", obj({}), obj({})},
  };
  for (const Case& c : cases) EXPECT_EQ(app->with_mask_target(c.id, c.params), c.want) << c.id;
  // Run with the mask targeted, such parameters are refused and change nothing; absent
  // parameters run on the mask.
  struct Run {
    const char* id;
    json::Value params;
    const char* error;  // null: accepted
  };
  const Run runs[] = {
      {"image.adjustments.levels", json::Value(json::Array{json::Value(1), json::Value(2)}),
       "invalid parameters for `image.adjustments.levels`: params must be a JSON object"},
      {"image.adjustments.levels", json::Value("inBlack=10"),
       "invalid parameters for `image.adjustments.levels`: params must be a JSON object"},
      {"image.adjustments.invert", json::Value(7),
       "invalid parameters for `image.adjustments.invert`: params must be a JSON object"},
      {"image.adjustments.levels", json::Value(), nullptr},
      {"image.adjustments.levels", obj({}), nullptr},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(std::string(r.id) + " " + json::write_compact(r.params));
    const std::size_t steps = app->session->active_state()->history.entries().size();
    // The document is held by shared pointer, so the comparison below is one of identity. A
    // refused command must leave the very same document object in place, not an equal copy.
    const auto doc = app->session->active_state()->doc;
    const CommandResult out = app->run(r.id, r.params);
    brevanto::testing::finish_jobs(*app->session);  // a started job ends and its result is applied
    if (r.error != nullptr) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), r.error);
      EXPECT_EQ(app->session->active_state()->doc, doc);
      EXPECT_EQ(app->session->active_state()->history.entries().size(), steps);
    } else {
      ASSERT_TRUE(out) << out.error();
      // Levels at its defaults changes no pixel: no step.
      EXPECT_EQ(app->session->active_state()->history.entries().size(), steps);
      EXPECT_EQ(app->session->active_state()->doc, doc);
    }
  }
  // An alpha channel target is not the mask.
  st.channel_view.target = ChannelView::Target::Alpha;
  EXPECT_FALSE(app->layer_mask_targeted());
  st.channel_view.target = ChannelView::Target::Composite;
  // Leaving mask targeting gives the layer colours back.
  app->ui.mask_targeted = false;
  // Clearing the flag alone does not restore the colours; this call swaps the pair back, and the
  // foreground is black again as at the start.
  app->sync_mask_targets();
  EXPECT_FALSE(app->layer_mask_targeted());
  EXPECT_FALSE(app->session->tool.mask_colors);
  EXPECT_EQ(app->session->tool.foreground, black);
  EXPECT_EQ(app->with_mask_target("filter.blur.gaussianBlur", obj({})), json::Value(obj({})));
  // A layer mask target that lost its mask falls back to the composite.
  app->ui.mask_targeted = true;
  // Deleted on the session directly, not through the application's run road, with the flag forced
  // on and the view then set to the mask. That leaves a target without a mask, which the next sync
  // has to repair.
  ASSERT_TRUE(app->session->execute("layer.layerMask.delete", obj({})).has_value());
  st.channel_view.target = ChannelView::Target::LayerMask;
  app->sync_mask_targets();
  EXPECT_FALSE(app->ui.mask_targeted);
  EXPECT_EQ(app->session->active_state()->channel_view.target, ChannelView::Target::Composite);
}

// Fixes the order in which a command is offered around: the delete prompt first, then the
// automation gate if the input came from automation, then panel docking. The first one to give an
// answer ends the round, and the session does not see the command.
TEST(CommandRoad, InterceptorsAnswerInOrderAndTheGateOnlyUnderAutomation) {
  auto app = make_app();
  std::vector<std::string> asked;
  app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value&) -> Intercepted {
    asked.push_back("prompt");
    // Any answer ends the chain, so for layer.delete the recorded list holds "prompt" alone.
    if (id == "layer.delete") return json::Value(obj({{"confirmationPending", true}}));
    return std::nullopt;
  };
  app->seams.panel_docking = [&](BrevantoApp&, std::string_view id, const json::Value&) -> Intercepted {
    asked.push_back("dock");
    if (id.starts_with("window.panel.")) return json::Value("docked");
    return std::nullopt;
  };
  app->services.command_gate = [&](std::string_view id, const json::Value&) -> std::optional<std::string> {
    asked.push_back("gate");
    if (id == "test.app.echo") return "not allowed";
    return std::nullopt;
  };
  EXPECT_EQ(app->run("layer.delete", obj({}))->find("confirmationPending")->if_bool() != nullptr, true);
  EXPECT_EQ(asked, (std::vector<std::string>{"prompt"}));
  asked.clear();
  EXPECT_EQ(*app->run("window.panel.layers", obj({})), json::Value("docked"));
  EXPECT_EQ(asked, (std::vector<std::string>{"prompt", "dock"}));
  asked.clear();
  EXPECT_TRUE(app->run("test.app.echo", obj({})).has_value());  // no automation: no gate
  // The gate is consulted only while this flag is set. The same echo has just run without the gate
  // being asked.
  app->automation_input = true;
  asked.clear();
  app->ui.status = "kept";
  EXPECT_EQ(app->run("test.app.echo", obj({})).error(), "not allowed");
  // "dock" is missing because the gate comes before docking: a refusal there must also stop
  // commands that the interface would have answered itself.
  EXPECT_EQ(asked, (std::vector<std::string>{"prompt", "gate"}));
  EXPECT_EQ(app->ui.status, "kept");  // a gate refusal changes nothing else
}

// Follows one background job from start to end: the pending answer, the report while it runs, and
// the tick that finds it ended, sets the status line and answers those who wait for it.
TEST(BackgroundJobs, PendingAnswerThenTheTickSetsTheStatusAndAnswersWaiters) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  // The closed gate keeps the job running for as long as the test needs to look at the running
  // state. Without it the job could end before the waiters are registered.
  g_gate = std::make_shared<std::latch>(1);
  app->ui.status = "old";
  const CommandResult r = app->run("test.app.job", obj({}));
  ASSERT_TRUE(r.has_value()) << r.error();
  const std::uint64_t job = *r->find("job")->if_number()->as_u64();
  EXPECT_EQ(*r, json::Value(obj({{"job", job}, {"pending", true}})));
  EXPECT_EQ(app->jobs.started, job);
  // Starting a job clears the line, so the old text does not stand there as if it belonged to the
  // new job.
  EXPECT_EQ(app->ui.status, "");
  // Two clients wait for this job and one for another.
  auto [tx1, rx1] = channel<json::Value>();
  auto [tx2, rx2] = channel<json::Value>();
  auto [tx3, rx3] = channel<json::Value>();
  // The foreign waiter sits between the two for this job. Answering must remove the first and the
  // third entry and keep the middle one, which catches a removal that skips an entry as the list
  // shrinks.
  app->jobs.waiters.emplace_back(job, tx1);
  app->jobs.waiters.emplace_back(job + 100, tx3);
  app->jobs.waiters.emplace_back(job, tx2);
  const json::Value report = jobs_ui::inspect(*app);
  ASSERT_EQ(report.find("running")->if_array()->size(), 1u);
  EXPECT_EQ(*report.find("running")->if_array()->front().find("label"), json::Value("Held"));
  EXPECT_EQ(*report.find("background"), json::Value(true));
  frame(*app, ctx);
  EXPECT_TRUE(std::holds_alternative<RecvError>(rx1.try_recv()));  // still running
  g_gate->count_down();
  ASSERT_TRUE(frames_until(*app, ctx, [&] { return app->ui.status == "Held"; })) << app->ui.status;
  const json::Value done = obj({{"ok", true}, {"result", 7}});
  for (auto* rx : {&rx1, &rx2}) {
    auto got = rx->try_recv();
    ASSERT_TRUE(std::holds_alternative<json::Value>(got));
    EXPECT_EQ(std::get<json::Value>(got), done);
  }
  // No job with this id has ended, so its waiter gets no answer and stays registered. It must not
  // be swept out together with the others.
  EXPECT_TRUE(std::holds_alternative<RecvError>(rx3.try_recv()));
  ASSERT_EQ(app->jobs.waiters.size(), 1u);
  EXPECT_EQ(app->jobs.waiters[0].first, job + 100);
  g_gate.reset();
}

// The same job ends in two ways. A failure puts "label: reason" on the status line as an error and
// posts a notice of level 1; a cancel by the user is ordinary text and no error.
TEST(BackgroundJobs, FailureAndCancelTexts) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  std::vector<std::string> notices;
  app->seams.post_notice = [&](BrevantoApp&, std::string_view title, std::string_view, int level) {
    notices.push_back(std::string(title) + "/" + std::to_string(level));
  };
  ASSERT_TRUE(app->run("test.app.job", obj({{"end", "fail"}})).has_value());
  ASSERT_TRUE(frames_until(*app, ctx, [&] { return app->ui.status_is_error; }));
  EXPECT_EQ(app->ui.status, "Held: it broke");
  EXPECT_EQ(notices, (std::vector<std::string>{"Held: it broke/1"}));

  // A new closed gate, so that the cancel is certain to reach the job while it still runs.
  g_gate = std::make_shared<std::latch>(1);
  const CommandResult r = app->run("test.app.job", obj({}));
  ASSERT_TRUE(r.has_value());
  jobs_ui::cancel(*app, *r->find("job")->if_number()->as_u64());
  EXPECT_EQ(app->ui.status, "Cancelled Held");
  EXPECT_FALSE(app->ui.status_is_error);
  // Opening the gate lets the cancelled job's thread finish. The global can be dropped right
  // after, since the work holds its own pointer to the latch.
  g_gate->count_down();
  g_gate.reset();
}

TEST(BackgroundJobs, InlineJobsFromTheEnvironmentReturnFinalResults) {
  ::setenv("BREVANTO_INLINE_JOBS", "1", 1);
  // The variable is read while the application is created. It is removed again before the second
  // one is made, so the two differ in mode although they live side by side.
  auto inline_app = create_app(std::make_unique<Session>(), Services{}, chrome_seams());
  ::unsetenv("BREVANTO_INLINE_JOBS");
  auto background_app = create_app(std::make_unique<Session>(), Services{}, chrome_seams());
  EXPECT_FALSE(inline_app->background_jobs);
  EXPECT_TRUE(background_app->background_jobs);
  EXPECT_EQ(*inline_app->run("test.app.job", obj({})), json::Value(7));
  // An inline job leaves no started job behind, and its result or error is the command's own
  // answer. The error here is the bare "it broke", without the "Held: " that a background job's
  // end puts in front of it.
  EXPECT_FALSE(inline_app->jobs.started.has_value());
  EXPECT_EQ(inline_app->run("test.app.job", obj({{"end", "fail"}})).error(), "it broke");
  const CommandResult pending = background_app->run("test.app.job", obj({}));
  ASSERT_TRUE(pending.has_value());
  EXPECT_NE(pending->find("pending"), nullptr);
}

// Four requests are queued before one logic pass. The one past its deadline is answered with the
// timeout and not dispatched, the two with a direct reply are answered at once, and the last waits
// for a frame.
TEST(ControlRequests, ExpiredRequestsGetTheTimeoutAndDoNotRun) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  std::vector<std::string> served;
  // What this returns decides when the client hears back: Reply answers within the same pass,
  // while NextFrame puts the client's sender among the frame waiters.
  app->seams.control_dispatch = [&](BrevantoApp&, ui::Context&, ControlRequest& r) -> Disposition {
    served.push_back(r.method);
    if (r.method == "wait") return disposition::NextFrame{};
    return disposition::Reply{json::Value("done " + r.method)};
  };
  auto [tx, rx] = channel<ControlRequest>();
  app->control_requests = std::move(rx);
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const auto future = std::chrono::steady_clock::now() + std::chrono::hours(1);
  struct Sent {
    std::string method;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    Receiver<json::Value> reply;
  };
  std::vector<Sent> sent;
  for (auto [method, deadline] :
       std::vector<std::pair<std::string, std::optional<std::chrono::steady_clock::time_point>>>{
           {"late", past}, {"now", std::nullopt}, {"soon", future}, {"wait", std::nullopt}}) {
    auto [rtx, rrx] = channel<json::Value>();
    tx.send(ControlRequest{method, json::Value(), rtx, deadline});
    sent.push_back({method, deadline, std::move(rrx)});
  }
  // Only the logic pass runs here. The drawing pass answers frame waiters, so a whole frame could
  // already have emptied the list that is checked below.
  ctx.begin_pass({});
  app->logic_pass(ctx);
  EXPECT_EQ(served, (std::vector<std::string>{"now", "soon", "wait"}));
  auto late = sent[0].reply.try_recv();
  ASSERT_TRUE(std::holds_alternative<json::Value>(late));
  const json::Value& v = std::get<json::Value>(late);
  EXPECT_EQ(*v.find("ok"), json::Value(false));
  EXPECT_EQ(*v.find("error")->if_string(),
            "timeout: no reply in 60s — the command may still be running, or the app was not "
            "drawing frames (display asleep, window fully occluded, or a long operation blocked "
            "the frame loop)");
  EXPECT_EQ(std::get<json::Value>(sent[1].reply.try_recv()), json::Value("done now"));
  EXPECT_EQ(std::get<json::Value>(sent[2].reply.try_recv()), json::Value("done soon"));
  EXPECT_EQ(app->frame_waiters.size(), 1u);
  EXPECT_TRUE(app->control_requests.has_value());  // put back for the next frame
  (void)ctx.end_pass();
}

// Input from automation is fed in steps, one per frame, and a step ends with the first release of
// a button or key. This gives widgets a frame to react to a click before the next press arrives.
TEST(SyntheticInput, OneStepPerFrameEndingAtARelease) {
  using namespace ui::event;
  const ui::Vec2 at{10, 10};
  const ui::Event move = PointerMoved{at};
  const ui::Event press = PointerButtonEv{at, ui::PointerButton::Primary, true, {}};
  const ui::Event release = PointerButtonEv{at, ui::PointerButton::Primary, false, {}};
  const ui::Event key_down = KeyEv{ui::Key::A, true, false, {}};
  const ui::Event key_up = KeyEv{ui::Key::A, false, false, {}};
  struct Case {
    std::string name;
    std::vector<ui::Event> queue;
    std::vector<std::size_t> steps;  // sizes of the successive steps
  };
  // The double click splits after its first release: move, press, release, then press, release, so
  // 3 and 2. In the typing case the last move has no release after it and forms a step of its own,
  // and three moves without any release all go in one step.
  const Case cases[] = {
      {"double click", {move, press, release, press, release}, {3, 2}},
      {"moves only", {move, move, move}, {3}},
      {"typing", {key_down, Text{"a"}, key_up, key_down, key_up, move}, {3, 2, 1}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    auto app = make_app();
    app->synthetic_events.assign(c.queue.begin(), c.queue.end());
    std::size_t taken = 0;
    for (std::size_t n : c.steps) {
      // Cleared before each step, so the check below shows that taking this step set it and not
      // one before.
      app->automation_input = false;
      const std::vector<ui::Event> step = app->take_synthetic_step();
      ASSERT_EQ(step.size(), n) << c.name;
      // Compares the kind of each event in order, not its contents.
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(step[i].index(), c.queue[taken + i].index());
      taken += n;
      EXPECT_TRUE(app->automation_input) << c.name;
    }
    app->automation_input = false;
    // Taking from an empty queue gives an empty step and leaves the flag alone, so an ordinary
    // frame is not mistaken for one driven by automation.
    EXPECT_TRUE(app->take_synthetic_step().empty()) << c.name;
    EXPECT_FALSE(app->automation_input) << c.name;
  }
}

// The queued double click reaches a button as two clicks in two frames.
TEST(SyntheticInput, DoubleClickReachesAButtonAsTwoClicks) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  int clicks = 0;
  app->seams.windows.push_back([&](BrevantoApp&, ui::Ui& ui) {
    // A fixed position, so that the point (310, 308) used below lies just inside the button's top
    // left corner.
    ImGui::SetCursorScreenPos(ImVec2(300, 300));
    if (ui.button("Press").clicked) ++clicks;
  });
  const ui::Vec2 at{310, 308};
  using namespace ui::event;
  // The first frame draws nothing, so the button does not exist until the second. The idle frames
  // make sure it has been laid out before the pointer arrives.
  for (int i = 0; i < 3; ++i) frame(*app, ctx, {});
  app->synthetic_events = {PointerMoved{at},
                           PointerButtonEv{at, ui::PointerButton::Primary, true, {}},
                           PointerButtonEv{at, ui::PointerButton::Primary, false, {}},
                           PointerButtonEv{at, ui::PointerButton::Primary, true, {}},
                           PointerButtonEv{at, ui::PointerButton::Primary, false, {}}};
  // The five events make two steps and so need two frames; the remaining frames let the toolkit
  // settle and would reveal any click too many.
  for (int i = 0; i < 8; ++i) frame(*app, ctx, {});
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(app->synthetic_events.empty());
}

// The first pass is kept for setup: it draws nothing, is not timed, and asks for another frame at
// once. The drawing checks in the other tests start from the second frame for this reason.
TEST(DrawingPass, FirstFrameDrawsNothingAndAsksForAnother) {
  ui::Context baseline;
  (void)baseline.run({}, [](ui::Ui&) {});
  // Even an empty context may produce some vertices, so the first frame is measured against this
  // number and not against zero.
  const int empty_vertices = baseline.draw_data()->TotalVtxCount;
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  app->automation_input = true;
  const ui::FullOutput first = frame(*app, ctx);
  EXPECT_TRUE(app->context_ready);
  EXPECT_FALSE(app->setup_done_earlier);
  EXPECT_FALSE(app->automation_input);
  ASSERT_TRUE(first.repaint_after.has_value());
  // Zero seconds means at once. Without this request a window that repaints only on demand could
  // stay empty until the user moved the pointer.
  EXPECT_EQ(*first.repaint_after, 0.0);
  EXPECT_EQ(ctx.draw_data()->TotalVtxCount, empty_vertices);
  EXPECT_EQ(app->perf.ui_ms, 0.0);
  (void)frame(*app, ctx);
  EXPECT_TRUE(app->setup_done_earlier);
  EXPECT_GT(ctx.draw_data()->TotalVtxCount, empty_vertices);
  EXPECT_EQ(app->frame_count, 2u);
}

// A client that sent input is to hear back only when all of it has been taken in. The queue here
// needs two frames, so the waiter must stay unanswered after the first of them.
TEST(DrawingPass, FrameWaitersAreAnsweredOnceTheSyntheticQueueIsEmpty) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  (void)frame(*app, ctx);  // the first frame
  auto [tx, rx] = channel<json::Value>();
  app->frame_waiters.push_back(tx);
  // The copy among the frame waiters is now the only sender, so what arrives on the receiver can
  // only come from the application.
  tx.reset();
  using namespace ui::event;
  const ui::Vec2 at{5, 5};
  app->synthetic_events = {PointerButtonEv{at, ui::PointerButton::Primary, true, {}},
                           PointerButtonEv{at, ui::PointerButton::Primary, false, {}},
                           PointerMoved{at}};
  ui::FullOutput out = frame(*app, ctx);  // delivers the click; the move stays queued
  EXPECT_TRUE(std::holds_alternative<RecvError>(rx.try_recv()));
  EXPECT_EQ(app->frame_waiters.size(), 1u);
  ASSERT_TRUE(out.repaint_after.has_value());
  // While events remain queued the next frame is asked for at once; otherwise the rest of the
  // input, and the client's answer with it, would wait for some unrelated repaint.
  EXPECT_EQ(*out.repaint_after, 0.0);
  out = frame(*app, ctx);  // delivers the move: the queue is empty at the end of the frame
  auto got = rx.try_recv();
  ASSERT_TRUE(std::holds_alternative<json::Value>(got));
  EXPECT_EQ(std::get<json::Value>(got), json::Value(obj({{"ok", true}, {"result", nullptr}})));
  EXPECT_TRUE(app->frame_waiters.empty());
  EXPECT_TRUE(std::holds_alternative<RecvError>(rx.try_recv()));  // answered once
}

TEST(DrawingPass, BackdropColours) {
  const ui::Color32 theme{14, 14, 15, 255};
  struct Case {
    std::string color, custom;
    ui::Color32 want;
  };
  // A custom colour is stripped of surrounding spaces and leading hash signs and then needs six
  // hex digits in either case. "#12AB9g" has a digit that is not hex and "#12ab9" is one digit
  // short, so both give the grey 0xA0. The custom text is ignored for "default".
  const Case cases[] = {
      {"default", "#000000", theme},
      {"black", "", ui::Color32::opaque(0, 0, 0)},
      {"darkGray", "", ui::Color32::opaque(0x28, 0x28, 0x28)},
      {"mediumGray", "", ui::Color32::opaque(0x53, 0x53, 0x53)},
      {"lightGray", "", ui::Color32::opaque(0xB8, 0xB8, 0xB8)},
      {"custom", "  ##12ab90 ", ui::Color32::opaque(0x12, 0xAB, 0x90)},
      {"custom", "#12AB9g", ui::Color32::opaque(0xA0, 0xA0, 0xA0)},
      {"custom", "#12ab9", ui::Color32::opaque(0xA0, 0xA0, 0xA0)},
  };
  for (const Case& c : cases) {
    const ui::Color32 got = backdrop_color(c.color, c.custom, theme);
    EXPECT_EQ(got, c.want) << c.color << " " << c.custom;
  }
}

}  // namespace app_test
}  // namespace brevanto::interface

namespace brevanto::interface {
namespace app_test {

// Builds the event of an ended job by hand, so tests can choose the order in which jobs end
// without running any threads.
JobEvent ended(JobId id, std::string command, JobOutcome outcome, std::string label = "Opening") {
  JobEvent e;
  e.id = id;
  e.command = std::move(command);
  e.label = std::move(label);
  e.outcome = std::move(outcome);
  return e;
}
JobOutcome done(json::Value v) { return {JobOutcome::Kind::Done, std::move(v), {}}; }

// Ended jobs are handed to the tick as the session hands them out.
void end_jobs(BrevantoApp& app, ui::Context& ctx, std::vector<JobEvent> events) {
  // The events go straight into the session's list, from which the tick takes them in this order.
  // No drawing pass is involved.
  for (auto& e : events) app.session->jobs->events.push_back(std::move(e));
  ctx.begin_pass({});
  jobs_ui::tick(app, ctx);
  (void)ctx.end_pass();
}

TEST(BackgroundJobs, BatchDocumentsKeepTheFileOrderWhateverOrderTheirJobsEnd) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  std::vector<std::pair<std::string, std::optional<std::size_t>>> placed;
  // Records where each document would be placed instead of placing it. A returned text is a
  // failure, which for bad.png has to reach the status line even though its job itself succeeded.
  app->seams.finish_open = [&](BrevantoApp&, const std::string& name,
                               const std::optional<std::string>&, const json::Value&,
                               std::optional<std::size_t> position,
                               const std::shared_ptr<const std::vector<std::uint8_t>>&) -> std::optional<std::string> {
    placed.emplace_back(name, position);
    if (name == "bad.png") return std::string("the open job returned no document");
    return std::nullopt;
  };
  JobsUi& j = app->jobs;
  j.batches.push_back({{}, 7, 2});  // the batch's first tab goes to position 2
  // The first three entries belong to batch 7 and carry their order within it, and the last value
  // is the job each waits for. d.png brings a tab position of its own, 5, and bad.png has neither
  // position nor batch.
  j.opens = {{std::nullopt, 7, 0, "a.png", "/a.png", 11},
             {std::nullopt, 7, 1, "b.png", "/b.png", 12},
             {std::nullopt, 7, 2, "c.png", "/c.png", 13},
             {5, std::nullopt, 0, "d.png", std::nullopt, 14},
             {std::nullopt, std::nullopt, 0, "bad.png", std::nullopt, 15}};
  j.focus = 12;
  const json::Value result = obj({{"document", 0}});
  end_jobs(*app, ctx, {ended(13, "file.open", done(result)), ended(11, "file.open", done(result))});
  // Jobs 13 and 11 have ended, but the tab in view belongs to job 12, which still runs, so the
  // view stays put.
  EXPECT_EQ(j.focus, std::optional<JobId>(12));
  end_jobs(*app, ctx, {ended(12, "file.open", done(result)), ended(14, "file.open", done(result))});
  // The open tab in view went: the newest remaining one is in view.
  EXPECT_EQ(j.focus, std::optional<JobId>(15));
  // Third, first, second file: positions 2, 2, 3 — the tabs end up in file order 2, 3, 4.
  using P = std::pair<std::string, std::optional<std::size_t>>;
  // A batch file's position is the batch's start plus the number of earlier files already placed.
  // c.png gets 2 + 0, a.png 2 + 0 and pushes c.png along, b.png 2 + 1 because only a.png comes
  // before it. d.png goes to the position it brought.
  EXPECT_EQ(placed, (std::vector<P>{{"c.png", 2}, {"a.png", 2}, {"b.png", 3}, {"d.png", 5}}));
  EXPECT_TRUE(j.batches.empty());  // no open job of the batch is left
  end_jobs(*app, ctx, {ended(15, "file.open", done(result))});
  EXPECT_EQ(app->ui.status, "Couldn't open bad.png: the open job returned no document");
  EXPECT_TRUE(app->ui.status_is_error);
  EXPECT_FALSE(j.focus.has_value());
  // An open job the interface did not start changes neither the status line nor the tabs.
  app->ui.status = "same";
  // Job 99 is not among the recorded opens, so its end is passed over. The five placements counted
  // below are those of a.png to d.png and bad.png.
  end_jobs(*app, ctx, {ended(99, "file.open", done(result))});
  EXPECT_EQ(app->ui.status, "same");
  EXPECT_EQ(placed.size(), 5u);
  // Failures and cancellations of open jobs.
  j.opens = {{std::nullopt, std::nullopt, 0, "x.png", std::nullopt, 21},
             {std::nullopt, std::nullopt, 0, "y.png", std::nullopt, 22}};
  end_jobs(*app, ctx, {ended(21, "file.open", {JobOutcome::Kind::Failed, {}, "no such file"})});
  EXPECT_EQ(app->ui.status, "Couldn't open x.png: no such file");
  end_jobs(*app, ctx, {ended(22, "file.open", {JobOutcome::Kind::Cancelled, {}, {}})});
  EXPECT_EQ(app->ui.status, "Cancelled opening y.png");
  EXPECT_FALSE(app->ui.status_is_error);
}

// Each job of a batch makes the document it opened active as it arrives; whatever order
// the jobs end in, the last file of the list is active at the end (the first to arrive
// here), and the documents stand in file order.
TEST(BackgroundJobs, TheLastFileOfABatchStaysActiveWhicheverJobEndsLast) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  app->seams.finish_open = [](BrevantoApp& a, const std::string& name, const std::optional<std::string>& path,
                              const json::Value&, std::optional<std::size_t> position,
                              const std::shared_ptr<const std::vector<std::uint8_t>>& bytes) -> std::optional<std::string> {
    // A document as wide as its file's order + 1, opened as an open job would have.
    const int width = name[0] - 'a' + 1;
    // The open job's effect on the session is produced here with a new document, and the real
    // finish_open then gets that document's index. The "document" value in the event is not used.
    if (!a.session->execute("file.new", obj({{"width", width}, {"height", 2}}))) return std::string("no document");
    return file_open::finish_open(a, name, path, obj({{"document", a.session->docs.size() - 1}}), position, bytes);
  };
  JobsUi& j = app->jobs;
  j.batches.push_back({{}, 3, 0});
  j.opens = {{std::nullopt, 3, 0, "a.png", std::nullopt, 31},
             {std::nullopt, 3, 1, "b.png", std::nullopt, 32},
             {std::nullopt, 3, 2, "c.png", std::nullopt, 33}};
  const json::Value result = obj({{"document", 0}});
  auto widths = [&] {
    std::vector<std::uint32_t> out;
    for (const DocState& d : app->session->docs) out.push_back(d.doc->width);
    return out;
  };
  end_jobs(*app, ctx, {ended(33, "file.open", done(result))});
  end_jobs(*app, ctx, {ended(31, "file.open", done(result))});
  // c.png arrived first and stood alone at 0. a.png is then inserted before it, so c.png moves to
  // index 1 and the active index has to move along, although a.png is the newer arrival.
  EXPECT_EQ(app->session->active, std::optional<std::size_t>(1)) << "c.png stays active after a.png arrives";
  end_jobs(*app, ctx, {ended(32, "file.open", done(result))});
  EXPECT_EQ(widths(), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(app->session->active, std::optional<std::size_t>(2));
}

// A save and its cancel compete for the phase of a shared state: 0 is undecided, 1 means the
// writer has claimed the file, 2 means the cancel came first. The test sets the phase by hand to
// play out both orders.
TEST(BackgroundJobs, SaveCancelWinsOnlyBeforeTheWriterClaimsTheFile) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  g_gate = std::make_shared<std::latch>(1);
  const CommandResult r = app->run("test.app.job", obj({}));
  ASSERT_TRUE(r.has_value());
  const JobId job = *r->find("job")->if_number()->as_u64();
  auto state = std::make_shared<SaveState>();
  // Ties the running test job to a save, which is how the cancel finds out that it has to consult
  // the phase before it stops the job.
  app->jobs.saves.push_back({"/out.png", state, job, DocId{1}, 3, false, false, false});
  const json::Value report = jobs_ui::inspect(*app);
  EXPECT_EQ(*report.find("saving"),
            json::Value(json::Array{obj({{"job", job}, {"path", "/out.png"}})}));
  // The writer claimed the file: cancelling is refused and the job runs on.
  state->phase = 1;
  jobs_ui::cancel(*app, job);
  EXPECT_EQ(app->ui.status, "Held is writing the file and can no longer be cancelled");
  EXPECT_FALSE(app->ui.status_is_error);
  // The refusal is real and not just a message: the job is still listed and goes on to write its
  // file.
  EXPECT_EQ(app->session->job_list().size(), 1u);
  // Before the claim the cancel wins, and the writer can no longer claim.
  state->phase = 0;
  jobs_ui::cancel(*app, job);
  // The phase is moved to 2 and not merely read, so a writer that looks afterwards finds the file
  // already refused to it.
  EXPECT_EQ(state->phase.load(), 2);
  EXPECT_EQ(app->ui.status, "Cancelled Held");
  EXPECT_TRUE(app->session->job_list().empty());
  g_gate->count_down();
  g_gate.reset();
  // The ended save stays recorded until its writer has returned; a failed save clears the
  // pending window close.
  app->jobs.close_when_saved = true;
  end_jobs(*app, ctx, {ended(job, "file.save", {JobOutcome::Kind::Failed, {}, "disk full"}, "Saving")});
  EXPECT_EQ(app->ui.status, "Save failed: disk full");
  EXPECT_TRUE(app->ui.status_is_error);
  // The window was to close once its documents were saved. After a failed save closing would lose
  // the work, so the wish is dropped.
  EXPECT_FALSE(app->jobs.close_when_saved);
  ASSERT_EQ(app->jobs.saves.size(), 1u);
  // The entry is marked and kept instead of erased, so the record of the save outlasts the end of
  // its job.
  EXPECT_TRUE(app->jobs.saves[0].finished);
}

// A screenshot takes three stages: the request is scheduled, a viewport command goes out once the
// interface has settled, and the image comes back as an input event. The client is answered only
// at the last stage.
TEST(ControlRequests, ScreenshotsAreTakenAfterTheFramesSettleAndAnswered) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  app->seams.control_dispatch = [](BrevantoApp&, ui::Context&, ControlRequest&) -> Disposition {
    return disposition::Screenshot{42, std::string("/shots/a.png")};
  };
  std::optional<std::string> saved_path;
  app->seams.save_screenshot = [&](BrevantoApp&, const ui::event::Screenshot& s,
                                   const std::optional<std::string>& path) {
    saved_path = path;
    return json::Value(obj({{"width", s.width}}));
  };
  auto [tx, rx] = channel<ControlRequest>();
  app->control_requests = std::move(rx);
  auto [rtx, rrx] = channel<json::Value>();
  tx.send(ControlRequest{"screenshot", json::Value(), rtx, std::nullopt});
  rtx.reset();
  // The command goes out after more than two frames, once its due time has come.
  int frames = 0;
  std::optional<std::uint64_t> asked;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!asked && std::chrono::steady_clock::now() < end) {
    const ui::FullOutput out = frame(*app, ctx);
    ++frames;
    for (const auto& c : out.commands)
      if (const auto* s = std::get_if<ui::viewport::Screenshot>(&c)) asked = s->user;
  }
  ASSERT_EQ(asked, std::optional<std::uint64_t>(42));
  // Settling needs more than two frames, so the command cannot appear before the third. The loop
  // counts frames because the due time may well require more of them.
  EXPECT_GE(frames, 3);
  EXPECT_TRUE(app->screenshot_schedule.empty());
  EXPECT_TRUE(std::holds_alternative<RecvError>(rrx.try_recv()));
  ui::RawInput raw;
  // The image returns under the same number, 42, that the command carried, and that is how it
  // finds its request again. Its width of 16 passes through save_screenshot into the client's
  // answer.
  raw.events.push_back(ui::event::Screenshot{42, 16, 9, nullptr});
  (void)frame(*app, ctx, raw);
  EXPECT_EQ(std::get<json::Value>(rrx.try_recv()), json::Value(obj({{"width", 16}})));
  EXPECT_EQ(saved_path, std::optional<std::string>("/shots/a.png"));
  EXPECT_TRUE(app->screenshot_requests.empty());
}

// While the screen colour picker waits for the user, each frame is its prompt alone: input
// that automation sends then (a pointer moved over the screen to aim) is still answered once
// a frame has taken it, and the pick goes on waiting.
TEST(ControlRequests, InputSentWhileTheScreenPickerWaitsIsAnsweredAfterItsFrame) {
  auto app = make_app();
  // The capture function answers at once with one image of 8 by 6 at four bytes a pixel. This
  // takes the picker to the stage where it shows the screen and waits for a click.
  screen_picker::install(app->seams, [](ui::Context&) {
    auto [tx, rx] = channel<screen_color::Answer>();
    screen_picker::ScreenImage image;
    image.width = 8;
    image.height = 6;
    image.bounds[2] = 8.0f;
    image.bounds[3] = 6.0f;
    image.pixels.assign(std::size_t{8} * 6 * 4, 200);
    std::vector<screen_picker::ScreenImage> images;
    images.push_back(std::move(image));
    (void)tx.send(screen_color::Answer(brevanto::screen_picker::Capture{std::move(images)}));
    // The receiver comes from a structured binding, which a return statement does not move by
    // itself, so the move has to be written out.
    return std::move(rx);
  });
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  {
    const auto rt = screen_picker::runtime(ctx);
    const std::lock_guard lock(rt->mutex);
    // Sets the request that normally comes from a widget. The lock covers this assignment alone
    // and is released at the end of the block, before any frame runs.
    rt->requested_by = ui::Id::from_salt("test.screen-pick");
  }
  ASSERT_TRUE(frames_until(*app, ctx, [&] { return screen_picker::showing(ctx); }));
  // The control road's queued input: the events go in, the answer waits for a frame.
  app->seams.control_dispatch = [](BrevantoApp& a, ui::Context& c, ControlRequest&) -> Disposition {
    a.synthetic_events.push_back(ui::event::PointerMoved{{4.0f, 3.0f}});
    c.request_repaint();
    return disposition::NextFrame{};
  };
  auto [tx, rx] = channel<ControlRequest>();
  app->control_requests = std::move(rx);
  auto [rtx, rrx] = channel<json::Value>();
  tx.send(ControlRequest{"ui.move", json::Value(), rtx, std::nullopt});
  rtx.reset();
  std::optional<json::Value> answer;
  EXPECT_TRUE(frames_until(*app, ctx, [&] {
    auto got = rrx.try_recv();
    // The answer is kept in an outer variable because frames_until evaluates its condition once
    // more after success, and the channel is already empty by then.
    if (auto* v = std::get_if<json::Value>(&got)) answer = std::move(*v);
    return answer.has_value();
  })) << "no answer while the picker waits";
  EXPECT_EQ(answer, std::optional<json::Value>(obj({{"ok", true}, {"result", json::Value()}})));
  EXPECT_TRUE(app->synthetic_events.empty());
  EXPECT_TRUE(screen_picker::showing(ctx)) << "a moved pointer does not end the pick";
  // Ends the pick, and the frame after it lets the picker take the cancel in before the test is
  // torn down.
  screen_picker::cancel(ctx);
  (void)frame(*app, ctx);
}

// Compares the two full-screen modes. With the menu bar kept, the bars are drawn and Escape does
// nothing; in the bare mode the canvas fills the window, and Escape without modifiers returns to
// the standard mode.
TEST(DrawingPass, FullScreenDrawsNoChromeAndPlainEscapeLeavesIt) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  std::vector<std::string> commands;
  // Records and swallows every command that enters the run road, so the empty list further down
  // shows that leaving full screen does not use it.
  app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value&) -> Intercepted {
    commands.emplace_back(id);
    return json::Value();
  };
  int chrome = 0;
  app->seams.title_bar = [&](BrevantoApp&, ui::Ui&, ui::Rect) { ++chrome; return 32.0f; };
  app->seams.status_bar = [&](BrevantoApp&, ui::Ui&, ui::Rect) { ++chrome; return 24.0f; };
  (void)frame(*app, ctx);
  (void)frame(*app, ctx);
  // Two frames but only two calls: the first frame draws nothing, and the second draws the title
  // bar and the status bar once each.
  EXPECT_EQ(chrome, 2);
  EXPECT_EQ(app->canvas_rect.min.y, 32.0f);
  auto escape = [](bool ctrl) {
    ui::RawInput raw;
    ui::Modifiers m;
    m.ctrl = ctrl;
    raw.events.push_back(ui::event::KeyEv{ui::Key::Escape, true, false, m});
    return raw;
  };
  for (const std::string mode : {"fullScreenWithMenuBar", "fullScreen"}) {
    app->ui.screen_mode = mode;
    chrome = 0;
    commands.clear();
    (void)frame(*app, ctx, escape(true));
    EXPECT_EQ(app->ui.screen_mode, mode) << "Ctrl+Escape is not plain Escape";
    const ui::FullOutput out = frame(*app, ctx, escape(false));
    const bool full = mode == "fullScreen";
    // The count covers two frames, so 4 when both bars are drawn each time. In the bare mode it is
    // 0 even for the frame that takes the Escape: that frame is still drawn full, and the bars
    // return in the next.
    EXPECT_EQ(chrome, full ? 0 : 4) << mode;
    EXPECT_EQ(app->canvas_rect.min.y, full ? 0.0f : 32.0f) << mode;
    // Escape leaves full screen through the menus' screen-mode row: the mode is standard,
    // the window is asked to leave the desktop's full screen, and nothing reaches the
    // engine's road (which has no screen-mode command).
    EXPECT_EQ(commands, std::vector<std::string>{}) << mode;
    EXPECT_EQ(app->ui.screen_mode, full ? "standard" : mode) << mode;
    // The mode alone is the interface's own state. The desktop window changes only if this
    // command, with full screen off, is among the frame's output.
    const bool left = std::ranges::any_of(out.commands, [](const ui::ViewportCommand& c) {
      const auto* f = std::get_if<ui::viewport::Fullscreen>(&c);
      return f != nullptr && !f->on;
    });
    EXPECT_EQ(left, full) << mode;
    if (full) {
      chrome = 0;
      (void)frame(*app, ctx);
      EXPECT_EQ(chrome, 2) << "the chrome is back after Escape";
      EXPECT_EQ(app->canvas_rect.min.y, 32.0f);
    }
  }
}

}  // namespace app_test
}  // namespace brevanto::interface

namespace brevanto::interface {
namespace app_test {

// When the window system takes over a drag of the title bar, the toolkit may never see the button
// come up. The raw-input hook then delivers one release, guided by the hand-off record that the
// title bar leaves in the context's memory.
TEST(RawInput, ReleaseLostToAWindowDragIsDeliveredOnce) {
  struct Case {
    std::string name;
    bool own_title_bar;
    bool record;
    bool delivered;
    bool released_already;
    bool down_after;  // the primary button as the toolkit sees it after the frame
  };
  // A release is made up only if the title bar is the application's own and an undelivered record
  // exists. With a delivered record the button stays down, since a second release would be false.
  // If the real release is in the frame, the record is just marked as delivered.
  const Case cases[] = {
      {"hand-off", true, true, false, false, false},
      {"system title bar", false, true, false, false, true},
      {"no record", true, false, false, false, true},
      {"already delivered", true, true, true, false, true},
      {"release in the frame", true, true, false, true, false},
  };
  const ui::Vec2 at{40, 40};
  for (const Case& c : cases) {
    auto app = make_app();
    app->title_bar_hand_off = c.own_title_bar;
    TestWindow win(*app);
    ui::Context& ctx = win.ctx;
    (void)frame(*app, ctx);
    ui::RawInput press;
    press.events = {ui::event::PointerMoved{at},
                    ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}};
    (void)frame(*app, ctx, press);
    (void)frame(*app, ctx);
    // Confirms that the press has arrived; otherwise the cases that expect the button up
    // afterwards would pass for nothing.
    ASSERT_TRUE(ctx.toolkit_button_down(ui::PointerButton::Primary)) << c.name;
    if (c.record)
      ctx.memory().insert_temp(titlebar::hand_off_id(), titlebar::HandOff{c.delivered, ctx.pass_number()});
    ui::RawInput next;
    if (c.released_already)
      next.events = {ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}};
    (void)frame(*app, ctx, next);
    (void)frame(*app, ctx);
    EXPECT_EQ(ctx.toolkit_button_down(ui::PointerButton::Primary), c.down_after) << c.name;
    if (c.record && c.own_title_bar) {
      const auto* h = ctx.memory().get_temp<titlebar::HandOff>(titlebar::hand_off_id());
      ASSERT_NE(h, nullptr);
      EXPECT_TRUE(h->delivered) << c.name;
    }
  }
}

}  // namespace app_test
}  // namespace brevanto::interface

namespace brevanto::interface {
namespace app_test {

// Themes order the tabs of the colour group differently, and the selection is stored as a place in
// that order. A change of theme must translate it, so that the tab the user had in front stays
// there under its new number.
TEST(Themes, TheColourGroupKeepsItsTabInFrontAndARefusalChangesNothing) {
  auto app = make_app();
  ui::Context ctx;
  std::vector<std::uint8_t> visuals;
  app->seams.apply_visuals = [&](ui::Context&, std::uint8_t t) { visuals.push_back(t); };
  struct Case {
    std::string from, to;
    std::uint32_t tab, want;  // the group's selected tab before and after
  };
  const Case cases[] = {
      {"pro", "studio", 0, 1},         // Color moves from the first to the second place
      {"studio", "proLight", 0, 1},    // Swatches likewise
      {"classic", "breezeDark", 1, 1}, // same order
      {"proMedium", "adwaita", 2, 2},  // Gradients keeps its place
      {"pro", "studio", 7, 7},         // a tab beyond the four is left alone
  };
  // The themes are named in the table and converted here, because the application stores a theme
  // as its index. A misspelt name would give the index one past the end, so the names in the cases
  // must exist in kThemes.
  auto index = [](std::string_view name) {
    return static_cast<std::uint8_t>(std::find(kThemes.begin(), kThemes.end(), name) - kThemes.begin());
  };
  for (const Case& c : cases) {
    app->ui.theme = index(c.from);
    app->ui.color_group_tab = c.tab;
    visuals.clear();
    app->set_theme(ctx, index(c.to));
    EXPECT_EQ(app->ui.theme, index(c.to)) << c.to;
    EXPECT_EQ(app->ui.color_group_tab, c.want) << c.from << " -> " << c.to;
    EXPECT_EQ(visuals, std::vector<std::uint8_t>{index(c.to)});
    EXPECT_EQ(*app->session->prefs->get("interface.theme"), json::Value(c.to));
  }
  // A refused preference leaves the theme as it was and shows why.
  app->seams.delete_layer_prompt = [](BrevantoApp&, std::string_view id, const json::Value&) -> Intercepted {
    if (id == "prefs.set") return CommandResult(std::unexpected(std::string("read-only preferences")));
    return std::nullopt;
  };
  const std::uint8_t before = app->ui.theme;
  visuals.clear();
  app->set_theme(ctx, index("classic"));
  // The preference is written first and the theme is changed only when that succeeds, so after a
  // refusal the index, the visuals and the stored value still agree.
  EXPECT_EQ(app->ui.theme, before);
  EXPECT_EQ(app->ui.status, "read-only preferences");
  EXPECT_TRUE(visuals.empty());
}

}  // namespace app_test
}  // namespace brevanto::interface

namespace brevanto::interface {
namespace app_test {

// Playback is driven by the input time of each frame and not by a clock, so the test sets the
// times itself. A new frame is asked for once the time of one frame at the timeline's rate has
// gone by.
TEST(DrawingPass, TimelinePlaybackAdvancesByTheFrameRateAndWraps) {
  struct Case {
    std::string name;
    float fps;
    std::uint64_t duration, current;
    std::vector<double> times;           // input times of the frames after play was pressed
    std::vector<std::uint64_t> frames;   // the frames asked for, in order
  };
  // At 24 fps a frame lasts about 0.042 s: 1.01 is too early, 1.05 asks for the frame after 9,
  // which wraps to 0 in a timeline of 10, and 1.1 is due again. Rates below one, and one that is
  // not a number, play at one frame a second, hence at 2.0 and 3.0.
  const Case cases[] = {
      {"24 fps", 24.0f, 10, 9, {1.0, 1.01, 1.05, 1.06, 1.1}, {0, 0}},
      {"slow rate plays at one frame a second", 0.25f, 5, 1, {1.5, 1.99, 2.0, 2.5, 3.0}, {2, 2}},
      {"no frames", 24.0f, 0, 0, {1.1}, {0}},
      {"not a number", std::nanf(""), 3, 0, {1.5, 2.0, 2.5, 3.0}, {1, 1}},
  };
  for (const Case& c : cases) {
    auto app = make_app();
    TestWindow win(*app);
    ui::Context& ctx = win.ctx;
    ASSERT_TRUE(app->session->execute("file.new", obj({{"width", 4}, {"height", 4}})));
    DocState& st = *app->session->active_state();
    // The session shares its document as read-only, so the timeline is set on a copy that then
    // replaces it.
    auto doc = std::make_shared<Document>(*st.doc);
    doc->timeline = video::Timeline{c.fps, c.duration, c.current, 0, std::max<std::uint64_t>(c.duration, 1)};
    st.doc = doc;
    std::vector<std::uint64_t> asked;
    app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      if (id != "timeline.setFrame") return std::nullopt;
      asked.push_back(*p.find("frame")->if_number()->as_u64());
      // The command is answered here and does not run, so the timeline's current frame stays put.
      // That is why the same frame is asked for each time instead of the next one.
      return json::Value();
    };
    bool press_play = true;
    app->seams.timeline_body = [&](BrevantoApp&, ui::Ui&, const video::Timeline* tl, bool has_doc, bool) {
      EXPECT_NE(tl, nullptr);
      EXPECT_TRUE(has_doc);
      TimelineReport r;
      // The button reports a press in the first drawn frame only; a press in every frame would
      // switch playback on and off in turn.
      r.toggle_play = std::exchange(press_play, false);
      return r;
    };
    app->ui.timeline_open = true;
    ui::RawInput raw;
    raw.time = 0.5;
    (void)frame(*app, ctx, raw);  // the first frame draws nothing
    raw.time = 1.0;
    (void)frame(*app, ctx, raw);  // play pressed at 1.0
    ASSERT_TRUE(app->ui.timeline_playing) << c.name;
    asked.clear();
    for (double t : c.times) {
      raw.time = t;
      const ui::FullOutput out = frame(*app, ctx, raw);
      // A playing timeline must ask for the next frame at once, even when no new frame was due, or
      // playback would stall until some other input arrived.
      EXPECT_EQ(out.repaint_after, std::optional<double>(0.0)) << c.name;
    }
    EXPECT_EQ(asked, c.frames) << c.name;
  }
}

TEST(DrawingPass, TimelineStopsWithoutATimelineAndClosesOnRequest) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  TimelineReport next;
  app->seams.timeline_body = [&](BrevantoApp&, ui::Ui&, const video::Timeline* tl, bool has_doc, bool) {
    EXPECT_EQ(tl, nullptr);
    EXPECT_FALSE(has_doc);
    // Hands out the prepared report once and leaves an empty one behind, so a press or a close
    // request lasts for a single frame.
    return std::exchange(next, TimelineReport{});
  };
  app->ui.timeline_open = true;
  (void)frame(*app, ctx);
  next.toggle_play = true;
  (void)frame(*app, ctx);
  EXPECT_FALSE(app->ui.timeline_playing);  // no document, no timeline: playing stops
  // Set by hand, as playing cannot start without a timeline. Closing the panel must stop playback
  // in the same frame, or it would go on with no control in sight.
  app->ui.timeline_playing = true;
  next.close = true;
  (void)frame(*app, ctx);
  EXPECT_FALSE(app->ui.timeline_open);
  EXPECT_FALSE(app->ui.timeline_playing);
}

}  // namespace app_test
}  // namespace brevanto::interface

namespace brevanto::interface {
namespace app_test {

// While the picker shows its picture of the screen, nothing else of the interface may be drawn
// over it. Before that, when it is busy but not yet showing, the interface is drawn as usual with
// a waiting cursor.
TEST(DrawingPass, TheScreenPickerPromptIsTheWholeFrame) {
  struct Case {
    bool busy, showing;
    bool rest_drawn;  // chrome, windows, timings and the file-dialog poll
    ui::CursorIcon cursor;
  };
  const Case cases[] = {{false, false, true, ui::CursorIcon::Default},
                        {true, true, false, ui::CursorIcon::Default},
                        {true, false, true, ui::CursorIcon::Wait}};
  for (const Case& c : cases) {
    auto app = make_app();
    TestWindow win(*app);
    ui::Context& ctx = win.ctx;
    int drawn = 0, polled = 0, picker_window = 0;
    app->seams.screen_picker_busy = [&](BrevantoApp&) { return c.busy; };
    app->seams.screen_picker_showing = [&](BrevantoApp&) { return c.showing; };
    app->seams.screen_picker_window = [&](BrevantoApp&, ui::Ui&) { ++picker_window; };
    app->seams.title_bar = [&](BrevantoApp&, ui::Ui&, ui::Rect) { ++drawn; return 32.0f; };
    app->seams.windows.push_back([&](BrevantoApp&, ui::Ui&) { ++drawn; });
    app->seams.poll_file_dialog = [&](BrevantoApp&, ui::Context&) { ++polled; };
    (void)frame(*app, ctx);
    // The first frame has polled as well, so the count starts again for the frame under test.
    polled = 0;
    app->automation_input = true;
    const ui::FullOutput out = frame(*app, ctx);
    EXPECT_EQ(picker_window, 1);
    // The title bar and the one window make 2. The picker's own window is called in all three
    // cases, since it decides for itself whether there is something to show.
    EXPECT_EQ(drawn, c.rest_drawn ? 2 : 0) << c.busy << c.showing;
    EXPECT_EQ(polled, c.rest_drawn ? 2 : 1);  // the logic pass polls too
    EXPECT_EQ(app->perf.ui_ms > 0.0 || app->perf.frames_since_peak > 0.0, c.rest_drawn);
    // The prompt frame skips most of the drawing pass but must still clear this flag, or later
    // input from the user would count as automation.
    EXPECT_FALSE(app->automation_input);
    EXPECT_EQ(out.cursor == ui::CursorIcon::Wait, c.cursor == ui::CursorIcon::Wait);
  }
}

}  // namespace app_test
}  // namespace brevanto::interface

namespace brevanto::interface {
namespace app_test {

// Dropped files wait in a queue because each placed file opens a free transform, and only one can
// be open at a time. The frames take files until one opens a transform; a file that fails does not
// hold up those behind it.
TEST(DroppedFiles, OnePlacedPerTransformSession) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  bool transform = false;
  std::vector<std::string> placed;
  int marked = 0;
  app->seams.transform_open = [&](BrevantoApp&) { return transform; };
  app->seams.place_bytes = [&](BrevantoApp&, const std::string& name, std::vector<std::uint8_t> bytes)
      -> CommandResult {
    if (bytes.empty()) return std::unexpected(std::string("empty file"));
    placed.push_back(name);
    return json::Value();
  };
  app->seams.begin_transform = [&](BrevantoApp&, ui::Context&) -> std::optional<std::string> {
    // The layer has been placed by now, so a refusal here concerns the transform alone. It goes to
    // the status line, and the placement is not marked.
    if (placed.back() == "locked.png") return std::string("The layer is locked");
    transform = true;
    return std::nullopt;
  };
  app->seams.mark_placement = [&](BrevantoApp&) { ++marked; };
  std::vector<std::string> notices;
  app->seams.post_notice = [&](BrevantoApp&, std::string_view title, std::string_view, int level) {
    notices.push_back(std::string(title) + "/" + std::to_string(level));
  };
  // Paths go through the command road.
  app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
    if (id != "file.placeEmbedded") return std::nullopt;
    placed.push_back(*p.find("path")->if_string());
    return json::Value();
  };
  const std::vector<std::uint8_t> some{1, 2, 3};
  // An entry has a name and either a path or the bytes. Bytes go to place_bytes and a path goes
  // through file.placeEmbedded, which the hook above answers at once, so no background job is
  // involved here.
  app->place_queue = {{"a.png", std::nullopt, some},
                      {"b.png", "/pictures/b.png", std::nullopt},
                      {"empty.png", std::nullopt, std::vector<std::uint8_t>{}},
                      {"locked.png", std::nullopt, some},
                      {"c.png", std::nullopt, some}};
  (void)frame(*app, ctx);
  EXPECT_EQ(placed, std::vector<std::string>{"a.png"});
  EXPECT_EQ(marked, 1);
  (void)frame(*app, ctx);  // the transform still runs: nothing more is placed
  EXPECT_EQ(placed.size(), 1u);
  // Ends the transform as the user would by applying it; the next frame is then free to take the
  // next file.
  transform = false;
  (void)frame(*app, ctx);
  EXPECT_EQ(placed, (std::vector<std::string>{"a.png", "/pictures/b.png"}));
  transform = false;
  (void)frame(*app, ctx);
  // The empty file fails with a notice and the next is placed; the locked one opens no
  // transform, so the one after it is placed in the same frame.
  EXPECT_EQ(placed, (std::vector<std::string>{"a.png", "/pictures/b.png", "locked.png", "c.png"}));
  EXPECT_EQ(app->ui.status, "The layer is locked");
  EXPECT_EQ(notices, std::vector<std::string>{"Couldn't place empty.png: empty file/1"});
  // One mark for each transform that really opened: a.png, b.png and c.png. The empty file was
  // never placed and the locked one got no transform.
  EXPECT_EQ(marked, 3);
  EXPECT_TRUE(app->place_queue.empty());
}

// A dropped file placed by path runs as a background job: the frame that starts it returns
// with the document as it was and no transform begun, the frames go on while it runs, and
// the frame that finds it ended begins the free transform of the placed layer. A file that
// fails in its job posts its notice and lets the next one through.
TEST(DroppedFiles, APlaceJobHoldsTheQueueWhileTheFramesGoOn) {
  testing::TempDir dir("dropped-place-job");
  const std::filesystem::path png = dir.path / "wide.png";
  {
    // A separate session writes the picture, so neither its document nor its journal shows up in
    // the application under test.
    Session maker;
    Document d = Document::create("p", 900, 700, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("a", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    l.content.get<Surface>().fill_rect(Rect{0, 0, 900, 700}, std::vector<float>{0.2f, 0.7f, 0.4f, 1.0f});
    d.layers.push_back(std::move(l));
    maker.add_document(std::move(d));
    ASSERT_TRUE(maker.execute("file.saveACopy", obj({{"path", json::Value(png.string())}})));
  }
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  (void)app->session->add_document(Document::create("canvas", 300, 200, ColorMode::Rgb, SampleType::U8));
  bool transform = false;
  std::vector<std::string> begun;  // the active layer's name at each transform's start
  app->seams.transform_open = [&](BrevantoApp&) { return transform; };
  app->seams.begin_transform = [&](BrevantoApp& a, ui::Context&) -> std::optional<std::string> {
    const DocState* st = a.session->active_state();
    const Layer* l = st != nullptr && st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
    begun.push_back(l != nullptr ? l->name : std::string("(none)"));
    transform = true;
    return std::nullopt;
  };
  std::vector<std::string> notices;
  app->seams.post_notice = [&](BrevantoApp&, std::string_view title, std::string_view, int) {
    notices.push_back(std::string(title));
  };
  // Kept to compare identity later: the frame that starts the job must leave this very document in
  // place and not put a changed one there.
  const std::shared_ptr<const Document> before = app->session->active_state()->doc;
  // The missing file goes first, so the test also covers the way on from a failed job to the next
  // file in the queue.
  app->place_queue = {{"missing.png", (dir.path / "missing.png").string(), std::nullopt},
                      {"wide.png", png.string(), std::nullopt}};
  (void)frame(*app, ctx);
  // The first place's job was started; its end is only seen by a later frame.
  ASSERT_TRUE(app->placing.has_value());
  EXPECT_EQ(app->placing->name, "missing.png");
  EXPECT_TRUE(begun.empty());
  EXPECT_EQ(app->session->active_state()->doc, before);
  EXPECT_EQ(app->place_queue.size(), 1u) << "the next file waits for the job";
  // This wait spans two jobs. The one for the missing file fails and posts its notice, then the
  // queue moves on, and the frame that finds the second job ended starts the transform.
  ASSERT_TRUE(frames_until(*app, ctx, [&] { return !begun.empty(); }));
  ASSERT_EQ(notices.size(), 1u) << "the failed job's end posts one notice";
  EXPECT_EQ(notices[0].rfind("Place Embedded: ", 0), 0u) << notices[0];
  EXPECT_NE(notices[0].find("missing.png"), std::string::npos) << notices[0];
  // The transform starts after the job's result is in the document, so the active layer is already
  // the placed one, named after the file without its extension.
  EXPECT_EQ(begun, std::vector<std::string>{"wide"});
  EXPECT_FALSE(app->placing.has_value());
  EXPECT_TRUE(app->place_queue.empty());
  const DocState& st = *app->session->active_state();
  ASSERT_EQ(st.doc->layers.size(), 1u);
  EXPECT_EQ(st.doc->layers.back().name, "wide");
  EXPECT_EQ(st.history.current_label, "Place Embedded");
  // A file dropped as bytes (no path) goes the same way through the place service.
  file_open::install(app->seams);
  ASSERT_TRUE(app->seams.place_bytes);
  std::ifstream in(png, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  // The transform of the first file is still open as far as the hooks can tell; without this the
  // queue would stay held and no job would start.
  transform = false;
  const std::shared_ptr<const Document> placed_once = app->session->active_state()->doc;
  app->place_queue = {{"copy.png", std::nullopt, std::move(bytes)}};
  (void)frame(*app, ctx);
  ASSERT_TRUE(app->placing.has_value());
  EXPECT_EQ(begun.size(), 1u);
  EXPECT_EQ(app->session->active_state()->doc, placed_once);
  ASSERT_TRUE(frames_until(*app, ctx, [&] { return begun.size() == 2; }));
  EXPECT_EQ(begun.back(), "copy");
  EXPECT_EQ(app->session->active_state()->doc->layers.size(), 2u);
}

// What a caller may hand the road by mistake gets a clear refusal, never a crash, and the
// status line shows it.
TEST(CommandRoad, BadCommandsAndParametersAreRefusedClearly) {
  auto app = make_app();
  json::Object wide;
  // An object with a hundred thousand members has to pass through the road and come back
  // unchanged; the echo compares it as a whole.
  for (int i = 0; i < 100000; ++i) wide.emplace("k" + std::to_string(i), i);
  struct Case {
    std::string id;
    json::Value params;
    std::optional<std::string> error;  // none: succeeds
  };
  // The string with the NUL is built with its length, 11 letters plus the NUL, since a plain
  // literal would end before it and name a real command. The view commands report the missing
  // document without complaining about parameters that are no object.
  const Case cases[] = {
      {"no.such.command", obj({}), "unknown command `no.such.command`"},
      {"", obj({}), "unknown command ``"},
      // The NUL is shown escaped.
      {std::string("view.zoomIn\0", 12), obj({}), "unknown command `view.zoomIn\\0`"},
      {"view.zoomIn", json::Value(3), "no document"},
      {"view.fitOnScreen", json::Value("text"), "no document"},
      {"view.zoomOut", json::Value(json::Array{json::Value(1)}), "no document"},
      {"actions.play", json::Value(), "actions are not available"},
      {"test.app.echo", json::Value(wide), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const CommandResult r = app->run(c.id, c.params);
    ASSERT_EQ(r.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(r.error(), *c.error);
      EXPECT_EQ(app->ui.status, *c.error);
      EXPECT_TRUE(app->ui.status_is_error);
    } else {
      EXPECT_EQ(*r, c.params);
      EXPECT_FALSE(app->ui.status_is_error);
    }
  }
}

// While a job runs other commands go on; cancelling a job that is unknown or already over
// changes nothing.
TEST(BackgroundJobs, CommandsWhileAJobRunsAndCancelsOfOtherJobs) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  g_gate = std::make_shared<std::latch>(1);
  const CommandResult first = app->run("test.app.job", obj({}));
  ASSERT_TRUE(first.has_value());
  const std::uint64_t job = *first->find("job")->if_number()->as_u64();
  EXPECT_EQ(*app->run("test.app.echo", obj({{"x", "y"}})), json::Value(obj({{"x", "y"}})));
  // Both jobs wait at the same latch, and its single count lets both go at once, so two jobs are
  // certain to be running during the checks.
  const CommandResult second = app->run("test.app.job", obj({}));
  ASSERT_TRUE(second.has_value());
  const std::uint64_t other = *second->find("job")->if_number()->as_u64();
  EXPECT_NE(other, job);
  EXPECT_EQ(app->session->jobs->running.size(), 2u);
  app->ui.status = "kept";
  // Zero, an id beyond those given out so far and the largest possible value match no running job.
  // Such a cancel must be silent: the status line keeps its text and both jobs run on.
  for (const std::uint64_t unknown : {std::uint64_t{0}, other + 1000, ~std::uint64_t{0}}) {
    jobs_ui::cancel(*app, unknown);
    EXPECT_EQ(app->ui.status, "kept") << unknown;
  }
  EXPECT_EQ(app->session->jobs->running.size(), 2u);
  g_gate->count_down();
  ASSERT_TRUE(frames_until(*app, ctx, [&] { return app->session->jobs->running.empty(); }));
  EXPECT_EQ(app->ui.status, "Held");
  // The same for ids that were valid once. A late click on cancel must not replace the text of the
  // finished job with "Cancelled".
  for (const std::uint64_t finished : {job, other}) {
    jobs_ui::cancel(*app, finished);
    EXPECT_EQ(app->ui.status, "Held") << finished;
    EXPECT_FALSE(app->ui.status_is_error);
  }
  frame(*app, ctx);
  EXPECT_EQ(app->ui.status, "Held");
  g_gate.reset();
}

// Deadlines at the ends of the clock's range: the earliest has passed, the latest never
// does.
TEST(ControlRequests, DeadlinesAtTheEndsOfTheClocksRange) {
  auto app = make_app();
  TestWindow win(*app);
  ui::Context& ctx = win.ctx;
  int served = 0;
  app->seams.control_dispatch = [&](BrevantoApp&, ui::Context&, ControlRequest&) -> Disposition {
    ++served;
    return disposition::Reply{json::Value("done")};
  };
  auto [tx, rx] = channel<ControlRequest>();
  app->control_requests = std::move(rx);
  using Clock = std::chrono::steady_clock;
  struct Case {
    Clock::time_point deadline;
    bool runs;
  };
  // An elapsed time worked out from min() would not fit the clock's signed count, so these ends
  // tell a plain comparison from arithmetic on the deadline. now() is taken while the table is
  // built and has been reached by the time a frame runs.
  const Case cases[] = {{Clock::time_point::min(), false},
                        {Clock::time_point{}, false},
                        {Clock::now(), false},
                        {Clock::time_point::max(), true}};
  for (const Case& c : cases) {
    auto [rtx, rrx] = channel<json::Value>();
    tx.send(ControlRequest{"m", json::Value(), rtx, c.deadline});
    served = 0;
    (void)frame(*app, ctx);
    // Each request is settled within a single frame, by dispatch or by the timeout, and the client
    // gets an answer either way.
    EXPECT_EQ(served, c.runs ? 1 : 0);
    auto got = rrx.try_recv();
    ASSERT_TRUE(std::holds_alternative<json::Value>(got));
    const json::Value& v = std::get<json::Value>(got);
    if (c.runs) {
      EXPECT_EQ(v, json::Value("done"));
    } else {
      EXPECT_EQ(*v.find("ok"), json::Value(false));
      EXPECT_TRUE(v.find("error")->if_string()->starts_with("timeout: no reply in 60s"));
    }
  }
}

}  // namespace app_test
}  // namespace brevanto::interface
