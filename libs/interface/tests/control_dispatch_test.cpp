// The control dispatcher driven as the logic pass drives it, without a window or a server:
// requests put on the application's request queue, frames run, replies read from each
// request's own channel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <thread>

#include "automation/workspace/gate.hpp"
#include "automation/workspace/workspace.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/commands/automate/script_events.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "format/store/writer.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/program/control/dispatch.hpp"
#include "interface/program/host.hpp"
#include "interface/tests/control_rig.hpp"
#include "interface/tests/job_waits.hpp"
#include "io/layered/psd_services.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "interface/core/state/export_settings.hpp"
#include "interface/dialogs/export/export_dialog.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace control_test {

namespace fs = std::filesystem;

std::shared_ptr<std::latch> g_gate;
int g_echo_runs = 0;

brevanto::CommandResult held_job(Session& s, const json::Value&) {
  auto gate = g_gate;
  return jobs::run(
      s, "Held", false,
      [gate](JobCtx& ctx) -> std::expected<int, EngineError> {
        if (gate) gate->wait();
        if (ctx.is_cancelled()) return std::unexpected(EngineError::failed("stopped"));
        return 7;
      },
      [](Session&, int v) -> brevanto::CommandResult { return json::Value(v); });
}
brevanto::CommandResult echo(Session&, const json::Value& p) {
  ++g_echo_runs;
  return p;
}
brevanto::CommandResult refuse(Session&, const json::Value&) { return std::unexpected(EngineError::failed("refused here")); }
std::optional<std::string> always(const Session&) { return std::nullopt; }

std::vector<CommandSpec> specs() {
  return {{"test.ctl.job", "Job", {}, "{}", always, held_job, std::nullopt, true},
          {"test.ctl.echo", "Echo", {}, "{}", always, echo, std::nullopt, true},
          {"test.ctl.nested", "Nested", {}, "{}", always, echo, std::nullopt, true},
          {"test.ctl.refuse", "Refuse", {}, "{}", always, refuse, std::nullopt, true}};
}
const commands::CommandFamily kFamily(957, specs);

TEST(ControlReaders, TheirTables) {
  struct Case {
    std::string params;
    bool wait;
    std::optional<std::uint64_t> window;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"{}", true, {}, {}},
      {R"({"wait":false,"window":2,"path":"a"})", false, 2, "a"},
      {R"({"wait":"no","window":2.0,"path":5})", true, {}, {}},
      {R"({"wait":true,"window":-1,"path":null})", true, {}, {}},
      {R"({"window":3e0})", true, {}, {}},
      {R"({"window":"2"})", true, {}, {}},
      {R"([{"wait":false}])", true, {}, {}},
      {"5", true, {}, {}},
  };
  for (const Case& c : cases) {
    const json::Value p = parse(c.params);
    EXPECT_EQ(control::wait_flag(p), c.wait) << c.params;
    EXPECT_EQ(control::unsigned_member(p, "window"), c.window) << c.params;
    EXPECT_EQ(control::text_member(p, "path"), c.path) << c.params;
  }
  for (std::string_view ext : {"qvelt", "QVELT", "QvElT"}) EXPECT_TRUE(control::native_extension(ext)) << ext;
  for (std::string_view ext : {"qvel", "qvelts", "", "psd"}) EXPECT_FALSE(control::native_extension(ext)) << ext;
}

TEST(ControlDispatch, RoutesMethodsAndCommands) {
  Rig rig;
  EXPECT_EQ(rig.ask("ui.Set", "{}"), error("unknown method `ui.Set`"));
  EXPECT_EQ(rig.ask("command.list", "{}"), error("unknown method `command.list`"));
  EXPECT_EQ(rig.ask("", "{}"), error("unknown method ``"));
  EXPECT_EQ(rig.ask("engine.execute", "{}"), error("missing `command`"));
  EXPECT_EQ(rig.ask("engine.execute", "[1]"), error("missing `command`"));
  // "command" beats "id"; a "command" that is not a string leaves "id".
  EXPECT_EQ(rig.ask("engine.execute", R"({"command":"test.ctl.echo","id":"test.ctl.refuse","params":{"a":1}})"),
            R"({"ok":true,"result":{"a":1}})");
  // The parameters pass through as given; the command's own validation answers.
  EXPECT_EQ(rig.ask("engine.execute", R"({"command":7,"id":"test.ctl.echo","params":5})"),
            error("invalid parameters for `test.ctl.echo`: params must be a JSON object"));
  EXPECT_EQ(rig.ask("engine.execute", R"({"command":"test.ctl.echo"})"), R"({"ok":true,"result":{}})");
  EXPECT_EQ(rig.ask("engine.execute", R"({"command":"test.ctl.refuse"})"), error("refused here"));
  const std::string listed = rig.ask("engine.commands", "{}");
  EXPECT_TRUE(listed.starts_with(R"({"ok":true,"result":)")) << listed.substr(0, 80);
  EXPECT_NE(listed.find("test.ctl.echo"), std::string::npos);
  EXPECT_TRUE(rig.ask("jobs.list", "{}").starts_with(R"({"ok":true,"result":)"));
}

