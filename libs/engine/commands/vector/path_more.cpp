/*
 * Carries out the commands that transform a path, set or clear the document's clipping path, and
 * add, edit, toggle, report, delete or rasterize a layer's vector mask. A handler receives its
 * parameters already read into a record, checks them and finds its target, and then changes the
 * document inside `Session::edit`, whose callback looks the target up again in the document it is
 * handed. The mask commands share `MaskArgs`, so several thin handlers pass their records on to
 * `vector_mask_add` or `vector_mask_edit`. The functions at the end tie each handler and its
 * record to a command id.
 */
#include "engine/commands/vector/path_more.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "base/unicode_case.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/params/warp_params.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/editing/path_warp.hpp"
#include "engine/editing/paths.hpp"
#include "engine/editing/shape_geometry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "geom/homography.hpp"
#include "compose/masks/mask.hpp"
#include "doc/model/mask.hpp"
#include "engine/pixels/allocation.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::vector_cmds {

// Named rather than anonymous: the family's sources share unity batches.
namespace more {

using commands::Given;
using commands::Param;
using Result = std::expected<json::Value, EngineError>;

constexpr std::string_view kTransform = "path.transform";
// The bound `usable` enforces. The refusal texts and the check on a finished warp spell the same
// number out, so a change here must be repeated there.
constexpr double kLimit = 1000000.0;

std::unexpected<EngineError> bad(std::string_view id, std::string message) {
  return std::unexpected(EngineError::invalid_params(id, message));
}
std::unexpected<EngineError> failed(std::string message) {
  return std::unexpected(EngineError::failed(std::move(message)));
}

// Tests only the JSON type; range and finiteness are left to the callers.
std::optional<double> num(const json::Value& v) {
  if (const json::Number* n = v.if_number()) return n->as_f64();
  return std::nullopt;
}

// Writes `out` only when the value is accepted, so a default already in it survives a refusal.
bool usable(const json::Value& v, double& out) {
  const std::optional<double> d = num(v);
  if (!d || !std::isfinite(*d) || std::abs(*d) > kLimit) return false;
  out = *d;
  return true;
}

// ---- path.transform --------------------------------------------------------------------

struct TransformParams {
  // The value "layer" switches to layer mode, where `layer` or else the active layer supplies the
  // path. With any other name `layer` is not consulted, and a saved path called "layer" cannot be
  // addressed here.
  std::string name = "work";
  std::optional<LayerId> layer;
  // `Given` keeps whether a key was passed apart from its value. `path_transform` needs this
  // because the presence of a key, not its content, picks the kind of transform.
  Given<json::Value> matrix, quad, rect, style, mesh, warp, translate_x, translate_y, scale_x, scale_y, angle;
  // The rest of a warp's keys, read as the layer warp reads them.
  Given<json::Value> grid, bend, h_distort, v_distort, vertical;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name);
    v.opt("layer", self.layer);
    v.opt(Param{.key = "matrix", .own_type_rule = true, .takes = record::json_type::sequence},
          self.matrix);
    v.opt(Param{.key = "quad", .own_type_rule = true, .takes = record::json_type::sequence},
          self.quad);
    v.opt(Param{.key = "style", .own_type_rule = true, .takes = record::json_type::string},
          self.style);
    v.opt(Param{.key = "mesh",
                .own_type_rule = true,
                .takes = record::json_type::sequence | record::json_type::map},
          self.mesh);
    v.opt(Param{.key = "warp", .own_type_rule = true, .takes = record::json_type::map}, self.warp);
    v.opt(Param{.key = "translateX", .own_type_rule = true, .takes = record::json_type::number},
          self.translate_x);
    v.opt(Param{.key = "translateY", .own_type_rule = true, .takes = record::json_type::number},
          self.translate_y);
    v.opt(Param{.key = "scaleX", .own_type_rule = true, .takes = record::json_type::number},
          self.scale_x);
    v.opt(Param{.key = "scaleY", .own_type_rule = true, .takes = record::json_type::number},
          self.scale_y);
    v.opt(Param{.key = "angle", .own_type_rule = true, .takes = record::json_type::number},
          self.angle);
    v.opt(Param{.key = "rect", .takes = record::json_type::sequence}, self.rect);
    // These keys refine a warp but do not ask for one: "bend" without "warp", "style" or "mesh"
    // does not select the warp branch of `path_transform`.
    v.hidden("grid", self.grid);
    v.hidden("bend", self.bend);
    v.hidden("hDistort", self.h_distort);
    v.hidden("vDistort", self.v_distort);
    v.hidden("vertical", self.vertical);
  }
};

// Written by hand because "matrix", "quad", the warp keys and the numeric keys are alternatives. A
// key added to `TransformParams::fields` has to be added here too.
constexpr std::string_view kTransformSummary =
    R"({"name":str|"work"|"layer"="work","layer":id? (with layer target),"matrix":[a,b,c,d,e,f] | "quad":[[x,y]×4] )"
    R"((Distort/Perspective: where the frame's corners go, clockwise from top-left) | "style"|"mesh"|"warp":… )"
    R"((Warp, as edit.transform.warp) | "translateX":px?,"translateY":px?,"scaleX":factor?,"scaleY":factor?,)"
    R"("angle":degrees?,"rect":[x0,y0,x1,y1]? (the quad's or warp's frame; default = path control bounds)} )"
    R"((numeric transforms pivot on path bounds center))";

