// The tests' hold on the job road (engine/jobs/job_hold.hpp) through the control server,
// served only in a program whose session has the hold (started with
// BREVANTO_TEST_JOB_HOLD=1); in any other these methods are unknown, as every method
// outside the table is.
//
// "test.jobHold.arm" {"command": id, "thread": "job" | "starting"}, both optional: arms
//   the hold for the next job that starts (the next one the command `command` starts),
//   held on its own thread ("job", the default) or planted on the thread that starts it
//   ("starting": the window's), and answers the hold's state. Refused while a job it took
//   waits at the gate.
// "test.jobHold.state": the hold's state {"armed", "job" (the job it took since it was
//   armed, or null), "waiting" (that job's gate is not open yet: its work has not begun),
//   "released" (the test released it)}.
// "test.jobHold.release": opens the gate of the job waiting there, if any, disarms the
//   hold and answers its state.
//
// Messages: "a job waits at the gate: release it first", "`command` must be a command id",
// "`thread` must be \"job\" or \"starting\"".
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/seams.hpp"

namespace brevanto {
class JobHold;
}

namespace brevanto::interface::control {

// The answer to `method` when it is one of the hold's and `hold` is present; none otherwise.
std::optional<Disposition> job_hold_request(JobHold* hold, std::string_view method, const json::Value& params);

}  // namespace brevanto::interface::control
