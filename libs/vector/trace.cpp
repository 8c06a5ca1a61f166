/*
 * Turns sampled masks and point sequences into cubic Bezier outlines. For a mask, trace_mask asks
 * contours for polylines along the 0.5 level, linked cell by cell, and gives each one to
 * fit_closed, which cuts it at its corners and fits the runs between them. For a stroke, fit_trace
 * thins the input, then uses fit_closed when closed, or cuts and fits the runs itself when open.
 * Both routes meet in corners, which measures turns with walk, and in fit_cubic, which splits a
 * run until its curves are close enough. No state outlives a call.
 */
#include "vector/trace.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>

namespace brevanto::trace {

namespace {

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, double k) { return {a.x * k, a.y * k}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double len(Point a) { return std::hypot(a.x, a.y); }
// A vector no longer than 1e-12 gives exactly (0, 0) instead of a division by almost nothing;
// fit_cubic tests for that value when it picks a tangent at a split.
Point normalise(Point a) {
  const double l = len(a);
  return l <= 1e-12 ? Point{0.0, 0.0} : Point{a.x / l, a.y / l};
}

// A grid edge between two samples: orientation 0 joins (x, y) and (x + 1, y), 1 joins
// (x, y) and (x, y + 1). Ordered by (y, x, orientation), the order contours start in.
struct Key {
  // Signed because cells reach one sample beyond the rectangle, so x and y start at -1.
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint8_t o = 0;
  bool operator==(const Key&) const = default;
  bool operator<(const Key& k) const { return std::tie(y, x, o) < std::tie(k.y, k.x, k.o); }
};

// Row-major samples continued in every direction by the value `outside`. Only a view: the caller's
// samples must outlive it. Call usable() before at(), which checks its position against w and h
// but not against the size of the span.
struct Grid {
  std::span<const float> s;
  std::int64_t w, h;
  float outside;
  // Whether the samples cover the rectangle; a grid that does not gives no contour.
  bool usable() const { return s.size() >= static_cast<std::size_t>(w) * static_cast<std::size_t>(h); }
  float at(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return outside;
    return s[static_cast<std::size_t>(x + y * w)];
  }
};

using Segment4 = std::array<Point, 4>;

Point bezier(const Segment4& q, double u) {
  const double v = 1.0 - u;
  const double b0 = v * v * v, b1 = 3 * u * v * v, b2 = 3 * u * u * v, b3 = u * u * u;
  return {b0 * q[0].x + b1 * q[1].x + b2 * q[2].x + b3 * q[3].x, b0 * q[0].y + b1 * q[1].y + b2 * q[2].y + b3 * q[3].y};
}

// Least-squares cubic through the first and last point with fixed tangent directions t1 and t2,
// both pointing into the curve. Only the two handle lengths are unknown, so the fit comes down to
// a 2 x 2 system solved by Cramer's rule; u holds the curve parameter of each point.
Segment4 generate(const std::vector<Point>& p, const std::vector<double>& u, Point t1, Point t2) {
  const Point first = p.front(), last = p.back();
  double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double t = u[i], v = 1.0 - t;
    const double b0 = v * v * v, b1 = 3 * t * v * v, b2 = 3 * t * t * v, b3 = t * t * t;
    const Point a1 = mul(t1, b1), a2 = mul(t2, b2);
    const Point r = sub(p[i], add(mul(first, b0 + b1), mul(last, b2 + b3)));
    c00 += dot(a1, a1), c01 += dot(a1, a2), c11 += dot(a2, a2);
    x0 += dot(a1, r), x1 += dot(a2, r);
  }
  const double det = c00 * c11 - c01 * c01;
  double al = 0, ar = 0;
  if (std::abs(det) > 1e-12) {
    al = (c11 * x0 - c01 * x1) / det;
    ar = (c00 * x1 - c01 * x0) / det;
  }
  const double chord = len(sub(last, first));
  // A singular system leaves both lengths at 0, and a poor one can make a length negative, which
  // would turn a handle backwards. In either case both handles fall back to a third of the chord.
  if (std::min(al, ar) < 1e-6 * chord) al = ar = chord / 3.0;
  return {first, add(first, mul(t1, al)), add(last, mul(t2, ar)), last};
}

// The largest squared distance of an interior point from its place on the curve, and
// that point's index (a tie goes to the later point).
std::pair<double, std::size_t> max_error(const std::vector<Point>& p, const Segment4& q, const std::vector<double>& u) {
  if (p.size() < 3) return {0.0, p.size() / 2};
  double worst = -1.0;
  std::size_t at = 1;
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    const Point d = sub(bezier(q, u[i]), p[i]);
    const double e = dot(d, d);
    if (e >= worst) worst = e, at = i;
  }
  return {worst, at};
}

