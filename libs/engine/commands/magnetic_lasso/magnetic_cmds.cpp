/*
 * Turns clicked fastening points into a polygon selection that follows image edges. The command
 * checks its parameters, takes a snapshot of the active document as an EdgeSource, and lets
 * trace_border snap and join the points; the resulting outline goes to the polygon selection. The
 * tracer never touches the document itself: snap and trace hand it a callback to EdgeSource::read,
 * which packs either one layer's pixels or the rendered composite. The command builds a fresh
 * source for each run, while cached_source exposes a separate one held in the session, whose owner
 * can ask is_current before using it again.
 */
#include "engine/commands/magnetic_lasso/magnetic_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "algo/selection/wand.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/select/selection_cmds.hpp"
#include "engine/editing/composite_sampler.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/session/family_states.hpp"
#include "engine/session/session.hpp"

namespace brevanto::magnetic_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using commands::Given;

constexpr std::string_view kId = "select.magneticLasso";
// The refusal texts spell out this limit and the border limit as literal numbers, so a change to
// either constant needs its message changed too.
constexpr std::size_t kMaxPoints = 100000;
constexpr double kMaxBorder = 200000.0;

// The tool's cached source.
struct MagneticState {
  std::optional<EdgeSource> source;
};

// {"revision", "layer"} of the cached source, or null without one.
json::Value magnetic_state_json(const MagneticState& st) {
  // Null as a whole means no source; an object whose "layer" is null means a source that samples
  // the composite.
  if (!st.source) return json::Value();
  return json::Value(json::Object{
      {"layer", st.source->layer ? json::Value(st.source->layer->value) : json::Value()},
      {"revision", json::Value(st.source->revision)}});
}

// The layer whose own pixels the active document's state gives the tracer, or none for
// the composite.
std::optional<LayerId> mag_sampled_layer(const DocState& st) {
  if (!st.active_layer) return std::nullopt;
  const Layer* l = st.doc->layer(*st.active_layer);
  // An active id that finds no layer, or a layer without a surface, has no pixels of its own to
  // trace, so the choice falls back to the composite.
  if (l == nullptr || l->surface() == nullptr) return std::nullopt;
  return st.active_layer;
}

// Maps 0..1 to 0..255 with rounding: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, which
// truncates to 255. Values above 1 are capped before scaling, so the cast stays in range.
std::uint32_t mag_byte(float v) {
  if (!(v > 0.0f)) return 0;  // negative and NaN
  const float scaled = std::min(v, 1.0f) * 255.0f + 0.5f;
  return std::min(static_cast<std::uint32_t>(scaled), 255u);
}

EngineError magnetic_bad(std::string_view message) { return brevanto::bad(kId, message); }

// Puts the tool's name into the tracer's failure, so that snapping and tracing errors reach the
// caller in the same form.
EngineError tracer_error(const magnetic::Error& e) { return segmentation_error("the magnetic lasso", e); }