// A request whose deadline passed while it waited is answered with the timeout text and
// not run.
TEST(ControlDispatch, AnExpiredRequestIsAnsweredAndNotRun) {
  Rig rig;
  g_echo_runs = 0;
  auto rx = rig.send("engine.execute", R"({"command":"test.ctl.echo"})",
                     std::chrono::steady_clock::now() - std::chrono::milliseconds(1));
  auto got = rx.try_recv();
  ASSERT_TRUE(std::holds_alternative<json::Value>(got));
  EXPECT_EQ(*std::get<json::Value>(got).find("error")->if_string(),
            "timeout: no reply in 60s \u2014 the command may still be running, or the app was not drawing frames "
            "(display asleep, window fully occluded, or a long operation blocked the frame loop)");
  EXPECT_EQ(g_echo_runs, 0);
}

// A job-starting command: with wait (absent, true or not a boolean) the reply comes when
// the job ends; without, at once with the pending job; a cancelled job answers "cancelled".
TEST(ControlDispatch, JobRepliesWaitOrNot) {
  Rig rig;
  g_gate = std::make_shared<std::latch>(1);
  auto waited = rig.send("engine.execute", R"({"command":"test.ctl.job"})");
  auto waited_no = rig.send("engine.execute", R"({"command":"test.ctl.job","wait":"no"})");
  EXPECT_TRUE(std::holds_alternative<RecvError>(waited.try_recv()));
  EXPECT_EQ(rig.app->jobs.waiters.size(), 2u);
  const std::string at_once = rig.ask("engine.execute", R"({"command":"test.ctl.job","wait":false})");
  const json::Value now = parse(at_once);
  ASSERT_NE(now.find("result"), nullptr) << at_once;
  const std::uint64_t job = *now.find("result")->find("job")->if_number()->as_u64();
  EXPECT_EQ(*now.find("result")->find("pending"), json::Value(true));
  EXPECT_FALSE(rig.app->jobs.started.has_value());  // the slot is always emptied
  // Cancelling one job by id; a cancelled job's waiter is told so.
  auto cancel_wait = rig.send("engine.execute", R"({"command":"test.ctl.job"})");
  const std::uint64_t last = rig.app->jobs.waiters.back().first;
  EXPECT_EQ(rig.ask("jobs.cancel", R"({"job":)" + std::to_string(last) + "}"), R"({"ok":true,"result":{"cancelled":1}})");
  EXPECT_EQ(rig.reply_of(cancel_wait), error("cancelled"));
  EXPECT_EQ(rig.ask("jobs.cancel", R"({"job":-1})"), error("`job` must be a job id"));
  EXPECT_EQ(rig.ask("jobs.cancel", R"({"job":1.5})"), error("`job` must be a job id"));
  EXPECT_EQ(rig.ask("jobs.cancel", R"({"job":"1"})"), error("`job` must be a job id"));
  EXPECT_EQ(rig.ask("jobs.cancel", R"({"job":987654})"), error("no running job 987654"));
  g_gate->count_down();
  EXPECT_EQ(rig.reply_of(waited), R"({"ok":true,"result":7})");
  EXPECT_EQ(rig.reply_of(waited_no), R"({"ok":true,"result":7})");
  (void)job;
  g_gate.reset();
  // With every job ended, cancelling all of them cancels none; null is the same.
  testing::finish_jobs(*rig.app->session);
  EXPECT_TRUE(rig.app->session->job_list().empty());
  EXPECT_EQ(rig.ask("jobs.cancel", "{}"), R"({"ok":true,"result":{"cancelled":0}})");
  EXPECT_EQ(rig.ask("jobs.cancel", R"({"job":null})"), R"({"ok":true,"result":{"cancelled":0}})");
}

