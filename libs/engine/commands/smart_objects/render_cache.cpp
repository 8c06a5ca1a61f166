/*
 * Memoises the two costly products of smart-object rendering, decoded sources and finished stages,
 * in a pair of process-wide caches reached only through the free functions here. The caller
 * computes a value first and then puts it together with a byte size worked out up front, which is
 * what eviction counts. Sources are charged an estimate from format and extent, stages the bytes
 * their tiles really hold.
 */
#include "engine/commands/smart_objects/render_cache.hpp"

#include <cstring>

#include "base/cache.hpp"

namespace brevanto::smart_cmds {

namespace {

// Key bytes are already evenly spread hash output, so the leading ones serve as a table hash;
// memcpy avoids an unaligned or aliasing read.
std::size_t first_word(const Hash& h) {
  std::size_t w = 0;
  std::memcpy(&w, h.data(), sizeof w);
  return w;
}

struct HashOfHash {
  std::size_t operator()(const Hash& h) const { return first_word(h); }
};
struct HashOfSourceKey {
  std::size_t operator()(const SourceKey& k) const {
    // The multiplication spreads the small format number over the high bits, so one content hash
    // decoded to two formats tends to land in different buckets.
    const std::size_t f = (static_cast<std::size_t>(k.format.mode) << 16) ^
                          (static_cast<std::size_t>(k.format.sample) << 8) ^ (k.format.alpha ? 1u : 0u);
    return first_word(k.hash) ^ (f * 0x9e3779b97f4a7c15ull);
  }
};

struct SourceEntry {
  SourceImage image;
  // Lives with the entry, so after an eviction the next store starts again at 1.
  std::uint32_t count = 1;
};

using SourceCache = KeyedCache<SourceKey, SourceEntry, LruLimits<kSourceEntries, kSourceBytes, false>, HashOfSourceKey>;
using StageCache =
    KeyedCache<Hash, stack_cache::Stage, LruLimits<kStageEntries, kStageBytes, true>, HashOfHash>;

// Both live to the end of the process (renders on job threads may outlast main's statics).
SourceCache& sources() {
  static SourceCache* c = new SourceCache("smart-object sources");
  return *c;
}
StageCache& stages() {
  static StageCache* c = new StageCache("smart filter cache");
  return *c;
}

// Clamps on overflow, because a wrapped product could look small and slip under the byte limits.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

}  // namespace

std::optional<SourceImage> cache_get(const SourceKey& key) {
  auto e = sources().find(key);
  if (!e) return std::nullopt;
  return e->image;
}

void cache_put(const SourceKey& key, SourceImage value) {
  const std::uint64_t bytes = source_estimate(key.format, value.rect);
  sources().put(
      key,
      [&](const SourceEntry* previous) {
        // Moves `value` out, so this builder can give a valid entry only once per put.
        return SourceEntry{std::move(value), previous != nullptr ? previous->count + 1 : 1};
      },
      bytes);
}

std::uint32_t cache_count(const SourceKey& key) {
  std::uint32_t n = 0;
  sources().for_each([&](const SourceKey& k, const SourceEntry& e) {
    if (k == key) n = e.count;
  });
  return n;
}

std::uint64_t source_estimate(PixelFormat format, const Rect& rect) {
  const auto w = static_cast<std::uint64_t>(rect.width() > 0 ? rect.width() : 0);
  const auto h = static_cast<std::uint64_t>(rect.height() > 0 ? rect.height() : 0);
  // Four bytes per sample whatever the sample type: 4 channels at 100 x 50 give 4 * 100 * 50 * 4 =
  // 80000.
  return sat_mul(sat_mul(sat_mul(format.channels(), w), h), 4);
}

namespace stack_cache {

std::optional<Stage> get(const Hash& key) { return stages().find(key); }

void put(const Hash& key, const Stage& stage) {
  // Measured before the lock is taken.
  const std::uint64_t bytes = stage_bytes(stage.surface);
  stages().put(key, [&](const Stage*) { return stage; }, bytes);
}

std::uint64_t stage_bytes(const Surface& surface) {
  const std::uint64_t tiles = sat_mul(surface.tiles.size(), surface.tiles.tile_bytes());
  const std::uint64_t d = surface.default_.size();
  // Compares before adding, since the sum itself could wrap.
  return tiles > UINT64_MAX - d ? UINT64_MAX : tiles + d;
}

}  // namespace stack_cache

std::uint64_t purge_stack_cache() { return stages().purge(); }

std::uint64_t stack_cache_bytes() { return stages().bytes(); }

}  // namespace brevanto::smart_cmds