// The parameters. Each key keeps whether it was given, for the command's own rules and
// messages (a missing "trace" is true, a null one is refused).
struct MagneticParams : selection_cmds::PolygonFields {
  // Kept as raw JSON, because magnetic_lasso checks types and ranges itself and quotes the
  // offending value in some of its messages.
  Given<json::Value> points, width, contrast, close, trace;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "points",
                          .shown = "[[x,y],…]",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.points);
    v.opt(commands::Param{.key = "width",
                          .shown = "1..256",
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.width);
    v.opt(commands::Param{.key = "contrast",
                          .shown = "1..100",
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.contrast);
    v.opt(commands::Param{.key = "close",
                          .words = "magnetic|straight",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.close);
    v.opt(commands::Param{.key = "trace",
                          .shown = "bool",
                          .own_type_rule = true,
                          .takes = record::json_type::boolean},
          self.trace);
    // The inherited polygon options are read into the same record, which is why the whole
    // parameter object can later be passed on to polygon_selection.
    selection_cmds::PolygonFields::fields(self, v);
  }
};

// "width" or "contrast": 10 when missing, else a number within [lo, hi].
std::expected<double, EngineError> mag_number(const Given<json::Value>& g, std::string_view key, int lo, int hi) {
  // Only a missing key gets the default. A key given with a non-number becomes NaN below and is
  // refused.
  if (!g.given) return 10.0;
  const json::Number* n = g.value.if_number();
  const double x = n != nullptr ? n->as_f64() : NAN;
  // Written as a negated range test so that NaN fails it as well. Fractions are accepted: for
  // "width", 12.5 passes and 256.5 is refused.
  if (!(x >= lo && x <= hi))
    return std::unexpected(magnetic_bad("`" + std::string(key) + "` must be a number in " + std::to_string(lo) + ".." +
                                        std::to_string(hi) + " (got " + json::write_compact(g.value) + ")"));
  return x;
}

// Converts the whole list or fails on the first bad entry, quoting it. An entry must be an array
// of exactly two finite numbers, so [4], [1, 2, 3] and [1, "2"] are all refused.
std::expected<std::vector<Point>, EngineError> mag_points(const json::Array& list) {
  std::vector<Point> out;
  out.reserve(list.size());
  for (const json::Value& e : list) {
    const json::Array* xy = e.if_array();
    // The size is tested before indexing; a wrong shape leaves both pointers null and ends in the
    // shared refusal below.
    const json::Number* a = xy != nullptr && xy->size() == 2 ? (*xy)[0].if_number() : nullptr;
    const json::Number* b = xy != nullptr && xy->size() == 2 ? (*xy)[1].if_number() : nullptr;
    if (a == nullptr || b == nullptr || !std::isfinite(a->as_f64()) || !std::isfinite(b->as_f64()))
      return std::unexpected(magnetic_bad("bad point " + json::write_compact(e) + " (want [x, y])"));
    out.push_back(Point{a->as_f64(), b->as_f64()});
  }
  return out;
}

// Converting a double beyond float's range is undefined, so values are first held to ±3.0e38, just
// inside the float limit of about 3.4e38.
float mag_f32(double v) { return static_cast<float>(std::clamp(v, -3.0e38, 3.0e38)); }

// Checks run in a fixed order, so input with several mistakes reports the first one by that order.
// The session is only read until polygon_selection, so a refusal before that call leaves it
// unchanged.
Result magnetic_lasso(Session& s, const MagneticParams& p) {
  // 1-4. The points.
  const json::Array* list = p.points.value.if_array();
  if (list == nullptr) return std::unexpected(magnetic_bad("`points` must be [[x, y], \u2026]"));
  // Tested before the conversion, so an oversized list is not copied first.
  if (list->size() > kMaxPoints) return std::unexpected(magnetic_bad("at most 100000 points"));
  auto points = mag_points(*list);
  if (!points) return std::unexpected(std::move(points.error()));
  // Applies to a finished outline too, not just to fastening points.
  if (points->size() < 3) return std::unexpected(magnetic_bad("needs at least 3 points"));
  // 5. "trace".
  bool trace = true;
  if (p.trace.given) {
    if (!p.trace.value.is_bool()) return std::unexpected(magnetic_bad("`trace` must be true or false"));
    trace = *p.trace.value.if_bool();
  }
  std::vector<std::array<float, 2>> outline;
  // With tracing off, "width", "contrast" and "close" are not even checked, and the points are
  // neither snapped nor clamped to the canvas, only narrowed to float.
  if (!trace) {
    // 6. The finished outline as given.
    for (const Point& q : *points) outline.push_back({mag_f32(q.x), mag_f32(q.y)});
  } else {
    // 7-8. Width, contrast and how the ring closes.
    const auto width = mag_number(p.width, "width", 1, 256);
    if (!width) return std::unexpected(std::move(width.error()));
    const auto contrast = mag_number(p.contrast, "contrast", 1, 100);
    if (!contrast) return std::unexpected(std::move(contrast.error()));
    bool straight = false;
    if (p.close.given) {
      const std::string* word = p.close.value.if_string();
      if (word == nullptr || (*word != "magnetic" && *word != "straight"))
        return std::unexpected(magnetic_bad(R"(`close` must be "magnetic" or "straight")"));
      straight = *word == "straight";
    }
    // 9-10. The source and the traced ring.
    std::optional<EdgeSource> source = EdgeSource::create(s);
    if (!source) return std::unexpected(EngineError::no_active_document());
    // Contrast arrives as a percentage and is passed on as a fraction, so the default 10 becomes
    // 0.1.
    auto border = trace_border(*source, *points, straight, magnetic::normalise_width(*width),
                               magnetic::normalise_contrast(static_cast<float>(*contrast / 100.0)));
    if (!border) return std::unexpected(std::move(border.error()));
    for (const Point& q : *border) outline.push_back({mag_f32(q.x), mag_f32(q.y)});
  }
  // 11. The polygon selection, which reads "mode", "antiAlias" and "feather".
  auto done = selection_cmds::polygon_selection(s, kId, "Magnetic Lasso", outline, p);
  if (!done) return done;
  // Counts the outline's vertices, not the points received: three fastening points traced into 240
  // vertices report 240.
  if (json::Object* o = done->if_object()) (*o)["points"] = json::Value(outline.size());
  return done;
}

// Ranges and defaults are repeated here as text; keep them in step with mag_number, the limits
// passed to it and the parameter declarations.
constexpr std::string_view kSummary =
    "{\"points\":[[x,y],\u2026] (\u22653 fastening points in order; with trace=false, the finished outline),"
    "\"width\":1..256=10 (px: follows edges this close to the points),"
    "\"contrast\":1..100=10 (%: weaker edges are ignored),"
    "\"close\":\"magnetic|straight\"=\"magnetic\" (how the last point joins the first),"
    "\"trace\":bool=true,\"mode\":\"replace|add|subtract|intersect\"=\"replace\",\"antiAlias\":bool=true,"
    "\"feather\":0..1000=0 (px)}";

}  // namespace