TEST(ControlDispatch, CancellingEveryRunningJob) {
  Rig rig;
  g_gate = std::make_shared<std::latch>(1);
  auto a = rig.send("engine.execute", R"({"command":"test.ctl.job"})");
  auto b = rig.send("engine.execute", R"({"command":"test.ctl.job"})");
  EXPECT_EQ(rig.ask("jobs.cancel", R"({"job":null})"), R"({"ok":true,"result":{"cancelled":2}})");
  g_gate->count_down();
  EXPECT_EQ(rig.reply_of(a), error("cancelled"));
  EXPECT_EQ(rig.reply_of(b), error("cancelled"));
  g_gate.reset();
}

// The tests' job hold answers only in a program started with its switch set to "1";
// elsewhere its methods are unknown. There a job started while it is armed waits at the
// gate while frames go on and requests are answered, and once released it ends with its
// result.
TEST(ControlDispatch, TheJobHoldIsServedOnlyWithItsSwitch) {
  const std::string methods[] = {"test.jobHold.arm", "test.jobHold.state", "test.jobHold.release"};
  for (const char* value : {static_cast<const char*>(nullptr), "0", "yes", ""}) {
    if (value != nullptr)
      ::setenv("BREVANTO_TEST_JOB_HOLD", value, 1);
    else
      ::unsetenv("BREVANTO_TEST_JOB_HOLD");
    Rig rig;
    ::unsetenv("BREVANTO_TEST_JOB_HOLD");
    for (const std::string& m : methods)
      EXPECT_EQ(rig.ask(m, "{}"), error("unknown method `" + m + "`")) << (value != nullptr ? value : "(unset)");
  }
  ::setenv("BREVANTO_TEST_JOB_HOLD", "1", 1);
  Rig rig;
  ::unsetenv("BREVANTO_TEST_JOB_HOLD");
  const auto state = [](bool armed, std::optional<std::uint64_t> job, bool released, bool waiting) {
    return R"({"ok":true,"result":{"armed":)" + std::string(armed ? "true" : "false") +
           R"(,"job":)" + (job ? std::to_string(*job) : std::string("null")) +
           R"(,"released":)" + (released ? "true" : "false") + R"(,"waiting":)" + (waiting ? "true" : "false") + "}}";
  };
  EXPECT_EQ(rig.ask("test.jobHold.state", "{}"), state(false, std::nullopt, false, false));
  EXPECT_EQ(rig.ask("test.jobHold.other", "{}"), error("unknown method `test.jobHold.other`"));
  const std::string bad_thread = R"({"error":"`thread` must be \"job\" or \"starting\"","ok":false})";
  const std::pair<std::string, std::string> refused[] = {
      {R"({"thread":"window"})", bad_thread},
      {R"({"thread":1})", bad_thread},
      {R"({"command":""})", error("`command` must be a command id")},
      {R"({"command":["test.ctl.job"]})", error("`command` must be a command id")},
  };
  for (const auto& [params, reply] : refused) {
    EXPECT_EQ(rig.ask("test.jobHold.arm", params), reply) << params;
    EXPECT_EQ(rig.ask("test.jobHold.state", "{}"), state(false, std::nullopt, false, false)) << params;
  }
  EXPECT_EQ(rig.ask("test.jobHold.arm", R"({"command":"test.ctl.job","thread":"job"})"),
            state(true, std::nullopt, false, false));
  const json::Value started = parse(rig.ask("engine.execute", R"({"command":"test.ctl.job","wait":false})"));
  ASSERT_NE(started.find("result"), nullptr) << json::write_compact(started);
  const std::uint64_t job = *started.find("result")->find("job")->if_number()->as_u64();
  // Each of these requests is answered in a frame of its own while the job waits.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rig.ask("test.jobHold.state", "{}"), state(false, job, false, true));
  ASSERT_EQ(rig.app->session->job_list().size(), 1u);
  EXPECT_EQ(rig.app->session->job_list()[0].id, job);
  EXPECT_EQ(rig.ask("test.jobHold.arm", "{}"), error("a job waits at the gate: release it first"));
  EXPECT_EQ(rig.ask("test.jobHold.release", "{}"), state(false, job, true, false));
  auto ended = rig.app->session->wait_job(job);
  ASSERT_TRUE(ended) << ended.error().message();
  EXPECT_EQ(*ended, json::Value(7));
}

