// Background jobs: named threads, monotonic progress, cancellation, the discard rules,
// results applied on the session thread, the way out of a wait on work that never looks
// at its cancel flag, and the open and edit jobs. Synchronised with latches.
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>

#include <array>
#include <filesystem>
#include <functional>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <latch>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/sanitizers.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/sanitizer_child.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/jobs/job_hold.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/commands/file/open_job.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/edit.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "io/export.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace jobs_test {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// The gate a job's work waits at; null: no wait.
std::shared_ptr<std::latch> g_gate;

std::shared_ptr<std::latch> hold() { return g_gate = std::make_shared<std::latch>(1); }

// Counted down by the edit job's work once it runs; null: not counted.
std::shared_ptr<std::latch> g_started;

std::optional<std::string> always(const Session&) { return std::nullopt; }

CommandResult edit_job_cmd(Session& s, const json::Value&) {
  auto gate = g_gate;
  auto started = std::exchange(g_started, nullptr);
  return jobs::edit_job(
      s, "Edit Job",
      [gate, started](Document& d, JobCtx& ctx) -> std::expected<int, EngineError> {
        ctx.progress("Working", 0.25f);
        if (started) started->count_down();
        if (gate) gate->wait();
        const std::array<float, 4> px{1, 0, 0, 1};
        d.layers.back().content.get<LayerContent::Raster>().write_pixel(1, 1, px);
        return 5;
      },
      [](int v) { return json::Value(v); });
}

// A job tied to no document whose work waits at the gate without ever looking at its
// cancel flag.
CommandResult loose_cmd(Session& s, const json::Value&) {
  auto gate = g_gate;
  return jobs::run(
      s, "Loose", false,
      [gate](JobCtx&) -> std::expected<int, EngineError> {
        if (gate) gate->wait();
        return 1;
      },
      [](Session&, int v) -> CommandResult { return json::Value(v); });
}

CommandResult two_jobs_cmd(Session& s, const json::Value& p) {
  auto first = loose_cmd(s, p);
  if (!first) return first;
  return jobs::run(
      s, "Second", false, [](JobCtx&) -> std::expected<int, EngineError> { return 2; },
      [](Session&, int v) -> CommandResult { return json::Value(v); });
}

CommandResult start_then_fail_cmd(Session& s, const json::Value& p) {
  if (auto r = loose_cmd(s, p); !r) return r;
  return std::unexpected(EngineError::failed("failed after starting"));
}

// A view change stored in the document (like expanding a group): not recordable.
CommandResult view_cmd(Session& s, const json::Value&) {
  return s.edit("View", [](Document& d, std::optional<LayerId>&) -> std::expected<json::Value, EngineError> {
    d.name += "+";
    return json::Value();
  });
}

// A job whose work throws on its thread.
CommandResult throwing_work_cmd(Session& s, const json::Value&) {
  return jobs::run(
      s, "Throwing", false,
      [](JobCtx&) -> std::expected<int, EngineError> { throw std::runtime_error("work fault"); },
      [](Session&, int v) -> CommandResult { return json::Value(v); });
}

// A document job whose apply step throws on the session thread, after the gate.
CommandResult throwing_apply_cmd(Session& s, const json::Value&) {
  auto gate = g_gate;
  return jobs::run(
      s, "Throwing Apply", true,
      [gate](JobCtx&) -> std::expected<int, EngineError> {
        if (gate) gate->wait();
        return 1;
      },
      [](Session&, int) -> CommandResult { throw std::runtime_error("apply fault"); });
}

// A job tied to no document whose work tells whether the session's hold had been
// released when the work began: 7 when it had, -7 when not.
CommandResult held_work_cmd(Session& s, const json::Value&) {
  return jobs::run(
      s, "Held Work", false,
      [hold = s.jobs->hold](JobCtx&) -> std::expected<int, EngineError> {
        return hold != nullptr && hold->state().released ? 7 : -7;
      },
      [](Session&, int v) -> CommandResult { return json::Value(v); });
}

std::vector<CommandSpec> specs() {
  return {
      {"test.heldWork", "Held Work", {}, "{}", always, held_work_cmd, std::nullopt, true},
      {"test.throwingApply", "Throwing Apply", {}, "{}", always, throwing_apply_cmd, std::nullopt, true},
      {"test.throwingWork", "Throwing", {}, "{}", always, throwing_work_cmd, std::nullopt, true},
      {"test.editJob", "Edit Job", {}, "{}", always, edit_job_cmd, std::nullopt, true},
      {"test.loose", "Loose", {}, "{}", always, loose_cmd, std::nullopt, true},
      {"test.twoJobs", "Two", {}, "{}", always, two_jobs_cmd, std::nullopt, true},
      {"test.startThenFail", "Fail", {}, "{}", always, start_then_fail_cmd, std::nullopt, true},
      {"test.view", "View", {}, "{}", always, view_cmd, std::nullopt, false},
      {"view.testView", "View", {}, "{}", always, view_cmd, std::nullopt, true, nullptr,
       kNoJobConflict | kKeepsFloating},
  };
}
const commands::CommandFamily kFamily(901, specs);

Document doc_with_layer(std::string_view name = "doc") {
  Document d = Document::create(name, 64, 64, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  return d;
}

JobId start(Session& s, std::string_view id, json::Value p = {}) {
  auto r = s.dispatch(id, std::move(p), true);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  EXPECT_TRUE(r && r->pending);
  return r && r->pending ? *r->pending : 0;
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string n;
      std::getline(f, n);
      names.push_back(n);
    }
    closedir(dir);
  }
  return names;
}

