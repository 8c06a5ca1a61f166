// Moving whole layers by whole pixels: the "layer.translate" command, the move machinery
// that align and distribute share with it, and the quick shift the move tool shows while
// a drag is in progress.
#include <algorithm>
#include <limits>
#include <utility>

#include "doc/content/vector.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/editing/place_copy.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/editing/restack.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/editing/translate_vectors.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_multi_cmds {

namespace translate_impl {

// Refuses a missing layer before a locked one. Callers count on success here to mean that the id
// exists in `doc`: move_layers dereferences its layer straight after this check.
std::expected<void, EngineError> check_position(const Document& doc, LayerId id) {
  const Layer* l = doc.layer(id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  // The locks come from the document by id and not from the layer's own `locks` field. Either the
  // position lock or the all lock is enough to refuse.
  const Locks locks = doc.effective_locks(id);
  if (locks.position || locks.all)
    return std::unexpected(EngineError::failed("layer \"" + l->name + "\" is position-locked"));
  return {};
}

// Whether every pixel and mask pixel of `layer` and its children still lies within the
// 32-bit coordinates after a move by (dx, dy); pixels pushed past them would be lost.
bool move_stays_in_range(const Layer& layer, std::int32_t dx, std::int32_t dy) {
  constexpr std::int64_t kLo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kHi = std::numeric_limits<std::int32_t>::max();
  // The sums are made in 64 bits because in 32 bits they could overflow before being compared.
  // With x1 = 2147483600 and dx = 100 the sum is 2147483700, past the limit of 2147483647, so the
  // move is refused. Empty bounds fit anywhere, as there are no pixels to lose.
  const auto fits = [&](const Rect& b) {
    return b.is_empty() || (std::int64_t{b.x0} + dx >= kLo && std::int64_t{b.x1} + dx <= kHi &&
                            std::int64_t{b.y0} + dy >= kLo && std::int64_t{b.y1} + dy <= kHi);
  };
  // A work list in place of recursion, so the depth of nested groups does not use up the call
  // stack. One surface or mask out of range anywhere in the tree refuses the whole move.
  std::vector<const Layer*> work{&layer};
  while (!work.empty()) {
    const Layer* l = work.back();
    work.pop_back();
    if (const Surface* s = l->surface(); s && !fits(s->content_bounds())) return false;
    if (l->mask && !fits(l->mask->surface.content_bounds())) return false;
    if (const auto* g = l->content.get_if<LayerContent::Group>())
      for (const Layer& c : g->children) work.push_back(&c);
  }
  return true;
}

std::expected<void, EngineError> check_room(const Layer& l, std::int32_t dx, std::int32_t dy) {
  if (move_stays_in_range(l, dx, dy)) return {};
  return std::unexpected(EngineError::failed("layer \"" + l.name +
                                             "\" would be moved past the 32-bit coordinates"));
}

Surface shifted(const Surface& s, std::int32_t dx, std::int32_t dy) {
  return s.translated(dx, dy, s.content_bounds());
}

bool is_artboard(const Layer& l) {
  const auto* g = l.content.get_if<LayerContent::Group>();
  return g != nullptr && g->artboard;
}

}  // namespace translate_impl

// Leaves at most one move per layer. The first one given wins: of {A, 5, 0} and {A, 9, 0} only the
// 5 is kept.
std::vector<Move> dedup_moves(const Document& doc, const std::vector<Move>& moves) {
  std::vector<Move> first;
  for (const Move& m : moves)
    if (std::none_of(first.begin(), first.end(), [&](const Move& f) { return f.layer == m.layer; }))
      first.push_back(m);
  std::vector<LayerId> ids;
  for (const Move& m : first) ids.push_back(m.layer);
  // Moving a group also moves its children, so a move for the group and another for a layer inside
  // it would shift that layer twice. Only the moves whose layers top_level returns go on, in the
  // order they were given.
  const std::vector<LayerId> tops = top_level(doc, ids);
  std::vector<Move> out;
  for (const Move& m : first)
    if (std::find(tops.begin(), tops.end(), m.layer) != tops.end()) out.push_back(m);
  return out;
}

// Layers are changed one after another in `doc` itself. When a later move is refused, the earlier
// ones have already been applied, so the caller has to discard `doc` on an error.
std::expected<void, EngineError> move_layers(Document& doc, const std::vector<Move>& moves) {
  // Taken once before the loop, so that each layer is moved against the document as it was before
  // any of them moved.
  const Document context = doc;  // shares every tile
  for (const Move& m : moves) {
    // A zero move is skipped ahead of the checks, so a position-locked layer that is already in
    // its place does not make the whole set fail.
    if (m.dx == 0 && m.dy == 0) continue;
    if (auto ok = translate_impl::check_position(doc, m.layer); !ok) return ok;
    Layer& l = *doc.layer_mut(m.layer);
    if (auto ok = translate_impl::check_room(l, m.dx, m.dy); !ok) return ok;
    commands::translate_layer(context, l, m.dx, m.dy);
    vector_cmds::translate_vectors(context, l, m.dx, m.dy);
  }
  return {};
}

void shift_shown(const Document& context, Layer& layer, std::int32_t dx, std::int32_t dy) {
  using translate_impl::shifted;
  // Text and shape content is taken out for the full move's own-part walk and shifted
  // here instead: a text layer is not laid out again, a shape raster lying inside the
  // canvas with a margin is moved as pixels.
  struct Held {
    Layer* layer;
    LayerContent content;
  };
  // Holds pointers into the layer tree, so no list of children may grow or shrink until the
  // contents are back in their layers.
  std::vector<Held> held;
  std::vector<Layer*> work{&layer};
  while (!work.empty()) {
    Layer* l = work.back();
    work.pop_back();
    const auto k = l->content.kind();
    if (k == LayerContent::Kind::Text || k == LayerContent::Kind::Shape) {
      held.push_back({l, std::move(l->content)});
      // An empty content stands in while translate_layer runs. That call still handles the rest of
      // the layer, but finds no text or shape here to work on.
      l->content = LayerContent();
    } else if (auto* g = l->content.get_if<LayerContent::Group>()) {
      for (Layer& c : g->children) work.push_back(&c);
    }
  }
  commands::translate_layer(context, layer, dx, dy);
  const Rect canvas{0, 0, static_cast<std::int32_t>(context.width),
                    static_cast<std::int32_t>(context.height)};
  std::vector<std::pair<Layer*, Surface>> shapes_shifted;
  for (Held& h : held) {
    h.layer->content = std::move(h.content);
    if (auto* t = h.layer->content.get_if<TextLayer>()) {
      // The transform and the cached raster take the same offset, so the two agree without a new
      // layout.
      t->transform.m[4] += dx;
      t->transform.m[5] += dy;
      if (t->cache) t->cache = shifted(*t->cache, dx, dy);
    } else if (auto* sh = h.layer->content.get_if<ShapeLayer>(); sh && sh->cache) {
      const Rect b = sh->cache->content_bounds();
      // The raster needs at least one free pixel on each side. On a canvas 100 wide, bounds from 1
      // to 99 pass, while 0 to 99 or 1 to 100 do not, and such a shape is left to
      // translate_vectors.
      const bool inside = b.is_empty() || (b.x0 >= 1 && b.y0 >= 1 && b.x1 < canvas.x1 &&
                                           b.y1 < canvas.y1);
      if (inside) shapes_shifted.emplace_back(h.layer, shifted(*sh->cache, dx, dy));
    }
  }
  // Vector masks and shape geometry; shapes are rendered again there, except those whose
  // raster could simply be shifted.
  vector_cmds::translate_vectors(context, layer, dx, dy);
  // Stored last, because translate_vectors works on these same shapes and the shifted raster must
  // be what remains in the cache. The contents had to be put back before that call for it to find
  // the shape geometry.
  for (auto& [l, surface] : shapes_shifted) l->content.get<ShapeLayer>().cache = std::move(surface);
}

// Leaves `doc` untouched and returns a changed copy. The ids are used as given: an id listed
// twice, or a layer listed along with its group, would be shifted twice.
std::expected<Document, EngineError> moved(const Document& doc, const std::vector<LayerId>& ids,
                                           std::int32_t dx, std::int32_t dy) {
  Document copy = doc;
  for (LayerId id : ids) {
    if (auto ok = translate_impl::check_position(doc, id); !ok)
      return std::unexpected(std::move(ok.error()));
    Layer* l = copy.layer_mut(id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    if (auto ok = translate_impl::check_room(*l, dx, dy); !ok)
      return std::unexpected(std::move(ok.error()));
    shift_shown(doc, *l, dx, dy);
  }
  return copy;
}

std::expected<json::Value, EngineError> translate(Session& s, const TranslateParams& params) {
  using namespace translate_impl;
  const std::int32_t x = params.dx, y = params.dy;
  // A layer that is not there is refused even by a move of nothing, which names it.
  if (const auto id = params.layer; id && (x == 0 && y == 0)) {
    const DocState* st = s.active_state();
    if (st == nullptr) return std::unexpected(EngineError::no_active_document());
    if (st->doc->layer(*id) == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
  }
  // Returns before the edit, so a move of nothing does not reach `s.edit`.
  if (x == 0 && y == 0) return json::Value();
  std::vector<LayerId> chosen;
  if (const auto id = params.layer) {
    if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
    chosen.push_back(*id);
  } else {
    chosen = selected(s);
    if (chosen.empty()) return std::unexpected(EngineError::failed("no active layer"));
  }
  // Shares ownership of the document from before the edit, which keeps it alive for note_damage
  // afterwards.
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  std::vector<LayerId> moved_ids;
  auto r = s.edit("Move", [&](Document& d, std::optional<LayerId>&)
                              -> std::expected<int, EngineError> {
    // Worked out inside the edit from the document being changed, but kept outside it because
    // note_damage needs the same list. It comes out empty when the chosen id is not in the
    // document, which is then the id named in the refusal.
    moved_ids = top_level(d, with_links(d, chosen));
    if (moved_ids.empty()) return std::unexpected(EngineError::no_such_layer(chosen.front()));
    std::vector<Move> moves;
    for (LayerId id : moved_ids) moves.push_back({id, x, y});
    if (auto ok = move_layers(d, moves); !ok) return std::unexpected(std::move(ok.error()));
    // The canvas is fitted after all the moves, so that it sees the artboards at their final
    // places.
    if (std::any_of(moved_ids.begin(), moved_ids.end(),
                    [&](LayerId id) { return is_artboard(*d.layer(id)); }))
      artboard_cmds::fit_canvas(d);
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  note_damage(s, *before, moved_ids);
  return json::Value();
}

}  // namespace brevanto::layer_multi_cmds
