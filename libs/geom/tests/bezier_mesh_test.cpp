/*
 * Checks the Bezier mesh through its public operations: building, evaluating, inverting,
 * splitting, transposing, comparing and storing. Most surface checks sample a shared parameter
 * list and compare with a closed formula, with the mesh before the edit, or with a separate
 * evaluator written here. Scattered meshes come from fixed seeds, so a failure can be repeated. A
 * later group feeds damaged meshes to the same operations and to a custom warp, and the last one
 * pins the JSON and debug texts.
 */
#include "geom/bezier_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geom/bezier_mesh_records.hpp"
#include "geom/warp.hpp"

namespace brevanto {
namespace bezier_mesh_test {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Tolerance for surfaces that are exact in real arithmetic: coordinates here stay below
// about 1000 pixels, and the fit and eval sums of 16 terms lose a few ulps each, so 1e-9
// absolute (about 1e-12 relative) is far above rounding and far below any real fault.
constexpr double kTol = 1e-9;

// A NaN coordinate fails here, since its difference is not within any tolerance; the surface
// checks therefore also reject NaN results.
void expect_near(const Point& a, const Point& b, double tol, const std::string& what = "") {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
}

// Independent evaluator: de Casteljau along u on each of the four rows of the patch,
// then along v; the patch is found with a plain search over the split list.
Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
// Three rounds of interpolation reduce four control points to three, two and one, with no
// Bernstein weights, so an error in a weight formula cannot hide in both evaluators.
Point casteljau(Point p0, Point p1, Point p2, Point p3, double t) {
  Point a = lerp(p0, p1, t), b = lerp(p1, p2, t), c = lerp(p2, p3, t);
  Point d = lerp(a, b, t), e = lerp(b, c, t);
  return lerp(d, e, t);
}
void find_patch(const std::vector<double>& s, double x, std::size_t& j, double& t) {
  x = std::min(1.0, std::max(0.0, x));
  // Searches from the last patch downwards and steps on while x is at or below the patch start.
  // With splits 0, 0.4, 1 and x = 0.4 it moves from patch 1 to patch 0, where t = 1, the same rule
  // that locate_span is held to below.
  j = s.size() - 2;
  while (j > 0 && x <= s[j]) --j;
  t = (x - s[j]) / (s[j + 1] - s[j]);
}
Point reference_eval(const BezierMesh& m, double u, double v) {
  std::size_t j, i;
  double t, s;
  find_patch(m.us, u, j, t);
  find_patch(m.vs, v, i, s);
  // Neighbouring patches share their border points, so n splits give 3n - 2 columns and patch (i,
  // j) starts at row 3i, column 3j. The mesh must have its full grid, because the pointer below is
  // not checked.
  const std::size_t w = 3 * m.us.size() - 2;
  Point rows[4];
  for (std::size_t r = 0; r < 4; ++r) {
    const Point* p = &m.points[(3 * i + r) * w + 3 * j];
    rows[r] = casteljau(p[0], p[1], p[2], p[3], t);
  }
  return casteljau(rows[0], rows[1], rows[2], rows[3], s);
}

// A valid mesh with the given splits whose control points are scattered randomly around
// the plain lattice over [0, 0, 400, 300], so no test passes by accident of symmetry.
BezierMesh random_mesh(std::vector<double> us, std::vector<double> vs, unsigned seed) {
  // The fit supplies the right number of points for the splits; only positions are disturbed
  // afterwards, by up to 20 in each direction, and the split lists stay as given.
  BezierMesh m = BezierMesh::fit(
      [](double u, double v) { return Point{400 * u, 300 * v}; }, std::move(us), std::move(vs));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-20.0, 20.0);
  for (Point& p : m.points) {
    p.x += d(rng);
    p.y += d(rng);
  }
  return m;
}

std::vector<double> sample_params() {
  // Holds both ends, values close to them, and numbers such as 0.1, 0.25 and 0.5 that are splits
  // in some of the tests, so parameters lying exactly on a split are sampled as well.
  return {0.0, 0.013, 0.1, 0.25, 1.0 / 3.0, 0.4, 0.5, 0.61, 0.75, 0.9, 0.999, 1.0};
}

TEST(BezierMesh, IdentityOverBoxIsEvenLatticeAndExact) {
  const BezierMesh m = BezierMesh::identity(0, 0, 300, 300, 3, 3);
  const std::vector<double> thirds{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0};
  EXPECT_EQ(m.us, thirds);
  EXPECT_EQ(m.vs, thirds);
  // Three patches a side need 3 * 3 + 1 = 10 points, hence 100 in total, spaced 300 / 9 apart.
  ASSERT_EQ(m.points.size(), 100u);
  EXPECT_EQ(m.grid_width(), 10u);
  EXPECT_EQ(m.grid_height(), 10u);
  EXPECT_TRUE(m.is_valid());
  for (std::size_t r = 0; r < 10; ++r)
    for (std::size_t c = 0; c < 10; ++c)
      expect_near(m.at(r, c), Point{c * 100.0 / 3.0, r * 100.0 / 3.0}, kTol);
  for (double u : sample_params())
    for (double v : sample_params()) expect_near(m.eval(u, v), Point{300 * u, 300 * v}, kTol);
}

TEST(BezierMesh, IdentityClampsPatchCounts) {
  struct Case {
    std::uint32_t cols, rows;
    std::size_t nu, nv;
  };
  // Split lists have one entry more than patches: 0 columns is raised to 1 patch and 2 splits,
  // while 200 or 65 is cut to 64 patches and 65 splits.
  for (const Case& c : {Case{0, 200, 2, 65}, Case{1, 1, 2, 2}, Case{64, 65, 65, 65},
                        Case{7, 3, 8, 4}}) {
    const BezierMesh m = BezierMesh::identity(-10, 5, 90, 55, c.cols, c.rows);
    EXPECT_EQ(m.us.size(), c.nu);
    EXPECT_EQ(m.vs.size(), c.nv);
    EXPECT_EQ(m.us.back(), 1.0);
    EXPECT_EQ(m.vs.back(), 1.0);
    for (std::size_t k = 0; k + 1 < m.vs.size(); ++k)
      EXPECT_EQ(m.vs[k], static_cast<double>(k) / static_cast<double>(m.vs.size() - 1));
    EXPECT_TRUE(m.is_valid());
  }
}

TEST(BezierMesh, FitReproducesAffineMapsExactly) {
  // Each affine map, over even and uneven splits, is reproduced everywhere on the surface
  // (not only at the samples), within kTol for coordinates up to about 1000.
  const std::vector<Affine> maps{
      Affine{{1, 0, 0, 1, 0, 0}},
      Affine{{400, 0, 0, 300, 0, 0}},
      Affine{{std::cos(0.7) * 250, std::sin(0.7) * 250, -std::sin(0.7) * 180,
              std::cos(0.7) * 180, 37.5, -12.25}},
      Affine{{120, 45, -60, 210, 300, 400}},  // shear
      Affine{{-500, 3, 7, -90, 1000, 2}},     // mirrored
  };
  // The last pair puts a patch 0.01 wide beside one 0.69 wide, so a fit that ignored the actual
  // spans and assumed even ones would miss.
  const std::vector<std::pair<std::vector<double>, std::vector<double>>> splits{
      {{0, 1}, {0, 1}},
      {{0, 0.5, 1}, {0, 1.0 / 3.0, 2.0 / 3.0, 1}},
      {{0, 0.05, 0.3, 0.31, 1}, {0, 0.9, 1}},
  };
  for (const Affine& a : maps) {
    for (const auto& [us, vs] : splits) {
      const BezierMesh m = BezierMesh::fit(
          [&](double u, double v) { return a.apply(Point{u, v}); }, us, vs);
      ASSERT_TRUE(m.is_valid());
      for (double u : sample_params())
        for (double v : sample_params()) expect_near(m.eval(u, v), a.apply(Point{u, v}), kTol);
    }
  }
}

TEST(BezierMesh, FitReproducesBicubicPolynomials) {
  // Cubic in u and in v separately (degree 6 in total): still exact on every patch.
  const auto f = [](double u, double v) {
    return Point{100 * u * u * u * v * v * v - 40 * u * u * v + 7 * v + 3,
                 -60 * u * v * v * v + 25 * u * u * u - 80 * v * v + 11};
  };
  // Within one patch a bicubic has 16 coefficients per coordinate, and the 4 x 4 samples determine
  // them all. That is why the surface must agree between the samples too.
  const BezierMesh m = BezierMesh::fit(f, {0, 0.2, 0.7, 1}, {0, 0.45, 1});
  for (double u : sample_params())
    for (double v : sample_params()) expect_near(m.eval(u, v), f(u, v), kTol);
}

TEST(BezierMesh, FitInterpolatesOtherMappingsAtPatchThirdsAndIsContinuous) {
  const auto f = [](double u, double v) {
    return Point{200 * std::sin(3 * u + v), 150 * std::cos(2 * v - u * u)};
  };
  const BezierMesh m = BezierMesh::fit(f, {0, 0.3, 1}, {0, 0.6, 0.8, 1});
  for (std::size_t i = 0; i + 1 < m.vs.size(); ++i)
    for (std::size_t j = 0; j + 1 < m.us.size(); ++j)
      for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) {
          // Thirds of the patch span: for the patch from 0.3 to 1, c = 1 gives 0.3 + 0.7 / 3,
          // about 0.533. At c = 0 the parameter is the split itself, which evaluation assigns to
          // the patch below, so the shared column is checked from both patches.
          const double u = m.us[j] + (m.us[j + 1] - m.us[j]) * c / 3;
          const double v = m.vs[i] + (m.vs[i + 1] - m.vs[i]) * k / 3;
          expect_near(m.eval(u, v), f(u, v), kTol);
        }
  // Across the inner split u = 0.3 the two patches meet.
  for (double v : sample_params()) expect_near(m.eval(0.3, v), m.eval(std::nextafter(0.3, 1.0), v), 1e-6);
}