// One Newton step towards the parameter where the curve is nearest to p, that is where (q(u) - p)
// . q'(u) is zero. A denominator close to zero keeps u, and the clamp keeps the result on the
// curve piece.
double newton(const Segment4& q, Point p, double u) {
  const double v = 1.0 - u;
  const Point d1 = mul(add(add(mul(sub(q[1], q[0]), v * v), mul(sub(q[2], q[1]), 2 * u * v)), mul(sub(q[3], q[2]), u * u)), 3.0);
  const Point d2 = mul(add(mul(add(sub(q[0], mul(q[1], 2.0)), q[2]), v), mul(add(sub(q[1], mul(q[2], 2.0)), q[3]), u)), 6.0);
  const Point diff = sub(bezier(q, u), p);
  const double num = dot(diff, d1);
  const double den = dot(d1, d1) + dot(diff, d2);
  if (std::abs(den) < 1e-12) return u;
  return std::clamp(u - num / den, 0.0, 1.0);
}

// Appends to `out`, in order, the cubics that fit the run p of at least two points. t1 and t2 are
// unit tangents pointing into the run from its two ends, and eps is the squared tolerance,
// compared with the squared distances of max_error. Two points, or a depth of 41, give one cubic
// with handles a third of the chord long and no error test, which bounds the recursion.
void fit_cubic(const std::vector<Point>& p, std::vector<Segment4>& out, int depth, Point t1, Point t2, double eps) {
  const std::size_t m = p.size();
  if (depth >= 41 || m == 2) {
    const double l = len(sub(p.back(), p.front()));
    out.push_back({p.front(), add(p.front(), mul(t1, l / 3.0)), add(p.back(), mul(t2, l / 3.0)), p.back()});
    return;
  }
  // Starting parameters by chord length: points at distances 0, 1 and 4 along the run get 0, 0.25
  // and 1. A run of zero length keeps all parameters at 0.
  std::vector<double> u(m, 0.0);
  double total = 0.0;
  for (std::size_t i = 1; i < m; ++i) total += len(sub(p[i], p[i - 1]));
  if (total > 0.0) {
    double acc = 0.0;
    for (std::size_t i = 1; i < m; ++i) {
      acc += len(sub(p[i], p[i - 1]));
      u[i] = acc / total;
    }
  }
  Segment4 q = generate(p, u, t1, t2);
  auto [e, s] = max_error(p, q, u);
  if (e < eps) {
    out.push_back(q);
    return;
  }
  // Errors are squared, so this means within four times the tolerance. With a tolerance of 1, a
  // miss of 3 (9 < 16) is worth moving the parameters and refitting, while a miss of 5 (25) is
  // split at once.
  if (e < 16.0 * eps) {
    for (int round = 0; round < 6; ++round) {
      for (std::size_t i = 0; i < m; ++i) u[i] = newton(q, p[i], u[i]);
      q = generate(p, u, t1, t2);
      std::tie(e, s) = max_error(p, q, u);
      if (e < eps) {
        out.push_back(q);
        return;
      }
    }
  }
  // Split at the worst point, but never at an end: both halves hold point k, have at least two
  // points and are shorter than p.
  const std::size_t k = std::clamp<std::size_t>(s, 1, m - 2);
  // The tangent at the split points back into the left half; the right half gets its negation, so
  // the two curves meet without a kink. When the neighbours of k coincide their difference is
  // zero, and the step from k to k - 1 is used instead.
  Point c = normalise(sub(p[k - 1], p[k + 1]));
  if (c.x == 0.0 && c.y == 0.0) c = normalise(sub(p[k - 1], p[k]));
  fit_cubic(std::vector<Point>(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(k + 1)), out, depth + 1, t1, c, eps);
  fit_cubic(std::vector<Point>(p.begin() + static_cast<std::ptrdiff_t>(k), p.end()), out, depth + 1, mul(c, -1.0), t2,
            eps);
}

}  // namespace

