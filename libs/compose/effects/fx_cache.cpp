#include "compose/effects/fx_cache.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "base/numeric.hpp"
#include "compose/effects/fx_maps.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {

std::atomic<std::uint64_t> FX_CACHE_BUDGET{kFxCacheDefaultBudget};

void set_fx_cache_budget_mb(std::uint32_t mb) {
  constexpr std::uint64_t kMiB = 1'048'576;
  FX_CACHE_BUDGET.store(mb < 2 ? kMiB : std::uint64_t{mb} * kMiB, std::memory_order_relaxed);
}

namespace {

// Test override of the environment: -1 none, 0 off, 1 on.
std::atomic<int> g_nocache_override{-1};

std::uint64_t stored_tile_bytes(const Surface& s) {
  return sat_mul_u64(s.tiles.size(), s.tiles.tile_bytes());
}

struct Entry {
  Layer layer;  // shares the layer's tiles, so the identities in the key stay valid
  std::shared_ptr<const effects::FxMaps> maps;
  std::uint64_t bytes = 0;
};

// Created empty under the cache lock, filled once outside it. `counted` and
// `counted_bytes` are guarded by the cache lock: whether this cell's bytes were added to
// the cache's total while the map held it, so that eviction takes off exactly what was
// added.
struct Cell {
  std::mutex fill_lock;
  std::optional<Entry> entry;  // guarded by fill_lock
  bool counted = false;
  std::uint64_t counted_bytes = 0;
};

struct FxCache {
  std::deque<std::uint64_t> order;  // keys in creation order, oldest first
  std::unordered_map<std::uint64_t, std::shared_ptr<Cell>> entries;
  std::uint64_t bytes = 0;
};

struct LockedFxCache {
  std::mutex lock;
  FxCache cache;
};

LockedFxCache& fx_cache() {
  static LockedFxCache* c = new LockedFxCache();  // lives to the end of the process
  return *c;
}

// Drops entries oldest first while the cache is over budget and holds more than one
// key; `keep` (the key just asked for) goes to the back instead. The removed cells are
// handed to `dropped` so that they are released after the lock.
void evict(FxCache& c, std::uint64_t keep, std::vector<std::shared_ptr<Cell>>& dropped) {
  const std::uint64_t budget = FX_CACHE_BUDGET.load(std::memory_order_relaxed);
  while (c.bytes > budget && c.order.size() > 1) {
    const std::uint64_t k = c.order.front();
    c.order.pop_front();
    if (k == keep) {
      c.order.push_back(k);
      continue;
    }
    const auto it = c.entries.find(k);
    if (it == c.entries.end()) continue;
    if (it->second->counted) c.bytes -= std::min(c.bytes, it->second->counted_bytes);
    dropped.push_back(std::move(it->second));
    c.entries.erase(it);
  }
}

}  // namespace

bool fx_nocache() {
  const int o = g_nocache_override.load(std::memory_order_relaxed);
  if (o >= 0) return o == 1;
  static const bool from_env = std::getenv("BREVANTO_FX_NOCACHE") != nullptr;
  return from_env;
}

void set_fx_nocache_for_testing(std::optional<bool> nocache) {
  g_nocache_override.store(nocache ? (*nocache ? 1 : 0) : -1, std::memory_order_relaxed);
}

std::uint64_t effect_cache_bytes() {
  LockedFxCache& lc = fx_cache();
  std::lock_guard guard(lc.lock);
  return lc.cache.bytes;
}

std::uint64_t purge_effect_cache() {
  LockedFxCache& lc = fx_cache();
  // The entries are released after the lock, so that no layer copy is destroyed under it.
  std::unordered_map<std::uint64_t, std::shared_ptr<Cell>> dropped;
  std::uint64_t before = 0;
  {
    std::lock_guard guard(lc.lock);
    before = lc.cache.bytes;
    dropped.swap(lc.cache.entries);
    lc.cache.order.clear();
    lc.cache.bytes = 0;
  }
  return before;
}