TEST(BezierMesh, FitWithTooShortSplitListsGivesAMeshWithoutPoints) {
  const auto f = [](double u, double v) { return Point{u, v}; };
  for (auto [us, vs] : std::vector<std::pair<std::vector<double>, std::vector<double>>>{
           {{}, {0, 1}}, {{0}, {0, 1}}, {{0, 1}, {1}}}) {
    // Fewer than two splits in either direction enclose no patch, so the result must be an empty
    // mesh that reports itself invalid.
    const BezierMesh m = BezierMesh::fit(f, us, vs);
    EXPECT_TRUE(m.points.empty());
    EXPECT_FALSE(m.is_valid());
  }
}

TEST(BezierMesh, EvalMatchesIndependentDeCasteljauEvaluator) {
  const BezierMesh m = random_mesh({0, 0.25, 0.5, 1}, {0, 0.1, 1}, 7);
  for (double u : sample_params())
    for (double v : sample_params()) expect_near(m.eval(u, v), reference_eval(m, u, v), kTol);
}

TEST(BezierMesh, EvalClampsAndHitsCornersExactly) {
  const BezierMesh m = random_mesh({0, 0.4, 1}, {0, 0.5, 1}, 3);
  // Exact equality is intended: parameters outside the square must give the very same result as
  // the border, and corners must return the stored control points without rounding.
  EXPECT_EQ(m.eval(-5, 0.5), m.eval(0, 0.5));
  EXPECT_EQ(m.eval(0.3, 7), m.eval(0.3, 1));
  EXPECT_EQ(m.eval(0, 0), m.points.front());
  EXPECT_EQ(m.eval(1, 1), m.points.back());
  // u runs along columns and v along rows, so (1, 0) is the last point of the first row. Swapped
  // axes would pass the two corner checks above but fail here.
  EXPECT_EQ(m.eval(1, 0), m.at(0, m.grid_width() - 1));
}

