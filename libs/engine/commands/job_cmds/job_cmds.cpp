/*
 * Lets callers look at background jobs and stop them through two registered commands. Both
 * handlers go straight to the session, which owns the job list, and answer in JSON; info_json
 * shapes each snapshot that list returns.
 */
#include "engine/commands/job_cmds/job_cmds.hpp"

#include <string>

#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"

namespace brevanto::jobs {

json::Value info_json(const JobInfo& info) {
  json::Object o{
      {"id", json::Value(info.id)},
      {"command", json::Value(info.command)},
      {"label", json::Value(info.label)},
      {"document", info.document ? json::Value(info.document->value) : json::Value()},
      {"state", json::Value(info.state)},
      {"progress", json::Value(static_cast<double>(info.progress))},
      {"message", json::Value(info.message)},
      {"elapsedMs", json::Value(info.elapsed_ms)},
  };
  // Tests whether a result is present, not what it holds, so a finished job that answered null
  // still shows the key.
  if (info.result) o.emplace("result", *info.result);
  if (info.error) o.emplace("error", json::Value(*info.error));
  return json::Value(std::move(o));
}

std::expected<json::Value, EngineError> list(Session& s, const commands::NoParams&) {
  json::Array out;
  for (const JobInfo& info : s.jobs_with_recent()) out.push_back(info_json(info));
  return json::Value(json::Object{{"jobs", json::Value(std::move(out))}});
}

std::expected<json::Value, EngineError> cancel(Session& s, const CancelParams& params) {
  // A malformed id has to be refused first; otherwise it could pass for a missing one and cancel
  // every job.
  if (!params.job.refused.empty())
    return std::unexpected(EngineError::invalid_params("jobs.cancel", params.job.refused));
  if (const std::optional<std::uint64_t> job = params.job.value) {
    const JobId id = *job;
    // The session reports whether it found a running job with this id; an unknown or finished one
    // becomes a failure.
    if (!s.cancel_job(id))
      return std::unexpected(EngineError::failed("no running job " + std::to_string(id)));
    return json::Value(json::Object{{"cancelled", json::Value(1)}});
  }
  // Counted before cancelling, since the list may shrink once the jobs are told to stop.
  const std::uint64_t count = s.job_list().size();
  s.cancel_all_jobs();
  return json::Value(json::Object{{"cancelled", json::Value(count)}});
}

std::vector<CommandSpec> specs() {
  // Both entries are enabled without a document and opt out of job conflicts, so they work while a
  // job is running.
  return {
      commands::command<commands::NoParams, list>("jobs.list", "List Background Jobs", {}, brush_cmds::always,
                                                  std::nullopt, false, kNoJobConflict),
      commands::command<CancelParams, cancel>("jobs.cancel", "Cancel Background Job", {},
                                              brush_cmds::always, std::nullopt, false,
                                              kNoJobConflict),
  };
}

}  // namespace brevanto::jobs