namespace {

// The links of one cell by its case index: up to two (from, to) pairs of edges, each edge
// 0 TOP, 1 BOTTOM, 2 LEFT, 3 RIGHT; saddles (5, 10) choose by the mean of the corners.
struct CellLinks {
  int n = 0;
  std::array<std::array<int, 2>, 2> l{};
};

// Links run with the inside on their left as seen on screen (y down), so outer boundaries come out
// counter-clockwise and holes clockwise. An edge that one cell leaves by is entered by its
// neighbour, which is what lets contours chain the links. Swapping a single pair would break the
// chain.
CellLinks cell_links(int c, bool mean_inside) {
  enum { T, B, L, R };
  switch (c) {
    case 1: return {1, {{{L, T}}}};
    case 2: return {1, {{{T, R}}}};
    case 3: return {1, {{{L, R}}}};
    case 4: return {1, {{{R, B}}}};
    case 5: return mean_inside ? CellLinks{2, {{{L, B}, {R, T}}}} : CellLinks{2, {{{L, T}, {R, B}}}};
    case 6: return {1, {{{T, B}}}};
    case 7: return {1, {{{L, B}}}};
    case 8: return {1, {{{B, L}}}};
    case 9: return {1, {{{B, T}}}};
    case 10: return mean_inside ? CellLinks{2, {{{T, L}, {B, R}}}} : CellLinks{2, {{{T, R}, {B, L}}}};
    case 11: return {1, {{{B, R}}}};
    case 12: return {1, {{{R, L}}}};
    case 13: return {1, {{{R, T}}}};
    case 14: return {1, {{{T, L}}}};
    default: return {};
  }
}

// Visits every cell with its case index and the mean test of its corners.
template <class F>
void each_cell(const Grid& g, F&& f) {
  auto in = [&](std::int64_t x, std::int64_t y) { return g.at(x, y) >= 0.5f; };
  // Cells run one sample past the rectangle on all sides, where at() gives `outside`. Shapes
  // touching the border are therefore closed there instead of being left open.
  for (std::int64_t i = -1; i <= g.h - 1; ++i)
    for (std::int64_t j = 0; j <= g.w; ++j) {
      // Bits 1, 2, 4 and 8 are the top-left, top-right, bottom-right and bottom-left corners.
      // Cases 0 and 15 have no crossing.
      const int c = (in(j - 1, i) ? 1 : 0) + (in(j, i) ? 2 : 0) + (in(j, i + 1) ? 4 : 0) + (in(j - 1, i + 1) ? 8 : 0);
      if (c == 0 || c == 15) continue;
      bool mean_inside = false;
      if (c == 5 || c == 10)
        mean_inside = (g.at(j - 1, i) + g.at(j, i) + g.at(j, i + 1) + g.at(j - 1, i + 1)) / 4.0f >= 0.5f;
      f(j, i, cell_links(c, mean_inside));
    }
}

}  // namespace

