#include "engine/model/layer_pixels.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>

#include "color/pixel.hpp"
#include "compose/core/bounds.hpp"
#include "compose/core/layer_content.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/layer_summary.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_multi_cmds {

namespace {

const LayerContent::Group* group_in_walk(const Layer& l) {
  return std::get_if<LayerContent::Group>(&l.content.value);
}

// The longest encoded pixel: four channels and alpha of 32-bit floats.
constexpr std::size_t kLongestPixel = 5 * 4;

// The two default pixels decode to equal samples. A default pixel too short for its
// format cannot be decoded and never compares equal.
bool default_pixels_equal(const Surface& a, const Surface& b) {
  const std::size_t bpp = a.format.bytes_per_pixel();
  if (bpp > kLongestPixel || a.default_.size() < bpp || b.default_.size() < bpp) return false;
  const std::span<const std::uint8_t> da(a.default_.data(), bpp), db(b.default_.data(), bpp);
  for (std::size_t i = 0, n = a.format.channels(); i < n; ++i)
    if (!(read_sample(da, a.format.sample, i) == read_sample(db, b.format.sample, i))) return false;
  return true;
}

template <class T>
bool same_held_record(const LayerContent& a, const LayerContent& b) {
  using H = LayerContent::Held<T>;
  return std::get<H>(a.value) == std::get<H>(b.value);
}

bool layer_contents_equal(const LayerContent& a, const LayerContent& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case LayerContent::Kind::Raster:
      return surfaces_equal(a.get<LayerContent::Raster>(), b.get<LayerContent::Raster>());
    case LayerContent::Kind::Group:
      // Only the artboard: the expansion state draws nothing and the children are the
      // walks' business.
      return a.get<LayerContent::Group>().artboard == b.get<LayerContent::Group>().artboard;
    case LayerContent::Kind::Adjustment:
      return same_held_record<LayerContent::Adjustment>(a, b);
    case LayerContent::Kind::Fill:
      return same_held_record<LayerContent::Fill>(a, b);
    case LayerContent::Kind::Shape:
      return same_held_record<LayerContent::Shape>(a, b);
    case LayerContent::Kind::Text:
      return texts_equal(a.get<LayerContent::Text>(), b.get<LayerContent::Text>());
    case LayerContent::Kind::Smart:
      return smarts_equal(a.get<LayerContent::Smart>(), b.get<LayerContent::Smart>());
  }
  return false;
}

bool optional_surfaces_equal(const std::optional<Surface>& a, const std::optional<Surface>& b) {
  if (!a || !b) return !a && !b;
  return surfaces_equal(*a, *b);
}

// ---- Damage bounds ----------------------------------------------------------------------

Rect damage_canvas(std::uint32_t width, std::uint32_t height) {
  return Rect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX)),
              static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX))};
}

Rect damage_canvas(const Document& d) { return damage_canvas(d.width, d.height); }

// What a change of the layer can repaint inside `canvas`, or nothing when that cannot be
// bounded (see the header).
std::optional<Rect> layer_damage_bounds(const Layer& l, const Rect& canvas) {
  if (l.content.kind() == LayerContent::Kind::Adjustment) return std::nullopt;
  if (const auto* g = group_in_walk(l); g != nullptr && l.blend == BlendMode::PassThrough)
    for (const Layer& child : g->children)
      if (change_bounds::reaches_below(child)) return std::nullopt;
  const std::optional<Rect> r = composite_bounds(l, canvas);
  if (!r) return std::nullopt;
  const Rect clipped = Rect::intersect(*r, canvas);
  return clipped.is_empty() ? Rect{} : clipped;
}

// Union that ignores empty operands and keeps the empty rectangle at (0, 0, 0, 0).
void grow_damage(Rect& acc, const Rect& r) {
  if (r.is_empty()) return;
  acc = acc.is_empty() ? r : Rect::union_(acc, r);
}

