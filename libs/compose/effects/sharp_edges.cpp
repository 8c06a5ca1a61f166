/*
 * Finds the pixels where coverage passes from empty to full within one pixel, gives each a
 * sub-pixel edge line, and measures bevel distances to those lines. sharp_edges collects the edge
 * pixels row by row, indexes them in a per-pixel lookup, then straightens their normals from a
 * frozen copy of the first estimates. The two bevel maps take each pixel's nearest seed from a
 * distance transform, look for an edge pixel there and let edge_distance measure to its line.
 * Where no line applies, they fall back to a distance based on pixel centres. In the lookup 0
 * means no edge, so an entry j refers to edges[j - 1].
 */
#include "compose/effects/sharp_edges.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "base/numeric.hpp"
#include "compose/effects/distance.hpp"
#include "base/parallel.hpp"
#include "compose/effects/effect_map.hpp"

namespace brevanto::effects {

namespace {

// Maps of this many pixels or more are refused: the lookup stores index + 1 in 32 bits.
constexpr std::size_t kMaxEdgePixels = 4'294'967'294u;

// A sub-pixel position in pixel units, with pixel centres at whole coordinates.
struct Point {
  float x;
  float y;
};

// Relative coverage of one pixel: its coverage divided by the largest coverage of its 3 x 3
// block, at most 1; uncovered pixels keep their coverage.
float relative_coverage(const Map& map, std::size_t x, std::size_t y) {
  const std::size_t w = map.width;
  const float v = map.values[y * w + x];
  if (v <= kCovered) return v;
  // Dividing by the local maximum makes a translucent shape yield the same edges as an opaque one:
  // 0.3 beside a largest value of 0.6 becomes 0.5.
  float m = v;
  const std::size_t y0 = y > 0 ? y - 1 : 0, y1 = std::min(y + 1, map.height - 1);
  const std::size_t x0 = x > 0 ? x - 1 : 0, x1 = std::min(x + 1, w - 1);
  for (std::size_t yy = y0; yy <= y1; ++yy)
    for (std::size_t xx = x0; xx <= x1; ++xx) m = std::max(m, map.values[yy * w + xx]);
  return std::min(v / m, 1.0f);
}

// Signed distance from a pixel centre to the edge line through a pixel of coverage a with
// normal (nx, ny), after Gustavson and Strand's anti-aliased distance transform; positive
// when the centre lies inside (a > 0.5).
float edge_offset(float a, float nx, float ny) {
  if (!std::isfinite(a)) return 0.0f;
  // Only the steepness of the line matters for the area it cuts off, so the signs of the normal
  // are dropped. A zero normal is treated as an axis-aligned edge.
  float g1 = std::fabs(nx);
  float g2 = std::fabs(ny);
  if (nx == 0.0f && ny == 0.0f) {
    g1 = 1.0f;
    g2 = 0.0f;
  }
  const float r = std::max(g1, g2);
  const float s = std::min(g1, g2);
  // The area on the smaller side of the line. Solving for that side alone and restoring the sign
  // at the end covers both halves of the coverage range.
  const float h = std::clamp(a > 0.5f ? 1.0f - a : a, 0.0f, 0.5f);
  // a1 is the area of the corner triangle when the line just reaches the next corner. From a1 up,
  // the cut-off part is a trapezoid and distance is linear in area; below it, a triangle, hence
  // the square root. With normal (1, 0) and a = 0.25, a1 is 0 and the result is -0.25. On an exact
  // diagonal with a = 0.125, a1 is 0.5 and the result is about -0.354.
  const float a1 = r > 0.0f ? s / (2.0f * r) : 0.0f;
  const float e = h >= a1 ? r * (0.5f - h) : 0.5f * (r + s) - std::sqrt(h * s * (2.0f * r));
  return a > 0.5f ? e : -e;
}

// scan_row leaves the normal at exactly (0, 0) when the gradient is too small or not finite. Such
// a pixel keeps its offset but has no line to measure to.
bool has_normal(const EdgePixel& e) { return !(e.nx == 0.0f && e.ny == 0.0f); }

// Distance of a point from an edge line, where the line stands for a segment reaching 0.75
// pixel to either side of the edge point: only the excess along the line adds.
float line_segment_distance(float across, float along) {
  // For across = 3 and along = 4.75 the excess is 4, so the distance is 5.
  return std::hypot(across, std::max(std::fabs(along) - 0.75f, 0.0f));
}

// Scans row y for sharp edge pixels and appends them to `out` with their Sobel normals.
void scan_row(const Map& map, std::size_t y, std::vector<EdgePixel>& out) {
  const std::size_t w = map.width, h = map.height;
  // Coordinates past the map repeat the border pixel, so the map's border does not itself produce
  // a gradient.
  auto rc_clamped = [&](std::int64_t x, std::int64_t yy) {
    const auto cx = static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, w - 1));
    const auto cy = static_cast<std::size_t>(std::clamp<std::int64_t>(yy, 0, h - 1));
    return relative_coverage(map, cx, cy);
  };
  const std::size_t y0 = y > 0 ? y - 1 : 0, y1 = std::min(y + 1, h - 1);
  for (std::size_t x = 0; x < w; ++x) {
    if (!(map.values[y * w + x] > kCovered)) continue;
    const std::size_t x0 = x > 0 ? x - 1 : 0, x1 = std::min(x + 1, w - 1);
    // Relative coverage is computed only for covered pixels that touch an uncovered one.
    bool empty_near = false;
    for (std::size_t yy = y0; yy <= y1 && !empty_near; ++yy)
      for (std::size_t xx = x0; xx <= x1; ++xx)
        if ((xx != x || yy != y) && map.values[yy * w + xx] <= kCovered) empty_near = true;
    if (!empty_near) continue;
    const float rc = relative_coverage(map, x, y);
    // The negated comparison also drops a NaN, which an infinite coverage gives when divided by
    // itself.
    if (!(rc < kFullyCovered)) continue;
    bool full_near = false;
    for (std::size_t yy = y0; yy <= y1 && !full_near; ++yy)
      for (std::size_t xx = x0; xx <= x1 && !full_near; ++xx)
        if ((xx != x || yy != y) && map.values[yy * w + xx] > kCovered &&
            relative_coverage(map, xx, yy) >= kFullyCovered)
          full_near = true;
    if (!full_near) continue;

    const auto ix = static_cast<std::int64_t>(x), iy = static_cast<std::int64_t>(y);
    // Sobel gradient, right minus left and below minus above, so it points toward higher coverage.
    // Across a vertical edge with columns 0, 0.5, 1 it gives gx = 4 and gy = 0, hence the normal
    // (1, 0).
    const float gx = (rc_clamped(ix + 1, iy - 1) + 2.0f * rc_clamped(ix + 1, iy) +
                      rc_clamped(ix + 1, iy + 1)) -
                     (rc_clamped(ix - 1, iy - 1) + 2.0f * rc_clamped(ix - 1, iy) +
                      rc_clamped(ix - 1, iy + 1));
    const float gy = (rc_clamped(ix - 1, iy + 1) + 2.0f * rc_clamped(ix, iy + 1) +
                      rc_clamped(ix + 1, iy + 1)) -
                     (rc_clamped(ix - 1, iy - 1) + 2.0f * rc_clamped(ix, iy - 1) +
                      rc_clamped(ix + 1, iy - 1));
    const float g = std::hypot(gx, gy);
    float nx = 0.0f, ny = 0.0f;
    if (g > 1e-6f && std::isfinite(g)) {
      nx = gx / g;
      ny = gy / g;
    }
    out.push_back({static_cast<std::uint32_t>(y * w + x), rc, nx, ny, edge_offset(rc, nx, ny)});
  }
}

