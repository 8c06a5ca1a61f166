// The memory figures of the calling process as the kernel reports them, for the tests and
// benchmarks that bound what a piece of work holds: a line of /proc/self/status ("VmRSS:",
// the resident set now; "VmHWM:", its high-water mark) in bytes, and the reset of the mark
// to the resident set of the moment, so that the mark read after some work is that work's
// peak.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace brevanto::testing {

// The figure after `key` (with its colon) in bytes; 0 when the kernel does not report it.
inline std::uint64_t status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::stoull(line.substr(n)) * 1024;
  return 0;
}

// Sets the high-water mark to the resident set now; false where the kernel refuses it.
inline bool reset_peak_resident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

}  // namespace brevanto::testing