// Grows `acc` by the damage bounds of `a` (in `a_canvas`) and of `b` (in `b_canvas`);
// false when either has none.
bool grow_by_bounds(Rect& acc, const Layer& a, const Rect& a_canvas, const Layer& b,
                    const Rect& b_canvas) {
  const auto ra = layer_damage_bounds(a, a_canvas);
  const auto rb = layer_damage_bounds(b, b_canvas);
  if (!ra || !rb) return false;
  grow_damage(acc, *ra);
  grow_damage(acc, *rb);
  return true;
}

// Either state of a group draws effects.
bool draws_group_effects(const Layer& a, const Layer& b) {
  return has_enabled_effect(a) || has_enabled_effect(b);
}

// The layer at `path` of a tree: the groups around it, outermost first, and the list that
// holds it; nothing when a step of the path leads through no group or past a list's end.
struct Placement {
  std::vector<const Layer*> groups;
  const LayerList* list = nullptr;
};

std::optional<Placement> placement_of(const Document& d, const Document::IndexPath& path) {
  if (path.empty()) return std::nullopt;
  Placement out{{}, &d.layers};
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    const std::size_t at = path[k];
    const Layer* l = at < out.list->size() ? &(*out.list)[at] : nullptr;
    const auto* g = l != nullptr ? group_in_walk(*l) : nullptr;
    if (g == nullptr) return std::nullopt;
    out.groups.push_back(l);
    out.list = &g->children;
  }
  if (path.back() >= out.list->size()) return std::nullopt;
  return out;
}

// The number of layers from position i of `a` and position j of `b` that the walks pass
// over unread: a whole block the two lists share, starting at both positions, holding no
// video and no nesting that reaches the walks' depth limit (from `depth`); 0 otherwise.
// Its layers are the very same records on both sides, so each pair compares equal
// (layer_pixels_equal) and walking them would add nothing.
std::size_t shared_stretch(const LayerList& a, std::size_t i, const LayerList& b, std::size_t j,
                           std::size_t depth) {
  const auto [ba, oa] = a.block_of(i);
  if (oa != 0) return 0;
  const auto [bb, ob] = b.block_of(j);
  if (ob != 0 || !a.same_block(ba, b, bb)) return 0;
  const LayerBlockSummary* s = a.block_summary(ba);
  if (s == nullptr || s->has_video || depth + s->list_depth >= kPixelWalkDepth) return 0;
  return a.block(ba).size();
}

struct DamageWalk {
  Rect old_canvas;
  Rect new_canvas;
  bool insertions = false;
  Rect& acc;
};

bool walk_damage_level(const DamageWalk& w, const LayerList& o, const LayerList& n,
                       std::size_t depth) {
  if (depth >= kPixelWalkDepth) return false;
  std::size_t i = 0, j = 0;
  while (true) {
    if (i < o.size() && j < n.size()) {
      if (const std::size_t k = shared_stretch(o, i, n, j, depth)) {
        i += k;
        j += k;
        continue;
      }
    }
    if (i < o.size() && j < n.size() && o[i].id == n[j].id) {
      const Layer& a = o[i];
      const Layer& b = n[j];
      if (a.video || b.video || a.clipped != b.clipped || a.excluded_channels != b.excluded_channels)
        return false;
      const bool same_own = layer_pixels_equal(a, b);
      if (!same_own && !grow_by_bounds(w.acc, a, w.old_canvas, b, w.new_canvas)) return false;
      const auto* ga = group_in_walk(a);
      const auto* gb = group_in_walk(b);
      if ((ga == nullptr) != (gb == nullptr)) return false;
      // Children are walked even when the group's own bounds were added: a changed child
      // inside an unchanged group is found here.
      if (ga != nullptr && !walk_damage_level(w, ga->children, gb->children, depth + 1)) return false;
      // A group's effects are drawn from all its children together: a change of any child
      // (even one off the canvas) can move them anywhere inside the group's bounds.
      if (ga != nullptr && same_own && draws_group_effects(a, b) &&
          !same_pixels_walk(ga->children, gb->children, depth + 1) &&
          !grow_by_bounds(w.acc, a, w.old_canvas, b, w.new_canvas))
        return false;
      ++i;
      ++j;
      continue;
    }
    if (i >= o.size() && j >= n.size()) return true;
    if (inert_at(n, j)) {
      ++j;  // an inert layer appeared
      continue;
    }
    if (w.insertions && j < n.size() &&
        std::none_of(o.begin(), o.end(), [&](const Layer& l) { return l.id == n[j].id; })) {
      const Layer& added = n[j];
      // An unclipped layer slid under a clipped one becomes that layer's clipping base.
      if (!added.clipped && j + 1 < n.size() && n[j + 1].clipped) return false;
      if (!added_bounds::contained(added, 0)) return false;
      const auto r = layer_damage_bounds(added, w.new_canvas);
      if (!r) return false;
      grow_damage(w.acc, *r);
      ++j;
      continue;
    }
    if (inert_at(o, i)) {
      ++i;  // an inert layer disappeared
      continue;
    }
    return false;
  }
}

}  // namespace

