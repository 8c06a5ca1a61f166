// "jobs.list" and "jobs.cancel" through dispatch: the registry entries, the JSON form of a
// job, listing and cancelling running jobs (held at a latch while the test looks at
// them), cancelling every job, finished jobs among the recent ones, and the refused ids.
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/job_cmds/job_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace job_cmds_test {

using edit_checks::obj;
using edit_checks::parsed;

// Drives the job-listing and job-cancelling commands through Session::dispatch, using a test
// command whose work can be frozen at a chosen moment. A test closes the gate, starts jobs with
// start_held, and looks at or cancels them while their threads are blocked; opening the gate then
// lets those threads end. The gate and the start latch are globals that the command handler copies
// when it is dispatched, so they must be set before a job is started. Results are compared as JSON
// values or compact text, which also pins down absent keys and number forms.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// The gate the work waits at (null: no wait) and the latch it counts down once it has
// reported its progress (null: none).
std::shared_ptr<std::latch> g_gate;
// Set by start_held before it dispatches and cleared before it returns, so it is non-null only
// while jobs are being started.
std::shared_ptr<std::latch> g_started;

// A job whose parameters choose what it is tied to and how it ends: {"document": bool,
// "end": "value" (7) | "null" | "fail"}.
CommandResult run_job(Session& s, const json::Value& p) {
  // Lenient on purpose of the tests' brevity: a missing or non-boolean "document" counts as false,
  // and a missing or non-string "end" as "value".
  const json::Value* doc = p.find("document");
  const bool on_document = doc != nullptr && doc->if_bool() && *doc->if_bool();
  const json::Value* end = p.find("end");
  const std::string how = end != nullptr && end->if_string() ? *end->if_string() : "value";
  // Local copies are taken during dispatch because the globals may be replaced or reset while the
  // job thread still runs; the lambda's shared_ptr keeps each latch alive until the work is done
  // with it.
  auto gate = g_gate;
  auto started = g_started;
  return jobs::run(
      s, on_document ? "Held Edit" : "Held", on_document,
      [gate, started, how](JobCtx& ctx) -> std::expected<int, EngineError> {
        // Progress is reported before the count-down, so once start_held returns, the message
        // "Working" and the fraction 0.25 are already there to be read.
        ctx.progress("Working", 0.25f);
        if (started) started->count_down();
        // This wait does not react to a cancel, so even a cancelled job's thread stays here until
        // the test opens the gate.
        if (gate) gate->wait();
        if (how == "fail") return std::unexpected(EngineError::failed("it broke"));
        // The work's result type is int, so "null" travels as a placeholder 0; the step below
        // picks JSON null by looking at `how`, not at the number.
        return how == "null" ? 0 : 7;
      },
      [how](Session&, int v) -> CommandResult {
        return how == "null" ? json::Value() : json::Value(v);
      });
}

// An empty optional means there is no reason to disable the command.
std::optional<std::string> always(const Session&) { return std::nullopt; }

std::vector<CommandSpec> specs() {
  return {{"test.jobcmds.run", "Run", {}, "{}", always, run_job, std::nullopt, true}};
}
// Nothing refers to this object by name: constructing it at program start is what makes the test
// command known to dispatch.
const commands::CommandFamily kFamily(904, specs);

Document doc_with_layer() {
  Document d = Document::create("doc", 16, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  return d;
}

// A closed gate for the jobs started next; the caller opens it.
std::shared_ptr<std::latch> close_gate() { return g_gate = std::make_shared<std::latch>(1); }

// Starts `n` jobs with background jobs on and returns once each work has reported its
// progress; they then wait at the gate.
std::vector<JobId> start_held(Session& s, int n, json::Value params = json::Value()) {
  // One count per job, since each work counts down once. It is set before the loop because run_job
  // reads the global during dispatch.
  auto started = g_started = std::make_shared<std::latch>(n);
  std::vector<JobId> ids;
  for (int i = 0; i < n; ++i) {
    // The parameters are copied, not moved, because every round of the loop dispatches the same
    // ones.
    auto r = s.dispatch("test.jobcmds.run", params, true);
    EXPECT_TRUE(r && r->pending) << (r ? "no job" : r.error().message());
    // 0 marks a start that failed; the first job of a session gets id 1.
    ids.push_back(r && r->pending ? *r->pending : 0);
  }
  started->wait();
  // Jobs started later must not count down this spent latch, as taking a latch below zero is
  // undefined. The jobs already started hold their own copies.
  g_started.reset();
  return ids;
}

// For commands that must finish within the dispatch: a pending job counts as a test failure here.
json::Value run(Session& s, std::string_view id, json::Value params = json::Value()) {
  auto r = s.dispatch(id, std::move(params), true);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  // Returning a string lets the caller's comparison fail normally instead of reading the value of
  // a failed result.
  if (!r) return json::Value("dispatch failed");
  EXPECT_FALSE(r->pending);
  return r->value;
}

// Returns a reference into `list`. Callers passing the temporary from run() must copy the array,
// or use it within the same expression, because the temporary dies at the end of it.
const json::Array& listed(const json::Value& list) {
  // Static, so that the reference returned for a malformed list stays valid.
  static const json::Array kEmpty;
  const json::Value* jobs = list.find("jobs");
  EXPECT_TRUE(jobs != nullptr && jobs->is_array());
  return jobs && jobs->if_array() ? *jobs->if_array() : kEmpty;
}

// Tells a missing key from a null one: the first gives absent, the second null. A string value
// keeps its JSON quotes, so it can't be mistaken for either.
std::string field_text(const json::Value& job, std::string_view key) {
  const json::Value* v = job.find(key);
  return v ? json::write_compact(*v) : "absent";
}

TEST(JobCmdsTest, RegistryEntries) {
  struct Row {
    std::string_view id;
    std::string_view label;
    std::string_view summary;
  };
  const Row rows[] = {
      {"jobs.list", "List Background Jobs", "{}"},
      {"jobs.cancel", "Cancel Background Job", "{\"job\":u64? (default: every running job)}"},
  };
  Session none;
  Session busy;
  busy.add_document(doc_with_layer());
  // The gate has to be closed before start_held, or the job would run straight through and not be
  // there for the checks.
  auto gate = close_gate();
  const std::vector<JobId> held = start_held(busy, 1, obj({{"document", json::Value(true)}}));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const CommandSpec* spec = find(row.id);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, row.label);
    EXPECT_TRUE(spec->menu.empty());
    EXPECT_EQ(spec->params, row.summary);
    EXPECT_FALSE(spec->shortcut);
    EXPECT_FALSE(spec->recordable);
    // Always enabled: without a document, and while a job runs on the active one.
    EXPECT_EQ(spec->enabled(none), std::nullopt);
    EXPECT_EQ(none.disabled_reason_with(row.id, json::Value()), std::nullopt);
    EXPECT_EQ(busy.disabled_reason_with(row.id, json::Value()), std::nullopt);
  }
  const Registry& reg = registry();
  const auto at = reg.position("jobs.list");
  ASSERT_TRUE(at);
  EXPECT_EQ(reg.position("jobs.cancel"), *at + 1);
  EXPECT_GT(*at, *reg.position("history.newDocument"));
  // Fails when a command is added to the family without a row in the table above.
  EXPECT_EQ(jobs::specs().size(), 2u);
  // Opened before the wait, which would otherwise block on work still held at the gate.
  gate->count_down();
  EXPECT_TRUE(busy.wait_job(held[0]));
}