TEST(JobCtxTest, ProgressOnlyRises) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> reports;
    float expected;
  };
  const Case cases[] = {
      {{0.5f, 0.3f}, 0.5f},   {{1.5f}, 1.0f},         {{0.4f, -0.2f}, 0.4f},
      {{0.4f, -0.0f}, 0.4f},  {{-0.0f}, 0.0f},        {{0.4f, nan}, 0.4f},
      {{nan, 0.2f}, 0.2f},    {{0.3f, inf}, 0.3f},    {{-inf, 0.1f}, 0.1f},
  };
  for (const Case& c : cases) {
    JobCtx ctx;
    for (float f : c.reports) ctx.progress("", f);
    EXPECT_EQ(ctx.fraction(), c.expected);
    EXPECT_FALSE(std::signbit(ctx.fraction()));
  }
  JobCtx ctx;
  ctx.progress("Reading", 0.1f);
  ctx.progress("", 0.2f);
  EXPECT_EQ(ctx.message(), "Reading");
}

TEST(JobCtxTest, StagesMapTheirFractionAndReportsFromManyThreadsNeverReverse) {
  JobCtx ctx;
  ctx.stage("Decoding", 0.02f, 1.0f, [](const InterruptCheck&, const ProgressSink& p) { p(0.5f); });
  EXPECT_FLOAT_EQ(ctx.fraction(), 0.51f);
  ctx.stage("", 0.02f, 1.0f, [](const InterruptCheck&, const ProgressSink& p) { p(2.0f); });
  EXPECT_EQ(ctx.fraction(), 1.0f);

  JobCtx shared;
  constexpr int kThreads = 4;
  std::latch go(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      for (int i = 0; i <= 1000; ++i) shared.progress(i % 7 == 0 ? "step" : "", (i * kThreads + t) / 4004.0f);
    });
  float last = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    const float now = shared.fraction();
    EXPECT_GE(now, last);
    last = now;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(shared.fraction(), 4003 / 4004.0f);
}

TEST(JobCtxTest, AnInterruptReadsTheCancelAndReportsItsShareUnderItsMessage) {
  JobCtx ctx;
  Interrupt whole, share;
  {
    // The message outlives the string it was given.
    std::string label = "Merging";
    whole = ctx.interrupt(label);
    share = ctx.interrupt(label, 0.2f, 0.6f);
  }
  EXPECT_FALSE(whole.stop_requested());
  share.report(0.5f);
  EXPECT_FLOAT_EQ(ctx.fraction(), 0.4f);
  EXPECT_EQ(ctx.message(), "Merging");
  whole.report(0.9f);
  EXPECT_FLOAT_EQ(ctx.fraction(), 0.9f);
  ctx.cancel();
  EXPECT_TRUE(whole.stop_requested());
  EXPECT_TRUE(share.stop_requested());
}

TEST(JobsTest, AJobRunsOnANamedThreadAndItsResultIsAppliedAsOneStep) {
  Session s;
  s.add_document(doc_with_layer());
  auto gate = hold();
  auto running = g_started = std::make_shared<std::latch>(1);
  const JobId id = start(s, "test.editJob");
  EXPECT_EQ(id, 1u);
  running->wait();  // the thread has its name before the work runs
  EXPECT_EQ(s.job_list()[0].message, "Working");
  const auto names = thread_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "brevanto-job-1"), names.end());
  ASSERT_TRUE(s.job_on(s.docs[0].doc->id));
  EXPECT_EQ(s.job_list()[0].command, "test.editJob");
  EXPECT_FALSE(s.undo());  // refused while the job runs
  gate->count_down();
  auto r = s.wait_job(id);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, json::Value(5));
  EXPECT_EQ(s.docs[0].history.entries(), (std::vector<std::string>{"Open", "Edit Job"}));
  ASSERT_EQ(s.jobs->recent.size(), 1u);
  EXPECT_EQ(s.jobs->recent[0].state, "done");
  EXPECT_EQ(s.jobs->recent[0].progress, 1.0f);
  EXPECT_EQ(s.journal.back().id, "test.editJob");
  ASSERT_TRUE(s.undo());
}

// The tests' hold: armed, it takes the next job that starts, whose thread waits at the gate
// before its work while the session goes on; released, the work runs and the job ends with
// its result. It takes one job per arming, and none while a job waits.
TEST(JobsTest, AHeldJobWaitsAtTheGateOnItsOwnThreadUntilReleased) {
  Session s;
  s.add_document(doc_with_layer());
  s.jobs->hold = std::make_shared<JobHold>();
  JobHold& hold = *s.jobs->hold;
  EXPECT_EQ(hold.release(), std::nullopt) << "nothing waits";
  ASSERT_TRUE(hold.arm(std::nullopt, JobHold::Where::JobThread));
  EXPECT_TRUE(hold.state().armed);
  const JobId id = start(s, "test.heldWork");  // the start itself does not wait
  JobHold::State st = hold.state();
  EXPECT_FALSE(st.armed);
  EXPECT_EQ(st.job, std::optional<JobId>(id));
  EXPECT_TRUE(st.waiting);
  EXPECT_FALSE(st.released);
  EXPECT_FALSE(hold.arm(std::nullopt, JobHold::Where::JobThread)) << "armed again while a job waits";
  // The session goes on while the job waits: its polls find it running.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(s.poll_jobs().empty());
  ASSERT_EQ(s.job_list().size(), 1u);
  EXPECT_EQ(s.job_list()[0].command, "test.heldWork");
  EXPECT_EQ(hold.release(), std::optional<JobId>(id));
  auto r = s.wait_job(id);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, json::Value(7)) << "the work began before the release";
  st = hold.state();
  EXPECT_FALSE(st.waiting);
  EXPECT_TRUE(st.released);
  // Disarmed: the next job passes, and the hold still names the one it took.
  const JobId next = start(s, "test.heldWork");
  EXPECT_TRUE(s.wait_job(next).has_value());
  EXPECT_EQ(hold.state().job, std::optional<JobId>(id));
  // A document job held the same way commits its step once let go.
  ASSERT_TRUE(hold.arm(std::nullopt, JobHold::Where::JobThread));
  const JobId edit = start(s, "test.editJob");
  EXPECT_EQ(hold.state().job, std::optional<JobId>(edit));
  EXPECT_EQ(hold.release(), std::optional<JobId>(edit));
  r = s.wait_job(edit);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(s.docs[0].history.entries(), (std::vector<std::string>{"Open", "Edit Job"}));
}

