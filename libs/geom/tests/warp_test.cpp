/*
 * Checks how a Warp moves points, turns into a Bezier mesh, and is named, stored and compared.
 * Most tests build a Warp with named() or custom() over the box kBox, send the kProbe points
 * through map() and compare the result with a second formulation of the styles, with hand-worked
 * coordinates or with the untouched point. The second formulation normalises a point to the box,
 * bends it in oracle(), applies the distortions in oracle_map() and scales back to pixels. Later
 * tests feed the same builders into to_mesh(), the name parser and the JSON reader and writer.
 * Tolerances are used where rounding may differ, and bit equality where the same numbers must come
 * out.
 */
#include "geom/warp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "geom/warp_records.hpp"

namespace brevanto {
namespace warp_test {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = std::numbers::pi;

// Box used by most tests: centre (60, 45), half extents 50 x 25.
constexpr std::array<double, 4> kBox{10, 20, 110, 70};

// Bend and distortions are percentages: oracle_map divides them by 100 and limits them to -1..1.
// The values are stored here as given, so tests can pass out-of-range or non-finite ones.
Warp named(WarpStyle style, double bend, double dh = 0, double dv = 0, bool vertical = false,
           std::array<double, 4> box = kBox) {
  Warp w;
  w.style = style;
  w.bend = bend;
  w.h_distort = dh;
  w.v_distort = dv;
  w.vertical = vertical;
  w.bounds = box;
  return w;
}

// Stricter than ==: 0.0 and -0.0 differ, and a NaN matches only the same NaN pattern. It is used
// where a point must come back untouched or two routes must do the same arithmetic.
bool same_bits(const Point& a, const Point& b) {
  return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
         std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
}

// ---- Independent oracle of the named styles -------------------------------------------
//
// Works in the along/across frame (s along the bending axis, t across, k = along / across
// extent). The arc is written geometrically, as a rotation about the circle's centre in
// aspect-corrected coordinates, rather than with the sine/cosine formulas of the code.

struct St {
  // Inside the box both run from -1 to 1, with 0 at the centre; points outside go beyond that
  // range.
  double s, t;
};

St oracle_arc(St p, double k, double b) {
  // With no bend the angle is 0 and the radius k / angle would be a division by zero. A nearly
  // flat arc is taken as no change.
  if (std::abs(b) < 1e-6) return p;
  const double angle_per_unit = b * kPi / 2;  // radians per unit of s
  const double radius = k / angle_per_unit;   // in across units
  // The across line t = 0 becomes the circle of this radius about (0, radius); a point at
  // distance (radius - t) from the centre keeps that distance and turns by s * angle.
  const std::complex<double> centre(0, radius);
  // At s = 0 nothing turns and centre + down is (0, t), the point itself. For k = 2, b = 1 and the
  // point (1, 0), the angle is a quarter turn and the radius 4 / pi = 1.273, so z is (1.273,
  // 1.273) and the result is s = 0.637, t = 1.273.
  const std::complex<double> down(0, -(radius - p.t));
  const std::complex<double> z = centre + down * std::polar(1.0, p.s * angle_per_unit);
  return {z.real() / k, z.imag()};
}

St oracle(WarpStyle style, St p, double k, double b) {
  const double s = p.s, t = p.t;
  // Weight of a parabola along the bending axis: 1 in the middle, 0 at both ends. The max keeps it
  // at 0 beyond the ends, where 1 - s * s would turn negative and make the square root in Fish a
  // NaN.
  const double m = std::max(0.0, 1 - s * s);
  switch (style) {
    case WarpStyle::Arc:
      return oracle_arc(p, k, b);
    case WarpStyle::ArcLower:
    case WarpStyle::ArcUpper: {
      const St a = oracle_arc(p, k, b);
      // Blend weight between the unmoved point and the full arc. For ArcLower it is 0 at the top
      // edge t = -1, 0.5 in the middle and 1 at the bottom edge. Without the clamp, points above
      // or below the box would be extrapolated past either end.
      const double w = std::clamp(style == WarpStyle::ArcLower ? (1 + t) / 2 : (1 - t) / 2, 0.0, 1.0);
      return {(1 - w) * s + w * a.s, (1 - w) * t + w * a.t};
    }
    // t grows downwards, so a positive bend lifts the middle by the full b and leaves the ends
    // where they are.
    case WarpStyle::Arch:
      return {s, t - b * m};
    case WarpStyle::Bulge:
      return {s, t + t * b * m};
    // The factor (1 + t) / 2 is 0 at the top edge and 1 at the bottom. Unlike the arc's blend
    // weight it is not clamped, so at t = 2 the shift is 1.5 times the one at the edge.
    case WarpStyle::ShellLower:
      return {s, t + b * m * (1 + t) * 0.5};
    case WarpStyle::ShellUpper:
      return {s, t - b * m * (1 - t) * 0.5};
    case WarpStyle::Flag:
      return {s, t - 0.5 * b * std::sin(kPi * s)};
    // Flag's sine with the phase moved by t / 2, so rows no longer shift alike: between t = -1 and
    // t = 1 the wave slides by half of its period.
    case WarpStyle::Wave:
      return {s, t - 0.5 * b * std::sin(kPi * (s + t / 2))};
    // The (1 - s) factor makes the spread lopsided: at s = -0.5 it is 1.5 and at s = 0.5 only 0.5.
    // The last term lifts the body as in Arch, and both terms vanish at the ends.
    case WarpStyle::Fish:
      return {s, t + 0.6 * b * t * (1 - s) * std::sqrt(m) - 0.35 * b * m};
    // Half a sine period spans the box, so the ends move in opposite directions by 0.5 * b.
    case WarpStyle::Rise:
      return {s, t - 0.5 * b * std::sin(kPi * s / 2)};
    // Scales about the centre by 1 + b there, falling to 1 on the unit circle of s and t, which is
    // the ellipse inscribed in the box. Points outside it stay.
    case WarpStyle::Fisheye: {
      const double f = 1 + b * std::max(0.0, 1 - (s * s + t * t));
      return {f * s, f * t};
    }
    // Each coordinate is stretched by a weight of the other one, so the s shift is gone at t = -1
    // and 1 and the t shift at the ends of s. Squeeze differs only in the sign of the t part.
    case WarpStyle::Inflate:
      return {s + s * b * std::max(0.0, 1 - t * t) / 2, t + t * b * m / 2};
    case WarpStyle::Squeeze:
      return {s + s * b * std::max(0.0, 1 - t * t) / 2, t - t * b * m / 2};
    // The distance r is measured in box units, so the effect ends at the inscribed ellipse, but
    // the turn is done after scaling s by k. Otherwise a box that is not square would shear the
    // picture. The angle is b * pi / 2 at the centre and eases to 0 at r = 1.
    case WarpStyle::Twist: {
      const double r = std::hypot(s, t);
      if (r >= 1) return p;
      const std::complex<double> z = std::complex<double>(s * k, t) *
                                     std::polar(1.0, b * kPi / 2 * (1 - r) * (1 - r));
      return {z.real() / k, z.imag()};
    }
    // None and Custom end here, as they have no formula.
    default:
      return p;
  }
}

// The whole mapping of a named-style warp by the oracle, distortions included.
Point oracle_map(const Warp& w, double x, double y) {
  const double cx = (w.bounds[0] + w.bounds[2]) / 2, cy = (w.bounds[1] + w.bounds[3]) / 2;
  const double hw = (w.bounds[2] - w.bounds[0]) / 2, hh = (w.bounds[3] - w.bounds[1]) / 2;
  // The finite test must come before the clamp: infinity would otherwise count as 100 percent
  // instead of 0. An ordinary 150 becomes 1.
  auto norm = [](double v) { return std::isfinite(v) ? std::clamp(v / 100, -1.0, 1.0) : 0.0; };
  const double b = norm(w.bend), dh = norm(w.h_distort), dv = norm(w.v_distort);
  // A vertical warp only swaps the roles of the axes: s then runs along y and t along x. The
  // aspect k is inverted with them, from 2 to 0.5 for kBox.
  St p = w.vertical ? St{(y - cy) / hh, (x - cx) / hw} : St{(x - cx) / hw, (y - cy) / hh};
  const double k = w.vertical ? hh / hw : hw / hh;
  St q = oracle(w.style, p, k, b);
  // Order matters: t is scaled by the s that the style produced, then s by the t that was just
  // scaled. Exchanging the two lines changes the result whenever both distortions are set. The
  // 0.05 floor stops an offset from collapsing to zero or changing sign.
  q.t *= std::max(0.05, 1 + q.s * dh);
  q.s *= std::max(0.05, 1 + q.t * dv);
  return w.vertical ? Point{cx + q.t * hw, cy + q.s * hh} : Point{cx + q.s * hw, cy + q.t * hh};
}

// None and Custom are left out because neither moves points without a mesh.
const std::vector<WarpStyle> kNamedStyles{
    WarpStyle::Arc,        WarpStyle::ArcLower, WarpStyle::ArcUpper, WarpStyle::Arch,
    WarpStyle::Bulge,      WarpStyle::ShellLower, WarpStyle::ShellUpper, WarpStyle::Flag,
    WarpStyle::Wave,       WarpStyle::Fish,     WarpStyle::Rise,     WarpStyle::Fisheye,
    WarpStyle::Inflate,    WarpStyle::Squeeze,  WarpStyle::Twist,
};

// Points inside, on the edges of and outside the box.
const std::vector<Point> kProbe{
    {60, 45}, {10, 20}, {110, 70}, {35, 57.5}, {95, 30}, {72, 41}, {10, 45},
    {110, 33}, {60, 70}, {130, 0}, {60, 80}, {-20, 100}, {48.3, 52.9},
};

TEST(WarpStyles, EveryNamedStyleMatchesOracle) {
  struct Setting {
    double bend, dh, dv;
    bool vertical;
  };
  // The settings cover both signs of bend, both orientations and each distortion alone and
  // together. The bend of 150 goes through the limit at 100, and distortions of -100 and 100 reach
  // the 5 percent floor.
  const std::vector<Setting> settings{
      {50, 0, 0, false}, {-80, 0, 0, false}, {100, 0, 0, true},  {35, 0, 0, true},
      {60, 40, 0, false}, {-45, 0, -70, true}, {150, 30, 20, false}, {25, -100, 100, true},
  };
  for (WarpStyle style : kNamedStyles) {
    for (const Setting& st : settings) {
      const Warp w = named(style, st.bend, st.dh, st.dv, st.vertical);
      for (const Point& p : kProbe) {
        const Point got = w.map(p.x, p.y);
        const Point want = oracle_map(w, p.x, p.y);
        // Box-scale coordinates (~100): 1e-9 leaves room for the different order of
        // operations in the oracle and nothing more.
        EXPECT_NEAR(got.x, want.x, 1e-9) << w << " at " << p.x << "," << p.y;
        EXPECT_NEAR(got.y, want.y, 1e-9) << w << " at " << p.x << "," << p.y;
      }
    }
  }
}

TEST(WarpStyles, NamedStylesActuallyMovePoints) {
  // Guards the oracle comparison against a mapping that does nothing at all.
  for (WarpStyle style : kNamedStyles) {
    const Warp w = named(style, 50);
    bool moved = false;
    for (const Point& p : kProbe) {
      const Point q = w.map(p.x, p.y);
      // One moved probe is enough, since a style may leave others in place, as Arch does at s = -1
      // and 1. The threshold of 0.1 pixel is far above rounding.
      moved |= std::abs(q.x - p.x) > 0.1 || std::abs(q.y - p.y) > 0.1;
    }
    EXPECT_TRUE(moved) << style;
  }
}

TEST(WarpStyles, StyleWarpApplyIsTheMappingOfMap) {
  const Warp w = named(WarpStyle::Wave, 40, 10, -20, true);
  // The fields are the numbers derived from w: centre (60, 45), half extents 50 and 25, then the
  // percentages 40, 10 and -20 as fractions. Bit equality holds only if map() prepares the same
  // values and runs the same formula.
  const StyleWarp sw{60, 45, 50, 25, 0.4, 0.1, -0.2, WarpStyle::Wave, true};
  for (const Point& p : kProbe) EXPECT_TRUE(same_bits(sw.apply(p.x, p.y), w.map(p.x, p.y)));
}

TEST(WarpStyles, ArcBendsCentreLineOntoCircle) {
  // Geometric check of the arc: along the middle row the points keep their arc length
  // and land on a circle; with bend 100 the row becomes a half circle (ends at the
  // height of the centre of the circle).
  const Warp w = named(WarpStyle::Arc, 100);
  const double hw = 50, hh = 25;
  // This is 100 / pi, about 31.83 pixels. A half circle of that radius is 100 pixels long, exactly
  // the width of the box.
  const double radius = (hw / hh) / (kPi / 2) * hh;  // in pixels
  // The centre lies below the row, as y grows downwards and a positive bend lifts the middle above
  // the ends.
  const Point centre{60, 45 + radius};
  for (double x : {10.0, 22.0, 60.0, 81.0, 110.0}) {
    const Point q = w.map(x, 45);
    EXPECT_NEAR(std::hypot(q.x - centre.x, q.y - centre.y), radius, 1e-9) << x;
  }
  EXPECT_NEAR(w.map(10, 45).y, centre.y, 1e-9);
  EXPECT_NEAR(w.map(110, 45).y, centre.y, 1e-9);
}

TEST(WarpStyles, FixedPoints) {
  // Values beyond -1 and 1 check that the fixed lines go on outside the box.
  const std::vector<double> ts{-1.5, -1, -0.3, 0, 0.7, 1, 2};
  auto at = [](double s, double t) { return Point{60 + 50 * s, 45 + 25 * t}; };
  auto expect_fixed = [](const Warp& w, Point p) {
    const Point q = w.map(p.x, p.y);
    EXPECT_NEAR(q.x, p.x, 1e-12) << w << " at " << p.x << "," << p.y;
    EXPECT_NEAR(q.y, p.y, 1e-12) << w << " at " << p.x << "," << p.y;
  };
  // The shift of these styles carries the factor 1 - s * s or its root, so it vanishes at s = -1
  // and 1 for whatever t.
  for (WarpStyle style : {WarpStyle::Arch, WarpStyle::Bulge, WarpStyle::ShellLower,
                          WarpStyle::ShellUpper, WarpStyle::Fish})
    for (double b : {-100.0, 45.0, 100.0})
      for (double t : ts)
        for (double s : {-1.0, 1.0}) expect_fixed(named(style, b), at(s, t));
  // The blend weight of these two is 0 on the edge opposite the bent one, so that whole edge stays
  // for either sign of bend.
  for (double b : {-70.0, 100.0})
    for (double s : {-1.0, -0.4, 0.0, 0.8, 1.0}) {
      expect_fixed(named(WarpStyle::ArcLower, b), at(s, -1));
      expect_fixed(named(WarpStyle::ArcUpper, b), at(s, 1));
    }
  // Twist fixes the centre, which is the pivot, and everything from r = 1 outwards. The condition
  // below drops pairs inside the ellipse, such as (0.6, -0.6) with a squared distance of 0.72.
  for (double b : {-100.0, 60.0}) {
    const Warp w = named(WarpStyle::Twist, b);
    expect_fixed(w, at(0, 0));
    for (double s : {-1.0, -0.8, 0.6, 1.0, 1.4})
      for (double t : {-1.0, -0.6, 0.8, 1.0})
        if (s * s + t * t >= 1) expect_fixed(w, at(s, t));
  }
}

TEST(WarpStyles, BendIsClampedAndNonFiniteCountsAsZero) {
  for (WarpStyle style : kNamedStyles) {
    // Limiting turns 150, -400 and 1000 into 100, -100 and 100. From there on the arithmetic is
    // the same, so the results must agree to the last bit.
    const Warp over = named(style, 150, -400, 1000);
    const Warp full = named(style, 100, -100, 100);
    for (const Point& p : kProbe) EXPECT_TRUE(same_bits(over.map(p.x, p.y), full.map(p.x, p.y)));
    for (double bad : {kNaN, kInf, -kInf}) {
      // With all three settings counted as zero the warp must report itself as an identity and
      // hand back the input bits, with no trip through box coordinates that could round them.
      const Warp w = named(style, bad, bad, bad);
      EXPECT_TRUE(w.is_identity()) << style;
      for (const Point& p : kProbe) EXPECT_TRUE(same_bits(w.map(p.x, p.y), p));
    }
  }
}

TEST(WarpStyles, DistortionWithoutBend) {
  // A bend of zero must not switch off the distortion. At s = 1 the factor is 1 + 0.5, which
  // leaves the middle row at offset 0 and takes the bottom edge from 70 to 82.5.
  const Warp w = named(WarpStyle::Arc, 0, 50);
  EXPECT_FALSE(w.is_identity());
  // Right edge of the middle row stays; right end of the bottom edge moves down by hh / 2.
  const Point mid = w.map(110, 45);
  EXPECT_NEAR(mid.x, 110, 1e-12);
  EXPECT_NEAR(mid.y, 45, 1e-12);
  const Point corner = w.map(110, 70);
  EXPECT_NEAR(corner.x, 110, 1e-12);
  EXPECT_NEAR(corner.y, 45 + 25 * 1.5, 1e-12);
}

TEST(WarpStyles, DistortionFloorIsFivePercent) {
  // dh = -1 at s = 1: the across offset shrinks to 0.05 of itself, not to nothing.
  const Warp w = named(WarpStyle::Bulge, 0, -100);
  // Without the floor the factor 1 + 1 * -1 would be 0; with it the offset of 20 pixels becomes 1,
  // so y is 46.
  const Point q = w.map(110, 65);  // s = 1, t = 0.8
  EXPECT_NEAR(q.y, 45 + 25 * 0.8 * 0.05, 1e-12);
  // Here the raw factor is 1 + 2 * -1 = -1, which would flip the point to the other side of the
  // centre line.
  const Point beyond = w.map(160, 65);  // s = 2: still the floor, never mirrored
  EXPECT_NEAR(beyond.y, 45 + 25 * 0.8 * 0.05, 1e-12);
}

TEST(WarpStyles, VerticalHorizontalDistortionScalesXOffsetsByY) {
  // The point x = 100 lies 40 pixels from the centre. It goes to 80 at the top edge, stays in the
  // middle and goes to 120 at the bottom edge, while y keeps its value because v_distort is 0.
  const Warp w = named(WarpStyle::Arch, 0, 50, 0, true);
  // Vertical: along = y, across = x. dh scales the across (x) offset by 1 + s * 0.5.
  EXPECT_NEAR(w.map(100, 20).x, 60 + 40 * 0.5, 1e-12);   // s = -1
  EXPECT_NEAR(w.map(100, 45).x, 100, 1e-12);             // s = 0
  EXPECT_NEAR(w.map(100, 70).x, 60 + 40 * 1.5, 1e-12);   // s = 1
  EXPECT_NEAR(w.map(100, 70).y, 70, 1e-12);
}

TEST(WarpIdentity, ZeroSettingsAndDegenerateBoxes) {
  // Boxes with zero width, top below bottom, a NaN edge and no extent at all. Half extents like
  // these would put a division by zero or a NaN into each mapped point, so such a warp has to act
  // as an identity whatever its settings.
  const std::vector<std::array<double, 4>> degenerate{
      {10, 20, 10, 70}, {10, 70, 110, 20}, {kNaN, 0, 100, 100}, {0, 0, 100, kNaN}, {5, 5, 5, 5}};
  for (WarpStyle style : kNamedStyles) {
    const Warp zero = named(style, 0, 0, 0);
    EXPECT_TRUE(zero.is_identity()) << style;
    for (const Point& p : kProbe) EXPECT_TRUE(same_bits(zero.map(p.x, p.y), p));
    for (const auto& box : degenerate) {
      const Warp w = named(style, 80, 30, -20, false, box);
      EXPECT_TRUE(w.is_identity()) << style;
      for (const Point& p : kProbe) EXPECT_TRUE(same_bits(w.map(p.x, p.y), p)) << style;
    }
    // The counterpart in a proper box: a bend alone, or a vertical distortion of only half a
    // percent, already makes the warp count.
    EXPECT_FALSE(named(style, 80).is_identity());
    EXPECT_FALSE(named(style, 0, 0, 0.5).is_identity());
  }
  // None and Custom without a mesh ignore every other field.
  for (WarpStyle style : {WarpStyle::None, WarpStyle::Custom}) {
    const Warp w = named(style, 90, 40, 40, true);
    EXPECT_TRUE(w.is_identity());
    for (const Point& p : kProbe) EXPECT_TRUE(same_bits(w.map(p.x, p.y), p));
  }
}

// ---- Custom warps ---------------------------------------------------------------------

Warp custom(BezierMesh m, std::array<double, 4> box = kBox) {
  // The mesh is taken by value and moved in. Only style, box and mesh are set, as a custom warp
  // follows its mesh and not the bend or the distortions.
  Warp w;
  w.style = WarpStyle::Custom;
  w.bounds = box;
  w.mesh = std::move(m);
  return w;
}

TEST(WarpCustom, MapsThroughMeshAndClampsOutsidePoints) {
  // A curved mesh with uneven columns, split at u = 0.4, so that mistaking a patch index for a
  // parameter would show up.
  const BezierMesh m = BezierMesh::fit(
      [](double u, double v) { return Point{200 * u + 15 * v * v, 90 * v - 10 * u * u + 5}; },
      {0, 0.4, 1}, {0, 1});
  const Warp w = custom(m);
  // The box turns the point into parameters: (35 - 10) / 100 = 0.25 and (57.5 - 20) / 50 = 0.75.
  // Both are exact in binary, which allows the bit comparison.
  EXPECT_TRUE(same_bits(w.map(35, 57.5), m.eval(0.25, 0.75)));
  // Left of the box: parameter u = 0 at the point's own v; below and right: clamped too.
  EXPECT_TRUE(same_bits(w.map(-40, 30), m.eval(0, 0.2)));
  // The raw parameters are 4.9 and 17.6, both cut to 1, so distant points land on the mesh's last
  // corner.
  EXPECT_TRUE(same_bits(w.map(500, 900), m.eval(1, 1)));
  // A box without positive width leaves points alone.
  const Warp flat = custom(m, {10, 20, 10, 70});
  EXPECT_TRUE(same_bits(flat.map(35, 57.5), Point{35, 57.5}));
}

TEST(WarpCustom, IdentityMeshIsIdentityWithinOneNanopixel) {
  for (auto [cols, rows] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {3, 2}, {5, 4}}) {
    const BezierMesh id = BezierMesh::identity(10, 20, 110, 70, cols, rows);
    EXPECT_TRUE(custom(id).is_identity());
    BezierMesh close = id;
    // Offsets of 5e-10 and 9e-10 stay under the tolerance of one nanopixel, with signs alternating
    // in x so that both directions are tried.
    for (std::size_t i = 0; i < close.points.size(); ++i) {
      close.points[i].x += (i % 2 ? 5e-10 : -5e-10);
      close.points[i].y -= 9e-10;
    }
    EXPECT_TRUE(custom(close).is_identity());
    BezierMesh moved = id;
    // A single control point that is 1e-8 off is enough to lose the identity.
    moved.points[moved.points.size() / 2].x += 1e-8;
    EXPECT_FALSE(custom(moved).is_identity());
    BezierMesh nan = id;
    // Any ordered comparison with NaN is false, so a check that only looks for a difference above
    // the tolerance would miss this point. It must still count as a difference.
    nan.points[1].y = kNaN;
    EXPECT_FALSE(custom(nan).is_identity());
    // The identity of another box is not the identity of this one.
    EXPECT_FALSE(custom(BezierMesh::identity(0, 0, 100, 50, cols, rows)).is_identity());
  }
}

TEST(WarpCustom, UnevenIdentityMeshAfterSplitStaysIdentity) {
  BezierMesh id = BezierMesh::identity(10, 20, 110, 70, 2, 2);
  // The columns now break at 0, 0.3, 0.5 and 1. The shape is unchanged, but the control points
  // match an identity only if the expected ones are worked out from the mesh's own splits, not
  // from even ones.
  ASSERT_TRUE(id.split_u(0.3));
  EXPECT_TRUE(custom(id).is_identity());
}

// ---- Conversion to a mesh -------------------------------------------------------------

TEST(WarpToMesh, NamedStyleMeshInterpolatesTheStyle) {
  for (WarpStyle style : kNamedStyles) {
    for (bool vertical : {false, true}) {
      const Warp w = named(style, 70, 20, -10, vertical);
      const BezierMesh m = w.to_mesh(6, 5);
      ASSERT_TRUE(m.is_valid());
      EXPECT_EQ(m.us, even_splits(6));
      EXPECT_EQ(m.vs, even_splits(5));
      // Exact (up to rounding) at the anchors and at every patch's thirds.
      for (std::size_t i = 0; i + 1 < m.vs.size(); ++i)
        for (std::size_t j = 0; j + 1 < m.us.size(); ++j)
          for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 4; ++c) {
              // A cubic is fixed by four values in each direction, so a patch can meet the style
              // exactly at the parameters 0, 1/3, 2/3 and 1. For the first of six columns, c = 1
              // gives u = 1/18, or x = 15.56.
              const double u = m.us[j] + (m.us[j + 1] - m.us[j]) * c / 3;
              const double v = m.vs[i] + (m.vs[i + 1] - m.vs[i]) * k / 3;
              const Point want = w.map(10 + 100 * u, 20 + 50 * v);
              const Point got = m.eval(u, v);
              EXPECT_NEAR(got.x, want.x, 1e-9) << style;
              EXPECT_NEAR(got.y, want.y, 1e-9) << style;
            }
      // The custom warp made from it maps close to the style elsewhere too.
      const Warp c = custom(w.to_mesh(16, 16));
      for (const Point& p : {Point{35, 57.5}, Point{72, 41}, Point{48.3, 52.9}}) {
        const Point a = c.map(p.x, p.y), b = w.map(p.x, p.y);
        EXPECT_NEAR(a.x, b.x, 0.05) << style;
        EXPECT_NEAR(a.y, b.y, 0.05) << style;
      }
    }
  }
}

