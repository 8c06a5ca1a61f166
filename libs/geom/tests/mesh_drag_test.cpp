#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "geom/bezier_mesh.hpp"

namespace brevanto {
namespace mesh_drag_test {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Uneven splits so the span ratios used by the handle mirror differ on every side.
const std::vector<double> kUs{0.0, 0.2, 0.7, 1.0};
const std::vector<double> kVs{0.0, 0.4, 0.5, 1.0};

// A valid mesh with the given splits whose control points are scattered around the plain
// mapping onto [0, 0, 400, 300], so no check passes by accident of symmetry.
BezierMesh random_mesh(std::vector<double> us, std::vector<double> vs, unsigned seed) {
  BezierMesh m = BezierMesh::fit([](double u, double v) { return Point{400 * u, 300 * v}; },
                                 std::move(us), std::move(vs));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-15.0, 15.0);
  for (Point& p : m.points) {
    p.x += d(rng);
    p.y += d(rng);
  }
  return m;
}

// The box mapping fitted to uneven splits: an affine surface, so across every inner split
// the handles beside an anchor are collinear with it at distances in the span ratio.
BezierMesh smooth_mesh(std::vector<double> us, std::vector<double> vs) {
  return BezierMesh::fit([](double u, double v) { return Point{400 * u + 50 * v, 300 * v + 30 * u}; },
                         std::move(us), std::move(vs));
}

double dist(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Relative mismatch of the one-sided slopes (n - a) / s0 and (z - n) / s1 at an anchor; 0
// when the handles are collinear with it at distances in the ratio of the spans.
double kink(const Point& a, const Point& n, const Point& z, double s0, double s1) {
  const double lx = (n.x - a.x) / s0, ly = (n.y - a.y) / s0;
  const double rx = (z.x - n.x) / s1, ry = (z.y - n.y) / s1;
  return std::hypot(lx - rx, ly - ry) / std::max(1.0, std::hypot(lx, ly));
}

// ---- drag_point ----------------------------------------------------------------------

struct Moved {
  std::size_t row, col;
  double factor;  // the point moves by factor * delta
};

struct DragCase {
  std::string name;
  std::size_t row, col;
  std::vector<Moved> moved;  // every other point stays where the base has it
};

// Grid of kUs x kVs: 10 x 10 points. Span ratios: along u 0.2 | 0.5 | 0.3, along v
// 0.4 | 0.1 | 0.5.
std::vector<DragCase> drag_cases() {
  const double ku1_after = 0.2 / 0.5;   // handle right of anchor column 1 mirrors left
  const double ku1_before = 0.5 / 0.2;  // handle left of anchor column 1 mirrors right
  const double ku2_before = 0.3 / 0.5;  // handle left of anchor column 2
  const double kv1_after = 0.4 / 0.1;   // handle below anchor row 1 mirrors above
  const double kv2_before = 0.5 / 0.1;  // handle above anchor row 2 mirrors below
  return {
      {"interior near corner", 1, 1, {{1, 1, 1}}},
      {"interior far corner", 8, 8, {{8, 8, 1}}},
      {"interior centre patch", 4, 5, {{4, 5, 1}}},
      {"anchor top-left corner", 0, 0, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}},
      {"anchor bottom-right corner", 9, 9, {{8, 8, 1}, {8, 9, 1}, {9, 8, 1}, {9, 9, 1}}},
      {"anchor top border",
       0,
       3,
       {{0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}}},
      {"anchor left border",
       6,
       0,
       {{5, 0, 1}, {5, 1, 1}, {6, 0, 1}, {6, 1, 1}, {7, 0, 1}, {7, 1, 1}}},
      {"anchor inner",
       3,
       6,
       {{2, 5, 1}, {2, 6, 1}, {2, 7, 1}, {3, 5, 1}, {3, 6, 1}, {3, 7, 1}, {4, 5, 1}, {4, 6, 1},
        {4, 7, 1}}},
      {"row handle at left border anchor", 3, 1, {{2, 1, 1}, {3, 1, 1}, {4, 1, 1}}},
      {"row handle on top border at corner", 0, 1, {{0, 1, 1}, {1, 1, 1}}},
      {"row handle at right border anchor", 9, 8, {{8, 8, 1}, {9, 8, 1}}},
      {"row handle after inner split",
       3,
       4,
       {{2, 4, 1}, {3, 4, 1}, {4, 4, 1}, {2, 2, -ku1_after}, {3, 2, -ku1_after},
        {4, 2, -ku1_after}}},
      {"row handle before inner split",
       6,
       5,
       {{5, 5, 1}, {6, 5, 1}, {7, 5, 1}, {5, 7, -ku2_before}, {6, 7, -ku2_before},
        {7, 7, -ku2_before}}},
      {"row handle on top border before inner split",
       0,
       2,
       {{0, 2, 1}, {1, 2, 1}, {0, 4, -ku1_before}, {1, 4, -ku1_before}}},
      {"column handle at top border anchor", 1, 0, {{1, 0, 1}, {1, 1, 1}}},
      {"column handle at bottom border anchor", 8, 6, {{8, 5, 1}, {8, 6, 1}, {8, 7, 1}}},
      {"column handle after inner split",
       4,
       3,
       {{4, 2, 1}, {4, 3, 1}, {4, 4, 1}, {2, 2, -kv1_after}, {2, 3, -kv1_after},
        {2, 4, -kv1_after}}},
      {"column handle on right border before inner split",
       5,
       9,
       {{5, 8, 1}, {5, 9, 1}, {7, 8, -kv2_before}, {7, 9, -kv2_before}}},
  };
}

TEST(MeshDrag, DragPointMovesExactlyTheTiedPoints) {
  const BezierMesh base = random_mesh(kUs, kVs, 7);
  const double dx = 13.5, dy = -6.25;
  for (const DragCase& tc : drag_cases()) {
    SCOPED_TRACE(tc.name);
    std::vector<double> factor(base.points.size(), 0.0);
    for (const Moved& m : tc.moved) factor[m.row * 10 + m.col] = m.factor;

    BezierMesh mesh = base;
    mesh.drag_point(base.points, tc.row * 10 + tc.col, dx, dy);
    EXPECT_EQ(mesh.us, base.us);
    EXPECT_EQ(mesh.vs, base.vs);
    ASSERT_EQ(mesh.points.size(), base.points.size());
    for (std::size_t k = 0; k < base.points.size(); ++k) {
      SCOPED_TRACE("point " + std::to_string(k / 10) + "," + std::to_string(k % 10));
      const Point want{base.points[k].x + factor[k] * dx, base.points[k].y + factor[k] * dy};
      EXPECT_NEAR(mesh.points[k].x, want.x, 1e-12);
      EXPECT_NEAR(mesh.points[k].y, want.y, 1e-12);
      if (factor[k] == 0.0) {
        EXPECT_EQ(mesh.points[k], base.points[k]);
      }
    }
  }
}

// The mirror must keep the surface smooth across an inner split: on a mesh whose handles
// are collinear with span-proportional lengths, dragging any handle beside an inner split
// keeps that property at the anchor.
TEST(MeshDrag, DragPointHandleKeepsSmoothnessAcrossInnerSplit) {
  const BezierMesh base = smooth_mesh(kUs, kVs);
  struct Case {
    std::size_t row, col;
    bool along_u;
    std::size_t anchor;  // anchor column (along u) or row (along v)
  };
  const Case cases[] = {{3, 4, true, 1}, {3, 2, true, 1}, {0, 5, true, 2}, {9, 7, true, 2},
                        {4, 3, false, 1}, {2, 9, false, 1}, {5, 0, false, 2}, {7, 6, false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    BezierMesh m = base;
    m.drag_point(base.points, c.row * 10 + c.col, 21.0, -17.0);
    ASSERT_NE(m, base);
    const std::vector<double>& s = c.along_u ? m.us : m.vs;
    const double s0 = s[c.anchor] - s[c.anchor - 1];
    const double s1 = s[c.anchor + 1] - s[c.anchor];
    const std::size_t a = 3 * c.anchor;
    if (c.along_u) {
      EXPECT_LT(kink(m.at(c.row, a - 1), m.at(c.row, a), m.at(c.row, a + 1), s0, s1), 1e-12);
    } else {
      EXPECT_LT(kink(m.at(a - 1, c.col), m.at(a, c.col), m.at(a + 1, c.col), s0, s1), 1e-12);
    }
  }
}

TEST(MeshDrag, DragPointStartsOverFromTheBase) {
  const BezierMesh base = random_mesh(kUs, kVs, 11);
  BezierMesh once = base;
  once.drag_point(base.points, 34, 5.0, 8.0);

  // Earlier moves of the same drag, and a second call, leave no trace.
  BezierMesh many = base;
  many.drag_point(base.points, 34, -40.0, 2.0);
  many.drag_point(base.points, 33, 7.0, 7.0);
  many.drag_point(base.points, 34, 5.0, 8.0);
  EXPECT_EQ(many, once);
  many.drag_point(base.points, 34, 5.0, 8.0);
  EXPECT_EQ(many, once);

  // The base may be the mesh's own points.
  BezierMesh self = base;
  self.drag_point(self.points, 34, 5.0, 8.0);
  EXPECT_EQ(self, once);
}

TEST(MeshDrag, DragPointRefusalsLeaveTheMeshUntouched) {
  const BezierMesh base = random_mesh(kUs, kVs, 3);
  BezierMesh moved = base;
  moved.drag_point(base.points, 33, 9.0, 9.0);  // a state that differs from the base
  ASSERT_NE(moved, base);

  const std::vector<Point> short_base(base.points.begin(), base.points.end() - 1);
  struct Case {
    std::string name;
    std::vector<Point> base;
    std::size_t index;
    double dx, dy;
  };
  const Case cases[] = {
      {"index past the end", base.points, 100, 1, 1},
      {"huge index", base.points, std::numeric_limits<std::size_t>::max(), 1, 1},
      {"short base", short_base, 0, 1, 1},
      {"empty base", {}, 0, 1, 1},
      {"NaN dx", base.points, 33, kNaN, 1},
      {"infinite dy", base.points, 33, 1, -kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BezierMesh m = moved;
    m.drag_point(c.base, c.index, c.dx, c.dy);
    EXPECT_EQ(m, moved);
  }
}

// Meshes whose grid cannot be indexed, or whose spans would divide by zero, are refused;
// nothing reads out of bounds (the sanitizer build checks that).
std::vector<std::pair<std::string, BezierMesh>> broken_meshes() {
  const BezierMesh good = random_mesh(kUs, kVs, 5);
  std::vector<std::pair<std::string, BezierMesh>> out;
  BezierMesh m = good;
  m.points.pop_back();
  out.emplace_back("one point short", m);
  m = good;
  m.us = {0.0, 0.2, 0.2, 1.0};
  out.emplace_back("repeated split", m);
  m = good;
  m.vs = {0.0, 0.5, 0.4, 1.0};
  out.emplace_back("decreasing split", m);
  m = good;
  m.us = {0.0, 0.2, 0.7, kNaN};
  out.emplace_back("NaN split", m);
  m = good;
  m.us = {0.0};
  m.vs = {};
  out.emplace_back("split lists too short", m);
  m = good;
  m.us = {0.0, 0.2, 0.7, 0.9, 1.0};  // a grid 13 wide over the same 100 points
  out.emplace_back("split count mismatch", m);
  m = good;
  m.points[45].y = kInf;
  out.emplace_back("infinite point", m);
  m = BezierMesh{};
  out.emplace_back("empty", m);
  return out;
}

TEST(MeshDrag, InvalidMeshesAreLeftAlone) {
  for (const auto& [name, bad] : broken_meshes()) {
    SCOPED_TRACE(name);
    for (std::size_t index : {0u, 1u, 3u, 11u, 33u, 34u, 44u, 50u, 99u}) {
      BezierMesh m = bad;
      m.drag_point(bad.points, index, 4.0, -3.0);
      EXPECT_EQ(m.points.size(), bad.points.size());
      EXPECT_EQ(m.us.size(), bad.us.size());
    }
    for (double u : {0.0, 0.5, 0.97, 1.0}) {
      BezierMesh m = bad;
      m.pull(bad.points, 4.0, -3.0, u, 0.5);
      EXPECT_EQ(m.points.size(), bad.points.size());
    }
    // With finite points the refusal is visible as an unchanged mesh.
    if (name != "infinite point" && name != "NaN split") {
      BezierMesh m = bad;
      m.drag_point(bad.points, 33, 4.0, -3.0);
      EXPECT_EQ(m, bad);
      m.pull(bad.points, 4.0, -3.0, 0.5, 0.5);
      EXPECT_EQ(m, bad);
    }
  }
  // A valid mesh dragged from a base holding a non-finite point is refused too.
  const BezierMesh good = random_mesh(kUs, kVs, 5);
  std::vector<Point> nan_base = good.points;
  nan_base[12].x = kNaN;
  BezierMesh m = good;
  m.drag_point(nan_base, 33, 1.0, 1.0);
  EXPECT_EQ(m, good);
  m.pull(nan_base, 1.0, 1.0, 0.5, 0.5);
  EXPECT_EQ(m, good);
}

// A displacement that overflows must not leave infinite coordinates behind.
TEST(MeshDrag, OverflowingDisplacementKeepsTheMeshValid) {
  const BezierMesh base = random_mesh(kUs, kVs, 9);
  BezierMesh m = base;
  m.drag_point(base.points, 3 * 10 + 2, 1e308, 0.0);  // the mirror moves by -2.5e308
  EXPECT_TRUE(m.is_valid());
  EXPECT_EQ(m, base);
  m = base;
  m.drag_point(base.points, 33, 1.7e308, 1.7e308);  // in range: applied
  EXPECT_TRUE(m.is_valid());
  EXPECT_EQ(m.at(3, 3).x, base.at(3, 3).x + 1.7e308);

  for (double u : {0.5, 0.05, 0.0}) {
    m = base;
    m.pull(base.points, 1.7e308, -1.7e308, u, 0.45);
    EXPECT_TRUE(m.is_valid()) << u;
  }
}

// ---- pull ----------------------------------------------------------------------------

TEST(MeshDrag, PullWithZeroDeltaResetsToTheBase) {
  const BezierMesh base = random_mesh(kUs, kVs, 21);
  for (auto [u, v] : {std::pair{0.45, 0.45}, {0.0, 0.0}, {1.0, 0.3}, {0.1, 0.95}}) {
    BezierMesh m = base;
    m.pull(base.points, 30.0, 30.0, u, v);
    m.pull(base.points, 0.0, 0.0, u, v);
    EXPECT_EQ(m, base) << u << "," << v;
  }
}

TEST(MeshDrag, PullStartsOverFromTheBase) {
  const BezierMesh base = random_mesh(kUs, kVs, 22);
  BezierMesh once = base;
  once.pull(base.points, 12.0, -9.0, 0.4, 0.47);
  ASSERT_NE(once, base);
  BezierMesh many = base;
  many.pull(base.points, 50.0, 50.0, 0.4, 0.47);
  many.pull(base.points, -3.0, 1.0, 0.9, 0.1);
  many.pull(base.points, 12.0, -9.0, 0.4, 0.47);
  EXPECT_EQ(many, once);
  BezierMesh self = base;
  self.pull(self.points, 12.0, -9.0, 0.4, 0.47);
  EXPECT_EQ(self, once);
}

TEST(MeshDrag, PullRefusalsLeaveTheMeshUntouched) {
  const BezierMesh base = random_mesh(kUs, kVs, 23);
  BezierMesh moved = base;
  moved.pull(base.points, 9.0, 9.0, 0.5, 0.5);
  ASSERT_NE(moved, base);
  const std::vector<Point> short_base(base.points.begin() + 1, base.points.end());
  struct Case {
    std::string name;
    std::vector<Point> base;
    double dx, dy, u, v;
  };
  const Case cases[] = {
      {"short base", short_base, 1, 1, 0.5, 0.5}, {"empty base", {}, 1, 1, 0.5, 0.5},
      {"NaN dx", base.points, kNaN, 1, 0.5, 0.5}, {"infinite dy", base.points, 1, kInf, 0.5, 0.5},
      {"NaN u", base.points, 1, 1, kNaN, 0.5},    {"NaN v", base.points, 1, 1, 0.5, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BezierMesh m = moved;
    m.pull(c.base, c.dx, c.dy, c.u, c.v);
    EXPECT_EQ(m, moved);
  }
}

// The grabbed point lands on its target, checked by evaluating the result at the grabbed
// parameter. Without inner splits nothing undoes the correction and it lands within 1e-9
// at once. With inner splits, the smoothing of the grabbed patch's own split lines takes
// back part of each round's correction (about a quarter stays), so the 60 rounds end a
// little short: the remaining error is then below 1e-7 of the displacement.
TEST(MeshDrag, PullLandsTheGrabbedPointOnTheTarget) {
  struct Case {
    std::vector<double> us, vs;
    double u, v, dx, dy;
    double tol;  // allowed distance from the target, relative to the displacement
  };
  const double exact = 1e-9 / 100.0;  // absolute 1e-9 for displacements below 100
  const Case cases[] = {
      {{0, 1}, {0, 1}, 0.5, 0.5, 60.0, 10.0, exact},
      {{0, 1}, {0, 1}, 0.3, 0.8, -20.0, 45.0, exact},
      {{0, 1}, {0, 1}, 0.0, 0.0, 10.0, 10.0, exact},  // mesh corner: nothing can move
      {{0, 1.0 / 3, 2.0 / 3, 1}, {0, 1.0 / 3, 2.0 / 3, 1}, 0.5, 0.5, 40.0, -25.0, 1e-7},
      {kUs, kVs, 0.45, 0.45, -30.0, 12.0, 1e-7},
      {kUs, kVs, 0.3, 0.42, 18.0, 18.0, 1e-7},
      {kUs, kVs, 0.6, 0.48, 0.0, -35.0, 1e-7},
      {kUs, kVs, 0.1, 0.2, 22.0, 9.0, 1e-7},
      {kUs, kVs, 0.85, 0.75, -14.0, -30.0, 1e-7},
      // On the top border only the border handles can carry the point.
      {kUs, kVs, 0.5, 0.0, 16.0, -11.0, 1e-7},
      {kUs, kVs, 1.0, 0.7, -9.0, 13.0, 1e-7},
      // On an inner split line only the corner anchors of the patch can carry it.
      {kUs, kVs, 0.2, 0.45, 10.0, 24.0, 1e-7},
      {kUs, kVs, 0.55, 0.5, -19.0, 8.0, 1e-7},
      {{0, 0.25, 0.5, 0.75, 1}, {0, 0.3, 0.55, 1}, 0.62, 0.4, 25.0, 25.0, 1e-7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.u) + "," + std::to_string(c.v));
    for (unsigned seed : {1u, 2u}) {
      const BezierMesh base = random_mesh(c.us, c.vs, seed);
      const Point p0 = base.eval(c.u, c.v);
      const Point target{p0.x + c.dx, p0.y + c.dy};
      BezierMesh m = base;
      m.pull(base.points, c.dx, c.dy, c.u, c.v);
      EXPECT_TRUE(m.is_valid());
      if (c.u == 0.0 && c.v == 0.0) {
        EXPECT_EQ(m, base);  // only the fixed mesh corner carries weight there
        continue;
      }
      EXPECT_LT(dist(m.eval(c.u, c.v), target), c.tol * std::hypot(c.dx, c.dy));
      // The surface really moved there, not only a control point: a nearby parameter
      // moved by almost the same displacement.
      const Point near_before = base.eval(c.u + 0.01, c.v);
      const Point near_after = m.eval(c.u + 0.01, c.v);
      EXPECT_LT(dist(Point{near_after.x - near_before.x, near_after.y - near_before.y},
                     Point{c.dx, c.dy}),
                0.5 * std::hypot(c.dx, c.dy));
    }
  }
}

// Anchors the falloff reaches move by delta times the raised cosine of their distance,
// parts beyond the falloff radius and the smoothing band stay exactly where they were,
// border anchors stay put for a grab deep inside, and the mesh corners never move.
TEST(MeshDrag, PullFadesOutAndLeavesFarPartsAlone) {
  // 8 x 8 patches over 800 x 800: patches are 100 wide, so the falloff radius is 180.
  const BezierMesh base = BezierMesh::identity(0, 0, 800, 800, 8, 8);
  const double u = 0.3125, v = 0.4375;  // centre of patch row 3, patch column 2
  const std::size_t i = 3, j = 2;
  const double dx = 20.0, dy = -10.0;
  BezierMesh m = base;
  m.pull(base.points, dx, dy, u, v);
  ASSERT_LT(dist(m.eval(u, v), Point{250 + dx, 350 + dy}), 1e-6);

  const Point p0{250.0, 350.0};
  const double radius = 180.0;
  std::size_t moved_anchors = 0, still_anchors = 0;
  for (std::size_t r = 0; r <= 8; ++r) {
    for (std::size_t c = 0; c <= 8; ++c) {
      const bool patch_corner = (r == i || r == i + 1) && (c == j || c == j + 1);
      if (patch_corner) continue;  // these also take the corner correction
      const Point& b = base.at(3 * r, 3 * c);
      const double d = dist(b, p0);
      const bool on_border = r == 0 || r == 8 || c == 0 || c == 8;
      const double w = on_border ? 0.0 : 0.5 * (1.0 + std::cos(std::numbers::pi * std::min(1.0, d / radius)));
      SCOPED_TRACE("anchor " + std::to_string(r) + "," + std::to_string(c));
      EXPECT_NEAR(m.at(3 * r, 3 * c).x, b.x + dx * w, 1e-12);
      EXPECT_NEAR(m.at(3 * r, 3 * c).y, b.y + dy * w, 1e-12);
      (w > 0 ? moved_anchors : still_anchors)++;
    }
  }
  EXPECT_GT(moved_anchors, 0u);
  EXPECT_GT(still_anchors, 0u);

  // Outside the falloff radius and outside the rows and columns that corrections and
  // smoothing can reach, every control point is bit for bit the base.
  std::size_t untouched = 0;
  for (std::size_t r = 0; r < m.grid_height(); ++r) {
    for (std::size_t c = 0; c < m.grid_width(); ++c) {
      const bool in_band = r + 4 >= 3 * i && r <= 3 * i + 7 && c + 4 >= 3 * j && c <= 3 * j + 7;
      const Point& anchor = base.at(3 * m.anchor_row_of(r), 3 * m.anchor_column_of(c));
      if (in_band || dist(anchor, p0) < radius) continue;
      EXPECT_EQ(m.at(r, c), base.at(r, c)) << r << "," << c;
      ++untouched;
    }
  }
  EXPECT_GT(untouched, 300u);
}

// Off the patch centre the grabbed patch's own corner anchors follow at least by their
// share of the grabbed point, scaled by how far from the centre it lies. Fixture: the four
// corner anchors of the middle patch collapsed onto one spot away from the grabbed point,
// so the distance falloff gives them nothing and only that share moves them. The grab is
// deep enough (interior measure above 0.15) that no corner correction follows.
TEST(MeshDrag, PullCarriesPatchCornersByTheirShare) {
  BezierMesh base = BezierMesh::identity(0, 0, 300, 300, 3, 3);
  for (std::size_t r : {3u, 6u})
    for (std::size_t c : {3u, 6u}) base.at(r, c) = Point{150.0, 150.0};
  const double t = 0.2, s = 0.5;  // local parameters in the middle patch
  const double u = (1.0 + t) / 3.0, v = (1.0 + s) / 3.0;
  const Point p0 = base.eval(u, v);
  ASSERT_GT(dist(p0, Point{150.0, 150.0}), 1.8);  // beyond the falloff radius

  const auto b = [](double x) {
    return std::array<double, 4>{(1 - x) * (1 - x) * (1 - x), 3 * x * (1 - x) * (1 - x),
                                 3 * x * x * (1 - x), x * x * x};
  };
  const auto bu = b(t), bv = b(s);
  const double q = (bu[1] + bu[2]) * (bv[1] + bv[2]) / 0.5625;
  const double w_tl = (bu[0] + bu[1]) * (bv[0] + bv[1]);
  const double w_tr = (bu[2] + bu[3]) * (bv[0] + bv[1]);
  const double w_bl = (bu[0] + bu[1]) * (bv[2] + bv[3]);
  const double w_br = (bu[2] + bu[3]) * (bv[2] + bv[3]);

  const double dx = 12.0, dy = 30.0;
  BezierMesh m = base;
  m.pull(base.points, dx, dy, u, v);
  const struct {
    std::size_t r, c;
    double w;
  } corners[] = {{3, 3, w_tl}, {3, 6, w_tr}, {6, 3, w_bl}, {6, 6, w_br}};
  for (const auto& k : corners) {
    SCOPED_TRACE(std::to_string(k.r) + "," + std::to_string(k.c));
    const double omega = (1 - q) * k.w;
    EXPECT_NEAR(m.at(k.r, k.c).x, 150.0 + dx * omega, 1e-9);
    EXPECT_NEAR(m.at(k.r, k.c).y, 150.0 + dy * omega, 1e-9);
  }
}

TEST(MeshDrag, PullNeverMovesTheMeshCorners) {
  const BezierMesh base = random_mesh(kUs, kVs, 31);
  const std::pair<double, double> grabs[] = {{0.0, 0.0}, {1.0, 1.0},   {0.0, 1.0},  {1.0, 0.0},
                                             {0.02, 0.03}, {0.5, 0.0}, {0.0, 0.5},  {0.97, 0.99},
                                             {-0.4, 1.7}, {0.45, 0.45}};
  const std::size_t corners[] = {0, 9, 90, 99};
  for (auto [u, v] : grabs) {
    SCOPED_TRACE(std::to_string(u) + "," + std::to_string(v));
    BezierMesh m = base;
    m.pull(base.points, 35.0, -28.0, u, v);
    EXPECT_TRUE(m.is_valid());
    for (std::size_t k : corners) EXPECT_EQ(m.points[k], base.points[k]) << k;
  }
}

// Near the border of the parameter square the border anchors follow by the border
// nearness; deep inside they do not move at all.
TEST(MeshDrag, PullMovesBorderAnchorsOnlyNearTheBorder) {
  const BezierMesh base = BezierMesh::identity(0, 0, 300, 300, 3, 3);
  const auto border_anchor_moved = [&](double u, double v) {
    BezierMesh m = base;
    m.pull(base.points, 10.0, 10.0, u, v);
    bool moved = false;
    for (std::size_t r = 0; r <= 3; ++r)
      for (std::size_t c = 0; c <= 3; ++c)
        if ((r == 0 || r == 3 || c == 0 || c == 3) && m.at(3 * r, 3 * c) != base.at(3 * r, 3 * c))
          moved = true;
    return moved;
  };
  EXPECT_FALSE(border_anchor_moved(0.5, 0.5));
  EXPECT_FALSE(border_anchor_moved(0.12, 0.5));
  EXPECT_TRUE(border_anchor_moved(0.05, 0.5));
  EXPECT_TRUE(border_anchor_moved(0.5, 1.0));
}

// After a pull the handles beside each inner split anchor on the grid rows and columns of
// the smoothing band are collinear with it at distances in the span ratio.
TEST(MeshDrag, PullKeepsNearbySplitsSmooth) {
  const std::vector<double> us{0, 0.15, 0.4, 0.6, 0.8, 1};
  const std::vector<double> vs{0, 0.3, 0.45, 0.7, 1};
  const BezierMesh base = random_mesh(us, vs, 41);  // kinked everywhere to begin with
  BezierMesh m = base;
  m.pull(base.points, 15.0, 25.0, 0.5, 0.55);  // patch row 2, patch column 2
  const std::size_t i = 2, j = 2;
  std::size_t checked = 0;
  for (std::size_t k = 1; k + 1 < us.size(); ++k) {
    if (k + 1 < j || k > j + 2) continue;
    for (std::size_t ar = (i >= 1 ? i - 1 : 0); ar <= std::min(i + 2, vs.size() - 1); ++ar) {
      const std::size_t r = 3 * ar;
      EXPECT_LT(kink(m.at(r, 3 * k - 1), m.at(r, 3 * k), m.at(r, 3 * k + 1), us[k] - us[k - 1],
                     us[k + 1] - us[k]),
                1e-12)
          << "row " << r << " split " << k;
      ++checked;
    }
  }
  for (std::size_t k = 1; k + 1 < vs.size(); ++k) {
    if (k + 1 < i || k > i + 2) continue;
    for (std::size_t ac = (j >= 1 ? j - 1 : 0); ac <= std::min(j + 2, us.size() - 1); ++ac) {
      const std::size_t c = 3 * ac;
      EXPECT_LT(kink(m.at(3 * k - 1, c), m.at(3 * k, c), m.at(3 * k + 1, c), vs[k] - vs[k - 1],
                     vs[k + 1] - vs[k]),
                1e-12)
          << "column " << c << " split " << k;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10u);
  // A split line outside the band keeps its original kink.
  const double far = kink(base.at(0, 2), base.at(0, 3), base.at(0, 4), 0.15, 0.25);
  EXPECT_GT(far, 1e-3);
  EXPECT_EQ(m.at(0, 2), base.at(0, 2));
}

}  // namespace
}  // namespace brevanto