// This object is the key under which the session finds the lasso's state, tied to the function
// that reports it as JSON. Being constinit, it is ready before any dynamic initialisation runs.
constinit const commands::FamilyStateType kMagneticStateType =
    commands::FamilyStateOf<MagneticState, magnetic_state_json>::named("magneticLasso");

// Returns a reference into the session's state, so assigning or resetting through it changes what
// the session keeps.
std::optional<EdgeSource>& cached_source(Session& s) {
  return s.family_states.of<MagneticState>(kMagneticStateType).source;
}

std::optional<EdgeSource> EdgeSource::create(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::nullopt;
  EdgeSource src;
  src.layer = mag_sampled_layer(*st);
  // Sharing ownership keeps this document state alive for later reads, even after the session has
  // moved on to another.
  src.document = st->doc;
  src.tracer = magnetic::Tracer(image_cmds::canvas_rect(*st->doc));
  src.revision = st->revision;
  return src;
}

bool EdgeSource::is_current(const Session& s) const {
  const DocState* st = s.active_state();
  if (st == nullptr || document == nullptr) return false;
  // The sampling choice is worked out again and compared as an optional. Moving between two layers
  // without surfaces therefore still matches, since both mean the composite, provided the revision
  // is unchanged.
  return st->doc->id == document->id && st->revision == revision && mag_sampled_layer(*st) == layer;
}

// Returns one packed value per pixel, red in the lowest byte and alpha in the highest: bytes 1, 2,
// 3, 4 become 0x04030201. An empty rectangle or a missing document gives an empty vector, not an
// error.
magnetic::Expected<std::vector<std::uint32_t>> EdgeSource::read(const Rect& r) const {
  std::vector<std::uint32_t> out;
  if (r.is_empty() || document == nullptr) return out;
  const Layer* l = layer ? document->layer(*layer) : nullptr;
  // Without a chosen layer, or if that layer has no surface in the snapshot, control drops to the
  // composite below.
  if (const Surface* px = l != nullptr ? l->surface() : nullptr) {
    const std::vector<selection::Rgba8> rgba = selection::rgba8_image(*px, r);
    auto packed = segment::try_vector<std::uint32_t>(rgba.size(), 0);
    if (!packed) return packed;
    for (std::size_t i = 0; i < rgba.size(); ++i)
      (*packed)[i] = std::uint32_t{rgba[i][0]} | (std::uint32_t{rgba[i][1]} << 8) | (std::uint32_t{rgba[i][2]} << 16) |
                     (std::uint32_t{rgba[i][3]} << 24);
    return packed;
  }
  auto rendered = render_tiled(document, r, 256);
  // A render failure is rewrapped as a source error so that it can travel through the tracer as
  // its own error type.
  if (!rendered) return std::unexpected(segment::Error::source(rendered.error().message()));
  auto packed = segment::try_vector<std::uint32_t>(rendered->pixels.size(), 0);
  if (!packed) return packed;
  for (std::size_t i = 0; i < rendered->pixels.size(); ++i) {
    const auto& p = rendered->pixels[i];
    (*packed)[i] = mag_byte(p[0]) | (mag_byte(p[1]) << 8) | (mag_byte(p[2]) << 16) | (mag_byte(p[3]) << 24);
  }
  return packed;
}

