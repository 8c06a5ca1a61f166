// The CPU time the test process has used, for the tests that guard against a hang or an
// unbounded loop: work that never ends burns CPU, while a busy machine only stretches the
// wall-clock time of work that does end. A guard that measures the process's CPU seconds
// catches the first without failing on the second (every thread counts, the pool's
// included; another test of the same process does not run meanwhile).
#pragma once

#include <time.h>

namespace brevanto::testing {

inline double process_cpu_seconds() {
  timespec t{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0.0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace brevanto::testing