TEST(WarpToMesh, CountsAreClamped) {
  // Counts are limited to 1..64: 0 columns become 1 and 100 rows become 64, which makes 65
  // boundaries. Multiples of 1/64 are exact in binary, so plain equality is right below.
  const BezierMesh m = named(WarpStyle::Flag, 30).to_mesh(0, 100);
  EXPECT_EQ(m.us, (std::vector<double>{0, 1}));
  ASSERT_EQ(m.vs.size(), 65u);
  for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(m.vs[k], k / 64.0);
  EXPECT_EQ(m.vs[64], 1.0);
}

TEST(WarpToMesh, CustomReturnsItsMeshAndIdentitiesGiveIdentityMesh) {
  // This mesh is built for another box than kBox and has one point moved, so getting it back
  // unchanged shows that the requested counts and the warp's box play no part.
  BezierMesh mesh = BezierMesh::identity(0, 0, 9, 9, 2, 3);
  mesh.points[4].x += 3;
  const Warp w = custom(mesh);
  for (auto [c, r] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {7, 7}, {99, 1}})
    EXPECT_EQ(w.to_mesh(c, r), mesh);
  // Three ways to be an identity: no style, Custom without a mesh and Arc with nothing set.
  // custom() puts the result back on kBox, so the mesh has to be the identity of that very box.
  for (WarpStyle style : {WarpStyle::None, WarpStyle::Custom, WarpStyle::Arc}) {
    Warp id;
    id.style = style;
    id.bounds = kBox;
    const BezierMesh m = id.to_mesh(3, 2);
    EXPECT_TRUE(custom(m).is_identity()) << style;
  }
}