// Script events stay off while automation runs a command, through the session's hold:
// the preference is never rewritten, so a client that switches events off keeps them off.
TEST(ControlDispatch, ScriptEventsAreHeldWithoutTouchingThePreference) {
  Rig rig;
  Session& s = *rig.app->session;
  s.edit_prefs([](prefs::Preferences& p) { p.script_events.enabled = true; });
  const auto before = s.prefs_revision;
  EXPECT_EQ(rig.ask("engine.execute", R"({"command":"test.ctl.echo"})"), R"({"ok":true,"result":{}})");
  EXPECT_TRUE(s.prefs->script_events.enabled);
  EXPECT_EQ(s.prefs_revision, before);
  const std::string off =
      rig.ask("engine.execute", R"({"command":"file.scripts.scriptEventsManager","params":{"enabled":false}})");
  EXPECT_TRUE(off.starts_with(R"({"ok":true)")) << off;
  EXPECT_FALSE(s.prefs->script_events.enabled);
  {
    automate_cmds::HoldScriptEvents hold(s);
    s.edit_prefs([](prefs::Preferences& p) { p.script_events.enabled = true; });
    EXPECT_EQ(automate_cmds::fire_event(s, "openDocument"), json::Value(json::Array{}));
  }
}

TEST(ControlDispatch, ClosesExtraWindows) {
  Rig rig;
  rig.app->ui.windows.push_back(DocWindow{5, 0, {}, true});
  rig.app->ui.windows.push_back(DocWindow{6, 0, {}, true});
  EXPECT_EQ(rig.ask("ui.window.close", R"({"window":2.0})"), error("missing `window`"));
  EXPECT_EQ(rig.ask("ui.window.close", R"({"window":"5"})"), error("missing `window`"));
  EXPECT_EQ(rig.ask("ui.window.close", R"({"window":5})"), R"({"ok":true,"result":null})");
  EXPECT_EQ(rig.ask("ui.window.close", R"({"window":5})"), error("no window 5"));
  ASSERT_EQ(rig.app->ui.windows.size(), 1u);
  EXPECT_EQ(rig.app->ui.windows[0].id, 6u);
}

struct Folders {
  testing::TempDir top;
  fs::path in = top.path / "in";
  fs::path out = top.path / "out";
  Folders() {
    fs::create_directories(in / "dir.old");
    fs::create_directories(out);
    // The native document in its archive form, under the extension in capitals.
    Document doc = Document::with_background("native", 4, 2, ColorMode::Rgb, SampleType::U8, Color{});
    const std::vector<std::uint8_t> zipped = *save_to_bytes(doc, {});
    std::FILE* out = std::fopen((in / "a.QVELT").c_str(), "wb");
    std::fwrite(zipped.data(), 1, zipped.size(), out);
    std::fclose(out);
    for (const fs::path& p : {in / "a.png", in / "noextension", in / "dir.old" / "file"}) {
      const testing::ToolRun made = testing::run_tool({"/usr/local/bin/convert", "-size", "5x3", "xc:red", "png:" + p.string()});
      EXPECT_EQ(made.status, 0);
    }
  }
  std::shared_ptr<const automation::workspace::AuthorizedWorkspace> workspace() const {
    return std::make_shared<const automation::workspace::AuthorizedWorkspace>(
        *automation::workspace::AuthorizedWorkspace::create(in.string(), out.string()));
  }
};

