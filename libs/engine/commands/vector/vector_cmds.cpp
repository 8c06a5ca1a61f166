/*
 * Implements the commands that list, read, store, delete, rename, fill and stroke vector paths,
 * and that turn paths into selections and selections into paths or shape layers. specs() binds
 * each parameter record to its handler and joins these rows with the ones other functions supply.
 * A handler checks its parameters, resolves the path or layer it needs through the session, and
 * makes its own document changes in a lambda given to Session::edit. Fill and selection rasterize
 * a path into a float coverage mask, while stroke flattens it into polylines for the brush
 * renderer. The opposite direction goes through traced_selection, which serves both the work path
 * and the new shape layer.
 */
#include "engine/commands/vector/vector_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "algo/selection/feather.hpp"
#include "algo/selection/mask.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "base/unicode_case.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/fill_blend.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/select/selection_cmds.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/commands/vector/path_more.hpp"
#include "engine/editing/paths.hpp"
#include "engine/commands/vector/shape_cmds.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "paint/dynamics/builder.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "vector/flatten.hpp"
#include "vector/shape_render.hpp"
#include "vector/trace.hpp"

namespace brevanto::vector_cmds {

namespace {

using commands::Param;
using Result = std::expected<json::Value, EngineError>;

// The ids that the handlers put into their parameter errors. specs() spells "path.set" and
// "path.rename" again as literals, so a change to either id has to be made in both places;
// kToSelection is used there directly.
constexpr std::string_view kSet = "path.set";
constexpr std::string_view kRename = "path.rename";
constexpr std::string_view kToSelection = "path.toSelection";

// Builds an invalid-parameters error already wrapped in std::unexpected, so a handler can return
// it directly whatever value type its std::expected has.
std::unexpected<EngineError> bad(std::string_view id, std::string message) {
  return std::unexpected(EngineError::invalid_params(id, message));
}

// Sums the knots of the subpaths in 64 bits: subpaths of 4 and 3 knots give 7, and a path without
// subpaths gives 0.
std::uint64_t knot_count(const vector::Path& path) {
  std::uint64_t n = 0;
  for (const vector::Subpath& sp : path.subpaths) n += sp.knots.size();
  return n;
}

// The answer has to stay a JSON object, because path_list adds a "name" key to it through
// if_object() without testing the pointer.
json::Value counts(const vector::Path& path) {
  return json::Value(json::Object{{"knots", json::Value(knot_count(path))},
                                  {"subpaths", json::Value(static_cast<std::uint64_t>(path.subpaths.size()))}});
}

// The common answer of path.info and path.set. The name is the one the caller used, not one read
// back from the document.
json::Value name_and_path(const std::string& name, const vector::Path& path) {
  return json::Value(json::Object{{"name", json::Value(name)}, {"path", path_json(path)}});
}

// ---- path.list -------------------------------------------------------------------------

constexpr std::string_view kListNote =
    "→ {paths:[{name,knots,subpaths}],workPath,clippingPath,layerPath (active layer's shape path / vector mask)}";

// Reads the document without an edit. A work path, clipping path or layer path that does not exist
// is answered as a default json::Value under its key, so the four keys are there in every
// successful answer.
Result path_list(Session& s, const commands::NoParamsNoted<kListNote>&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& d = *st->doc;
  json::Array paths;
  for (const NamedPath& p : d.paths) {
    json::Value row = counts(p.path);
    row.if_object()->insert_or_assign("name", json::Value(p.name));
    paths.push_back(std::move(row));
  }
  // Stays a default value when there is no active layer, when its id finds no layer, or when the
  // layer has neither a shape path nor a vector mask.
  json::Value layer_path;
  if (const Layer* l = st->active_layer ? d.layer(*st->active_layer) : nullptr) {
    const vector::Path* path = nullptr;
    std::string kind, suffix;
    // The shape's own path comes first: a shape layer that also has a vector mask is reported as
    // "shape", and its mask is left out.
    if (const ShapeLayer* shape = l->content.get_if<LayerContent::Shape>()) {
      path = &shape->path, kind = "shape", suffix = " Shape Path";
    } else if (l->vector_mask) {
      path = &l->vector_mask->path, kind = "vectorMask", suffix = " Vector Mask";
    }
    // path borrows from the document, so its knots are counted here and not copied.
    if (path != nullptr)
      layer_path = json::Value(json::Object{{"kind", json::Value(kind)},
                                            {"knots", json::Value(knot_count(*path))},
                                            {"layer", json::Value(l->id.value)},
                                            {"name", json::Value(l->name + suffix)}});
  }
  // The clipping path is held by name and flatness, not by geometry. path_delete and path_rename
  // keep that name in step with the saved paths.
  json::Value clipping;
  if (d.clipping_path)
    clipping = json::Value(json::Object{{"flatness", json::Value(static_cast<double>(d.clipping_path->flatness))},
                                        {"name", json::Value(d.clipping_path->name)}});
  return json::Value(json::Object{{"clippingPath", std::move(clipping)},
                                  {"layerPath", std::move(layer_path)},
                                  {"paths", json::Value(std::move(paths))},
                                  {"workPath", d.work_path ? counts(*d.work_path) : json::Value()}});
}

// ---- path.info -------------------------------------------------------------------------

// "name" as every path command takes it: a text, else the work path ("work").
struct InfoParams {
  static constexpr std::string_view kNote = "→ {name,path}";
  std::string name = "work";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = R"(str|"work"|"layer")"}, self.name);
  }
};

