/*
 * Reports background jobs and cancels one or all of them, reading the raw JSON parameters by hand.
 * The session holds the jobs; list turns its snapshots into JSON through info_json, and cancel
 * passes on an id or stops everything. The registry entries at the end bind both handlers to their
 * command names.
 */
#include "engine/commands/jobs/job_cmds.hpp"

#include <string>

#include "engine/commands/enable_tests.hpp"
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
  // Presence decides, not content: a job that finished with null still gets its "result" key.
  if (info.result) o.emplace("result", *info.result);
  if (info.error) o.emplace("error", json::Value(*info.error));
  return json::Value(std::move(o));
}

std::expected<json::Value, EngineError> list(Session& s, const json::Value&) {
  json::Array out;
  for (const JobInfo& info : s.jobs_with_recent()) out.push_back(info_json(info));
  return json::Value(json::Object{{"jobs", json::Value(std::move(out))}});
}

std::expected<json::Value, EngineError> cancel(Session& s, const json::Value& params) {
  // An absent "job" and an explicit null both skip this block and lead to cancelling every job.
  if (const json::Value* job = params.find("job"); job != nullptr && !job->is_null()) {
    // Only an integer written without sign, fraction or exponent is a job id; the JSON
    // reader keeps exactly those (up to 2^64 - 1) as non-negative integers.
    const json::Number* n = job->if_number();
    if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
      return std::unexpected(EngineError::invalid_params("jobs.cancel", "`job` must be a job id"));
    // The kind test above makes this dereference valid: a PosInt number has an unsigned 64-bit
    // value.
    const JobId id = *n->as_u64();
    if (!s.cancel_job(id))
      return std::unexpected(EngineError::failed("no running job " + std::to_string(id)));
    return json::Value(json::Object{{"cancelled", json::Value(1)}});
  }
  // Taken before the cancel, because afterwards the list may already have lost jobs.
  const std::uint64_t count = s.job_list().size();
  s.cancel_all_jobs();
  return json::Value(json::Object{{"cancelled", json::Value(count)}});
}

std::vector<CommandSpec> specs() {
  // Neither command needs a document, and kNoJobConflict lets them run while a job is busy.
  return {
      CommandSpec{"jobs.list", "List Background Jobs", {}, "{}", brush_cmds::always, list,
                  std::nullopt, false, nullptr, kNoJobConflict},
      CommandSpec{"jobs.cancel", "Cancel Background Job", {},
                  R"txt({"job":u64? (default: every running job)})txt", brush_cmds::always,
                  cancel, std::nullopt, false, nullptr, kNoJobConflict},
  };
}

}  // namespace brevanto::jobs