// Armed for a command, the hold lets every other command's job pass and takes the first
// job that command starts.
TEST(JobsTest, AHoldArmedForACommandTakesOnlyThatCommandsJob) {
  Session s;
  s.add_document(doc_with_layer());
  s.jobs->hold = std::make_shared<JobHold>();
  JobHold& hold = *s.jobs->hold;
  ASSERT_TRUE(hold.arm(std::string("test.heldWork"), JobHold::Where::JobThread));
  const JobId loose = start(s, "test.loose");
  auto passed = s.wait_job(loose);
  ASSERT_TRUE(passed) << passed.error().message();
  EXPECT_EQ(*passed, json::Value(1));
  EXPECT_TRUE(hold.state().armed);
  EXPECT_EQ(hold.state().job, std::nullopt);
  const JobId held = start(s, "test.heldWork");
  EXPECT_EQ(hold.state().job, std::optional<JobId>(held));
  EXPECT_TRUE(hold.state().waiting);
  EXPECT_EQ(hold.release(), std::optional<JobId>(held));
  auto got = s.wait_job(held);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, json::Value(7)) << "the work began before the release";
}

TEST(JobsTest, WithBackgroundOffTheSameCommandCommitsAtOnce) {
  Session s;
  s.add_document(doc_with_layer());
  g_gate.reset();
  auto r = s.execute("test.editJob", json::Value());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::Value(5));
  EXPECT_TRUE(s.jobs->recent.empty());
  EXPECT_TRUE(s.poll_jobs().empty());
  EXPECT_EQ(s.jobs->next_id, 0u);
  // Equal coalesce keys merge edit jobs like edits. The job paints the same pixel each time,
  // so the document is set back before each run, or the runs after the first would change
  // nothing and record nothing.
  const json::Value keyed(json::Object{{"coalesce", json::Value("k")}});
  const auto unpainted = [&] {
    Document d = *s.docs[0].doc;
    d.layers.back().content.get<LayerContent::Raster>().write_pixel(1, 1, std::array<float, 4>{0, 0, 0, 0});
    s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  };
  unpainted();
  ASSERT_TRUE(s.execute("test.editJob", keyed));
  unpainted();
  ASSERT_TRUE(s.execute("test.editJob", keyed));
  EXPECT_EQ(s.docs[0].history.entries().size(), 3u);
}

// A job started outside dispatch joins the running jobs under the name it is given, never
// recorded; run inline it leaves its answer and no job; a start that fails after making
// its job leaves that job cancelled and none running; the session's own setting is kept.
TEST(JobsTest, AJobStartedOutsideDispatchIsAdoptedUnderItsName) {
  struct Case {
    const char* what;
    bool background;
    bool fail;
    bool adopted;
  };
  for (const Case c : {Case{"background", true, false, true}, Case{"inline", false, false, false},
                       Case{"failed start", true, true, false}}) {
    SCOPED_TRACE(c.what);
    Session s;
    g_gate.reset();
    s.jobs->background = !c.background;
    auto started = jobs::start_adopted(
        s, c.background, [&] { return c.fail ? start_then_fail_cmd(s, json::Value()) : loose_cmd(s, json::Value()); },
        "test.adopted", json::Value(json::Object{{"name", json::Value("n")}}));
    EXPECT_EQ(s.jobs->background, !c.background);
    EXPECT_FALSE(s.jobs->pending);
    if (c.fail) {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error().message(), "failed after starting");
      EXPECT_TRUE(s.jobs->running.empty());
      continue;
    }
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_EQ(started->job.has_value(), c.adopted);
    if (!c.adopted) {
      EXPECT_EQ(started->value, json::Value(1));
      EXPECT_TRUE(s.jobs->running.empty());
      continue;
    }
    ASSERT_EQ(s.jobs->running.size(), 1u);
    EXPECT_EQ(s.jobs->running[0].id, *started->job);
    EXPECT_EQ(s.jobs->running[0].command, "test.adopted");
    EXPECT_EQ(s.jobs->running[0].params, json::Value(json::Object{{"name", json::Value("n")}}));
    EXPECT_FALSE(s.jobs->running[0].recordable);
    auto r = s.wait_job(*started->job);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, json::Value(1));
    EXPECT_TRUE(s.journal.empty());
  }
}

TEST(JobsTest, StartingFailuresLeaveNoJobBehind) {
  Session s;
  g_gate.reset();
  auto two = s.dispatch("test.twoJobs", json::Value(), true);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(), "`Second` started a second background job in one command");
  auto failed = s.dispatch("test.startThenFail", json::Value(), true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "failed after starting");
  EXPECT_TRUE(s.jobs->running.empty());
  EXPECT_FALSE(s.jobs->pending);
  EXPECT_TRUE(s.jobs->recent.empty());
  auto no_doc = s.dispatch("test.editJob", json::Value(), true);
  EXPECT_EQ(no_doc.error().message(), "no active document");
}

TEST(JobsTest, RecentKeepsTheLastSixteenAndCancellingTwiceFails) {
  Session s;
  g_gate.reset();
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(s.wait_job(start(s, "test.loose")));
  ASSERT_EQ(s.jobs->recent.size(), 16u);
  EXPECT_EQ(s.jobs->recent.front().id, 2u);
  EXPECT_EQ(s.jobs->recent.back().id, 17u);
  EXPECT_EQ(s.wait_job(1).error().message(), "no job 1");
  auto gate = hold();
  const JobId id = start(s, "test.loose");
  EXPECT_FALSE(s.cancel_job(99));
  EXPECT_TRUE(s.cancel_job(id));
  EXPECT_FALSE(s.cancel_job(id));
  EXPECT_EQ(s.wait_job(id).error().message(), "cancelled");
  const auto events = s.poll_jobs();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().outcome.kind, JobOutcome::Kind::Cancelled);
  gate->count_down();
}

