/*
 * Implements six commands that edit the anchors, handles and segments of a path, and registers
 * them through specs(). Each handler first validates its own parameters, then hands run_edit a
 * callback that changes a vector::Path. run_edit finds the target, runs the callback inside
 * Session::edit and builds the answer from the target name, the edited path and the callback's
 * extra keys. Shape layers take a separate road there, because their rendered cache must follow
 * the path.
 */
#include "engine/commands/path_edit/path_edit_cmds.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/editing/paths.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "vector/edit.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::path_edit_cmds {

namespace {

using commands::Given;
using commands::Param;
namespace edit = vector::edit;

// Each id serves twice: specs() registers the command under it, and its handler puts it into the
// refusals.
constexpr std::string_view kMoveAnchors = "path.moveAnchors";
constexpr std::string_view kMoveHandle = "path.moveHandle";
constexpr std::string_view kBendSegment = "path.bendSegment";
constexpr std::string_view kConvertPoint = "path.convertPoint";
constexpr std::string_view kAddAnchor = "path.addAnchor";
constexpr std::string_view kDeleteAnchor = "path.deleteAnchor";

// An inclusive bound on coordinates and offsets. The messages in point and offset spell the number
// out, so a change here must be made there too.
constexpr double kLimit = 1000000.0;
constexpr std::string_view kAnswer = "→ {name,path}";

// ---- Parameters ------------------------------------------------------------------------
//
// Every field is read leniently (a value of another type leaves it unset or its default);
// the handler then checks the command's own fields in their order before it reads the
// target, so the summaries list the target first while the checks keep the command's
// order.

// The target every command takes: "name" (any text; the work path when absent or not a
// text) and, with the name "layer", the layer ("layer" when a JSON unsigned integer, else
// the active layer).
struct TargetParams {
  std::string name = "work";
  std::optional<LayerId> layer;
};

// Each record's fields() calls this first, which puts the target at the head of the summary.
template <class Self, class V>
void target_fields(Self& self, V& v) {
  v.opt(Param{.key = "name", .shown = R"(str|"work"|"layer")"}, self.name);
  v.opt(Param{.key = "layer", .note = R"(with "layer": a shape layer's path or a vector mask)"}, self.layer);
}

// A knot's address: absent or not a JSON unsigned integer reads as unset.
constexpr Param subpath_key{.key = "subpath", .shown = "i", .bare = true, .own_type_rule = true};
constexpr Param knot_key{.key = "knot", .shown = "j", .bare = true, .own_type_rule = true};
// Used by the commands that act on a segment, which is addressed by the knot it starts from;
// otherwise the same as knot_key.
constexpr Param leaving_knot_key{.key = "knot", .shown = "j", .bare = true, .note = "the segment leaving it", .own_type_rule = true};

struct MoveAnchorsParams : TargetParams {
  static constexpr std::string_view kNote = kAnswer;
  // Both values stay raw JSON so that move_anchors can check them itself and answer with its own
  // messages.
  json::Value anchors;
  json::Value move;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    target_fields(self, v);
    v.opt(Param{.key = "anchors",
                .shown = "[[subpath,knot],…]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.anchors);
    v.opt(Param{.key = "move",
                .shown = "[dx,dy]",
                .note = "anchors move with their handles; Direct Selection drag",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.move);
  }
};

struct MoveHandleParams : TargetParams {
  static constexpr std::string_view kNote = kAnswer;
  std::optional<std::uint64_t> subpath, knot;
  // Left out, this stays empty, which is neither "in" nor "out", so move_handle refuses it: the
  // handle has no default side.
  std::string handle;
  // Given records presence, which lets the handler tell a missing `to` from a malformed one.
  Given<json::Value> to;
  bool independent = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    target_fields(self, v);
    v.opt(subpath_key, self.subpath);
    v.opt(knot_key, self.knot);
    v.opt(Param{.key = "handle", .words = "in|out"}, self.handle);
    v.opt(Param{.key = "to",
                .shown = "[x,y]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.to);
    v.opt(Param{.key = "independent",
                .note = "a smooth point turns its other handle to stay collinear; independent = ⌥ / Convert Point, "
                        "makes a corner"},
          self.independent);
  }
};

struct BendSegmentParams : TargetParams {
  static constexpr std::string_view kNote = kAnswer;
  std::optional<std::uint64_t> subpath, knot;
  // Left out, `t` means the middle of the segment. Given also keeps whether the key was present
  // and whether its value was taken, so that a value of the wrong type is not mistaken for the
  // default.
  Given<double> t{.value = 0.5};
  json::Value move;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    target_fields(self, v);
    v.opt(subpath_key, self.subpath);
    v.opt(leaving_knot_key, self.knot);
    v.opt(Param{.key = "t", .shown = "0..1", .note = "where it was grabbed", .own_type_rule = true}, self.t);
    v.opt(Param{.key = "move",
                .shown = "[dx,dy]",
                .note = "a straight segment moves with its anchors; a curve reshapes through the "
                        "dragged point",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.move);
  }
};

struct ConvertPointParams : TargetParams {
  static constexpr std::string_view kNote = kAnswer;
  std::optional<std::uint64_t> subpath, knot;
  // Presence selects the result: unset asks for a corner, a point asks for a smooth anchor. A
  // malformed point is therefore refused by convert_point rather than treated as unset.
  std::optional<json::Value> out;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    target_fields(self, v);
    v.opt(subpath_key, self.subpath);
    v.opt(knot_key, self.knot);
    v.opt(Param{.key = "out",
                .shown = "[x,y]",
                .note = "none: corner with retracted handles; given: smooth with this out handle "
                        "and its mirror",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.out);
  }
};

// The summaries' closing remarks about the answer ride on the last field's note, so that
// the text comes out as one run of parentheses after it.
struct AddAnchorParams : TargetParams {
  static constexpr std::string_view kNote = kAnswer;
  std::optional<std::uint64_t> subpath, knot;
  Given<double> t{.value = 0.5};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    target_fields(self, v);
    v.opt(subpath_key, self.subpath);
    v.opt(leaving_knot_key, self.knot);
    // The ") (" sequences in the note are deliberate: the text is set inside one pair of
    // parentheses, and these close it and open the next.
    v.opt(Param{.key = "t",
                .shown = "0<t<1",
                .note = "where on the segment) (a curve is split there without changing its shape and gets a smooth "
                        "anchor; a straight segment gets a corner) (the result also has anchor:{subpath,knot}",
                .own_type_rule = true},
          self.t);
  }
};

struct DeleteAnchorParams : TargetParams {
  static constexpr std::string_view kNote = kAnswer;
  std::optional<std::uint64_t> subpath, knot;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    target_fields(self, v);
    v.opt(subpath_key, self.subpath);
    v.opt(Param{.key = "knot",
                .shown = "j",
                .bare = true,
                .note = "its neighbours are joined, keeping their handles; a subpath's last anchor removes the "
                        "subpath; the path's only anchor is refused) (the result also has subpathRemoved:bool",
                .own_type_rule = true},
          self.knot);
  }
};

// ---- The shared readers ----------------------------------------------------------------

std::unexpected<EngineError> bad(std::string_view id, std::string message) {
  // Returning std::unexpected rather than a full result lets functions with different value types
  // share this, since it converts to any std::expected whose error is an EngineError.
  return std::unexpected(EngineError::invalid_params(id, message));
}

// Accepts -1000000 and 1000000 themselves; NaN and the infinities fail.
bool in_range(double v) { return std::isfinite(v) && std::fabs(v) <= kLimit; }

// Checks presence alone, `subpath` before `knot`. Whether the indices exist in the path is not
// tested here, because the path is not reached until run_edit calls the edit.
std::expected<edit::KnotRef, EngineError> knot_ref(std::string_view id, const std::optional<std::uint64_t>& subpath,
                                                   const std::optional<std::uint64_t>& knot) {
  if (!subpath) return bad(id, "missing `subpath` index");
  if (!knot) return bad(id, "missing `knot` index");
  return edit::KnotRef{*subpath, *knot};
}

// A point: finite, each coordinate at most 1000000 in magnitude.
std::expected<Point, EngineError> point(std::string_view id, std::string_view key, const json::Value& value) {
  const std::optional<Point> p = vector_cmds::pt(value);
  // An unreadable value and an out-of-range coordinate share one message, which names the key so
  // that `to` and `out` can both use this reader.
  if (!p || !in_range(p->x) || !in_range(p->y))
    return bad(id, "`" + std::string(key) + "` must be [x, y] with finite numbers of magnitude at most 1000000");
  return *p;
}

// `move`: an array whose first two elements are such numbers (further ones ignored).
std::expected<Point, EngineError> offset(std::string_view id, const json::Value& value) {
  const json::Array* a = value.if_array();
  // The size test must precede the indexing below. [5, -3, 9] gives the offset (5, -3), while
  // ["5", 0] is refused because its first element is no number.
  if (a != nullptr && a->size() >= 2) {
    const json::Number* x = (*a)[0].if_number();
    const json::Number* y = (*a)[1].if_number();
    if (x != nullptr && y != nullptr && in_range(x->as_f64()) && in_range(y->as_f64()))
      return Point{x->as_f64(), y->as_f64()};
  }
  return bad(id, "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000");
}

// ---- The common run --------------------------------------------------------------------

// The edit applied to the target path: the answer's extra keys, or the edit's message.
using Extra = std::expected<json::Object, std::string>;

json::Value answer(const TargetParams& target, const vector::Path& path, json::Object extra) {
  // `name` and `path` are assigned after the callback's keys and would overwrite extras of the
  // same name, so a callback should not use those two.
  extra.insert_or_assign("name", json::Value(target.name));
  extra.insert_or_assign("path", vector_cmds::path_json(path));
  return json::Value(std::move(extra));
}

// Applies one edit to the target path and returns the answer. `apply` takes a vector::Path& and
// returns an Extra: on success the additional answer keys, on failure a message that is turned
// into InvalidParams under the command's id. Handlers call this last, once their parameters are
// checked, so a malformed request does not start an edit.
template <class F>
std::expected<json::Value, EngineError> run_edit(Session& s, std::string_view id, std::string_view label,
                                                 const TargetParams& target, F&& apply) {
  using Out = std::expected<json::Value, EngineError>;
  std::optional<LayerId> layer;
  // The `layer` parameter counts only with this name. For another name it is ignored and path_mut
  // receives an unset layer.
  if (target.name == "layer") {
    auto chosen = commands::layer_or_active(s, target.layer);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    layer = *chosen;
    const DocState* st = s.active_state();
    const Layer* l = st != nullptr ? st->doc->layer(*layer) : nullptr;
    // A shape layer's path is edited in place on its ShapeLayer, since the layer holds more state
    // that depends on the path. Other kinds of layer fall through to path_mut below.
    if (l != nullptr && l->content.kind() == LayerContent::Kind::Shape) {
      const Locks locks = st->doc->effective_locks(*layer);
      // Tested before s.edit is called, so a locked layer is refused without entering an edit.
      // Just the pixel lock and the full lock are considered here.
      if (locks.pixels || locks.all) return std::unexpected(EngineError::failed("shape layer is locked"));
      // The lambda borrows `layer`, `target` and `apply` by reference, so it may run only while
      // this call is still active; do not store it for later.
      return s.edit(label, [&](Document& d, std::optional<LayerId>&) -> Out {
        // Neither pointer is tested: both dereferences rely on the check above having found this
        // same layer id with Shape content.
        ShapeLayer& shape = *d.layer_mut(*layer)->content.get_if<LayerContent::Shape>();
        Extra extra = apply(shape.path);
        // Returns before the resets below, so a refused edit does not drop the live shape or its
        // raw data.
        if (!extra) return bad(id, std::move(extra.error()));
        // An edited shape is a free path from now on, and an export writes the edited
        // outline rather than the one read from its file.
        shape.live.reset();
        shape.psd_raw = nullptr;
        // Has to come after the path edit and the resets, because render_shape is given the whole
        // shape and the cache must show its new outline.
        shape.cache = render_shape(shape, canvas_geom::render_format(d), image_cmds::canvas_rect(d.width, d.height));
        return answer(target, shape.path, std::move(*extra));
      });
    }
  }
  // Reached for named paths and for layers that are not shapes. The layer branch gets its error
  // from layer_or_active first, so this test mainly serves the other names.
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit(label, [&](Document& d, std::optional<LayerId>&) -> Out {
    // Yields a pointer to the path within the document being edited, hence the double dereference
    // below; a path that cannot be supplied ends the edit with path_mut's own error.
    auto path = vector_cmds::path_mut(d, target.name, layer);
    if (!path) return std::unexpected(std::move(path.error()));
    Extra extra = apply(**path);
    if (!extra) return bad(id, std::move(extra.error()));
    return answer(target, **path, std::move(*extra));
  });
}

// Adapts edits that report nothing beyond success, so their answer holds just `name` and `path`.
// The error text is passed on for run_edit to wrap.
Extra no_extra(const edit::Result& r) {
  if (!r) return std::unexpected(r.error());
  return json::Object{};
}

// ---- The handlers ----------------------------------------------------------------------

std::expected<json::Value, EngineError> move_anchors(Session& s, const MoveAnchorsParams& p) {
  const json::Array* list = p.anchors.if_array();
  // An empty list is refused along with a value that is no array, so the edit is given at least
  // one knot.
  if (list == nullptr || list->empty()) return bad(kMoveAnchors, "`anchors` must list [subpath, knot] pairs");
  std::vector<edit::KnotRef> knots;
  knots.reserve(list->size());
  for (const json::Value& e : *list) {
    const json::Array* pair = e.if_array();
    // The size is tested before either element is read, so a short pair such as [0] gives null
    // pointers and is refused below. Elements past the second are ignored: [0, 2, 9] addresses
    // knot 2 of subpath 0.
    const json::Number* sp = pair != nullptr && pair->size() >= 2 ? (*pair)[0].if_number() : nullptr;
    const json::Number* kn = pair != nullptr && pair->size() >= 2 ? (*pair)[1].if_number() : nullptr;
    // as_u64 gives nothing for a number such as -1, and the dereferences below depend on this
    // test. One bad pair refuses the whole command; pairs are not skipped.
    if (sp == nullptr || kn == nullptr || !sp->as_u64() || !kn->as_u64())
      return bad(kMoveAnchors, "each anchor is [subpath, knot]");
    knots.push_back({*sp->as_u64(), *kn->as_u64()});
  }
  // Read after the anchors, so when both are wrong the message is about `anchors`.
  const auto move = offset(kMoveAnchors, p.move);
  if (!move) return std::unexpected(move.error());
  return run_edit(s, kMoveAnchors, "Drag Anchor Points", p,
                  [&](vector::Path& path) { return no_extra(edit::move_anchors(path, knots, *move)); });
}

std::expected<json::Value, EngineError> move_handle(Session& s, const MoveHandleParams& p) {
  const auto k = knot_ref(kMoveHandle, p.subpath, p.knot);
  if (!k) return std::unexpected(k.error());
  if (p.handle != "in" && p.handle != "out") return bad(kMoveHandle, "`handle` must be \"in\" or \"out\"");
  if (!p.to.given) return bad(kMoveHandle, "missing `to`");
  const auto to = point(kMoveHandle, "to", p.to.value);
  if (!to) return std::unexpected(to.error());
  // The test above leaves two possible words, so anything but "in" is "out" here.
  const edit::HandleSide side = p.handle == "in" ? edit::HandleSide::In : edit::HandleSide::Out;
  return run_edit(s, kMoveHandle, "Drag Direction Point", p, [&](vector::Path& path) {
    return no_extra(edit::move_handle(path, *k, side, p.independent, *to));
  });
}

std::expected<json::Value, EngineError> bend_segment(Session& s, const BendSegmentParams& p) {
  const auto k = knot_ref(kBendSegment, p.subpath, p.knot);
  if (!k) return std::unexpected(k.error());
  // The first half catches a `t` that was present but could not be read, whose value could
  // otherwise pass as the 0.5 default. The range test is negated so that NaN fails it. Both ends,
  // 0 and 1, are accepted, unlike in add_anchor.
  if ((p.t.given && !p.t.taken) || !(p.t.value >= 0.0 && p.t.value <= 1.0))
    return bad(kBendSegment, "`t` must be between 0 and 1");
  const auto move = offset(kBendSegment, p.move);
  if (!move) return std::unexpected(move.error());
  return run_edit(s, kBendSegment, "Drag Segment", p, [&](vector::Path& path) {
    return no_extra(edit::bend_segment(path, *k, *move, p.t.value));
  });
}

std::expected<json::Value, EngineError> convert_point(Session& s, const ConvertPointParams& p) {
  const auto k = knot_ref(kConvertPoint, p.subpath, p.knot);
  if (!k) return std::unexpected(k.error());
  // Stays unset when `out` was left out, and edit::convert_point receives that as the request for
  // a corner with retracted handles.
  std::optional<Point> out;
  if (p.out) {
    const auto read = point(kConvertPoint, "out", *p.out);
    if (!read) return std::unexpected(read.error());
    out = *read;
  }
  return run_edit(s, kConvertPoint, "Convert Point", p,
                  [&](vector::Path& path) { return no_extra(edit::convert_point(path, *k, out)); });
}

std::expected<json::Value, EngineError> add_anchor(Session& s, const AddAnchorParams& p) {
  const auto k = knot_ref(kAddAnchor, p.subpath, p.knot);
  if (!k) return std::unexpected(k.error());
  // The ends are excluded, because at 0 or 1 the new anchor would fall on one the segment already
  // has. Leaving `t` out splits at 0.5.
  if ((p.t.given && !p.t.taken) || !(p.t.value > 0.0 && p.t.value < 1.0))
    return bad(kAddAnchor, "`t` must be strictly between 0 and 1");
  return run_edit(s, kAddAnchor, "Add Anchor Point", p, [&](vector::Path& path) -> Extra {
    const auto made = edit::add_anchor(path, *k, p.t.value);
    if (!made) return std::unexpected(made.error());
    // Reports the address the edit returned for the new anchor, so a caller can select it without
    // searching the path. An anchor made as knot 3 of subpath 0 is answered as
    // {"knot":3,"subpath":0}.
    return json::Object{{"anchor", json::Value(json::Object{{"knot", json::Value(made->knot)},
                                                            {"subpath", json::Value(made->subpath)}})}};
  });
}

std::expected<json::Value, EngineError> delete_anchor(Session& s, const DeleteAnchorParams& p) {
  const auto k = knot_ref(kDeleteAnchor, p.subpath, p.knot);
  if (!k) return std::unexpected(k.error());
  return run_edit(s, kDeleteAnchor, "Delete Anchor Point", p, [&](vector::Path& path) -> Extra {
    const auto removed = edit::delete_anchor(path, *k);
    // Tests whether the deletion succeeded, not the flag it carries: `*removed` is the bool saying
    // that the subpath went too, and false there is still a success.
    if (!removed) return std::unexpected(removed.error());
    return json::Object{{"subpathRemoved", json::Value(*removed)}};
  });
}

}  // namespace

// Ties each parameter record to its handler at compile time. The ids and labels given here repeat
// those the handlers pass to run_edit, so a renamed label has to be changed in both places to stay
// the same.
std::vector<CommandSpec> specs() {
  using commands::command;
  const auto has_doc = color_cmds::has_doc;
  return {
      command<MoveAnchorsParams, move_anchors>(kMoveAnchors, "Drag Anchor Points", {}, has_doc),
      command<MoveHandleParams, move_handle>(kMoveHandle, "Drag Direction Point", {}, has_doc),
      command<BendSegmentParams, bend_segment>(kBendSegment, "Drag Segment", {}, has_doc),
      command<ConvertPointParams, convert_point>(kConvertPoint, "Convert Point", {}, has_doc),
      command<AddAnchorParams, add_anchor>(kAddAnchor, "Add Anchor Point", {}, has_doc),
      command<DeleteAnchorParams, delete_anchor>(kDeleteAnchor, "Delete Anchor Point", {}, has_doc),
  };
}

}  // namespace brevanto::path_edit_cmds
