// Interactive dragging of a Bezier warp mesh: moving one control point with the points
// tied to it, and pulling an arbitrary surface point to a new place.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "geom/bezier_mesh.hpp"

namespace brevanto {

namespace {

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }


// The mesh would be valid with `base` as its points. The drag operations index the grid
// around the dragged position and divide by split spans, so they need exactly this.
bool valid_with(const BezierMesh& m, std::span<const Point> base) {
  return base.size() == m.points.size() && m.has_grid_shape() && detail::valid_splits(m.us) &&
         detail::valid_splits(m.vs) && std::all_of(base.begin(), base.end(), finite);
}

// Copies base into points unless base already is that storage.
void reset_to(std::vector<Point>& points, std::span<const Point> base) {
  if (base.data() != points.data()) std::copy(base.begin(), base.end(), points.begin());
}

// One point of the grid moved to a new position.
struct Move {
  std::size_t index;
  Point to;
};

// Handles before and after one anchor along a split line, with the parameter spans on
// either side of the split.
struct SmoothTriple {
  std::size_t before;
  std::size_t anchor;
  std::size_t after;
  double span_before;
  double span_after;
};

// Puts both handles on one line through the anchor, at distances in the ratio of the
// spans, along the average of the two one-sided slopes. The anchor stays.
void smooth(std::vector<Point>& pts, const SmoothTriple& t) {
  Point& a = pts[t.before];
  const Point n = pts[t.anchor];
  Point& z = pts[t.after];
  const double dx = 0.5 * ((n.x - a.x) / t.span_before + (z.x - n.x) / t.span_after);
  const double dy = 0.5 * ((n.y - a.y) / t.span_before + (z.y - n.y) / t.span_after);
  a = Point{n.x - t.span_before * dx, n.y - t.span_before * dy};
  z = Point{n.x + t.span_after * dx, n.y + t.span_after * dy};
}

}  // namespace

void BezierMesh::drag_point(std::span<const Point> base, std::size_t index, double dx,
                            double dy) {
  if (base.size() != points.size() || index >= points.size()) return;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  if (!valid_with(*this, base)) return;

  const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(grid_width());
  const std::ptrdiff_t h = static_cast<std::ptrdiff_t>(grid_height());
  const std::ptrdiff_t nu = static_cast<std::ptrdiff_t>(us.size());
  const std::ptrdiff_t nv = static_cast<std::ptrdiff_t>(vs.size());
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(index) / w;
  const std::ptrdiff_t col = static_cast<std::ptrdiff_t>(index) % w;

  // The moved points are worked out first from base and written only when all of them
  // are finite, so an overflowing displacement cannot leave a broken mesh behind.
  std::array<Move, 12> moves{};
  std::size_t count = 0;
  const auto move = [&](std::ptrdiff_t r, std::ptrdiff_t c, double mx, double my) {
    if (r < 0 || r >= h || c < 0 || c >= w) return;
    const std::size_t k = static_cast<std::size_t>(r * w + c);
    moves[count++] = Move{k, Point{base[k].x + mx, base[k].y + my}};
  };

  const bool on_grid_row = row % 3 == 0;
  const bool on_grid_column = col % 3 == 0;
  if (!on_grid_row && !on_grid_column) {
    move(row, col, dx, dy);
  } else if (on_grid_row && on_grid_column) {
    for (std::ptrdiff_t r = row - 1; r <= row + 1; ++r)
      for (std::ptrdiff_t c = col - 1; c <= col + 1; ++c) move(r, c, dx, dy);
  } else if (on_grid_row) {
    // A handle along u: it carries the interior points above and below it; next to an
    // inner split the handle on the other side of the anchor column turns the other way.
    for (std::ptrdiff_t r = row - 1; r <= row + 1; ++r) move(r, col, dx, dy);
    const std::ptrdiff_t anchor = col / 3 + (col % 3 == 2 ? 1 : 0);
    if (anchor > 0 && anchor < nu - 1) {
      const std::size_t a = static_cast<std::size_t>(anchor);
      const double span_before = us[a] - us[a - 1];
      const double span_after = us[a + 1] - us[a];
      const bool after = col % 3 == 1;
      const std::ptrdiff_t opposite = after ? col - 2 : col + 2;
      const double k = after ? span_before / span_after : span_after / span_before;
      for (std::ptrdiff_t r = row - 1; r <= row + 1; ++r) move(r, opposite, -k * dx, -k * dy);
    }
  } else {
    // A handle along v: the same with rows and columns exchanged.
    for (std::ptrdiff_t c = col - 1; c <= col + 1; ++c) move(row, c, dx, dy);
    const std::ptrdiff_t anchor = row / 3 + (row % 3 == 2 ? 1 : 0);
    if (anchor > 0 && anchor < nv - 1) {
      const std::size_t a = static_cast<std::size_t>(anchor);
      const double span_before = vs[a] - vs[a - 1];
      const double span_after = vs[a + 1] - vs[a];
      const bool after = row % 3 == 1;
      const std::ptrdiff_t opposite = after ? row - 2 : row + 2;
      const double k = after ? span_before / span_after : span_after / span_before;
      for (std::ptrdiff_t c = col - 1; c <= col + 1; ++c) move(opposite, c, -k * dx, -k * dy);
    }
  }

  reset_to(points, base);
  for (std::size_t n = 0; n < count; ++n)
    if (!finite(moves[n].to)) return;
  for (std::size_t n = 0; n < count; ++n) points[moves[n].index] = moves[n].to;
}