TEST(BezierMesh, ParameterOnInnerSplitUsesPatchBelowAndMatchesNextPatch) {
  const BezierMesh m = random_mesh({0, 0.4, 1}, {0, 0.5, 1}, 5);
  EXPECT_EQ(locate_span(m.us, 0.4).index, 0u);
  EXPECT_EQ(locate_span(m.us, 0.4).local, 1.0);
  // At local parameter 1 the patch below gives its edge column, which the next patch
  // starts from: the anchor (0, 1) itself at v = 0.
  EXPECT_EQ(m.eval(0.4, 0.0), m.at(0, 3));
  expect_near(m.eval(0.4, 0.3), reference_eval(m, 0.4, 0.3), kTol);
  expect_near(m.eval(0.4, 0.3), m.eval(std::nextafter(0.4, 1.0), 0.3), 1e-9);
}

TEST(BezierMesh, LocateSpanRules) {
  const std::vector<double> s{0, 0.25, 0.5, 1};
  struct Case {
    double x;
    std::size_t j;
    double local;
  };
  // The splits and parameters are exact binary fractions, so the local values can be compared
  // without tolerance: 0.375 lies in patch 1 and gives (0.375 - 0.25) / 0.25 = 0.5.
  for (const Case& c : {Case{-1, 0, 0}, Case{0, 0, 0}, Case{0.125, 0, 0.5}, Case{0.25, 0, 1},
                        Case{0.375, 1, 0.5}, Case{0.75, 2, 0.5}, Case{1, 2, 1}, Case{3, 2, 1}}) {
    const MeshSpan r = locate_span(s, c.x);
    EXPECT_EQ(r.index, c.j) << c.x;
    EXPECT_EQ(r.local, c.local) << c.x;
  }
  // An empty span gives local parameter 0; a list with no entry >= x gives the last patch.
  EXPECT_EQ(locate_span(std::vector<double>{0, 0, 1}, 0).local, 0.0);
  EXPECT_EQ(locate_span(std::vector<double>{0, 0.2, 0.5}, 0.9).index, 1u);
  // Lists with no complete span still have to give a defined answer instead of reading past their
  // end.
  EXPECT_EQ(locate_span(std::vector<double>{}, 0.5).index, 0u);
  EXPECT_EQ(locate_span(std::vector<double>{0.3}, 0.5).local, 0.0);
}