// Exactly `n` finite numbers within ±1000000 from the value: an array of arrays is taken
// flattened, else its elements; a message naming the key otherwise.
std::expected<std::vector<double>, std::string> coords(const json::Value& value, std::string_view key, std::size_t n) {
  const std::string refusal =
      "`" + std::string(key) + "` must hold " + std::to_string(n) + " finite numbers with magnitude at most 1000000";
  const json::Array* a = value.if_array();
  if (a == nullptr) return std::unexpected(refusal);
  // Nested means that every element is an array. A mixed list such as [[0, 0], 1] is read as flat
  // and refused at its first element, because an array is no number. An empty list fails the final
  // count.
  const bool nested = !a->empty() && std::all_of(a->begin(), a->end(), [](const json::Value& e) { return e.if_array(); });
  std::vector<double> out;
  // Returns false for an unusable value and also once more than `n` numbers have come in, so an
  // overlong list is refused without reading the rest. The quad [[0,0],[10,0],[10,10],[0,10]] ends
  // up as 0, 0, 10, 0, 10, 10, 0, 10.
  auto take = [&](const json::Value& e) {
    double d = 0;
    if (!usable(e, d)) return false;
    out.push_back(d);
    return out.size() <= n;
  };
  for (const json::Value& e : *a) {
    if (nested) {
      for (const json::Value& inner : *e.if_array())
        if (!take(inner)) return std::unexpected(refusal);
    } else if (!take(e)) {
      return std::unexpected(refusal);
    }
  }
  if (out.size() != n) return std::unexpected(refusal);
  return out;
}