void BezierMesh::pull(std::span<const Point> base, double dx, double dy, double u, double v) {
  if (base.size() != points.size()) return;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  if (std::isnan(u) || std::isnan(v)) return;
  if (!valid_with(*this, base)) return;

  // The base is needed again if the result overflows; keep a copy only when the caller
  // handed in the mesh's own points.
  std::vector<Point> own_base;
  if (base.data() == points.data()) {
    own_base.assign(base.begin(), base.end());
    base = own_base;
  }
  reset_to(points, base);

  const std::size_t w = grid_width();
  const std::size_t h = grid_height();
  const std::size_t nu = us.size();
  const std::size_t nv = vs.size();
  const auto idx = [w](std::size_t r, std::size_t c) { return r * w + c; };

  const MeshSpan su = locate_span(us, u);
  const MeshSpan sv = locate_span(vs, v);
  const std::size_t j = su.index;
  const std::size_t i = sv.index;
  const std::array<double, 4> bu = bernstein(su.local);
  const std::array<double, 4> bv = bernstein(sv.local);

  const Point p0 = eval(u, v);
  const Point target{p0.x + dx, p0.y + dy};

  // How deep inside its patch the grabbed point lies (0.5625 at the patch centre), and how
  // near it is to the border of the parameter square (from u and v as passed).
  const double interior = (bu[1] + bu[2]) * (bv[1] + bv[2]);
  const double q = std::clamp(interior / 0.5625, 0.0, 1.0);
  const double border =
      std::clamp(1.0 - std::min({u, 1.0 - u, v, 1.0 - v}) / 0.12, 0.0, 1.0);

  // Mesh corners never move, border anchors only as far as the border nearness allows.
  const auto class_factor = [&](std::size_t r, std::size_t c) {
    const bool row_edge = r == 0 || r == nv - 1;
    const bool col_edge = c == 0 || c == nu - 1;
    if (row_edge && col_edge) return 0.0;
    if (row_edge || col_edge) return border;
    return 1.0;
  };

  struct Corner {
    std::size_t r;
    std::size_t c;
    double weight;
  };
  const std::array<Corner, 4> corners{{
      {i, j, (bu[0] + bu[1]) * (bv[0] + bv[1]) * class_factor(i, j)},
      {i, j + 1, (bu[2] + bu[3]) * (bv[0] + bv[1]) * class_factor(i, j + 1)},
      {i + 1, j, (bu[0] + bu[1]) * (bv[2] + bv[3]) * class_factor(i + 1, j)},
      {i + 1, j + 1, (bu[2] + bu[3]) * (bv[2] + bv[3]) * class_factor(i + 1, j + 1)},
  }};

  // Falloff radius from the extent of the grabbed patch's corner anchors.
  double min_x = points[idx(3 * i, 3 * j)].x;
  double max_x = min_x;
  double min_y = points[idx(3 * i, 3 * j)].y;
  double max_y = min_y;
  for (const Corner& k : corners) {
    const Point& p = points[idx(3 * k.r, 3 * k.c)];
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  const double radius = 1.8 * std::max({1.0, max_x - min_x, max_y - min_y});

  // Raised-cosine falloff weight of every anchor by its distance to the grabbed point.
  std::vector<double> omega(nv * nu);
  for (std::size_t r = 0; r < nv; ++r) {
    for (std::size_t c = 0; c < nu; ++c) {
      const Point& p = points[idx(3 * r, 3 * c)];
      const double ex = p.x - p0.x;
      const double ey = p.y - p0.y;
      const double d = std::sqrt(ex * ex + ey * ey);
      omega[r * nu + c] =
          class_factor(r, c) * 0.5 * (1.0 + std::cos(std::numbers::pi * std::min(1.0, d / radius)));
    }
  }
  for (const Corner& k : corners) {
    double& o = omega[k.r * nu + k.c];
    o = std::max(o, (1.0 - q) * k.weight);
  }

  // Every control point follows the anchor it belongs to.
  for (std::size_t r = 0; r < h; ++r) {
    const std::size_t ar = anchor_row_of(r);
    for (std::size_t c = 0; c < w; ++c) {
      const double o = omega[ar * nu + anchor_column_of(c)];
      Point& p = points[idx(r, c)];
      p.x += dx * o;
      p.y += dy * o;
    }
  }

  // Correction terms: the patch's interior points, the patch's handles on the mesh border,
  // and the patch's corner anchors with the points around them.
  struct Weighted {
    std::size_t index;
    double weight;
  };
  const std::array<Weighted, 4> inner{{
      {idx(3 * i + 1, 3 * j + 1), bu[1] * bv[1]},
      {idx(3 * i + 1, 3 * j + 2), bu[2] * bv[1]},
      {idx(3 * i + 2, 3 * j + 1), bu[1] * bv[2]},
      {idx(3 * i + 2, 3 * j + 2), bu[2] * bv[2]},
  }};
  double si = 0.0;
  for (const Weighted& p : inner) si += p.weight * p.weight;

  const bool first_col = j == 0;
  const bool last_col = j + 1 == nu - 1;
  const bool first_row = i == 0;
  const bool last_row = i + 1 == nv - 1;
  std::array<Weighted, 8> rim{};
  std::size_t rim_count = 0;
  const auto add_rim = [&](bool when, std::size_t r, std::size_t c, double weight) {
    if (when) rim[rim_count++] = Weighted{idx(r, c), weight};
  };
  add_rim(first_col, 3 * i + 1, 0, bu[0] * bv[1]);
  add_rim(last_col, 3 * i + 1, 3 * j + 3, bu[3] * bv[1]);
  add_rim(first_row, 0, 3 * j + 1, bu[1] * bv[0]);
  add_rim(last_row, 3 * i + 3, 3 * j + 1, bu[1] * bv[3]);
  add_rim(first_col, 3 * i + 2, 0, bu[0] * bv[2]);
  add_rim(last_col, 3 * i + 2, 3 * j + 3, bu[3] * bv[2]);
  add_rim(first_row, 0, 3 * j + 2, bu[2] * bv[0]);
  add_rim(last_row, 3 * i + 3, 3 * j + 2, bu[2] * bv[3]);
  double sb = 0.0;
  for (std::size_t n = 0; n < rim_count; ++n) sb += rim[n].weight * rim[n].weight;

  double sc = 0.0;
  for (const Corner& k : corners) sc += k.weight * k.weight;

  const double gamma = sc > 1e-12 ? std::min(interior / 0.15, 1.0) : 1.0;
  const double share_rim = sb > 1e-12 ? border : 0.0;
  const double share_inner = gamma * (1.0 - share_rim);
  const double share_corner = (1.0 - gamma) * (1.0 - share_rim);
  const bool inner_on = si > 0.0 && share_inner > 0.0;
  const bool corner_on = sc > 0.0 && share_corner > 0.0;

  // Smoothing band: the inner split lines at anchor columns j-1..j+2 over the rows from
  // 3i-3 to 3i+6, then the inner split lines at anchor rows i-1..i+2 over the columns
  // from 3j-3 to 3j+6, all limited to the grid.
  std::vector<SmoothTriple> triples;
  {
    const std::size_t row_lo = 3 * i >= 3 ? 3 * i - 3 : 0;
    const std::size_t row_hi = std::min(h, 3 * i + 7);
    const std::size_t col_lo = 3 * j >= 3 ? 3 * j - 3 : 0;
    const std::size_t col_hi = std::min(w, 3 * j + 7);
    for (std::size_t k = 1; k + 1 < nu; ++k) {
      if (3 * k < col_lo || 3 * k >= col_hi) continue;
      for (std::size_t r = row_lo; r < row_hi; ++r)
        triples.push_back({idx(r, 3 * k - 1), idx(r, 3 * k), idx(r, 3 * k + 1),
                           us[k] - us[k - 1], us[k + 1] - us[k]});
    }
    for (std::size_t k = 1; k + 1 < nv; ++k) {
      if (3 * k < row_lo || 3 * k >= row_hi) continue;
      for (std::size_t c = col_lo; c < col_hi; ++c)
        triples.push_back({idx(3 * k - 1, c), idx(3 * k, c), idx(3 * k + 1, c),
                           vs[k] - vs[k - 1], vs[k + 1] - vs[k]});
    }
  }

  for (int iteration = 0; iteration < 60; ++iteration) {
    const Point now = eval(u, v);
    const double ex = target.x - now.x;
    const double ey = target.y - now.y;
    if (std::sqrt(ex * ex + ey * ey) < 0.000000001) break;

    if (inner_on) {
      for (const Weighted& p : inner) {
        points[p.index].x += ex * share_inner * p.weight / si;
        points[p.index].y += ey * share_inner * p.weight / si;
      }
    }
    if (share_rim > 0.0) {
      for (std::size_t n = 0; n < rim_count; ++n) {
        points[rim[n].index].x += ex * share_rim * rim[n].weight / sb;
        points[rim[n].index].y += ey * share_rim * rim[n].weight / sb;
      }
    }
    if (corner_on) {
      for (const Corner& k : corners) {
        const double gx = ex * share_corner * k.weight / sc;
        const double gy = ey * share_corner * k.weight / sc;
        const std::size_t r0 = 3 * k.r >= 1 ? 3 * k.r - 1 : 0;
        const std::size_t r1 = std::min(h - 1, 3 * k.r + 1);
        const std::size_t c0 = 3 * k.c >= 1 ? 3 * k.c - 1 : 0;
        const std::size_t c1 = std::min(w - 1, 3 * k.c + 1);
        for (std::size_t r = r0; r <= r1; ++r) {
          for (std::size_t c = c0; c <= c1; ++c) {
            points[idx(r, c)].x += gx;
            points[idx(r, c)].y += gy;
          }
        }
      }
    }
    for (int pass = 0; pass < 3; ++pass)
      for (const SmoothTriple& t : triples) smooth(points, t);
  }

  // Only an overflowing displacement can get here; a mesh with infinite or NaN points
  // would break every later evaluation, so fall back to the undeformed base.
  if (!std::all_of(points.begin(), points.end(), finite)) reset_to(points, base);
}

}  // namespace brevanto
