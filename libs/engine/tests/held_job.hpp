// A background job on the active document whose work waits at a gate: the engine tests use
// it to hold a job running while they check what other commands may do meanwhile.
#pragma once

#include <expected>
#include <latch>
#include <memory>

#include "base/json.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"

namespace brevanto::edit_checks {

inline CommandResult held_job(Session& s, std::shared_ptr<std::latch> gate) {
  return jobs::run(
      s, "Hold", true,
      [gate](JobCtx&) -> std::expected<int, EngineError> {
        gate->wait();
        return 0;
      },
      [](Session&, int) -> CommandResult { return json::Value(); });
}

}  // namespace brevanto::edit_checks
