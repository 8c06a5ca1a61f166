/*
 * Finds the layers under a pixel or touching a rectangle and turns the answer into a selection
 * change. Both tests flatten the tree with pick_entries, which hands visibility and artboard down
 * from parent to child, then run through the flat list backwards so that later layers come first.
 * The handlers pick and select_in_rect turn the given numbers into whole pixels, call the tests on
 * the active document and pass the hits to the session's selection code. The tests take a const
 * document and keep nothing between calls.
 */
#include "engine/commands/layer_pick/pick_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "base/numeric.hpp"
#include "compose/core/bounds.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/session/session.hpp"

namespace brevanto::pick_cmds {

namespace {

// A layer of the walk with what the hit tests ask of its place in the tree: whether it and
// every group around it are visible, and the artboard rectangle of its top-level ancestor.
struct PickEntry {
  // Borrowed from the document, as is the artboard pointer, so an entry is valid only while the
  // layer tree stays unchanged.
  const Layer* layer = nullptr;
  bool shown = false;
  const comps::Artboard* artboard = nullptr;
  // An artboard and the layers below it share one `artboard` pointer; this flag tells the artboard
  // itself from its contents.
  bool is_artboard = false;
};

// Gives null for a layer that is no group and for a plain group; otherwise the result points into
// the layer's own content.
const comps::Artboard* pick_artboard_of(const Layer& l) {
  const auto* g = l.content.get_if<LayerContent::Group>();
  return g != nullptr && g->artboard ? &*g->artboard : nullptr;
}

// The walk in tree order (each group before its children).
std::vector<PickEntry> pick_entries(const Document& doc) {
  const auto walk = doc.walk();
  std::vector<PickEntry> out(walk.size());
  std::vector<std::size_t> at_depth;  // the entry of the enclosing group at each depth
  for (std::size_t i = 0; i < walk.size(); ++i) {
    const auto& w = walk[i];
    // Cutting the list to the current depth drops finished branches, so back() is the parent. With
    // depths 0, 1, 2, 1 the fourth entry cuts the list to one element and finds entry 0. This
    // needs each group to come before its children.
    at_depth.resize(w.depth);
    PickEntry& e = out[i];
    e.layer = w.layer;
    if (w.depth == 0) {
      e.shown = w.layer->visible;
      e.artboard = pick_artboard_of(*w.layer);
      e.is_artboard = e.artboard != nullptr;
    } else {
      const PickEntry& parent = out[at_depth.back()];
      e.shown = parent.shown && w.layer->visible;
      // Inherited unchanged, so an artboard flag on a nested group has no effect here: the
      // top-level ancestor decides.
      e.artboard = parent.artboard;
    }
    at_depth.push_back(i);
  }
  return out;
}

// Half-open: a rectangle from 0 to 10 holds pixel 9 but not pixel 10, so touching rectangles never
// share a pixel.
bool pick_inside(const Rect& r, std::int32_t x, std::int32_t y) {
  return r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1;
}

// How strongly the layer covers the pixel, where 0 means no hit. A text layer missed by its
// bounds, or tested with `text_bounds` off, falls through to the alpha of its own pixel, and a
// layer without a surface stays at 0 unless it is a fill.
float pick_strength(const Layer& l, std::int32_t x, std::int32_t y, bool text_bounds) {
  float strength = 0.0f;
  const Surface* own = l.surface();
  if (l.content.kind() == LayerContent::Kind::Fill)
    strength = 1.0f;
  else if (l.content.kind() == LayerContent::Kind::Text && text_bounds && own != nullptr &&
           pick_inside(own->content_bounds(), x, y))
    strength = 1.0f;
  else if (own != nullptr)
    strength = own->rgba(x, y)[3];
  if (l.mask && l.mask->enabled && strength > 0.0f) {
    // read_pixel gets a span as long as the mask's channel count, so a mask may have at most 8
    // channels; the first one is the mask value.
    std::array<float, 8> v{};
    l.mask->surface.read_pixel(x, y, std::span<float>(v.data(), l.mask->surface.channels()));
    strength *= v[0];
  }
  return strength;
}

// The layer at the first `depth` steps of an index path.
const Layer* pick_at_path(const Document& doc, const Document::IndexPath& path, std::size_t depth) {
  const LayerList* list = &doc.layers;
  const Layer* l = nullptr;
  for (std::size_t i = 0; i < depth; ++i) {
    // A stale path ends in null, whether its index is past the end of a list or it tries to
    // descend into a layer that is no group. `depth` must not exceed the length of the path.
    if (list == nullptr || path[i] >= list->size()) return nullptr;
    l = &(*list)[path[i]];
    const auto* g = l->content.get_if<LayerContent::Group>();
    list = g != nullptr ? &g->children : nullptr;
  }
  return l;
}

// All three signs are needed: a raster layer merely named "Background" with its transparency
// unlocked counts as an ordinary layer.
bool pick_is_background(const Layer& l) {
  return l.content.kind() == LayerContent::Kind::Raster && l.name == "Background" && l.locks.transparency;
}

json::Value pick_ids_json(const std::vector<LayerId>& ids) {
  json::Array out;
  out.reserve(ids.size());
  for (const LayerId id : ids) out.emplace_back(id.value);
  return json::Value(std::move(out));
}

constexpr std::string_view kPickAt = "layer.pickAt";
constexpr std::string_view kSelectInRect = "layer.selectInRect";

// The parameters of "layer.pickAt": the point (needed), what is picked and how it joins
// the selection.
struct PickParams {
  static constexpr std::string_view kNote = "→ {layer} | {layers}";
  // Dereferenced by the handler without a check, so both coordinates must stay needed parameters
  // in fields().
  std::optional<double> x;
  std::optional<double> y;
  std::string target = "layer";
  bool select = true;
  std::string mode = "replace";
  bool list = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v(commands::Param{.key = "x", .shown = "px"}, self.x);
    v(commands::Param{.key = "y", .shown = "px"}, self.y);
    v.opt(commands::Param{.key = "target", .words = "layer|group"}, self.target);
    v.opt("select", self.select);
    v.opt(commands::Param{.key = "mode", .words = "replace|toggle|add"}, self.mode);
    v.opt(commands::Param{.key = "list", .note = "return every layer with pixels there, topmost first"}, self.list);
  }
};

// The parameters of "layer.selectInRect": the rectangle, each side a finite number
// (refused by the handler in field order), what is selected and how.
struct RectPickParams {
  static constexpr std::string_view kNote =
      "→ {layers} (the layers whose content touches the rect, topmost first; none leaves the selection as it is)";
  commands::Given<double> x, y, width, height;
  std::string target = "layer";
  std::string mode = "replace";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v(commands::Param{.key = "x", .shown = "px"}, self.x);
    v(commands::Param{.key = "y", .shown = "px"}, self.y);
    v(commands::Param{.key = "width", .shown = "px"}, self.width);
    v(commands::Param{.key = "height", .shown = "px"}, self.height);
    v.opt(commands::Param{.key = "target", .words = "layer|group"}, self.target);
    v.opt(commands::Param{.key = "mode", .words = "replace|add"}, self.mode);
  }
};

