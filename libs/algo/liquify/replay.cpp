// The brush dab and stroke replay: the only code that changes a field's nodes.
#include <algorithm>
#include <cmath>

#include "algo/liquify/field.hpp"

namespace brevanto::liquify {

namespace {

double clamp01(double v) {
  if (!(v > 0)) return 0;  // NaN counts as none
  return v < 1 ? v : 1;
}

// The rectangle from (x0, y0) to (x1, y1), in doubles, cut to `bounds`; all zero when empty.
Rect cut_to(const Rect& bounds, double x0, double y0, double x1, double y1) {
  const double bx0 = std::max<double>(bounds.x0, x0), by0 = std::max<double>(bounds.y0, y0);
  const double bx1 = std::min<double>(bounds.x1, x1), by1 = std::min<double>(bounds.y1, y1);
  if (!(bx0 < bx1 && by0 < by1)) return Rect{};
  // The corners now lie within `bounds`, so the casts to 32 bits cannot overflow however far out
  // the doubles were.
  return Rect{static_cast<std::int32_t>(bx0), static_cast<std::int32_t>(by0), static_cast<std::int32_t>(bx1),
              static_cast<std::int32_t>(by1)};
}

// The complete new state of one node. A tool that changes only the displacement or only the freeze
// weight copies the other one over, so the final write loop need not know the tool.
struct Pending {
  std::size_t index;
  std::array<float, 2> d;
  float w;
};

}  // namespace

// Applies one dab centred on (cx, cy), where (mx, my) is the motion it covers and p scales the
// pressure. A displacement points from a node to the place it samples, so a tool moves content one
// way by sampling from the other side.
Rect LiquifyField::dab(const LiquifyStroke& s, double cx, double cy, double mx, double my, double p) {
  if (s.tool == LiquifyTool::lassoMask || !is_brush_tool(s.tool)) return Rect{};
  const double S = p * clamp01(s.pressure / 100);
  const double D = clamp01(s.density / 100), R = clamp01(s.rate / 100);
  // The radius is at least half a pixel. A NaN size passes through this max and is caught by the
  // finite check below.
  const double r = std::max(s.size / 2, 0.5);
  const double k = 0.1 + 0.4 * R;
  if (!(S > 0)) return Rect{};
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r)) return Rect{};
  const double x0 = rect.x0, y0 = rect.y0, h = step;
  // Node i sits at x0 + 0.5 + h * i, so this is the index range around the circle, rounded
  // outwards. With x0 = 0, h = 4, cx = 10 and r = 3 it runs from 1 to 4, and the distance test
  // later drops nodes 1 and 4.
  const double i_lo = std::max(std::floor((cx - r - x0 - 0.5) / h), 0.0);
  // A circle left of the grid, or a grid without columns, ends at -1 here and fails the range
  // check, so no negative value reaches the unsigned casts.
  const double i_hi = std::min(std::max(std::ceil((cx + r - x0 - 0.5) / h), -1.0), double(cols) - 1);
  const double j_lo = std::max(std::floor((cy - r - y0 - 0.5) / h), 0.0);
  const double j_hi = std::min(std::max(std::ceil((cy + r - y0 - 0.5) / h), -1.0), double(rows) - 1);
  if (i_hi < i_lo || j_hi < j_lo) return Rect{};
  const auto il = static_cast<std::uint32_t>(i_lo), ih = static_cast<std::uint32_t>(i_hi);
  const auto jl = static_cast<std::uint32_t>(j_lo), jh = static_cast<std::uint32_t>(j_hi);

  // Every new value is computed from the field as it was before the dab and written only
  // once the whole window is done, so the order of the nodes does not matter.
  std::vector<Pending> pending;
  pending.reserve(std::size_t{ih - il + 1} * (jh - jl + 1));
  // Indices beyond the grid repeat the edge node, which lets smoothing average eight neighbours at
  // a border too.
  const auto node = [&](std::int64_t i, std::int64_t j) -> const std::array<float, 2>& {
    i = std::clamp<std::int64_t>(i, 0, std::int64_t{cols} - 1);
    j = std::clamp<std::int64_t>(j, 0, std::int64_t{rows} - 1);
    return displacement[static_cast<std::size_t>(j) * cols + static_cast<std::size_t>(i)];
  };
  const double r2 = r * r;
  for (std::uint32_t j = jl; j <= jh; ++j) {
    for (std::uint32_t i = il; i <= ih; ++i) {
      const double px = x0 + 0.5 + h * i, py = y0 + 0.5 + h * j;
      const double ex = px - cx, ey = py - cy;
      const double q = (ex * ex + ey * ey) / r2;
      if (!(q < 1)) continue;
      // Density blends a flat brush with a soft one. At D = 0 the whole circle gets 1; at D = 1
      // the weight falls as (1 - q) squared; at D = 0.5 and q = 0.25 it is 0.5 + 0.5 * 0.5625 =
      // 0.78125.
      const double f = (1 - D) + D * (1 - q) * (1 - q);
      const std::size_t idx = std::size_t{j} * cols + i;
      const std::array<float, 2> d = displacement[idx];
      const float w = freeze[idx];
      // Freeze and thaw are handled before the mask is applied: they edit the weight itself, so a
      // frozen node must still respond to them.
      if (s.tool == LiquifyTool::freeze) {
        pending.push_back({idx, d, static_cast<float>(std::min(double(w) + S * f, 1.0))});
        continue;
      }
      if (s.tool == LiquifyTool::thaw) {
        pending.push_back({idx, d, static_cast<float>(std::max(double(w) - S * f, 0.0))});
        continue;
      }
      // The freeze weight holds back the tools from here on: at w = 1 the strength is 0 and the
      // node is skipped.
      const double a = S * f * (1 - double(w));
      if (!(a > 0)) continue;
      if (s.tool == LiquifyTool::reconstruct) {
        // Shrinks the displacement towards zero. With k between 0.1 and 0.5, a full-strength dab
        // keeps 90% of it at rate 0 and 50% at rate 100.
        const float factor = static_cast<float>(1 - k * a);
        pending.push_back({idx, {d[0] * factor, d[1] * factor}, w});
        continue;
      }
      if (s.tool == LiquifyTool::smooth) {
        static constexpr int kAround[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        std::array<float, 2> n{0.0f, 0.0f};
        for (const auto& o : kAround) {
          const auto& v = node(std::int64_t{i} + o[0], std::int64_t{j} + o[1]);
          n[0] += v[0] * 0.125f;
          n[1] += v[1] * 0.125f;
        }
        // Moves the node part of the way to its neighbours' mean, at most half way since k ends at
        // 0.5.
        const float ka = static_cast<float>(k * a);
        pending.push_back({idx, {d[0] + (n[0] - d[0]) * ka, d[1] + (n[1] - d[1]) * ka}, w});
        continue;
      }
      // The remaining tools only choose (sx, sy), the place this node should sample from; the code
      // after the switch turns it into a displacement.
      double sx = 0, sy = 0;
      switch (s.tool) {
        case LiquifyTool::forwardWarp:
          sx = px - a * mx;
          sy = py - a * my;
          break;
        case LiquifyTool::pushLeft:
          // The sample is shifted at right angles to the motion: for motion (4, 0) and a = 1 it is
          // (px, py + 4), so content moves towards smaller y.
          sx = px - a * my;
          sy = py + a * mx;
          break;
        case LiquifyTool::twirlCw:
        case LiquifyTool::twirlCcw: {
          // At most 0.12 radians per dab. The offset from the centre is rotated and keeps its
          // length; only the sign of the angle separates the two directions.
          const double theta = (s.tool == LiquifyTool::twirlCw ? 0.12 : -0.12) * R * a;
          const double c = std::cos(theta), sn = std::sin(theta);
          sx = cx + ex * c + ey * sn;
          sy = cy - ex * sn + ey * c;
          break;
        }
        case LiquifyTool::pucker:
          // Sampling up to 6% further out draws content inwards; bloat samples nearer the centre
          // for the opposite effect.
          sx = cx + ex * (1 + 0.06 * R * a);
          sy = cy + ey * (1 + 0.06 * R * a);
          break;
        case LiquifyTool::bloat:
          sx = cx + ex * (1 - 0.06 * R * a);
          sy = cy + ey * (1 - 0.06 * R * a);
          break;
        default:
          break;
      }
      // The sample position in grid units, which can be fractional, hence the bilinear read.
      const double gx = (sx - px) / h + i, gy = (sy - py) / h + j;
      const std::array<double, 2> old = bilinear(displacement, cols, rows, gx, gy);
      // The old displacement is read at the sample position, not at this node, so the dab is
      // composed with the earlier warps rather than simply added to them.
      pending.push_back({idx, {static_cast<float>((sx - px) + old[0]), static_cast<float>((sy - py) + old[1])}, w});
    }
  }
  for (const Pending& u : pending) {
    displacement[u.index] = u.d;
    freeze[u.index] = u.w;
  }
  const double e = std::ceil(r) + 2;
  // The rectangle comes from the circle and not from the nodes written, so it can be non-empty
  // even when all of them were frozen.
  return cut_to(rect, std::floor(cx) - e, std::floor(cy) - e, std::ceil(cx) + e, std::ceil(cy) + e);
}

