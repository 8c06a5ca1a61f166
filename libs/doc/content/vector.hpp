// The vector records of the document model: paths of cubic Bezier subpaths with their
// combine operations, live-shape parameters, shape-layer contents with their strokes,
// vector masks and the document's clipping-path setting.
//
// All of them are plain values with field-wise equality (numbers by value: NaN equals
// nothing, 0 equals -0) and their stored JSON forms, written through the shared Sink and
// read through the shared record reader (with doc/content/vector_records.hpp). Flattening, rasterizing, stroking and editing
// live in the vector component; live-shape geometry (turning a LiveShape into a Path)
// too. Coordinates are document pixels as doubles, x to the right and y downwards.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/record_fwd.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/shared_bytes.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::vector {

// ---- Paths -----------------------------------------------------------------------------

// How a subpath combines with the shape built from the subpaths before it. The first
// subpath of a path always starts the shape (its own op acts as Combine). Join puts the
// subpath in the same component as the one before it: they are filled together under the
// fill rule and combined by the op of the component's first subpath.
enum class PathOp : std::uint8_t { Combine, Subtract, Intersect, Exclude, Join };

// NonZero: inside where the winding number is not zero; EvenOdd: where the crossing
// count is odd.
enum class FillRule : std::uint8_t { NonZero, EvenOdd };

// One anchor with its two handles, both absolute positions. A handle equal to its anchor
// is retracted. Nothing about the handles is enforced: a smooth knot may hold handles
// that are not collinear.
struct Knot {
  Point anchor;
  Point in_ctrl;   // handle of the segment arriving at this knot
  Point out_ctrl;  // handle of the segment leaving this knot
  bool smooth = false;