// A non-recordable command that changes the document copy-on-write while a job works on
// it is refused, so the job's result is not thrown away; recordable ones meet the job
// conflict check, and the job's result is applied.
TEST(JobsTest, EditsOfADocumentWithARunningJobAreRefused) {
  Session s;
  s.add_document(doc_with_layer());
  auto gate = hold();
  const JobId id = start(s, "test.editJob");
  const auto before = s.docs[0].doc;
  const std::string running =
      "“Edit Job” is still running on this document; wait for it to finish or cancel it (Esc)";
  auto quiet = s.dispatch("test.view", json::Value(), true);
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().message(), "command `test.view` is not available right now: " + running);
  auto view = s.dispatch("view.testView", json::Value(), true);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().message(), "command `view.testView` is not available right now: " + running);
  auto recorded = s.dispatch("test.editJob", json::Value(), true);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().message(), "command `test.editJob` is not available right now: " + running);
  EXPECT_EQ(s.docs[0].doc, before);
  // Another document lifts the refusal there.
  s.add_document(doc_with_layer("other"));
  EXPECT_TRUE(s.dispatch("test.view", json::Value(), true));
  ASSERT_TRUE(s.set_active(0));
  gate->count_down();
  auto r = s.wait_job(id);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(s.docs[0].history.entries().size(), 2u);
}

TEST(JobsTest, AResultForAChangedOrClosedDocumentIsDiscarded) {
  Session s;
  s.add_document(doc_with_layer());
  auto gate = hold();
  const JobId changed = start(s, "test.editJob");
  // A value swapped in by other means than an edit transaction.
  Document replaced(*s.docs[0].doc);
  replaced.name = "replaced";
  s.docs[0].doc = std::make_shared<const Document>(std::move(replaced));
  gate->count_down();
  auto r = s.wait_job(changed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "`Edit Job`: the document changed while it ran; the result was discarded");
  EXPECT_EQ(s.docs[0].doc->name, "replaced");
  EXPECT_EQ(s.docs[0].history.entries().size(), 1u);

  // Closing cancels the document's jobs, not those of other documents.
  s.add_document(doc_with_layer("second"));
  gate = hold();
  const JobId on_second = start(s, "test.editJob");
  ASSERT_TRUE(s.set_active(0));
  const JobId on_first = start(s, "test.editJob");
  ASSERT_TRUE(s.close(1));
  ASSERT_EQ(s.job_list().size(), 1u);
  EXPECT_EQ(s.job_list()[0].id, on_first);
  EXPECT_EQ(s.wait_job(on_second).error().message(), "cancelled");
  gate->count_down();
  EXPECT_TRUE(s.wait_job(on_first));
}

TEST(JobsTest, PollingAppliesResultsAndRestoresTheActiveDocument) {
  Session s;
  s.add_document(doc_with_layer("a"));
  auto gate = hold();
  const JobId id = start(s, "test.editJob");
  s.add_document(doc_with_layer("b"));
  EXPECT_EQ(s.active, 1u);
  gate->count_down();
  std::vector<JobEvent> events;
  while (events.empty()) {
    events = s.poll_jobs();
    std::this_thread::yield();
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, id);
  EXPECT_EQ(events[0].outcome.kind, JobOutcome::Kind::Done);
  EXPECT_EQ(events[0].outcome.result, json::Value(5));
  EXPECT_EQ(s.active, 1u);
  EXPECT_EQ(s.docs[0].history.entries().size(), 2u);
  EXPECT_TRUE(s.poll_jobs().empty());
}

// Work that never looks at its cancel flag can't hold a blocking wait forever: after the
// wait's limit (or a cancel from another thread) and the grace period, the wait records
// the job cancelled and returns.
TEST(JobsTest, AWaitHasAWayOutOfWorkThatNeverStops) {
  Session s;
  auto gate = hold();
  const JobId timed = start(s, "test.loose");
  auto r = wait_job(s, timed, WaitLimit{std::chrono::milliseconds(5), std::chrono::milliseconds(5)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cancelled");
  EXPECT_TRUE(s.jobs->running.empty());
  EXPECT_EQ(s.jobs->recent.back().state, "cancelled");

  const JobId external = start(s, "test.loose");
  JobCtx ctx = s.jobs->running.back().ctx;
  std::thread canceller([ctx] { ctx.cancel(); });
  s.jobs->wait.grace = std::chrono::milliseconds(5);
  auto r2 = s.wait_job(external);
  canceller.join();
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message(), "cancelled");
  gate->count_down();  // the stuck threads end; what they send is dropped
  EXPECT_TRUE(s.poll_jobs().size() >= 2);
}

// A fault inside the work ends its thread without a message: the job is recorded as
// stopped unexpectedly, with the text of the way it was found, and the process goes on.
TEST(JobsTest, AWorkThatThrowsStopsUnexpectedly) {
  Session s;
  const JobId waited = start(s, "test.throwingWork");
  auto r = s.wait_job(waited);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "`Throwing` stopped unexpectedly");
  ASSERT_EQ(s.poll_jobs().size(), 1u);  // the waited job's end
  const JobId polled = start(s, "test.throwingWork");
  std::vector<JobEvent> events;
  while (events.empty()) {
    events = s.poll_jobs();
    std::this_thread::yield();
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, polled);
  EXPECT_EQ(events[0].outcome.kind, JobOutcome::Kind::Failed);
  EXPECT_EQ(events[0].outcome.error, "`Throwing` stopped unexpectedly; the document is unchanged");
  // With background jobs off the fault reaches dispatch, which contains it.
  EXPECT_EQ(s.execute("test.throwingWork", json::Value()).error().message(),
            "`test.throwingWork` failed with an internal error (logged); the document is unchanged");
}