// Splits the segment into n equal sub-steps and dabs once for each, except those too far from the
// grid to matter. For tools that do not move content the start point gets no dab, since the
// previous segment or `apply_stroke` has already put one there.
Rect LiquifyField::stroke_segment(const LiquifyStroke& s, const PathPoint& a, const PathPoint& b) {
  const double pa = clamp01(a.p), pb = clamp01(b.p);
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double L = std::sqrt(dx * dx + dy * dy);
  const bool moving = is_moving_tool(s.tool) || s.tool == LiquifyTool::lassoMask;
  // Without length there is no motion to apply, but a brush that works in place still gets one
  // dab.
  if (L == 0) {
    if (moving) return Rect{};
    return dab(s, b.x, b.y, 0, 0, pb);
  }
  // A path with non-finite coordinates changes nothing.
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(L)) return Rect{};
  if (cols == 0 || rows == 0) return Rect{};
  const double r = std::max(s.size / 2, 0.5);
  // Dabs lie at most a fifth of the radius apart, but never closer than asked for by the
  // half-pixel floor. With r = 10 and L = 25, sigma is 2 and n is 13.
  const double sigma = std::max(0.2 * r, 0.5);
  const double n = std::max(std::ceil(L / sigma), 1.0);
  // Sub-step counts beyond 2^52 are not whole numbers a loop could step through.
  if (!(n < 4503599627370496.0)) return Rect{};
  // A moving tool centres dab k at (k - 1) / n and the others at k / n; phi carries this shift
  // when positions are turned back into dab numbers.
  const double phi = moving ? 1 : 0;
  const double h = step, mu = r + 2 * h;
  // The band of centres whose dab could reach a node: the node grid grown by the radius and two
  // grid steps.
  const double lo[2] = {rect.x0 + 0.5 - mu, rect.y0 + 0.5 - mu};
  const double hi[2] = {rect.x0 + 0.5 + (double(cols) - 1) * h + mu, rect.y0 + 0.5 + (double(rows) - 1) * h + mu};
  const double from[2] = {a.x, a.y}, delta[2] = {dx, dy};
  double k_lo = 1, k_hi = n;
  for (int ax = 0; ax < 2; ++ax) {
    // The segment runs parallel to this axis, so it lies wholly inside or outside the band, and
    // dividing by zero is avoided.
    if (delta[ax] == 0) {
      if (from[ax] < lo[ax] || from[ax] > hi[ax]) return Rect{};
      continue;
    }
    const double t1 = (lo[ax] - from[ax]) / delta[ax], t2 = (hi[ax] - from[ax]) / delta[ax];
    // Narrows the dabs to those inside the band, with one spare at each end for rounding. For n =
    // 100, phi = 0 and crossings at 0.25 and 0.5, k runs from 24 to 51.
    k_lo = std::max(k_lo, std::floor(phi + std::min(t1, t2) * n) - 1);
    k_hi = std::min(k_hi, std::ceil(phi + std::max(t1, t2) * n) + 1);
  }
  if (k_lo > k_hi) return Rect{};
  Rect dirty{};
  for (double k = k_lo; k <= k_hi; k += 1) {
    // Positions are worked out from k rather than summed up, so skipping the first dabs does not
    // shift the later ones.
    const double t0 = (k - 1) / n, t1 = k / n;
    const double vx = dx * (t1 - t0), vy = dy * (t1 - t0);
    const double p = pa + (pb - pa) * t1;
    double cx = a.x + dx * t1, cy = a.y + dy * t1;
    // The centre goes back to the start of the sub-step, and the motion vector leads from there to
    // its end.
    if (moving) {
      cx -= vx;
      cy -= vy;
    }
    dirty = dirty_union(dirty, dab(s, cx, cy, vx, vy, p));
  }
  return dirty;
}

