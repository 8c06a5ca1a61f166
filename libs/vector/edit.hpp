// The geometry behind direct path editing: what lies under the pointer (a shown handle, an
// anchor or a point on a segment), anchors in a box or a whole subpath, and the edits of
// anchors and handles (insert, move, bend, convert, delete). Plain functions on a Path;
// the edits change the path they are given in place and answer a message on failure,
// detected before anything changes, so a failed call leaves the path exactly as it was.
// Every length test uses 1e-9 document pixels (a handle closer than that to its anchor is
// retracted).
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "doc/content/vector.hpp"

namespace brevanto::vector::edit {

// A knot's address: (subpath index, knot index). A segment is addressed by the knot it
// leaves, as Subpath::segments numbers them.
struct KnotRef {
  std::size_t subpath = 0;
  std::size_t knot = 0;
  bool operator==(const KnotRef&) const = default;
  auto operator<=>(const KnotRef&) const = default;
};

enum class HandleSide : std::uint8_t { In, Out };

struct HandleRef {
  std::size_t subpath = 0;
  std::size_t knot = 0;
  HandleSide side = HandleSide::In;
  bool operator==(const HandleRef&) const = default;
};

struct AnchorHit {
  KnotRef knot;
  bool operator==(const AnchorHit&) const = default;
};
struct HandleHit {
  HandleRef handle;
  bool operator==(const HandleHit&) const = default;
};
struct SegmentHit {
  std::size_t subpath = 0;
  std::size_t segment = 0;
  double t = 0.0;  // in [0, 1]
  bool operator==(const SegmentHit&) const = default;
};
using Hit = std::variant<AnchorHit, HandleHit, SegmentHit>;

using Result = std::expected<void, std::string>;

// The point of a segment at t (no clamping).
Point eval(const Segment& s, double t);
// In falling priority: the nearest listed handle within the radius (out-of-range entries
// skipped), else the nearest anchor, else the nearest point on a segment (65 coarse
// samples, then 17 fine ones around the best); ties keep the earliest; the radius is
// inclusive and a NaN distance never counts.
std::optional<Hit> hit(const Path& p, const std::vector<HandleRef>& handles, Point at, double radius);
// Every anchor inside the box spanned by the corners (in either order, borders included),
// in subpath then knot order.
std::vector<KnotRef> anchors_in(const Path& p, Point a, Point b);
// Every anchor of subpath `s`; empty when it is out of range.
std::vector<KnotRef> subpath_anchors(const Path& p, std::size_t s);

// Inserts an anchor into segment `seg` at t (0 < t < 1) without changing the curve; the
// new knot's address.
std::expected<KnotRef, std::string> add_anchor(Path& p, KnotRef seg, double t);
// Moves one handle; a smooth knot keeps its other handle opposite (same length) unless
// `independent`, which makes it a corner.
Result move_handle(Path& p, KnotRef k, HandleSide side, bool independent, Point to);
// Moves the segment's point at t (clamped to 0.05..0.95) by `move` through its two handles;
// a straight segment moves with both end knots.
Result bend_segment(Path& p, KnotRef seg, Point move, double t);
// Moves each listed knot (once, however often listed) with its handles.
Result move_anchors(Path& p, std::vector<KnotRef> knots, Point move);
// Without `out`: a corner with retracted handles; with it: a smooth knot whose out handle
// is `out` and in handle its mirror.
Result convert_point(Path& p, KnotRef k, std::optional<Point> out);
// Removes the knot (the whole subpath when it was its only knot: answers true).
std::expected<bool, std::string> delete_anchor(Path& p, KnotRef k);

// The knots of the Curvature Pen: each point clicked, with handles computed so that one
// smooth curve runs through all of them. A point that is not a corner gets handles along
// the chord between its neighbours, each a third of the distance to its own neighbour; the
// ends of an open subpath aim their inner handle at the neighbour's facing handle; corners
// (a missing flag means none) and every point of one or two keep retracted handles.
struct CurvatureKnot {
  Point anchor, in, out;
  bool operator==(const CurvatureKnot&) const = default;
};
std::vector<CurvatureKnot> curvature_knots(const std::vector<Point>& points, const std::vector<bool>& corners,
                                           bool closed);


// Appends segment `s` pushed through the point mapping `f`: the mapped control points when
// the mapped curve stays within 0.1 px of the mapped points at t = 1/4, 1/2 and 3/4 (or at
// depth 0), else both de Casteljau halves of `s`, each at depth - 1, in curve order (at
// most 2^depth pieces).
void split_mapped(const Segment& s, const std::function<Point(Point)>& f, unsigned depth, std::vector<Segment>& out);

}  // namespace brevanto::vector::edit