// ---- Style names ---------------------------------------------------------------------

TEST(WarpStyleNames, IdentifiersAndPsdKeys) {
  EXPECT_EQ(id(WarpStyle::ShellUpper), "shellUpper");
  EXPECT_EQ(psd_key(WarpStyle::ArcLower), "warpArcLower");
  // Covers the fifteen named styles plus None and Custom. The cast relies on the enumerators being
  // numbered 0 to 16 without gaps.
  for (std::size_t i = 0; i < 17; ++i) {
    const auto s = static_cast<WarpStyle>(i);
    // The identifier is the PSD key without "warp", first letter lower-cased.
    std::string from_key(psd_key(s).substr(4));
    // ASCII arithmetic on the first letter alone, so ArcLower becomes arcLower and the inner
    // capital stays.
    from_key[0] = static_cast<char>(from_key[0] - 'A' + 'a');
    EXPECT_EQ(id(s), from_key);
    EXPECT_EQ(std::string(psd_key(s).substr(4)), to_string(s));
    EXPECT_EQ(parse_warp_style(id(s)), s);
    EXPECT_EQ(parse_warp_style(psd_key(s)), s);
  }
}

TEST(WarpStyleNames, ForgivingParser) {
  struct Case {
    std::string text;
    std::optional<WarpStyle> want;
  };
  // White space is dropped wherever it stands, ASCII case is ignored and one leading warp is
  // allowed. Some literals are split after a hex escape because a following a or e would be read
  // as another hex digit. The last case passes a length, so its NUL byte stays in the text.
  const std::vector<Case> cases{
      {"Arc Lower", WarpStyle::ArcLower},
      {"ARCLOWER", WarpStyle::ArcLower},
      {"warpArcLower", WarpStyle::ArcLower},
      {"warp arc lower", WarpStyle::ArcLower},
      {"fish eye", WarpStyle::Fisheye},
      {"FISH", WarpStyle::Fish},
      {"\t none\r\n", WarpStyle::None},
      {"\v\fTw ist", WarpStyle::Twist},
      {"\xC2\xA0" "arc\xE3\x80\x80", WarpStyle::Arc},                   // U+00A0, U+3000
      {"shell\xE2\x80\x8Aupper\xE2\x80\xA8", WarpStyle::ShellUpper},    // U+200A, U+2028
      {"sq\xC2\x85ue\xE1\x9A\x80" "ez\xE2\x80\xAF" "e\xE2\x81\x9F", WarpStyle::Squeeze},
      {"WARP\xE2\x80\x80RISE\xE2\x80\xA9", WarpStyle::Rise},            // U+2000, U+2029
      {"arc-lower", std::nullopt},
      {"arc_lower", std::nullopt},
      {"arcLowerr", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"warp", std::nullopt},
      {"warpwarpArc", std::nullopt},
      {"arc\xE2\x80\x8B", std::nullopt},  // U+200B is not White_Space
      {"\xC3\x85rc", std::nullopt},       // non-ASCII letters are not folded
      {std::string("arc\0", 4), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_warp_style(c.text), c.want) << c.text;
}

// ---- Stored form ---------------------------------------------------------------------

TEST(WarpJson, ReadsDefaults) {
  // Only style and bounds have to be present; the other keys fall back to zero, false and no mesh.
  auto w = record::read_text<Warp>(R"({"style":"arc","bounds":[0,0,100,50]})");
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(w->style, WarpStyle::Arc);
  EXPECT_EQ(w->bend, 0.0);
  EXPECT_EQ(w->h_distort, 0.0);
  EXPECT_EQ(w->v_distort, 0.0);
  EXPECT_FALSE(w->vertical);
  EXPECT_EQ(w->bounds, (std::array<double, 4>{0, 0, 100, 50}));
  EXPECT_FALSE(w->mesh);
}

TEST(WarpJson, WritesAllSevenKeys) {
  // The text is compared whole, which pins the key order, the .0 on whole numbers and a null for
  // the absent mesh.
  Warp w = named(WarpStyle::ArcLower, 50, -12.5, 0, true, {0, 0, 100, 50});
  EXPECT_EQ(record::to_text(w),
            R"({"style":"arcLower","bend":50.0,"hDistort":-12.5,"vDistort":0.0,"vertical":true,)"
            R"("bounds":[0.0,0.0,100.0,50.0],"mesh":null})");
  w.style = WarpStyle::Custom;
  // Writing does not depend on the mesh being usable: one without points is written as it stands.
  w.mesh = BezierMesh{{0, 1}, {0, 1}, {}};
  EXPECT_EQ(record::to_text(w),
            R"({"style":"custom","bend":50.0,"hDistort":-12.5,"vDistort":0.0,"vertical":true,)"
            R"("bounds":[0.0,0.0,100.0,50.0],"mesh":{"us":[0.0,1.0],"vs":[0.0,1.0],"points":[]}})");
}

TEST(WarpJson, RoundTrips) {
  // Settings beyond 100 percent must survive storage, since limiting belongs to the mapping and
  // not to the record. The tiny and large values test that the number text keeps full precision.
  std::vector<Warp> warps{named(WarpStyle::Twist, 33.3, 1e-7, -250, true, {-5.5, 2, 7, 1e6})};
  Warp c = custom(named(WarpStyle::Wave, 40).to_mesh(3, 2));
  // A custom warp has no use for bend, but the field is still stored and compared.
  c.bend = 12;
  warps.push_back(c);
  for (std::size_t i = 0; i < 17; ++i) warps.push_back(named(static_cast<WarpStyle>(i), i));
  for (const Warp& w : warps) {
    auto back = record::read_text<Warp>(record::to_text(w, true));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, w);
  }
}