// The path a transform acts on, as a copy: the work or a saved path, or in layer mode the
// layer's shape path or vector mask.
std::expected<vector::Path, EngineError> transform_target(const Session& s, const std::string& name,
                                                          std::optional<LayerId> layer) {
  // Outside layer mode the name alone decides.
  if (!layer) return resolve_path(s, name);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* l = st->doc->layer(*layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
  // The shape path comes before the vector mask, so a shape layer is measured by its own outline.
  if (const ShapeLayer* shape = l->content.get_if<LayerContent::Shape>()) return shape->path;
  if (l->vector_mask) return l->vector_mask->path;
  return failed("target layer has no shape path or vector mask");
}

// The homography sending the rectangle's corners (top-left, top-right, bottom-right,
// bottom-left) to the four points (`Homography::rect_to_quad`), or none for an empty
// rectangle, degenerate points or a mapping that is not invertible.
std::optional<Homography> rect_to_quad(const std::array<double, 4>& r, const std::vector<double>& q) {
  const std::optional<Homography> h =
      Homography::rect_to_quad(r[0], r[1], r[2], r[3], Quad{{{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}}});
  if (!h) return std::nullopt;
  const auto& m = h->m;
  // The determinant of the row-major 3×3 matrix, expanded along its first row. Near zero, the
  // mapping flattens the plane to a line or a point. The comparison is written so that a
  // determinant that is not finite is refused as well.
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  return h;
}

// Applies the row-major matrix in homogeneous coordinates and divides by `w`. A point on the
// horizon line has `w` = 0 and comes out infinite or NaN, which `map_path` looks for after each
// call.
Point project(const Homography& h, const Point& p) {
  const auto& m = h.m;
  const double w = m[6] * p.x + m[7] * p.y + m[8];
  return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

// Every anchor and handle mapped projectively; the structure kept. A coordinate that is
// not finite refuses the whole mapping.
std::expected<vector::Path, EngineError> map_path(const vector::Path& path, const Homography& h) {
  // The work is done on a copy, so a refusal halfway through leaves the caller's path as it was.
  vector::Path out = path;
  for (vector::Subpath& sp : out.subpaths)
    for (vector::Knot& k : sp.knots)
      for (Point* p : {&k.anchor, &k.in_ctrl, &k.out_ctrl}) {
        *p = project(h, *p);
        if (!std::isfinite(p->x) || !std::isfinite(p->y))
          return failed("the distortion sends part of the path out of bounds");
      }
  return out;
}

json::Value numbers(std::span<const double> v) {
  json::Array a;
  for (double d : v) a.push_back(json::Value(d));
  return json::Value(std::move(a));
}

// Picks one transform by the first group of keys present: matrix, then quad, then warp, then
// translate/scale/angle; keys of later groups are ignored. The choice ends up in exactly one of
// `affine`, `homography` and `warp`, from which both the answer and the edit are made. A shape
// layer is edited directly because its live shape data has to follow the outline; other targets go
// through `path_mut`.
Result path_transform(Session& s, const TransformParams& p) {
  std::optional<LayerId> layer;
  if (p.name == "layer") {
    auto chosen = commands::layer_or_active(s, p.layer);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    layer = *chosen;
  }
  // The frame of a quad: "rect", else the target's control bounds.
  auto frame = [&]() -> std::expected<std::array<double, 4>, EngineError> {
    std::array<double, 4> r{};
    // A given "rect" is used without looking at the target, so a missing path then shows up only
    // inside the edit.
    if (p.rect.given) {
      auto c = coords(p.rect.value, "rect", 4);
      if (!c) return bad(kTransform, std::move(c.error()));
      r = {(*c)[0], (*c)[1], (*c)[2], (*c)[3]};
    } else {
      auto target = transform_target(s, p.name, layer);
      if (!target) return std::unexpected(std::move(target.error()));
      const std::optional<vector::Box> b = target->control_bounds();
      if (!b) return bad(kTransform, "path has no points to transform");
      r = {b->x0, b->y0, b->x1, b->y1};
    }
    // Written as a negated comparison so that NaN is refused too. A horizontal line from (0, 5) to
    // (10, 5) has bounds of height 0 and cannot serve as a frame by itself.
    if (!(r[2] - r[0] > 0) || !(r[3] - r[1] > 0))
      return bad(kTransform, "`rect` must have a positive width and height (a straight path needs a `rect`)");
    return r;
  };
  std::optional<Affine> affine;
  std::optional<Homography> homography;
  std::optional<Warp> warp;
  if (p.matrix.given) {
    // Unlike "quad" and "rect", the matrix must be a flat list. Its order is a, b, c, d, e, f,
    // with x' = a·x + c·y + e and y' = b·x + d·y + f.
    const json::Array* a = p.matrix.value.if_array();
    if (a == nullptr || a->size() != 6) return bad(kTransform, "`matrix` must contain six numbers");
    Affine m;
    for (std::size_t i = 0; i < 6; ++i)
      if (!usable((*a)[i], m.m[i]))
        return bad(kTransform, "matrix entries must be finite numbers with magnitude at most 1000000");
    affine = m;
  } else if (p.quad.given) {
    auto q = coords(p.quad.value, "quad", 8);
    if (!q) return bad(kTransform, std::move(q.error()));
    auto r = frame();
    if (!r) return std::unexpected(std::move(r.error()));
    const std::optional<Homography> h = rect_to_quad(*r, *q);
    if (!h || !std::all_of(h->m.begin(), h->m.end(), [](double d) { return std::isfinite(d); }))
      return bad(kTransform, "degenerate quad");
    const auto& m = h->m;
    // With no perspective terms the mapping is really affine, so it is divided by m[8] and
    // reordered from rows to a, b, c, d, e, f. The frame 0, 0, 10, 10 sent to (5,0), (15,0),
    // (15,10), (5,10) becomes 1, 0, 0, 1, 5, 0. Treating it as affine lets a shape layer go
    // through `transform_shape` instead of losing its live shape.
    if (std::abs(m[6]) < 1e-12 && std::abs(m[7]) < 1e-12 && std::abs(m[8]) > 1e-12)
      affine = Affine{{m[0] / m[8], m[3] / m[8], m[1] / m[8], m[4] / m[8], m[2] / m[8], m[5] / m[8]}};
    else
      homography = h;
  } else if (p.warp.given || p.style.given || p.mesh.given) {
    auto r = frame();
    if (!r) return std::unexpected(std::move(r.error()));
    // Only the keys that were passed are put back into an object, so the warp reader can still
    // tell a missing key from a given one. The frame travels separately as `*r`.
    json::Object keys;
    for (const auto& [key, field] :
         {std::pair{"warp", &p.warp}, {"style", &p.style}, {"mesh", &p.mesh}, {"grid", &p.grid}, {"bend", &p.bend},
          {"hDistort", &p.h_distort}, {"vDistort", &p.v_distort}, {"vertical", &p.vertical}})
      if (field->given) keys.insert_or_assign(key, field->value);
    auto w = warp_cmds::warp_from_params(kTransform, json::Value(std::move(keys)), *r);
    if (!w) return std::unexpected(std::move(w.error()));
    // The limit is applied to the finished warp rather than to the raw JSON, so it covers values
    // however the reader arrived at them.
    const auto fits = [](double v) { return std::isfinite(v) && std::abs(v) <= 1000000.0; };
    if (!fits(w->bend) || !fits(w->h_distort) || !fits(w->v_distort) ||
        !std::all_of(w->bounds.begin(), w->bounds.end(), fits))
      return bad(kTransform, "warp values must be finite numbers with magnitude at most 1000000");
    warp = std::move(*w);
  } else if (p.translate_x.given || p.translate_y.given || p.scale_x.given || p.scale_y.given || p.angle.given) {
    // The defaults are no shift, scale 1 and no turn, so a single key is enough. The positions
    // must match `keys` below, and the matrix further down uses the same indices.
    std::array<double, 5> v{0, 0, 1, 1, 0};
    const std::array<std::pair<const Given<json::Value>*, std::string_view>, 5> keys{
        {{&p.translate_x, "translateX"}, {&p.translate_y, "translateY"}, {&p.scale_x, "scaleX"},
         {&p.scale_y, "scaleY"}, {&p.angle, "angle"}}};
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i].first->given && !usable(keys[i].first->value, v[i]))
        return bad(kTransform, "`" + std::string(keys[i].second) + "` must be a finite number with magnitude at most 1000000");
    // The target is read here only to find the pivot; the path that gets changed is fetched again
    // inside the edit.
    auto target = transform_target(s, p.name, layer);
    if (!target) return std::unexpected(std::move(target.error()));
    const std::optional<vector::Box> b = target->control_bounds();
    if (!b) return bad(kTransform, "path has no points to transform");
    const double cx = (b->x0 + b->x1) / 2, cy = (b->y0 + b->y1) / 2;
    // Degrees to radians: the factor is π/180.
    const double t = v[4] * 0.017453292519943295;
    // The steps run in reading order: centre to the origin, scale, turn, then back with the shift
    // added. Adding the shift last keeps it from being scaled or turned. With bounds 0..10 in x
    // and "scaleX" 2, the centre is 5 and x = 0 goes to -5, then -10, then -5, while x = 10 ends
    // at 15. At 90 degrees the direction (1, 0) turns to (0, 1).
    affine = Affine::translate(-cx, -cy)
                 .then(Affine::scale(v[2], v[3]))
                 .then(Affine{{std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0}})
                 .then(Affine::translate(cx + v[0], cy + v[1]));
  } else {
    return bad(kTransform,
               "pass `matrix`, `quad`, a warp (`style`, `mesh` or `warp`) or translate/scale/angle parameters");
  }
  // The answer reports what is really applied: a quad without perspective is answered with
  // "matrix", not "homography".
  json::Object answer{{"name", json::Value(p.name)}};
  if (affine)
    answer.insert_or_assign("matrix", numbers(affine->m));
  else if (homography)
    answer.insert_or_assign("homography", numbers(homography->m));
  else
    answer.insert_or_assign("warp", json::Value(true));
  // Exactly one of the three transforms is set here, so after the affine case a missing warp means
  // that the homography is there. The mapped path replaces the old one only when the mapping
  // succeeded.
  auto apply = [&](vector::Path& path) -> std::expected<void, EngineError> {
    if (affine) {
      path = path.transform(*affine);
      return {};
    }
    auto mapped = warp ? path_warp::map_path(path, *warp) : map_path(path, *homography);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    path = std::move(*mapped);
    return {};
  };
  if (layer) {
    const DocState* st = s.active_state();
    const Layer* l = st != nullptr ? st->doc->layer(*layer) : nullptr;
    // A layer that is not a shape, or is not found, falls through to the general edit below, where
    // `path_mut` looks it up.
    if (l != nullptr && l->content.kind() == LayerContent::Kind::Shape) {
      const Locks locks = st->doc->effective_locks(*layer);
      if (locks.pixels || locks.all) return failed("shape layer is locked");
      return s.edit("Transform Path", [&](Document& d, std::optional<LayerId>&) -> Result {
        // Both dereferences rest on the check just before the edit, which found the layer and its
        // shape content in the active document.
        ShapeLayer& shape = *d.layer_mut(*layer)->content.get_if<LayerContent::Shape>();
        if (affine) {
          // An affine transform keeps the live shapes it can (a rectangle scaled or turned
          // by quarter turns stays a rectangle).
          transform_shape(shape, *affine);
        } else {
          if (auto done = apply(shape.path); !done) return std::unexpected(std::move(done.error()));
          // A distorted outline is a free path from now on; an export writes it rather than
          // the outline read from the file.
          shape.live.reset();
          shape.psd_raw = nullptr;
        }
        // Needed after both routes, since each of them changes the shape's outline.
        refresh_shape(d, shape);
        return json::Value(answer);
      });
    }
  }
  // A matrix aimed at a named path gets this far without having touched the document, so its
  // presence must be tested here.
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit("Transform Path", [&](Document& d, std::optional<LayerId>&) -> Result {
    auto path = path_mut(d, p.name, layer);
    if (!path) return std::unexpected(std::move(path.error()));
    if (auto done = apply(**path); !done) return std::unexpected(std::move(done.error()));
    return json::Value(answer);
  });
}

