// How many bytes one large buffer may take now: half of the memory the system reports
// available. Code that is about to allocate a buffer sized by a picture (a decoded plane,
// a whole-image export) checks the size against it first, so that a picture far larger
// than the machine is refused with a message instead of being allocated lazily and then
// filling memory page by page until the kernel ends the process.
#pragma once

#include <cstdint>

namespace brevanto {

// Half of the "MemAvailable:" figure of /proc/meminfo; where that cannot be read, half of
// the available physical pages (budget_of_available).
std::uint64_t memory_budget();

// The budget for `available` bytes: half of them, or no limit (the largest value) when the
// figure is unknown (0), so that a system that does not say refuses nothing rather than
// every picture.
std::uint64_t budget_of_available(std::uint64_t available);

}  // namespace brevanto