// The JSON form of each state, written out: sorted keys, the fraction widened from its
// 32-bit value, "result" only for a done job (null included), "error" only for a failed
// one.
TEST(JobCmdsTest, TheJsonFormOfAJob) {
  JobInfo running;
  running.id = 7;
  running.command = "filter.blur.gaussianBlur";
  running.label = "Gaussian Blur";
  running.document = DocId{12};
  running.progress = 0.3f;
  running.message = "Blurring";
  running.elapsed_ms = 1.5;
  EXPECT_EQ(json::write_compact(jobs::info_json(running)),
            R"({"command":"filter.blur.gaussianBlur","document":12,"elapsedMs":1.5,"id":7,)"
            R"("label":"Gaussian Blur","message":"Blurring","progress":0.30000001192092896,)"
            R"("state":"running"})");
  JobInfo done;
  done.id = 1;
  done.command = "file.open";
  done.label = "Opening a.png";
  done.state = "done";
  done.progress = 1.0f;
  // Engages the optional with a JSON null, which must be written as "result":null; left unset, the
  // key would be missing.
  done.result = json::Value();
  EXPECT_EQ(json::write_compact(jobs::info_json(done)),
            R"({"command":"file.open","document":null,"elapsedMs":0.0,"id":1,)"
            R"("label":"Opening a.png","message":"","progress":1.0,"result":null,"state":"done"})");
  JobInfo failed;
  failed.id = 2;
  failed.state = "failed";
  failed.error = "it broke";
  EXPECT_EQ(json::write_compact(jobs::info_json(failed)),
            R"({"command":"","document":null,"elapsedMs":0.0,"error":"it broke","id":2,)"
            R"("label":"","message":"","progress":0.0,"state":"failed"})");
}