TEST(BezierMesh, ParamAtInvertsEval) {
  const BezierMesh id = BezierMesh::identity(0, 0, 300, 300, 3, 3);
  const auto [u, v] = id.param_at(id.eval(0.3, 0.6));
  EXPECT_NEAR(u, 0.3, 1e-9);
  EXPECT_NEAR(v, 0.6, 1e-9);

  // A rotated, sheared box: the Jacobian is far from diagonal, and Newton on an affine
  // surface lands on the parameter in one step.
  const Affine rot{{std::cos(1.1) * 300, std::sin(1.1) * 300, -std::sin(1.1) * 200 + 150,
                    std::cos(1.1) * 200, 500, 40}};
  const BezierMesh turned = BezierMesh::fit(
      [&](double u, double v) { return rot.apply(Point{u, v}); }, {0, 0.35, 1}, {0, 0.5, 1});
  for (auto [pu, pv] : std::vector<std::pair<double, double>>{{0.3, 0.6}, {0.013, 0.77}, {0.9, 0.1}}) {
    const auto [qu, qv] = turned.param_at(turned.eval(pu, pv));
    EXPECT_NEAR(qu, pu, 1e-9);
    EXPECT_NEAR(qv, pv, 1e-9);
  }

  // A smoothly bent mesh: the refinement still lands on the parameter.
  const BezierMesh bent = BezierMesh::fit(
      [](double u, double v) {
        // The Jacobian determinant is 120000 + 3600 cos(3v) sin(2u), which stays at or above
        // 116400. The mapping therefore does not fold, and the parameter to recover is
        // unambiguous.
        return Point{400 * u + 30 * std::sin(3 * v), 300 * v + 20 * std::cos(2 * u)};
      },
      even_splits(4), even_splits(4));
  for (auto [pu, pv] : std::vector<std::pair<double, double>>{{0.3, 0.6}, {0.71, 0.12}, {0.5, 0.5}}) {
    const auto [qu, qv] = bent.param_at(bent.eval(pu, pv));
    EXPECT_NEAR(qu, pu, 1e-7);
    EXPECT_NEAR(qv, pv, 1e-7);
  }
}

TEST(BezierMesh, ParamAtStopsOnRightBorder) {
  const BezierMesh id = BezierMesh::identity(0, 0, 300, 300, 3, 3);
  // The target lies at 400 / 300 of the width, so u has to end exactly on 1 while v stays at 150 /
  // 300.
  const auto [u, v] = id.param_at(Point{400, 150});
  EXPECT_EQ(u, 1.0);
  EXPECT_EQ(v, 0.5);
  // Left of the box the Newton step overshoots below 0 and is clamped back.
  const auto [lu, lv] = id.param_at(Point{-100, 150});
  EXPECT_EQ(lu, 0.0);
  EXPECT_NEAR(lv, 0.5, 1e-9);
}

TEST(BezierMesh, ParamAtFirstOfEqualDistancesWins) {
  // A mesh collapsed to the origin: every lattice parameter is exactly as near, the first
  // one (0, 0) is kept and the singular derivative ends the refinement at once.
  BezierMesh m = BezierMesh::identity(0, 0, 10, 10, 2, 2);
  for (Point& p : m.points) p = Point{0, 0};
  const auto [u, v] = m.param_at(Point{7, 1});
  EXPECT_EQ(u, 0.0);
  EXPECT_EQ(v, 0.0);
}

TEST(BezierMesh, ParamAtWithNonFiniteTargetStaysInSquare) {
  const BezierMesh id = BezierMesh::identity(0, 0, 300, 300, 2, 2);
  for (Point p : {Point{kNaN, 10}, Point{kInf, 10}, Point{10, -kInf}}) {
    const auto [u, v] = id.param_at(p);
    // Only the range is promised for such targets, not a particular parameter. A NaN result would
    // fail as well, since both comparisons are false for it.
    EXPECT_TRUE(u >= 0 && u <= 1) << u;
    EXPECT_TRUE(v >= 0 && v <= 1) << v;
  }
}