// There is no test for an open document here; a failure to find the path comes back as the error
// of resolve_path and is passed on as it is.
Result path_info(Session& s, const InfoParams& p) {
  auto path = resolve_path(s, p.name);
  if (!path) return std::unexpected(std::move(path.error()));
  return name_and_path(p.name, *path);
}

// ---- path.set --------------------------------------------------------------------------

struct SetParams {
  std::string name = "work";
  std::optional<json::Value> path;
  // Without an op the new path replaces the stored one. With an op its subpaths are appended to
  // the stored path, each of them set to that op.
  std::optional<std::string> op;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = R"(str|"work")"}, self.name);
    // Given to v(...) and not to v.opt(...): path_set dereferences the path without a test, so the
    // key has to be filled before the handler runs.
    v(Param{.key = "path", .shown = "{…}", .own_type_rule = true, .takes = record::json_type::map},
      self.path);
    v.opt(Param{.key = "op",
                .note = "append to the existing path with this op instead of replacing",
                .words = "combine|subtract|intersect|exclude"},
          self.op);
  }
};

// `current` followed by the subpaths of `added` under `op` when there is both a current
// path and an operation; else `added` as it stands.
vector::Path combined(const vector::Path* current, vector::Path added, std::optional<vector::PathOp> op) {
  // When nothing is stored yet the op is dropped, and the added subpaths keep whatever op they
  // arrived with.
  if (current == nullptr || !op) return added;
  // Works on a copy, so a caller may assign the result to the same path that current points at. A
  // current path of two subpaths and one added under "subtract" give three, of which only the last
  // has its op changed here.
  vector::Path out = *current;
  for (vector::Subpath& sp : added.subpaths) {
    sp.op = *op;
    out.subpaths.push_back(std::move(sp));
  }
  return out;
}

// Parses the path and the op before the document is looked at, so malformed input is refused
// without starting an edit. The edit then stores the result as the work path, over the saved path
// of that name, or as a new saved path.
Result path_set(Session& s, const SetParams& p) {
  auto parsed = parse_path(*p.path);
  if (!parsed) return bad(kSet, std::move(parsed.error()));
  std::optional<vector::PathOp> op;
  if (p.op) {
    op = op_from(*p.op);
    if (!op) return bad(kSet, "unknown op `" + *p.op + "`");
  }
  const bool work = names_work_path(p.name);
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit(work ? "Work Path" : "Save Path", [&](Document& d, std::optional<LayerId>&) -> Result {
    // The answer holds the path as stored, which is what the name now finds (a saved
    // path named "layer" is stored under that name; reading "layer" back would give the
    // active layer's own path instead).
    if (work) {
      // parsed is captured by reference and moved from, so the lambda must not run more than once
      // for a call. The same holds for the two branches below.
      d.work_path = combined(d.work_path ? &*d.work_path : nullptr, std::move(*parsed), op);
      return name_and_path(p.name, *d.work_path);
    }
    for (NamedPath& saved : d.paths)
      if (saved.name == p.name) {
        // Names are compared exactly and the first match is taken, so the lookup counts on names
        // being unique; path_rename refuses duplicates for the same reason.
        saved.path = combined(&saved.path, std::move(*parsed), op);
        // Dropped together with the geometry it was stored with. path_rename leaves it in place,
        // since a rename does not alter the path itself.
        saved.psd_raw = nullptr;
        return name_and_path(p.name, saved.path);
      }
    // No saved path has this name, so one is added at the end of the list and any op is ignored.
    // The answer reads it back from the list because parsed has been moved from by then.
    d.paths.push_back(NamedPath{p.name, std::move(*parsed), nullptr});
    return name_and_path(p.name, d.paths.back().path);
  });
}

// ---- path.delete -----------------------------------------------------------------------

struct NameParams {
  std::string name = "work";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = R"(str|"work")"}, self.name);
  }
};

