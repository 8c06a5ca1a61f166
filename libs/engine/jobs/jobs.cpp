#include "engine/jobs/jobs.hpp"
#include "engine/jobs/job_hold.hpp"
#include "engine/jobs/linked_reads.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "base/thread.hpp"
#include "doc/model/document.hpp"
#include "engine/session/doc_index.hpp"

namespace brevanto {

namespace {

JobOutcome outcome_of_error(const EngineError& e) {
  if (e.kind == EngineError::Kind::Cancelled) return {JobOutcome::Kind::Cancelled, {}, {}};
  return {JobOutcome::Kind::Failed, {}, e.message()};
}

// Whether `current` is the very value `ref` was taken from. Owners are compared, not
// addresses: the weak reference keeps the owner alive, so no new value can take it.
bool same_value(const std::weak_ptr<const Document>& ref,
                const std::shared_ptr<const Document>& current) {
  return !ref.owner_before(current) && !current.owner_before(ref);
}

}  // namespace

Jobs::~Jobs() {
  if (pending) pending->ctx.cancel();
  for (Running& r : running) r.ctx.cancel();
}

JobInfo Running::info() const {
  JobInfo i;
  i.id = id;
  i.document = document;
  i.command = command;
  i.label = label;
  i.state = "running";
  i.progress = ctx.fraction();
  i.message = ctx.message();
  i.elapsed_ms = jobs::now_ms() - started_ms;
  return i;
}

namespace jobs {

double now_ms() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();
  const auto d = Clock::now() - start;
  if (d.count() < 0) return 0.0;
  return std::chrono::duration<double, std::milli>(d).count();
}

std::expected<Adopted, EngineError> start_adopted(Session& s, bool background,
                                                  std::move_only_function<CommandResult()> start,
                                                  std::string command, json::Value params) {
  const bool was = std::exchange(s.jobs->background, background);
  CommandResult r = start();
  s.jobs->background = was;
  std::optional<Running> job = std::exchange(s.jobs->pending, std::nullopt);
  if (!r) {
    if (job) job->ctx.cancel();
    return std::unexpected(std::move(r.error()));
  }
  if (!job) return Adopted{std::nullopt, std::move(*r)};
  job->command = std::move(command);
  job->params = std::move(params);
  job->recordable = false;
  const JobId id = job->id;
  s.jobs->running.push_back(std::move(*job));
  return Adopted{id, json::Value()};
}

CommandResult start(Session& s, std::string_view label, bool document, JobWork work,
                    JobApply apply) {
  Jobs& j = *s.jobs;
  if (j.pending)
    return std::unexpected(EngineError::failed(
        "`" + std::string(label) + "` started a second background job in one command"));
  std::optional<DocId> doc;
  std::optional<std::weak_ptr<const Document>> ref;
  if (document) {
    const DocState* st = s.active_state();
    if (st == nullptr) return std::unexpected(EngineError::no_active_document());
    doc = st->doc->id;
    ref = std::weak_ptr<const Document>(st->doc);
  }
  JobCtx ctx;
  auto [tx, rx] = channel<JobMessage>();
  const JobId id = ++j.next_id;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // A test's hold: the job waits at its gate on its own thread, or (planted on the starting
  // thread) the start waits here.
  std::shared_ptr<JobHold> held;
  std::optional<JobHold::Taken> taken;
  if (j.hold != nullptr) [[unlikely]] {
    taken = j.hold->take(id, s.running_command());
    if (taken && taken->where == JobHold::Where::StartingThread)
      j.hold->wait_at_gate(*taken);
    else if (taken)
      held = j.hold;
  }

  // The thread owns its work, a clone of the context and the sending end; the shared
  // holder lets the copyable thread body carry the move-only work.
  struct ThreadState {
    JobWork work;
    JobCtx ctx;
    Sender<JobMessage> tx;
    std::shared_ptr<std::atomic<bool>> ended;
    std::optional<linked_reads::Authority> reads;  // the starting command's, if any
    std::shared_ptr<JobHold> held;  // the test's hold when it waits on this thread
    std::optional<JobHold::Taken> taken;
  };
  auto ts = std::make_shared<ThreadState>(
      ThreadState{std::move(work), ctx, std::move(tx), ended, linked_reads::inherit(), std::move(held), taken});
  // Linux keeps 15 bytes of a thread name, so from job 100 on the visible names repeat
  // ("brevanto-job-12" stands for jobs 120 to 129 as well); the ids stay in the job list.
  auto thread = spawn("brevanto-job-" + std::to_string(id), 0, [ts] {
    const linked_reads::Scope reads(ts->reads);
    if (ts->held) std::exchange(ts->held, nullptr)->wait_at_gate(*ts->taken);
    try {
      JobMessage m = ts->work(ts->ctx);
      ts->work = nullptr;  // drop what the work captured before telling the session
      ts->tx.send(std::move(m));  // a gone receiver (cancelled job) drops the message
    } catch (...) {
      // A fault inside the work ends the thread without a message: the session finds
      // the sender gone and records the job as stopped unexpectedly.
      ts->work = nullptr;
    }
    ts->tx.reset();
    ts->ended->store(true, std::memory_order_release);
  });
  if (!thread)
    return std::unexpected(EngineError::failed("could not start a background job: " + thread.error()));
  thread->detach();
  ts.reset();

  Running r;
  r.id = id;
  r.document = doc;
  r.document_ref = std::move(ref);
  r.restriction = s.color_restriction;
  r.coalesce = s.coalesce;
  r.step_when_unchanged = s.step_when_unchanged;
  r.label = std::string(label);
  r.recordable = true;
  r.ctx = std::move(ctx);
  r.receiver = std::move(rx);
  r.apply = std::move(apply);
  r.thread_ended = std::move(ended);
  r.started_ms = now_ms();
  j.pending = std::move(r);
  return json::Value(json::Object{{"job", json::Value(id)}});
}

}  // namespace jobs

