// The route the raw decoder's AHD demosaicing and ProPhoto encoding take on this processor:
// eight lanes at a time where it has AVX2, four at a time with SSE2 (every x86-64 processor
// has it) otherwise, or one pixel at a time. The three give the same bits; the lane routes
// are only faster. Tests and benchmarks may force a narrower route than the processor allows,
// never a wider one, so that each route can be checked and timed on one machine.
#pragma once

#include <cstdint>

namespace brevanto::raw {

enum class VectorRoute : std::uint8_t { Portable = 0, Sse2 = 1, Avx2 = 2 };

// The widest route this processor runs.
VectorRoute widest_route();
// The route taken now: the widest, or the narrower one a `ForcedRoute` holds.
VectorRoute vector_route();

// Holds `route` (or the widest route, where that is narrower) as the route taken while it
// lives, and restores the one before on destruction. A test and benchmark hook: set it
// before starting work on other threads, not while they run.
class ForcedRoute {
 public:
  explicit ForcedRoute(VectorRoute route);
  ~ForcedRoute();
  ForcedRoute(const ForcedRoute&) = delete;
  ForcedRoute& operator=(const ForcedRoute&) = delete;
  // The route in effect while this lives.
  VectorRoute route() const { return now_; }

 private:
  std::uint8_t before_;
  VectorRoute now_;
};

}  // namespace brevanto::raw
