// The two process-wide memo caches of smart-object rendering.
//
// The source cache holds decoded contents (the source image before placement) under a
// 32-byte BLAKE3 hash and the pixel format they were decoded to; the stage cache holds
// render stages (the placed image, and the image after each smart filter) under the chained
// keys of the renderer. Both evict the least recently used entry first: the source cache
// beyond 32 entries or, with at least two entries, beyond 1 GiB of estimated float samples
// (a single larger entry stays until the next put); the stage cache beyond 64 entries or
// 768 MiB of stored tile bytes, and it never stores a stage larger than 768 MiB. Each is
// one KeyedCache (base/cache.hpp), whose lock is taken only inside one operation; values are
// computed outside it, so two renders of one key may both compute and the later put wins.
//
// Only the stage cache is emptied on demand (Edit › Purge); the source cache only evicts.
// Source values are handed out by reference (one shared surface), stages as a copy whose
// tiles are shared. Nothing is written to disk.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "color/color.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::smart_cmds {

using Hash = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kSourceEntries = 32;
inline constexpr std::uint64_t kSourceBytes = std::uint64_t{1} << 30;  // 1 GiB
inline constexpr std::size_t kStageEntries = 64;
inline constexpr std::uint64_t kStageBytes = std::uint64_t{768} << 20;  // 768 MiB

struct SourceKey {
  Hash hash{};
  PixelFormat format;
  bool operator==(const SourceKey&) const = default;
};

// A decoded source: the shared surface and its rectangle in source pixels.
struct SourceImage {
  std::shared_ptr<const Surface> surface;
  Rect rect;
};

// The source under `key` (made the newest), or nothing.
std::optional<SourceImage> cache_get(const SourceKey& key);
// Stores `value` under `key`, replacing an entry of the same key, then evicts.
void cache_put(const SourceKey& key, SourceImage value);
// How many times `key` has been stored in a row (1 on the first store, one more on each
// re-store of a kept entry); 0 when nothing is kept under it.
std::uint32_t cache_count(const SourceKey& key);
// (colour channels + 1 with alpha) x width x height x 4 bytes; negative extents count 0.
std::uint64_t source_estimate(PixelFormat format, const Rect& rect);

namespace stack_cache {

// A render stage: its bounds and pixels in document coordinates.
struct Stage {
  Rect bounds;
  Surface surface;
};

// A copy of the stage under `key` (made the newest), or nothing.
std::optional<Stage> get(const Hash& key);
// Stores a copy of `stage` under `key` unless it is larger than kStageBytes, then evicts.
void put(const Hash& key, const Stage& stage);
// The encoded default pixel's length plus every stored tile's length, saturating.
std::uint64_t stage_bytes(const Surface& surface);

}  // namespace stack_cache

// Empties the stage cache; the bytes it held.
std::uint64_t purge_stack_cache();
// The bytes the stage cache holds.
std::uint64_t stack_cache_bytes();

}  // namespace brevanto::smart_cmds