// ---- The clipping path -----------------------------------------------------------------

constexpr std::string_view kClipSet = "path.clippingPath.set";

// The name is optional in the record so that a missing and an empty name both reach the handler
// and get the same message.
struct ClipParams {
  static constexpr std::string_view kNote = "(PSD export clipping path)";
  std::optional<std::string> name;
  Given<json::Value> flatness;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = "savedPathName", .bare = true}, self.name);
    v.opt(Param{.key = "flatness",
                .shown = "0..100=0",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.flatness);
  }
};

Result clipping_path_set(Session& s, const ClipParams& p) {
  if (!p.name || p.name->empty()) return bad(kClipSet, "missing saved path `name`");
  double flatness = 0.0;
  if (p.flatness.given) {
    const std::optional<double> f = num(p.flatness.value);
    // The sign test is there for -0.0, which is not less than 0.0 and would otherwise pass as a
    // valid flatness.
    if (!f || !std::isfinite(*f) || *f < 0.0 || *f > 100.0 || std::signbit(*f))
      return bad(kClipSet, "`flatness` must be between 0 and 100");
    flatness = *f;
  }
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit("Clipping Path", [&](Document& d, std::optional<LayerId>&) -> Result {
    // The clipping path stores only the name of a saved path, not its geometry, so the name must
    // match an existing one exactly. The work path is not searched.
    const bool known = std::any_of(d.paths.begin(), d.paths.end(), [&](const NamedPath& n) { return n.name == *p.name; });
    if (!known) return failed("no saved path named \"" + *p.name + "\"");
    d.clipping_path = ClippingPath{*p.name, static_cast<float>(flatness)};
    // Answers the flatness as it was given, in double precision; the document keeps it as a float.
    return json::Value(json::Object{{"flatness", json::Value(flatness)}, {"name", json::Value(*p.name)}});
  });
}

Result clipping_path_clear(Session& s, const commands::NoParams&) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit("Clear Clipping Path", [&](Document& d, std::optional<LayerId>&) -> Result {
    // Clearing when nothing is set is reported as a failure, not passed over as done.
    if (!d.clipping_path) return failed("no clipping path");
    d.clipping_path.reset();
    return json::Value();
  });
}