TEST(WarpJson, AcceptedForms) {
  struct Case {
    std::string text;
    WarpStyle style;
    bool has_mesh;
  };
  // The style may also be an object with a null value, unknown keys are skipped, and an array
  // lists the fields in order, where the trailing mesh may be missing or null.
  const std::vector<Case> cases{
      {R"({"bounds":[1,2,3,4],"style":{"flag":null},"other":[1,{"x":2}],"mesh":null})", WarpStyle::Flag, false},
      {R"(["rise",10,0,0,false,[1,2,3,4]])", WarpStyle::Rise, false},
      {R"(["custom",0,0,0,false,[1,2,3,4],null])", WarpStyle::Custom, false},
      {R"(["custom",0,0,0,false,[1,2,3,4],{"us":[0,1],"vs":[0,1],"points":[]}])", WarpStyle::Custom, true},
      {R"({"style":"wave","bend":-3.5,"vertical":true,"bounds":[1,2,3,4]})", WarpStyle::Wave, false},
  };
  for (const Case& c : cases) {
    auto w = record::read_text<Warp>(c.text);
    ASSERT_TRUE(w) << c.text << ": " << w.error().message();
    EXPECT_EQ(w->style, c.style);
    EXPECT_EQ(w->bounds, (std::array<double, 4>{1, 2, 3, 4}));
    EXPECT_EQ(w->mesh.has_value(), c.has_mesh);
  }
}