namespace {

// Fills the closed polygon of the stroke's points into the freeze weights, one node row at a time
// under the even-odd rule. Brush size, pressure and density play no part.
Rect lasso(LiquifyField& f, const LiquifyStroke& s) {
  std::vector<std::array<double, 2>> v;
  for (const std::vector<double>& p : s.points)
    if (p.size() >= 2 && std::isfinite(p[0]) && std::isfinite(p[1])) v.push_back({p[0], p[1]});
  if (v.size() < 3 || f.cols == 0 || f.rows == 0) return Rect{};
  double min_x = v[0][0], max_x = v[0][0], min_y = v[0][1], max_y = v[0][1];
  for (const auto& p : v) {
    min_x = std::min(min_x, p[0]);
    max_x = std::max(max_x, p[0]);
    min_y = std::min(min_y, p[1]);
    max_y = std::max(max_y, p[1]);
  }
  const double x0 = f.rect.x0, y0 = f.rect.y0, h = f.step;
  const double j_lo = std::max(std::ceil((min_y - y0 - 0.5) / h), 0.0);
  const double j_hi = std::min(std::floor((max_y - y0 - 0.5) / h), double(f.rows) - 1);
  if (j_hi < j_lo) return Rect{};
  // An amount of 0.5 or less thaws the area; a larger or absent one freezes it.
  const float value = s.amount && *s.amount <= 0.5 ? 0.0f : 1.0f;
  std::vector<double> xs;
  for (auto j = static_cast<std::uint32_t>(j_lo); j <= static_cast<std::uint32_t>(j_hi); ++j) {
    const double y = y0 + 0.5 + h * j;
    xs.clear();
    for (std::size_t q = 0; q < v.size(); ++q) {
      // The first vertex is paired with the last, which closes the outline.
      const auto& P = v[q == 0 ? v.size() - 1 : q - 1];
      const auto& Q = v[q];
      // Counting only one end as above the row makes a vertex exactly on it count once per
      // crossing, and leaves out horizontal edges, so the divisor is not zero.
      if ((Q[1] > y) != (P[1] > y)) xs.push_back(Q[0] + (P[0] - Q[0]) * (y - Q[1]) / (P[1] - Q[1]));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t q = 0; q + 1 < xs.size(); q += 2) {
      // A span includes its left crossing but not its right one. With x0 = 0, h = 4 and crossings
      // at 4.5 and 12.5, nodes 1 and 2 are filled and node 3, at 12.5, is not.
      const double c_lo = std::max(std::ceil((xs[q] - x0 - 0.5) / h), 0.0);
      const double c_hi = std::min(std::ceil((xs[q + 1] - x0 - 0.5) / h) - 1, double(f.cols) - 1);
      if (!(c_lo <= c_hi)) continue;
      for (auto c = static_cast<std::uint32_t>(c_lo); c <= static_cast<std::uint32_t>(c_hi); ++c)
        f.freeze[std::size_t{j} * f.cols + c] = value;
    }
  }
  return cut_to(f.rect, std::floor(min_x), std::floor(min_y), std::ceil(max_x), std::ceil(max_y));
}

}  // namespace