namespace effect_cache {

std::uint64_t map_bytes(const effects::FxMaps& maps) {
  const std::uint64_t p = maps.shape.values.size();
  std::uint64_t lists = 1;
  for (const auto& inner : maps.maps) lists = sat_add_u64(lists, inner.size());
  lists += maps.inside.has_value() + maps.outside.has_value() + maps.outside_local.has_value();
  return sat_mul_u64(sat_mul_u64(4, p), lists);
}

std::uint64_t layer_bytes(const Layer& layer) {
  std::uint64_t n = 0;
  // An explicit stack instead of recursion: group trees of any depth are walked safely.
  std::vector<const Layer*> todo{&layer};
  while (!todo.empty()) {
    const Layer& l = *todo.back();
    todo.pop_back();
    auto add = [&n](const Surface& s) { n = sat_add_u64(n, stored_tile_bytes(s)); };
    if (l.mask) add(l.mask->surface);
    if (l.fill_cache) add(l.fill_cache->surface);
    if (l.video) {
      for (const Surface& f : l.video->frames) add(f);
      if (l.video->original_frames)
        for (const Surface& f : *l.video->original_frames) add(f);
    }
    const LayerContent& c = l.content;
    if (const auto* r = std::get_if<LayerContent::Raster>(&c.value)) {
      add(*r);
    } else if (const auto* g = std::get_if<LayerContent::Group>(&c.value)) {
      for (const Layer& child : g->children) todo.push_back(&child);
    } else if (const auto* t = c.get_if<LayerContent::Text>()) {
      if (t->cache) add(*t->cache);
    } else if (const auto* s = c.get_if<LayerContent::Shape>()) {
      if (s->cache) add(*s->cache);
    } else if (const auto* m = c.get_if<LayerContent::Smart>()) {
      if (m->cache) add(*m->cache);
      if (m->filter_mask) add(m->filter_mask->surface);
    }
  }
  return n;
}

std::shared_ptr<const effects::FxMaps> lookup(
    std::uint64_t key, const Layer& layer,
    const std::function<std::shared_ptr<const effects::FxMaps>()>& build) {
  LockedFxCache& lc = fx_cache();
  std::shared_ptr<Cell> cell;
  {
    std::lock_guard guard(lc.lock);
    auto [it, inserted] = lc.cache.entries.try_emplace(key);
    if (inserted) {
      it->second = std::make_shared<Cell>();
      lc.cache.order.push_back(key);
    }
    cell = it->second;
  }

  std::shared_ptr<const effects::FxMaps> result;
  {
    std::lock_guard fill(cell->fill_lock);
    if (cell->entry) result = cell->entry->maps;
  }
  if (!result) {
    std::shared_ptr<const effects::FxMaps> built = build();
    const std::uint64_t bytes = sat_add_u64(built ? map_bytes(*built) : 0, layer_bytes(layer));
    bool filled_here = false;
    {
      // The layer is copied before the fill lock is taken; the copy that loses is
      // dropped after it is released.
      Entry candidate{layer, built, bytes};
      std::lock_guard fill(cell->fill_lock);
      if (!cell->entry) {
        cell->entry.emplace(std::move(candidate));
        filled_here = true;
      }
      result = cell->entry->maps;
    }
    if (filled_here) {
      std::lock_guard guard(lc.lock);
      const auto it = lc.cache.entries.find(key);
      if (it != lc.cache.entries.end() && it->second == cell) {
        lc.cache.bytes = sat_add_u64(lc.cache.bytes, bytes);
        cell->counted = true;
        cell->counted_bytes = bytes;
      }
    }
  }

  std::vector<std::shared_ptr<Cell>> dropped;
  {
    std::lock_guard guard(lc.lock);
    evict(lc.cache, key, dropped);
  }
  return result;
}

bool contains(std::uint64_t key) {
  LockedFxCache& lc = fx_cache();
  std::lock_guard guard(lc.lock);
  return lc.cache.entries.contains(key);
}

std::size_t size() {
  LockedFxCache& lc = fx_cache();
  std::lock_guard guard(lc.lock);
  return lc.cache.entries.size();
}

}  // namespace effect_cache
}  // namespace brevanto
