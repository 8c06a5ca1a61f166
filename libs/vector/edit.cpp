/*
 * Finds what lies near a point on a path and edits the path's knots in place, and also builds
 * smooth knots from clicked points and pushes segments through a point mapping. Knots are
 * addressed by index pairs, so an insert or delete shifts the addresses after it and refs held by
 * a caller go stale. Each edit checks its address before its first write, which is why a failed
 * call leaves the path untouched. Segment edits look up their end knot through `segment_end`, and
 * edits that must keep a smooth knot straight pass the opposite handle to `realign`.
 */
#include "vector/edit.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace brevanto::vector::edit {
namespace {

constexpr double kTiny = 1e-9;

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
Point lerp(Point a, Point b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }
Point add(Point a, Point d) { return {a.x + d.x, a.y + d.y}; }

std::string no_knot(KnotRef k) {
  return "no knot " + std::to_string(k.knot) + " in subpath " + std::to_string(k.subpath);
}

bool knot_ok(const Path& p, KnotRef k) {
  // The subpath test must come first, since the second half indexes with it.
  return k.subpath < p.subpaths.size() && k.knot < p.subpaths[k.subpath].knots.size();
}

// The end knot of segment `seg`, or the lookup's message.
std::expected<std::size_t, std::string> segment_end(const Path& p, KnotRef seg) {
  if (seg.subpath >= p.subpaths.size()) return std::unexpected("no subpath " + std::to_string(seg.subpath));
  const Subpath& sp = p.subpaths[seg.subpath];
  const std::size_t n = sp.knots.size();
  // Testing `seg.knot < n` first keeps the + 1 from wrapping for a huge index and covers an empty
  // subpath.
  if (seg.knot < n && seg.knot + 1 < n) return seg.knot + 1;
  // The closing segment runs from the last knot back to knot 0. A closed subpath with a single
  // knot has no such segment.
  if (seg.knot < n && seg.knot + 1 == n && n >= 2 && sp.closed) return std::size_t(0);
  return std::unexpected("no segment leaves knot " + std::to_string(seg.knot) + " of subpath " +
                         std::to_string(seg.subpath));
}

// Puts `other` opposite `moved` through `anchor`, keeping its length, when both lengths
// count.
void realign(Point anchor, Point moved, Point& other) {
  const double h = dist(other, anchor), l = dist(moved, anchor);
  // Written as negated comparisons so that a NaN length also returns here. A retracted `other`
  // stays retracted, and the division by `l` below can't be by zero.
  if (!(h > kTiny) || !(l > kTiny)) return;
  // With the anchor at (0, 0), `moved` at (3, 4) and `other` 10 away, l is 5 and `other` lands on
  // (-6, -8).
  other = {anchor.x - h * (moved.x - anchor.x) / l, anchor.y - h * (moved.y - anchor.y) / l};
}

// Whether `d` is a better candidate than `best` within the radius (NaN never is).
bool better(double d, double radius, const std::optional<double>& best) {
  return d <= radius && (!best || d < *best);
}

}  // namespace

Point eval(const Segment& s, double t) {
  const double u = 1.0 - t;
  const double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
  return {a * s[0].x + b * s[1].x + c * s[2].x + d * s[3].x, a * s[0].y + b * s[1].y + c * s[2].y + d * s[3].y};
}

