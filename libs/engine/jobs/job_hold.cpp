/*
 * Turns work like numbered tickets under one mutex: an armed hold gives the next job a ticket, and
 * that job sleeps until the open mark reaches its number, raised by a release or by the starting
 * thread's timeout.
 */
#include "engine/jobs/job_hold.hpp"

#include <utility>

namespace brevanto {

bool JobHold::arm(std::optional<std::string> command, Where where) {
  std::lock_guard l(mu_);
  // With turn_ 1 and open_up_to_ 0 job 1 is still held; arming now could put a second turn behind
  // the same gate, and one release would open both.
  if (open_up_to_ < turn_) return false;
  armed_ = true;
  command_ = std::move(command);
  where_ = where;
  job_.reset();
  released_ = false;
  return true;
}

std::optional<JobHold::Taken> JobHold::take(JobId id, std::string_view command) {
  std::lock_guard l(mu_);
  if (!armed_ || (command_ && *command_ != command)) return std::nullopt;
  armed_ = false;
  job_ = id;
  released_ = false;
  return Taken{where_, ++turn_};
}

void JobHold::wait_at_gate(const Taken& taken) {
  std::unique_lock l(mu_);
  // Comparing counts means a release made before the job gets here is not lost.
  const auto open = [&] { return open_up_to_ >= taken.turn; };
  if (taken.where == Where::StartingThread)
    (void)opened_.wait_for(l, kStartingThreadHold, open);
  else
    opened_.wait(l, open);
  // Past the starting thread's limit the gate opened by itself, unreleased.
  if (open_up_to_ < taken.turn) open_up_to_ = taken.turn;
}

std::optional<JobId> JobHold::release() {
  std::optional<JobId> released;
  {
    std::lock_guard l(mu_);
    armed_ = false;
    // job_ outlives its release, so a repeated call finds the counts equal and returns none.
    if (open_up_to_ < turn_) {
      open_up_to_ = turn_;
      released_ = true;
      released = job_;
    }
  }
  opened_.notify_all();
  return released;
}

JobHold::State JobHold::state() const {
  std::lock_guard l(mu_);
  return State{armed_, job_, job_.has_value() && open_up_to_ < turn_, released_};
}

}  // namespace brevanto