// The limits keep the difference of two edges within 32 bits: 1073741823 + 1073741824 =
// 2147483647, the largest std::int32_t.
std::int32_t pick_rect_edge(double v) {
  return static_cast<std::int32_t>(std::clamp(v, -1073741824.0, 1073741823.0));
}

std::expected<json::Value, EngineError> pick(Session& s, const PickParams& p) {
  // Rounding down gives the pixel that contains the point, also left of the origin: 10.7 becomes
  // 10 and -0.3 becomes -1.
  const std::int32_t x = sat_i32(std::floor(*p.x)), y = sat_i32(std::floor(*p.y));
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  if (p.list) {
    json::Array layers;
    // The list tests text by its pixels and includes locked layers, while the single pick below
    // takes text by its bounds and passes over locked layers.
    for (const LayerId id : layers_hit(doc, x, y, false)) {
      const Layer* l = doc.layer(id);
      layers.emplace_back(json::Object{{"layer", json::Value(id.value)}, {"name", json::Value(l->name)}});
    }
    return json::Value(json::Object{{"layers", json::Value(std::move(layers))}});
  }
  const std::optional<LayerId> picked = auto_select_target(doc, x, y, p.target == "group");
  if (!picked) return json::Value(json::Object{{"layer", json::Value()}});
  const json::Value answer(json::Object{{"layer", json::Value(picked->value)}});
  if (!p.select) return answer;
  // Clicking one of several selected layers keeps them all selected.
  if (p.mode == "replace" && st->active_layer) {
    const std::vector<LayerId> selected = st->selected_layers();
    const auto holds = [&](LayerId id) { return std::find(selected.begin(), selected.end(), id) != selected.end(); };
    if (selected.size() > 1 && (*picked == *st->active_layer || (holds(*st->active_layer) && holds(*picked))))
      return answer;
  }
  // Reached with "replace" when at most one layer is selected or the picked one lies outside the
  // selection, and in every other mode.
  auto done = s.execute("layer.select", json::Value(json::Object{{"layer", json::Value(picked->value)},
                                                                 {"mode", json::Value(p.mode)}}));
  if (!done) return std::unexpected(std::move(done.error()));
  return answer;
}

