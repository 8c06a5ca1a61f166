/*
 * Builds closed outlines for parametric shapes from curve knots. live_path picks the builder by
 * the alternative the shape holds and passes on its stored numbers; the builders share no state
 * and can also be called directly. Knots are computed in drawing order and wrapped by closed_path
 * into a single subpath. A knot whose handles sit on its anchor gives straight edges, while arcs
 * get handles of K times the radius.
 */
#include "vector/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace brevanto::shapes {

namespace {

using vector::Knot;
using vector::Path;

// Handle length of a cubic quarter circle of radius 1.
constexpr double K = 0.5522847498307935;

Knot corner(double x, double y) {
  const Point p{x, y};
  return Knot{p, p, p, false};
}

// One closed Combine subpath, NonZero, not inverted.
Path closed_path(std::vector<Knot> knots) {
  Path p;
  p.subpaths.push_back(vector::Subpath{true, std::move(knots), vector::PathOp::Combine});
  return p;
}

// The tolerance is absolute and absorbs rounding in the radius arithmetic; knots with NaN
// coordinates are never merged.
bool coincide(const Point& a, const Point& b) {
  return std::fabs(a.x - b.x) < 1e-12 && std::fabs(a.y - b.y) < 1e-12;
}

}  // namespace

Path live_path(const vector::LiveShape& shape) {
  return std::visit(
      [](const auto& s) -> Path {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, vector::LiveShape::Rect>)
          return rounded_rect(s.radii, s.rect[0], s.rect[1], s.rect[2], s.rect[3]);
        else if constexpr (std::is_same_v<T, vector::LiveShape::Ellipse>)
          return ellipse(s.rect[0], s.rect[1], s.rect[2], s.rect[3]);
        else if constexpr (std::is_same_v<T, vector::LiveShape::Polygon>)
          return polygon(s.sides, s.rect[0], s.rect[1], s.rect[2], s.rect[3], s.star_ratio);
        else
          return line(s.from[0], s.from[1], s.to[0], s.to[1], s.weight);
      },
      shape.value);
}

Path rect(double x, double y, double w, double h) {
  return closed_path({corner(x, y), corner(x + w, y), corner(x + w, y + h), corner(x, y + h)});
}

Path rounded_rect(const std::array<double, 4>& radii, double x, double y, double w, double h) {
  const double W = std::fabs(w);
  const double H = std::fabs(h);
  const double L = x, T = y, R = x + W, B = y + H;

  // Negative and NaN radii count as 0.
  std::array<double, 4> r{};
  for (std::size_t i = 0; i < 4; ++i) r[i] = radii[i] > 0.0 ? radii[i] : 0.0;
  double& tl = r[0];
  double& tr = r[1];
  double& br = r[2];
  double& bl = r[3];

  // One scale for all corners, so that neighbouring corners never overlap.
  double s = 1.0;
  // Each entry pairs the two radii that share a side with its length. With all radii 30 on a 100
  // by 40 box the vertical sides need 60 but have 40, so s becomes 2/3 and every radius 20.
  const std::array<std::pair<double, double>, 4> sides{
      {{tl + tr, W}, {tr + br, H}, {br + bl, W}, {bl + tl, H}}};
  for (const auto& [sum, length] : sides)
    if (sum > length && sum > 0.0) s = std::min(s, length / sum);
  for (double& v : r) v *= s;

  // Tested after scaling, because a side of length 0 with a positive radius brings the scale to 0
  // and makes every corner sharp.
  if (!(tl > 0.0 || tr > 0.0 || br > 0.0 || bl > 0.0)) return rect(x, y, W, H);

  // Corner by corner, clockwise from the top-right; a rounded corner gives the two ends
  // of its quarter circle, a sharp one its corner point.
  std::vector<Knot> knots;
  knots.reserve(8);
  // The outer handles stay on their anchors because straight edges lead in and out; only a_out and
  // b_in bend the arc.
  auto two = [&](Point a, Point a_out, Point b, Point b_in) {
    knots.push_back(Knot{a, a, a_out, false});
    knots.push_back(Knot{b, b_in, b, false});
  };
  if (tr > 0.0)
    two({R - tr, T}, {R - tr + tr * K, T}, {R, T + tr}, {R, T + tr - tr * K});
  else
    knots.push_back(corner(R, T));
  if (br > 0.0)
    two({R, B - br}, {R, B - br + br * K}, {R - br, B}, {R - br + br * K, B});
  else
    knots.push_back(corner(R, B));
  if (bl > 0.0)
    two({L + bl, B}, {L + bl - bl * K, B}, {L, B - bl}, {L, B - bl + bl * K});
  else
    knots.push_back(corner(L, B));
  if (tl > 0.0)
    two({L, T + tl}, {L, T + tl - tl * K}, {L + tl, T}, {L + tl - tl * K, T});
  else
    knots.push_back(corner(L, T));

  // Start at the left end of the top edge.
  Knot last = knots.back();
  knots.pop_back();
  knots.insert(knots.begin(), last);

  // Merge neighbours that coincide (corners whose radii fill a whole side): the kept knot
  // takes the out handle of the dropped one.
  std::vector<Knot> merged;
  merged.reserve(knots.size());
  // On the 100 by 40 box with radii 20, the top-right arc ends where the bottom-right one starts,
  // so both become one knot. The same happens on the left, leaving 6 of the 8 knots.
  for (const Knot& k : knots) {
    if (!merged.empty() && coincide(merged.back().anchor, k.anchor))
      merged.back().out_ctrl = k.out_ctrl;
    else
      merged.push_back(k);
  }
  // The loop compares only successive knots, so the pair across the start is checked here. It
  // coincides when the bottom-left radius fills the left side and the top-left corner is sharp.
  if (merged.size() >= 2 && coincide(merged.front().anchor, merged.back().anchor)) {
    merged.front().in_ctrl = merged.back().in_ctrl;
    merged.pop_back();
  }
  return closed_path(std::move(merged));
}