TEST(JobCmdsTest, ARunningJobIsListedThenCancelled) {
  Session s;
  s.add_document(doc_with_layer());
  const DocId doc = s.docs[0].doc->id;
  auto gate = close_gate();
  const JobId id = start_held(s, 1, obj({{"document", json::Value(true)}}))[0];
  EXPECT_EQ(id, 1u);

  const json::Array before = listed(run(s, "jobs.list"));
  ASSERT_EQ(before.size(), 1u);
  const json::Value& job = before[0];
  EXPECT_EQ(*job.find("id"), json::Value(1));
  EXPECT_EQ(*job.find("command"), json::Value("test.jobcmds.run"));
  EXPECT_EQ(*job.find("label"), json::Value("Held Edit"));
  EXPECT_EQ(*job.find("document"), json::Value(doc.value));
  EXPECT_EQ(*job.find("state"), json::Value("running"));
  // 0.25 is exact in binary, so the 32-bit fraction widens to the same double; 0.3 would not.
  EXPECT_EQ(*job.find("progress"), json::Value(0.25));
  EXPECT_EQ(*job.find("message"), json::Value("Working"));
  ASSERT_TRUE(job.find("elapsedMs")->if_number());
  EXPECT_GE(job.find("elapsedMs")->if_number()->as_f64(), 0.0);
  EXPECT_EQ(field_text(job, "result"), "absent");
  EXPECT_EQ(field_text(job, "error"), "absent");

  EXPECT_EQ(run(s, "jobs.cancel", obj({{"job", json::Value(1)}})), obj({{"cancelled", json::Value(1)}}));
  // The gate is still closed here, so cancelling ends the job for the session without waiting for
  // its thread.
  EXPECT_TRUE(s.job_list().empty());
  const json::Array after = listed(run(s, "jobs.list"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(*after[0].find("id"), json::Value(1));
  EXPECT_EQ(*after[0].find("state"), json::Value("cancelled"));
  EXPECT_EQ(field_text(after[0], "result"), "absent");
  EXPECT_EQ(field_text(after[0], "error"), "absent");
  // Kept to check further down that the clock of an ended job stands still.
  const double elapsed = after[0].find("elapsedMs")->if_number()->as_f64();
  EXPECT_GE(elapsed, before[0].find("elapsedMs")->if_number()->as_f64());

  // The document is free again; the ended job can't be cancelled a second time, though
  // it is still listed, with a clock that no longer runs.
  EXPECT_TRUE(s.edit("Edit", [](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    d.resolution += 1.0f;  // a change, so that the edit records its step
    return 0;
  }));
  auto again = s.dispatch("jobs.cancel", obj({{"job", json::Value(1)}}), true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "no running job 1");
  const json::Array later = listed(run(s, "jobs.list"));
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(*later[0].find("state"), json::Value("cancelled"));
  EXPECT_EQ(later[0].find("elapsedMs")->if_number()->as_f64(), elapsed);
  // Neither command is recorded.
  EXPECT_TRUE(s.journal.empty());
  gate->count_down();  // the thread ends; what it sends is dropped
  const auto events = s.poll_jobs();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].outcome.kind, JobOutcome::Kind::Cancelled);
  EXPECT_EQ(s.docs[0].history.entries(), (std::vector<std::string>{"Open", "Edit"}));
}

TEST(JobCmdsTest, CancellingEveryRunningJob) {
  // Four spellings of "no job named": empty, null, a null id, and an unrelated key.
  for (const std::string params : {"{}", "null", R"({"job":null})", R"({"other":3})"}) {
    SCOPED_TRACE(params);
    Session s;
    // Cancelling everything when nothing runs succeeds with a count of 0, whereas naming a job
    // that isn't running is an error.
    EXPECT_EQ(run(s, "jobs.cancel", parsed(params)), obj({{"cancelled", json::Value(0)}}));
    s.add_document(doc_with_layer());
    auto gate = close_gate();
    std::vector<JobId> ids = start_held(s, 2);
    // Both start_held calls share the one gate, so the single count-down at the end releases all
    // three threads. The mix covers two jobs without a document and one tied to it.
    ids.push_back(start_held(s, 1, obj({{"document", json::Value(true)}}))[0]);
    EXPECT_EQ(run(s, "jobs.cancel", parsed(params)), obj({{"cancelled", json::Value(3)}}));
    EXPECT_TRUE(s.job_list().empty());
    const json::Array list = listed(run(s, "jobs.list"));
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(*list[i].find("id"), json::Value(ids[i]));  // start order
      EXPECT_EQ(*list[i].find("state"), json::Value("cancelled"));
    }
    EXPECT_EQ(run(s, "jobs.cancel", parsed(params)), obj({{"cancelled", json::Value(0)}}));
    gate->count_down();
  }
}

