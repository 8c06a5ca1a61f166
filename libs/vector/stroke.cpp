/*
 * Turns polylines into polygons that together cover a stroke when filled with the non-zero rule.
 * stroke_polygons checks the style, lets dash_polyline cut each line when there is a dash pattern,
 * and hands the pieces to stroke_one. That builds the body, adds wedges at sharp bends through
 * join_piece and closes open ends through cap_piece. Every polygon passes through emit, which
 * gives them all the same winding, so they may overlap freely. Nothing is kept between calls;
 * results are appended to the caller's vector.
 */
#include "vector/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>

namespace brevanto::stroke {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::size_t kMaxDashEntries = 32;
constexpr std::uint64_t kMaxDashSteps = 100000;
constexpr double kMergeDistance = 1e-9;
constexpr double kMaxMiterLimit = 500.0;

struct V {
  double x = 0.0;
  double y = 0.0;
};

inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
inline V operator*(V a, double k) { return {a.x * k, a.y * k}; }
inline double dot(V a, V b) { return a.x * b.x + a.y * b.y; }
inline double cross(V a, V b) { return a.x * b.y - a.y * b.x; }
inline double length(V a) { return std::hypot(a.x, a.y); }
// The unit vector, or the zero vector when the length is not positive.
inline V normalise(V a) {
  const double l = length(a);
  return l > 0.0 ? V{a.x / l, a.y / l} : V{};
}
// The offset to the left side of a direction (y down): hw * (u.y, -u.x).
inline V side(V u, double hw) { return {hw * u.y, -hw * u.x}; }
inline Point pt(V v) { return {v.x, v.y}; }

bool finite_points(const curves::Polyline& p) {
  return std::all_of(p.points.begin(), p.points.end(), [](const auto& q) {
    return std::isfinite(q.first) && std::isfinite(q.second);
  });
}

// The angular step whose chord deviates from an arc of radius r by `tol`.
double arc_step(double r, double tol) {
  if (r <= tol) return kPi / 2.0;
  // A chord over this step lies r * (1 - cos(step / 2)) inside the arc; setting that to tol and
  // solving gives the formula. For r = 10 and tol = 0.1 the step is about 0.283.
  const double step = 2.0 * std::acos(std::clamp(1.0 - tol / r, -1.0, 1.0));
  // fmax/fmin rather than clamp: a NaN step (NaN tolerance) takes the finest step.
  return std::fmin(std::fmax(step, 0.01), kPi / 2.0);
}

// The radius of a regular polygon with per-step angle a whose area equals the circle of
// radius r over the same angle.
double area_radius(double r, double a) { return a < 1e-9 ? r : r * std::sqrt(a / std::sin(a)); }

enum class JoinKind { Miter, Round, Bevel };

// Fills the wedge left open on the outer side of a bend at b; on the inner side the bodies overlap
// already. u_in and u_out are unit directions. When knot is false the point lies inside a
// flattened curve, and neither the bevel style nor the miter limit applies.
void join_piece(std::vector<Polygon>& out, V b, V u_in, V u_out, bool knot,
                const StrokeStyle& style, double hw, double tol) {
  const double c = dot(u_in, u_out);
  const double cr = cross(u_in, u_out);
  if (c > 0.0 && std::fabs(cr) < 1e-12) return;  // straight on

  JoinKind kind = JoinKind::Miter;
  double limit = std::numeric_limits<double>::infinity();
  if (style.join == LineJoin::Round) {
    kind = JoinKind::Round;
  } else if (knot) {
    kind = style.join == LineJoin::Bevel ? JoinKind::Bevel : JoinKind::Miter;
    // The cap keeps a miter tip within 500 half widths of the knot, however large the style's
    // limit is.
    limit = std::min(style.miter_limit, kMaxMiterLimit);
  }
  // A sharp bend inside a flattened curve always gets a full miter.

  const double s = cr > 0.0 ? hw : -hw;
  // With y down, a positive cross product is a turn to the right, so the outer side is the left
  // one, and s carries that sign. Going right and then down, the two offsets point up and right.
  const V p_in = b + side(u_in, s);
  const V p_out = b + side(u_out, s);
  const auto bevel = [&] { emit(out, Polygon{pt(b), pt(p_in), pt(p_out)}); };

  switch (kind) {
    case JoinKind::Bevel:
      bevel();
      return;
    case JoinKind::Miter: {
      // The cosine of half the turning angle, so the miter tip lies hw / k from b. A right angle
      // gives k = 0.707 and a ratio of 1.414; a full reversal gives k near 0 and has no usable
      // tip, hence the bevel.
      const double k = std::sqrt(std::max((1.0 + c) / 2.0, 0.0));
      if (k < 1e-9 || 1.0 / k > limit) {
        bevel();
        return;
      }
      const V m = normalise((p_in - b) + (p_out - b));
      emit(out, Polygon{pt(b), pt(p_in), pt(b + m * (hw / k)), pt(p_out)});
      return;
    }
    case JoinKind::Round: {
      const double a0 = std::atan2(p_in.y - b.y, p_in.x - b.x);
      const double a1 = std::atan2(p_out.y - b.y, p_out.x - b.x);
      double delta = a1 - a0;
      while (delta > kPi) delta -= 2.0 * kPi;
      while (delta < -kPi) delta += 2.0 * kPi;
      // Rounding may give either pi or -pi here, so the sign is taken from s; the fan then sweeps
      // round the front of the turn and not back over the incoming segment.
      if (std::fabs(cr) < 1e-12) delta = s > 0.0 ? kPi : -kPi;  // a full reversal
      const double step = arc_step(hw, tol);
      const double count = std::ceil(std::fabs(delta) / step);
      const double k = std::max(count, 1.0);
      const double a = std::fabs(delta) / k;
      const double radius = area_radius(hw, a);
      // The first and last rim points stay at distance hw to meet the segment bodies; only those
      // between use the area-corrected radius.
      Polygon fan{pt(b), pt(p_in)};
      const auto n = static_cast<int>(count);  // at most ceil(pi / 0.01)
      for (int j = 1; j < n; ++j) {
        const double ang = a0 + delta * j / k;
        fan.push_back({b.x + radius * std::cos(ang), b.y + radius * std::sin(ang)});
      }
      fan.push_back(pt(p_out));
      emit(out, std::move(fan));
      return;
    }
  }
}

}  // namespace