std::optional<Hit> hit(const Path& p, const std::vector<HandleRef>& handles, Point at, double radius) {
  // Shared by all three passes. A later pass runs only when nothing was found, so `best` is still
  // empty when it starts.
  std::optional<double> best;
  std::optional<Hit> found;
  for (const HandleRef& h : handles) {
    if (!knot_ok(p, {h.subpath, h.knot})) continue;
    const Knot& k = p.subpaths[h.subpath].knots[h.knot];
    const double d = dist(at, h.side == HandleSide::In ? k.in_ctrl : k.out_ctrl);
    if (better(d, radius, best)) best = d, found = HandleHit{h};
  }
  if (found) return found;
  for (std::size_t s = 0; s < p.subpaths.size(); ++s)
    for (std::size_t k = 0; k < p.subpaths[s].knots.size(); ++k) {
      const double d = dist(at, p.subpaths[s].knots[k].anchor);
      if (better(d, radius, best)) best = d, found = AnchorHit{{s, k}};
    }
  if (found) return found;
  for (std::size_t s = 0; s < p.subpaths.size(); ++s) {
    const std::vector<Segment> segs = p.subpaths[s].segments();
    for (std::size_t i = 0; i < segs.size(); ++i) {
      double bd = dist(at, eval(segs[i], 0.0)), bt = 0.0;
      for (int k = 1; k <= 64; ++k) {
        const double t = k / 64.0, d = dist(at, eval(segs[i], t));
        if (d < bd) bd = d, bt = t;
      }
      // The coarse winner is held fixed because `bt` changes in the loop below, which covers one
      // coarse step to either side in steps of 1/512. For t0 = 0.5 that is 0.484375 to 0.515625;
      // the clamp keeps the ends of the segment in range.
      const double t0 = bt;
      for (int j = 0; j <= 16; ++j) {
        const double t = std::clamp(t0 - 1.0 / 64.0 + j / 512.0, 0.0, 1.0), d = dist(at, eval(segs[i], t));
        if (d < bd) bd = d, bt = t;
      }
      if (better(bd, radius, best)) best = bd, found = SegmentHit{s, i, bt};
    }
  }
  return found;
}

std::vector<KnotRef> anchors_in(const Path& p, Point a, Point b) {
  const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  std::vector<KnotRef> out;
  for (std::size_t s = 0; s < p.subpaths.size(); ++s)
    for (std::size_t k = 0; k < p.subpaths[s].knots.size(); ++k) {
      const Point q = p.subpaths[s].knots[k].anchor;
      if (q.x >= x0 && q.x <= x1 && q.y >= y0 && q.y <= y1) out.push_back({s, k});
    }
  return out;
}

std::vector<KnotRef> subpath_anchors(const Path& p, std::size_t s) {
  std::vector<KnotRef> out;
  if (s < p.subpaths.size())
    for (std::size_t k = 0; k < p.subpaths[s].knots.size(); ++k) out.push_back({s, k});
  return out;
}

std::expected<KnotRef, std::string> add_anchor(Path& p, KnotRef seg, double t) {
  // The negated form rejects NaN as well as both ends, where the new knot would sit on an existing
  // one.
  if (!(t > 0.0 && t < 1.0)) return std::unexpected("`t` must be strictly between 0 and 1");
  const auto j = segment_end(p, seg);
  if (!j) return std::unexpected(j.error());
  auto& knots = p.subpaths[seg.subpath].knots;
  Knot& k0 = knots[seg.knot];
  Knot& k1 = knots[*j];
  Knot made;
  // With both handles retracted the segment is a straight line, so the new knot gets retracted
  // handles too and the neighbours need no change.
  if (dist(k0.out_ctrl, k0.anchor) < kTiny && dist(k1.in_ctrl, k1.anchor) < kTiny) {
    made.anchor = made.in_ctrl = made.out_ctrl = lerp(k0.anchor, k1.anchor, t);
  } else {
    // De Casteljau's construction. For (0,0), (0,8), (8,8), (8,0) at t = 0.5, q0 is (0,4), q1
    // (4,8), q2 (8,4), r0 (2,6), r1 (6,6) and the new anchor (4,6).
    const Point q0 = lerp(k0.anchor, k0.out_ctrl, t), q1 = lerp(k0.out_ctrl, k1.in_ctrl, t),
                q2 = lerp(k1.in_ctrl, k1.anchor, t), r0 = lerp(q0, q1, t), r1 = lerp(q1, q2, t);
    // The neighbours' handles only get shorter along their own directions, so a smooth neighbour
    // keeps its tangent.
    k0.out_ctrl = q0;
    k1.in_ctrl = q2;
    // The new anchor lies on the line from r0 to r1, so the knot is smooth by construction.
    made = {lerp(r0, r1, t), r0, r1, true};
  }
  // Inserting may reallocate, so `k0` and `k1` must not be used after this. For the closing
  // segment the new knot goes to the end of the list, still before the wrap to knot 0.
  knots.insert(knots.begin() + std::ptrdiff_t(seg.knot + 1), made);
  return KnotRef{seg.subpath, seg.knot + 1};
}

