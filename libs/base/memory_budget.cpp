/*
 * Finds the available memory, from /proc/meminfo first and from sysconf otherwise, and halves it
 * into a byte limit, with 0 meaning unknown until the last step.
 */
#include "base/memory_budget.hpp"

#include <unistd.h>

#include <cstdio>
#include <limits>

#include "base/numeric.hpp"

namespace brevanto {

std::uint64_t memory_budget() {
  std::uint64_t available = 0;
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        available = sat_mul_u64(kb, 1024);
        break;
      }
    std::fclose(f);
  }
  // Also reached when the file opened but had no matching line.
  if (available == 0) {
    const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, which the casts would turn into a huge count.
    if (pages > 0 && page > 0)
      available = sat_mul_u64(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page));
  }
  return budget_of_available(available);
}

std::uint64_t budget_of_available(std::uint64_t available) {
  return available == 0 ? std::numeric_limits<std::uint64_t>::max() : available / 2;
}

}  // namespace brevanto
