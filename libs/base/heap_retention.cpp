/*
 * Splits a memory budget into two malloc thresholds, records them and passes them to mallopt.
 */
#include "base/heap_retention.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/block_pool.hpp"

namespace brevanto::heap_retention {

namespace {
std::atomic<std::size_t> g_mmap{0};
std::atomic<std::size_t> g_trim{0};
}  // namespace

Thresholds for_budget(std::uint64_t budget_bytes, unsigned heaps) noexcept {
  // A count of 0 heaps is taken as 1. For 1 MiB over 8 heaps the share is 128 KiB: trim gets 128
  // KiB, and mmap's half, 64 KiB, is raised to the 128 KiB floor.
  const std::uint64_t share = budget_bytes / std::max(heaps, 1u);
  Thresholds t;
  t.trim_bytes = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(share, kFloorBytes, kTrimCeilingBytes));
  t.mmap_bytes = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(share / 2, kFloorBytes, block_pool::kMinBytes));
  return t;
}

bool apply(std::uint64_t budget_bytes) noexcept {
  // hardware_concurrency may return 0 when the count is unknown, which gives 2 heaps here.
  const unsigned heaps = std::max(std::thread::hardware_concurrency(), 1u) + 1;
  const Thresholds t = for_budget(budget_bytes, heaps);
  // Stored before mallopt is called, so applied() gives the request even when it is refused.
  g_mmap.store(t.mmap_bytes, std::memory_order_relaxed);
  g_trim.store(t.trim_bytes, std::memory_order_relaxed);
  // mallopt answers 1 when it takes a setting; both values are within the allocator's limits
  // (the mmap threshold's ceiling is 32 MiB on 64-bit systems).
  const bool mmap_taken = mallopt(M_MMAP_THRESHOLD, static_cast<int>(t.mmap_bytes)) == 1;
  // Called even if the first setting was refused.
  const bool trim_taken = mallopt(M_TRIM_THRESHOLD, static_cast<int>(t.trim_bytes)) == 1;
  return mmap_taken && trim_taken;
}

Thresholds applied() noexcept {
  return {g_mmap.load(std::memory_order_relaxed), g_trim.load(std::memory_order_relaxed)};
}

}  // namespace brevanto::heap_retention
