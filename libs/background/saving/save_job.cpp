/*
 * Runs a document save on a job thread and settles whether the write or a cancel wins.
 * start_save_job wraps the writer in a job, launches it through jobs::run and moves it into the
 * session's running list. The writer has to call claim_save before it touches the target, because
 * cancel_save competes for the same phase byte from another thread.
 */
#include "background/saving/save_job.hpp"

#include <optional>
#include <utility>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"

namespace brevanto::background {

bool claim_save(const JobCtx& ctx, std::atomic<std::uint8_t>& phase) {
  // The phase test here is only a shortcut. The exchange below decides, so a cancel_save landing
  // between the two still makes the claim fail.
  if (ctx.is_cancelled() || phase.load(std::memory_order_acquire) == kSaveCancelled) return false;
  std::uint8_t expected = kSavePreparing;
  return phase.compare_exchange_strong(expected, kSaveWriting, std::memory_order_acq_rel);
}

bool cancel_save(SaveState& state) {
  std::uint8_t expected = kSavePreparing;
  // A failed exchange leaves the phase it found in expected: 2 gives true, so a repeated cancel
  // succeeds, while 1 gives false.
  return state.phase.compare_exchange_strong(expected, kSaveCancelled, std::memory_order_acq_rel) ||
         expected != kSaveWriting;
}

std::expected<JobId, std::string> start_save_job(Session& s, const std::string& label, const std::string& path,
                                                 std::shared_ptr<const Document> doc,
                                                 std::shared_ptr<SaveState> state, SaveWork write) {
  // The job thread: the writer's failure is "cancelled" once the save was cancelled; the
  // done flag is set before the outcome is sent.
  auto work = [doc = std::move(doc), write = std::move(write), state](JobCtx& ctx) mutable
      -> std::expected<std::vector<std::string>, EngineError> {
    std::expected<std::vector<std::string>, EngineError> out;
    std::expected<std::vector<std::string>, std::string> written = write(*doc, SaveCtl{ctx, state});
    if (written)
      out = std::move(*written);
    else if (ctx.is_cancelled() || state->phase.load(std::memory_order_acquire) == kSaveCancelled)
      out = std::unexpected(EngineError::cancelled());
    else
      out = std::unexpected(EngineError::failed(std::move(written.error())));
    state->done.store(true, std::memory_order_release);
    return out;
  };
  auto apply = [path](Session&, std::vector<std::string> warnings) -> CommandResult {
    json::Array list;
    for (std::string& w : warnings) list.emplace_back(std::move(w));
    return json::Value(json::Object{{"path", path}, {"warnings", std::move(list)}});
  };
  // Started as the engine starts its background jobs, whatever the session's own setting.
  const bool background = s.jobs->background;
  s.jobs->background = true;
  CommandResult started = jobs::run(s, label, false, std::move(work), std::move(apply));
  s.jobs->background = background;
  // Emptying pending leaves the job with one owner, this function, until it is moved into running.
  std::optional<Running> job = std::exchange(s.jobs->pending, std::nullopt);
  if (!started || !job) {
    if (job) job->ctx.cancel();
    return std::unexpected(started ? std::string("could not start a background job") : started.error().message());
  }
  job->command = "file.save";
  job->params = json::Value(json::Object{{"path", path}});
  job->recordable = false;
  // Read before the push below, which moves the job's contents away.
  const JobId id = job->id;
  s.jobs->running.push_back(std::move(*job));
  return id;
}

}  // namespace brevanto::background
