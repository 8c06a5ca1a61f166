// The commands that let any caller of dispatch see and stop background jobs: "jobs.list"
// reports the running jobs and the recently finished ones, "jobs.cancel" cancels one job
// or every running one. Neither is recorded, and neither ever meets a job conflict.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"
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
// The parameters of "jobs.cancel": the job to cancel, every running job when left out or
// null. Only an integer written without sign, fraction or exponent is a job id; the JSON
// reader keeps exactly those (up to 2^64 - 1) as non-negative integers.
struct CancelParams {
  commands::Given<std::optional<std::uint64_t>> job;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "job",
                          .shown = "u64",
                          .note = "default: every running job",
                          .refusal = "`job` must be a job id"},
          self.job);
  }
};
std::expected<json::Value, EngineError> cancel(Session& s, const CancelParams& params);

// The two registry entries, in registry order.
std::vector<CommandSpec> specs();

}  // namespace jobs
}  // namespace brevanto
