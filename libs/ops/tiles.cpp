#include "ops/tiles.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/layer_summary.hpp"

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

namespace {

// The counted layer surfaces of two documents' trees apart from those both hold in shared
// blocks of their layer lists (every layer of such a block, with its descendants, is one
// record in both). Lists are matched from the roots down: the root lists, then the
// children of groups of one id in the blocks the two do not share; a group without a
// match in the other tree gives its whole subtree. The surfaces left out are the same
// surfaces on both sides, so adding the one and removing the other leaves every count as
// it was: only the walk is spared.
void layer_surfaces_apart(const LayerList& a_root, const LayerList& b_root,
                          std::vector<const Surface*>& a_out, std::vector<const Surface*>& b_out) {
  std::vector<std::pair<const LayerList*, const LayerList*>> work{{&a_root, &b_root}};
  // The block identities of a list, sorted: a lookup needs no allocation per block.
  std::vector<const void*> blocks, a_blocks;
  const auto identities = [](const LayerList& list, std::vector<const void*>& out) {
    out.clear();
    for (std::size_t i = 0; i < list.block_count(); ++i) out.push_back(list.block_identity(i));
    std::sort(out.begin(), out.end());
  };
  std::unordered_map<std::uint64_t, const LayerList*> a_groups, b_groups;
  // The layers of the blocks of `list` not in `other_blocks`; groups with children are
  // kept in `groups` by id for matching (a second group of one id is walked whole).
  const auto take = [](const LayerList& list, const std::vector<const void*>& other_blocks,
                       std::vector<const Surface*>& out,
                       std::unordered_map<std::uint64_t, const LayerList*>& groups) {
    for (std::size_t b = 0; b < list.block_count(); ++b) {
      if (std::binary_search(other_blocks.begin(), other_blocks.end(), list.block_identity(b))) continue;
      for (const Layer& l : list.block(b)) {
        append_layer_surfaces(l, out);
        if (const auto* g = std::get_if<LayerContent::Group>(&l.content.value); g != nullptr && !g->children.empty())
          if (!groups.try_emplace(l.id.value, &g->children).second) append_tree_surfaces(g->children, out);
      }
    }
  };
  while (!work.empty()) {
    const auto [a, b] = work.back();
    work.pop_back();
    if (a->same_index(*b)) continue;
    a_groups.clear();
    b_groups.clear();
    identities(*b, blocks);
    identities(*a, a_blocks);
    take(*a, blocks, a_out, a_groups);
    take(*b, a_blocks, b_out, b_groups);
    for (const auto& [id, children] : a_groups) {
      if (const auto it = b_groups.find(id); it != b_groups.end()) {
        work.emplace_back(children, it->second);
        b_groups.erase(it);
      } else {
        append_tree_surfaces(*children, a_out);
      }
    }
    for (const auto& [id, children] : b_groups) append_tree_surfaces(*children, b_out);
  }
}

}  // namespace

void Tiles::replace(const Document& added, const Document& removed) {
  // The layers' surfaces apart from the blocks the two trees share, then the channels and
  // the Quick Mask channel, as counted_surfaces lists them.
  std::vector<const Surface*> in, out;
  layer_surfaces_apart(added.layers, removed.layers, in, out);
  // (`added` and `removed` may be one document.)
  const auto channels = [](const Document& d, std::vector<const Surface*>& to) {
    for (const AlphaChannel& c : d.channels) to.push_back(&c.surface);
    if (d.quick_mask) to.push_back(&d.quick_mask->surface);
  };
  channels(added, in);
  channels(removed, out);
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
  // At most every tile of every counted surface is new: a block of the root list that can
  // no longer change gives its layers' bytes from its summary, the others are walked.
  u128 stored = total;
  const auto add_stored = [&](const Surface& s) { stored += u128{s.tiles.size()} * s.tiles.tile_bytes(); };
  const LayerList& root = document.layers;
  std::vector<const Surface*> walked;
  for (std::size_t b = 0; b < root.block_count(); ++b) {
    if (const LayerBlockSummary* summary = root.block_summary(b)) {
      stored += summary->stored_bytes;
      continue;
    }
    for (const Layer& l : root.block(b)) {
      append_layer_surfaces(l, walked);
      if (const auto* g = std::get_if<LayerContent::Group>(&l.content.value); g != nullptr && !g->children.empty())
        append_tree_surfaces(g->children, walked);
    }
  }
  for (const AlphaChannel& c : document.channels) walked.push_back(&c.surface);
  if (document.quick_mask) walked.push_back(&document.quick_mask->surface);
  for (const Surface* s : walked) add_stored(*s);
  return stored <= budget || bytes_with(document) <= budget;
}

}  // namespace tiles
}  // namespace brevanto