// A throw from the apply step fails the job with the internal-error text, through polling
// and through waiting alike: the job gets its record and event, the per-command context is
// cleared and the previously active document is active again.
TEST(JobsTest, AnApplyStepThatThrowsFailsTheJobAndRestoresTheSession) {
  const std::string text =
      "`test.throwingApply` failed with an internal error (logged); the document is unchanged";
  for (const bool polled : {true, false}) {
    SCOPED_TRACE(polled ? "polled" : "waited");
    Session s;
    s.add_document(doc_with_layer("a"));
    auto gate = hold();
    const JobId id = start(s, "test.throwingApply", json::Value(json::Object{{"coalesce", json::Value("g")}}));
    s.add_document(doc_with_layer("b"));
    ASSERT_EQ(s.active, 1u);
    gate->count_down();
    std::vector<JobEvent> events;
    if (polled) {
      while (events.empty()) {
        events = s.poll_jobs();
        std::this_thread::yield();
      }
    } else {
      auto r = s.wait_job(id);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), text);
      events = s.poll_jobs();
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(events[0].outcome.kind, JobOutcome::Kind::Failed);
    EXPECT_EQ(events[0].outcome.error, text);
    const auto recent = s.jobs_with_recent();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].state, "failed");
    EXPECT_EQ(recent[0].error, text);
    EXPECT_EQ(s.active, 1u);
    EXPECT_FALSE(s.coalesce);
    EXPECT_FALSE(s.color_restriction);
    EXPECT_EQ(s.docs[0].history.entries().size(), 1u);
    EXPECT_TRUE(s.journal.empty());
  }
  // With background jobs off the apply step runs inside the handler, where dispatch
  // contains it.
  Session s;
  s.add_document(doc_with_layer("a"));
  g_gate = nullptr;
  EXPECT_EQ(s.execute("test.throwingApply", json::Value()).error().message(), text);
  EXPECT_FALSE(s.coalesce);
}

// A job thread that can't start (here: a stack no system can give, through the stack
// setting that the first start of the process reads) fails the command with the system's
// reason, and its id stays used. Runs in a fresh process, where no job has started yet.
// Two starts with a stack no system can give; exits 0 after printing what happened.
void start_with_impossible_stack() {
  ::setenv("BREVANTO_MIN_STACK", "+1152921504606846976", 1);  // 2^60 bytes
  Session s;
  auto first = s.dispatch("test.loose", json::Value(), true);
  auto second = s.dispatch("test.loose", json::Value(), true);
  const bool ok = !first && !second && s.jobs->next_id == 2 && s.jobs->running.empty() &&
                  !s.jobs->pending;
  std::fprintf(stderr, "[%s] [%s] %s\n", first ? "started" : first.error().message().c_str(),
               second ? "started" : second.error().message().c_str(), ok ? "ids used" : "wrong");
  std::exit(0);
}

TEST(JobsDeathTest, AFailedThreadStartNamesTheSystemsReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      start_with_impossible_stack(),
      ::testing::ExitedWithCode(0),
      "\\[could not start a background job: [^]]+\\] \\[could not start a background job: "
      "[^]]+\\] ids used");
}

// The bytes of a file.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The import door's own answer for the same name and bytes, called directly.
std::expected<io::ImportResult, io::IoError> door(std::string_view name,
                                                  const std::vector<std::uint8_t>& bytes) {
  return io::import(name, bytes, io::ImportOptions{100, io::interrupt::never()});
}

// Same size and the same pixels layer by layer (layer ids are fresh on every import).
void expect_same_pixels(const Document& got, const Document& want) {
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  ASSERT_EQ(got.layers.size(), want.layers.size());
  for (std::size_t i = 0; i < got.layers.size(); ++i) {
    const auto* a = got.layers[i].content.get_if<LayerContent::Raster>();
    const auto* b = want.layers[i].content.get_if<LayerContent::Raster>();
    ASSERT_TRUE(a != nullptr && b != nullptr) << "layer " << i;
    EXPECT_TRUE(*a == *b) << "layer " << i;
  }
}

TEST(OpenJobTest, OpensThroughTheImportDoor) {
  if (!std::filesystem::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  testing::TempDir dir;
  const auto png = dir.path / "a.png", jpg = dir.path / "cut.jpg";
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "37x29", "gradient:#e03010-#1040f0",
                               "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", png.string()})
                .status, 0);
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "64x48", "plasma:fractal", "-seed", "7",
                               "-quality", "90", jpg.string()})
                .status, 0);
  // A JPEG cut short: the door opens what it holds and says so.
  {
    auto whole = file_bytes(jpg);
    whole.resize(whole.size() * 2 / 3);
    std::ofstream(jpg, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
  }
  auto bytes = [](std::vector<std::uint8_t> b) {
    return OpenSource{std::make_shared<const std::vector<std::uint8_t>>(std::move(b))};
  };
  Session s;
  auto started = start_open(s, "a.png", bytes(file_bytes(png)));
  ASSERT_TRUE(started && started->pending);
  auto r = s.wait_job(*started->pending);
  ASSERT_TRUE(r) << r.error().message();
  // The open policy's report: an untagged PNG with the default settings stays untagged.
  EXPECT_EQ(*r, json::Value(json::Object{{"color", *json::parse(R"({"action": "untagged", "working": "sRGB IEC61966-2.1",
                                                                  "policy": "preserve", "ask": false, "missing": true})")},
                                         {"document", json::Value(0)},
                                         {"name", json::Value("a.png")},
                                         {"warnings", json::Value(json::Array{})}}));
  EXPECT_EQ(s.active, 0u);
  EXPECT_TRUE(s.journal.empty());  // not recordable
  EXPECT_FALSE(s.docs[0].opened_as_copy);
  const auto direct_png = door("a.png", file_bytes(png));
  ASSERT_TRUE(direct_png) << direct_png.error().message();
  EXPECT_EQ(s.docs[0].doc->name, direct_png->document.name);
  expect_same_pixels(*s.docs[0].doc, direct_png->document);

  // From the path, with the door's warnings in its order.
  auto w = s.wait_job(start_open(s, "cut.jpg", OpenSource{OpenSource::Path{jpg.string()}})->pending.value());
  ASSERT_TRUE(w) << w.error().message();
  const auto direct_jpg = door("cut.jpg", file_bytes(jpg));
  ASSERT_TRUE(direct_jpg) << direct_jpg.error().message();
  ASSERT_FALSE(direct_jpg->warnings.empty());
  json::Array want_warnings;
  for (const auto& text : direct_jpg->warnings) want_warnings.emplace_back(text);
  EXPECT_EQ(*w->find("document"), json::Value(1));
  EXPECT_EQ(*w->find("warnings"), json::Value(std::move(want_warnings)));
  expect_same_pixels(*s.docs[1].doc, direct_jpg->document);

  // The door's refusal passes through as the job's failure, word for word.
  const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_EQ(s.wait_job(start_open(s, "e.png", bytes(junk))->pending.value()).error().message(),
            door("e.png", junk).error().message());
  // Cancelled before its result arrives: ends cancelled, adds nothing.
  auto c = start_open(s, "c.png", bytes(file_bytes(png)));
  ASSERT_TRUE(c && c->pending);
  EXPECT_TRUE(s.cancel_job(*c->pending));
  EXPECT_EQ(s.wait_job(*c->pending).error().message(), "cancelled");
  // Only regular files are read.
  EXPECT_EQ(s.wait_job(start_open(s, "d", OpenSource{OpenSource::Path{dir.path.string()}})->pending.value())
                .error().message()
                .rfind(dir.path.string() + ": ", 0),
            0u);
  const std::string missing = "/nonexistent/brevanto-open-test.png";
  EXPECT_EQ(s.wait_job(start_open(s, "m", OpenSource{OpenSource::Path{missing}})->pending.value())
                .error().message(),
            missing + ": No such file or directory");
  EXPECT_EQ(s.wait_job(start_open(s, "n", OpenSource{OpenSource::Path{std::string("a\0b", 3)}})
                           ->pending.value())
                .error().message(),
            "a\\0b: file name contained an unexpected NUL byte");  // the NUL shown escaped
  EXPECT_EQ(s.docs.size(), 2u);
  EXPECT_EQ(s.jobs->recent.back().label, "Opening n");
  EXPECT_EQ(s.jobs->recent.back().command, "file.open");
}

