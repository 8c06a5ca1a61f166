// The store's record and its cache of decoded full tiles.
#include "engine/preset_store/files.hpp"
#include "engine/preset_store/store.hpp"
#include "engine/preset_store/tip.hpp"

namespace brevanto::preset_store {

// The cache behind its own lock, held from the lookup to the insert, so two loads of one
// key never decode it twice. A std::mutex is released by an unwinding holder, so a load
// that failed with an exception leaves later loads working.
struct PresetStore::Locked {
  std::mutex mu;
  TipCache cache;
};

// A mutex cannot be moved, so it sits on the heap behind cache_ and the defaulted moves below hand
// over the pointer. A moved-from store has no cache until another store is assigned to it.
PresetStore::PresetStore() : cache_(std::make_unique<Locked>()) {}
PresetStore::PresetStore(std::unique_ptr<PresetBackend> b)
    : backend(std::move(b)), cache_(std::make_unique<Locked>()) {}
PresetStore::PresetStore(PresetStore&&) noexcept = default;
PresetStore& PresetStore::operator=(PresetStore&&) noexcept = default;
PresetStore::~PresetStore() = default;

TipCache& PresetStore::tip_cache() const { return cache_->cache; }

void TipCache::insert(const std::string& key, tile::SharedTile pixels) {
  const std::uint64_t tick = ++clock;
  // Two bytes a sample, counted before pixels is moved from below. If the key is already present,
  // its old size is taken off again, so a replacement is not counted twice.
  used_bytes += 2 * std::uint64_t{pixels->data.size()};
  if (auto it = entries.find(key); it != entries.end()) {
    const std::uint64_t old = 2 * std::uint64_t{it->second.tile->data.size()};
    used_bytes -= std::min(old, used_bytes);
    it->second = Entry{std::move(pixels), tick};
  } else {
    entries.emplace(key, Entry{std::move(pixels), tick});
  }
  // Drops the least recently used entry until the total fits. With a budget of 100 and tiles of 40
  // bytes, adding a third makes 120, and removing the oldest leaves 80. The new key is exempt, so
  // a tile above the whole budget stays as the sole entry.
  while (used_bytes > budget) {
    auto victim = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->first != key && (victim == entries.end() || it->second.last_used < victim->second.last_used))
        victim = it;
    if (victim == entries.end()) break;
    used_bytes -= std::min(2 * std::uint64_t{victim->second.tile->data.size()}, used_bytes);
    entries.erase(victim);
  }
}

std::expected<tile::SharedTile, std::string> PresetStore::load_tile(const tile::StoredTile& stored) const {
  // A tile that already carries its pixels needs neither the lock nor the cache.
  if (stored.full) return stored.full;
  std::lock_guard lock(cache_->mu);
  TipCache& cache = cache_->cache;
  const std::uint64_t tick = ++cache.clock;
  if (auto it = cache.entries.find(stored.key); it != cache.entries.end()) {
    it->second.last_used = tick;
    return it->second.tile;
  }
  // Checked before the read, so an unknown key gets this text instead of a backend error.
  if (!tip_sizes.contains(stored.key))
    return std::unexpected("brush tip " + stored.key + " is not in the preset store");
  auto bytes = backend->read(tip_file_name(stored.key), kTipFileLimit);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto decoded = decode_tip_max(*bytes, kMaxTipSide);
  if (!decoded) return std::unexpected("brush tip " + stored.key + ": " + decoded.error());
  if (decoded->width != stored.width || decoded->height != stored.height)
    return std::unexpected("brush tip " + stored.key + " is " + std::to_string(decoded->width) + "\u00d7" +
                           std::to_string(decoded->height) + " px, expected " + std::to_string(stored.width) +
                           "\u00d7" + std::to_string(stored.height));
  auto shared = std::make_shared<const tile::GrayTile>(std::move(*decoded));
  // Reached after every check has passed, so a failure is not remembered and the next load reads
  // the file again.
  cache.insert(stored.key, shared);
  return shared;
}

}  // namespace brevanto::preset_store
