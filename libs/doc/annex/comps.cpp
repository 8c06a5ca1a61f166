#include "doc/annex/comps.hpp"

#include <unordered_set>

#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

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
  for (const Document::WalkEntry& e : doc.walk()) {
    const Layer& l = *e.layer;
    CompLayerState st;
    st.layer = l.id;
    st.visible = l.visible;
    const Rect r = comp_bounds(l);
    if (r.x0 < r.x1 && r.y0 < r.y1) st.position = std::pair{r.x0, r.y0};
    st.appearance = CompAppearance{l.blend, l.opacity, l.fill_opacity, l.effects};
    out.push_back(std::move(st));
  }
  return out;
}

std::vector<LayerId> LayerComp::missing_layers(const Document& doc) const {
  std::unordered_set<std::uint64_t> present;
  for (const Document::WalkEntry& e : doc.walk()) present.insert(e.layer->id.value);
  std::vector<LayerId> out;
  for (const CompLayerState& st : states)
    if (!present.contains(st.layer.value)) out.push_back(st.layer);
  return out;
}

}  // namespace brevanto::comps