// Straightens the normal of edge k by fitting a line through the edge points of nearby
// edge pixels that face the same way. Reads only the unrefined edges and points.
void refine_edge_normals(const SharpEdges& se, std::span<const EdgePixel> unrefined,
                         std::span<const Point> points, std::size_t k, EdgePixel& edge,
                         std::vector<Point>& pts) {
  // Other tasks may be writing se.edges while this runs, so only the lookup and size of `se` may
  // be read here; edge data must come from `unrefined`.
  const EdgePixel& base = unrefined[k];
  const auto w = static_cast<std::int64_t>(se.width), h = static_cast<std::int64_t>(se.height);
  const std::int64_t x = base.index % se.width, y = base.index / se.width;
  pts.clear();
  for (std::int64_t dy = -3; dy <= 3; ++dy) {
    for (std::int64_t dx = -3; dx <= 3; ++dx) {
      if (dx * dx + dy * dy > 9) continue;
      const std::int64_t xx = x + dx, yy = y + dy;
      if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
      const std::uint32_t j = se.lookup[static_cast<std::size_t>(yy * w + xx)];
      if (j == 0) continue;
      const EdgePixel& other = unrefined[j - 1];
      // Unit normals with a dot product above 0.9 differ by less than about 26 degrees, which
      // keeps the far side of a corner out of the fit. A base with a zero normal matches nothing,
      // itself included, and so stays without a line.
      if (other.nx * base.nx + other.ny * base.ny > 0.9f) pts.push_back(points[j - 1]);
    }
  }
  // Two points always lie on a line exactly, so a fit says something only from three on.
  if (pts.size() < 3) return;

  const auto n = static_cast<float>(pts.size());
  float sx = 0.0f, sy = 0.0f;
  for (const Point& p : pts) {
    sx += p.x;
    sy += p.y;
  }
  const float mx = sx / n, my = sy / n;
  float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
  for (const Point& p : pts) {
    const float ux = p.x - mx, uy = p.y - my;
    sxx += ux * ux;
    syy += uy * uy;
    sxy += ux * uy;
  }
  // c + r and c - r are the eigenvalues of the scatter matrix, so `along` and `across` are the
  // root mean square spreads along the fitted line and off it. The points must be spread out and
  // nearly collinear, or the Sobel normal stays. Three points at x = -1, 0, 1 on one row give c =
  // r = 1, along = 0.82 and across = 0, which passes.
  const float c = (sxx + syy) * 0.5f;
  const float diff = sxx - syy;
  const float r = std::sqrt(diff * (diff * 0.25f) + sxy * sxy);
  const float along = std::sqrt(std::max((c + r) / n, 0.0f));
  const float across = std::sqrt(std::max((c - r) / n, 0.0f));
  if (!(along > 0.7f && across < 0.1f)) return;

  // theta is the direction of the fitted line; the normal is that direction turned by a quarter.
  const float theta = 0.5f * std::atan2(2.0f * sxy, sxx - syy);
  const float sn = std::sin(theta), cs = std::cos(theta);
  float nx = -sn, ny = cs;
  if (base.ny * cs < base.nx * sn) {  // keep the side the unrefined normal points to
    nx = sn;
    ny = -cs;
  }
  edge.nx = nx;
  edge.ny = ny;
  // The same coverage puts the line at a different distance once its angle changes, so the offset
  // must be recomputed with the normal.
  edge.offset = edge_offset(base.coverage, nx, ny);
}