// A large PSD opened by path (mapped, its channel data decoded straight into the layer's
// tiles) gives the document that opening the same file's bytes gives: the pixels written.
TEST(OpenJobTest, ALargePsdOpensFromItsMappedFileAsFromItsBytes) {
  constexpr std::uint32_t kSide = 1500;  // over 8 MiB of layer and merged data together
  Document d = Document::create("big", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("noise", kRgba8);
  std::vector<float> px(std::size_t{kSide} * kSide * 4);
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < px.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    px[i] = i % 4 == 3 ? 1.0f : static_cast<float>(seed >> 24) / 255.0f;
  }
  const Rect all{0, 0, static_cast<std::int32_t>(kSide), static_cast<std::int32_t>(kSide)};
  l.content.get<Surface>().write_region(all, px);
  d.layers.push_back(std::move(l));
  auto written = io::export_(d, "big.psd", {});
  ASSERT_TRUE(written.has_value()) << written.error().message();
  ASSERT_GT(written->bytes.size(), std::size_t{8} << 20);
  testing::TempDir dir;
  const std::filesystem::path path = dir.path / "big.psd";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), static_cast<std::streamsize>(written->bytes.size()));
  Session s;
  auto by_path = s.wait_job(start_open(s, "big.psd", OpenSource{OpenSource::Path{path.string()}})->pending.value());
  ASSERT_TRUE(by_path) << by_path.error().message();
  auto by_bytes = s.wait_job(
      start_open(s, "big.psd",
                 OpenSource{std::make_shared<const std::vector<std::uint8_t>>(std::move(written->bytes))})
          ->pending.value());
  ASSERT_TRUE(by_bytes) << by_bytes.error().message();
  ASSERT_EQ(s.docs.size(), 2u);
  EXPECT_EQ(*by_path->find("warnings"), json::Value(json::Array{}));
  for (const auto& opened : s.docs) {
    ASSERT_EQ(opened.doc->layers.size(), 1u);
    EXPECT_EQ(opened.doc->layers[0].surface()->read_region(all), px);
  }
}

}  // namespace jobs_test
}  // namespace brevanto

// What the open job's hook does once a PSD is mapped (nothing unless a test sets it).
static std::function<void(const char*)> g_after_psd_mapped;
extern "C" void brevanto_test_psd_mapped(const char* path) {
  if (g_after_psd_mapped) g_after_psd_mapped(path);
}