Result move_handle(Path& p, KnotRef k, HandleSide side, bool independent, Point to) {
  if (!knot_ok(p, k)) return std::unexpected(no_knot(k));
  Knot& n = p.subpaths[k.subpath].knots[k.knot];
  Point& moved = side == HandleSide::In ? n.in_ctrl : n.out_ctrl;
  Point& other = side == HandleSide::In ? n.out_ctrl : n.in_ctrl;
  moved = to;
  if (independent)
    n.smooth = false;
  else if (n.smooth)
    realign(n.anchor, moved, other);
  return {};
}

Result bend_segment(Path& p, KnotRef seg, Point move, double t) {
  const auto j = segment_end(p, seg);
  if (!j) return std::unexpected(j.error());
  auto& knots = p.subpaths[seg.subpath].knots;
  Knot& k0 = knots[seg.knot];
  Knot& k1 = knots[*j];
  // A straight segment has no handles to bend, so both end knots move by the full `move` and `t`
  // plays no part.
  if (dist(k0.out_ctrl, k0.anchor) < kTiny && dist(k1.in_ctrl, k1.anchor) < kTiny)
    return move_anchors(p, {seg, {seg.subpath, *j}}, move);
  // Must precede the clamp, which would let a NaN through.
  if (!std::isfinite(t)) t = 0.5;
  t = std::clamp(t, 0.05, 0.95);
  // The handles move by u·f and t·f times `move`, and the curve weighs them by 3u²t and 3ut², so
  // the point at t shifts by 3tu·f·(t² + u²) = 1 times `move`. At t = 0.5, f is 8/3, each handle
  // moves by 4/3 of `move`, and 2 · 3/8 · 4/3 = 1. Near the ends f grows without bound, hence the
  // clamp.
  const double u = 1.0 - t, f = 1.0 / (3.0 * t * u * (t * t + u * u));
  k0.out_ctrl = add(k0.out_ctrl, {u * f * move.x, u * f * move.y});
  if (k0.smooth) realign(k0.anchor, k0.out_ctrl, k0.in_ctrl);
  Knot& e = knots[*j];  // may be k0 itself for a closed two-knot subpath
  e.in_ctrl = add(e.in_ctrl, {t * f * move.x, t * f * move.y});
  if (e.smooth) realign(e.anchor, e.in_ctrl, e.out_ctrl);
  return {};
}

Result move_anchors(Path& p, std::vector<KnotRef> knots, Point move) {
  // Sorting puts duplicates side by side for `unique`; a knot listed twice would otherwise move
  // twice.
  std::sort(knots.begin(), knots.end());
  knots.erase(std::unique(knots.begin(), knots.end()), knots.end());
  // All refs are checked before the first knot moves, so one bad ref can't leave a half-moved
  // path.
  for (const KnotRef& k : knots)
    if (!knot_ok(p, k)) return std::unexpected(no_knot(k));
  for (const KnotRef& k : knots) {
    Knot& n = p.subpaths[k.subpath].knots[k.knot];
    n.anchor = add(n.anchor, move);
    n.in_ctrl = add(n.in_ctrl, move);
    n.out_ctrl = add(n.out_ctrl, move);
  }
  return {};
}

Result convert_point(Path& p, KnotRef k, std::optional<Point> out) {
  if (!knot_ok(p, k)) return std::unexpected(no_knot(k));
  Knot& n = p.subpaths[k.subpath].knots[k.knot];
  if (!out) {
    n.in_ctrl = n.out_ctrl = n.anchor;
    n.smooth = false;
  } else {
    n.out_ctrl = *out;
    // The mirror through the anchor: anchor (5, 5) and out (8, 9) give in (2, 1).
    n.in_ctrl = {2.0 * n.anchor.x - out->x, 2.0 * n.anchor.y - out->y};
    n.smooth = true;
  }
  return {};
}

std::expected<bool, std::string> delete_anchor(Path& p, KnotRef k) {
  if (!knot_ok(p, k)) return std::unexpected(no_knot(k));
  std::size_t total = 0;
  for (const Subpath& s : p.subpaths) total += s.knots.size();
  if (total <= 1) return std::unexpected("can't delete the path's only anchor point; delete the path instead");
  auto& knots = p.subpaths[k.subpath].knots;
  if (knots.size() > 1) {
    // The neighbours keep their handles, so the joined segment is shaped by the previous knot's
    // out handle and the next knot's in handle.
    knots.erase(knots.begin() + std::ptrdiff_t(k.knot));
    return false;
  }
  p.subpaths.erase(p.subpaths.begin() + std::ptrdiff_t(k.subpath));
  return true;
}

