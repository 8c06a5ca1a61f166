/*
 * Turns vector paths and point rings into polygon areas with Clipper, on an integer grid of 1/1024
 * pixel. A path is checked, flattened and split into components, which are then merged one after
 * another by their ops; loose rings go straight to one union, and several paths are each resolved
 * before a final union. Bounds on points, edge pairs and crossings turn costly input away early,
 * and a refusal travels up as an error text in std::expected. Results return in pixels, largest
 * ring first.
 */
#include "vector/boolean.hpp"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "vector/flatten.hpp"

namespace brevanto::boolean {

namespace {

using vector::FillRule;
using vector::Path;
using vector::PathOp;
using vector::Subpath;

// Grid steps per pixel: ±1000000 px become ±1.024e9, inside Clipper's 32-bit-product range.
constexpr double kScale = 1024.0;
constexpr double kMaxCoordinate = 1000000.0;

bool within_range(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

// Rounds to the nearest grid step: 1.5 becomes 1536, and 0.0004 (0.41 steps) becomes 0. The range
// must be checked first, since llround has no defined result for NaN or a value too large for its
// type.
ClipperLib::IntPoint to_grid(double x, double y) {
  return {static_cast<ClipperLib::cInt>(std::llround(x * kScale)),
          static_cast<ClipperLib::cInt>(std::llround(y * kScale))};
}

ClipperLib::PolyFillType fill_type(FillRule rule) {
  return rule == FillRule::EvenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
}

// Counts the edge pairs whose x ranges overlap (the only pairs that can cross) and the
// crossings among them, sweeping the edges in order of their left end. False when either
// count passes its bound: the union would then cost too much.
bool crossings_within_bounds(const ClipperLib::Paths& paths) {
  struct Edge {
    ClipperLib::cInt x0, y0, x1, y1;  // x0 <= x1
  };
  std::vector<Edge> edges;
  std::size_t total = 0;
  for (const ClipperLib::Path& p : paths) total += p.size();
  // So few edges cannot cross more often than allowed, whatever their places.
  if (total * (total - (total > 0)) / 2 <= kMaxUnionCrossings) return true;
  edges.reserve(total);
  for (const ClipperLib::Path& p : paths)
    for (std::size_t i = 0; i < p.size(); ++i) {
      // Rings are closed: the last point pairs with the first.
      ClipperLib::IntPoint a = p[i], b = p[(i + 1) % p.size()];
      if (a.X > b.X || (a.X == b.X && a.Y > b.Y)) std::swap(a, b);
      edges.push_back({a.X, a.Y, b.X, b.Y});
    }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.x0 < b.x0; });
  // Orientation of c against the line a→b, in 128 bits (coordinates reach 2^31).
  auto side = [](ClipperLib::cInt ax, ClipperLib::cInt ay, ClipperLib::cInt bx, ClipperLib::cInt by,
                 ClipperLib::cInt cx, ClipperLib::cInt cy) {
    const __int128 v = static_cast<__int128>(bx - ax) * (cy - ay) - static_cast<__int128>(by - ay) * (cx - ax);
    return (v > 0) - (v < 0);
  };
  // Indices of earlier edges whose x range may still reach the current one. The inner loop
  // compacts the list in place, which works because kept never runs ahead of k.
  std::vector<std::size_t> active;
  std::uint64_t pairs = 0, crossings = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Edge& e = edges[i];
    std::size_t kept = 0;
    for (std::size_t k = 0; k < active.size(); ++k) {
      const Edge& a = edges[active[k]];
      if (a.x1 < e.x0) continue;  // ended left of this one, and of every later one
      active[kept++] = active[k];
      // Counted before the y test, so the bound limits the sweep's work even when few pairs cross.
      if (++pairs > kMaxUnionPairs) return false;
      if (std::max(a.y0, a.y1) < std::min(e.y0, e.y1) || std::max(e.y0, e.y1) < std::min(a.y0, a.y1)) continue;
      const int s1 = side(a.x0, a.y0, a.x1, a.y1, e.x0, e.y0), s2 = side(a.x0, a.y0, a.x1, a.y1, e.x1, e.y1);
      const int s3 = side(e.x0, e.y0, e.x1, e.y1, a.x0, a.y0), s4 = side(e.x0, e.y0, e.x1, e.y1, a.x1, a.y1);
      // Two edges meet when the ends of each lie on opposite sides of the other's line, or on it.
      // Touching counts: neighbouring sides of a square share a corner, which makes both products
      // 0 and adds one crossing.
      if (s1 * s2 <= 0 && s3 * s4 <= 0 && ++crossings > kMaxUnionCrossings) return false;
    }
    active.resize(kept);
    active.push_back(i);
  }
  return true;
}