// ---- Render equivalence -----------------------------------------------------------------

bool same_pixels(const Document& a, const Document& b) {
  return doc_pixels_equal(a, b) && same_pixels_walk(a.layers, b.layers, 0);
}

bool doc_pixels_equal(const Document& a, const Document& b, bool channels) {
  if (a.width != b.width || a.height != b.height) return false;
  if (std::bit_cast<std::uint32_t>(a.resolution) != std::bit_cast<std::uint32_t>(b.resolution))
    return false;
  if (a.mode != b.mode || a.depth != b.depth) return false;
  // The profile by its bytes only: two copies of one profile are equal.
  if (!a.icc_profile || !b.icc_profile) {
    if (a.icc_profile || b.icc_profile) return false;
  } else if (*a.icc_profile != *b.icc_profile) {
    return false;
  }
  if (channels) {
    if (a.channels.size() != b.channels.size()) return false;
    for (std::size_t i = 0; i < a.channels.size(); ++i)
      if (!alpha_channels_equal(a.channels[i], b.channels[i])) return false;
  }
  if (!(a.global_light.angle == b.global_light.angle) ||
      !(a.global_light.altitude == b.global_light.altitude))
    return false;
  if (channels) {
    if (!a.quick_mask || !b.quick_mask) {
      if (a.quick_mask || b.quick_mask) return false;
    } else if (!alpha_channels_equal(*a.quick_mask, *b.quick_mask)) {
      return false;
    }
  }
  return a.patterns == b.patterns && a.color_table == b.color_table && a.duotone == b.duotone;
}

bool same_pixels_walk(const LayerList& a, const LayerList& b, std::size_t depth) {
  if (depth >= kPixelWalkDepth || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size();) {
    if (const std::size_t k = shared_stretch(a, i, b, i, depth)) {
      i += k;
      continue;
    }
    const Layer& x = a[i];
    const Layer& y = b[i];
    if (x.video || y.video) return false;
    if (!layer_pixels_equal(x, y)) return false;
    const auto* ga = group_in_walk(x);
    const auto* gb = group_in_walk(y);
    if ((ga == nullptr) != (gb == nullptr)) return false;
    if (ga != nullptr && !same_pixels_walk(ga->children, gb->children, depth + 1)) return false;
    ++i;
  }
  return true;
}

bool layer_pixels_equal(const Layer& a, const Layer& b) {
  // One record renders as itself, whatever its values (a NaN among them too).
  if (&a == &b) return true;
  // Cheap scalars first, then the records, the content last.
  if (a.id != b.id || a.visible != b.visible || a.blend != b.blend || !(a.opacity == b.opacity) ||
      !(a.fill_opacity == b.fill_opacity) || a.clipped != b.clipped)
    return false;
  if (!masks_equal(a.mask ? &*a.mask : nullptr, b.mask ? &*b.mask : nullptr)) return false;
  if (!(a.vector_mask == b.vector_mask)) return false;
  if (!(a.effects == b.effects)) return false;
  if (a.excluded_channels != b.excluded_channels || !(a.blend_if == b.blend_if) ||
      !(a.advanced == b.advanced))
    return false;
  if (!layer_contents_equal(a.content, b.content)) return false;
  if (!a.fill_cache || !b.fill_cache) return !a.fill_cache && !b.fill_cache;
  return a.fill_cache->fill == b.fill_cache->fill &&
         surfaces_equal(a.fill_cache->surface, b.fill_cache->surface);
}