// ---- Vector masks ----------------------------------------------------------------------

constexpr std::string_view kMaskAdd = "layer.vectorMask.add";
constexpr std::string_view kMaskEdit = "layer.vectorMask.edit";

// A layer without a vector mask is a valid answer with "vectorMask" null; otherwise the mask's
// fields stand directly beside "layer". Density is stored as 0..1 and shown as a percentage, so
// 0.5 becomes 50.
json::Value mask_info(const Layer& l) {
  if (!l.vector_mask)
    return json::Value(json::Object{{"layer", json::Value(l.id.value)}, {"vectorMask", json::Value()}});
  const VectorMask& m = *l.vector_mask;
  // Density and feather are answered as null when they are not finite.
  auto finite = [](float f) { return std::isfinite(f) ? json::Value(static_cast<double>(f)) : json::Value(); };
  return json::Value(json::Object{{"density", finite(m.density * 100.0f)},
                                  {"enabled", json::Value(m.enabled)},
                                  {"feather", finite(m.feather)},
                                  {"layer", json::Value(l.id.value)},
                                  {"linked", json::Value(m.linked)},
                                  {"path", path_json(m.path)}});
}

// What every vector mask command reads; each row's record lists the keys its summary shows
// and reads the others unlisted.
struct MaskArgs {
  std::optional<LayerId> layer;
  // The values stay raw JSON so that `wrong_type` can refuse a bad one by name. A key that a
  // derived record does not list simply stays not given, which lets one handler serve records with
  // different keys.
  Given<json::Value> path, name, hide, enabled, linked, density, feather, invert;
};

constexpr std::string_view kAddSummary =
    R"({"layer":id?,"path":{…}? | "name":str|"work"? (copy a document path),"hide":bool=false (Hide All = inverted)})"
    R"( → vector mask info. Without a path the mask reveals all.)";

struct AddParams : MaskArgs {
  static constexpr std::string_view kNote = "→ vector mask info. Without a path the mask reveals all.";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(
        Param{
            .key = "path", .shown = "{…}", .own_type_rule = true, .takes = record::json_type::map},
        self.path);
    // The name only matters when no "path" is given, as `vector_mask_add` looks at the path first.
    v.opt(Param{.key = "name",
                .shown = R"(str|"work")",
                .note = "copy a document path",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.name);
    v.opt(Param{.key = "hide",
                .shown = "bool=false",
                .bare = true,
                .note = "Hide All = inverted",
                .takes = record::json_type::boolean},
          self.hide);
  }
};
struct LayerOnlyParams : MaskArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    // Reveal All and Hide All therefore still accept a path to start from; without one the mask is
    // made from an empty path.
    v.hidden("path", self.path);
    v.hidden("name", self.name);
    // `wrong_type` checks its type, but its value has no effect: both commands using this record
    // pass a hide override.
    v.hidden("hide", self.hide);
  }
};
struct FromPathParams : MaskArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "name", .shown = R"(str|"work"="work")", .bare = true}, self.name);
    // When given, this path wins over the name and over the work path.
    v.hidden("path", self.path);
    v.hidden("hide", self.hide);
  }
};
// Every key but the layer is a change to make, and a key left out leaves that setting of the mask
// alone.
struct EditParams : MaskArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "path",
                .shown = "{…}?",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::map},
          self.path);
    v.opt(
        Param{
            .key = "enabled", .shown = "bool?", .bare = true, .takes = record::json_type::boolean},
        self.enabled);
    v.opt(
        Param{.key = "linked", .shown = "bool?", .bare = true, .takes = record::json_type::boolean},
        self.linked);
    v.opt(
        Param{
            .key = "density", .shown = "0..100?", .bare = true, .takes = record::json_type::number},
        self.density);
    v.opt(Param{.key = "feather", .shown = "px?", .bare = true, .takes = record::json_type::number},
          self.feather);
    // Flips the path's inverted flag rather than setting it: true turns it over, false does
    // nothing.
    v.opt(
        Param{.key = "invert", .shown = "true?", .bare = true, .takes = record::json_type::boolean},
        self.invert);
  }
};
struct EnabledParams : MaskArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "enabled",
                .shown = "bool?",
                .bare = true,
                .note = "default: toggle",
                .takes = record::json_type::boolean},
          self.enabled);
  }
};
struct LinkedParams : MaskArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "linked",
                .shown = "bool?",
                .bare = true,
                .note = "default: toggle",
                .takes = record::json_type::boolean},
          self.linked);
  }
};
struct InfoLayerParams : MaskArgs {
  static constexpr std::string_view kNote = "→ {layer,path,enabled,linked,density,feather}";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};
struct JustLayerParams : MaskArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

// Null stands both for a missing key and for a value that is not a bool. The handlers call
// `wrong_type` first so that the second case is reported instead of being taken for the first.
const bool* as_bool(const Given<json::Value>& g) { return g.given ? g.value.if_bool() : nullptr; }