// The edges are usable for this map only when they were found on a map of its size.
bool edges_fit(const Map& map, const SharpEdges& se) {
  // The lookup's size is checked as well because sharp_edges returns a refused map's width and
  // height with an empty lookup.
  const auto pixels = checked_mul(map.width, map.height);
  return pixels && *pixels == map.values.size() && !map.values.empty() &&
         se.width == map.width && se.height == map.height && se.lookup.size() == *pixels;
}

}  // namespace

SharpEdges sharp_edges(const Map& map) {
  SharpEdges out;
  out.width = map.width;
  out.height = map.height;
  const auto pixels = checked_mul(map.width, map.height);
  if (map.width == 0 || map.height == 0 || !pixels || *pixels != map.values.size() ||
      *pixels > kMaxEdgePixels)
    return out;

  // Each task writes only its own rows' lists. Joining them in row order gives row-major edges
  // however the rows were split.
  std::vector<std::vector<EdgePixel>> rows(map.height);
  parallel::for_each_index(rows.size(), units_grain(map.width),
                           [&](std::size_t y) { scan_row(map, y, rows[y]); });

  std::size_t count = 0;
  for (const auto& row : rows) count += row.size();
  out.edges.reserve(count);
  for (auto& row : rows) out.edges.insert(out.edges.end(), row.begin(), row.end());
  out.lookup.assign(*pixels, 0);
  for (std::size_t k = 0; k < out.edges.size(); ++k)
    out.lookup[out.edges[k].index] = static_cast<std::uint32_t>(k + 1);

  // Refinement overwrites out.edges in parallel. Reading normals from this copy and from the
  // points made of it keeps the result independent of task order.
  const std::vector<EdgePixel> unrefined = out.edges;
  std::vector<Point> points(unrefined.size());
  for (std::size_t k = 0; k < unrefined.size(); ++k) {
    const EdgePixel& e = unrefined[k];
    const auto x = static_cast<float>(e.index % map.width);
    const auto y = static_cast<float>(e.index / map.width);
    // A pixel at x = 10 with offset 0.25 and normal (1, 0) has its edge point at 9.75.
    points[k] = {x - e.offset * e.nx, y - e.offset * e.ny};
  }
  // One scratch list of points per task, reused for its edges.
  parallel::for_ranges(out.edges.size(), kEdgeGrain, [&](std::size_t first, std::size_t last) {
    std::vector<Point> pts;
    for (std::size_t k = first; k != last; ++k)
      refine_edge_normals(out, unrefined, points, k, out.edges[k], pts);
  });
  return out;
}