namespace brevanto {
namespace jobs_test {

// A large PSD shortened by another program once the open job has mapped it (to nothing,
// to half its length: its channel data cut) is refused with the file named, the process
// alive and no document added; the same file whole then opens.
TEST(OpenJobTest, APsdShortenedWhileItIsMappedIsRefused) {
  constexpr std::uint32_t kSide = 1500;  // over 8 MiB, so it is mapped
  Document d = Document::create("big", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("noise", kRgba8);
  std::vector<float> px(std::size_t{kSide} * kSide * 4);
  std::uint32_t seed = 11;
  for (std::size_t i = 0; i < px.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    px[i] = i % 4 == 3 ? 1.0f : static_cast<float>(seed >> 24) / 255.0f;
  }
  l.content.get<Surface>().write_region(Rect{0, 0, kSide, kSide}, px);
  d.layers.push_back(std::move(l));
  auto written = io::export_(d, "big.psd", {});
  ASSERT_TRUE(written.has_value()) << written.error().message();
  const std::vector<std::uint8_t>& bytes = written->bytes;
  ASSERT_GT(bytes.size(), std::size_t{8} << 20);
  testing::TempDir dir;
  const std::filesystem::path path = dir.path / "big.psd";
  const auto put = [&] {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  Session s;
  for (const std::uintmax_t cut_to : {std::uintmax_t{0}, std::uintmax_t{bytes.size() / 2}}) {
    SCOPED_TRACE(cut_to);
    put();
    int mapped = 0;
    g_after_psd_mapped = [&](const char* at) {
      ++mapped;
      std::filesystem::resize_file(at, cut_to);
    };
    auto r = s.wait_job(start_open(s, "big.psd", OpenSource{OpenSource::Path{path.string()}})->pending.value());
    g_after_psd_mapped = nullptr;
    EXPECT_EQ(mapped, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), path.string() + ": the file changed while it was being read");
    EXPECT_TRUE(s.docs.empty());
  }
  put();
  auto whole = s.wait_job(start_open(s, "big.psd", OpenSource{OpenSource::Path{path.string()}})->pending.value());
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  ASSERT_EQ(s.docs.size(), 1u);
  EXPECT_EQ(s.docs[0].doc->layers[0].surface()->read_region(Rect{0, 0, kSide, kSide}), px);
}

// A large PNG opened by path is mapped as a large PSD is: its image data, read in bands
// straight into the layer's tiles, gives the document the file's bytes give; the same file
// shortened once it is mapped (to nothing, to half its length) is refused with the file
// named and no document added.
TEST(OpenJobTest, ALargePngOpensFromItsMappedFileAndIsRefusedWhenShortened) {
  constexpr std::uint32_t kSide = 1700;  // noise: over 8 MiB of PNG, so it is mapped
  Document d = Document::create("big", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("noise", kRgba8);
  std::vector<float> px(std::size_t{kSide} * kSide * 4);
  std::uint32_t seed = 5;
  for (std::size_t i = 0; i < px.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    px[i] = i % 4 == 3 ? 1.0f : static_cast<float>(seed >> 24) / 255.0f;
  }
  const Rect all{0, 0, static_cast<std::int32_t>(kSide), static_cast<std::int32_t>(kSide)};
  l.content.get<Surface>().write_region(all, px);
  d.layers.push_back(std::move(l));
  auto written = io::export_(d, "big.png", {});
  ASSERT_TRUE(written.has_value()) << written.error().message();
  const std::vector<std::uint8_t>& bytes = written->bytes;
  ASSERT_GT(bytes.size(), std::size_t{8} << 20);
  ASSERT_EQ(bytes[28], 0) << "an interlaced file, which is read whole";
  testing::TempDir dir;
  const std::filesystem::path path = dir.path / "big.png";
  const auto put = [&] {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  put();
  Session s;
  int mapped = 0;
  g_after_psd_mapped = [&](const char*) { ++mapped; };
  auto by_path = s.wait_job(start_open(s, "big.png", OpenSource{OpenSource::Path{path.string()}})->pending.value());
  g_after_psd_mapped = nullptr;
  ASSERT_TRUE(by_path) << by_path.error().message();
  EXPECT_EQ(mapped, 1);
  auto by_bytes = s.wait_job(
      start_open(s, "big.png", OpenSource{std::make_shared<const std::vector<std::uint8_t>>(bytes)})->pending.value());
  ASSERT_TRUE(by_bytes) << by_bytes.error().message();
  ASSERT_EQ(s.docs.size(), 2u);
  for (const auto& opened : s.docs) {
    ASSERT_EQ(opened.doc->layers.size(), 1u);
    EXPECT_EQ(opened.doc->layers[0].surface()->read_region(all), px);
  }
  for (const std::uintmax_t cut_to : {std::uintmax_t{0}, std::uintmax_t{bytes.size() / 2}}) {
    SCOPED_TRACE(cut_to);
    put();
    g_after_psd_mapped = [&](const char* at) { std::filesystem::resize_file(at, cut_to); };
    auto r = s.wait_job(start_open(s, "big.png", OpenSource{OpenSource::Path{path.string()}})->pending.value());
    g_after_psd_mapped = nullptr;
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), path.string() + ": the file changed while it was being read");
    EXPECT_EQ(s.docs.size(), 2u);
  }
}

// A native file is named by its file when it opens: a document imported as work.psd and
// saved as work.qvelt reopens as work.qvelt, whatever name the file stored.
TEST(OpenJobTest, ANativeFileOpensUnderItsOwnFileName) {
  testing::TempDir dir;
  const std::filesystem::path native = dir.path / "work.qvelt";
  const Document imported = Document::with_background("work.psd", 5, 4, ColorMode::Rgb, SampleType::U8,
                                                      Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 1}, 1.0f});
  ASSERT_TRUE(file_cmds::save_doc(imported, native.string(), std::nullopt));
  Session s;
  auto r = s.wait_job(start_open(s, "work.qvelt", OpenSource{OpenSource::Path{native.string()}})->pending.value());
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(s.docs.size(), 1u);
  EXPECT_EQ(s.docs[0].doc->name, "work.qvelt");
  EXPECT_EQ(*r->find("name"), json::Value("work.qvelt"));
}

// In a child process whose address space leaves 40 MiB beyond what it uses: opens a small
// file through the open job and reports how that went. A read that sets aside a large
// buffer before it knows the file's length runs out of room here.
void open_small_file_with_little_room(const std::string& path) {
  ::mallopt(M_ARENA_MAX, 1);  // no second malloc arena reserving its own 64 MiB
  Session s;
  // Everything a first open starts (the worker threads of the parallel loops, the codecs'
  // tables) is started by a first open with room to spare.
  (void)s.wait_job(start_open(s, "warm.png", OpenSource{OpenSource::Path{path}})->pending.value());
  std::ifstream status("/proc/self/status");
  std::uint64_t vm_kb = 0;
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) vm_kb = std::strtoull(line.c_str() + 7, nullptr, 10);
  const rlimit room{(vm_kb << 10) + (40ull << 20), (vm_kb << 10) + (40ull << 20)};
  // Under the address sanitizer, whose shadow takes terabytes of address space, the child's
  // allocator refuses any one allocation above 40 MiB instead (see the test).
  if (!address_sanitizer_linked() && (vm_kb == 0 || ::setrlimit(RLIMIT_AS, &room) != 0)) {
    std::fprintf(stderr, "[no limit]\n");
    std::exit(0);
  }
  auto r = s.wait_job(start_open(s, "small.png", OpenSource{OpenSource::Path{path}})->pending.value());
  std::fprintf(stderr, "[%s]\n", r ? "opened" : r.error().message().c_str());
  std::exit(0);
}