TEST(ControlDispatch, OpensThroughTheReadRoot) {
  Folders f;
  {
    Rig bare;
    EXPECT_EQ(bare.ask("app.open", R"({"path":"a.png"})"), error("automation read authority is not configured"));
    EXPECT_EQ(bare.ask("app.open", R"({"path":5})"), error("missing `path`"));
  }
  Rig rig(f.workspace());
  struct Case {
    std::string path, name;
  };
  // The native extension in capitals names a plain file: read and opened from its bytes,
  // like a name without a dot and one whose last dot is in a folder's name.
  for (const Case& c : {Case{"a.png", "a.png"}, Case{"a.QVELT", "a.QVELT"}, Case{"noextension", "noextension"},
                        Case{"dir.old/file", "file"}}) {
    const std::size_t before = rig.app->session->docs.size();
    const std::string reply = rig.ask("app.open", R"({"path":")" + c.path + "\"}");
    EXPECT_EQ(reply, R"({"ok":true,"result":{"name":")" + c.name + R"(","path":")" + c.path + R"(","warnings":[]}})")
        << reply;
    EXPECT_EQ(rig.app->session->docs.size(), before + 1) << c.path;
    // Open Recent and the document's own path name the file where it lies, beneath the root.
    const std::string on_disk = (f.in / c.path).lexically_normal().string();
    ASSERT_FALSE(rig.app->ui.recent_files.empty()) << c.path;
    EXPECT_EQ(rig.app->ui.recent_files.front(), on_disk) << c.path;
    EXPECT_EQ(rig.app->session->docs.back().path, std::optional<std::string>(on_disk)) << c.path;
  }
  EXPECT_EQ(rig.app->session->docs.back().doc->width, 5u);
  EXPECT_EQ(rig.ask("app.open", R"({"path":"../in/a.png"})"),
            error("automation path rejected: parent traversal is not allowed: `../in/a.png`"));
  EXPECT_EQ(rig.ask("app.open", R"({"path":"/etc/passwd"})"),
            error("automation path rejected: absolute paths must be inside the automation root: `/etc/passwd`"));
}

// Preset files sent to app.open become presets from the bytes read in the read root, not
// documents; one that cannot be read is an error that opens nothing.
TEST(ControlDispatch, OpensPresetFilesThroughTheirImporters) {
  Folders f;
  std::vector<pattern::Pattern> chosen = PatternLibrary::initial().patterns;
  ASSERT_GE(chosen.size(), 2u);
  chosen.resize(2);
  chosen[0].id = "sent-0", chosen[1].id = "sent-1";
  auto pat = io::psd_services::services().write_pat(chosen);
  ASSERT_TRUE(pat.has_value());
  std::ofstream(f.in / "Tiles.pat", std::ios::binary)
      .write(reinterpret_cast<const char*>(pat->data()), static_cast<std::streamsize>(pat->size()));
  std::ofstream(f.in / "Bad.grd", std::ios::binary) << "8BGR not a gradient file";
  Rig rig(f.workspace());
  const std::size_t patterns = pattern_library(*rig.app->session).patterns.size();
  EXPECT_EQ(rig.ask("app.open", R"({"path":"Tiles.pat"})"),
            R"({"ok":true,"result":{"name":"Tiles.pat","path":"Tiles.pat","warnings":[]}})");
  EXPECT_EQ(rig.app->ui.status, "Imported 2 patterns from Tiles");
  EXPECT_EQ(pattern_library(*rig.app->session).patterns.size(), patterns + 2);
  EXPECT_EQ(pattern_library(*rig.app->session).patterns.back().id, "sent-1");
  const std::string bad = rig.ask("app.open", R"({"path":"Bad.grd"})");
  EXPECT_TRUE(bad.starts_with(R"({"error":")") && bad.ends_with(R"(","ok":false})")) << bad;
  EXPECT_NE(bad.find("not a readable gradient file (.grd)"), std::string::npos) << bad;
  EXPECT_TRUE(rig.app->session->docs.empty());
}