std::vector<CurvatureKnot> curvature_knots(const std::vector<Point>& points, const std::vector<bool>& corners,
                                           bool closed) {
  const std::size_t n = points.size();
  std::vector<CurvatureKnot> out;
  out.reserve(n);
  for (const Point& p : points) out.push_back({p, p, p});
  // From here on there are at least three points, so `points[1]`, `out[1]` and `out[n - 2]` are
  // inner knots of an open subpath.
  if (n < 3) return out;
  auto corner = [&](std::size_t i) { return i < corners.size() && corners[i]; };
  // Handles along the chord between the neighbours, each a third of its own side's length.
  auto smooth = [&](std::size_t i, Point prev, Point next) {
    const Point pi = points[i];
    const Point d{next.x - prev.x, next.y - prev.y};
    Point e;
    // When both neighbours coincide the chord has no direction, so the line to the next point is
    // used; if that has no length either, the handles stay retracted.
    if (const double l = std::hypot(d.x, d.y); l > kTiny) {
      e = {d.x / l, d.y / l};
    } else if (const double m = dist(next, pi); m > kTiny) {
      e = {(next.x - pi.x) / m, (next.y - pi.y) / m};
    } else {
      return;
    }
    // For neighbours (0, 0) and (18, 0) around (9, 12), both sides are 15 long, so the handles are
    // 5 long and land on (4, 12) and (14, 12).
    const double a = dist(pi, prev) / 3.0, b = dist(next, pi) / 3.0;
    out[i].in = {pi.x - e.x * a, pi.y - e.y * a};
    out[i].out = {pi.x + e.x * b, pi.y + e.y * b};
  };
  if (closed && !corner(0)) smooth(0, points[n - 1], points[1]);
  for (std::size_t i = 1; i < n; ++i)
    if (!corner(i) && (closed || i + 1 < n)) smooth(i, points[i - 1], points[(i + 1) % n]);
  if (!closed) {
    // The open ends aim their one handle at the neighbour's facing handle.
    auto aim = [](Point from, Point toward, double length) -> std::optional<Point> {
      const double l = dist(toward, from);
      if (!(l > kTiny)) return std::nullopt;
      return Point{from.x + (toward.x - from.x) / l * length, from.y + (toward.y - from.y) / l * length};
    };
    // Has to run after the loop above, because it reads the neighbour's finished handle. Beside a
    // corner that handle is the corner's own anchor, so the end aims straight at it.
    if (!corner(0))
      if (const auto h = aim(points[0], out[1].in, dist(points[1], points[0]) / 3.0)) out[0].out = *h;
    if (!corner(n - 1))
      if (const auto h = aim(points[n - 1], out[n - 2].out, dist(points[n - 2], points[n - 1]) / 3.0)) out[n - 1].in = *h;
  }
  return out;
}

void split_mapped(const Segment& s, const std::function<Point(Point)>& f, unsigned depth, std::vector<Segment>& out) {
  const Segment q{f(s[0]), f(s[1]), f(s[2]), f(s[3])};
  bool faithful = true;
  for (const double t : {0.25, 0.5, 0.75}) {
    const double d = dist(f(eval(s, t)), eval(q, t));
    // A NaN distance counts as unfaithful, so it splits on until depth 0.
    if (!(d <= 0.1)) {
      faithful = false;
      break;
    }
  }
  if (faithful || depth == 0) {
    out.push_back(q);
    return;
  }
  // The halves are cut from the unmapped `s`, so `f` is applied just once to the points of each
  // emitted piece.
  const Point a = lerp(s[0], s[1], 0.5), b = lerp(s[1], s[2], 0.5), c = lerp(s[2], s[3], 0.5);
  const Point ab = lerp(a, b, 0.5), bc = lerp(b, c, 0.5), mid = lerp(ab, bc, 0.5);
  split_mapped(Segment{s[0], a, ab, mid}, f, depth - 1, out);
  split_mapped(Segment{mid, bc, c, s[3]}, f, depth - 1, out);
}

}  // namespace brevanto::vector::edit
