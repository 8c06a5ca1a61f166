#include "compose/effects/fx_cache.hpp"

#include <cstdlib>
#include <variant>
#include <vector>

#include "base/cache.hpp"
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

struct CachedFxMaps {
  Layer layer;  // shares the layer's tiles, so the identities in the key stay valid
  std::shared_ptr<const effects::FxMaps> maps;
};

// Entries in creation order (still computing ones included), oldest first out, checked
// after every request: while the cache is over budget and holds more than one key, the
// oldest goes, except the key just asked for, which moves to the back instead. An entry
// counts its bytes only once its maps are in.
struct FxEvictionPolicy : KeepAll {
  static constexpr bool kListPending = true;
  // On a miss, before the computation: the oldest entries go while the new one's promised
  // bytes would push the cache over budget, so that the blocks of maps no longer needed
  // are free (and kept for reuse) when the new maps are made, not after.
  bool admit(auto& l, std::uint64_t reserve) {
    const std::uint64_t budget = FX_CACHE_BUDGET.load(std::memory_order_relaxed);
    while (l.listed() > 0 && sat_add_u64(l.bytes(), reserve) > budget) {
      const std::uint64_t* oldest = l.oldest();
      if (oldest == nullptr) break;
      const std::uint64_t gone = *oldest;
      l.evict(gone);
    }
    return true;
  }
  void looked_up(auto& l, const std::uint64_t& keep) {
    const std::uint64_t budget = FX_CACHE_BUDGET.load(std::memory_order_relaxed);
    while (l.bytes() > budget && l.listed() > 1) {
      const std::uint64_t k = *l.oldest();
      if (k == keep)
        l.to_back(k);
      else
        l.evict(k);
    }
  }
};

using FxMapCache = KeyedCache<std::uint64_t, std::shared_ptr<const CachedFxMaps>, FxEvictionPolicy>;

FxMapCache& fx_cache() {
  static FxMapCache* c = new FxMapCache("effect maps");  // lives to the end of the process
  return *c;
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

std::uint64_t effect_cache_bytes() { return fx_cache().bytes(); }

std::uint64_t purge_effect_cache() { return fx_cache().purge(); }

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
    const std::function<std::shared_ptr<const effects::FxMaps>()>& build, std::uint64_t least_bytes) {
  const std::uint64_t reserve = least_bytes == 0 ? 0 : sat_add_u64(least_bytes, layer_bytes(layer));
  const std::shared_ptr<const CachedFxMaps> e = fx_cache().get(key, [&] {
    std::shared_ptr<const effects::FxMaps> built = build();
    const std::uint64_t bytes = sat_add_u64(built ? map_bytes(*built) : 0, layer_bytes(layer));
    return Computed<std::shared_ptr<const CachedFxMaps>>{
        std::make_shared<const CachedFxMaps>(CachedFxMaps{layer, std::move(built)}), bytes};
  }, reserve);
  return e->maps;
}

bool contains(std::uint64_t key) { return fx_cache().contains(key); }

std::size_t size() { return fx_cache().size(); }

}  // namespace effect_cache
}  // namespace brevanto
