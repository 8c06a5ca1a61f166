/*
 * Answers the job-hold requests: it reads the parameters, calls the hold and reports the hold's
 * state as it is after the call. An empty result means the method is not handled here and the
 * caller may look elsewhere, while a Disposition, error or not, is the final answer.
 */
#include "interface/program/control/job_hold.hpp"

#include <string>
#include <utility>

#include "engine/jobs/job_hold.hpp"
#include "interface/program/control/dispatch.hpp"

namespace brevanto::interface::control {

namespace {

// The state is fetched once, so all members describe the same moment.
json::Value state_of(const JobHold& hold) {
  const JobHold::State s = hold.state();
  return json::Object{{"armed", s.armed},
                      {"job", s.job ? json::Value(*s.job) : json::Value()},
                      {"waiting", s.waiting},
                      {"released", s.released}};
}

// A null parameter counts as absent. Both parameters are checked before the hold is touched, so a
// refused request leaves it as it was.
Disposition arm(JobHold& hold, const json::Value& params) {
  std::optional<std::string> command;
  if (const json::Value* c = params.find("command"); c != nullptr && !c->is_null()) {
    if (c->if_string() == nullptr || c->if_string()->empty()) return err("`command` must be a command id");
    command = *c->if_string();
  }
  JobHold::Where where = JobHold::Where::JobThread;
  if (const json::Value* t = params.find("thread"); t != nullptr && !t->is_null()) {
    if (*t == json::Value("starting"))
      where = JobHold::Where::StartingThread;
    else if (*t != json::Value("job"))
      return err("`thread` must be \"job\" or \"starting\"");
  }
  if (!hold.arm(std::move(command), where)) return err("a job waits at the gate: release it first");
  return ok(state_of(hold));
}

}  // namespace

std::optional<Disposition> job_hold_request(JobHold* hold, std::string_view method, const json::Value& params) {
  if (hold == nullptr) return std::nullopt;
  if (method == "test.jobHold.arm") return arm(*hold, params);
  if (method == "test.jobHold.state") return ok(state_of(*hold));
  if (method == "test.jobHold.release") {
    (void)hold->release();
    return ok(state_of(*hold));
  }
  return std::nullopt;
}

}  // namespace brevanto::interface::control
