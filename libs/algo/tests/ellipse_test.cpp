// The elliptical marquee against the exact area of ellipse and pixel: anti-aliased
// coverage stays within the sampling error of the area, pixels wholly inside or outside
// are exactly 255 or 0, hard edges follow the pixel centres, and whole tiles are shared.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "algo/selection/marquee.hpp"
#include "base/testing/scale.hpp"

namespace brevanto {
namespace ellipse_test {

using selection::marquee::ellipse_surface;

struct Geometry {
  double cx, cy, rx, ry;

  explicit Geometry(const Rect& e)
      : cx((double(e.x0) + e.x1) / 2), cy((double(e.y0) + e.y1) / 2),
        rx((double(e.x1) - e.x0) / 2), ry((double(e.y1) - e.y0) / 2) {}

  double q(double u, double v) const {
    const double du = (u - cx) / rx, dv = (v - cy) / ry;
    return du * du + dv * dv;
  }

  // The area of the ellipse inside the unit square at (x, y): 1 when all four corners
  // lie inside (the ellipse is convex), 0 when the square's nearest point lies outside,
  // otherwise the integral over u of the chord's overlap with [y, y + 1] (midpoint rule).
  double area(int x, int y) const {
    if (q(x, y) < 1 && q(x + 1, y) < 1 && q(x, y + 1) < 1 && q(x + 1, y + 1) < 1) return 1.0;
    const double nx = std::clamp(cx, double(x), double(x + 1));
    const double ny = std::clamp(cy, double(y), double(y + 1));
    if (q(nx, ny) >= 1) return 0.0;
    constexpr int kSteps = 2048;
    double sum = 0;
    for (int i = 0; i < kSteps; ++i) {
      const double u = x + (i + 0.5) / kSteps;
      const double t = 1 - ((u - cx) / rx) * ((u - cx) / rx);
      if (t <= 0) continue;
      const double h = ry * std::sqrt(t);
      sum += std::max(0.0, std::min(double(y + 1), cy + h) - std::max(double(y), cy - h));
    }
    return sum / kSteps;
  }
};

std::vector<std::uint8_t> bytes_of(const Surface& s, const Rect& r) { return s.to_interleaved(r); }

const std::set<int> kSampleBytes{0, 16, 32, 48, 64, 80, 96, 112, 128, 143, 159, 175, 191, 207, 223, 239, 255};

// Ellipses of every shape class: circles with whole and half-pixel centres, flat and
// tall ones, tiny ones, ones crossing tiles and the origin, and ones cut by the clip.
struct Case {
  Rect ellipse;
  Rect clip;
};
const Case kCases[] = {
    {{10, 10, 51, 51}, {0, 0, 100, 100}},     {{3, 4, 43, 44}, {0, 0, 64, 64}},
    {{0, 0, 61, 9}, {0, 0, 80, 20}},          {{5, -3, 12, 60}, {-10, -10, 40, 70}},
    {{7, 7, 10, 12}, {0, 0, 20, 20}},         {{-120, -40, 330, 290}, {-300, -300, 300, 300}},
    {{-20, 30, 700, 330}, {0, 0, 600, 320}},  {{0, 0, 2, 1}, {0, 0, 4, 4}},
};

TEST(EllipseTest, AntiAliasedCoverageFollowsTheArea) {
  for (std::size_t ci = 0; ci < std::size(kCases); ++ci) {
    if (!testing::keep_case(ci)) continue;
    const Case& c = kCases[ci];
    const Geometry g(c.ellipse);
    const Surface s = ellipse_surface(c.ellipse, c.clip, true);
    const Rect look{c.clip.x0 - 3, c.clip.y0 - 3, c.clip.x1 + 3, c.clip.y1 + 3};
    const std::vector<std::uint8_t> b = bytes_of(s, look);
    double covered = 0, exact = 0;
    std::size_t i = 0;
    for (int y = look.y0; y < look.y1; ++y)
      for (int x = look.x0; x < look.x1; ++x, ++i) {
        const int got = b[i];
        if (!c.clip.contains(x, y)) {
          ASSERT_EQ(got, 0) << "outside the clip at " << x << "," << y;
          continue;
        }
        const double a = g.area(x, y);
        ASSERT_TRUE(kSampleBytes.contains(got)) << got;
        if (a == 1.0) {
          ASSERT_EQ(got, 255) << x << "," << y;
        }
        if (a == 0.0) {
          ASSERT_EQ(got, 0) << x << "," << y;
        }
        // 16 samples on a 4 x 4 grid miss a straight edge's area by at most 1/8; the
        // curvature of the smallest ellipses here adds a little.
        ASSERT_NEAR(got / 255.0, a, 0.14) << ci << " at " << x << "," << y;
        covered += got / 255.0;
        exact += a;
      }
    // Sampling errors along the rim cancel: the totals agree to a small share of the
    // perimeter (Ramanujan's approximation).
    const double ra = g.rx, rb = g.ry;
    const double perimeter = M_PI * (3 * (ra + rb) - std::sqrt((3 * ra + rb) * (ra + 3 * rb)));
    EXPECT_NEAR(covered, exact, 0.5 + 0.01 * perimeter) << ci;
  }
}

TEST(EllipseTest, HardEdgesFollowThePixelCentres) {
  for (std::size_t ci = 0; ci < std::size(kCases); ++ci) {
    if (!testing::keep_case(ci)) continue;
    const Case& c = kCases[ci];
    const Geometry g(c.ellipse);
    const Surface s = ellipse_surface(c.ellipse, c.clip, false);
    const std::vector<std::uint8_t> b = bytes_of(s, c.clip);
    std::size_t i = 0;
    for (int y = c.clip.y0; y < c.clip.y1; ++y)
      for (int x = c.clip.x0; x < c.clip.x1; ++x, ++i) {
        ASSERT_TRUE(b[i] == 0 || b[i] == 255) << int(b[i]);
        const double qc = g.q(x + 0.5, y + 0.5);
        if (std::fabs(qc - 1) < 1e-5) continue;  // on the rim within float rounding
        ASSERT_EQ(b[i], qc < 1 ? 255 : 0) << ci << " at " << x << "," << y;
      }
  }
}

TEST(EllipseTest, EmptyAndOutsideGiveNoTiles) {
  EXPECT_TRUE(ellipse_surface(Rect{10, 10, 10, 40}, Rect{0, 0, 100, 100}, true).tiles.empty());
  EXPECT_TRUE(ellipse_surface(Rect{200, 0, 260, 50}, Rect{0, 0, 100, 100}, true).tiles.empty());
  EXPECT_TRUE(ellipse_surface(Rect{0, 0, 50, 50}, Rect{0, 0, 0, 0}, false).tiles.empty());
}

TEST(EllipseTest, OnePixelEllipse) {
  const Rect e{10, 10, 11, 11};
  EXPECT_EQ(bytes_of(ellipse_surface(e, Rect{0, 0, 20, 20}, true), Rect{9, 9, 12, 12}),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 191, 0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(ellipse_surface(e, Rect{0, 0, 20, 20}, false), Rect{9, 9, 12, 12}),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 0, 0, 0, 0}));
}