// Removes the work path, or the saved paths with the given name. A name that finds nothing is an
// error returned from within the edit.
Result path_delete(Session& s, const NameParams& p) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit("Delete Path", [&](Document& d, std::optional<LayerId>&) -> Result {
    if (names_work_path(p.name)) {
      if (!d.work_path) return std::unexpected(EngineError::failed("no work path"));
      d.work_path.reset();
      return json::Value();
    }
    // std::erase_if removes every entry with this name, and comparing the sizes tells whether
    // there was one.
    const std::size_t before = d.paths.size();
    std::erase_if(d.paths, [&](const NamedPath& saved) { return saved.name == p.name; });
    if (d.paths.size() == before)
      return std::unexpected(EngineError::failed("no path named \"" + p.name + "\""));
    // The clipping path refers to a saved path by name, so it is cleared with that path; otherwise
    // it would name one that is gone.
    if (d.clipping_path && d.clipping_path->name == p.name) d.clipping_path.reset();
    return json::Value();
  });
}

// ---- path.rename -----------------------------------------------------------------------

struct RenameParams {
  static constexpr std::string_view kNote = "(renaming the work path saves it)";
  std::string name = "work";
  // Empty until the record is filled, and path_rename dereferences it in its first line. This is
  // why "to" goes to v(...) while "name" goes to v.opt(...).
  std::optional<std::string> to;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = R"(str|"work")"}, self.name);
    v("to", self.to);
  }
};

// Renames a saved path, or turns the work path into a saved one. Either way the new name must be
// non-empty, must not stand for the work path and must not be taken already.
Result path_rename(Session& s, const RenameParams& p) {
  if (p.to->empty()) return bad(kRename, "missing `to`");
  const std::string& to = *p.to;
  // "Work Path" is matched exactly but "work" in any ASCII case, so "WORK" is refused and "Works"
  // is accepted. A saved path under such a name could not be told apart from the work path.
  if (to == "Work Path" || unicode::ascii_equal_ignoring_case(to, "work"))
    return bad(kRename, "`to` cannot name the work path");
  const bool from_work = names_work_path(p.name);
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit(from_work ? "Save Path" : "Rename Path", [&](Document& d, std::optional<LayerId>&) -> Result {
    // Checked before anything is changed. The path being renamed is in the list too, so giving it
    // the name it already has is refused as a duplicate.
    for (const NamedPath& saved : d.paths)
      if (saved.name == to) return std::unexpected(EngineError::failed("a path named \"" + to + "\" already exists"));
    if (from_work) {
      if (!d.work_path) return std::unexpected(EngineError::failed("no work path"));
      // The optional still holds a moved-from path after this line, so it has to be reset as well
      // for the document to have no work path.
      d.paths.push_back(NamedPath{to, std::move(*d.work_path), nullptr});
      d.work_path.reset();
    } else {
      // A pointer into d.paths, valid because the list neither grows nor shrinks before its last
      // use.
      NamedPath* found = nullptr;
      for (NamedPath& saved : d.paths)
        if (saved.name == p.name) {
          found = &saved;
          break;
        }
      if (found == nullptr) return std::unexpected(EngineError::failed("no path named \"" + p.name + "\""));
      found->name = to;
      // The clipping path follows the rename. The comparison uses p.name, as found->name already
      // holds the new name here.
      if (d.clipping_path && d.clipping_path->name == p.name) d.clipping_path->name = to;
    }
    return json::Value(json::Object{{"name", json::Value(to)}});
  });
}

// ---- path.toSelection ------------------------------------------------------------------

struct ToSelectionParams {
  std::string name = "work";
  double feather = 0.0;
  bool anti_alias = true;
  std::string mode = "replace";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = R"(str|"work"|"layer")"}, self.name);
    v.opt(Param{.key = "feather", .shown = "px"}, self.feather);
    v.opt("antiAlias", self.anti_alias);
    v.opt(Param{.key = "mode", .words = "replace|add|subtract|intersect"}, self.mode);
  }
};