// The shoelace sum gives the signed area. Negative polygons are reversed so that overlapping
// pieces add up under the non-zero rule and do not cancel; pieces with practically no area are
// dropped.
void emit(std::vector<Polygon>& out, Polygon polygon) {
  double sum = -0.0;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = polygon[i];
    const Point& b = polygon[i + 1 < n ? i + 1 : 0];
    sum += a.x * b.y - b.x * a.y;
  }
  const double area = sum / 2.0;
  // Written so that a NaN area is dropped as well.
  if (!(std::fabs(area) >= 1e-12)) return;
  if (area < 0.0 && n >= 2) std::reverse(polygon.begin(), polygon.end());
  out.push_back(std::move(polygon));
}

Polygon circle(double cx, double cy, double radius, double arc_tolerance) {
  const double step = arc_step(radius, arc_tolerance);
  const int n = std::max(static_cast<int>(std::ceil(2.0 * kPi / step)), 8);
  const double a = 2.0 * kPi / n;
  const double r = area_radius(radius, a);
  Polygon p;
  p.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double ang = 2.0 * kPi * i / n;
    p.push_back({cx + r * std::cos(ang), cy + r * std::sin(ang)});
  }
  return p;
}

// dir must be a unit vector pointing away from the stroke. The round cap is a whole circle whose
// inner half overlaps the body; the square cap is a rectangle reaching hw past the end.
void cap_piece(LineCap cap, std::vector<Polygon>& out, Point end, Point dir, double hw,
               double arc_tolerance) {
  switch (cap) {
    case LineCap::Butt:
      return;
    case LineCap::Round:
      emit(out, circle(end.x, end.y, hw, arc_tolerance));
      return;
    case LineCap::Square: {
      const V p{end.x, end.y};
      const V d{dir.x, dir.y};
      const V n{d.y, -d.x};
      emit(out, Polygon{pt(p + n * hw), pt(p + n * hw + d * hw), pt(p - n * hw + d * hw),
                        pt(p - n * hw)});
      return;
    }
  }
}