bool surfaces_equal(const Surface& a, const Surface& b) {
  if (a.format.sample != b.format.sample || a.format.mode != b.format.mode ||
      a.format.alpha != b.format.alpha)
    return false;
  if (!default_pixels_equal(a, b)) return false;
  if (a.tiles.size() != b.tiles.size()) return false;
  // Tiles are never written while shared, so one block stands for one content.
  for (auto ia = a.tiles.begin(), ib = b.tiles.begin(); ia != a.tiles.end(); ++ia, ++ib)
    if (ia->first != ib->first || ia->second.identity() != ib->second.identity()) return false;
  return true;
}

bool masks_equal(const LayerMask* a, const LayerMask* b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  return a->enabled == b->enabled && a->linked == b->linked && a->density == b->density &&
         a->feather == b->feather && surfaces_equal(a->surface, b->surface);
}

bool alpha_channels_equal(const AlphaChannel& a, const AlphaChannel& b) {
  if (a.name != b.name) return false;
  if (!a.spot || !b.spot) {
    if (a.spot || b.spot) return false;
  } else if (!(a.spot->first == b.spot->first) || !(a.spot->second == b.spot->second)) {
    return false;
  }
  return a.color == b.color && a.opacity == b.opacity && a.indicates == b.indicates &&
         surfaces_equal(a.surface, b.surface);
}