// The path's coverage over the canvas: the fill rasterizer at 0.01 px, made hard at 0.5
// without anti-aliasing, feathered when asked; merged into the selection by the mode.
Result path_to_selection(Session& s, const ToSelectionParams& p) {
  // A feather beyond the selection commands' range would size the blur by an outside
  // number; it is refused as the lasso refuses it.
  if (!(std::isfinite(p.feather) && p.feather <= 1000.0))
    return bad(kToSelection, "feather must be a number in 0..1000");
  // Success here also has to mean that a document is active, because the next step dereferences
  // active_state() without a test.
  auto path = resolve_path(s, p.name);
  if (!path) return std::unexpected(std::move(path.error()));
  const Document& d = *s.active_state()->doc;
  const Rect canvas = image_cmds::canvas_rect(d.width, d.height);
  // Room for the coverage and the selection built from it (and the blur's copy), asked
  // first so that a canvas too large for memory is refused rather than aborting.
  const std::uint64_t n = static_cast<std::uint64_t>(canvas.width()) * static_cast<std::uint64_t>(canvas.height());
  // Asks for two values per canvas pixel, or three with a feather: a canvas of 4000 by 3000 has
  // 12,000,000 pixels and asks for 24,000,000 or 36,000,000.
  if (auto room = allocation::capacity((p.feather > 0.0 ? 3 : 2) * n, "the path's selection"); !room)
    return std::unexpected(std::move(room.error()));
  const raster::Rasterizer r = fill_rasterizer(*path, 0.01);
  std::vector<float> mask = r.render(canvas);
  // The threshold has to come before the feather, since afterwards it would turn the soft edge
  // hard again. A coverage of exactly 0.5 counts as inside.
  if (!p.anti_alias)
    for (float& c : mask) c = c >= 0.5f ? 1.0f : 0.0f;
  // Only a radius above zero blurs; with any other value the mask stays as rendered.
  if (p.feather > 0.0) {
    // feather returns another vector type, so its values are copied back into mask, which
    // set_selection receives in either case.
    const UninitVector<float> soft = selection::feather(mask, d.width, d.height, static_cast<float>(p.feather));
    mask.assign(soft.begin(), soft.end());
  }
  return selection_cmds::set_selection(s, "Make Selection", canvas, mask, selection::mode_named(p.mode));
}

// ---- select.toWorkPath -----------------------------------------------------------------

struct ToWorkPathParams {
  static constexpr std::string_view kNote = "→ {subpaths,knots}";
  double tolerance = 2.0;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "tolerance", .shown = "0.5..10 px"}, self.tolerance);
  }
};

// The selection's coverage over the canvas traced into a path; the tolerance is clamped to
// 0.5..10 (2 when it is not finite).
std::expected<vector::Path, EngineError> traced_selection(const Session& s, double tolerance) {
  // The finite test comes first because NaN compares false with both limits and would pass through
  // std::clamp. A tolerance of 0.1 becomes 0.5 and 50 becomes 10, while infinity becomes 2 and not
  // 10.
  tolerance = std::isfinite(tolerance) ? std::clamp(tolerance, 0.5, 10.0) : 2.0;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  if (!doc.selection) return std::unexpected(EngineError::failed("no selection"));
  const Rect canvas = image_cmds::canvas_rect(doc.width, doc.height);
  const std::uint64_t n = static_cast<std::uint64_t>(canvas.width()) * static_cast<std::uint64_t>(canvas.height());
  // Covers the coverage mask alone. The tracer's need depends on the mask's content, so it can
  // only be asked for once the mask exists.
  if (auto room = allocation::capacity(n, "the selection's outline"); !room)
    return std::unexpected(std::move(room.error()));
  const std::vector<float> mask = selection::mask_from_surface(&*doc.selection, canvas);
  // The tracer's links and contour points (about 40 bytes per boundary cell), asked first:
  // a finely broken selection has a boundary cell at nearly every pixel.
  const std::uint64_t links = trace::link_count(mask, canvas, 0.0f);
  // Keeps the product 10 * links below from wrapping around, which would turn a huge request into
  // a small one that passes.
  if (links > std::numeric_limits<std::uint64_t>::max() / 10)
    return std::unexpected(allocation::error("the selection's outline"));
  // Ten values of four bytes make the 40 bytes for each link: 1,000,000 links ask for 10,000,000
  // values, or 40 MB.
  if (auto room = allocation::capacity(10 * links, "the selection's outline"); !room)
    return std::unexpected(std::move(room.error()));
  // The threshold of 0 has to be the one given to link_count above, or the room asked for would
  // not belong to this outline.
  return trace::trace_mask(mask, canvas, 0.0f, tolerance);
}

// The traced selection replaces any earlier work path.
Result select_to_work_path(Session& s, const ToWorkPathParams& p) {
  // All refusals of the tracing happen before the edit begins, so a missing selection or a lack of
  // memory leaves the old work path alone.
  auto path = traced_selection(s, p.tolerance);
  if (!path) return std::unexpected(std::move(path.error()));
  vector::Path traced = std::move(*path);
  // Counted now because the edit moves the path away; the edit's own answer is empty and is used
  // only for its error.
  const json::Value answer = counts(traced);
  auto done = s.edit("Make Work Path", [&](Document& d, std::optional<LayerId>&) -> Result {
    d.work_path = std::move(traced);
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return answer;
}

// ---- path.fill -------------------------------------------------------------------------

struct FillParams {
  std::string name = "work";
  std::optional<LayerId> layer;
  // Kept as JSON until path_fill turns it into a color, because it may be a string or a sequence
  // and falls back on the foreground color of the session.
  json::Value color;
  double opacity = 100.0;
  std::string mode = "normal";
  double feather = 0.0;
  bool anti_alias = true;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = R"(str|"work"|"layer")"}, self.name);
    v.opt(Param{.key = "layer", .note = "pixel layer, default active"}, self.layer);
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb"=foreground)",
                .bare = true,
                .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v.opt(Param{.key = "opacity", .shown = "0..100"}, self.opacity);
    v.opt(Param{.key = "mode", .shown = R"("normal|multiply|…")"}, self.mode);
    v.opt(Param{.key = "feather", .shown = "px"}, self.feather);
    v.opt("antiAlias", self.anti_alias);
  }
};

