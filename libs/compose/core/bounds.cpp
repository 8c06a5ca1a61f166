/*
 * Works out, as whole-pixel rectangles, where a layer can put pixels, and whether changing it can
 * alter what lies below it. The tile extents of a surface are merged into its content bounds,
 * layer_bounds_at picks the extent that suits the layer's kind, and composite_bounds_at adds the
 * effects' margin and clips to the render area. Groups are walked recursively down to
 * kMaxGroupDepth, beyond which the answer is the whole area or nothing. From composite_bounds an
 * empty rectangle means that nothing is drawn, while nullopt means that no bound is known, so
 * callers must keep the two apart.
 */
#include "compose/core/bounds.hpp"
#include "compose/effects/effect_queries.hpp"
#include "compose/effects/fx_maps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "base/numeric.hpp"
#include "color/pixel.hpp"
#include "compose/core/layer_content.hpp"
#include "compose/core/renderer.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/layer.hpp"
#include "raster/surface.hpp"

namespace brevanto {

namespace {

// ---- Layer helpers --------------------------------------------------------------------

Rect union_nonempty(const Rect& acc, const Rect& r) {
  // Empty operands are left out, so the {0, 0, 0, 0} of a layer without content cannot pull the
  // result towards the origin.
  if (r.is_empty()) return acc;
  return acc.is_empty() ? r : Rect::union_(acc, r);
}

Rect surface_bounds(const Surface* s) { return s ? bounds::content_bounds(*s) : Rect{}; }

// The rounded-down frame of a path's control bounds, when it has area.
std::optional<Rect> path_frame(const vector::Path& path) {
  const auto cb = path.control_bounds();
  if (!cb) return std::nullopt;
  // All four sides round down, the far ones too: control bounds from 10.2 to 20.9 give 10 to 20,
  // and a path from 3.2 to 3.9 has no frame at all.
  const std::int32_t x0 = sat_i32(std::floor(cb->x0)), y0 = sat_i32(std::floor(cb->y0));
  const std::int32_t x1 = sat_i32(std::floor(cb->x1)), y1 = sat_i32(std::floor(cb->y1));
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Rect{x0, y0, x1, y1};
}

bool any_knot(const vector::Path& path) {
  return std::any_of(path.subpaths.begin(), path.subpaths.end(),
                     [](const vector::Subpath& s) { return !s.knots.empty(); });
}

// True when no layer lies more than `limit` groups below this one. Deeper trees are
// answered cautiously instead of recursing without bound.
bool within_depth(const Layer& layer, std::size_t limit) {
  const auto* g = std::get_if<LayerContent::Group>(&layer.content.value);
  if (g == nullptr || g->children.empty()) return true;
  // This group still has children, so with no levels left the tree is too deep; an empty group has
  // already passed as a leaf.
  if (limit == 0) return false;
  return std::all_of(g->children.begin(), g->children.end(),
                     [&](const Layer& c) { return within_depth(c, limit - 1); });
}

// The sum is taken in 64 bits and then clamped, so growing a side near the end of the 32-bit range
// stops there instead of wrapping round.
std::int32_t sat_grow(std::int32_t v, std::int64_t d) { return clamp_i32(std::int64_t{v} + d); }

Rect layer_bounds_at(const Layer& layer, const Rect& area, std::size_t depth) {
  if (!layer.advanced.transparencyShapes &&
      (layer.advanced.knockout != advanced::Knockout::none || has_enabled_effect(layer)))
    return area;
  const LayerContent& c = layer.content;
  switch (c.kind()) {
    case LayerContent::Kind::Group: {
      const auto& g = std::get<LayerContent::Group>(c.value);
      // An artboard answers with its own rectangle, whatever its children hold.
      if (g.artboard) return g.artboard->rect;
      if (depth > kMaxGroupDepth) return area;
      Rect acc{};
      for (const Layer& child : g.children)
        if (child.visible) acc = union_nonempty(acc, layer_bounds_at(child, area, depth + 1));
      return acc;
    }
    case LayerContent::Kind::Fill:
      return area;
    case LayerContent::Kind::Raster:
    case LayerContent::Kind::Text:
    case LayerContent::Kind::Smart:
      return surface_bounds(layer.surface());
    case LayerContent::Kind::Adjustment:
      return Rect{};
    case LayerContent::Kind::Shape: {
      const Rect w = surface_bounds(layer.surface());
      const auto& shape = c.get<LayerContent::Shape>();
      const bool outer_stroke =
          shape.stroke && shape.stroke->width > 0.0f && shape.stroke->align != vector::StrokeAlign::Inside;
      // The path's frame counts only for a filled, non-inverted path with knots, an enabled effect
      // and no stroke reaching outside it. In every other case the rendered pixels alone decide.
      if (outer_stroke || !shape.fill || !any_knot(shape.path) || shape.path.inverted ||
          !has_enabled_effect(layer))
        return w;
      const auto frame = path_frame(shape.path);
      if (!frame) return w;
      return union_nonempty(*frame, w);
    }
  }
  return area;
}

std::optional<Rect> composite_bounds_at(const Layer& layer, const Rect& area, std::size_t depth) {
  if (!transparent_outside(layer)) return std::nullopt;
  Rect b{};
  const LayerContent& c = layer.content;
  const auto* g = std::get_if<LayerContent::Group>(&c.value);
  if (g != nullptr && !g->artboard) {
    if (depth > kMaxGroupDepth) return std::nullopt;
    for (const Layer& child : g->children) {
      if (!child.visible) continue;
      const auto r = composite_bounds_at(child, area, depth + 1);
      // One child without a bound leaves the whole group without one, since a union of the others
      // would be too small.
      if (!r) return std::nullopt;
      b = union_nonempty(b, *r);
    }
  } else if (c.kind() == LayerContent::Kind::Adjustment) {
    return Rect{};
  } else {
    b = layer_bounds_at(layer, area, depth);
  }
  // Must come before the margin is added: growing an empty rectangle would invent an area around
  // the origin for a layer that draws nothing.
  if (b.is_empty()) return Rect{};
  std::int64_t m = 0;
  if (has_enabled_effect(layer))
    m = effects_margin(layer);
  // With bounds 10 to 20, a margin of 5 and an area of 0 to 22, a side grows to 5 to 25 and is
  // then cut to 5 to 22.
  const Rect grown{sat_grow(b.x0, -m), sat_grow(b.y0, -m), sat_grow(b.x1, m), sat_grow(b.y1, m)};
  const Rect out = Rect::intersect(grown, area);
  return out.is_empty() ? Rect{} : out;
}

}  // namespace

namespace bounds {

Rect content_bounds(const Surface& surface) {
  if (surface.tiles.empty()) return Rect{};
  const PixelFormat f = surface.format;
  const std::size_t b = f.bytes_per_pixel();
  const std::size_t n = f.channels();
  // The default pixel decoded and encoded again (a short default reads as zeros).
  std::vector<std::uint8_t> stored(b, 0);
  std::copy_n(surface.default_.begin(), std::min(b, surface.default_.size()), stored.begin());
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = read_sample(stored, f.sample, i);
  std::vector<std::uint8_t> d(b);
  encode_pixel(f, samples, d);
  // Each tile answers from the extent noted on its block against `d`, scanning only blocks
  // that are new, written since, or noted against another default pixel.
  std::vector<std::uint8_t> row;
  Rect acc{};
  for (const auto& [coord, tile] : surface.tiles) {
    const TileExtent e = tile.content_extent(d, row);
    if (e.empty()) continue;
    // Extents are relative to their tile, so the tile's origin is added: column 2 with x0 = 5
    // gives 2 * kTileSize + 5. The 64-bit product cannot overflow for far tiles, and the clamp
    // brings it back into range.
    const std::int64_t ox = std::int64_t{coord.x} * kTileSize, oy = std::int64_t{coord.y} * kTileSize;
    const Rect r{clamp_i32(ox + e.x0), clamp_i32(oy + e.y0), clamp_i32(ox + e.x1),
                 clamp_i32(oy + e.y1)};
    acc = acc.is_empty() ? r : Rect::union_(acc, r);
  }
  return acc;
}

}  // namespace bounds

Rect layer_bounds(const Layer& layer, const Rect& area) { return layer_bounds_at(layer, area, 0); }

std::optional<Rect> composite_bounds(const Layer& layer, const Rect& area) {
  // This check also counts hidden children and the contents of artboards, which
  // composite_bounds_at never descends into.
  if (!within_depth(layer, kMaxGroupDepth)) return std::nullopt;
  return composite_bounds_at(layer, area, 0);
}

std::optional<Rect> paint_bounds(const Layer& layer) {
  const auto* shape = layer.content.get_if<LayerContent::Shape>();
  if (shape == nullptr) return std::nullopt;
  return path_frame(shape->path);
}

std::optional<Rect> shapeless_stroke_bounds(const Layer& layer) {
  const auto& adv = layer.advanced;
  if (adv.transparencyShapes || adv.knockout != advanced::Knockout::none || adv.blendInterior ||
      layer.clipped || !layer.blend_if.is_default())
    return std::nullopt;
  if ((layer.mask && layer.mask->enabled) || (layer.vector_mask && layer.vector_mask->enabled))
    return std::nullopt;
  const LayerContent::Kind kind = layer.content.kind();
  if (kind == LayerContent::Kind::Group || kind == LayerContent::Kind::Adjustment ||
      kind == LayerContent::Kind::Fill)
    return std::nullopt;
  if (!transparent_outside(layer)) return std::nullopt;
  if (!effects::maps_are_local(layer.effects->items)) return std::nullopt;
  if (!layer.effects->enabled) return std::nullopt;
  bool any = false;
  for (const effects::Effect& e : layer.effects->items) {
    if (!e.enabled()) continue;
    if (!std::holds_alternative<effects::Stroke>(e.value)) return std::nullopt;
    // Disabled effects of other kinds are passed over, but at least one enabled stroke is needed
    // for an answer.
    any = true;
  }
  if (!any) return std::nullopt;

  // The stroke's width is not added to the returned extent.
  const Rect w = surface_bounds(layer.surface());
  if (effects_follow_outline(layer))
    if (const auto frame = paint_bounds(layer)) return union_nonempty(*frame, w);
  return w;
}

namespace change_bounds {

// Visibility is not consulted, so a hidden unclipped adjustment counts too. The work list holds
// pointers into the layer tree, which must not change during the walk.
bool reaches_below(const Layer& layer) {
  std::vector<const Layer*> pending{&layer};
  while (!pending.empty()) {
    const Layer* l = pending.back();
    pending.pop_back();
    if (l->content.kind() == LayerContent::Kind::Adjustment) {
      if (!l->clipped) return true;
      continue;
    }
    // A group in any other mode is composited on its own first, so what its children do
    // stays inside what the group draws.
    const auto* g = std::get_if<LayerContent::Group>(&l->content.value);
    // An adjustment inside a Normal group inside a pass-through group therefore gives false: the
    // walk stops at the Normal group.
    if (g == nullptr || l->blend != BlendMode::PassThrough) continue;
    for (const Layer& child : g->children) pending.push_back(&child);
  }
  return false;
}

}  // namespace change_bounds

}  // namespace brevanto
