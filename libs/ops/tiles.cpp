#include "ops/tiles.hpp"

#include <limits>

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
  document.for_each_counted_tile([&](const TileRef& t) {
    auto [it, inserted] = counts.try_emplace(t.identity(), Entry{0, t.size()});
    it->second.count += 1;
    if (inserted) total += it->second.bytes;
  });
}

void Tiles::remove(const Document& document) {
  document.for_each_counted_tile([&](const TileRef& t) {
    auto it = counts.find(t.identity());
    if (it == counts.end()) return;
    if (--it->second.count == 0) {
      total -= it->second.bytes;
      counts.erase(it);
    }
  });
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

}  // namespace tiles
}  // namespace brevanto