constexpr std::string_view kFill = "path.fill";

// The feather the coverage commands take: finite and at most 1000 (a larger radius would
// size the blur and the region by an outside number).
bool usable_feather(double f) { return std::isfinite(f) && f <= 1000.0; }

// The part of the canvas a fill reads and writes: the path's bounds (one pixel more on the
// right and bottom) grown by three feather radii and a pixel, within the canvas; the whole
// canvas for an inverted path or one without bounds.
Rect fill_region(const raster::Rasterizer& r, double feather, const Rect& canvas) {
  // The optional bounds are read as left, top, right, bottom in path coordinates, which may lie
  // far outside the canvas.
  const auto& b = r.bounds();
  if (r.inverted() || !b) return canvas;
  // Converting a double outside the range of int32 is undefined in C++, so the value is clamped to
  // that range before the cast.
  auto sat = [](double v) {
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  // Held in 64 bits, so that neither the extra pixel nor the margin can overflow at the ends of
  // the int32 range.
  const std::int64_t x0 = sat(std::floor((*b)[0])), y0 = sat(std::floor((*b)[1]));
  const std::int64_t x1 = std::int64_t(sat(std::ceil((*b)[2]))) + 1, y1 = std::int64_t(sat(std::ceil((*b)[3]))) + 1;
  if (!(x0 < x1 && y0 < y1)) return canvas;
  // The margin gives the blur room to fade out. For a feather of 2.5 the radius is rounded up to 3
  // and the margin is 10; bounds from 20.3 to 40.6 become 20 to 42 and then 10 to 52, cut to 50 on
  // a canvas 50 wide.
  const std::int64_t m = 3 * static_cast<std::int64_t>(std::ceil(std::max(feather, 0.0))) + 1;
  const std::int64_t l = std::max<std::int64_t>(x0 - m, 0), t = std::max<std::int64_t>(y0 - m, 0);
  const std::int64_t rr = std::min<std::int64_t>(x1 + m, canvas.width()), bb = std::min<std::int64_t>(y1 + m, canvas.height());
  // The grown bounds miss the canvas altogether. path_fill takes the empty rectangle as nothing to
  // paint, unlike the fallbacks above, which return the whole canvas.
  if (l >= rr || t >= bb) return Rect{0, 0, 0, 0};
  return Rect{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(rr),
              static_cast<std::int32_t>(bb)};
}

// Renders the path's coverage over fill_region, shapes it by threshold, feather and selection, and
// blends the color through it into the layer. Path, color and target layer are settled before the
// edit; locks and the kind of layer are checked inside it.
Result path_fill(Session& s, const FillParams& p) {
  if (!usable_feather(p.feather)) return bad(kFill, "feather must be a number in 0..1000");
  auto path = resolve_path(s, p.name);
  if (!path) return std::unexpected(std::move(path.error()));
  const Rgba fg = s.tool.foreground;
  const Rgba c = commands::color_value(p.color, fg);
  // Turns a percentage into a factor within 0..1: 50 gives 0.5, 150 gives 1, and a value that is
  // not finite counts as fully opaque.
  const float opacity = static_cast<float>(std::clamp(std::isfinite(p.opacity) ? p.opacity / 100.0 : 1.0, 0.0, 1.0));
  // A mode name that is not recognized is painted as Normal and not reported as an error.
  const BlendMode mode = commands::blend_from_str(p.mode).value_or(BlendMode::Normal);
  auto target = commands::layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  return s.edit("Fill Path", [&](Document& d, std::optional<LayerId>&) -> Result {
    const raster::Rasterizer r = fill_rasterizer(*path, 0.01);
    const Rect region = fill_region(r, p.feather, image_cmds::canvas_rect(d.width, d.height));
    // Comes before layer_mut, so a locked layer is refused before it is opened for writing.
    if (auto unlocked = commands::check_pixels_unlocked(d, *target); !unlocked)
      return std::unexpected(std::move(unlocked.error()));
    Layer* l = d.layer_mut(*target);
    const Locks locks = d.effective_locks(*target);
    Surface* surface = l->content.get_if<LayerContent::Raster>();
    if (surface == nullptr) return std::unexpected(EngineError::failed("Fill Path needs a pixel layer"));
    // Succeeds without painting. It stands after the lock and layer checks, so a path off the
    // canvas is still refused on a locked layer or one without pixels.
    if (region.is_empty()) return json::Value();
    const std::uint64_t n = static_cast<std::uint64_t>(region.width()) * static_cast<std::uint64_t>(region.height());
    // Three values per pixel of the region, or four with a feather. A region of 200 by 100 asks
    // for 60,000 or 80,000, however large the canvas is.
    if (auto room = allocation::capacity((p.feather > 0.0 ? 4 : 3) * n, "the path's fill"); !room)
      return std::unexpected(std::move(room.error()));
    std::vector<float> mask = r.render(region);
    if (!p.anti_alias)
      for (float& v : mask) v = v >= 0.5f ? 1.0f : 0.0f;
    if (p.feather > 0.0) {
      // The mask covers the region and not the canvas, so the region's width and height have to be
      // passed here for the rows to line up.
      const UninitVector<float> soft = selection::feather(mask, static_cast<std::uint32_t>(region.width()),
                                                          static_cast<std::uint32_t>(region.height()),
                                                          static_cast<float>(p.feather));
      mask.assign(soft.begin(), soft.end());
    }
    // Both masks cover the same region, so equal indices mean the same pixel; coverages of 0.5 and
    // 0.5 give 0.25. Multiplying after the feather keeps the blur from spreading paint beyond the
    // selection.
    if (d.selection) {
      const std::vector<float> sel = selection::mask_from_surface(&*d.selection, region);
      for (std::size_t i = 0; i < mask.size(); ++i) mask[i] *= sel[i];
    }
    // The finished mask becomes a Surface because blend_into takes its coverage in that form.
    const Surface coverage = selection::surface_from_masks(region, mask, std::nullopt, selection::Mode::Replace);
    fill_cmds::BlendOptions o;
    o.opacity = opacity;
    o.mode = mode;
    o.preserve_transparency = locks.transparency;
    auto done = fill_cmds::blend_into(*surface, region, {c[0], c[1], c[2], c[3]}, &coverage, o);
    if (!done) return std::unexpected(std::move(done.error()));
    surface->prune();
    return json::Value();
  });
}


// ---- path.stroke -----------------------------------------------------------------------

struct StrokeParams {
  static constexpr std::string_view kNote = "(current brush settings otherwise)";
  std::string name = "work";
  std::optional<LayerId> layer;
  std::string tool = "brush";
  // Left empty, each of these keeps the value of the current brush. The color is different: it
  // comes from the parameter or the foreground color and replaces the brush's own.
  std::optional<double> size, hardness, opacity;
  json::Value color;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = R"(str|"work"|"layer")"}, self.name);
    v.opt(Param{.key = "layer", .note = "pixel layer"}, self.layer);
    v.opt(Param{.key = "tool", .words = "brush|pencil|eraser"}, self.tool);
    v.opt(Param{.key = "size", .shown = "0.5..5000 px"}, self.size);
    v.opt(Param{.key = "hardness", .shown = "0..1"}, self.hardness);
    v.opt(Param{.key = "opacity", .shown = "0..100"}, self.opacity);
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb"=foreground)",
                .bare = true,
                .takes = record::json_type::string | record::json_type::sequence},
          self.color);
  }
};

