#include "vector/trace.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevanto::trace {

namespace {

// The grid of samples is the rectangle grown by one pixel on every side (the outside
// value), so that every contour closes inside it. Sample (i, j) of the grid is pixel
// (x0 + i - 1, y0 + j - 1), placed at its centre.
struct Grid {
  std::span<const float> values;
  std::int64_t w = 0, h = 0;  // of the rectangle
  float outside = 0.0f;

  float at(std::int64_t i, std::int64_t j) const {
    const std::int64_t x = i - 1, y = j - 1;
    if (x < 0 || y < 0 || x >= w || y >= h) return outside;
    return values[static_cast<std::size_t>(y * w + x)];
  }
};

// Distance from p to the segment a-b.
double distance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

// Douglas-Peucker on pts[first..last] (inclusive), keeping the points whose removal
// would move the outline by more than `tol`; marks kept points. Iterative.
void simplify(const std::vector<Point>& pts, std::size_t first, std::size_t last, double tol,
              std::vector<char>& keep) {
  std::vector<std::pair<std::size_t, std::size_t>> work{{first, last}};
  while (!work.empty()) {
    const auto [a, b] = work.back();
    work.pop_back();
    if (b <= a + 1) continue;
    double worst = -1.0;
    std::size_t at = a;
    for (std::size_t k = a + 1; k < b; ++k) {
      const double d = distance(pts[k], pts[a], pts[b]);
      if (d > worst) worst = d, at = k;
    }
    if (worst > tol) {
      keep[at] = 1;
      work.emplace_back(a, at);
      work.emplace_back(at, b);
    }
  }
}

// The closed polyline reduced within `tol`.
std::vector<Point> fit_closed(const std::vector<Point>& loop, double tol) {
  const std::size_t n = loop.size();
  // Split the loop at point 0 and the point farthest from it; simplify both halves.
  std::size_t far = 0;
  double best = -1.0;
  for (std::size_t k = 1; k < n; ++k) {
    const double dx = loop[k].x - loop[0].x, dy = loop[k].y - loop[0].y;
    if (dx * dx + dy * dy > best) best = dx * dx + dy * dy, far = k;
  }
  std::vector<Point> ring(loop);
  ring.push_back(loop[0]);
  std::vector<char> keep(ring.size(), 0);
  keep[0] = keep[far] = keep[n] = 1;
  simplify(ring, 0, far, tol, keep);
  simplify(ring, far, n, tol, keep);
  std::vector<Point> out;
  for (std::size_t k = 0; k < n; ++k)
    if (keep[k]) out.push_back(ring[k]);
  return out;
}

}  // namespace

