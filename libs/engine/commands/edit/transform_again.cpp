// Transform Again and Transform Again on a Copy: the journal's last "edit.transform"
// rebuilt for the active layer and run through dispatch, so the transform command does the
// work, its checks and its undo step.
#include <cstddef>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/edit/edit_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/transform_bounds.hpp"
#include "engine/commands/transform/transform_records.hpp"
#include "engine/session/session.hpp"
#include "geom/homography.hpp"

namespace brevanto::edit_cmds {

namespace {

constexpr std::string_view kCannot = "the last transform can't be repeated";

// Elements that aren't numbers are skipped and a value that isn't an array gives an empty list, so
// callers must check the size before indexing.
std::vector<double> numbers_in(const json::Value& v) {
  std::vector<double> out;
  if (const json::Array* a = v.if_array())
    for (const json::Value& e : *a)
      if (const auto* n = e.if_number()) out.push_back(n->as_f64());
  return out;
}

json::Value point(const std::array<double, 2>& p) {
  return json::Value(json::Array{json::Value(p[0]), json::Value(p[1])});
}

}  // namespace

// Reads the session without changing it. A recorded rect and quad are turned into a mapping and
// applied to the active layer's own bounds; a record lacking either one falls back to its matrix.
std::expected<json::Value, EngineError> transform_again_params(const Session& s) {
  const JournalEntry* last = nullptr;
  // Walks from the newest entry backwards and stops at the first match, so older transforms are
  // not considered.
  for (auto it = s.journal.rbegin(); it != s.journal.rend() && last == nullptr; ++it)
    if (it->id == "edit.transform") last = &*it;
  if (last == nullptr) return std::unexpected(EngineError::failed("there is no transform to repeat"));
  auto prev = commands::read_params<transform_cmds::TransformParams>(last->params, "edit.transform");
  if (!prev) return std::unexpected(EngineError::failed(std::string(kCannot)));
  json::Object out;
  out.emplace("interpolation", prev->interpolation ? *prev->interpolation : json::Value(std::string("bicubic")));
  // The matrix does not depend on the layer's bounds, so it is passed on as recorded, before any
  // look at the active layer.
  if (!prev->rect || !prev->quad) {
    if (!prev->matrix) return std::unexpected(EngineError::failed(std::string(kCannot)));
    out.emplace("matrix", *prev->matrix);
    return json::Value(std::move(out));
  }
  const std::vector<double> r = numbers_in(*prev->rect);
  Quad q{};
  const json::Array* points = prev->quad->if_array();
  // The loop below indexes points only while this holds, which keeps a null or short array from
  // being read.
  bool usable = r.size() == 4 && points != nullptr && points->size() == 4;
  for (std::size_t i = 0; usable && i < 4; ++i) {
    const std::vector<double> p = numbers_in((*points)[i]);
    usable = p.size() >= 2;
    if (usable) q[i] = {p[0], p[1]};
  }
  if (!usable) return std::unexpected(EngineError::failed(std::string(kCannot)));
  // Example: a recorded rect 0,0,100,100 with a quad shifted 10 to the right maps x to x + 10. A
  // layer with bounds 50,50,70,90 then gets the corners (60,50), (80,50), (80,90), (60,90).
  const auto h = Homography::rect_to_quad(r[0], r[1], r[2], r[3], q);
  if (!h) return std::unexpected(EngineError::failed(std::string(kCannot)));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* layer = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (layer == nullptr) return std::unexpected(EngineError::failed("no active layer"));
  const Rect b = transform_cmds::transform_bounds(*st->doc, *layer);
  if (b.is_empty()) return std::unexpected(EngineError::failed("nothing to transform"));
  const double x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
  out.emplace("rect", json::Value(json::Array{json::Value(x0), json::Value(y0), json::Value(x1), json::Value(y1)}));
  // The corners go around the rect: (x0,y0), (x1,y0), (x1,y1), (x0,y1). Another order would twist
  // or mirror the result.
  out.emplace("quad", json::Value(json::Array{point(h->map(x0, y0)), point(h->map(x1, y0)), point(h->map(x1, y1)),
                                              point(h->map(x0, y1))}));
  return json::Value(std::move(out));
}

std::expected<json::Value, EngineError> transform_again(Session& s) {
  auto params = transform_again_params(s);
  if (!params) return std::unexpected(std::move(params.error()));
  return s.execute("edit.transform", std::move(*params));
}

std::expected<json::Value, EngineError> transform_again_copy(Session& s) {
  // The parameters are built before the layer is duplicated, so a transform that can't be repeated
  // is refused while there is still nothing to put back.
  auto params = transform_again_params(s);
  if (!params) return std::unexpected(std::move(params.error()));
  const DocState* st = s.active_state();
  if (st == nullptr || !st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
  const LayerId layer = *st->active_layer;
  // A failed repeat puts the document state back as it was (document, history with its
  // redo steps, layer selection, revision), so a refusal changes nothing.
  struct Saved {
    std::shared_ptr<const Document> doc;
    std::optional<LayerId> active_layer, anchor_layer;
    History history;
    std::vector<LayerId> selected;
    ChannelView channel_view;
    std::uint64_t revision;
  };
  const Saved saved{st->doc,         st->active_layer, st->anchor_layer, st->history,
                    st->selected,    st->channel_view, st->revision};
  // The document is kept as an index and looked up again in put_back, so no reference into s.docs
  // has to survive the commands run in between.
  const std::size_t index = *s.active;
  const auto put_back = [&] {
    if (index >= s.docs.size()) return;
    DocState& d = s.docs[index];
    d.put_in_place(saved.doc);
    d.active_layer = saved.active_layer;
    d.anchor_layer = saved.anchor_layer;
    d.history = saved.history;
    d.selected = saved.selected;
    d.channel_view = saved.channel_view;
    d.revision = saved.revision;
  };
  if (auto dup = s.execute("layer.duplicate", json::Value(json::Object{{"layer", json::Value(layer.value)}})); !dup) {
    put_back();
    return std::unexpected(std::move(dup.error()));
  }
  // Counted after the duplicate, so that only a step added by the transform shows as growth. With
  // 4 undo states here, a transform that records one makes 5, and dropping it leaves the 4.
  const std::size_t steps = s.active_state()->history.undo_.size();
  auto done = s.execute("edit.transform", std::move(*params));
  if (!done) {
    put_back();
    return std::unexpected(std::move(done.error()));
  }
  DocState* now = s.active_state();
  if (now == nullptr) return std::unexpected(EngineError::no_active_document());
  // One step for the copy and its transform; a transform that changed nothing recorded
  // none, and the copy's step stays alone.
  if (now->history.undo_.size() > steps) now->history.purge_last();
  // This also runs when the transform recorded no step, so the copy's own step then carries this
  // label.
  now->history.set_current_label("Transform Again");
  return done;
}

}  // namespace brevanto::edit_cmds
