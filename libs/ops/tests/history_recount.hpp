// An independent recount of the tiles an undo history accounts for, shared by the tests
// of the history and of the edit transactions that drive it.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto::history_recount {

// ---- Independent recount ----------------------------------------------------------------
// Walks the document by hand (not through Document::counted_surfaces) over the surfaces
// whose tiles count: each layer's pixels or cached rendering and its mask, group
// children, alpha and spot channels, and the Quick Mask channel while it is on.

struct Occurrence {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};
using Tally = std::map<std::uintptr_t, Occurrence>;

inline void tally_surface(const Surface& s, Tally& t) {
  for (const auto& [coord, tile] : s.tiles) {
    Occurrence& o = t[tile.identity()];
    o.count += 1;
    o.bytes = tile.data().size();
  }
}

inline void tally_layers(const LayerList& layers, Tally& t) {
  for (const Layer& l : layers) {
    l.content.visit(
        [&](const auto& c) {
          using C = std::remove_cvref_t<decltype(c)>;
          if constexpr (std::is_same_v<C, LayerContent::Raster>) {
            tally_surface(c, t);
          } else if constexpr (std::is_same_v<C, LayerContent::Text> ||
                               std::is_same_v<C, LayerContent::Shape> ||
                               std::is_same_v<C, LayerContent::Smart>) {
            if (c.cache) tally_surface(*c.cache, t);
          }
        });
    if (l.mask) tally_surface(l.mask->surface, t);
    if (const auto* g = std::get_if<LayerContent::Group>(&l.content.value))
      tally_layers(g->children, t);
  }
}

inline void tally(const Document& d, Tally& t) {
  tally_layers(d.layers, t);
  for (const AlphaChannel& c : d.channels) tally_surface(c.surface, t);
  if (d.quick_mask) tally_surface(d.quick_mask->surface, t);
}

inline std::uint64_t distinct_bytes(const Tally& t) {
  std::uint64_t sum = 0;
  for (const auto& [id, o] : t) sum += o.bytes;
  return sum;
}

inline std::uint64_t distinct_bytes(const std::vector<const Document*>& docs) {
  Tally t;
  for (const Document* d : docs) tally(*d, t);
  return distinct_bytes(t);
}

}  // namespace brevanto::history_recount
