/*
 * Stores and reads vector paths, live shapes, strokes, vector masks and clipping paths, and does
 * the geometry and range checks that belong to them. Each record names its keys once in a field
 * list, which both its serialize and its deserialize go through, so a key added there takes effect
 * in both directions. Keys listed with a plain call are required on reading, while those listed
 * with opt may be missing. Nested records follow from the lists: a path reads its subpaths, and
 * these their knots. The geometry works on knots already in memory and changes none of them.
 */
#include "doc/content/vector.hpp"

#include <cmath>
#include <utility>

#include "base/fields.hpp"
#include "doc/content/vector_records.hpp"

namespace brevanto::vector {

namespace {

// A stroke enumeration: its name (or a one-key object of it), and within a layer's content
// record also its position as an integer.
template <record::Enumerated E>
record::Status read_stroke_enum(const json::Value& v, E& out, const record::ReadOptions& o) {
  // Outside layer content an integer gets no special treatment and goes to the general reader like
  // any other value.
  if (o.in_layer_content) {
    if (const json::Number* n = v.if_number(); n && n->is_integer()) {
      // Taken from the name table, so the accepted range grows with the entries.
      constexpr std::size_t count = record::EnumInfo<E>::entries.size();
      const std::optional<std::uint64_t> i = n->as_u64();
      // Checked before the cast, which would otherwise produce a value without an enumerator. With
      // three entries, 2 passes while 3 is refused.
      if (!i || *i >= count)
        return std::unexpected(
            record::invalid_value(v, "variant index 0 <= i < " + std::to_string(count)));
      // Relies on the name table and the enumerators having the same order.
      out = static_cast<E>(*i);
      return {};
    }
  }
  return record::read(v, out, o);
}

}  // namespace

// ---- Knot, Subpath, Path -----------------------------------------------------------------

template <class Self, class V>
void Knot::fields(Self& self, V& v) {
  v("anchor", self.anchor);
  v("in_ctrl", self.in_ctrl);
  v("out_ctrl", self.out_ctrl);
  v.opt("smooth", self.smooth);
}

void Knot::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Knot> Knot::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Knot>(v, "Knot", o);
}

// Each segment joins two neighbouring knots. Three knots give two segments when open (0-1, 1-2)
// and three when closed (0-1, 1-2, 2-0).
std::vector<Segment> Subpath::segments() const {
  const std::size_t n = knots.size();
  std::vector<Segment> out;
  // A lone knot gives nothing even when closed. The test also keeps n - 1 below from wrapping
  // round when there are no knots.
  if (n < 2) return out;
  const std::size_t count = closed ? n : n - 1;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Knot& a = knots[i];
    // The index wraps to 0 only for the last segment of a closed subpath; an open one stops at i =
    // n - 2.
    const Knot& b = knots[i + 1 == n ? 0 : i + 1];
    // The curve leaves a by its outgoing control point and reaches b by its incoming one, so an
    // open subpath's first in_ctrl and last out_ctrl shape nothing.
    out.push_back(Segment{a.anchor, a.out_ctrl, b.in_ctrl, b.anchor});
  }
  return out;
}

template <class Self, class V>
void Subpath::fields(Self& self, V& v) {
  v("closed", self.closed);
  v("knots", self.knots);
  v.opt("op", self.op);
}

void Subpath::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Subpath> Subpath::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Subpath>(v, "Subpath", o);
}

// A cubic curve stays within the hull of its four control points, so the box encloses the outline
// but may be larger. Ends (0,0) and (10,0) with both handles at y = 8 give y1 = 8, though the
// curve rises only to 6. A path without knots has no box.
std::optional<Box> Path::control_bounds() const {
  std::optional<Box> box;
  auto fold = [&](const Point& p) {
    if (!box) {
      // The first point seeds the box; starting from zeros would wrongly pull the origin in.
      box = Box{p.x, p.y, p.x, p.y};
      return;
    }
    // fmin/fmax take the number when one operand is NaN, so NaN survives only on an
    // axis where every value is NaN.
    box->x0 = std::fmin(box->x0, p.x);
    box->y0 = std::fmin(box->y0, p.y);
    box->x1 = std::fmax(box->x1, p.x);
    box->y1 = std::fmax(box->y1, p.y);
  };
  for (const Subpath& sp : subpaths)
    for (const Knot& k : sp.knots) {
      fold(k.anchor);
      fold(k.in_ctrl);
      fold(k.out_ctrl);
    }
  return box;
}

// Mapping the control points is enough, because an affine map of a cubic curve is the curve of the
// mapped points. Working on a copy carries over flags, operations and the fill rule unchanged.
Path Path::transform(const Affine& a) const {
  Path out = *this;
  for (Subpath& sp : out.subpaths)
    for (Knot& k : sp.knots) {
      k.anchor = a.apply(k.anchor);
      k.in_ctrl = a.apply(k.in_ctrl);
      k.out_ctrl = a.apply(k.out_ctrl);
    }
  return out;
}

template <class Self, class V>
void Path::fields(Self& self, V& v) {
  v("subpaths", self.subpaths);
  v.opt("fill_rule", self.fill_rule);
  v.opt("inverted", self.inverted);
}

void Path::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Path> Path::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Path>(v, "Path", o);
}

// ---- LiveShape ---------------------------------------------------------------------------

template <class Self, class V>
void LiveShape::Rect::fields(Self& self, V& v) {
  v("rect", self.rect);
  v("radii", self.radii);
}