constexpr std::string_view kStroke = "path.stroke";

// A brush stroke along every subpath with a copy of the current brush (no smoothing, so the
// stroke follows the path), through the stroke renderer of the brush commands; a closed
// subpath's stroke returns to its first point. The answer is the union of what the strokes
// changed.
Result path_stroke(Session& s, const StrokeParams& p) {
  auto path = resolve_path(s, p.name);
  if (!path) return std::unexpected(std::move(path.error()));
  // Asked with an empty object, so no parameter of this command reaches the brush commands' own
  // parsing; the overrides are applied to the copy below.
  auto current = brush_cmds::resolve_brush(s, json::Value(json::Object{}), kStroke);
  if (!current) return std::unexpected(std::move(current.error()));
  brush::BrushSettings b = std::move(*current);
  // As the brush commands read them: a size below half a pixel and a hardness outside 0..1
  // mean nothing to the dab shapes. The opacity is clamped by the renderer.
  if (p.size) b.size = std::fmax(static_cast<float>(*p.size), 0.5f);
  if (p.hardness) b.hardness = std::clamp(static_cast<float>(*p.hardness), 0.0f, 1.0f);
  if (p.opacity) b.opacity = static_cast<float>(*p.opacity / 100.0);
  b.color = commands::color_value(p.color, s.tool.foreground);
  b.erase = p.tool == "eraser";
  b.smoothing.amount = 0.0f;
  // Comes after the hardness parameter and overrides it: a pencil with a hardness of 0.3 still
  // strokes at 1.
  if (p.tool == "pencil")
    b.hardness = 1.0f;
  else if (p.tool != "brush" && p.tool != "eraser")
    return bad(kStroke, "unknown tool `" + p.tool + "` (brush|pencil|eraser)");
  // Runs once all overrides are in, so it judges the brush that will really be used, not just the
  // stored settings.
  if (auto ok = brush_cmds::validate_brush(b, kStroke); !ok) return std::unexpected(std::move(ok.error()));
  // One polyline per subpath, flattened before the edit because the geometry does not depend on
  // the layer.
  std::vector<curves::Polyline> lines;
  for (const vector::Subpath& sp : path->subpaths) lines.push_back(curves::flatten_subpath(sp, 0.1));
  auto target = commands::layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  const Rgba background = s.tool.background;
  // A stroke at no opacity paints nothing and records no step: its edit is abandoned once
  // the layer's refusals have been checked, and it answers no damage.
  bool painted_nothing = false;
  // Abandoning the edit takes an error, and the flag is what later tells this harmless case from a
  // real failure.
  const auto nothing = [&] {
    painted_nothing = true;
    return std::unexpected(EngineError::failed("Stroke Path painted nothing"));
  };
  auto damage = s.edit("Stroke Path", [&](Document& d, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
    if (auto unlocked = commands::check_pixels_unlocked(d, *target); !unlocked)
      return std::unexpected(std::move(unlocked.error()));
    Layer* l = d.layer_mut(*target);
    const Locks locks = d.effective_locks(*target);
    Surface* surface = l->content.get_if<LayerContent::Raster>();
    if (surface == nullptr) return std::unexpected(EngineError::failed("Stroke Path needs a pixel layer"));
    // With transparency locked, an eraser becomes a brush that paints the background color, since
    // erasing would alter the alpha the lock protects. This changes the b declared outside the
    // lambda.
    if (locks.transparency && b.erase) {
      b.erase = false;
      b.color = background;
    }
    // Written as a negated comparison so that NaN also ends up here; a test for <= 0 would let it
    // through.
    if (!(b.opacity > 0.0f)) return nothing();
    const Surface* selection = d.selection ? &*d.selection : nullptr;
    const Rect canvas = image_cmds::canvas_rect(d.width, d.height);
    Rect changed{0, 0, 0, 0};
    for (const curves::Polyline& line : lines) {
      // Needed for the closing step below too, as points.front() is undefined on an empty vector.
      if (line.points.empty()) continue;
      std::vector<paint::StrokePoint> points;
      points.reserve(line.points.size() + 1);
      for (const auto& [x, y] : line.points) points.push_back(paint::StrokePoint{.x = x, .y = y});
      // Repeats the first point to draw the last side: a closed triangle of three points is
      // stroked through four.
      if (line.closed) points.push_back(points.front());
      // Starts at zero for each subpath, so the limit applies to each one separately and not to
      // the whole path.
      std::uint64_t dabs = 0;
      const Rect r = paint::render::render_stroke(*surface, b, points, selection, locks.transparency, 1.0f, canvas, &dabs);
      // The renderer stops placing dabs at its limit; a stroke cut there is refused rather
      // than left short without a word.
      if (dabs >= paint::dynamics::kMaxStrokeDabs)
        return std::unexpected(EngineError::failed(
            "Could not stroke the path: a subpath needs more than " + std::to_string(paint::dynamics::kMaxStrokeDabs) +
            " brush dabs; use a larger brush spacing or size, or a shorter path"));
      // changed starts as an empty rectangle at the origin. The first result replaces it, because
      // a union with it could stretch the damage to the canvas corner.
      if (changed.x0 >= changed.x1 || changed.y0 >= changed.y1)
        changed = r;
      else if (!r.is_empty())
        changed = Rect::union_(changed, r);
    }
    return changed;
  });
  // Turns the abandoned edit back into a success with an empty rectangle. It has to precede the
  // next test, which would report it as an error.
  if (!damage && painted_nothing) damage = Rect{0, 0, 0, 0};
  if (!damage) return std::unexpected(std::move(damage.error()));
  // Answered as left, top, width and height: edges of 10, 20, 50 and 80 give 10, 20, 40 and 60.
  // The lower limit of 0 keeps an empty rectangle from showing a negative size.
  const Rect& r = *damage;
  return json::Value(json::Object{{"damage", json::Array{json::Value(r.x0), json::Value(r.y0),
                                                         json::Value(std::max(r.x1 - r.x0, 0)),
                                                         json::Value(std::max(r.y1 - r.y0, 0))}}});
}