TEST(OpenJobDeathTest, ASmallFileIsReadIntoABufferOfItsOwnSize) {
  // The address sanitizer reserves more address space than any limit leaves: there the test
  // runs in a child whose allocator ends it at any one allocation above the 40 MiB of room.
  if (address_sanitizer_linked() && !testing::in_sanitizer_child()) {
    testing::run_in_sanitizer_child("max_allocation_size_mb=40");
    return;
  }
  if (!std::filesystem::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs this body again in the child, which leaves through exit()
  // without unwinding: a folder of this body's own would stay behind in the child, where
  // the process's own folder goes with its static objects at exit.
  const auto png = testing::process_temp_dir() / "open-job-small.png";
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "16x16", "xc:#c08040", png.string()}).status, 0);
  EXPECT_EXIT(open_small_file_with_little_room(png.string()), ::testing::ExitedWithCode(0),
              "\\[opened\\]");
}

namespace memory_estimate {

std::uint32_t crc32_of(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = from; i < to; ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A PNG of only its signature, header and end: a well-formed header declaring w x h RGBA
// pixels of 8 bits, whose image data never comes.
std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const auto be32 = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    be32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    be32(crc32_of(b, start, b.size()));
  };
  std::vector<std::uint8_t> ihdr;
  for (const std::uint32_t v : {w, h})
    for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IEND", {});
  return b;
}

}  // namespace memory_estimate

// An open whose image would pass the preferences' memory limit is refused from the file's
// header, with the limit named, before anything is decoded; under a larger limit the same
// file reaches the decoder (and fails there, its data being absent); a small file opens.
TEST(OpenJobTest, TheMemoryLimitRefusesALargeImageFromItsHeader) {
  Session s;
  s.prefs->performance.memory_usage_mb = 256;
  const auto header = memory_estimate::png_header_only(10000, 10000);  // 10^8 pixels: 763 MiB to hold
  const auto bytes = [](const std::vector<std::uint8_t>& v) {
    return OpenSource{std::make_shared<const std::vector<std::uint8_t>>(v)};
  };
  const std::string refusal =
      "big.png: opening it needs about 763 MiB, more than the memory limit of 256 MiB (Preferences › Performance › Memory usage "
      "(MB))";
  EXPECT_EQ(s.wait_job(start_open(s, "big.png", bytes(header))->pending.value()).error().message(), refusal);
  EXPECT_EQ(file_cmds::open_bytes_as(s, "big.png", header, std::nullopt, std::nullopt).error().message(), refusal);
  EXPECT_TRUE(s.docs.empty());
  s.prefs->performance.memory_usage_mb = 1024;
  const auto failed = s.wait_job(start_open(s, "big.png", bytes(header))->pending.value());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message().find("memory limit"), std::string::npos) << failed.error().message();
  s.prefs->performance.memory_usage_mb = 256;
  const auto small = io::export_(Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8), "s.png", {});
  ASSERT_TRUE(small);
  EXPECT_TRUE(s.wait_job(start_open(s, "s.png", bytes(small->bytes))->pending.value()));
  EXPECT_EQ(s.docs.size(), 1u);
}

// So is a PSD: its header and layer records say what it takes. A header claiming a canvas
// of 300000 x 300000 pixels in 56 channels of 32 bits (and no data) is refused at the
// largest preference the program takes, with the flat images' message, before anything
// is decoded or allocated; a PSD the exporter wrote opens under a limit its channels fit
// and is refused, unopened, under one they pass.
TEST(OpenJobTest, TheMemoryLimitRefusesALargePsdFromItsHeaderAndRecords) {
  Session s;
  s.prefs->performance.memory_usage_mb = 1048576;
  std::vector<std::uint8_t> header = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 56};
  for (const std::uint32_t v : {300000u, 300000u})
    for (int i = 3; i >= 0; --i) header.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  header.insert(header.end(), {0, 32, 0, 3});
  header.insert(header.end(), 12, 0);  // no colour mode data, resources or layers
  const auto bytes = [](const std::vector<std::uint8_t>& v) {
    return OpenSource{std::make_shared<const std::vector<std::uint8_t>>(v)};
  };
  const std::uint64_t claimed = 300000ull * 300000 * 56 * 4;
  const std::string refusal = "huge.psd: opening it needs about " + std::to_string((claimed + 1048575) / 1048576) +
                              " MiB, more than the memory limit of 1048576 MiB (Preferences › Performance › Memory "
                              "usage (MB))";
  EXPECT_EQ(s.wait_job(start_open(s, "huge.psd", bytes(header))->pending.value()).error().message(), refusal);
  EXPECT_EQ(file_cmds::open_bytes_as(s, "huge.psd", header, std::nullopt, std::nullopt).error().message(), refusal);
  EXPECT_TRUE(s.docs.empty());

  // 200 x 150 pixels: the merged image and the layer, each some hundred kilobytes.
  const auto psd = io::export_(Document::with_background("d", 200, 150, ColorMode::Rgb, SampleType::U8, Color{}),
                               "d.psd", {});
  ASSERT_TRUE(psd);
  s.prefs->performance.memory_usage_mb = 1;
  EXPECT_TRUE(s.wait_job(start_open(s, "d.psd", bytes(psd->bytes))->pending.value()));
  ASSERT_EQ(s.docs.size(), 1u);
  const std::uint64_t need = *io::open_estimate("d.psd", psd->bytes);
  ASSERT_GT(need, 200u * 150 * 3) << "more than the merged image";
  ASSERT_LE(need, 1048576u);
  const auto bigger = io::export_(Document::with_background("d", 600, 500, ColorMode::Rgb, SampleType::U8, Color{}),
                                  "d.psd", {});
  ASSERT_TRUE(bigger);
  EXPECT_EQ(s.wait_job(start_open(s, "big.psd", bytes(bigger->bytes))->pending.value()).error().message(),
            "big.psd: opening it needs about " + std::to_string((*io::open_estimate("big.psd", bigger->bytes) + 1048575) / 1048576) +
                " MiB, more than the memory limit of 1 MiB (Preferences › Performance › Memory usage (MB))");
  EXPECT_EQ(s.docs.size(), 1u);
}

}  // namespace jobs_test
}  // namespace brevanto
