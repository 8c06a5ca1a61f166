/*
 * Takes a snapshot of each layer's visibility, position and appearance, and finds snapshot entries
 * whose layer has left the document. Both capture_states and missing_layers walk the layer tree;
 * the first takes its positions from comp_bounds.
 */
#include "doc/annex/comps.hpp"

#include <vector>

#include "base/id_positions.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/layer_walk.hpp"

namespace brevanto::comps {

bool CompAppearance::operator==(const CompAppearance& o) const {
  return blend == o.blend && opacity == o.opacity && fill_opacity == o.fill_opacity &&
         effects == o.effects;
}

Rect comp_bounds(const Layer& layer) {
  if (const auto* g = layer.content.get_if<LayerContent::Group>())
    return g->artboard ? g->artboard->rect : Rect{};
  const Surface* s = layer.surface();
  return s ? s->content_bounds() : Rect{};
}

std::vector<CompLayerState> capture_states(const Document& doc) {
  std::vector<CompLayerState> out;
  out.reserve(doc.layer_count());
  for_each_layer(doc, [&](const Layer& l) {
    CompLayerState st;
    st.layer = l.id;
    st.visible = l.visible;
    const Rect r = comp_bounds(l);
    // Empty bounds leave the position unset, so a plain group is not recorded at a corner it does
    // not have.
    if (r.x0 < r.x1 && r.y0 < r.y1) st.position = std::pair{r.x0, r.y0};
    st.appearance = CompAppearance{l.blend, l.opacity, l.fill_opacity, l.effects};
    out.push_back(std::move(st));
  });
  return out;
}

std::vector<LayerId> LayerComp::missing_layers(const Document& doc) const {
  // The ids of the tree in one table, each state's looked up there.
  IdPositions present(doc.layer_count());
  std::size_t at = 0;
  // The counter gives each id a position, but only presence is asked below; the table saves a tree
  // walk per state.
  for_each_layer(doc, [&](const Layer& l) { present.insert(l.id.value, at++); });
  std::vector<LayerId> out;
  for (const CompLayerState& st : states)
    if (!present.contains(st.layer.value)) out.push_back(st.layer);
  return out;
}

}  // namespace brevanto::comps
