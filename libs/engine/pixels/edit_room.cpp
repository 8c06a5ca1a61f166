#include "engine/pixels/edit_room.hpp"

#include <algorithm>
#include <limits>

#include "base/cache_registry.hpp"
#include "doc/model/document.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/session.hpp"
#include "ops/tiles.hpp"
#include "raster/surface.hpp"

namespace brevanto::allocation {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t room_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kU64Max : r;
}

std::uint64_t held_by_caches() {
  std::uint64_t sum = 0;
  for (const caches::Usage& u : caches::report()) sum = room_add(sum, u.bytes);
  return sum;
}

}  // namespace

std::expected<void, EngineError> room_for_edit(Session& s, std::string_view label, std::uint64_t need,
                                               Rewritten rewritten) {
  const std::uint64_t limit_mib = s.pref_memory_usage_mb();
  DocState* st = s.active_state();
  if (st == nullptr || !st->doc) return within_memory_limit(label, need, limit_mib);
  const std::uint64_t limit = limit_mib * 1048576;  // at most 2^32 MiB: no overflow

  History& history = st->history;
  const Document& doc = *st->doc;
  // The old tiles the undo history keeps are the plane's tiles as they stand, counted at
  // what they store, each distinct block once: those the document holds are in its count
  // already (the plane may be a copy of the document's, sharing its blocks), the others
  // (a selection's) are added at their stored bytes.
  std::uint64_t own = need;
  if (rewritten.bytes != 0) {
    const std::uint64_t share = std::min(rewritten.bytes, need);
    own -= share;
    if (rewritten.surface != nullptr) {
      TileIdentitySet seen;
      (void)tile_bytes(doc, seen);
      std::uint64_t apart = 0;
      for (const auto& [coord, tile] : rewritten.surface->tiles)
        if (seen.insert(tile.identity()).second) apart = room_add(apart, tile.size());
      own += std::min(apart, share);
    }
  }

  // What stays whatever is given back: the document and the redo states (every undo state
  // too when the history has no budget to trim to).
  const std::uint64_t kept = history.max_bytes != 0 ? history.bytes_without_undo(doc) : history.pixel_bytes(doc);
  const std::uint64_t least = room_add(kept, own);
  if (least > limit) return within_memory_limit(label, least, limit_mib);

  const std::uint64_t held = history.pixel_bytes(doc);
  if (room_add(room_add(held, own), held_by_caches()) <= limit) return {};
  // Over the preference with the caches: they are rebuilt on demand, so they go first.
  (void)caches::purge_all();
  if (room_add(held, own) <= limit) return {};
  (void)history.shrink_to(doc, limit - own);
  return {};
}

}  // namespace brevanto::allocation
