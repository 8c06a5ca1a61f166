#include "engine/commands/layer/layer_pixels.hpp"

#include <algorithm>
#include <climits>

#include "compose/core/bounds.hpp"
#include "doc/model/document.hpp"

namespace brevanto::layer_multi_cmds {

bool doc_pixels_equal(const Document& a, const Document& b) {
  return a.width == b.width && a.height == b.height && a.resolution == b.resolution &&
         a.mode == b.mode && a.depth == b.depth && shared_bytes_equal(a.icc_profile, b.icc_profile) &&
         a.channels == b.channels && a.patterns == b.patterns && a.color_table == b.color_table &&
         a.duotone == b.duotone;
}

namespace {

bool same_layer_pixels(const Layer& a, const Layer& b, std::size_t depth) {
  const auto* ga = a.content.get_if<LayerContent::Group>();
  const auto* gb = b.content.get_if<LayerContent::Group>();
  if (ga == nullptr || gb == nullptr) return a == b;
  // Whether a group is shown open in the layer list changes no pixel.
  const auto childless = [](const LayerContent::Group& g) {
    LayerContent::Group c;
    c.artboard = g.artboard;
    return LayerContent(std::move(c));
  };
  Layer la = a, lb = b;
  la.content = childless(*ga);
  lb.content = childless(*gb);
  return la == lb && same_pixels(ga->children, gb->children, depth + 1);
}

// A layer whose change can alter pixels below its own extent: an adjustment layer, or a
// pass-through group that holds one (directly or through further pass-through groups).
bool reaches_below(const Layer& l, std::size_t depth) {
  if (depth > 256) return true;
  if (l.content.kind() == LayerContent::Kind::Adjustment) return true;
  if (const auto* g = l.content.get_if<LayerContent::Group>(); g && l.blend == BlendMode::PassThrough)
    for (const Layer& child : g->children)
      if (reaches_below(child, depth + 1)) return true;
  return false;
}

void grow(Rect& acc, const Rect& r) {
  if (r.is_empty()) return;
  acc = acc.is_empty() ? r : Rect::union_(acc, r);
}

// Adds what a changed layer draws, in both versions, to `acc`; false when that does not
// bound the change.
bool add_changed_layer(const Layer& a, const Rect& area_a, const Layer& b, const Rect& area_b,
                       Rect& acc) {
  if (reaches_below(a, 0) || reaches_below(b, 0)) return false;
  const auto ra = composite_bounds(a, area_a);
  const auto rb = composite_bounds(b, area_b);
  if (!ra || !rb) return false;
  grow(acc, *ra);
  grow(acc, *rb);
  return true;
}

Rect canvas_of(const Document& d) {
  return Rect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(d.width, INT32_MAX)),
              static_cast<std::int32_t>(std::min<std::uint32_t>(d.height, INT32_MAX))};
}

}  // namespace

bool same_pixels(const std::vector<Layer>& a, const std::vector<Layer>& b, std::size_t depth) {
  if (depth > 256 || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_layer_pixels(a[i], b[i], depth)) return false;
  return true;
}

bool damage_between(const std::vector<Layer>& a, const std::vector<Layer>& b,
                    const Document& doc_a, const Document& doc_b, std::size_t depth, Rect& acc) {
  if (depth > 256 || a.size() != b.size()) return false;
  // Layers pair by id; a list whose ids or order changed changed its structure.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id) return false;
  const Rect area_a = canvas_of(doc_a), area_b = canvas_of(doc_b);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (same_layer_pixels(a[i], b[i], depth)) continue;
    // A changed group counts whole: its own composite bounds hold every child and the
    // reach of the group's effects.
    if (!add_changed_layer(a[i], area_a, b[i], area_b, acc)) return false;
  }
  return true;
}

}  // namespace brevanto::layer_multi_cmds

// Conservative placeholders until the bounded forms are in: no bound (the whole document)
// and no change of the damage the edit transaction set.
namespace brevanto::layer_multi_cmds {

std::optional<Rect> layers_damage(const Document&, const Document&, const std::vector<LayerId>&) {
  return std::nullopt;
}
void note_damage(Session&, const Document&, const std::vector<LayerId>&) {}
void note_inert_insert(Session&, LayerId) {}

}  // namespace brevanto::layer_multi_cmds