template <class Self, class V>
void LiveShape::Ellipse::fields(Self& self, V& v) {
  v("rect", self.rect);
}

template <class Self, class V>
void LiveShape::Polygon::fields(Self& self, V& v) {
  v("rect", self.rect);
  v("sides", self.sides);
  v("star_ratio", self.star_ratio);
}

template <class Self, class V>
void LiveShape::Line::fields(Self& self, V& v) {
  v("from", self.from);
  v("to", self.to);
  v("weight", self.weight);
}

// "kind" holds the lower-case name (or, on reading, the variant's position); every field
// of the variant is required.
template <class V>
void LiveShape::alternatives(V& v) {
  v.template struct_<Rect>(record::Renamed{"rect", "Rect"});
  v.template struct_<Ellipse>(record::Renamed{"ellipse", "Ellipse"});
  v.template struct_<Polygon>(record::Renamed{"polygon", "Polygon"});
  v.template struct_<Line>(record::Renamed{"line", "Line"});
}

void LiveShape::serialize(Sink& s) const { record::write_tagged<LiveShape>(s, "kind", value); }

record::Result<LiveShape> LiveShape::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  auto r = record::read_tagged<LiveShape, decltype(value)>(v, "LiveShape", "kind", o);
  // The error is moved on as it is; only the value type of the result differs.
  if (!r) return std::unexpected(std::move(r.error()));
  LiveShape shape;
  shape.value = std::move(*r);
  return shape;
}

// ---- ShapeStroke -------------------------------------------------------------------------

std::expected<void, std::string_view> ShapeStroke::validate() const {
  // Every comparison in single precision; NaN fails each range test.
  if (!(std::isfinite(width) && width >= 0.0f && width <= 1000000.0f))
    return std::unexpected(kStrokeWidthMessage);
  // The checks run in a fixed order and the first failure decides the message, so a stroke with
  // several bad values reports just one.
  if (!(std::isfinite(opacity) && opacity >= 0.0f && opacity <= 1.0f))
    return std::unexpected(kStrokeOpacityMessage);
  if (!(std::isfinite(miter_limit) && miter_limit >= 1.0f && miter_limit <= 500.0f))
    return std::unexpected(kMiterLimitMessage);
  // The offset may be negative, hence the limit on its magnitude.
  if (!(std::isfinite(dash_offset) && std::fabs(dash_offset) <= 1000000.0f))
    return std::unexpected(kDashOffsetMessage);
  // 32 entries pass, 33 do not.
  if (dashes.size() > 32) return std::unexpected(kDashPatternMessage);
  // No dashes is valid and must return here, as a total of 0 would fail the last check.
  if (dashes.empty()) return {};
  for (float d : dashes) {
    // -0 passes: it compares equal to 0.
    if (!(std::isfinite(d) && d >= 0.0f && d <= 10000.0f))
      return std::unexpected(kDashPatternMessage);
  }
  // Cannot overflow: at most 32 entries of at most 10000 add up to 320000.
  float total = 0.0f;  // in index order, single precision
  for (float d : dashes) total += d;
  // Single zeros are allowed but the pattern needs some length: {0, 5} passes, {0, 0} is refused.
  if (total < 0.01f) return std::unexpected(kDashTotalMessage);
  return {};
}

template <class Self, class V>
void ShapeStroke::fields(Self& self, V& v) {
  // Every key is optional: a missing one keeps the default.
  v.opt("width", self.width);
  v.opt("paint", self.paint);
  v.opt("opacity", self.opacity);
  // These three enumerations use the reader above, so layer content may give them by position.
  v.opt_with("align", self.align, read_stroke_enum<StrokeAlign>);
  v.opt_with("cap", self.cap, read_stroke_enum<LineCap>);
  v.opt_with("join", self.join, read_stroke_enum<LineJoin>);
  v.opt("miter_limit", self.miter_limit);
  v.opt("dashes", self.dashes);
  v.opt("dash_offset", self.dash_offset);
}

void ShapeStroke::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<ShapeStroke> ShapeStroke::deserialize(const json::Value& v,
                                                     const record::ReadOptions& o) {
  // The limits in validate() are a separate step that this body does not call.
  return record::read_fields<ShapeStroke>(v, "ShapeStroke", o);
}

// ---- VectorMask, ClippingPath ----------------------------------------------------------

template <class Self, class V>
void VectorMask::fields(Self& self, V& v) {
  // Unlike a stroke's keys, all five are required.
  v("path", self.path);
  v("enabled", self.enabled);
  v("linked", self.linked);
  v("density", self.density);
  v("feather", self.feather);
}

void VectorMask::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<VectorMask> VectorMask::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  return record::read_fields<VectorMask>(v, "VectorMask", o);
}

template <class Self, class V>
void ClippingPath::fields(Self& self, V& v) {
  // Both keys are required.
  v("name", self.name);
  v("flatness", self.flatness);
}

void ClippingPath::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<ClippingPath> ClippingPath::deserialize(const json::Value& v,
                                                       const record::ReadOptions& o) {
  return record::read_fields<ClippingPath>(v, "ClippingPath", o);
}

std::string to_string(const Knot& k) { return record::debug_text("Knot", k); }
std::string to_string(const Subpath& s) { return record::debug_text("Subpath", s); }
std::string to_string(const Path& p) { return record::debug_text("Path", p); }

std::string to_string(const VectorMask& m) { return record::debug_text("VectorMask", m); }

}  // namespace brevanto::vector