TEST(BezierMesh, SplitKeepsSurfaceUnchanged) {
  struct Case {
    std::vector<double> us;
    double x;
    std::size_t inserted_at;
  };
  // The second value, 0.011, is just beyond the hundredth of the span below which a split is
  // refused; the last two check the insertion position among existing splits.
  for (const Case& c : {Case{{0, 1}, 0.5, 1}, Case{{0, 1}, 0.011, 1},
                        Case{{0, 0.2, 0.6, 1}, 0.45, 2}, Case{{0, 0.2, 0.6, 1}, 0.95, 3}}) {
    const BezierMesh before = random_mesh(c.us, {0, 0.3, 1}, 11);
    BezierMesh m = before;
    ASSERT_TRUE(m.split_u(c.x)) << c.x;
    EXPECT_EQ(m.us.size(), before.us.size() + 1);
    EXPECT_EQ(m.us[c.inserted_at], c.x);
    EXPECT_EQ(m.grid_width(), before.grid_width() + 3);
    EXPECT_TRUE(m.is_valid());
    for (double u : sample_params())
      for (double v : sample_params()) expect_near(m.eval(u, v), before.eval(u, v), kTol);
    // The other columns keep their points.
    const std::size_t c0 = 3 * (c.inserted_at - 1);
    // c0 is the first column of the patch that was cut. For 0.45 in {0, 0.2, 0.6, 1} it is 3:
    // columns 0 to 3 stay, old columns 6 to 9 move to 9 to 12, and only columns 4 to 8 are new.
    for (std::size_t r = 0; r < m.grid_height(); ++r) {
      for (std::size_t col = 0; col <= c0; ++col) EXPECT_EQ(m.at(r, col), before.at(r, col));
      for (std::size_t col = c0 + 3; col < before.grid_width(); ++col)
        EXPECT_EQ(m.at(r, col + 3), before.at(r, col));
    }
  }
}