// One Clipper operation over integer polygons, refusing what would throw.
std::expected<ClipperLib::Paths, std::string_view> execute(ClipperLib::ClipType type, const ClipperLib::Paths& subject,
                                                           ClipperLib::PolyFillType subject_fill,
                                                           const ClipperLib::Paths& clip,
                                                           ClipperLib::PolyFillType clip_fill) {
  ClipperLib::Paths out;
  try {
    ClipperLib::Clipper c;
    c.StrictlySimple(true);
    // Clipper takes only polygons with an area-capable outline and reports a run
    // without any as a failure: that is an empty area here.
    const bool subject_added = c.AddPaths(subject, ClipperLib::ptSubject, true);
    // Called even when the subject was rejected, so that a clip on its own still takes part.
    const bool clip_added = c.AddPaths(clip, ClipperLib::ptClip, true);
    if (!subject_added && !clip_added) return out;
    if (!c.Execute(type, out, subject_fill, clip_fill)) return std::unexpected(kUnionTooComplex);
  } catch (const std::bad_alloc&) {
    return std::unexpected(kUnionTooComplex);
  } catch (const ClipperLib::clipperException&) {
    return std::unexpected(kUnionCoordinates);
  }
  return out;
}

// The subpaths as integer polygons, with their flattened point count bounded first.
std::expected<std::vector<ClipperLib::Paths>, std::string_view> components_of(const Path& path, double tolerance,
                                                                              std::vector<PathOp>& ops) {
  // Counting the pieces first means an oversized path is refused before any flattened points are
  // stored.
  std::uint64_t points = 0;
  for (const Subpath& sp : path.subpaths) {
      // Handles are checked along with the anchor, because the flattened points go to to_grid
      // below without a check of their own.
      for (const vector::Knot& k : sp.knots)
        for (const Point* p : {&k.anchor, &k.in_ctrl, &k.out_ctrl})
          if (!within_range(p->x) || !within_range(p->y)) return std::unexpected(kUnionCoordinates);
      points += 1;
      for (const vector::Segment& s : sp.segments()) {
        points += curves::pieces(s, tolerance);
        if (points > kMaxUnionPoints) return std::unexpected(kUnionTooComplex);
      }
  }
  std::vector<ClipperLib::Paths> out;
  for (std::size_t i = 0; i < path.subpaths.size(); ++i) {
    const Subpath& sp = path.subpaths[i];
    // A Join subpath goes into the component before it, so both are filled together; any other op
    // opens a new component. Combine, Join, Subtract gives two components with ops Combine,
    // Subtract. Both lists stay the same length.
    if (i == 0 || sp.op != PathOp::Join) {
      out.emplace_back();
      ops.push_back(i == 0 ? PathOp::Combine : sp.op);  // the first component starts the shape
    }
    const curves::Polyline line = curves::flatten_subpath(sp, tolerance);
    ClipperLib::Path ring;
    ring.reserve(line.points.size());
    for (const auto& [x, y] : line.points) ring.push_back(to_grid(x, y));
    out.back().push_back(std::move(ring));
  }
  return out;
}

// Converts back to pixels, drops outlines of fewer than three points and sorts by area regardless
// of direction, so an outer ring comes before its holes. Areas 4, -100, 4 come out as -100, 4, 4,
// with the equal ones in their earlier order.
std::vector<Ring> to_rings(const ClipperLib::Paths& paths) {
  std::vector<Ring> rings;
  rings.reserve(paths.size());
  for (const ClipperLib::Path& p : paths) {
    if (p.size() < 3) continue;
    Ring r;
    r.reserve(p.size());
    for (const ClipperLib::IntPoint& q : p)
      r.push_back(Point{static_cast<double>(q.X) / kScale, static_cast<double>(q.Y) / kScale});
    rings.push_back(std::move(r));
  }
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(rings.size());
  for (std::size_t i = 0; i < rings.size(); ++i) order.emplace_back(std::fabs(signed_area(rings[i])), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Ring> sorted;
  sorted.reserve(rings.size());
  for (const auto& [area, i] : order) sorted.push_back(std::move(rings[i]));
  return sorted;
}

// The components combined in order: each filled by the path's rule, then merged into what
// came before by its op.
std::expected<ClipperLib::Paths, std::string_view> combine(const Path& path, double tolerance) {
  // A NaN or infinite tolerance becomes 0.01; zero, negative or tiny ones are raised to 0.0001.
  tolerance = std::isfinite(tolerance) ? std::max(tolerance, 1e-4) : 0.01;
  std::vector<PathOp> ops;
  auto components = components_of(path, tolerance, ops);
  if (!components) return std::unexpected(components.error());
  {
    // Components are checked together, since the ops below bring edges of different components
    // into contact.
    ClipperLib::Paths all;
    for (const ClipperLib::Paths& c : *components) all.insert(all.end(), c.begin(), c.end());
    if (!crossings_within_bounds(all)) return std::unexpected(kUnionTooComplex);
  }
  ClipperLib::Paths acc;
  const ClipperLib::Paths none;
  for (std::size_t i = 0; i < components->size(); ++i) {
    // The union with nothing applies the path's own fill rule once. Its result no longer depends
    // on that rule, which is why the merge below can use non-zero for both sides, even for an
    // even-odd path.
    auto filled = execute(ClipperLib::ctUnion, (*components)[i], fill_type(path.fill_rule), none,
                          fill_type(path.fill_rule));
    if (!filled) return std::unexpected(filled.error());
    if (i == 0) {
      acc = std::move(*filled);
      continue;
    }
    // Order matters: A, B combined, C subtracted gives (A and B) less C, while A, C subtracted, B
    // combined leaves B whole.
    ClipperLib::ClipType type = ClipperLib::ctUnion;
    switch (ops[i]) {
      case PathOp::Combine:
      // components_of never puts Join in ops; the case only completes the switch.
      case PathOp::Join:
        type = ClipperLib::ctUnion;
        break;
      case PathOp::Subtract:
        type = ClipperLib::ctDifference;
        break;
      case PathOp::Intersect:
        type = ClipperLib::ctIntersection;
        break;
      case PathOp::Exclude:
        type = ClipperLib::ctXor;
        break;
    }
    auto next = execute(type, acc, ClipperLib::pftNonZero, *filled, ClipperLib::pftNonZero);
    if (!next) return std::unexpected(next.error());
    acc = std::move(*next);
  }
  return acc;
}

}  // namespace

