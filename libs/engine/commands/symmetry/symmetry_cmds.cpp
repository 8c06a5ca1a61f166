/*
 * Holds the painting symmetry of a document and turns a stroke's points into their mirrored
 * passes. The symmetry is either a preset with centre and rotation or an axis of straight segments
 * made from a path, and the commands store it in the active document's state, where a new one
 * replaces the old. Parameters are checked in full before anything is stored, so a refused command
 * leaves the earlier symmetry in force. Painting code then asks passes for the mirrored points,
 * and reports ask describe_document.
 */
#include "engine/commands/symmetry/symmetry_cmds.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"
#include "paint/symmetry/symmetry_records.hpp"

namespace brevanto {

namespace {

using paint::StrokePoint;
using paint::symmetry::PresetSymmetry;
using paint::symmetry::SymmetryMode;

// The bound on each coordinate, to either side of zero and with the bound itself allowed.
constexpr double kLimit = 1000000.0;
// Every reflected point is compared with every segment of the axis, so this cap bounds the work
// for one stroke point.
constexpr std::size_t kMaxSegments = 1024;

bool usable(double v) { return std::isfinite(v) && std::abs(v) <= kLimit; }

}  // namespace

// Turns the path into straight segments and copies them, so the axis does not follow later changes
// to the path. It fails as a whole: one bad coordinate refuses the path.
std::expected<SymmetryAxis, std::string> SymmetryAxis::from_path(std::string source,
                                                                 std::span<const vector::Subpath> subpaths) {
  SymmetryAxis axis{std::move(source), {}};
  for (const vector::Subpath& sp : subpaths)
    for (const vector::Segment& seg : sp.segments()) {
      const Point &p0 = seg[0], &p1 = seg[1], &p2 = seg[2], &p3 = seg[3];
      // A segment whose two handles lie on its end points is a straight line and needs one piece;
      // any other is cut into 12.
      const int n = p1 == p0 && p2 == p3 ? 1 : 12;
      Point start = p0;
      for (int i = 1; i <= n; ++i) {
        // The test comes before each piece. 85 curves give at most 1020 segments, so when no piece
        // has zero length an 86th curve adds four and is then refused.
        if (axis.segments.size() >= kMaxSegments) return std::unexpected("symmetry path is too complex");
        const double s = double(i) / n, u = 1.0 - s;
        // The weights of a cubic Bézier curve, which add up to 1. Halfway, at i = 6 of 12, they
        // are 0.125, 0.375, 0.375 and 0.125; at the last step only d is left, so the final piece
        // ends on p3.
        const double a = u * u * u, b = 3.0 * u * u * s, c = 3.0 * u * s * s, d = s * s * s;
        const Point end{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
        if (!(usable(start.x) && usable(start.y) && usable(end.x) && usable(end.y)))
          return std::unexpected("symmetry path coordinates must be finite and within canvas limits");
        // A piece of zero length has no direction to mirror across, so it is left out. Pieces that
        // are dropped leave no gap, since start equals end there.
        if (end != start) axis.segments.push_back({start.x, start.y, end.x, end.y});
        start = end;
      }
    }
  if (axis.segments.empty()) return std::unexpected("symmetry path needs at least one nonzero segment");
  return axis;
}

// Finds the point of the axis nearest to p, then mirrors p across the line through that segment.
// With several segments, different parts of a stroke can thus be mirrored across different lines.
StrokePoint SymmetryAxis::reflect(const StrokePoint& p) const {
  constexpr double kTiny = 2.220446049250313e-16;  // 2^-52
  bool found = false;
  double best = 0.0, qx = 0.0, qy = 0.0, dx = 0.0, dy = 0.0;
  for (const auto& [x0, y0, x1, y1] : segments) {
    const double ex = x1 - x0, ey = y1 - y0, len2 = ex * ex + ey * ey;
    // Guards the division by len2. If every segment is this short, the point comes back unchanged.
    if (len2 <= kTiny) continue;
    // The clamp keeps the nearest point on the segment itself: 0 is its start, 1 its end.
    const double t = std::clamp(((p.x - x0) * ex + (p.y - y0) * ey) / len2, 0.0, 1.0);
    const double cx = x0 + t * ex, cy = y0 + t * ey;
    const double dist2 = (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy);
    // On equal distance the earlier segment wins, so at a joint the order of the path decides.
    if (!found || dist2 < best) found = true, best = dist2, qx = cx, qy = cy, dx = ex, dy = ey;
  }
  if (!found) return p;
  const double vx = p.x - qx, vy = p.y - qy;
  // Twice the part of v along the segment, minus v, is its mirror image. For a segment from (0, 0)
  // to (0, 10), the point (3, 4) has q = (0, 4) and k = 0 and becomes (-3, 4). Beyond the end, (3,
  // 14) has q = (0, 10) and k = 0.8 and becomes (-3, 14), as if the line went on.
  const double k = 2.0 * ((vx * dx + vy * dy) / (dx * dx + dy * dy));
  // Starting from a copy keeps whatever else the stroke point carries; only the position changes.
  StrokePoint out = p;
  out.x = qx + k * dx - vx;
  out.y = qy + k * dy - vy;
  return out;
}

// The two kinds answer with different keys: a path has "segments" and "source", a preset has
// "center" and "rotation". Only "mode" is common to both.
json::Value PaintingSymmetry::inspect() const {
  if (const auto* axis = std::get_if<SymmetryAxis>(&kind))
    return json::Object{{"mode", "path"},
                        {"segments", static_cast<std::uint64_t>(axis->segments.size())},
                        {"source", axis->source}};
  const PresetSymmetry& p = std::get<PresetSymmetry>(kind);
  return json::Object{{"center", json::Array{json::Value(p.center[0]), json::Value(p.center[1])}},
                      {"mode", std::string(record::name_of(p.mode))},
                      {"rotation", p.rotation}};
}

// A path always gives one pass with as many points as came in, in the same order; no points give
// one empty pass. The original stroke is not part of it.
std::vector<std::vector<StrokePoint>> PaintingSymmetry::reflected_passes(std::span<const StrokePoint> points) const {
  if (const auto* preset = std::get_if<PresetSymmetry>(&kind)) return preset->reflected_passes(points);
  const SymmetryAxis& axis = std::get<SymmetryAxis>(kind);
  std::vector<StrokePoint> pass;
  pass.reserve(points.size());
  for (const StrokePoint& p : points) pass.push_back(axis.reflect(p));
  return {std::move(pass)};
}

namespace symmetry_cmds {

namespace {

using commands::Given;
using commands::Param;
using Result = std::expected<json::Value, EngineError>;

struct SetParams {
  std::string mode;
  // Kept as JSON so that preset_of can check its shape; when absent, the middle of the document is
  // used.
  std::optional<json::Value> center;
  // Given separates a rotation left out from one that was passed but could not be taken, which
  // preset_of refuses.
  Given<double> rotation;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // A mode, centre or rotation out of rule is the handler's one refusal.
    v.opt(Param{.key = "mode", .words = "vertical|horizontal|dual|diagonal", .own_type_rule = true}, self.mode);
    v.opt(Param{.key = "center",
                .shown = "[x,y]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.center);
    v.opt(Param{.key = "rotation", .shown = "degrees", .own_type_rule = true}, self.rotation);
  }
};

// A preset from the parameters, or nothing when one of them is out of rule.
std::optional<PresetSymmetry> preset_of(const SetParams& p, const Document& doc) {
  const auto mode = record::from_name<SymmetryMode>(p.mode);
  if (!mode) return std::nullopt;
  PresetSymmetry out;
  out.mode = *mode;
  // Dividing by 2.0 keeps the half: a width of 5 gives 2.5.
  out.center = {doc.width / 2.0, doc.height / 2.0};
  if (p.center) {
    const json::Array* xy = p.center->if_array();
    // Exactly two numbers are wanted, so [10], [1, 2, 3] and [1, "2"] are all refused.
    if (xy == nullptr || xy->size() != 2) return std::nullopt;
    for (std::size_t i = 0; i < 2; ++i) {
      const json::Number* n = (*xy)[i].if_number();
      if (n == nullptr) return std::nullopt;
      out.center[i] = n->as_f64();
    }
  }
  if (p.rotation.given && !p.rotation.taken) return std::nullopt;
  out.rotation = p.rotation.value;
  // The rotation needs only to be finite, since it is brought into one turn below; the test comes
  // first because the remainder of an infinite value is not a number.
  if (!(std::isfinite(out.rotation) && usable(out.center[0]) && usable(out.center[1]))) return std::nullopt;
  // The remainder keeps the rotation's sign; a tiny negative one can round up to 360, and a
  // negative zero stays out of the description.
  double r = std::fmod(out.rotation, 360.0);
  // Brings the rotation into the range from 0 up to but not including 360: 450 gives 90, and -450
  // leaves -90, which becomes 270.
  if (r < 0.0) r += 360.0;
  out.rotation = r >= 360.0 || r == 0.0 ? 0.0 : r;
  return out;
}

Result set_preset(Session& s, const SetParams& p) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::optional<PresetSymmetry> preset = preset_of(p, *st->doc);
  if (!preset)
    return std::unexpected(
        EngineError::failed("symmetry requires a valid mode, a finite [x,y] centre and a finite rotation"));
  // The answer describes the stored preset, so a rotation of -90 is reported as 270.
  return st->symmetry.emplace(PaintingSymmetry{std::move(*preset)}).inspect();
}

struct FromPathParams {
  static constexpr std::string_view kNote = "— mirror Brush, Pencil and Eraser strokes across the path";
  std::string name = "work";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = R"("work"|"layer"|savedPathName)"}, self.name);
  }
};

// The subpaths the name finds: the active layer's shape path or vector mask ("layer"), the
// work path ("work"), or the saved path of exactly that name.
std::expected<std::vector<vector::Subpath>, EngineError> subpaths_named(const DocState& st, const std::string& name) {
  // The words "layer" and "work" are tested before the saved paths, so they never look one up. The
  // subpaths are returned as a copy.
  const Document& doc = *st.doc;
  if (name == "layer") {
    if (!st.active_layer) return std::unexpected(EngineError::failed("no active layer"));
    const Layer* l = doc.layer(*st.active_layer);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*st.active_layer));
    // The shape's own path comes before a vector mask, so a shape layer that has both uses the
    // shape.
    if (const ShapeLayer* shape = l->content.get_if<LayerContent::Shape>()) return shape->path.subpaths;
    if (l->vector_mask) return l->vector_mask->path.subpaths;
    return std::unexpected(EngineError::failed("active layer has no vector path"));
  }
  if (name == "work") {
    if (!doc.work_path) return std::unexpected(EngineError::failed("no work path"));
    return doc.work_path->subpaths;
  }
  // The first saved path with the name is taken.
  for (const NamedPath& saved : doc.paths)
    if (saved.name == name) return saved.path.subpaths;
  return std::unexpected(EngineError::failed("no path named `" + name + "`"));
}