// A preset importer that runs as a background job (brushes, with background jobs on, as in
// the program) is answered when the job has ended: a damaged file with the job's error, a
// sound one with the open's usual result once its brushes are in.
TEST(ControlDispatch, APresetImportJobIsAnsweredWithItsOutcome) {
  Folders f;
  std::ofstream(f.in / "Bad.abr", std::ios::binary).write("\0\4\0\0", 4);
  // A version 1 brush file of one computed brush, 7 pixels wide.
  const unsigned char one[] = {0, 1, 0, 1,  0, 1, 0, 0,   0, 14, 0, 0,
                               0, 0, 0, 25, 0, 7, 0, 100, 0, 0,  0, 80};
  std::ofstream(f.in / "Dots.abr", std::ios::binary)
      .write(reinterpret_cast<const char*>(one), sizeof one);
  Rig rig(f.workspace());
  rig.app->background_jobs = true;
  const std::string bad = rig.ask("app.open", R"({"path":"Bad.abr"})");
  EXPECT_TRUE(bad.starts_with(R"({"error":")") && bad.ends_with(R"(","ok":false})")) << bad;
  EXPECT_NE(bad.find("not a readable brush file (.abr): "), std::string::npos) << bad;
  // Refused at once from the file's first bytes, naming the file; no job was started.
  EXPECT_NE(bad.find("Bad.abr: not a readable brush file (.abr): unsupported: brush file version 4"), std::string::npos)
      << bad;
  EXPECT_TRUE(rig.app->session->job_list().empty());
  EXPECT_FALSE(rig.app->session->jobs->pending);
  // So is a version 2 file whose only brush runs past its end.
  const unsigned char cut[] = {0, 2, 0, 1, 0, 1, 0, 0, 0, 0x30, 0xff};
  std::ofstream(f.in / "Cut.abr", std::ios::binary).write(reinterpret_cast<const char*>(cut), sizeof cut);
  const std::string truncated = rig.ask("app.open", R"({"path":"Cut.abr"})");
  EXPECT_TRUE(truncated.starts_with(R"({"error":"Cut.abr: not a readable brush file (.abr): )") &&
              truncated.ends_with(R"~((brush 1: truncated)","ok":false})~"))
      << truncated;
  EXPECT_TRUE(rig.app->session->job_list().empty());
  EXPECT_FALSE(rig.app->session->jobs->pending);
  rig.frame();  // the ended job reaches the status line as every job's end does
  EXPECT_TRUE(rig.app->ui.status_is_error);
  EXPECT_NE(rig.app->ui.status.find("not a readable brush file (.abr): "), std::string::npos)
      << rig.app->ui.status;
  const std::size_t presets = brush_state(*rig.app->session).brush_presets.size();
  EXPECT_EQ(rig.ask("app.open", R"({"path":"Dots.abr"})"),
            R"({"ok":true,"result":{"name":"Dots.abr","path":"Dots.abr","warnings":[]}})");
  EXPECT_EQ(brush_state(*rig.app->session).brush_presets.size(), presets + 1);
  rig.frame();
  EXPECT_EQ(rig.app->ui.status, "Imported 1 brushes from Dots");
  EXPECT_TRUE(rig.app->session->docs.empty());
}

TEST(ControlDispatch, SavesIntoTheWriteRoot) {
  Folders f;
  Rig rig(f.workspace());
  EXPECT_EQ(rig.ask("app.save", R"({"path":"x.png"})"), error("no document"));
  ASSERT_TRUE(rig.ask("app.open", R"({"path":"a.png"})").starts_with(R"({"ok":true)"));
  EXPECT_EQ(rig.ask("app.save", R"({"path":"x.tga","tgaBits":16})"),
            error("invalid parameters for `app.save`: `tgaBits` must be 24 or 32, got 16"));
  EXPECT_FALSE(fs::exists(f.out / "x.tga"));
  EXPECT_EQ(rig.ask("app.save", "{}"),
            error("pass `path`: a save without one writes back only to the document's own PSD, PSB or .qvelt file"));
  EXPECT_EQ(rig.ask("app.save", R"({"path":"../x.png"})"),
            error("automation path rejected: parent traversal is not allowed: `../x.png`"));
  auto saved = rig.send("app.save", R"({"path":"x.png"})");
  EXPECT_EQ(rig.reply_of(saved), R"({"ok":true,"result":{"path":"x.png","warnings":[]}})");
  ASSERT_TRUE(fs::exists(f.out / "x.png"));
  const testing::ToolRun id = testing::run_tool({"/usr/bin/identify", "-format", "%w %h", (f.out / "x.png").string()});
  EXPECT_EQ(id.out, "5 3");
  auto at_once = rig.send("app.save", R"({"path":"y.tga","tgaBits":null,"wait":false})");
  const std::string pending = rig.reply_of(at_once);
  EXPECT_NE(pending.find(R"("pending":true)"), std::string::npos) << pending;
}