// A given flag or number of another JSON type, refused with the record reader's text rather
// than passed over as left out (a toggle would flip the mask instead).
std::optional<std::string> wrong_type(const MaskArgs& p) {
  using Kind = commands::ParamField::Kind;
  // Flags are checked before numbers, and only the first offender is reported. The path is not
  // covered here, since `parse_path` gives its own messages.
  const std::pair<std::string_view, const Given<json::Value>*> flags[] = {
      {"hide", &p.hide}, {"enabled", &p.enabled}, {"linked", &p.linked}, {"invert", &p.invert}};
  for (const auto& [key, g] : flags)
    if (g->given)
      if (auto why = commands::type_refusal(Kind::Bool, key, g->value)) return why;
  for (const auto& [key, g] : {std::pair{std::string_view("density"), &p.density}, std::pair{std::string_view("feather"), &p.feather}})
    if (g->given)
      if (auto why = commands::type_refusal(Kind::Number, key, g->value)) return why;
  return std::nullopt;
}

// Adding a vector mask: the path given, else a document path ("name", or the work path
// when adding from the current path), else an empty path; "hide" inverts it.
Result vector_mask_add(Session& s, const MaskArgs& p, bool from_path, std::optional<bool> hide_override) {
  if (auto why = wrong_type(p)) return bad(kMaskAdd, std::move(*why));
  auto target = commands::layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  // Stays empty when neither a path nor a name was given. Such a mask reveals the whole layer, or
  // hides it once inverted.
  vector::Path path;
  const std::string* name = p.name.given ? p.name.value.if_string() : nullptr;
  if (p.path.given) {
    auto parsed = parse_path(p.path.value);
    if (!parsed) return bad(kMaskAdd, std::move(parsed.error()));
    path = std::move(*parsed);
  } else if (p.name.given || from_path) {
    // No readable name means the work path. This is how the commands that start from the current
    // path work when they are called without "name".
    if (name == nullptr || names_work_path(*name)) {
      const DocState* st = s.active_state();
      if (st == nullptr) return std::unexpected(EngineError::no_active_document());
      if (!st->doc->work_path) return failed("no work path");
      path = *st->doc->work_path;
    } else {
      auto resolved = resolve_path(s, *name);
      if (!resolved) return std::unexpected(std::move(resolved.error()));
      path = std::move(*resolved);
    }
  }
  const bool* hide = as_bool(p.hide);
  // Hiding flips the flag instead of setting it, so a path that was already inverted comes out not
  // inverted. The override, when present, decides alone: Reveal All passes false and keeps the
  // path as it is, even with "hide" true.
  if (hide_override ? *hide_override : (hide != nullptr && *hide)) path.inverted = !path.inverted;
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit("Add Vector Mask", [&](Document& d, std::optional<LayerId>&) -> Result {
    Layer* l = d.layer_mut(*target);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
    // A shape layer is clipped by its own path, so a separate vector mask is refused.
    if (l->content.kind() == LayerContent::Kind::Shape) return failed("a shape layer's path is already its vector mask");
    if (d.effective_locks(*target).all) return failed("layer \"" + l->name + "\" is locked");
    // Replaces any vector mask the layer already had, settings included: the new one is enabled
    // and linked, with full density and no feather. The path is moved out of the enclosing
    // function, so this callback can deliver it only once.
    l->vector_mask = VectorMask{std::move(path), true, true, 1.0f, 0.0f};
    return mask_info(*l);
  });
}

// Not coming from a path, a call without "path" and "name" gives an empty path instead of looking
// for the work path. No override is passed, so "hide" counts.
Result mask_add(Session& s, const AddParams& p) { return vector_mask_add(s, p, false, std::nullopt); }
Result mask_from_path(Session& s, const FromPathParams& p) { return vector_mask_add(s, p, true, std::nullopt); }
Result mask_reveal_all(Session& s, const LayerOnlyParams& p) { return vector_mask_add(s, p, false, false); }
Result mask_hide_all(Session& s, const LayerOnlyParams& p) { return vector_mask_add(s, p, false, true); }

Result vector_mask_edit(Session& s, const MaskArgs& p) {
  // The toggles also arrive here, so the refusal takes the id of the command that is running
  // instead of a fixed one.
  if (auto why = wrong_type(p)) return bad(commands::running_id(s), std::move(*why));
  auto target = commands::layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  // Parsed before the edit begins, so a malformed path is refused before anything has changed.
  std::optional<vector::Path> path;
  if (p.path.given) {
    auto parsed = parse_path(p.path.value);
    if (!parsed) return bad(kMaskEdit, std::move(parsed.error()));
    path = std::move(*parsed);
  }
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit("Edit Vector Mask", [&](Document& d, std::optional<LayerId>&) -> Result {
    Layer* l = d.layer_mut(*target);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
    if (!l->vector_mask) return failed("layer has no vector mask");
    VectorMask& m = *l->vector_mask;
    // The new path goes in first because "invert" at the end acts on whatever path is then in
    // place. A new path also brings its own inverted flag, which is false unless its JSON says
    // true.
    if (path) m.path = std::move(*path);
    if (const bool* b = as_bool(p.enabled)) m.enabled = *b;
    if (const bool* b = as_bool(p.linked)) m.linked = *b;
    // Turns a percentage into a fraction and clamps it: 50 becomes 0.5, 250 becomes 1.0 and -5
    // becomes 0. NaN is skipped because `std::clamp` would let it through.
    if (const std::optional<double> v = p.density.given ? num(p.density.value) : std::nullopt; v && !std::isnan(*v))
      m.density = static_cast<float>(std::clamp(*v / 100.0, 0.0, 1.0));
    // Only negative values are raised to 0 here; the upper bound of 1000 is applied when
    // rasterizing, by `effective_feather`.
    if (const std::optional<double> v = p.feather.given ? num(p.feather.value) : std::nullopt; v && !std::isnan(*v))
      m.feather = static_cast<float>(std::max(*v, 0.0));
    if (const bool* b = as_bool(p.invert); b && *b) m.path.inverted = !m.path.inverted;
    return mask_info(*l);
  });
}

