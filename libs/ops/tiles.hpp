// Counting a document's pixel bytes by tile identity, for the undo history's budget.
//
// The tiles that count are those of Document::counted_surfaces(): every layer's own
// pixels (or cached rendering) and mask, every alpha or spot channel, and the Quick Mask
// channel while it is on. A tile is known by its identity, the address of its shared
// block, so a tile that several documents (or several layers of one document) share is
// charged once.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace brevanto {

struct Document;
class Surface;

// A set of tile identities seen so far in one count.
using TileIdentitySet = std::unordered_set<std::uintptr_t>;

// Adds the identities of `document`'s counting tiles to `seen` and returns the bytes of
// those that were not yet in it (saturating at the largest 64-bit value).
std::uint64_t tile_bytes(const Document& document, TileIdentitySet& seen);

namespace tiles {

using u128 = unsigned __int128;

// A running account of the tiles a set of documents holds: every tile occurrence is
// counted, and every distinct tile's bytes enter `total` once.
//
// Keys are identities only; the account does not keep the tiles alive. Its owner keeps
// it equal to the documents it holds, so every key belongs to a live block and cannot
// be reused for another tile while it is in the map.
struct Tiles {
  struct Entry {
    u128 count = 0;           // occurrences in the accounted documents
    std::uint64_t bytes = 0;  // the tile's byte length

    bool operator==(const Entry&) const = default;
  };

  std::unordered_map<std::uintptr_t, Entry> counts;
  u128 total = 0;  // bytes of all tiles in `counts`, each once

  // Counts every tile occurrence of `document`; a tile new to the account adds its bytes
  // to `total`.
  void add(const Document& document);
  // Uncounts every tile occurrence of `document` that the account knows; a tile whose
  // count reaches 0 leaves it and takes its bytes off `total`. Unknown tiles are ignored.
  void remove(const Document& document);
  // The same for the tiles of one surface.
  void add(const Surface& surface);
  void remove(const Surface& surface);
  // add(added) followed by remove(removed), for a `removed` whose tiles are all counted
  // (a document the account holds). The layers both documents hold in shared blocks of
  // their layer lists (doc/model/layer_list.hpp) are the same records on both sides and
  // add and take the same counts, so they are not walked. The other surfaces are paired in
  // walk order of what is left (layers, then channels, then the Quick Mask), and a
  // pair holding the same blocks in the same order adds and takes the same counts, so it
  // is skipped: consecutive states share most of their tiles, and a step that drops the
  // oldest state or swaps one in and out costs the tiles that differ, not all of them. A
  // pair whose tile maps share a change stamp (TileMap::stamp: a surface no step since has
  // changed) is known to match without walking its tiles.
  void replace(const Document& added, const Document& removed);
  // `total` plus the bytes of the document's distinct tiles not in the account. Changes
  // nothing.
  u128 bytes_with(const Document& document) const;
  // bytes_with(document) <= budget. Answered without looking tiles up when `total` plus
  // the bytes of every tile the document stores (shared ones counted each time) is within
  // the budget.
  bool fits_with(const Document& document, u128 budget) const;

  bool operator==(const Tiles&) const = default;
};

}  // namespace tiles
}  // namespace brevanto