// Counts the links that contours would collect for the same arguments, without storing them;
// samples that do not cover the rectangle count as 0.
std::uint64_t link_count(std::span<const float> samples, const Rect& rect, float outside) {
  const Grid g{samples, rect.width(), rect.height(), outside};
  if (!g.usable()) return 0;
  std::uint64_t n = 0;
  each_cell(g, [&](std::int64_t, std::int64_t, const CellLinks& c) { n += static_cast<std::uint64_t>(c.n); });
  return n;
}

// Marching squares in three steps: collect the directed links of all cells, sort them by the edge
// they start from, then follow each link to the one that starts at its target until the loop
// closes. The result is closed polylines whose first point is not repeated at the end.
std::vector<Contour> contours(std::span<const float> samples, const Rect& rect, float outside) {
  const Grid g{samples, rect.width(), rect.height(), outside};
  if (!g.usable()) return {};
  // Edge keys packed so that their order is (y, x, orientation): x and y run from -1.
  const std::uint64_t stride = static_cast<std::uint64_t>(g.w + 2) * 2;
  // With w = 3 the stride is 10, so the edge (1, 0) of orientation 1 packs to 1 * 10 + 2 * 2 + 1 =
  // 15. The x of an edge runs from -1 to w, which is why the stride counts w + 2 columns.
  auto pack = [&](const Key& k) {
    return static_cast<std::uint64_t>(k.y + 1) * stride + static_cast<std::uint64_t>(k.x + 1) * 2 + k.o;
  };
  auto unpack = [&](std::uint64_t v) {
    return Key{static_cast<std::int64_t>((v % stride) / 2) - 1, static_cast<std::int64_t>(v / stride) - 1,
               static_cast<std::uint8_t>(v % 2)};
  };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> links;
  each_cell(g, [&](std::int64_t j, std::int64_t i, const CellLinks& c) {
    // In the order of the edge numbers used by cell_links: top, bottom, left, right.
    const std::array<Key, 4> edge{Key{j - 1, i, 0}, Key{j - 1, i + 1, 0}, Key{j - 1, i, 1}, Key{j, i, 1}};
    for (int k = 0; k < c.n; ++k) links.emplace_back(pack(edge[c.l[k][0]]), pack(edge[c.l[k][1]]));
  });
  // Sorted by key; of two links with one key the later one counts.
  std::stable_sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unique;
  unique.reserve(links.size());
  for (const auto& l : links) {
    if (!unique.empty() && unique.back().first == l.first)
      unique.back() = l;
    else
      unique.push_back(l);
  }
  links = {};
  std::vector<bool> used(unique.size(), false);
  auto find = [&](std::uint64_t key) -> std::size_t {
    auto it = std::lower_bound(unique.begin(), unique.end(), key,
                               [](const auto& a, std::uint64_t k) { return a.first < k; });
    if (it == unique.end() || it->first != key) return unique.size();
    return static_cast<std::size_t>(it - unique.begin());
  };
  // Where the level crosses an edge, by linear interpolation between its two samples. Samples sit
  // at pixel centres, hence the 0.5: with x0 = 10, values 0 and 1 in columns 1 and 2 give 11.5 +
  // 0.5 = 12, the pixel boundary. Nearly equal samples use the midpoint.
  auto crossing = [&](const Key& k) {
    const float a = g.at(k.x, k.y);
    const float b = k.o == 0 ? g.at(k.x + 1, k.y) : g.at(k.x, k.y + 1);
    float t = 0.5f;
    if (std::abs(b - a) > 1e-9f) t = std::clamp((0.5f - a) / (b - a), 0.0f, 1.0f);
    const double bx = static_cast<double>(rect.x0) + static_cast<double>(k.x) + 0.5;
    const double by = static_cast<double>(rect.y0) + static_cast<double>(k.y) + 0.5;
    return k.o == 0 ? Point{bx + t, by} : Point{bx, by + t};
  };
  std::vector<Contour> out;
  // Starting from the lowest unused key means an outer boundary, whose topmost edge lies above
  // those of its holes, is emitted before them.
  for (std::size_t s0 = 0; s0 < unique.size(); ++s0) {
    if (used[s0]) continue;
    const std::uint64_t start = unique[s0].first;
    Contour traced;
    std::size_t at = s0;
    for (;;) {
      if (at == unique.size() || used[at]) break;
      used[at] = true;
      traced.push_back(crossing(unpack(unique[at].first)));
      const std::uint64_t target = unique[at].second;
      if (target == start) break;
      at = find(target);
    }
    if (traced.size() < 2) continue;
    // Crossings coincide when a sample is exactly 0.5. A lone 0.5 among zeros puts all four
    // crossings on its centre, which leaves one point and so no contour.
    Contour kept;
    kept.reserve(traced.size());
    for (const Point& p : traced)
      if (kept.empty() || !(std::abs(p.x - kept.back().x) < 1e-9 && std::abs(p.y - kept.back().y) < 1e-9))
        kept.push_back(p);
    if (kept.size() > 2) out.push_back(std::move(kept));
  }
  return out;
}