// Shoelace sum, whose sign gives the direction: (0,0), (2,0), (2,3), (0,3) yields 6, and the
// reverse order -6. An empty ring yields 0.
double signed_area(const Ring& ring) {
  double sum = 0.0;
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = ring[i], b = ring[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

// The rings are filled as one set, so the rule decides nesting: of two nested squares running the
// same way, even-odd leaves a hole and non-zero fills it.
std::expected<std::vector<Ring>, std::string_view> fill_area(std::span<const Ring> rings, FillRule rule) {
  ClipperLib::Paths paths;
  std::uint64_t points = 0;
  for (const Ring& r : rings) {
    points += r.size();
    if (points > kMaxUnionPoints) return std::unexpected(kUnionTooComplex);
    ClipperLib::Path p;
    p.reserve(r.size());
    for (const Point& q : r) {
      if (!within_range(q.x) || !within_range(q.y)) return std::unexpected(kUnionCoordinates);
      p.push_back(to_grid(q.x, q.y));
    }
    paths.push_back(std::move(p));
  }
  if (!crossings_within_bounds(paths)) return std::unexpected(kUnionTooComplex);
  auto out = execute(ClipperLib::ctUnion, paths, fill_type(rule), {}, fill_type(rule));
  if (!out) return std::unexpected(out.error());
  return to_rings(*out);
}

std::expected<std::vector<Ring>, std::string_view> path_area(const Path& path, double tolerance) {
  auto area = combine(path, tolerance);
  if (!area) return std::unexpected(area.error());
  return to_rings(*area);
}

// Each path's ops are resolved on its own first, so a subtraction in one path cannot cut into
// another.
std::expected<std::vector<Ring>, std::string_view> union_area(std::span<const Path> paths, double tolerance) {
  // Each area winds once around its inside (outer rings one way, holes the other), so
  // the sum of the windings is positive exactly where one of the areas is.
  ClipperLib::Paths all;
  for (const Path& path : paths) {
    auto area = combine(path, tolerance);
    if (!area) return std::unexpected(area.error());
    all.insert(all.end(), area->begin(), area->end());
    std::uint64_t points = 0;
    for (const ClipperLib::Path& p : all) points += p.size();
    if (points > kMaxUnionPoints) return std::unexpected(kUnionTooComplex);
  }
  // combine checked each path alone; crossings between different paths are first counted here.
  if (!crossings_within_bounds(all)) return std::unexpected(kUnionTooComplex);
  auto out = execute(ClipperLib::ctUnion, all, ClipperLib::pftPositive, {}, ClipperLib::pftPositive);
  if (!out) return std::unexpected(out.error());
  return to_rings(*out);
}

// Handles equal to their anchor make the sides straight. The first ring starts the shape and the
// others take `rest`: with Join they fill together under non-zero, so holes running the opposite
// way stay open; with Subtract each is cut from the first.
Path rings_path(std::span<const Ring> rings, PathOp rest) {
  Path out;
  out.fill_rule = FillRule::NonZero;
  out.inverted = false;
  out.subpaths.reserve(rings.size());
  for (const Ring& r : rings) {
    Subpath sp;
    sp.closed = true;
    sp.op = out.subpaths.empty() ? PathOp::Combine : rest;
    sp.knots.reserve(r.size());
    for (const Point& p : r) sp.knots.push_back(vector::Knot{p, p, p, false});
    out.subpaths.push_back(std::move(sp));
  }
  return out;
}

}  // namespace brevanto::boolean