TEST(BezierMesh, SplitOnOnePatchMeshGrowsRowsToSeven) {
  BezierMesh m = random_mesh({0, 1}, {0, 1}, 2);
  ASSERT_TRUE(m.split_u(0.5));
  EXPECT_EQ(m.us, (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(m.grid_width(), 7u);
  // One added split turns 4 columns into 7 while the 4 rows remain, giving 28 points.
  EXPECT_EQ(m.points.size(), 28u);
}

TEST(BezierMesh, SplitRefusals) {
  const BezierMesh before = random_mesh({0, 0.5, 1}, {0, 1}, 4);
  // Closer than 1/100 of the patch span to a split (the patch is 0.5 wide here), at an
  // existing split (local parameter 1), and at the ends of the square.
  for (double x : {0.004, 0.0049, 0.5, 0.996, 0.0, 1.0, -3.0, 9.0, kNaN}) {
    // Each attempt starts from a fresh copy, so the comparison shows that a refusal changes
    // neither the splits nor the points.
    BezierMesh m = before;
    EXPECT_FALSE(m.split_u(x)) << x;
    EXPECT_EQ(m, before) << x;
  }
  BezierMesh one = random_mesh({0, 1}, {0, 1}, 4);
  EXPECT_FALSE(one.split_u(0.004));
  // The limit is relative to the patch and inclusive: here the span is 1, so 0.01 is just
  // accepted. In the mesh above, 0.0049 is 0.0098 of its patch and is refused.
  EXPECT_TRUE(one.split_u(0.01));
}

TEST(BezierMesh, RemoveSplitRestoresPoints) {
  const BezierMesh before = random_mesh({0, 0.3, 1}, {0, 0.5, 1}, 9);
  for (double x : {0.1, 0.2, 0.65, 0.99}) {
    BezierMesh m = before;
    ASSERT_TRUE(m.split_u(x));
    // A split inserted before 0.3 takes index 1, one after it index 2.
    const std::size_t k = x < 0.3 ? 1 : 2;
    ASSERT_EQ(m.us[k], x);
    ASSERT_TRUE(m.remove_split_u(k));
    EXPECT_EQ(m.us, before.us);
    ASSERT_EQ(m.points.size(), before.points.size());
    // The two halves of a freshly split patch still describe one cubic, so joining them recovers
    // the old handles, though only up to rounding.
    for (std::size_t i = 0; i < m.points.size(); ++i) expect_near(m.points[i], before.points[i], 1e-9);
  }
}

TEST(BezierMesh, RemoveSplitKeepsOuterAnchorsOfUnrelatedPatches) {
  const BezierMesh before = random_mesh({0, 0.3, 1}, {0, 1}, 10);
  BezierMesh m = before;
  // This split was never inserted into a single cubic; its two sides are unrelated. Joining them
  // cannot keep the surface, so only the outer columns are compared, with old column 6 becoming
  // column 3.
  ASSERT_TRUE(m.remove_split_u(1));
  EXPECT_EQ(m.us, (std::vector<double>{0, 1}));
  EXPECT_TRUE(m.is_valid());
  for (std::size_t r = 0; r < m.grid_height(); ++r) {
    EXPECT_EQ(m.at(r, 0), before.at(r, 0));
    EXPECT_EQ(m.at(r, 3), before.at(r, 6));
  }
}

TEST(BezierMesh, RemoveSplitRefusesBorderIndices) {
  const BezierMesh before = random_mesh({0, 0.3, 0.6, 1}, {0, 1}, 1);
  // With four splits, 0 and 3 are the ends of the square, and 4 and 1000 lie past the list.
  for (std::size_t k : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{1000}}) {
    BezierMesh m = before;
    EXPECT_FALSE(m.remove_split_u(k)) << k;
    EXPECT_EQ(m, before);
  }
}

TEST(BezierMesh, TransposeSwapsRolesAndTwiceIsIdentity) {
  const BezierMesh before = random_mesh({0, 0.3, 1}, {0, 0.2, 0.5, 1}, 12);
  BezierMesh m = before;
  m.transpose();
  EXPECT_EQ(m.us, before.vs);
  EXPECT_EQ(m.vs, before.us);
  EXPECT_EQ(m.grid_width(), before.grid_height());
  // Sizes 7 by 10 become 10 by 7, so a transpose that kept the old row length would read a
  // different point here.
  EXPECT_EQ(m.at(4, 2), before.at(2, 4));
  for (double u : sample_params())
    for (double v : sample_params()) expect_near(m.eval(v, u), before.eval(u, v), kTol);
  m.transpose();
  EXPECT_EQ(m, before);
}

TEST(BezierMesh, SplitAlongVByTransposing) {
  const BezierMesh before = random_mesh({0, 0.5, 1}, {0, 1}, 13);
  BezierMesh m = before;
  // split_u only inserts columns; to insert a row, exchange the axes, split, and exchange them
  // back.
  m.transpose();
  ASSERT_TRUE(m.split_u(0.3));
  m.transpose();
  EXPECT_EQ(m.vs, (std::vector<double>{0, 0.3, 1}));
  for (double u : sample_params())
    for (double v : sample_params()) expect_near(m.eval(u, v), before.eval(u, v), kTol);
}

TEST(BezierMesh, MapPointsReplacesEveryPointInOrder) {
  const BezierMesh before = random_mesh({0, 0.5, 1}, {0, 1}, 14);
  const BezierMesh m = before.map_points([](const Point& p) { return Point{2 * p.x + 1, -p.y}; });
  EXPECT_EQ(m.us, before.us);
  EXPECT_EQ(m.vs, before.vs);
  ASSERT_EQ(m.points.size(), before.points.size());
  for (std::size_t i = 0; i < m.points.size(); ++i)
    EXPECT_EQ(m.points[i], (Point{2 * before.points[i].x + 1, -before.points[i].y}));
}

TEST(BezierMesh, AnchorOwnership) {
  const BezierMesh m = BezierMesh::identity(0, 0, 10, 10, 2, 3);  // W = 7, H = 10
  // An anchor owns its own column and the handle on each side: columns 2, 3 and 4 belong to anchor
  // 1. The border anchors have one neighbour only. Dragging relies on this when points follow
  // their anchor.
  const std::vector<std::size_t> cols{0, 0, 1, 1, 1, 2, 2};
  for (std::size_t c = 0; c < cols.size(); ++c) EXPECT_EQ(m.anchor_column_of(c), cols[c]) << c;
  const std::vector<std::size_t> rows{0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
  for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(m.anchor_row_of(r), rows[r]) << r;
}

TEST(BezierMesh, EqualityIsElementWiseAndNaNNeverEqual) {
  const BezierMesh a = random_mesh({0, 1}, {0, 1}, 15);
  BezierMesh b = a;
  EXPECT_EQ(a, b);
  // Moves one coordinate by the smallest possible step, so any tolerance in the comparison would
  // show.
  b.points[5].x = std::nextafter(b.points[5].x, 1e9);
  EXPECT_NE(a, b);
  BezierMesh n = a;
  n.points[0].y = kNaN;
  EXPECT_NE(n, n);
  BezierMesh shorter = a;
  shorter.points.pop_back();
  EXPECT_NE(a, shorter);
}

// ---- Invalid meshes --------------------------------------------------------------------

struct InvalidCase {
  const char* name;
  BezierMesh mesh;
};

std::vector<InvalidCase> invalid_meshes() {
  // Two patches a side give 7 x 7 = 49 points and three splits in each list; the edits below index
  // into these.
  const BezierMesh good = BezierMesh::identity(0, 0, 100, 100, 2, 2);
  std::vector<InvalidCase> cases;
  auto add = [&](const char* name, auto edit) {
    BezierMesh m = good;
    edit(m);
    cases.push_back({name, std::move(m)});
  };
  add("one point too few", [](BezierMesh& m) { m.points.pop_back(); });
  add("one point too many", [](BezierMesh& m) { m.points.push_back({}); });
  add("no points", [](BezierMesh& m) { m.points.clear(); });
  add("us with one entry", [](BezierMesh& m) { m.us = {0}; });
  add("us empty", [](BezierMesh& m) { m.us.clear(); });
  add("vs empty, no points", [](BezierMesh& m) { m.vs.clear(); m.points.clear(); });
  // These lists still have three entries, so the 49 points fit the grid and the refusal has to
  // come from the split values alone.
  add("us unsorted", [](BezierMesh& m) { m.us = {0, 1.2, 1}; });
  add("us repeated", [](BezierMesh& m) { m.us = {0, 0, 1}; });
  add("us not from 0", [](BezierMesh& m) { m.us = {0.1, 0.5, 1}; });
  add("vs beyond 1", [](BezierMesh& m) { m.vs = {0, 0.5, 1.5}; });
  add("us NaN", [](BezierMesh& m) { m.us[1] = kNaN; });
  add("vs infinite", [](BezierMesh& m) { m.vs[1] = kInf; });
  add("point NaN", [](BezierMesh& m) { m.points[8].x = kNaN; });
  add("point infinite", [](BezierMesh& m) { m.points[3].y = -kInf; });
  return cases;
}

TEST(BezierMesh, InvalidMeshesAreRefusedAndNeverCrash) {
  for (auto& [name, mesh] : invalid_meshes()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(mesh.is_valid());
    // The results are dropped: a damaged mesh may evaluate to anything, but the call must return.
    for (double u : {0.0, 0.2, 0.5, 1.0})
      for (double v : {0.0, 0.7, 1.0}) (void)mesh.eval(u, v);
    const auto [u, v] = mesh.param_at(Point{30, 40});
    EXPECT_TRUE(u >= 0 && u <= 1);
    EXPECT_TRUE(v >= 0 && v <= 1);
    BezierMesh m = mesh;
    EXPECT_FALSE(m.split_u(0.25));
    // Index 1 would be an ordinary inner split in the undamaged mesh, so the refusal is due to the
    // damage, not to the index.
    EXPECT_FALSE(m.remove_split_u(1));
    m.transpose();
    m.transpose();
    // Bitwise comparison: equality would fail on the NaN cases.
    EXPECT_EQ(to_string(m), to_string(mesh));
    (void)mesh.map_points([](const Point& p) { return p; });
    // The warp holds the mesh without it having been checked, so mapping, the identity test and
    // the conversion must cope with it too, including a position outside the bounds.
    Warp w;
    w.style = WarpStyle::Custom;
    w.bounds = {0, 0, 100, 100};
    w.mesh = mesh;
    (void)w.map(50, 50);
    (void)w.map(-10, 200);
    (void)w.is_identity();
    (void)w.to_mesh(3, 3);
  }
}

TEST(BezierMesh, MisshapenGridEvaluatesToNaN) {
  BezierMesh m = BezierMesh::identity(0, 0, 100, 100, 1, 1);
  // One patch needs 16 points and 15 remain, so evaluation has to report NaN in both coordinates.
  m.points.pop_back();
  const Point p = m.eval(0.5, 0.5);
  EXPECT_TRUE(std::isnan(p.x) && std::isnan(p.y));
}

// ---- Stored form -----------------------------------------------------------------------

std::string sixteen_points(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ",";
    // Writes the first n points of a lattice four wide, row by row, whatever n is: entry 6 becomes
    // [2,1]. Asking for 15 gives a list one short of a single patch.
    s += "[" + std::to_string(i % 4) + "," + std::to_string(i / 4) + "]";
  }
  return s;
}

TEST(BezierMeshJson, WritesObjectWithPointPairs) {
  BezierMesh m;
  m.us = {0, 1};
  m.vs = {0, 0.5, 1};
  // Two points do not fit splits that call for 4 x 7 = 28, so this also shows that writing does
  // not depend on a valid mesh.
  m.points = {{1.5, -2}, {3, 4}};
  EXPECT_EQ(record::to_text(m), R"({"us":[0.0,1.0],"vs":[0.0,0.5,1.0],"points":[[1.5,-2.0],[3.0,4.0]]})");
}

TEST(BezierMeshJson, RoundTrips) {
  const BezierMesh m = random_mesh({0, 0.1, 0.55, 1}, {0, 1.0 / 3.0, 1}, 21);
  for (bool pretty : {false, true}) {
    auto back = record::read_text<BezierMesh>(record::to_text(m, pretty));
    ASSERT_TRUE(back) << back.error().message();
    // Exact equality means the text must carry each number without losing a bit, 1.0 / 3.0
    // included.
    EXPECT_EQ(*back, m);
  }
  auto via_value = record::read_value<BezierMesh>(record::to_value(m));
  ASSERT_TRUE(via_value);
  EXPECT_EQ(*via_value, m);
}

TEST(BezierMeshJson, ReadsIntegersAndDoesNotCheckValidity) {
  auto ok = record::read_text<BezierMesh>(R"({"us":[0,1],"vs":[0,1],"points":[)" + sixteen_points(16) + "]}");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_TRUE(ok->is_valid());
  EXPECT_EQ(ok->points[6], (Point{2, 1}));

  // Fields may come in any order and an unknown one is skipped. The missing point is no reading
  // error; it shows only when is_valid is asked.
  auto short_mesh = record::read_text<BezierMesh>(R"({"points":[)" + sixteen_points(15) + R"(],"vs":[0,1],"us":[0,1],"extra":{"a":[1]}})");
  ASSERT_TRUE(short_mesh) << short_mesh.error().message();
  EXPECT_FALSE(short_mesh->is_valid());

  // Without field names the order counts: us, vs, then points.
  auto array_form = record::read_text<BezierMesh>("[[0,1],[0,1],[" + sixteen_points(16) + "]]");
  ASSERT_TRUE(array_form) << array_form.error().message();
  EXPECT_EQ(*array_form, *ok);
}

TEST(BezierMeshJson, RefusesMalformedInput) {
  struct Case {
    std::string text;
    std::string message;  // empty: any error
  };
  // The first four entries show that a point must be an array of exactly two numbers. Where a
  // message is given it must match word for word, so rewording an error means changing this table.
  const std::vector<Case> cases{
      {R"({"us":[0,1],"vs":[0,1],"points":[[1,2,3]]})", ""},
      {R"({"us":[0,1],"vs":[0,1],"points":[{"x":1,"y":2}]})", ""},
      {R"({"us":[0,1],"vs":[0,1],"points":[[1]]})", ""},
      {R"({"us":[0,1],"vs":[0,1],"points":[[1,null]]})", ""},
      {R"({"us":[0,"a"],"vs":[0,1],"points":[]})", ""},
      {R"({"us":[0,1],"vs":[0,1]})", "missing field `points`"},
      {R"({"vs":[0,1],"points":[]})", "missing field `us`"},
      {R"({"us":[0,1],"us":[0,1],"vs":[0,1],"points":[]})", "duplicate field `us`"},
      {R"([[0,1],[0,1]])", "invalid length 2, expected struct BezierMesh with 3 elements"},
      {R"([[0,1],[0,1],[],[]])", "invalid length 4, expected fewer elements in array"},
      {R"("mesh")", "invalid type: string \"mesh\", expected struct BezierMesh"},
  };
  for (const Case& c : cases) {
    auto r = record::read_text<BezierMesh>(c.text);
    ASSERT_FALSE(r) << c.text;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().msg, c.message) << c.text;
    }
  }
}

TEST(BezierMeshJson, NonFiniteCoordinateCannotBeReadBack) {
  BezierMesh m = BezierMesh::identity(0, 0, 10, 10, 1, 1);
  m.points[2].x = kNaN;
  const std::string text = record::to_text(m);
  // NaN is written as null without any error, and null is refused as a coordinate, so such a mesh
  // can be stored but not loaded again.
  EXPECT_NE(text.find("[null,"), std::string::npos) << text;
  EXPECT_FALSE(record::read_text<BezierMesh>(text));
}

TEST(BezierMesh, DebugText) {
  BezierMesh m;
  m.us = {0, 1};
  m.vs = {0, 1};
  m.points = {{1.5, kNaN}};
  // Unlike JSON, the debug text spells out NaN, which lets the damaged-mesh test compare meshes
  // that are unequal even to themselves.
  EXPECT_EQ(to_string(m), "BezierMesh { us: [0.0, 1.0], vs: [0.0, 1.0], points: [[1.5, NaN]] }");
}

}  // namespace
}  // namespace brevanto
