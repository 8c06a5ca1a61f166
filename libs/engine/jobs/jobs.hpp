// Background jobs: long commands whose work runs on a thread of its own ("brevanto-job-N")
// while the session goes on; the result comes back over a channel and is applied on the
// session thread, only while the job's document is still open and still the same value.
//
// With background jobs off (the default outside dispatch's background permission) the
// same work and apply step run inline and the command returns its final result; one code
// path serves both modes.
//
// Nothing waits for job threads: they are detached, and the session keeps only a flag
// that tells whether a thread has ended. Waiting for a job (wait_job, execute) has a way
// out for work that never looks at its cancel flag: once the job is cancelled (by the
// wait's time limit, or through its JobCtx from any thread) the wait gives it
// WaitLimit::grace more and then records it cancelled and returns.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

// The type-erased result of a job's work.
struct JobBox {
  virtual ~JobBox() = default;
};
template <class T>
struct JobValue final : JobBox {
  explicit JobValue(T v) : value(std::move(v)) {}
  T value;
};

// The one message a job's thread sends: its boxed result or its error.
using JobMessage = std::variant<std::unique_ptr<JobBox>, EngineError>;
using JobWork = std::move_only_function<JobMessage(JobCtx&)>;
using JobApply = std::move_only_function<CommandResult(Session&, std::unique_ptr<JobBox>)>;

struct JobOutcome {
  enum class Kind : std::uint8_t { Done, Failed, Cancelled };
  Kind kind = Kind::Done;
  json::Value result;  // Done
  std::string error;   // Failed
};

struct JobInfo {
  JobId id = 0;
  std::optional<DocId> document;
  std::string command;
  std::string label;
  std::string_view state = "running";  // "running", "done", "cancelled", "failed"
  float progress = 0.0f;
  std::string message;
  double elapsed_ms = 0.0;
  std::optional<json::Value> result;
  std::optional<std::string> error;
};

struct JobEvent {
  JobId id = 0;
  std::optional<DocId> document;
  std::string command;
  std::string label;
  JobOutcome outcome;
};

// A job in flight.
struct Running {
  JobId id = 0;
  std::optional<DocId> document;
  // The document value active when the job started, compared by identity (the owner,
  // which its weak reference keeps from being reused); unset for jobs tied to no document.
  std::optional<std::weak_ptr<const Document>> document_ref;
  std::optional<std::uint32_t> restriction;
  std::optional<std::string> coalesce;
  bool step_when_unchanged = false;  // the starting command's rule for an unchanged result
  std::string command;
  json::Value params;
  std::string label;
  bool recordable = true;
  std::optional<json::Value> recorded;  // the parameters as a recording keeps them (JournalEntry)
  JobCtx ctx;
  Receiver<JobMessage> receiver;
  std::optional<JobApply> apply;
  std::shared_ptr<std::atomic<bool>> thread_ended;  // the thread's handle
  double started_ms = 0.0;

  JobInfo info() const;
};

// How long a blocking wait may take. `limit`: cancel the job after this long (none: no
// limit of its own). `grace`: how long a cancelled job still gets to send its message
// before the wait gives up on it.
struct WaitLimit {
  std::optional<std::chrono::milliseconds> limit;
  std::chrono::milliseconds grace{2000};
};

class JobHold;

struct Jobs {
  static constexpr std::size_t kRecent = 16;

  std::optional<Running> pending;
  std::vector<Running> running;
  std::vector<JobEvent> events;
  std::deque<JobInfo> recent;
  std::vector<std::shared_ptr<std::atomic<bool>>> finished_threads;
  JobId next_id = 0;
  std::optional<JobCtx> ctx;
  bool background = false;
  WaitLimit wait;  // what Session::execute and wait_job(id) use
  // A test's hold on every job's start (job_hold.hpp); null outside the tests' programs.
  std::shared_ptr<JobHold> hold;

  Jobs() = default;
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;
  // Sets the cancel flag of the pending and every running job; waits for none.
  ~Jobs();
};

namespace jobs {

// Milliseconds on the monotonic clock since a process-wide instant fixed at the first
// call.
double now_ms();

// The start of a background job (background on); the inline run is in run() below.
CommandResult start(Session& s, std::string_view label, bool document, JobWork work,
                    JobApply apply);

// Runs `work(JobCtx&) -> std::expected<T, EngineError>` as a job and applies its value
// with `apply(Session&, T) -> CommandResult` on the session thread.
template <class W, class A>
CommandResult run(Session& s, std::string_view label, bool document, W work, A apply) {
  using Result = std::invoke_result_t<W&, JobCtx&>;
  using T = typename Result::value_type;
  if (!s.jobs->background) {
    JobCtx ctx = s.jobs->ctx ? *s.jobs->ctx : JobCtx();
    Result r = work(ctx);
    if (!r) return std::unexpected(std::move(r.error()));
    return apply(s, std::move(*r));
  }
  return start(
      s, label, document,
      [w = std::move(work)](JobCtx& ctx) mutable -> JobMessage {
        Result r = w(ctx);
        if (!r) return std::move(r.error());
        return std::unique_ptr<JobBox>(new JobValue<T>(std::move(*r)));
      },
      [a = std::move(apply)](Session& s2, std::unique_ptr<JobBox> box) mutable -> CommandResult {
        auto* v = dynamic_cast<JobValue<T>*>(box.get());
        if (v == nullptr)
          return std::unexpected(EngineError::failed("internal error: job result type mismatch"));
        return a(s2, std::move(v->value));
      });
}

// A job started outside dispatch (a file placed, a raw redeveloped, a recovery, the read
// of the system clipboard before a paste), adopted as dispatch adopts a command's job:
// `start` runs with background jobs on or off as `background` says, and the job it started
// (at most one) joins the running jobs under `command` and `params`, never recorded (it is
// not a command a recording could play again). `job`: its id; none when `start` ran its
// work inline or started nothing, and `value` is then `start`'s answer. On an error the
// job it made is cancelled.
struct Adopted {
  std::optional<JobId> job;
  json::Value value;
};
std::expected<Adopted, EngineError> start_adopted(Session& s, bool background,
                                                  std::move_only_function<CommandResult()> start,
                                                  std::string command, json::Value params);

}  // namespace jobs

// The job operations that need the job types.
CommandResult wait_job(Session& s, JobId id, const WaitLimit& limit);
// Finishing and recording (the internal steps behind polling, waiting and cancelling).
void finish_job(Session& s, Running job, JobMessage message);
void end_job(Session& s, const Running& job, JobOutcome outcome);

}  // namespace brevanto
