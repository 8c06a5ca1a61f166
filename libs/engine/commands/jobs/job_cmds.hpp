// The commands that let any caller of dispatch see and stop background jobs: "jobs.list"
// reports the running jobs and the recently finished ones, "jobs.cancel" cancels one job
// or every running one. Neither is recorded, and neither ever meets a job conflict.
#pragma once

#include <expected>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct JobInfo;

namespace jobs {

// The JSON form of a job snapshot: "id", "command", "label", "document" (the DocId or
// null), "state", "progress" (the 32-bit fraction widened), "message", "elapsedMs", and
// "result" for a done job (null included) or "error" for a failed one; a key whose value
// the job has not is left out.
json::Value info_json(const JobInfo& info);

// "jobs.list": parameters ignored; {"jobs": [...]} of Session::jobs_with_recent, the
// running jobs in start order, then the recently finished ones, oldest first.
std::expected<json::Value, EngineError> list(Session& s, const json::Value& params);

// "jobs.cancel": {"job": id} cancels that running job and answers {"cancelled": 1};
// without "job" (or with null, or params that are not an object) every running job is
// cancelled and {"cancelled": n} counts them. Refused: a "job" that is not a plain
// unsigned 64-bit integer ("`job` must be a job id"), and an id of no running job
// (Failed "no running job {id}").
std::expected<json::Value, EngineError> cancel(Session& s, const json::Value& params);

// The two registry entries, in registry order.
std::vector<CommandSpec> specs();

}  // namespace jobs
}  // namespace brevanto