std::optional<float> edge_distance(const SharpEdges& se, std::int64_t px, std::int64_t py,
                                   std::int64_t ex, std::int64_t ey, bool inside) {
  const auto w = static_cast<std::int64_t>(se.width), h = static_cast<std::int64_t>(se.height);
  if (ex < 0 || ey < 0 || ex >= w || ey >= h) return std::nullopt;
  const auto pixels = checked_mul(se.width, se.height);
  if (!pixels || se.lookup.size() != *pixels) return std::nullopt;
  const std::uint32_t k = se.lookup[static_cast<std::size_t>(ey * w + ex)];
  if (k == 0 || k > se.edges.size()) return std::nullopt;
  const EdgePixel& e = se.edges[k - 1];
  if (!has_normal(e)) return std::nullopt;

  const auto fdx = static_cast<float>(px - ex), fdy = static_cast<float>(py - ey);
  // Signed distance to the line, positive on the inner side. With an edge pixel at x = 10, offset
  // 0.25 and normal (1, 0), a pixel at x = 13 in the same row gets 3.25.
  const float t = fdx * e.nx + e.offset + fdy * e.ny;
  const float u = inside ? t : -t;
  if (u <= 0.0f) return std::nullopt;
  // The edge point is shifted from its pixel centre only along the normal, so the position along
  // the line can be taken from the centre.
  float best = line_segment_distance(u, fdy * e.nx - fdx * e.ny);

  // Neighbouring edge lines near the foot point may lie closer.
  const std::int64_t fy = sat_i64(std::round(static_cast<float>(py) - e.ny * t));
  // Stepping back by t along the normal lands on the line: 13 - 3.25 = 9.75, rounded to column 10,
  // so columns 8 to 12 are searched.
  const std::int64_t fx = sat_i64(std::round(static_cast<float>(px) - e.nx * t));
  const std::int64_t r0 = std::max<std::int64_t>(fy - 2, 0), r1 = std::min(fy + 2, h - 1);
  const std::int64_t c0 = std::max<std::int64_t>(fx - 2, 0), c1 = std::min(fx + 2, w - 1);
  for (std::int64_t yy = r0; yy <= r1; ++yy) {
    for (std::int64_t xx = c0; xx <= c1; ++xx) {
      const std::uint32_t j = se.lookup[static_cast<std::size_t>(yy * w + xx)];
      if (j == 0 || j > se.edges.size()) continue;
      const EdgePixel& o = se.edges[j - 1];
      if (!has_normal(o)) continue;
      const auto ddx = static_cast<float>(px - xx), ddy = static_cast<float>(py - yy);
      const float d = ddx * o.nx + o.offset + ddy * o.ny;
      // Lines that have this pixel on their other side are skipped, since their absolute distance
      // would wrongly shorten the result near corners and thin parts.
      if ((inside && d > 0.0f) || (!inside && d < 0.0f))
        best = std::min(best, line_segment_distance(std::fabs(d), ddy * o.nx - ddx * o.ny));
    }
  }
  return best;
}