// The point reached after going `distance` along the polyline from `index`, interpolated within a
// segment. An open polyline stops at its end; a closed one wraps, but goes round at most once.
Point walk(const Contour& points, std::size_t index, bool forward, bool closed, double distance) {
  const std::size_t n = points.size();
  if (n == 0) return {};
  std::size_t i = index;
  double acc = 0.0;
  for (std::size_t steps = 0; steps < n; ++steps) {
    std::size_t j;
    if (forward) {
      if (i + 1 >= n) {
        if (!closed) return points[i];
        j = 0;
      } else {
        j = i + 1;
      }
    } else {
      if (i == 0) {
        if (!closed) return points[i];
        j = n - 1;
      } else {
        j = i - 1;
      }
    }
    const Point d = sub(points[j], points[i]);
    const double l = len(d);
    if (acc + l >= distance) return add(points[i], mul(d, (distance - acc) / std::max(l, 1e-12)));
    acc += l;
    i = j;
  }
  return points[i];
}

// Indices, in ascending order, of the points where the polyline turns sharply. The turn is the
// cosine between the directions to and from the points `window` away on both sides: 1 is straight
// on, 0 a right angle. The ends of an open polyline keep 1 and are never reported.
std::vector<std::size_t> corners(const Contour& points, bool closed, double window) {
  const std::size_t n = points.size();
  std::vector<double> c(n, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!closed && (i == 0 || i + 1 == n)) continue;
    const Point b = walk(points, i, false, closed, window), f = walk(points, i, true, closed, window);
    c[i] = dot(normalise(sub(points[i], b)), normalise(sub(f, points[i])));
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    // Only turns of about 60 degrees or more are candidates.
    if (!(c[i] < 0.5000000000000001)) continue;
    bool first_min = true;
    // Forward: no later point within the window turns more sharply.
    double acc = 0.0;
    // The distance is tested before each step, so the first point at or beyond the window is
    // compared too: with unit spacing and a window of 1.5, two points on each side.
    for (std::size_t k = i; first_min && acc < window;) {
      std::size_t next;
      if (k + 1 >= n) {
        if (!closed) break;
        next = 0;
      } else {
        next = k + 1;
      }
      if (next == i) break;
      acc += len(sub(points[next], points[k]));
      if (c[next] < c[i]) first_min = false;
      k = next;
    }
    // Backward: no earlier point turns as sharply.
    acc = 0.0;
    for (std::size_t k = i; first_min && acc < window;) {
      std::size_t next;
      if (k == 0) {
        if (!closed) break;
        next = n - 1;
      } else {
        next = k - 1;
      }
      if (next == i) break;
      acc += len(sub(points[next], points[k]));
      // Here an equal turn rejects the point, while the forward scan rejects it only for a sharper
      // one, so of equal turns within the window the earliest is kept, not both or neither.
      if (c[next] <= c[i]) first_min = false;
      k = next;
    }
    if (first_min) out.push_back(i);
  }
  return out;
}