// Walks the line and keeps the stretches that fall on even pattern entries. An empty pattern
// returns the line whole, while an invalid one returns nothing, so nothing is drawn.
std::vector<curves::Polyline> dash_polyline(const curves::Polyline& polyline,
                                             std::span<const double> dashes, double offset) {
  if (dashes.empty()) return {polyline};
  if (!std::isfinite(offset) || dashes.size() > kMaxDashEntries) return {};
  for (double d : dashes) {
    if (!std::isfinite(d) || d < 0.0) return {};
  }
  if (!finite_points(polyline)) return {};

  std::vector<double> pattern(dashes.begin(), dashes.end());
  // Doubling an odd pattern keeps even indices as dashes and odd ones as gaps: {5} becomes {5, 5}.
  // The copy comes from dashes because a vector must not insert a range of itself.
  if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), dashes.begin(), dashes.end());
  double total = 0.0;
  for (double d : pattern) total += d;
  if (!std::isfinite(total) || total <= 1e-9 || polyline.points.size() < 2) return {};

  // Working copy: flags padded with true; a closed polyline repeats its first point so
  // that the walk covers the closing segment.
  std::vector<V> pts;
  std::vector<bool> knots;
  pts.reserve(polyline.points.size() + 1);
  for (std::size_t i = 0; i < polyline.points.size(); ++i) {
    pts.push_back({polyline.points[i].first, polyline.points[i].second});
    knots.push_back(i < polyline.is_knot.size() ? bool(polyline.is_knot[i]) : true);
  }
  if (polyline.closed) {
    pts.push_back(pts.front());
    knots.push_back(true);
  }

  // Phase: a positive offset starts the walk further into the pattern.
  const std::size_t np = pattern.size();
  // fmod keeps the sign of the offset, so a negative result is moved up by one period. With
  // pattern {10, 5}, offsets 12 and -3 both give u = 12, and the walk starts in the gap with 3
  // left.
  double u = std::fmod(offset, total);
  if (u < 0.0) u += std::fabs(total);
  std::size_t j = 0;
  double t = pattern[0];
  while (u > 0.0) {
    if (u >= t) {
      u -= t;
      j = (j + 1) % np;
      t = pattern[j];
    } else {
      t -= u;
      break;
    }
  }

  std::vector<curves::Polyline> result;
  std::optional<curves::Polyline> current;
  const auto start_dash = [&](V p) {
    current.emplace();
    current->points.push_back({p.x, p.y});
    current->is_knot.push_back(true);
  };
  if (j % 2 == 0) start_dash(pts[0]);

  std::uint64_t steps = 0;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const V a = pts[i];
    const V b = pts[i + 1];
    const double len = length(b - a);
    if (len <= 1e-12) continue;
    double p = 0.0;
    double r = len;
    for (;;) {
      if (steps >= kMaxDashSteps) return {};
      const double step = std::min(t, r);
      const double next = p + step;
      // A positive step too small to change p would never finish the segment. A step of 0 is fine:
      // it comes from a zero-length entry, and the walk moves on to the next one.
      if (step > 0.0 && next == p) return {};  // floating-point stall
      p = next;
      ++steps;
      r = len - p;
      const bool at_end = r <= 1e-12;
      // The segment end is taken exactly, so the equality tests for closed polylines further down
      // can succeed.
      const V q = at_end ? b : a + (b - a) * (p / len);
      if (current) {
        current->points.push_back({q.x, q.y});
        current->is_knot.push_back(at_end ? bool(knots[i + 1]) : true);
      }
      t -= step;
      if (t <= 1e-12) {
        j = (j + 1) % np;
        t = pattern[j];
        if (j % 2 == 1) {
          if (current) result.push_back(std::move(*current));
          current.reset();
        } else {
          start_dash(q);
        }
      }
      if (at_end) break;
    }
  }
  // A dash that begins right at the end of the walk holds only its start point and is dropped.
  if (current && current->points.size() >= 2) result.push_back(std::move(*current));

  // A dash running over the start of a closed polyline stays one piece.
  if (polyline.closed && !result.empty()) {
    const auto& first = polyline.points.front();
    if (result.front().points.front() == first && result.back().points.back() == first) {
      if (result.size() == 1) {
        result.front().closed = true;
      } else {
        curves::Polyline joined = std::move(result.back());
        result.pop_back();
        const curves::Polyline& head = result.front();
        // The last piece leads because the walk runs from it into the first; the head's first
        // point is skipped since the tail already ends there.
        joined.points.insert(joined.points.end(), head.points.begin() + 1, head.points.end());
        joined.is_knot.insert(joined.is_knot.end(), head.is_knot.begin() + 1, head.is_knot.end());
        result.front() = std::move(joined);
      }
    }
  }
  return result;
}