TEST(WarpJson, Refusals) {
  struct Case {
    std::string text;
    std::string message;  // empty: any error
  };
  // The ids appear in the error text in the order of the enumerators, so a new or reordered style
  // changes these messages.
  const std::string all_ids =
      "`none`, `custom`, `arc`, `arcLower`, `arcUpper`, `arch`, `bulge`, `shellLower`, "
      "`shellUpper`, `flag`, `wave`, `fish`, `rise`, `fisheye`, `inflate`, `squeeze`, `twist`";
  // Stored names are strict: Arc and warpArc, which parse_warp_style accepts, are refused here. So
  // are repeated keys, wrong element counts and null for a number; a default applies only when the
  // key is absent.
  const std::vector<Case> cases{
      {R"({"style":"Arc","bounds":[0,0,100,50]})", "unknown variant `Arc`, expected one of " + all_ids},
      {R"({"style":"warpArc","bounds":[0,0,100,50]})", "unknown variant `warpArc`, expected one of " + all_ids},
      {R"({"style":"arc"})", "missing field `bounds`"},
      {R"({"bounds":[0,0,100,50]})", "missing field `style`"},
      {R"({"style":5,"bounds":[0,0,100,50]})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"style":{"arc":1},"bounds":[0,0,100,50]})", ""},
      {R"({"style":"arc","style":"arc","bounds":[0,0,100,50]})", "duplicate field `style`"},
      {R"({"style":"arc","bounds":[0,0,100]})", ""},
      {R"({"style":"arc","bounds":[0,0,100,50,1]})", ""},
      {R"({"style":"arc","bounds":[0,0,100,"50"]})", ""},
      {R"({"style":"arc","bend":null,"bounds":[0,0,100,50]})", ""},
      {R"({"style":"arc","hDistort":"5","bounds":[0,0,100,50]})", ""},
      {R"({"style":"arc","vertical":1,"bounds":[0,0,100,50]})", ""},
      {R"({"style":"custom","bounds":[0,0,100,50],"mesh":{"us":[0,1]}})", "missing field `vs`"},
      {R"(["arc",0,0,0,false])", "invalid length 5, expected struct Warp with 7 elements"},
      {R"(["arc",0,0,0,false,[0,0,1,1],null,1])", "invalid length 8, expected fewer elements in array"},
      {R"(7)", "invalid type: integer `7`, expected struct Warp"},
  };
  for (const Case& c : cases) {
    auto r = record::read_text<Warp>(c.text);
    ASSERT_FALSE(r) << c.text;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().msg, c.message) << c.text;
    }
  }
}

