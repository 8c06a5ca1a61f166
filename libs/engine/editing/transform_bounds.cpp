#include "engine/editing/transform_bounds.hpp"

#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"

namespace brevanto::transform_cmds {

namespace {

// The bounds of a layer that is not a group, or of a group whose children gave nothing.
// Only the layer asked about is clipped to the selection: a group moves its children whole.
Rect transform_bounds_own(const Document& doc, const Layer& l, bool group, bool top) {
  Rect r{};
  if (const Surface* s = group ? nullptr : l.surface()) r = s->content_bounds();
  if (r.is_empty() && l.mask) r = l.mask->surface.content_bounds();
  if (r.is_empty()) return Rect{};
  const auto kind = l.content.kind();
  const bool clipped = kind == LayerContent::Kind::Raster || kind == LayerContent::Kind::Adjustment ||
                       kind == LayerContent::Kind::Fill;
  if (top && !group && clipped && doc.selection) {
    r = Rect::intersect(r, doc.selection->content_bounds());
    if (r.is_empty()) return Rect{};
  }
  return r;
}

}  // namespace

Rect transform_bounds(const Document& doc, const Layer& layer) {
  // An explicit post-order walk: each frame collects the union of its children.
  struct Frame {
    const Layer* layer;
    std::size_t next = 0;
    Rect acc{};
  };
  std::vector<Frame> stack{{&layer}};
  Rect done{};
  while (true) {
    Frame& f = stack.back();
    const auto* g = f.layer->content.get_if<LayerContent::Group>();
    if (g != nullptr && f.next < g->children.size()) {
      stack.push_back({&g->children[f.next++]});
      continue;
    }
    Rect r = f.acc;
    if (g == nullptr || r.is_empty()) r = transform_bounds_own(doc, *f.layer, g != nullptr, stack.size() == 1);
    stack.pop_back();
    if (stack.empty()) {
      done = r;
      break;
    }
    Rect& acc = stack.back().acc;
    if (!r.is_empty()) acc = acc.is_empty() ? r : Rect::union_(acc, r);
  }
  return done;
}

}  // namespace brevanto::transform_cmds