// Fits a closed contour whose first point is not repeated; both callers pass at least three
// points. Knot i starts segment i, and `flagged` runs parallel to `segs` to mark the segments that
// start at a corner.
vector::Subpath fit_closed(const Contour& points, double tolerance, double window) {
  const std::size_t n = points.size();
  const double eps = tolerance * tolerance;
  std::vector<Segment4> segs;
  std::vector<bool> flagged;
  const std::vector<std::size_t> ks = corners(points, true, window);
  if (ks.empty()) {
    std::vector<Point> run(points.begin(), points.end());
    run.push_back(points.front());
    // Without corners the loop is opened at point 0. Opposite tangents taken across that point
    // keep the seam smooth.
    const Point t1 = normalise(sub(points[1], points[n - 1]));
    fit_cubic(run, segs, 0, t1, mul(t1, -1.0), eps);
    flagged.assign(segs.size(), false);
  } else {
    for (std::size_t a = 0; a < ks.size(); ++a) {
      const std::size_t ka = ks[a], kb = ks[(a + 1) % ks.size()];
      std::vector<Point> run;
      std::size_t k = ka;
      run.push_back(points[k]);
      // The step comes before the test so that a single corner, where ka equals kb, yields the
      // whole loop rather than one point.
      do {
        k = (k + 1) % n;
        run.push_back(points[k]);
      } while (k != kb);
      const Point t1 = normalise(sub(run[1], run[0]));
      const Point t2 = normalise(sub(run[run.size() - 2], run.back()));
      const std::size_t before = segs.size();
      fit_cubic(run, segs, 0, t1, t2, eps);
      flagged.resize(segs.size(), false);
      if (segs.size() > before) flagged[before] = true;
    }
  }
  vector::Subpath sp;
  sp.closed = true;
  sp.op = vector::PathOp::Combine;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Segment4& prev = segs[(i + segs.size() - 1) % segs.size()];
    sp.knots.push_back(vector::Knot{segs[i][0], prev[2], segs[i][1], !flagged[i]});
  }
  return sp;
}

