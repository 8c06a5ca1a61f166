#include "ops/tiles.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "doc/model/document.hpp"

namespace brevanto {

std::uint64_t tile_bytes(const Document& document, TileIdentitySet& seen) {
  std::uint64_t sum = 0;
  document.for_each_counted_tile([&](const TileRef& t) {
    if (!seen.insert(t.identity()).second) return;
    if (__builtin_add_overflow(sum, std::uint64_t{t.size()}, &sum))
      sum = std::numeric_limits<std::uint64_t>::max();
  });
  return sum;
}

namespace tiles {

void Tiles::add(const Document& document) {
  for (const Surface* s : document.counted_surfaces()) add(*s);
}

void Tiles::remove(const Document& document) {
  for (const Surface* s : document.counted_surfaces()) remove(*s);
}

namespace {

// Whether two surfaces store the same blocks in the same order (their coordinates play no
// part in the account). Maps of one stamp are copies of each other with no edit since, so
// they answer without a walk; that is the usual pair, a surface no step since has changed.
bool same_blocks(const Surface& a, const Surface& b) {
  if (a.tiles.size() != b.tiles.size()) return false;
  if (a.tiles.stamp() == b.tiles.stamp()) return true;
  for (auto i = a.tiles.begin(), j = b.tiles.begin(); i != a.tiles.end(); ++i, ++j)
    if (i->second.identity() != j->second.identity()) return false;
  return true;
}

}  // namespace

void Tiles::add(const Surface& surface) {
  for (const auto& [coord, t] : surface.tiles) {
    auto [it, inserted] = counts.try_emplace(t.identity(), Entry{0, t.size()});
    it->second.count += 1;
    if (inserted) total += it->second.bytes;
  }
}

void Tiles::remove(const Surface& surface) {
  for (const auto& [coord, t] : surface.tiles) {
    auto it = counts.find(t.identity());
    if (it == counts.end()) continue;
    if (--it->second.count == 0) {
      total -= it->second.bytes;
      counts.erase(it);
    }
  }
}

void Tiles::replace(const Document& added, const Document& removed) {
  const std::vector<const Surface*> in = added.counted_surfaces(), out = removed.counted_surfaces();
  const std::size_t paired = std::min(in.size(), out.size());
  std::vector<bool> differs(paired);
  for (std::size_t i = 0; i < paired; ++i) differs[i] = !same_blocks(*in[i], *out[i]);
  // The additions first, as add followed by remove makes them (every tile removed is
  // counted, so either order ends with the same counts).
  for (std::size_t i = 0; i < in.size(); ++i)
    if (i >= paired || differs[i]) add(*in[i]);
  for (std::size_t i = 0; i < out.size(); ++i)
    if (i >= paired || differs[i]) remove(*out[i]);
}

u128 Tiles::bytes_with(const Document& document) const {
  u128 sum = total;
  TileIdentitySet extra;
  document.for_each_counted_tile([&](const TileRef& t) {
    const std::uintptr_t id = t.identity();
    if (counts.contains(id) || !extra.insert(id).second) return;
    sum += t.size();
  });
  return sum;
}

bool Tiles::fits_with(const Document& document, u128 budget) const {
  if (total > budget) return false;
  u128 stored = total;
  for (const Surface* s : document.counted_surfaces()) stored += u128{s->tiles.size()} * s->tiles.tile_bytes();
  return stored <= budget || bytes_with(document) <= budget;
}

}  // namespace tiles
}  // namespace brevanto