Result mask_edit(Session& s, const EditParams& p) { return vector_mask_edit(s, p); }

// Toggling a flag: the given bool, else the opposite of the mask's flag; then an edit.
template <bool Enabled>
Result toggle_vector_mask(Session& s, const MaskArgs& p) {
  // Has to come before the flag is read: a value such as "no" would otherwise look like a missing
  // key and flip the mask.
  if (auto why = wrong_type(p)) return bad(commands::running_id(s), std::move(*why));
  auto target = commands::layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* l = st->doc->layer(*target);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
  if (!l->vector_mask) return failed("layer has no vector mask");
  const Given<json::Value>& given = Enabled ? p.enabled : p.linked;
  // Read from the active document before the edit starts, so the new value is settled by the time
  // `vector_mask_edit` is called.
  const bool current = Enabled ? l->vector_mask->enabled : l->vector_mask->linked;
  const bool* b = as_bool(given);
  // A fresh record carries just the layer and one flag, so nothing else in the call can alter the
  // mask. The layer is stored as already resolved, and the edit works on the same layer whose flag
  // was read.
  MaskArgs edit;
  edit.layer = *target;
  (Enabled ? edit.enabled : edit.linked) = Given<json::Value>{true, json::Value(b ? *b : !current), {}, true};
  return vector_mask_edit(s, edit);
}

Result mask_enabled(Session& s, const EnabledParams& p) { return toggle_vector_mask<true>(s, p); }
Result mask_linked(Session& s, const LinkedParams& p) { return toggle_vector_mask<false>(s, p); }

// Reads the active document without opening an edit. A layer that has no vector mask is answered,
// not refused.
Result mask_info_cmd(Session& s, const InfoLayerParams& p) {
  auto target = commands::layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* l = st->doc->layer(*target);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
  return mask_info(*l);
}

Result mask_delete(Session& s, const JustLayerParams& p) {
  auto target = commands::layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  // Only the vector mask goes; the layer's pixel mask is not touched.
  return s.edit("Delete Vector Mask", [&](Document& d, std::optional<LayerId>&) -> Result {
    Layer* l = d.layer_mut(*target);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
    if (!l->vector_mask) return failed("layer has no vector mask");
    l->vector_mask.reset();
    return json::Value();
  });
}

// Rasterizing: the vector mask multiplied into the layer's pixel mask over the canvas (a
// new, fully revealing one when there is none), then removed. With a feather or a pixel
// mask whose density or feather shapes it, the combined mask is computed first and
// becomes the pixel mask's pixels, so what shows stays the same.
struct RasterizeMaskParams : MaskArgs {
  static constexpr std::string_view kNote = "(multiplied into the layer mask)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

// NaN and infinity give nothing, which the callers read as no feather. Finite values are held to
// 0..1000, so -3 becomes 0 and 5000 becomes 1000.
std::optional<float> effective_feather(float f) {
  if (!std::isfinite(f)) return std::nullopt;
  return std::clamp(f, 0.0f, 1000.0f);
}

Result mask_rasterize(Session& s, const RasterizeMaskParams& p) {
  auto target = commands::layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit("Rasterize Vector Mask", [&](Document& d, std::optional<LayerId>&) -> Result {
    Layer* l = d.layer_mut(*target);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
    if (!l->vector_mask) return failed("layer has no vector mask");
    const Rect canvas = image_cmds::canvas_rect(d.width, d.height);
    // Both sides are widened before the multiplication, so the pixel count of a large canvas does
    // not overflow 32 bits.
    const std::uint64_t n = static_cast<std::uint64_t>(canvas.width()) * static_cast<std::uint64_t>(canvas.height());
    // Room is asked for before the buffers are filled and before either mask is changed, so a
    // refusal leaves the layer's masks as they were.
    if (auto room = allocation::capacity(3 * n, "the rasterized vector mask"); !room)
      return std::unexpected(std::move(room.error()));
    // A copy, because the layer's own vector mask is removed below while its outline is still
    // needed for the coverage values.
    const VectorMask vm = *l->vector_mask;
    // A pixel mask that is switched off does not count here, whatever its feather and density are.
    const bool pixel_shapes = l->mask && l->mask->enabled &&
                              (effective_feather(l->mask->feather).value_or(0.0f) > 0.0f || l->mask->density < 1.0f);
    // A plain product of the two masks is enough unless a feather or the pixel mask's density also
    // shapes the result. In that case the blended result itself has to be stored.
    const bool combined_route = vm.enabled && (effective_feather(vm.feather).value_or(0.0f) > 0.0f || pixel_shapes);
    std::optional<Surface> combined;
    // Must run while both masks are still on the layer; the next statement removes the vector
    // mask.
    if (combined_route) combined = masks::combined_mask(*l, canvas);
    l->vector_mask = std::nullopt;
    if (!l->mask) {
      LayerMask fresh;
      const float one = 1.0f;
      // The new mask defaults to 1.0 everywhere, so multiplying by the vector mask's coverage
      // leaves exactly that coverage.
      fresh.surface = Surface::with_default(PixelFormat{ColorMode::Grayscale, d.depth, false}, std::span(&one, 1));
      l->mask = std::move(fresh);
    }
    LayerMask& pm = *l->mask;
    // When no combined surface came back, the product below is used even on this route.
    if (combined_route && combined) {
      const float dflt = pm.surface.default_pixel().empty() ? 1.0f : pm.surface.default_pixel()[0];
      // The value shown outside the written pixels, with the density worked in because it is reset
      // to 1 afterwards. A default of 0 at density 0.6 gives 1 - (1 - 0) · 0.6 = 0.4.
      const float outside = 1.0f - (1.0f - dflt) * pm.density;
      Surface out = Surface::with_default(pm.surface.format, std::span(&outside, 1));
      const std::vector<float> all = combined->read_region(canvas);
      // The number of values per pixel is worked out from the length of the data; the lower limit
      // of 1 avoids dividing by zero on an empty canvas. The loop below keeps the first channel of
      // each pixel.
      const std::size_t channels = all.size() / std::max<std::size_t>(n, 1);
      std::vector<float> values(static_cast<std::size_t>(n));
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = all[i * channels];
      out.write_region(canvas, values);
      out.prune();
      pm.surface = std::move(out);
      // Density and feather are already part of the pixels just written, so keeping the old
      // settings would apply them twice.
      pm.density = 1.0f;
      pm.feather = 0.0f;
    } else {
      const std::vector<float> cover = vector_mask_values(vm, canvas);
      std::vector<float> values = pm.surface.read_region(canvas);
      // Only the canvas rectangle is multiplied; mask pixels beyond it keep their values. A pixel
      // of 0.5 under coverage 0.5 becomes 0.25. The loop ends with the shorter of the two buffers.
      for (std::size_t i = 0; i < values.size() && i < cover.size(); ++i) values[i] *= cover[i];
      pm.surface.write_region(canvas, values);
      pm.surface.prune();
    }
    return json::Value(json::Object{{"layer", json::Value(target->value)}});
  });
}

}  // namespace more