// ---- select.convertToShape -------------------------------------------------------------

struct ToShapeParams {
  static constexpr std::string_view kNote = "→ shape.info";
  double tolerance = 2.0;
  // Held as plain JSON because selection_to_shape does not read them; it hands them on to
  // create_shape as they came.
  std::optional<json::Value> fill, name, stroke;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "tolerance", .shown = "px"}, self.tolerance);
    v.opt(Param{.key = "fill",
                .shown = R"("#rrggbb"=foreground)",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::sequence},
          self.fill);
    v.opt(Param{.key = "name", .shown = "str", .takes = record::json_type::string}, self.name);
    v.hidden("stroke", self.stroke);
  }
};

// The traced selection as a new shape layer, made by the shape creation with the given
// "fill", "name" and "stroke"; the work path is not touched.
Result selection_to_shape(Session& s, const ToShapeParams& p) {
  // The same tracing as for select.toWorkPath, so the tolerance is clamped alike and the refusals
  // are the same.
  auto traced = traced_selection(s, p.tolerance);
  if (!traced) return std::unexpected(std::move(traced.error()));
  // create_shape takes its input as one JSON parameter object, so the traced path is written in
  // the form the path commands answer with.
  json::Object params{{"kind", json::Value("path")}, {"path", path_json(*traced)}};
  // Goes through pointers to the optionals: *value asks whether one was given and **value is its
  // content. Keys that were not given are left out, so create_shape decides what their absence
  // means.
  for (const auto& [key, value] : {std::pair{"fill", &p.fill}, {"name", &p.name}, {"stroke", &p.stroke}})
    if (*value) params.insert_or_assign(key, **value);
  return create_shape(s, json::Value(std::move(params)));
}
}  // namespace