void end_job(Session& s, const Running& job, JobOutcome outcome) {
  Jobs& j = *s.jobs;
  JobInfo info = job.info();
  switch (outcome.kind) {
    case JobOutcome::Kind::Done:
      info.state = "done";
      info.result = outcome.result;
      info.progress = 1.0f;
      break;
    case JobOutcome::Kind::Failed:
      info.state = "failed";
      info.error = outcome.error;
      break;
    case JobOutcome::Kind::Cancelled:
      info.state = "cancelled";
      break;
  }
  j.recent.push_back(std::move(info));
  while (j.recent.size() > Jobs::kRecent) j.recent.pop_front();
  j.events.push_back(JobEvent{job.id, job.document, job.command, job.label, std::move(outcome)});
}

void finish_job(Session& s, Running job, JobMessage message) {
  std::optional<JobApply> apply = std::move(job.apply);
  job.apply.reset();
  JobOutcome outcome;
  if (auto* box = std::get_if<std::unique_ptr<JobBox>>(&message)) {
    std::optional<std::size_t> previous_active;
    bool applied = false;
    if (job.ctx.is_cancelled()) {
      outcome = {JobOutcome::Kind::Cancelled, {}, {}};
    } else if (job.document) {
      const auto at = doc_index(s, *job.document);
      if (!at) {
        outcome = {JobOutcome::Kind::Failed, {}, "`" + job.label + "`: the document was closed"};
      } else if (!job.document_ref || !same_value(*job.document_ref, s.docs[*at].doc)) {
        outcome = {JobOutcome::Kind::Failed, {},
                   "`" + job.label + "`: the document changed while it ran; the result was discarded"};
      } else {
        previous_active = s.active;
        s.active = *at;
        applied = true;
      }
    } else {
      applied = true;
    }
    if (applied) {
      // Whatever the apply step or the after-command steps do, throw included, the
      // per-command context is cleared and the previously active document comes back.
      struct ActiveRestore {
        Session& s;
        const Running& job;
        std::optional<std::size_t> previous;
        ~ActiveRestore() {
          s.coalesce.reset();
          s.color_restriction.reset();
          if (!job.document || !previous) return;
          const auto at = doc_index(s, *job.document);
          if (at && s.active == at && *previous < s.docs.size()) s.active = *previous;
        }
      } restore{s, job, previous_active};
      CommandResult r = [&]() -> CommandResult {
        try {
          s.coalesce = job.coalesce;
          s.color_restriction = job.restriction;
          // The job's command's rule for an unchanged result, for its apply step only.
          struct RuleScope {
            bool& flag;
            bool outer;
            ~RuleScope() { flag = outer; }
          } rule{s.step_when_unchanged, std::exchange(s.step_when_unchanged, job.step_when_unchanged)};
          CommandResult applied_result =
              apply ? (*apply)(s, std::move(*box))
                    : std::unexpected(EngineError::failed("internal error: job applied twice"));
          s.coalesce.reset();
          s.color_restriction.reset();
          if (applied_result) s.after_command(job.command, job.params, job.recordable, job.recorded);
          return applied_result;
        } catch (...) {
          return std::unexpected(EngineError::internal(job.command));
        }
      }();
      outcome = r ? JobOutcome{JobOutcome::Kind::Done, std::move(*r), {}} : outcome_of_error(r.error());
    }
  } else {
    outcome = outcome_of_error(std::get<EngineError>(message));
  }
  end_job(s, job, std::move(outcome));
}