Path ellipse(double x, double y, double w, double h) {
  const double rx = w / 2.0, ry = h / 2.0;
  const double cx = x + rx, cy = y + ry;
  return closed_path({
      Knot{{cx, cy - ry}, {cx - rx * K, cy - ry}, {cx + rx * K, cy - ry}, true},
      Knot{{cx + rx, cy}, {cx + rx, cy - ry * K}, {cx + rx, cy + ry * K}, true},
      Knot{{cx, cy + ry}, {cx + rx * K, cy + ry}, {cx - rx * K, cy + ry}, true},
      Knot{{cx - rx, cy}, {cx - rx, cy + ry * K}, {cx - rx, cy - ry * K}, true},
  });
}

Path polygon(std::uint32_t sides, double x, double y, double w, double h, double star_ratio) {
  const std::uint32_t n = sides < 3 ? 3 : (sides > 100 ? 100 : sides);
  const bool star = star_ratio > 0.0 && star_ratio < 1.0;  // false for NaN
  const std::uint32_t count = star ? 2 * n : n;
  const double rx = w / 2.0, ry = h / 2.0;
  const double cx = x + rx, cy = y + ry;
  std::vector<Knot> knots;
  knots.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Subtracting a quarter turn puts vertex 0 at the top. Four sides in a 100 by 100 box at the
    // origin give (50, 0), (100, 50), (50, 100), (0, 50); a triangle reaches down only to y = 75.
    const double theta =
        (static_cast<double>(i) * 6.283185307179586) / static_cast<double>(count) -
        1.5707963267948966;
    // Odd vertices are the inner ones; a star's count is even, so the alternation also holds
    // across the closing edge.
    const double f = star && (i % 2 == 1) ? star_ratio : 1.0;
    knots.push_back(corner(cx + rx * f * std::cos(theta), cy + ry * f * std::sin(theta)));
  }
  return closed_path(std::move(knots));
}

Path line(double x0, double y0, double x1, double y1, double weight) {
  const double half = (weight > 0.0 ? weight : 0.0) / 2.0;  // NaN counts as 0
  const double dx = x1 - x0, dy = y1 - y0;
  const double len = std::hypot(dx, dy);
  // A zero-length segment keeps this vertical offset, which avoids a division by zero and gives an
  // outline without area.
  double ox = 0.0, oy = half;
  if (len > 0.0) {
    // The direction turned by 90 degrees at half the weight: (0, 0) to (10, 0) with weight 4 gives
    // (0, 2), (10, 2), (10, -2), (0, -2).
    ox = half * (-dy / len);
    oy = half * (dx / len);
  }
  return closed_path(
      {corner(x0 + ox, y0 + oy), corner(x1 + ox, y1 + oy), corner(x1 - ox, y1 - oy),
       corner(x0 - ox, y0 - oy)});
}

}  // namespace brevanto::shapes