// Collects the command rows by appending one group after another, starting from the shape
// commands. The order of the blocks is the order of the returned list, so moving a block changes
// that order.
std::vector<CommandSpec> specs() {
  using commands::command;
  const auto has_doc = color_cmds::has_doc;
  // Static, so the text is built on the first call only and stays alive after this function has
  // returned.
  static const std::string set_summary = commands::schema_of<SetParams>()->summary + ". " + std::string(kPathFragment);
  std::vector<CommandSpec> rows = shape_specs();
  std::vector<CommandSpec> paths = {
      command<commands::NoParamsNoted<kListNote>, path_list>("path.list", "List Paths", {}, has_doc, std::nullopt,
                                                              false),
      command<InfoParams, path_info>("path.info", "Path Info", {}, has_doc, std::nullopt, false),
      // The summary ends with the path form, as every command taking a whole path shows it,
      // joined by ". " where a record's note would follow the braces after a space.
      commands::with_summary(command<SetParams, path_set>("path.set", "Set Path", {}, has_doc), set_summary),
      command<NameParams, path_delete>("path.delete", "Delete Path", {}, has_doc)};
  // Moves the rows out of a local vector that is not read again, which spares copying each spec.
  std::ranges::move(paths, std::back_inserter(rows));
  std::ranges::move(transform_and_clipping_specs(), std::back_inserter(rows));
  std::ranges::move(style_specs(), std::back_inserter(rows));
  // Fill and stroke need a layer and making a work path needs a selection, so these rows carry
  // narrower enabling tests than has_doc. The handlers check for themselves as well and do not
  // rely on the tests.
  std::vector<CommandSpec> later = {
      command<RenameParams, path_rename>("path.rename", "Rename Path", {}, has_doc),
      command<ToSelectionParams, path_to_selection>(kToSelection, "Make Selection from Path", {}, has_doc,
                                                    "Cmd+Enter"),
      command<ToWorkPathParams, select_to_work_path>("select.toWorkPath", "Make Work Path", {}, has_selection),
      command<FillParams, path_fill>(kFill, "Fill Path", {}, layer_style::has_layer),
      command<StrokeParams, path_stroke>(kStroke, "Stroke Path", {}, layer_style::has_layer)};
  std::ranges::move(later, std::back_inserter(rows));
  std::ranges::move(vector_mask_specs(), std::back_inserter(rows));
  std::ranges::move(combine_specs(), std::back_inserter(rows));
  // Enabled by a selection and not by a path, since its input is what traced_selection reads from
  // the document.
  rows.push_back(command<ToShapeParams, selection_to_shape>("select.convertToShape", "Convert Selection to Shape", {},
                                                            has_selection));
  rows.push_back(vector_mask_info_spec());
  return rows;
}

}  // namespace brevanto::vector_cmds
