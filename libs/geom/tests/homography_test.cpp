// The projective geometry of four-corner transforms, against independent checks: the
// corners land where they were sent, the centre lands on the diagonals' intersection
// (computed here by line intersection), products and inverses agree with point-by-point
// mapping, and a table of convex, reversed, flat and non-finite quads.
#include "geom/homography.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace brevanto {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The intersection of the lines a-b and c-d.
std::array<double, 2> meet(const std::array<double, 2>& a, const std::array<double, 2>& b,
                           const std::array<double, 2>& c, const std::array<double, 2>& d) {
  const double r[2] = {b[0] - a[0], b[1] - a[1]}, s[2] = {d[0] - c[0], d[1] - c[1]};
  const double t = ((c[0] - a[0]) * s[1] - (c[1] - a[1]) * s[0]) / (r[0] * s[1] - r[1] * s[0]);
  return {a[0] + t * r[0], a[1] + t * r[1]};
}

TEST(Homography, RectToQuadSendsEveryCornerAndTheCentreWhereTheyBelong) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-30.0, 30.0);
  for (int trial = 0; trial < 50; ++trial) {
    const double x0 = jitter(rng), y0 = jitter(rng), x1 = x0 + 40 + jitter(rng) + 30, y1 = y0 + 50 + jitter(rng) + 30;
    const Quad q{{{100 + jitter(rng), 100 + jitter(rng)},
                  {300 + jitter(rng), 100 + jitter(rng)},
                  {300 + jitter(rng), 300 + jitter(rng)},
                  {100 + jitter(rng), 300 + jitter(rng)}}};
    const auto h = Homography::rect_to_quad(x0, y0, x1, y1, q);
    ASSERT_TRUE(h);
    const std::array<std::array<double, 2>, 4> corners{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto p = h->map(corners[i][0], corners[i][1]);
      EXPECT_NEAR(p[0], q[i][0], 1e-9);
      EXPECT_NEAR(p[1], q[i][1], 1e-9);
    }
    const auto c = h->map((x0 + x1) / 2, (y0 + y1) / 2);
    const auto want = meet(q[0], q[2], q[1], q[3]);
    EXPECT_NEAR(c[0], want[0], 1e-9);
    EXPECT_NEAR(c[1], want[1], 1e-9);
    // The inverse undoes it, and products map like the two maps in turn.
    const auto inv = h->inverse();
    ASSERT_TRUE(inv);
    const Homography id = Homography::mul(*h, *inv);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(id.m[k], Homography{}.m[k], 1e-9) << k;
    const Homography g{{1.2, 0.1, 3, -0.2, 0.9, 4, 1e-4, -2e-4, 1}};
    const auto direct = g.map(h->map(17, 23)[0], h->map(17, 23)[1]);
    const auto composed = Homography::mul(g, *h).map(17, 23);
    EXPECT_NEAR(direct[0], composed[0], 1e-9);
    EXPECT_NEAR(direct[1], composed[1], 1e-9);
  }
}

TEST(Homography, IdentityAffineAndDegenerateCases) {
  const auto id = Homography::rect_to_quad(0, 0, 100, 50, Quad{{{0, 0}, {100, 0}, {100, 50}, {0, 50}}});
  ASSERT_TRUE(id);
  EXPECT_EQ(id->m, Homography{}.m);
  // A parallelogram stays affine exactly; a second difference of 1e-11 goes projective.
  const auto par = Homography::rect_to_quad(0, 0, 10, 10, Quad{{{0, 0}, {10, 2}, {13, 12}, {3, 10}}});
  ASSERT_TRUE(par);
  EXPECT_EQ(par->m[6], 0.0);
  EXPECT_EQ(par->m[7], 0.0);
  const auto near = Homography::rect_to_quad(0, 0, 10, 10, Quad{{{0, 0}, {10, 0}, {10, 10 + 1e-11}, {0, 10}}});
  ASSERT_TRUE(near);
  EXPECT_NE(near->m[6] == 0.0 && near->m[7] == 0.0, true);
  // Empty rectangles and collinear corners give none.
  const Quad sq{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  EXPECT_FALSE(Homography::rect_to_quad(5, 0, 5, 10, sq));
  EXPECT_FALSE(Homography::rect_to_quad(0, 10, 5, 9, sq));
  EXPECT_FALSE(Homography::rect_to_quad(0, 0, 10, 10, Quad{{{0, 0}, {10, 0}, {20, 0}, {30, 0}}}));
  // The determinant tolerance is absolute: a valid tiny scale has no inverse.
  EXPECT_FALSE((Homography{{1e-7, 0, 0, 0, 1e-6, 0, 0, 0, 1}}.inverse()));
  EXPECT_TRUE((Homography{{1e-5, 0, 0, 0, 1e-6, 0, 0, 0, 1}}.inverse()));
}

TEST(Homography, ConvexQuadTable) {
  const double nan = std::nan("");
  // A corner of 179.95 degrees: the middle of the top edge pushed out by tan(0.025°)·50.
  const double bump = 50.0 * std::tan(0.025 * 3.14159265358979 / 180.0);
  struct Case {
    const char* name;
    Quad q;
    bool convex;
  };
  const std::vector<Case> cases = {
      {"unit square", {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, true},
      {"trapezoid", {{{50, 0}, {150, 0}, {200, 50}, {0, 50}}}, true},
      {"counter-clockwise", {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}}, false},
      {"179.95 degrees", {{{0, 0}, {50, -bump}, {100, 0}, {50, 50}}}, false},
      {"bow-tie", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, false},
      {"infinite", {{{0, 0}, {kInf, 0}, {10, 10}, {0, 10}}}, false},
      {"NaN", {{{0, 0}, {10, 0}, {10, nan}, {0, 10}}}, false},
      {"area 0.9", {{{0, 0}, {9, 0}, {9, 0.1}, {0, 0.1}}}, false},
      {"three collinear", {{{0, 0}, {5, 0}, {10, 0}, {5, 5}}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(convex_quad(c.q), c.convex) << c.name;
}

TEST(Homography, QuadToRectAndQuadSize) {
  const Quad trap{{{50, 0}, {150, 0}, {200, 50}, {0, 50}}};
  const auto h = quad_to_rect(trap, 120, 60);
  ASSERT_TRUE(h);
  const auto c2 = h->map(200, 50);
  EXPECT_NEAR(c2[0], 120, 1e-9);
  EXPECT_NEAR(c2[1], 60, 1e-9);
  EXPECT_FALSE(quad_to_rect(trap, 0, 60));
  EXPECT_FALSE(quad_to_rect(trap, 10, -1));
  EXPECT_FALSE(quad_to_rect(trap, 10, kInf));
  EXPECT_FALSE(quad_to_rect(Quad{{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, 10, 10));
  EXPECT_EQ(quad_size(Quad{{{0, 0}, {300, 0}, {300, 200}, {0, 200}}}), (std::pair<double, double>{300, 200}));
  const auto [w, hh] = quad_size(trap);
  EXPECT_DOUBLE_EQ(w, 150);
  EXPECT_NEAR(hh, 50 * std::sqrt(2.0), 1e-12);
}

}  // namespace
}  // namespace brevanto