std::vector<JobEvent> Session::poll_jobs() {
  Jobs& j = *jobs;
  for (std::size_t i = 0; i < j.running.size();) {
    auto m = j.running[i].receiver.try_recv();
    if (auto* msg = std::get_if<JobMessage>(&m)) {
      Running r = std::move(j.running[i]);
      j.running.erase(j.running.begin() + static_cast<std::ptrdiff_t>(i));
      finish_job(*this, std::move(r), std::move(*msg));
    } else if (std::get<RecvError>(m) == RecvError::Disconnected) {
      Running r = std::move(j.running[i]);
      j.running.erase(j.running.begin() + static_cast<std::ptrdiff_t>(i));
      const std::string text = "`" + r.label + "` stopped unexpectedly; the document is unchanged";
      finish_job(*this, std::move(r), EngineError::failed(text));
    } else {
      ++i;
    }
  }
  std::erase_if(j.finished_threads,
                [](const auto& ended) { return ended->load(std::memory_order_acquire); });
  return std::exchange(j.events, {});
}

CommandResult wait_job(Session& s, JobId id, const WaitLimit& limit) {
  using Clock = std::chrono::steady_clock;
  Jobs& j = *s.jobs;
  auto it = std::find_if(j.running.begin(), j.running.end(),
                         [&](const Running& r) { return r.id == id; });
  if (it != j.running.end()) {
    Running r = std::move(*it);
    j.running.erase(it);
    // The wait wakes at least this often to notice a cancellation made through the job's
    // context by another thread.
    constexpr auto kSlice = std::chrono::milliseconds(10);
    const auto started = Clock::now();
    std::optional<Clock::time_point> give_up;
    for (;;) {
      const auto now = Clock::now();
      if (!give_up && limit.limit && now - started >= *limit.limit) r.ctx.cancel();
      if (!give_up && r.ctx.is_cancelled()) give_up = now + limit.grace;
      if (give_up && now >= *give_up) {
        // The work does not look at its cancel flag: leave its thread to end on its own
        // (what it sends later is dropped) and record the job cancelled.
        r.ctx.cancel();
        end_job(s, r, JobOutcome{JobOutcome::Kind::Cancelled, {}, {}});
        j.finished_threads.push_back(r.thread_ended);
        break;
      }
      auto step = kSlice;
      if (give_up)
        step = std::min<std::chrono::milliseconds>(
            step, std::chrono::duration_cast<std::chrono::milliseconds>(*give_up - now) +
                      std::chrono::milliseconds(1));
      auto m = r.receiver.recv_for(step);
      if (auto* msg = std::get_if<JobMessage>(&m)) {
        finish_job(s, std::move(r), std::move(*msg));
        break;
      }
      if (std::get<RecvError>(m) == RecvError::Disconnected) {
        const std::string text = "`" + r.label + "` stopped unexpectedly";
        finish_job(s, std::move(r), EngineError::failed(text));
        break;
      }
    }
  }
  for (auto rit = j.recent.rbegin(); rit != j.recent.rend(); ++rit) {
    if (rit->id != id) continue;
    if (rit->state == "done") return rit->result.value_or(json::Value());
    if (rit->state == "cancelled") return std::unexpected(EngineError::cancelled());
    return std::unexpected(EngineError::failed(rit->error.value_or("the job failed")));
  }
  return std::unexpected(EngineError::failed("no job " + std::to_string(id)));
}

CommandResult Session::wait_job(JobId id) { return brevanto::wait_job(*this, id, jobs->wait); }

bool Session::cancel_job(JobId id) {
  Jobs& j = *jobs;
  auto it = std::find_if(j.running.begin(), j.running.end(),
                         [&](const Running& r) { return r.id == id; });
  if (it == j.running.end()) return false;
  Running r = std::move(*it);
  j.running.erase(it);
  r.ctx.cancel();
  end_job(*this, r, JobOutcome{JobOutcome::Kind::Cancelled, {}, {}});
  if (r.thread_ended) j.finished_threads.push_back(r.thread_ended);
  return true;
}

void Session::cancel_all_jobs() {
  std::vector<JobId> ids;
  for (const Running& r : jobs->running) ids.push_back(r.id);
  for (JobId id : ids) cancel_job(id);
}

std::vector<JobInfo> Session::job_list() const {
  std::vector<JobInfo> out;
  for (const Running& r : jobs->running) out.push_back(r.info());
  return out;
}

std::vector<JobInfo> Session::jobs_with_recent() const {
  std::vector<JobInfo> out = job_list();
  out.insert(out.end(), jobs->recent.begin(), jobs->recent.end());
  return out;
}

std::optional<JobInfo> Session::job_on(DocId doc) const {
  for (const Running& r : jobs->running)
    if (r.document == doc) return r.info();
  return std::nullopt;
}

}  // namespace brevanto
