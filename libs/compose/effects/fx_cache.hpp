// The process-wide effect map cache: effect maps kept across renders, keyed by the same
// 64-bit key as the render context's own map cache (layer identity, effect area, global
// light), within a byte budget. Entries are evicted oldest first, never the one just
// asked for, and never the last one left. Concurrent requests for one key compute once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace brevanto {

struct Layer;
namespace effects {
struct FxMaps;
}

// The byte budget of the effect map cache: 768 MiB until the preferences are applied.
inline constexpr std::uint64_t kFxCacheDefaultBudget = 805'306'368;
extern std::atomic<std::uint64_t> FX_CACHE_BUDGET;

// Sets the budget from the preference `performance.effectCacheMb`: that many MiB, and
// 1 MiB for 0 and 1.
void set_fx_cache_budget_mb(std::uint32_t mb);

// The bytes the cache accounts for.
std::uint64_t effect_cache_bytes();
// Empties the cache; returns the bytes it accounted for before. Maps that renders still
// hold live on.
std::uint64_t purge_effect_cache();

// Whether effect maps are computed without any cache (the environment variable
// BREVANTO_FX_NOCACHE is set, to any value). The environment is read once.
bool fx_nocache();
// Replaces the environment's answer while set; nullopt goes back to the environment.
void set_fx_nocache_for_testing(std::optional<bool> nocache);

namespace effect_cache {

// The bytes an entry is accounted for: 4 bytes for every value of the shape, of every
// map and of every distance list (4 * P * (1 + M + D)), plus the stored tiles that the
// entry's copy of the layer keeps alive.
std::uint64_t map_bytes(const effects::FxMaps& maps);
std::uint64_t layer_bytes(const Layer& layer);

// The maps under `key`: those held by the cache, or those `build` computes (outside the
// lock), stored with a copy of `layer`. Callers that miss the same key at once share one
// computation, so all of them get the same maps. `least_bytes` is what the built maps take
// at least (their shape): on a miss, the oldest entries that the new one would push over
// the budget go before `build` runs, so that their blocks can serve it.
std::shared_ptr<const effects::FxMaps> lookup(
    std::uint64_t key, const Layer& layer,
    const std::function<std::shared_ptr<const effects::FxMaps>()>& build,
    std::uint64_t least_bytes = 0);

// Whether the cache holds an entry (filled or still being computed) under `key`.
bool contains(std::uint64_t key);
// The number of entries held.
std::size_t size();

}  // namespace effect_cache
}  // namespace brevanto