Result enable(Session& s, const FromPathParams& p) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto subpaths = subpaths_named(*st, p.name);
  if (!subpaths) return std::unexpected(std::move(subpaths.error()));
  auto axis = SymmetryAxis::from_path(p.name, *subpaths);
  if (!axis) return std::unexpected(EngineError::failed(std::move(axis.error())));
  // The count is read before the axis is moved into the state, because the moved-from axis can no
  // longer be relied on for it.
  const std::uint64_t count = axis->segments.size();
  st->symmetry.emplace(PaintingSymmetry{std::move(*axis)});
  return json::Value(json::Object{{"enabled", true}, {"segments", count}, {"source", p.name}});
}

Result disable(Session& s, const commands::NoParams&) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Harmless when no symmetry is set, so the handler succeeds in that case too.
  st->symmetry.reset();
  return json::Value(json::Object{{"enabled", false}});
}

// No document and no symmetry get the same answer.
std::optional<std::string> has_symmetry(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || !st->symmetry) return "no active painting symmetry";
  return std::nullopt;
}

}  // namespace

std::vector<CommandSpec> specs() {
  using commands::command;
  const auto has_doc = color_cmds::has_doc;
  return {
      command<SetParams, set_preset>("paint.setSymmetry", "Set Painting Symmetry", {}, has_doc),
      command<FromPathParams, enable>("paint.symmetryFromPath", "Make Symmetry Path", {}, has_doc),
      command<commands::NoParams, disable>("paint.symmetryDisable", "Disable Painting Symmetry", {}, has_symmetry),
  };
}

json::Value describe(const PaintingSymmetry& symmetry) { return symmetry.inspect(); }

void describe_document(const DocState& state, json::Object& report) {
  // The key is written in both cases, with null for no symmetry, so a reader of the report can
  // rely on finding it.
  report["symmetry"] = state.symmetry ? describe(*state.symmetry) : json::Value();
}

std::vector<std::vector<StrokePoint>> passes(const PaintingSymmetry& symmetry, std::span<const StrokePoint> points) {
  return symmetry.reflected_passes(points);
}

}  // namespace symmetry_cmds
}  // namespace brevanto