TEST(JobCmdsTest, RunningJobsComeFirstThenTheFinishedOnesOldestFirst) {
  Session s;
  // With both latches null the work neither waits nor signals, so these jobs finish on their own.
  g_gate.reset();
  g_started.reset();
  const auto start_free = [&](std::string_view end) {
    auto r = s.dispatch("test.jobcmds.run", obj({{"end", json::Value(end)}}), true);
    EXPECT_TRUE(r && r->pending);
    return r && r->pending ? *r->pending : 0;
  };
  const JobId done = start_free("value");
  // Each job is waited for before the next one starts, which fixes the order of finishing that the
  // list is checked against.
  EXPECT_EQ(*s.wait_job(done), json::Value(7));
  const JobId null_result = start_free("null");
  EXPECT_EQ(*s.wait_job(null_result), json::Value());
  const JobId failed = start_free("fail");
  EXPECT_EQ(s.wait_job(failed).error().message(), "it broke");
  auto gate = close_gate();
  const JobId held = start_held(s, 1)[0];

  const json::Array list = listed(run(s, "jobs.list", obj({{"ignored", json::Value(true)}})));
  ASSERT_EQ(list.size(), 4u);
  // The held job started last but comes first because it is running; the finished ones follow in
  // the order they ended.
  EXPECT_EQ(*list[0].find("id"), json::Value(held));
  EXPECT_EQ(*list[0].find("state"), json::Value("running"));
  EXPECT_EQ(*list[1].find("id"), json::Value(done));
  EXPECT_EQ(*list[1].find("state"), json::Value("done"));
  // The work itself reported only 0.25; a job that ends well is shown at 1.0.
  EXPECT_EQ(*list[1].find("progress"), json::Value(1.0));
  EXPECT_EQ(field_text(list[1], "result"), "7");
  EXPECT_EQ(field_text(list[1], "error"), "absent");
  EXPECT_EQ(*list[1].find("document"), json::Value());
  EXPECT_EQ(*list[1].find("command"), json::Value("test.jobcmds.run"));
  EXPECT_EQ(*list[2].find("id"), json::Value(null_result));
  EXPECT_EQ(field_text(list[2], "result"), "null");
  EXPECT_EQ(*list[3].find("id"), json::Value(failed));
  EXPECT_EQ(*list[3].find("state"), json::Value("failed"));
  EXPECT_EQ(field_text(list[3], "error"), "\"it broke\"");
  EXPECT_EQ(field_text(list[3], "result"), "absent");
  // A finished job is listed but can't be cancelled.
  EXPECT_EQ(s.dispatch("jobs.cancel", obj({{"job", json::Value(done)}}), true).error().message(),
            "no running job " + std::to_string(done));
  gate->count_down();
  EXPECT_EQ(*s.wait_job(held), json::Value(7));
  // Still four: the held job moved from the running to the finished ones and is not listed twice.
  EXPECT_EQ(listed(run(s, "jobs.list")).size(), 4u);
}

TEST(JobCmdsTest, OnlyAPlainUnsignedIntegerIsAJobId) {
  Session s;
  auto gate = close_gate();
  const JobId id = start_held(s, 1)[0];
  const std::string bad = "invalid parameters for `jobs.cancel`: `job` must be a job id";
  struct Case {
    std::string params;
    std::string error;
  };
  // The form of the number counts, not just its value: 1.0 and 1e0 are refused although job 1 is
  // running. 18446744073709551616 is 2^64, one past the 64-bit range, while 18446744073709551615
  // still fits and so fails only at the lookup, as 99 does.
  const Case cases[] = {
      {R"({"job":2.5})", bad},
      {R"({"job":1.0})", bad},
      {R"({"job":1e0})", bad},
      {R"({"job":-1})", bad},
      {R"({"job":-0})", bad},
      {R"({"job":"1"})", bad},
      {R"({"job":true})", bad},
      {R"({"job":[1]})", bad},
      {R"({"job":{}})", bad},
      {R"({"job":18446744073709551616})", bad},
      {R"({"job":99})", "no running job 99"},
      {R"({"job":18446744073709551615})", "no running job 18446744073709551615"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // The parameters go through the JSON parser as text, so that spellings such as 1e0 and -0 are
    // what the command is tested with.
    auto r = s.dispatch("jobs.cancel", parsed(c.params), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    // A refused id must not fall back to cancelling every job, which is what a missing one does.
    ASSERT_EQ(s.job_list().size(), 1u);  // still running
    EXPECT_EQ(s.job_list()[0].id, id);
  }
  // The handler on its own treats parameters that are not an object as no "job".
  EXPECT_EQ(*jobs::cancel(
                s, *commands::read_params<jobs::CancelParams>(json::Value(json::Array{json::Value(1)}), "")),
            obj({{"cancelled", json::Value(1)}}));
  EXPECT_TRUE(s.job_list().empty());
  gate->count_down();
}

}  // namespace job_cmds_test
}  // namespace brevanto
