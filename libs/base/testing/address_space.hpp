// A cap on the test process's address space at what it maps now plus some room, for the
// tests (in a child process) that show a reader refusing a size before allocating it: an
// allocation beyond the room fails instead of succeeding on an unbacked promise.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace brevanto::testing {

// False when the mapped size cannot be read or the limit cannot be set.
inline bool cap_address_space(std::uint64_t room_bytes) {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  if (!(statm >> pages) || pages == 0) return false;
  const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + room_bytes;
  const rlimit r{limit, limit};
  return ::setrlimit(RLIMIT_AS, &r) == 0;
}

}  // namespace brevanto::testing