// A non-finite tolerance becomes 2, others are clamped to 0.1..100. Returns nothing when fewer
// than two usable points remain, or fewer than three when closed.
std::optional<vector::Subpath> fit_trace(std::span<const Point> input, bool closed, double tolerance) {
  const double tau = std::isfinite(tolerance) ? std::clamp(tolerance, 0.1, 100.0) : 2.0;
  const double gap = std::min(tau / 4.0, 0.5), window = std::max(2.0 * tau, 1.5);
  const std::size_t n = input.size();
  if (n == 0) return std::nullopt;
  // Thinning: every step-th point and the last, finite and not huge, no closer than the
  // minimum spacing (the last input point replaces a point it lies too close to).
  const std::size_t step = std::max<std::size_t>(1, (n + 4095) / 4096);
  Contour pts;
  pts.reserve(std::min<std::size_t>(n, 4097));
  auto consider = [&](std::size_t i) {
    const Point p = input[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) >= 1e9 || std::abs(p.y) >= 1e9) return;
    if (!pts.empty() && len(sub(p, pts.back())) < gap) {
      // A first point that stands alone is not replaced, so the stroke keeps its start.
      if (i + 1 == n && pts.size() > 1) pts.back() = p;
      return;
    }
    pts.push_back(p);
  };
  for (std::size_t i = 0; i < n; i += step)
    if (i + 1 != n) consider(i);
  consider(n - 1);
  if (closed) {
    if (pts.size() < 3) return std::nullopt;
    while (pts.size() > 3 && len(sub(pts.back(), pts.front())) < gap) pts.pop_back();
    return fit_closed(pts, tau, window);
  }
  if (pts.size() < 2) return std::nullopt;
  // Run boundaries: the first point, the corners and the last point. Neighbouring runs share their
  // boundary point.
  std::vector<std::size_t> breaks{0};
  for (std::size_t k : corners(pts, false, window))
    if (k != breaks.back()) breaks.push_back(k);
  if (breaks.back() != pts.size() - 1) breaks.push_back(pts.size() - 1);
  const double eps = tau * tau;
  std::vector<Segment4> segs;
  std::vector<bool> flagged;
  for (std::size_t b = 0; b + 1 < breaks.size(); ++b) {
    const std::vector<Point> run(pts.begin() + std::ptrdiff_t(breaks[b]), pts.begin() + std::ptrdiff_t(breaks[b + 1]) + 1);
    const Point p0 = run.front(), p3 = run.back(), d = sub(p3, p0);
    const double dd = dot(d, d);
    const bool straight = std::all_of(run.begin(), run.end(), [&](Point p) {
      const double t = dd <= 1e-18 ? 0.0 : std::clamp(dot(sub(p, p0), d) / dd, 0.0, 1.0);
      return len(sub(p, add(p0, mul(d, t)))) <= tau;
    });
    const std::size_t before = segs.size();
    if (straight) {
      segs.push_back({p0, add(p0, mul(d, 1.0 / 3.0)), sub(p3, mul(d, 1.0 / 3.0)), p3});
    } else {
      // The end tangents look a third of the chord ahead, held between one and two windows. With a
      // tolerance of 2 the window is 4, so chords of 30, 18 and 9 give 8, 6 and 4. Runs shorter
      // than this keep the chord direction.
      const double reach = std::max(std::min(2.0 * window, len(d) / 3.0), window);
      double total = 0.0;
      for (std::size_t i = 1; i < run.size(); ++i) total += len(sub(run[i], run[i - 1]));
      Point t1 = normalise(d), t2 = normalise(mul(d, -1.0));
      if (total >= reach) {
        t1 = normalise(sub(walk(run, 0, true, false, reach), p0));
        t2 = normalise(sub(walk(run, run.size() - 1, false, false, reach), p3));
      }
      fit_cubic(run, segs, 0, t1, t2, eps);
    }
    flagged.resize(segs.size(), false);
    if (segs.size() > before) flagged[before] = true;
  }
  if (segs.empty()) return std::nullopt;
  vector::Subpath sp;
  sp.closed = false;
  sp.op = vector::PathOp::Combine;
  sp.knots.reserve(segs.size() + 1);
  // An open path has one knot more than segments. The unused handles at its two ends lie on their
  // anchors.
  sp.knots.push_back(vector::Knot{segs[0][0], segs[0][0], segs[0][1], false});
  for (std::size_t i = 1; i < segs.size(); ++i)
    sp.knots.push_back(vector::Knot{segs[i][0], segs[i - 1][2], segs[i][1], !flagged[i]});
  sp.knots.push_back(vector::Knot{segs.back()[3], segs.back()[2], segs.back()[3], false});
  return sp;
}

// One closed subpath per contour; a mask without a crossing gives an empty path.
vector::Path trace_mask(std::span<const float> samples, const Rect& rect, float outside, double tolerance) {
  const double tau = std::max(tolerance / 2.0, 0.05);
  vector::Path path;
  for (const Contour& c : contours(samples, rect, outside)) {
    if (c.size() < 3) continue;
    // The window must reach past the half-pixel diagonal that cuts a pixel corner. At a right
    // angle, arms of 1.5 see a cosine of about 0.36 and report a corner; arms shorter than the
    // diagonal (0.71) would see 45 degrees and miss it.
    vector::Subpath sp = fit_closed(c, tau, 1.5);
    // Excluding each later outline lets a hole cut its surrounding shape and an island inside the
    // hole fill again, so the order given by contours matters.
    sp.op = path.subpaths.empty() ? vector::PathOp::Combine : vector::PathOp::Exclude;
    path.subpaths.push_back(std::move(sp));
  }
  return path;
}

}  // namespace brevanto::trace
