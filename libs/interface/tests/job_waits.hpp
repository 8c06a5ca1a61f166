// Waiting for the background jobs a test's commands started: each job's thread is waited
// for and its result applied on this thread, as the frame after its end applies it.
#pragma once

#include <vector>

#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"

namespace brevanto::testing {

inline void finish_jobs(Session& s) {
  std::vector<JobId> ids;
  for (const Running& r : s.jobs->running) ids.push_back(r.id);
  for (const JobId id : ids) (void)s.wait_job(id);
}

}  // namespace brevanto::testing