bool blob_equal(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (&a == &b) return true;
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool blobs_equal(const SharedBytes& a, const SharedBytes& b) {
  if (!a || !b) return !a && !b;
  return blob_equal(*a, *b);
}

bool texts_equal(const TextLayer& a, const TextLayer& b) {
  return a.text == b.text && a.font_family == b.font_family && a.size_pt == b.size_pt &&
         a.color == b.color && a.transform == b.transform && a.runs == b.runs &&
         a.paragraphs == b.paragraphs && a.shape == b.shape && a.orientation == b.orientation &&
         a.antialias == b.antialias && a.warp == b.warp && optional_surfaces_equal(a.cache, b.cache) &&
         blobs_equal(a.psd_raw, b.psd_raw);
}

bool smarts_equal(const SmartObject& a, const SmartObject& b) {
  if (a.filters_enabled != b.filters_enabled || !(a.transform == b.transform)) return false;
  if (a.smart_filters.size() != b.smart_filters.size()) return false;
  for (std::size_t i = 0; i < a.smart_filters.size(); ++i) {
    const SmartFilter& fa = a.smart_filters[i];
    const SmartFilter& fb = b.smart_filters[i];
    if (!(fa.opacity == fb.opacity) || fa.blend != fb.blend || fa.command != fb.command ||
        !(fa.params == fb.params) || fa.visible != fb.visible)
      return false;
  }
  if (a.stack_mode != b.stack_mode || !(a.perspective == b.perspective) || !(a.warp == b.warp))
    return false;
  if (a.source.value.index() != b.source.value.index()) return false;
  if (const auto* ea = std::get_if<SmartEmbedded>(&a.source.value)) {
    const auto& eb = std::get<SmartEmbedded>(b.source.value);
    if (ea->file_name != eb.file_name || !blobs_equal(ea->blob, eb.blob)) return false;
  } else if (std::get<SmartLinked>(a.source.value).path != std::get<SmartLinked>(b.source.value).path) {
    return false;
  }
  if (!optional_surfaces_equal(a.cache, b.cache) || !blobs_equal(a.psd_raw, b.psd_raw)) return false;
  return masks_equal(a.filter_mask ? &*a.filter_mask : nullptr, b.filter_mask ? &*b.filter_mask : nullptr);
}

// ---- Repaint damage ---------------------------------------------------------------------

std::optional<Rect> damage_between(const Document& old, const Document& now, bool insertions) {
  if (!doc_pixels_equal(old, now)) return std::nullopt;
  Rect acc{};
  if (!damage_between_walk(old.layers, now.layers, old.width, old.height, now.width, now.height,
                           insertions, acc))
    return std::nullopt;
  return acc;
}

bool damage_between_walk(const LayerList& old_list, const LayerList& new_list,
                         std::uint32_t old_width, std::uint32_t old_height, std::uint32_t new_width,
                         std::uint32_t new_height, bool insertions, Rect& acc) {
  const DamageWalk w{damage_canvas(old_width, old_height), damage_canvas(new_width, new_height),
                     insertions, acc};
  return walk_damage_level(w, old_list, new_list, 0);
}

bool inert_at(const LayerList& list, std::size_t i) {
  if (i >= list.size()) return false;
  const Layer& l = list[i];
  if (const auto* px = l.content.get_if<LayerContent::Raster>()) {
    // No tiles, an alpha channel, and a default pixel of zero bytes: transparent everywhere.
    if (!px->tiles.empty() || !px->format.alpha ||
        px->default_.size() != px->format.bytes_per_pixel() ||
        std::any_of(px->default_.begin(), px->default_.end(), [](std::uint8_t v) { return v != 0; }))
      return false;
  } else if (const auto* g = group_in_walk(l)) {
    if (!g->children.empty() || g->artboard) return false;
  } else {
    return false;
  }
  if (l.blend != BlendMode::PassThrough && l.blend != BlendMode::Normal) return false;
  if (l.mask || l.vector_mask || has_enabled_effect(l) || l.fill_cache || l.video) return false;
  if (!(l.advanced == advanced::AdvancedBlending{})) return false;
  // An empty base under a clipped layer would hide that layer.
  return l.clipped || i + 1 >= list.size() || !list[i + 1].clipped;
}

namespace added_bounds {

bool contained(const Layer& layer, std::size_t depth) {
  if (depth >= kPixelWalkDepth || layer.video || layer.excluded_channels != 0) return false;
  const auto* g = group_in_walk(layer);
  if (g == nullptr) return true;
  return std::all_of(g->children.begin(), g->children.end(),
                     [&](const Layer& child) { return contained(child, depth + 1); });
}

}  // namespace added_bounds

std::optional<Rect> layers_damage(const Document& before, const Document& after,
                                  const std::vector<LayerId>& ids) {
  Rect acc{};
  for (const Document* d : {&before, &after}) {
    const Rect canvas = damage_canvas(*d);
    for (const LayerId id : ids) {
      const auto path = d->path_of(id);
      const auto placed = path ? placement_of(*d, *path) : std::nullopt;
      if (!placed) return std::nullopt;
      // The layer, and every group around it whose effects it helps draw.
      std::vector<const Layer*> drawn{&(*placed->list)[path->back()]};
      for (const Layer* g : placed->groups)
        if (has_enabled_effect(*g)) drawn.push_back(g);
      for (const Layer* l : drawn) {
        const auto r = layer_damage_bounds(*l, canvas);
        if (!r) return std::nullopt;
        grow_damage(acc, *r);
      }
    }
  }
  return acc;
}

void note_damage(Session& s, const Document& before, const std::vector<LayerId>& ids) {
  DocState* st = s.active_state();
  if (st == nullptr) return;
  const Document& now = *st->doc;
  if (now.width != before.width || now.height != before.height) return;
  st->damage = Damage::of(layers_damage(before, now, ids));
}

void note_insert(Session& s, const Document& before) {
  DocState* st = s.active_state();
  if (st == nullptr) return;
  st->damage = Damage::of(damage_between(before, *st->doc, true));
}

void note_inert_insert(Session& s, LayerId id) {
  DocState* st = s.active_state();
  if (st == nullptr) return;
  const Document& now = *st->doc;
  const auto path = now.path_of(id);
  const auto placed = path ? placement_of(now, *path) : std::nullopt;
  if (placed && inert_at(*placed->list, path->back())) st->damage = Damage::nothing();
}

}  // namespace brevanto::layer_multi_cmds