// Whole-field tools and the lasso finish inside the switch. Brush tools turn the points into a
// path and replay it in order, each dab working on the field left by the one before.
Rect LiquifyField::apply_stroke(const LiquifyStroke& s) {
  switch (s.tool) {
    case LiquifyTool::freezeAll:
      std::fill(freeze.begin(), freeze.end(), 1.0f);
      return rect.is_empty() ? Rect{} : rect;
    case LiquifyTool::thawAll:
      std::fill(freeze.begin(), freeze.end(), 0.0f);
      return rect.is_empty() ? Rect{} : rect;
    case LiquifyTool::invertFreeze:
      for (float& w : freeze) w = 1 - w;
      return rect.is_empty() ? Rect{} : rect;
    case LiquifyTool::reconstructAll: {
      const float t = s.amount ? static_cast<float>(clamp01(*s.amount / 100)) : 1.0f;
      for (std::size_t n = 0; n < displacement.size(); ++n) {
        // Frozen nodes keep their displacement in proportion to their weight: with a weight of 0.5
        // and t = 0.4 the factor is 1 - 0.5 * 0.4 = 0.8.
        const float factor = 1 - (1 - freeze[n]) * t;
        displacement[n][0] *= factor;
        displacement[n][1] *= factor;
      }
      return rect.is_empty() ? Rect{} : rect;
    }
    case LiquifyTool::lassoMask:
      return lasso(*this, s);
    default:
      break;
  }
  std::vector<PathPoint> path;
  path.reserve(s.points.size());
  // Points with fewer than two values are dropped and their neighbours joined directly; a missing
  // third value means full pressure.
  for (const std::vector<double>& p : s.points)
    if (p.size() >= 2) path.push_back({p[0], p[1], p.size() >= 3 ? p[2] : 1.0});
  if (path.empty()) return Rect{};
  Rect dirty{};
  // Supplies the dab at the start that `stroke_segment` leaves out. A moving tool has no motion
  // yet, so a stroke of one point changes nothing with it.
  if (!is_moving_tool(s.tool)) dirty = dab(s, path[0].x, path[0].y, 0, 0, clamp01(path[0].p));
  for (std::size_t q = 1; q < path.size(); ++q) dirty = dirty_union(dirty, stroke_segment(s, path[q - 1], path[q]));
  return dirty;
}

}  // namespace brevanto::liquify