TEST(WarpJson, NonFiniteValueCannotBeReadBack) {
  // JSON has no NaN, so the writer puts null. Reading then fails, instead of quietly turning the
  // bend into 0.
  const Warp w = named(WarpStyle::Arc, kNaN);
  const std::string text = record::to_text(w);
  EXPECT_NE(text.find(R"("bend":null)"), std::string::npos) << text;
  EXPECT_FALSE(record::read_text<Warp>(text));
}

TEST(WarpJson, StyleAloneUsesIdentifier) {
  EXPECT_EQ(record::to_text(WarpStyle::ShellLower), R"("shellLower")");
  auto s = record::read_text<WarpStyle>(R"("fisheye")");
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, WarpStyle::Fisheye);
  // Case counts here as well, and a JSON value that is not text, such as true, is no style.
  EXPECT_FALSE(record::read_text<WarpStyle>(R"("Fisheye")"));
  EXPECT_FALSE(read_warp_style(json::Value(true)));
}

// ---- Equality and debug text ----------------------------------------------------------

TEST(WarpRecord, EqualityComparesEveryField) {
  // Starts with a mesh so that the edits can both remove it and change a point inside it.
  const Warp base = custom(BezierMesh::identity(0, 0, 1, 1, 1, 1));
  EXPECT_EQ(base, base);
  // Each edit touches one field, so a comparison that skips a field fails at that index. The
  // change of 1e-300 shows that mesh points are compared exactly, without the tolerance
  // is_identity() uses.
  std::vector<std::function<void(Warp&)>> edits{
      [](Warp& w) { w.style = WarpStyle::Arc; },
      [](Warp& w) { w.bend = 1; },
      [](Warp& w) { w.h_distort = -1; },
      [](Warp& w) { w.v_distort = 1; },
      [](Warp& w) { w.vertical = true; },
      [](Warp& w) { w.bounds[3] = 71; },
      [](Warp& w) { w.mesh.reset(); },
      [](Warp& w) { w.mesh->points[0].x = 1e-300; },
  };
  for (std::size_t i = 0; i < edits.size(); ++i) {
    Warp w = base;
    edits[i](w);
    EXPECT_NE(w, base) << i;
  }
  Warp a, b;
  EXPECT_EQ(a, b);  // two absent meshes
  // Numbers compare by value and not by bits, so a warp holding a NaN is not even equal to itself.
  a.bend = kNaN;
  EXPECT_NE(a, a);
}

TEST(WarpRecord, DebugText) {
  EXPECT_EQ(to_string(WarpStyle::ArcLower), "ArcLower");
  // The debug text uses the capitalised style name, unlike the stored identifier, and prints an
  // absent mesh as None.
  const Warp w = named(WarpStyle::Arc, 50, 0, -1.5, false, {0, 0, 100, 50});
  EXPECT_EQ(to_string(w),
            "Warp { style: Arc, bend: 50.0, h_distort: 0.0, v_distort: -1.5, vertical: false, "
            "bounds: [0.0, 0.0, 100.0, 50.0], mesh: None }");
}

}  // namespace
}  // namespace brevanto
