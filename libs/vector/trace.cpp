#include "vector/trace.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

namespace brevanto::vector::trace {

namespace {

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, double k) { return {a.x * k, a.y * k}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double len(Point a) { return std::hypot(a.x, a.y); }
Point normalise(Point a) {
  const double l = len(a);
  return l <= 1e-12 ? Point{0.0, 0.0} : Point{a.x / l, a.y / l};
}

// A grid edge between two samples: orientation 0 joins (x, y) and (x + 1, y), 1 joins
// (x, y) and (x, y + 1). Ordered by (y, x, orientation), the order contours start in.
struct Key {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint8_t o = 0;
  bool operator==(const Key&) const = default;
  bool operator<(const Key& k) const { return std::tie(y, x, o) < std::tie(k.y, k.x, k.o); }
};

struct Grid {
  const std::vector<float>& s;
  std::int64_t w, h;
  float outside;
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

void fit_cubic(const std::vector<Point>& p, std::vector<Segment4>& out, int depth, Point t1, Point t2, double eps) {
  const std::size_t m = p.size();
  if (depth >= 41 || m == 2) {
    const double l = len(sub(p.back(), p.front()));
    out.push_back({p.front(), add(p.front(), mul(t1, l / 3.0)), add(p.back(), mul(t2, l / 3.0)), p.back()});
    return;
  }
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
  const std::size_t k = std::clamp<std::size_t>(s, 1, m - 2);
  Point c = normalise(sub(p[k - 1], p[k + 1]));
  if (c.x == 0.0 && c.y == 0.0) c = normalise(sub(p[k - 1], p[k]));
  fit_cubic(std::vector<Point>(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(k + 1)), out, depth + 1, t1, c, eps);
  fit_cubic(std::vector<Point>(p.begin() + static_cast<std::ptrdiff_t>(k), p.end()), out, depth + 1, mul(c, -1.0), t2,
            eps);
}

}  // namespace

std::vector<Contour> contours(const std::vector<float>& samples, const Rect& rect, float outside) {
  const Grid g{samples, rect.width(), rect.height(), outside};
  std::map<Key, Key> links;
  auto in = [&](std::int64_t x, std::int64_t y) { return g.at(x, y) >= 0.5f; };
  for (std::int64_t i = -1; i <= g.h - 1; ++i)
    for (std::int64_t j = 0; j <= g.w; ++j) {
      const bool tl = in(j - 1, i), tr = in(j, i), br = in(j, i + 1), bl = in(j - 1, i + 1);
      const int c = (tl ? 1 : 0) + (tr ? 2 : 0) + (br ? 4 : 0) + (bl ? 8 : 0);
      if (c == 0 || c == 15) continue;
      const Key top{j - 1, i, 0}, bottom{j - 1, i + 1, 0}, left{j - 1, i, 1}, right{j, i, 1};
      auto link = [&](const Key& a, const Key& b) { links.insert_or_assign(a, b); };
      auto mean = [&] { return (g.at(j - 1, i) + g.at(j, i) + g.at(j, i + 1) + g.at(j - 1, i + 1)) / 4.0f; };
      switch (c) {
        case 1: link(left, top); break;
        case 2: link(top, right); break;
        case 3: link(left, right); break;
        case 4: link(right, bottom); break;
        case 5:
          if (mean() >= 0.5f) link(left, bottom), link(right, top);
          else link(left, top), link(right, bottom);
          break;
        case 6: link(top, bottom); break;
        case 7: link(left, bottom); break;
        case 8: link(bottom, left); break;
        case 9: link(bottom, top); break;
        case 10:
          if (mean() >= 0.5f) link(top, left), link(bottom, right);
          else link(top, right), link(bottom, left);
          break;
        case 11: link(bottom, right); break;
        case 12: link(right, left); break;
        case 13: link(right, top); break;
        case 14: link(top, left); break;
        default: break;
      }
    }
  auto crossing = [&](const Key& k) {
    const float a = g.at(k.x, k.y);
    const float b = k.o == 0 ? g.at(k.x + 1, k.y) : g.at(k.x, k.y + 1);
    float t = 0.5f;
    if (std::abs(b - a) > 1e-9f) t = std::clamp((0.5f - a) / (b - a), 0.0f, 1.0f);
    const double bx = static_cast<double>(rect.x0) + static_cast<double>(k.x) + 0.5;
    const double by = static_cast<double>(rect.y0) + static_cast<double>(k.y) + 0.5;
    return k.o == 0 ? Point{bx + t, by} : Point{bx, by + t};
  };
  std::vector<Key> starts;
  starts.reserve(links.size());
  for (const auto& [k, v] : links) starts.push_back(k);
  std::vector<Contour> out;
  for (const Key& start : starts) {
    if (!links.contains(start)) continue;
    Contour traced;
    Key current = start;
    for (;;) {
      auto it = links.find(current);
      if (it == links.end()) break;
      const Key target = it->second;
      links.erase(it);
      traced.push_back(crossing(current));
      current = target;
      if (current == start) break;
    }
    if (traced.size() < 2) continue;
    Contour kept;
    kept.reserve(traced.size());
    for (const Point& p : traced)
      if (kept.empty() || !(std::abs(p.x - kept.back().x) < 1e-9 && std::abs(p.y - kept.back().y) < 1e-9))
        kept.push_back(p);
    if (kept.size() > 2) out.push_back(std::move(kept));
  }
  return out;
}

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
    if (!(c[i] < 0.5000000000000001)) continue;
    bool first_min = true;
    // Forward: no later point within the window turns more sharply.
    double acc = 0.0;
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
      if (c[next] <= c[i]) first_min = false;
      k = next;
    }
    if (first_min) out.push_back(i);
  }
  return out;
}

Subpath fit_closed(const Contour& points, double tolerance, double window) {
  const std::size_t n = points.size();
  const double eps = tolerance * tolerance;
  std::vector<Segment4> segs;
  std::vector<bool> flagged;
  const std::vector<std::size_t> ks = corners(points, true, window);
  if (ks.empty()) {
    std::vector<Point> run(points.begin(), points.end());
    run.push_back(points.front());
    const Point t1 = normalise(sub(points[1], points[n - 1]));
    fit_cubic(run, segs, 0, t1, mul(t1, -1.0), eps);
    flagged.assign(segs.size(), false);
  } else {
    for (std::size_t a = 0; a < ks.size(); ++a) {
      const std::size_t ka = ks[a], kb = ks[(a + 1) % ks.size()];
      std::vector<Point> run;
      std::size_t k = ka;
      run.push_back(points[k]);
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
  Subpath sp;
  sp.closed = true;
  sp.op = PathOp::Combine;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Segment4& prev = segs[(i + segs.size() - 1) % segs.size()];
    sp.knots.push_back(Knot{segs[i][0], prev[2], segs[i][1], !flagged[i]});
  }
  return sp;
}

Path trace_mask(const std::vector<float>& samples, const Rect& rect, float outside, double tolerance) {
  const double tau = std::max(tolerance / 2.0, 0.05);
  Path path;
  for (const Contour& c : contours(samples, rect, outside)) {
    if (c.size() < 3) continue;
    Subpath sp = fit_closed(c, tau, 1.5);
    sp.op = path.subpaths.empty() ? PathOp::Combine : PathOp::Exclude;
    path.subpaths.push_back(std::move(sp));
  }
  return path;
}

}  // namespace brevanto::vector::trace