std::expected<json::Value, EngineError> select_in_rect(Session& s, const RectPickParams& p) {
  const std::pair<const commands::Given<double>*, std::string_view> sides[] = {
      {&p.x, "x"}, {&p.y, "y"}, {&p.width, "width"}, {&p.height, "height"}};
  // The sides are checked before the document, so a bad number is reported even when no document
  // is open.
  for (const auto& [side, key] : sides)
    if (!side->taken || !std::isfinite(side->value))
      return std::unexpected(bad(kSelectInRect, "missing or invalid `" + std::string(key) + "`"));
  const double x = p.x.value, y = p.y.value, w = p.width.value, h = p.height.value;
  // A negative size is a drag to the left or up: x 50 with width -20 covers 30 to 50. Edges round
  // outwards, so x 10.4 with width 5 covers 10 to 16 and partly touched pixels count.
  const Rect rect{pick_rect_edge(std::floor(std::min(x, x + w))), pick_rect_edge(std::floor(std::min(y, y + h))),
                  pick_rect_edge(std::ceil(std::max(x, x + w))), pick_rect_edge(std::ceil(std::max(y, y + h)))};
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::vector<LayerId> hits = layers_in_rect(*st->doc, rect, p.target == "group");
  if (p.mode != "replace" && p.mode != "add")
    return std::unexpected(bad(kSelectInRect, "unknown mode `" + p.mode + "`"));
  if (!hits.empty()) {
    std::vector<LayerId> list = hits;
    if (p.mode == "add") {
      // The existing selection keeps its order and new hits go behind it, without repeats.
      list = st->selected_layers();
      for (const LayerId id : hits)
        if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    }
    // The topmost hit is passed for both layer arguments, also when it was selected before.
    if (auto set = layer_multi_cmds::set_selection(s, std::move(list), hits.front(), hits.front()); !set)
      return std::unexpected(std::move(set.error()));
  }
  return json::Value(json::Object{{"layers", pick_ids_json(hits)}});
}

}  // namespace

std::vector<LayerId> layers_hit(const Document& doc, std::int32_t x, std::int32_t y, bool text_bounds) {
  std::vector<LayerId> out;
  constexpr std::int32_t kLast = std::numeric_limits<std::int32_t>::max();
  if (x == kLast || y == kLast) return out;
  const std::vector<PickEntry> entries = pick_entries(doc);
  // Groups precede their children in the walk, so backwards an artboard comes after its contents:
  // artboard A with a1 and a2 gives a2, a1, A.
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    if (!e->shown || (e->artboard != nullptr && !pick_inside(e->artboard->rect, x, y))) continue;
    const Layer& l = *e->layer;
    if (e->is_artboard) {
      out.push_back(l.id);
      continue;
    }
    const LayerContent::Kind kind = l.content.kind();
    if (kind == LayerContent::Kind::Group || kind == LayerContent::Kind::Adjustment) continue;
    if (pick_strength(l, x, y, text_bounds) > 0.0f) out.push_back(l.id);
  }
  return out;
}

std::optional<LayerId> auto_select_target(const Document& doc, std::int32_t x, std::int32_t y, bool group) {
  // A locked layer does not block the click; the search goes on to the next hit below it.
  for (const LayerId id : layers_hit(doc, x, y, true))
    if (!doc.effective_locks(id).all) return group ? top_group(doc, id) : id;
  return std::nullopt;
}

LayerId top_group(const Document& doc, LayerId id) {
  const std::optional<Document::IndexPath> path = doc.path_of(id);
  if (!path || path->empty()) return id;
  const Layer* top = pick_at_path(doc, *path, 1);
  // The path [3, 0, 2] gives the layer at [3], or the one at [3, 0] if [3] is an artboard. An
  // artboard's own path has one step, fewer than the two wanted, so it gives itself.
  const std::size_t h = top != nullptr && pick_artboard_of(*top) != nullptr ? 2 : 1;
  if (path->size() < h) return id;
  const Layer* l = pick_at_path(doc, *path, h);
  return l != nullptr ? l->id : id;
}

std::vector<LayerId> layers_in_rect(const Document& doc, const Rect& rect, bool group) {
  std::vector<LayerId> out;
  if (rect.is_empty()) return out;
  const Rect canvas = image_cmds::canvas_rect(doc);
  const std::vector<PickEntry> entries = pick_entries(doc);
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    const Layer& l = *e->layer;
    const LayerContent::Kind kind = l.content.kind();
    if (kind == LayerContent::Kind::Group || kind == LayerContent::Kind::Adjustment || pick_is_background(l) ||
        !e->shown || doc.effective_locks(l.id).all)
      continue;
    Rect b = layer_bounds(l, canvas);
    // Parts hanging out of the artboard are not shown, so they must not catch the rectangle.
    if (e->artboard != nullptr) b = Rect::intersect(b, e->artboard->rect);
    if (b.is_empty() || Rect::intersect(b, rect).is_empty()) continue;
    const LayerId candidate = group ? top_group(doc, l.id) : l.id;
    // Several touched layers of one group give the same candidate; it keeps the place of its
    // topmost member.
    if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(candidate);
  }
  return out;
}

std::vector<CommandSpec> specs() {
  using commands::command;
  return {
      command<RectPickParams, select_in_rect>(kSelectInRect, "Select Layers in Marquee", {}, stamp_cmds::has_doc),
      command<PickParams, pick>(kPickAt, "Auto-Select Layer", {}, stamp_cmds::has_doc, std::nullopt, false),
  };
}

}  // namespace brevanto::pick_cmds