// The parameter record and the handler are template arguments of `command`, so a handler must take
// exactly the record named beside it.
std::vector<CommandSpec> transform_and_clipping_specs() {
  using namespace more;
  using commands::command;
  const auto has_doc = color_cmds::has_doc;
  return {
      commands::with_summary(command<TransformParams, path_transform>(kTransform, "Free Transform Path", {}, has_doc),
                             kTransformSummary),
      command<ClipParams, clipping_path_set>(kClipSet, "Clipping Path", {}, has_doc),
      command<commands::NoParams, clipping_path_clear>("path.clippingPath.clear", "Clear Clipping Path", {}, has_doc),
  };
}

// Some commands differ only in id, title and menu: "fromPath" and "currentPath" run the same
// handler with the same record. A change to `mask_from_path` therefore reaches both.
std::vector<CommandSpec> vector_mask_specs() {
  using namespace more;
  using commands::command;
  const auto has_layer = layer_style::has_layer;
  static constexpr std::string_view menu[] = {"Layer", "Vector Mask"};
  // Joined once and kept in static storage, so the text stays valid after this function returns.
  static const std::string edit_summary =
      commands::schema_of<EditParams>()->summary + ". " + std::string(kPathFragment);
  return {
      // "path" and "name" are alternatives, which the summary shows with a bar.
      commands::with_summary(command<AddParams, mask_add>(kMaskAdd, "Add Vector Mask", menu, has_layer),
                             kAddSummary),
      command<FromPathParams, mask_from_path>("layer.vectorMask.fromPath", "Vector Mask from Current Path", menu,
                                              has_layer),
      // The summary ends with the path form, as every command taking a whole path shows it.
      commands::with_summary(command<EditParams, mask_edit>(kMaskEdit, "Edit Vector Mask", {}, has_layer), edit_summary),
      command<JustLayerParams, mask_delete>("layer.vectorMask.delete", "Delete Vector Mask", menu, has_layer),
      command<RasterizeMaskParams, mask_rasterize>("layer.rasterize.vectorMask", "Rasterize Vector Mask", {},
                                                   has_layer),
      command<LayerOnlyParams, mask_reveal_all>("layer.vectorMask.revealAll", "Vector Mask: Reveal All", {}, has_layer),
      command<LayerOnlyParams, mask_hide_all>("layer.vectorMask.hideAll", "Vector Mask: Hide All", {}, has_layer),
      command<FromPathParams, mask_from_path>("layer.vectorMask.currentPath", "Vector Mask: Current Path", {},
                                              has_layer),
      command<EnabledParams, mask_enabled>("layer.vectorMask.enabled", "Enable Vector Mask", {}, has_layer),
      command<LinkedParams, mask_linked>("layer.vectorMask.linked", "Link Vector Mask", {}, has_layer),
  };
}

// Kept apart from the list above: of the vector mask commands it is the one that only reads the
// document.
CommandSpec vector_mask_info_spec() {
  using namespace more;
  return commands::command<InfoLayerParams, mask_info_cmd>("layer.vectorMask.info", "Vector Mask Info", {},
                                                           layer_style::has_layer, std::nullopt, false);
}

}  // namespace brevanto::vector_cmds
