#include "vector/flatten.hpp"

#include <cmath>
#include <limits>

namespace brevanto::curves {

namespace {

using vector::Segment;

constexpr std::uint32_t kMaxPieces = 65536;
constexpr std::size_t kMaxKnots = 4096;
constexpr std::uint64_t kMaxPoints = 100000;
constexpr double kMaxCoordinate = 1000000.0;

constexpr std::string_view kTooManyKnots = "too many path knots";
constexpr std::string_view kKnotBudget = "shape path exceeds 4096 knots/subpaths";
constexpr std::string_view kCoordinates =
    "shape coordinates must be finite and within ±1000000 px";
constexpr std::string_view kPointBudget = "shape tessellation exceeds 100000 points";
constexpr std::string_view kDashBudget =
    "dash pattern is too dense for this path (100000 step budget)";

// Equal within 1e-12 on both axes (never for NaN).
bool same_point(const std::pair<double, double>& a, const Point& b) {
  return std::fabs(a.first - b.x) <= 1e-12 && std::fabs(a.second - b.y) <= 1e-12;
}

// A segment is straight when both handles lie on its chord (between its ends, within
// 1e-9); a segment that starts and ends at one place is straight only when both handles
// sit on that place. Any NaN makes the segment curved.
bool is_straight(const Segment& s) {
  const Point& p0 = s[0];
  const double dx = s[3].x - p0.x;
  const double dy = s[3].y - p0.y;
  const double h = dx * dx + dy * dy;
  if (h < 1e-24) {
    return std::fabs(s[1].x - p0.x) < 1e-9 && std::fabs(s[1].y - p0.y) < 1e-9 &&
           std::fabs(s[2].x - p0.x) < 1e-9 && std::fabs(s[2].y - p0.y) < 1e-9;
  }
  if (!(h >= 1e-24)) return false;  // NaN
  const double root = std::sqrt(h);
  for (const Point* q : {&s[1], &s[2]}) {
    const double qx = q->x - p0.x;
    const double qy = q->y - p0.y;
    const double t = (qx * dx + qy * dy) / h;
    const double dist = std::fabs(dy * qx - dx * qy) / root;
    if (!(dist < 1e-9 && t >= -1e-9 && t <= 1.000000001)) return false;
  }
  return true;
}

// The length of the control polygon P0 P1 P2 P3.
double control_length(const Segment& s) {
  return std::hypot(s[1].x - s[0].x, s[1].y - s[0].y) +
         std::hypot(s[2].x - s[1].x, s[2].y - s[1].y) +
         std::hypot(s[3].x - s[2].x, s[3].y - s[2].y);
}

bool within_range(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

}  // namespace

std::uint32_t pieces(const Segment& s, double tolerance) {
  // The largest second difference of the control points bounds the curvature.
  const double ax = s[0].x - 2.0 * s[1].x + s[2].x;
  const double ay = s[0].y - 2.0 * s[1].y + s[2].y;
  const double bx = s[1].x - 2.0 * s[2].x + s[3].x;
  const double by = s[1].y - 2.0 * s[2].y + s[3].y;
  const double la = std::hypot(ax, ay);
  const double lb = std::hypot(bx, by);
  // A NaN here stays NaN, so a non-finite curve ends up as one chord below.
  const double m = (std::isnan(la) || std::isnan(lb)) ? std::numeric_limits<double>::quiet_NaN()
                                                       : (la > lb ? la : lb);
  const double c = control_length(s);
  // Never looser than asked, 0.1 % of the control polygon for small segments, never below
  // 1e-4; fmin and fmax skip a NaN operand.
  const double tau = std::fmax(std::fmin(tolerance, 0.001 * c), 0.0001);
  // Chord error of a cubic cut into n uniform pieces: at most (3 * 2 / 8) * M / n^2.
  const double n = std::ceil(std::sqrt(0.75 * m / tau));
  if (!std::isfinite(n)) return 1;
  if (n <= 0.0) return 1;
  if (n >= static_cast<double>(kMaxPieces)) return kMaxPieces;
  return static_cast<std::uint32_t>(n);
}

Polyline flatten_subpath(const vector::Subpath& subpath, double tolerance) {
  Polyline out;
  out.closed = subpath.closed;
  if (subpath.knots.empty()) return out;
  const Point& first = subpath.knots.front().anchor;
  out.points.emplace_back(first.x, first.y);
  out.is_knot.push_back(true);

  for (const Segment& s : subpath.segments()) {
    if (is_straight(s)) {
      if (same_point(out.points.back(), s[3])) {
        out.is_knot.back() = true;
      } else {
        out.points.emplace_back(s[3].x, s[3].y);
        out.is_knot.push_back(true);
      }
      continue;
    }
    const std::uint32_t n = pieces(s, tolerance);
    for (std::uint32_t i = 1; i <= n; ++i) {
      const double u = static_cast<double>(i) / static_cast<double>(n);
      const double v = 1.0 - u;
      const double w0 = v * v * v;
      const double w1 = 3.0 * u * v * v;
      const double w2 = 3.0 * u * u * v;
      const double w3 = u * u * u;
      const Point p{s[0].x * w0 + s[1].x * w1 + s[2].x * w2 + s[3].x * w3,
                    s[0].y * w0 + s[1].y * w1 + s[2].y * w2 + s[3].y * w3};
      const bool end = i == n;
      if (same_point(out.points.back(), p)) {
        // The segment's end stays a knot even when it lands on the previous sample.
        if (end) out.is_knot.back() = true;
        continue;
      }
      out.points.emplace_back(p.x, p.y);
      out.is_knot.push_back(end);
    }
  }

  // A closed polyline is implicitly closed: drop the end point that repeats the start.
  if (out.closed && out.points.size() >= 2 &&
      same_point(out.points.back(), Point{out.points.front().first, out.points.front().second})) {
    out.points.pop_back();
    out.is_knot.pop_back();
    out.is_knot.front() = true;
  }
  return out;
}

std::expected<void, std::string_view> validate_shape(
    const vector::Path& path, const std::optional<vector::ShapeStroke>& stroke) {
  // 1. Knot and subpath counts (4096 of each allowed).
  if (!path.subpaths.empty()) {
    std::size_t knots = 0;
    for (const vector::Subpath& sp : path.subpaths)
      if (__builtin_add_overflow(knots, sp.knots.size(), &knots))
        return std::unexpected(kTooManyKnots);
    if (knots > kMaxKnots) return std::unexpected(kKnotBudget);
  }
  if (path.subpaths.size() > kMaxKnots) return std::unexpected(kKnotBudget);

  // 2. Coordinates, the number of points flattening at 0.01 will produce, and the length
  // of the control polygons (which bounds the path length for the dash budget).
  std::uint64_t points = 0;
  double length = 0.0;
  for (const vector::Subpath& sp : path.subpaths) {
    for (const vector::Knot& k : sp.knots)
      for (const Point* p : {&k.anchor, &k.in_ctrl, &k.out_ctrl})
        if (!within_range(p->x) || !within_range(p->y)) return std::unexpected(kCoordinates);
    points = saturating_add(points, 1);
    for (const Segment& s : sp.segments()) {
      points = saturating_add(points, is_straight(s) ? 1 : pieces(s, 0.01));
      length += control_length(s);
    }
  }
  // 3. The point budget.
  if (points > kMaxPoints) return std::unexpected(kPointBudget);

  // 4-6. The stroke's own settings.
  if (!stroke) return {};
  if (auto st = stroke->validate(); !st) return st;
  if (stroke->dashes.empty()) return {};
  // 7. A zero-width stroke draws nothing, so its dashes cause no work.
  if (stroke->width <= 0.0f) return {};

  // 8. The dash budget: dashes along the path plus the points they are cut from.
  double total = 0.0;
  for (float d : stroke->dashes) total += static_cast<double>(d);
  const double w = static_cast<double>(stroke->width);
  const double n = static_cast<double>(stroke->dashes.size());
  const double steps = (length / (total * w) + 2.0) * n + static_cast<double>(points);
  if (!std::isfinite(steps) || steps > static_cast<double>(kMaxPoints))
    return std::unexpected(kDashBudget);
  return {};
}

}  // namespace brevanto::curves