// Grows a left and a right offset line along the segments. Gentle bends extend the current run;
// any other point closes it into one polygon, and join_piece covers the gap before the next run
// starts.
void stroke_one(const curves::Polyline& polyline, const StrokeStyle& style,
                std::vector<Polygon>& out, double arc_tolerance) {
  const double hw = style.width / 2.0;
  const double tol = arc_tolerance;

  // Drop points that repeat the last kept one.
  std::vector<V> p;
  std::vector<bool> knot;
  for (std::size_t i = 0; i < polyline.points.size(); ++i) {
    const V q{polyline.points[i].first, polyline.points[i].second};
    if (!p.empty() && length(q - p.back()) < kMergeDistance) continue;
    p.push_back(q);
    knot.push_back(i < polyline.is_knot.size() ? bool(polyline.is_knot[i]) : true);
  }
  if (polyline.closed && p.size() >= 2 && length(p.back() - p.front()) < kMergeDistance) {
    p.pop_back();
    knot.pop_back();
  }
  const std::size_t n = p.size();
  // With fewer than three distinct points there is no loop, so the line is stroked as open and
  // gets caps.
  const bool closed = polyline.closed && n >= 3;

  if (n == 0) return;
  if (n == 1) {
    const V c = p[0];
    switch (style.cap) {
      case LineCap::Butt: break;
      case LineCap::Round: emit(out, circle(c.x, c.y, hw, tol)); break;
      case LineCap::Square:
        emit(out, Polygon{{c.x - hw, c.y - hw}, {c.x + hw, c.y - hw}, {c.x + hw, c.y + hw},
                          {c.x - hw, c.y + hw}});
        break;
    }
    return;
  }

  const std::size_t segs = closed ? n : n - 1;
  const auto dir_of = [&](std::size_t k) { return normalise(p[(k + 1) % n] - p[k]); };
  const auto len_of = [&](std::size_t k) { return length(p[(k + 1) % n] - p[k]); };

  std::vector<Point> left;
  std::vector<Point> right;
  for (std::size_t k = 0; k < segs; ++k) {
    const V a = p[k];
    const std::size_t kb = (k + 1) % n;
    const V b = p[kb];
    const V u_in = dir_of(k);
    const V o_in = side(u_in, hw);
    if (left.empty()) {
      left.push_back(pt(a + o_in));
      right.push_back(pt(a - o_in));
    }

    // A closed outline also breaks at point 0, because the first run began there with a plain
    // offset; the last segment adds the join.
    const bool interior = closed ? kb != 0 : kb != n - 1;
    bool smooth = false;
    V u_out{};
    if (interior) {
      u_out = dir_of(kb);
      const double c = dot(u_in, u_out);
      if (knot[kb]) {
        smooth = c > 0.999999999999;
      } else if (c >= 0.9063077870366499) {
        // How far the inner offset corner moves back along each segment, hw times the tangent of
        // half the turn. Staying below half the shorter segment keeps the corners at its two ends
        // from crossing. With hw = 5 and a turn of 20 degrees it is about 0.88, so both segments
        // must be longer than about 1.76.
        const double overhang = hw * std::sqrt(std::max((1.0 - c) / (1.0 + c), 0.0));
        smooth = overhang < 0.5 * std::min(len_of(k), len_of(kb));
      }
      if (smooth) {
        const V m = normalise(o_in + side(u_out, hw));
        const double l = hw / std::sqrt(std::max((1.0 + c) / 2.0, 1e-9));
        left.push_back(pt(b + m * l));
        right.push_back(pt(b - m * l));
        continue;
      }
    }

    // B ends the run.
    left.push_back(pt(b + o_in));
    right.push_back(pt(b - o_in));
    Polygon run = std::move(left);
    run.insert(run.end(), right.rbegin(), right.rend());
    emit(out, std::move(run));
    // A moved-from vector has unspecified contents; clearing it makes the left.empty() test start
    // a new run at the next segment.
    left.clear();
    right.clear();
    if (closed || kb != n - 1) {
      join_piece(out, b, u_in, dir_of(kb), knot[kb], style, hw, tol);
    }
  }

  if (!closed) {
    const V d0 = normalise(p[1] - p[0]) * -1.0;
    const V d1 = normalise(p[n - 1] - p[n - 2]);
    cap_piece(style.cap, out, pt(p[0]), pt(d0), hw, tol);
    cap_piece(style.cap, out, pt(p[n - 1]), pt(d1), hw, tol);
  }
}

std::vector<Polygon> stroke_polygons(std::span<const curves::Polyline> polylines,
                                     const StrokeStyle& style, double arc_tolerance) {
  std::vector<Polygon> out;
  // An unusable width or miter limit yields no polygons at all, whichever join is chosen.
  if (!std::isfinite(style.width) || !(style.width > 0.0) || !std::isfinite(style.miter_limit) ||
      style.miter_limit < 1.0 || polylines.empty()) {
    return out;
  }
  for (const curves::Polyline& line : polylines) {
    // Only the polyline with a non-finite point is skipped; the others are still stroked.
    if (!finite_points(line)) continue;
    if (style.dashes.empty()) {
      stroke_one(line, style, out, arc_tolerance);
    } else {
      // The pattern starts afresh at dash_offset for every polyline.
      for (const curves::Polyline& dash : dash_polyline(line, style.dashes, style.dash_offset)) {
        stroke_one(dash, style, out, arc_tolerance);
      }
    }
  }
  return out;
}

}  // namespace brevanto::stroke