magnetic::Expected<std::optional<Point>> EdgeSource::snap(Point p, double width, float contrast) {
  // The callback is made anew for each call because it captures this; one stored in the object
  // would still point at the old address after the source was copied or moved.
  const magnetic::Source source = [this](const Rect& r) { return read(r); };
  return tracer.snap(source, p, width, contrast);
}

magnetic::Expected<std::vector<Point>> EdgeSource::trace(Point from, Point to, std::span<const Point> via, double width,
                                                         float contrast) {
  const magnetic::Source source = [this](const Rect& r) { return read(r); };
  return tracer.trace(source, from, to, via, width, contrast);
}

std::expected<std::vector<Point>, EngineError> trace_border(EdgeSource& source, std::span<const Point> points,
                                                            bool straight, double width, float contrast) {
  const Rect canvas = source.document != nullptr ? image_cmds::canvas_rect(*source.document) : Rect{};
  // 1-2. Clamped to the canvas; the closed ring's length is bounded.
  std::vector<Point> ring;
  ring.reserve(points.size());
  // Points outside are pulled to the border, not dropped: with x1 = 100, the point (120, -5)
  // becomes (100, 0). The far edge itself is allowed.
  for (const Point& p : points)
    ring.push_back(Point{std::clamp(p.x, 0.0, static_cast<double>(canvas.x1)), std::clamp(p.y, 0.0, static_cast<double>(canvas.y1))});
  double perimeter = magnetic::length(ring);
  // Adds the closing edge, which counts even when the ring closes straight. Corners (0,0), (3,0),
  // (3,4) give 3 + 4 + 5 = 12. The limit is tested before any snapping, so an overlong border
  // costs no tracing.
  if (!ring.empty()) perimeter += std::hypot(ring.front().x - ring.back().x, ring.front().y - ring.back().y);
  if (perimeter > kMaxBorder) return std::unexpected(magnetic_bad("the border is longer than 200000 px"));
  // 3. Anchors.
  std::vector<Point> anchors;
  for (const Point& p : ring) {
    auto snapped = source.snap(p, width, contrast);
    if (!snapped) return std::unexpected(tracer_error(snapped.error()));
    // The outer level is failure, the inner one means nothing to snap to. Such a point is skipped,
    // so there may be fewer anchors than points.
    if (*snapped) anchors.push_back(**snapped);
  }
  if (anchors.empty()) return std::unexpected(EngineError::failed("the document has no pixels"));
  // 4-5. Traced from anchor to anchor, and back to the first unless closed straight.
  std::vector<Point> outline{anchors.front()};
  const auto append = [&](Point a, Point b) -> std::optional<EngineError> {
    auto path = source.trace(a, b, {}, width, contrast);
    if (!path) return tracer_error(path.error());
    // The path's first point is the anchor that already ends the outline, so it is left out to
    // avoid a duplicate.
    if (!path->empty()) outline.insert(outline.end(), path->begin() + 1, path->end());
    return std::nullopt;
  };
  for (std::size_t k = 1; k < anchors.size(); ++k)
    if (auto e = append(anchors[k - 1], anchors[k])) return std::unexpected(std::move(*e));
  if (!straight) {
    // If the closing path adds nothing, for example because it holds a single point, the last
    // vertex is a real one and must not be popped.
    const std::size_t before = outline.size();
    if (auto e = append(anchors.back(), anchors.front())) return std::unexpected(std::move(*e));
    if (outline.size() > before) outline.pop_back();  // the first anchor, not repeated
  }
  return outline;
}

std::vector<CommandSpec> specs() {
  const std::span<const std::string_view> none{};
  return {commands::with_summary(
      commands::command<MagneticParams, magnetic_lasso>(kId, "Magnetic Lasso", none, color_cmds::has_doc), kSummary)};
}

}  // namespace brevanto::magnetic_cmds