vector::Path trace_mask(std::span<const float> coverage, const Rect& rect, float outside, double tolerance) {
  vector::Path path;
  const std::int64_t w = rect.width(), h = rect.height();
  if (w <= 0 || h <= 0 || coverage.size() < static_cast<std::size_t>(w * h)) return path;
  const Grid g{coverage, w, h, outside};
  const std::int64_t gw = w + 2, gh = h + 2;  // samples of the grown grid
  // Crossing ids: horizontal edge (i, j)-(i+1, j) is 2 (j gw + i), vertical (i, j)-(i, j+1)
  // is 2 (j gw + i) + 1.
  auto hid = [&](std::int64_t i, std::int64_t j) { return static_cast<std::uint64_t>(2 * (j * gw + i)); };
  auto vid = [&](std::int64_t i, std::int64_t j) { return static_cast<std::uint64_t>(2 * (j * gw + i) + 1); };
  std::unordered_map<std::uint64_t, std::pair<std::int64_t, std::int64_t>> links;  // the two neighbours
  std::unordered_map<std::uint64_t, Point> where;
  const double ox = static_cast<double>(rect.x0) - 0.5, oy = static_cast<double>(rect.y0) - 0.5;
  auto crossing = [&](std::uint64_t id, std::int64_t i, std::int64_t j, bool horizontal) {
    if (where.contains(id)) return;
    const float a = g.at(i, j), b = horizontal ? g.at(i + 1, j) : g.at(i, j + 1);
    const double t = std::clamp((0.5 - static_cast<double>(a)) / (static_cast<double>(b) - a), 0.0, 1.0);
    where.emplace(id, horizontal ? Point{ox + static_cast<double>(i) + t, oy + static_cast<double>(j)}
                                 : Point{ox + static_cast<double>(i), oy + static_cast<double>(j) + t});
  };
  auto link = [&](std::uint64_t p, std::uint64_t q) {
    auto add = [&](std::uint64_t from, std::uint64_t to) {
      auto [it, fresh] = links.try_emplace(from, static_cast<std::int64_t>(to), -1);
      if (!fresh) it->second.second = static_cast<std::int64_t>(to);
    };
    add(p, q);
    add(q, p);
  };
  for (std::int64_t j = 0; j + 1 < gh; ++j)
    for (std::int64_t i = 0; i + 1 < gw; ++i) {
      const float va = g.at(i, j), vb = g.at(i + 1, j), vc = g.at(i + 1, j + 1), vd = g.at(i, j + 1);
      const int c = (va >= 0.5f ? 1 : 0) | (vb >= 0.5f ? 2 : 0) | (vc >= 0.5f ? 4 : 0) | (vd >= 0.5f ? 8 : 0);
      if (c == 0 || c == 15) continue;
      const std::uint64_t top = hid(i, j), right = vid(i + 1, j), bottom = hid(i, j + 1), left = vid(i, j);
      if ((c & 1) != ((c >> 1) & 1)) crossing(top, i, j, true);
      if (((c >> 1) & 1) != ((c >> 2) & 1)) crossing(right, i + 1, j, false);
      if (((c >> 3) & 1) != ((c >> 2) & 1)) crossing(bottom, i, j + 1, true);
      if ((c & 1) != ((c >> 3) & 1)) crossing(left, i, j, false);
      const bool centre = (static_cast<double>(va) + vb + vc + vd) / 4.0 >= 0.5;
      switch (c) {
        case 1: case 14: link(top, left); break;
        case 2: case 13: link(top, right); break;
        case 4: case 11: link(right, bottom); break;
        case 8: case 7: link(bottom, left); break;
        case 3: case 12: link(left, right); break;
        case 6: case 9: link(top, bottom); break;
        case 5:  // a and c inside
          if (centre) link(top, right), link(bottom, left);
          else link(top, left), link(right, bottom);
          break;
        case 10:  // b and d inside
          if (centre) link(top, left), link(right, bottom);
          else link(top, right), link(bottom, left);
          break;
        default: break;
      }
    }
  const double tol = std::max(tolerance / 2.0, 0.05);
  // Walk the loops in a fixed order (by crossing id) so that the result does not depend
  // on the hash order.
  std::vector<std::uint64_t> ids;
  ids.reserve(links.size());
  for (const auto& [id, _] : links) ids.push_back(id);
  std::ranges::sort(ids);
  std::unordered_map<std::uint64_t, char> seen;
  for (std::uint64_t start : ids) {
    if (seen.contains(start)) continue;
    std::vector<Point> loop;
    std::int64_t prev = -1;
    std::uint64_t cur = start;
    while (true) {
      seen.emplace(cur, 1);
      loop.push_back(where.at(cur));
      const auto& [n0, n1] = links.at(cur);
      const std::int64_t next = n0 != prev ? n0 : n1;
      if (next < 0 || static_cast<std::uint64_t>(next) == start || seen.contains(static_cast<std::uint64_t>(next))) break;
      prev = static_cast<std::int64_t>(cur);
      cur = static_cast<std::uint64_t>(next);
    }
    if (loop.size() <= 2) continue;
    const std::vector<Point> fitted = fit_closed(loop, tol);
    if (fitted.size() <= 2) continue;
    vector::Subpath sp;
    sp.closed = true;
    sp.op = path.subpaths.empty() ? vector::PathOp::Combine : vector::PathOp::Exclude;
    for (Point p : fitted) sp.knots.push_back(vector::Knot{p, p, p, false});
    path.subpaths.push_back(std::move(sp));
  }
  return path;
}

}  // namespace brevanto::trace