  bool operator==(const Knot&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Knot> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Start anchor, start handle, end handle, end anchor.
using Segment = std::array<Point, 4>;

struct Subpath {
  bool closed = false;  // a closing segment runs from the last knot back to the first
  std::vector<Knot> knots;
  PathOp op = PathOp::Combine;

  bool operator==(const Subpath&) const = default;

  // Segment i runs from knot i to knot i + 1 (to knot 0 for the closing segment of a
  // closed subpath): n - 1 segments when open, n when closed, none below two knots.
  std::vector<Segment> segments() const;

  void serialize(Sink& s) const;
  static record::Result<Subpath> deserialize(const json::Value& v,
                                             const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// An axis-aligned box of doubles.
struct Box {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  bool operator==(const Box&) const = default;
};

struct Path {
  std::vector<Subpath> subpaths;  // drawing order; each op applies to what came before
  FillRule fill_rule = FillRule::NonZero;
  bool inverted = false;  // the path stands for the complement of its shape

  bool operator==(const Path&) const = default;

  // The box of every anchor and handle (the control polygon, which holds the curve), or
  // nothing when the path has no knot. A NaN coordinate never replaces a number.
  std::optional<Box> control_bounds() const;
  // Every anchor and handle mapped through `a`; everything else kept.
  Path transform(const Affine& a) const;

  // {"subpaths": [...], "fill_rule": "NonZero", "inverted": false}.
  void serialize(Sink& s) const;
  static record::Result<Path> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// ---- Live shapes -----------------------------------------------------------------------

// The parameters a shape layer's outline was generated from. Nothing is clamped when
// stored; the geometry applies its rules each time it generates the path.
struct LiveShape {
  // (x, y, w, h) with per-corner radii top-left, top-right, bottom-right, bottom-left.
  struct Rect {
    std::array<double, 4> rect{};
    std::array<double, 4> radii{};

    bool operator==(const Rect&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };
  struct Ellipse {
    std::array<double, 4> rect{};

    bool operator==(const Ellipse&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };
  // A polygon of `sides` corners, or a star of `sides` points when 0 < star_ratio < 1
  // (the inner radius as a fraction of the outer one).
  struct Polygon {
    std::array<double, 4> rect{};
    std::uint32_t sides = 0;
    double star_ratio = 0.0;

    bool operator==(const Polygon&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };
  // A segment of thickness `weight`; points are (x, y).
  struct Line {
    std::array<double, 2> from{};
    std::array<double, 2> to{};
    double weight = 0.0;

    bool operator==(const Line&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };

  // The variant order is the stored order of "kind": rect, ellipse, polygon, line.
  std::variant<Rect, Ellipse, Polygon, Line> value;

  // A zero rectangle; it exists so that containers and readers can hold a shape.
  LiveShape() : value(Rect{}) {}
  LiveShape(Rect r) : value(r) {}
  LiveShape(Ellipse e) : value(e) {}
  LiveShape(Polygon p) : value(p) {}
  LiveShape(Line l) : value(l) {}

  bool operator==(const LiveShape&) const = default;

  // {"kind": "rect", "rect": [x, y, w, h], "radii": [tl, tr, br, bl]} and so on: "kind"
  // first, then the variant's fields in order.
  void serialize(Sink& s) const;
  static record::Result<LiveShape> deserialize(const json::Value& v,
                                               const record::ReadOptions& o = {});
  // The variants by stored name, in the variant's order (base/fields.hpp).
  template <class V>
  static void alternatives(V& v);
};

// ---- Shape strokes -------------------------------------------------------------------

enum class StrokeAlign : std::uint8_t { Inside, Center, Outside };
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

// The stroke of a shape layer. Numbers are single precision; dash lengths and the dash
// offset are multiples of `width`.
struct ShapeStroke {
  float width = 3.0f;  // pixels, 0..1000000
  Fill paint = Fill{Fill::Solid{Color{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f}}};
  float opacity = 1.0f;  // 0..1
  StrokeAlign align = StrokeAlign::Center;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 100.0f;  // 1..500
  std::vector<float> dashes;   // dash, gap, dash, ...; empty: solid; at most 32 entries
  float dash_offset = 0.0f;    // -1000000..1000000

  bool operator==(const ShapeStroke&) const = default;

  // Success, or the fixed message of the first rule broken (width, opacity, miter limit,
  // dash offset, dash count, dash entries, dash total). Changes nothing.
  std::expected<void, std::string_view> validate() const;

  // Every one of the nine keys, in field order.
  void serialize(Sink& s) const;
  // Every key optional (missing keys keep their defaults); no validation. Within a layer's
  // content record of the native manifest (ReadOptions::in_layer_content) "align", "cap"
  // and "join" may also be given by position (0 to 2), and the paint takes the forms a
  // fill takes there (Fill::deserialize).
  static record::Result<ShapeStroke> deserialize(const json::Value& v,
                                                 const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The fixed messages of stroke validation, shared with the whole-shape check.
inline constexpr std::string_view kStrokeWidthMessage =
    "stroke width must be finite and between 0 and 1000000 px";
inline constexpr std::string_view kStrokeOpacityMessage = "stroke opacity must be between 0 and 100%";
inline constexpr std::string_view kMiterLimitMessage = "miter limit must be between 1 and 500";
inline constexpr std::string_view kDashOffsetMessage =
    "dash offset must be finite and within ±1000000 widths";
inline constexpr std::string_view kDashPatternMessage =
    "dash pattern must contain at most 32 finite lengths between 0 and 10000 widths";
inline constexpr std::string_view kDashTotalMessage = "dash pattern total must be at least 0.01 widths";

// ---- Shape layers, vector masks, clipping paths ---------------------------------------

// The content of a shape layer. It has no stored form of its own: the native manifest
// stores its fields under keys of its own.
struct ShapeLayer {
  Path path;
  std::optional<Fill> fill;           // absent: not filled
  std::optional<ShapeStroke> stroke;  // absent: no stroke
  std::optional<LiveShape> live;      // the parameters `path` was generated from, if any
  std::optional<Surface> cache;       // the shape's rendered pixels, with alpha
  SharedBytes psd_raw;                // the outline as read from a PSD file; null when absent

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // Field by field: `cache` by surface equality, `psd_raw` as the same block or equal bytes.
  bool operator==(const ShapeLayer& o) const {
    return path == o.path && fill == o.fill && stroke == o.stroke && live == o.live &&
           cache == o.cache && shared_bytes_equal(psd_raw, o.psd_raw);
  }
};

// A layer's vector mask.
struct VectorMask {
  Path path;
  bool enabled = true;   // false: the mask has no effect
  bool linked = true;    // the mask moves with the layer's content
  float density = 1.0f;  // 0..1
  float feather = 0.0f;  // pixels

  bool operator==(const VectorMask&) const = default;

  // {"path", "enabled", "linked", "density", "feather"}, all required when read.
  void serialize(Sink& s) const;
  static record::Result<VectorMask> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Which saved path of the document clips the image for export, and its flatness.
struct ClippingPath {
  std::string name;
  float flatness = 0.0f;

  bool operator==(const ClippingPath&) const = default;

  // {"name", "flatness"}, both required when read.
  void serialize(Sink& s) const;
  static record::Result<ClippingPath> deserialize(const json::Value& v,
                                                  const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Debug texts in the derived form: "Path { subpaths: [Subpath { closed: true, knots:
// [Knot { anchor: Point { x: 0.0, y: 0.0 }, ... }], op: ... }], fill_rule: ..., ... }".
std::string to_string(const Knot& k);
std::string to_string(const Subpath& s);
std::string to_string(const Path& p);

// "VectorMask { path: Path { ... }, enabled: true, linked: true, density: 1.0, feather: 0.0 }".
std::string to_string(const VectorMask& m);

}  // namespace brevanto::vector

namespace brevanto {

using vector::ClippingPath;
using vector::FillRule;
using vector::Knot;
using vector::LineCap;
using vector::LineJoin;
using vector::LiveShape;
using vector::Path;
using vector::PathOp;
using vector::ShapeLayer;
using vector::ShapeStroke;
using vector::StrokeAlign;
using vector::Subpath;
using vector::VectorMask;

// A saved path of the document with its name and, for a path read from a PSD file, the
// raw bytes of the path resource it came from (shared, never written; null otherwise).
struct NamedPath {
  std::string name;
  Path path;
  SharedBytes psd_raw;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // Name, path, and the raw bytes as the same block or equal bytes.
  bool operator==(const NamedPath& o) const {
    return name == o.name && path == o.path && shared_bytes_equal(psd_raw, o.psd_raw);
  }
};

}  // namespace brevanto
