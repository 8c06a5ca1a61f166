/*
 * Keeps the forced route in one process-wide atomic and caps it at the processor's widest route on
 * each query.
 */
#include "raw/vector_route.hpp"

#include <algorithm>
#include <atomic>

namespace brevanto::raw {

namespace {

// The forced route plus one, or 0 for none.
std::atomic<std::uint8_t> forced{0};

}  // namespace

VectorRoute widest_route() {
  static const VectorRoute widest = __builtin_cpu_supports("avx2") ? VectorRoute::Avx2 : VectorRoute::Sse2;
  return widest;
}

VectorRoute vector_route() {
  const std::uint8_t f = forced.load(std::memory_order_relaxed);
  const VectorRoute w = widest_route();
  return f == 0 ? w : std::min(VectorRoute(f - 1), w);
}

// `before_` must be initialised first, since `vector_route()` reads the value just exchanged.
// Forcing Avx2 without AVX2 yields Sse2.
ForcedRoute::ForcedRoute(VectorRoute route)
    : before_(forced.exchange(std::uint8_t(std::uint8_t(route) + 1), std::memory_order_relaxed)), now_(vector_route()) {}

ForcedRoute::~ForcedRoute() { forced.store(before_, std::memory_order_relaxed); }

}  // namespace brevanto::raw