TEST(EllipseTest, InteriorTilesAreTheSharedSolidTile) {
  const Surface s = ellipse_surface(Rect{0, 0, 1000, 1000}, Rect{0, 0, 1200, 1200}, true);
  const TileRef* inner = s.tiles.find(TileCoord{1, 1});
  ASSERT_NE(inner, nullptr);
  for (auto [tx, ty] : {std::pair{2, 1}, {1, 2}, {2, 2}})
    EXPECT_EQ(s.tiles.find(TileCoord{tx, ty})->identity(), inner->identity());
  for (std::uint8_t b : inner->data()) ASSERT_EQ(b, 255);
  const TileRef* corner = s.tiles.find(TileCoord{0, 0});
  ASSERT_NE(corner, nullptr);
  EXPECT_NE(corner->identity(), inner->identity());
  const auto d = corner->data();
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[255 * 256 + 255], 255);
  EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](std::uint8_t b) { return b > 0 && b < 255; }));
  // Only the tiles the circle reaches exist: none beyond 1000 pixels.
  EXPECT_EQ(s.tile_bounds(), (Rect{0, 0, 1024, 1024}));

  // Larger than the clip: everything inside the clip is selected, nothing outside, and
  // the tiles wholly inside the clip are the one solid tile.
  const Rect clip{0, 0, 600, 300};
  const Surface big = ellipse_surface(Rect{-1000, -1000, 1600, 1300}, clip, true);
  EXPECT_EQ(big.content_bounds(), clip);
  const auto all = big.to_interleaved(clip);
  EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](std::uint8_t b) { return b == 255; }));
  EXPECT_EQ(big.tiles.size(), 6u);
  EXPECT_EQ(big.tiles.find(TileCoord{0, 0})->identity(), big.tiles.find(TileCoord{1, 0})->identity());
  EXPECT_NE(big.tiles.find(TileCoord{2, 0})->identity(), big.tiles.find(TileCoord{0, 0})->identity());
}

}  // namespace ellipse_test
}  // namespace brevanto