// The gate: a refused command runs nothing; a command that runs another command on its way
// (here through an interception of the road) cannot get past it either; a dialog that
// says it runs a refused command is not confirmed.
TEST(ControlDispatch, EveryCommandPassesTheGate) {
  Folders f;
  Rig rig(f.workspace());
  const auto refusal = [](std::string_view id) {
    return error("automation command `" + std::string(id) +
                 "` uses ambient filesystem paths and is disabled; use capability-scoped document methods");
  };
  EXPECT_EQ(rig.ask("engine.execute", R"({"command":"file.open","params":{"path":"/etc/passwd"}})"), refusal("file.open"));
  EXPECT_EQ(rig.ask("ui.menu.invoke", R"({"command":"file.saveAs","params":{"path":"/tmp/x.png"}})"),
            refusal("file.saveAs"));
  ASSERT_TRUE(rig.ask("app.open", R"({"path":"a.png"})").starts_with(R"({"ok":true)"));
  const fs::path outside = f.top.path / "outside.png";
  rig.app->seams.delete_layer_prompt = [&](BrevantoApp& app, std::string_view id, const json::Value&) -> Intercepted {
    if (id != "test.ctl.nested") return std::nullopt;
    return app.run("file.saveAs", json::Object{{"path", outside.string()}});
  };
  EXPECT_EQ(rig.ask("engine.execute", R"({"command":"test.ctl.nested"})"), refusal("file.saveAs"));
  for (int i = 0; i < 5; ++i) rig.frame();
  EXPECT_FALSE(fs::exists(outside));
  rig.app->ui.dialogs.push_back(
      Dialog{77, DialogKind::Command, json::Object{{"__command", "file.saveAs"}, {"path", outside.string()}}});
  EXPECT_EQ(rig.ask("ui.dialog.confirm", R"({"dialog":77})"), refusal("file.saveAs"));
  EXPECT_EQ(rig.app->ui.dialogs.size(), 1u);
  EXPECT_EQ(rig.ask("ui.dialog.confirm", R"({"dialog":"77"})"), error("missing `dialog`"));
  EXPECT_FALSE(fs::exists(outside));
  // Outside a request the same interception is the user's own: no gate, and the session's
  // path rules are the user's again.
  EXPECT_FALSE(rig.app->automation_input);
  EXPECT_FALSE(rig.app->session->read_roots.has_value());
  EXPECT_FALSE(rig.app->session->export_roots.has_value());
  // During a request they are the workspace's roots.
  rig.app->seams.delete_layer_prompt = [&](BrevantoApp& app, std::string_view id, const json::Value&) -> Intercepted {
    if (id != "test.ctl.nested") return std::nullopt;
    return json::Value(json::Array{json::Value(app.session->read_roots->front()),
                                   json::Value(app.session->export_roots->front())});
  };
  const auto abs = [](const fs::path& p) { return fs::absolute(p).lexically_normal().string(); };
  EXPECT_EQ(rig.ask("engine.execute", R"({"command":"test.ctl.nested"})"),
            R"({"ok":true,"result":[")" + abs(f.in) + R"(",")" + abs(f.out) + R"("]})");
}

// app.quit closes without the unsaved-changes prompt, and a save still writing holds the
// close back until it ends.
TEST(ControlDispatch, QuitClosesWithoutThePrompt) {
  Rig rig;
  EXPECT_EQ(rig.ask("app.quit", "{}"), R"({"ok":true,"result":null})");
  EXPECT_TRUE(rig.app->close_confirmed);
  Rig saving;
  saving.app->jobs.saves.push_back(SaveJob{});
  EXPECT_EQ(saving.ask("app.quit", "{}"), R"({"ok":true,"result":null})");
  EXPECT_TRUE(saving.app->jobs.close_when_saved);
}

// The gate is installed in both its forms with a control port, and not at all without one.
TEST(ControlDispatch, TheGateIsInstalledOnlyWithAControlPort) {
  Folders f;
  Services without;
  install_automation(without, std::nullopt);
  EXPECT_FALSE(without.command_gate);
  EXPECT_EQ(without.automation_hook, nullptr);
  EXPECT_EQ(without.workspace, nullptr);
  Services with;
  install_automation(with, shell::HandOver::Control{1234, std::string(64, 'a'), f.workspace()});
  ASSERT_TRUE(with.command_gate);
  ASSERT_NE(with.automation_hook, nullptr);
  ASSERT_NE(with.workspace, nullptr);
  const json::Value none = json::Object{};
  EXPECT_TRUE(with.command_gate("file.open", none).has_value());
  EXPECT_FALSE(with.command_gate("image.imageSize", none).has_value());
  EXPECT_TRUE(with.command_gate("image.mode.rgb", none).has_value());
  EXPECT_TRUE(with.automation_hook("file.saveAs", none).has_value());
  EXPECT_FALSE(with.automation_hook("image.imageSize", none).has_value());
}

}  // namespace control_test
}  // namespace brevanto::interface