std::vector<float> bevel_dist_inside(const Map& map, const SharpEdges& se, float size) {
  const std::vector<std::uint8_t> mask = covered(map, [](float c) { return c <= kCovered; });
  const EdtResult edt = edt_nearest(mask, map.width, map.height);
  const bool fits = edges_fit(map, se);
  const bool any_edges = fits && !se.edges.empty();
  const float limit = size + 2.0f;
  const auto w = static_cast<std::int64_t>(map.width), h = static_cast<std::int64_t>(map.height);

  return par_fill<float>(mask.size(), map.width, [&](std::size_t i) -> float {
    if (mask[i]) return -0.5f;
    // An edge pixel reports its own offset, which is negative when its centre lies outside the
    // line.
    if (fits && se.lookup[i] != 0) return se.edges[se.lookup[i] - 1].offset;
    const float dist = edt.distances[i];
    const float base = dist - 0.5f;
    if (dist > limit || !any_edges) return base;

    // The edge pixel nearest to this one around its nearest uncovered pixel.
    const std::int64_t x = static_cast<std::int64_t>(i) % w, y = static_cast<std::int64_t>(i) / w;
    const std::int64_t n = edt.nearest[i];
    const std::int64_t nx = n % w, ny = n / w;
    // -1 marks that no edge pixel was found. Squared whole distances compare exactly, and on a tie
    // the first in row-major order stays.
    std::int64_t best_d2 = -1, cx = 0, cy = 0;
    for (std::int64_t yy = std::max<std::int64_t>(ny - 1, 0); yy <= std::min(ny + 1, h - 1); ++yy) {
      for (std::int64_t xx = std::max<std::int64_t>(nx - 1, 0); xx <= std::min(nx + 1, w - 1); ++xx) {
        if (se.lookup[static_cast<std::size_t>(yy * w + xx)] == 0) continue;
        const std::int64_t d2 = (xx - x) * (xx - x) + (yy - y) * (yy - y);
        if (best_d2 < 0 || d2 < best_d2) {
          best_d2 = d2;
          cx = xx;
          cy = yy;
        }
      }
    }
    if (best_d2 < 0) return base;
    const std::optional<float> r = edge_distance(se, x, y, cx, cy, true);
    // Inside, an edge line can only shorten the centre-based distance, never lengthen it.
    return r ? std::min(base, *r) : base;
  });
}

std::vector<float> bevel_dist_outside(const Map& map, const SharpEdges& se, float size) {
  const std::vector<std::uint8_t> mask = covered(map, [](float c) { return c > kCovered; });
  const EdtResult edt = edt_nearest(mask, map.width, map.height);
  const bool fits = edges_fit(map, se);
  const float limit = size + 2.0f;
  const auto w = static_cast<std::int64_t>(map.width);

  return par_fill<float>(mask.size(), map.width, [&](std::size_t i) -> float {
    // This must come before the mask test: edge pixels are covered and would otherwise all become
    // -0.5. The sign is flipped to count outward, so an offset of -0.25 gives 0.25.
    if (fits && se.lookup[i] != 0) return -se.edges[se.lookup[i] - 1].offset;
    if (mask[i]) return -0.5f;
    const float dist = edt.distances[i];
    const std::size_t n = edt.nearest[i];
    // The seeds here are the covered pixels, so the nearest one can itself be the edge pixel and
    // no search around it is needed as on the inner side.
    if (fits && se.lookup[n] != 0) {
      const EdgePixel& e = se.edges[se.lookup[n] - 1];
      const std::int64_t x = static_cast<std::int64_t>(i) % w, y = static_cast<std::int64_t>(i) / w;
      const std::int64_t cx = static_cast<std::int64_t>(n) % w, cy = static_cast<std::int64_t>(n) / w;
      std::optional<float> r;
      if (dist <= limit) {
        r = edge_distance(se, x, y, cx, cy, false);
      } else if (has_normal(e)) {
        // Far out only the nearest pixel's own edge line counts.
        const auto fdx = static_cast<float>(x - cx), fdy = static_cast<float>(y - cy);
        const float s = e.offset + fdx * e.nx + fdy * e.ny;
        if (s < 0.0f) r = line_segment_distance(-s, e.nx * fdy - e.ny * fdx);
      }
      // Without a usable line the offset still corrects the centre distance: 3 with an offset of
      // -0.25 gives 3.25.
      return r ? *r : dist - e.offset;
    }
    // The nearest pixel is no sharp edge, so its coverage places the edge: a full pixel gives dist
    // - 0.5, a half-covered one dist.
    return dist - (std::min(map.values[n], 1.0f) - 0.5f);
  });
}

}  // namespace brevanto::effects
