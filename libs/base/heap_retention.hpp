// How much freed memory the C library's allocator keeps for the next request. The tile-route
// filters read each tile's window into a vector of about a megabyte and free it when the
// tile is done; by its own defaults the allocator serves such blocks with a fresh mapping,
// or hands the freed top of a thread's heap back to the system, so every tile faults in
// fresh pages. Raising the two thresholds keeps those blocks in the heaps for the next tile.
//
// Rules: the thresholds come from the budget of the pools of kept blocks (a sixteenth of
// the memory preference), shared out over the heaps the pool threads use (one per hardware
// thread, and the main one): each heap keeps at most its share of freed top memory (the trim
// threshold, 128 KiB to 64 MiB), and blocks below half its share, at most
// block_pool::kMinBytes (larger ones go to the pool of large blocks), come from the heaps
// instead of fresh mappings (the mmap threshold, from 128 KiB). A budget of 0 gives the
// allocator's starting values (128 KiB each). No pixel depends on these settings. Under a
// sanitizer the allocator is the sanitizer's own, which ignores them: applying is harmless
// and reports that they were not taken.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevanto::heap_retention {

struct Thresholds {
  std::size_t mmap_bytes = 0;
  std::size_t trim_bytes = 0;
  bool operator==(const Thresholds&) const = default;
};

inline constexpr std::size_t kFloorBytes = std::size_t{128} << 10;
inline constexpr std::size_t kTrimCeilingBytes = std::size_t{64} << 20;

// The thresholds for a pool budget shared by `heaps` heaps (1 or more).
Thresholds for_budget(std::uint64_t budget_bytes, unsigned heaps) noexcept;
// Sets the allocator's thresholds for `budget_bytes` over this machine's hardware threads and
// the main heap; returns whether the allocator took both.
bool apply(std::uint64_t budget_bytes) noexcept;
// The thresholds the last apply asked for (all zero before the first).
Thresholds applied() noexcept;

}  // namespace brevanto::heap_retention
