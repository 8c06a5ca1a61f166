// Feathering against a brute-force Gaussian: the normalised kernel of reach ceil(3 sigma)
// applied along rows and columns in double precision, everything outside the rectangle 0.
// Tap kernels agree to float rounding; fitted cosine kernels within the fit's error limit
// per pass. Uniform areas stay exact with the cosine form, and the radius rules hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "algo/selection/feather.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace feather_test {

using selection::feather;

// A result as a plain vector, to compare with an input.
std::vector<float> plain(const UninitVector<float>& v) { return {v.begin(), v.end()}; }

std::vector<double> gaussian(double sigma) {
  const int r = static_cast<int>(std::ceil(3.0f * static_cast<float>(sigma)));
  std::vector<double> w(2 * r + 1);
  double norm = 0;
  for (int k = -r; k <= r; ++k) norm += std::exp(-double(k) * k / (2 * sigma * sigma));
  for (int k = -r; k <= r; ++k) w[k + r] = std::exp(-double(k) * k / (2 * sigma * sigma)) / norm;
  return w;
}

std::vector<double> reference(const std::vector<float>& m, int w, int h, double sigma) {
  const std::vector<double> g = gaussian(sigma);
  const int r = static_cast<int>(g.size() / 2);
  std::vector<double> rows(m.size(), 0.0), out(m.size(), 0.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int k = -r; k <= r; ++k)
        if (x + k >= 0 && x + k < w) s += g[k + r] * m[y * w + x + k];
      rows[y * w + x] = s;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int k = -r; k <= r; ++k)
        if (y + k >= 0 && y + k < h) s += g[k + r] * rows[(y + k) * w + x];
      out[y * w + x] = s;
    }
  return out;
}

// Soft-edged shapes: rectangles of full coverage, a disc with an anti-aliased rim, noise.
std::vector<float> shapes(int w, int h, unsigned seed, bool touch_edges) {
  std::mt19937 rng(seed);
  std::vector<float> m(static_cast<std::size_t>(w) * h, 0.0f);
  auto at = [&](int x, int y) -> float& { return m[static_cast<std::size_t>(y) * w + x]; };
  for (int i = 0; i < 3; ++i) {
    const int x0 = touch_edges && i == 0 ? 0 : static_cast<int>(rng() % (w / 2));
    const int y0 = static_cast<int>(rng() % (h / 2));
    const int x1 = std::min(w, x0 + 5 + static_cast<int>(rng() % (w / 2)));
    const int y1 = touch_edges && i == 0 ? h : std::min(h, y0 + 5 + static_cast<int>(rng() % (h / 2)));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) at(x, y) = 1.0f;
  }
  const double cx = w * 0.6, cy = h * 0.4, rad = std::min(w, h) / 4.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const float disc = static_cast<float>(std::clamp(rad - d + 0.5, 0.0, 1.0));
      at(x, y) = std::max(at(x, y), disc);
    }
  testing::UniformFloat u(0.0f, 1.0f);
  for (int i = 0; i < w * h / 40; ++i) at(static_cast<int>(rng() % w), static_cast<int>(rng() % h)) = u(rng);
  return m;
}

TEST(FeatherTest, MatchesTheBruteForceGaussian) {
  struct Case {
    int w, h;
    float radius;
    bool touch_edges;
    double tolerance;
  };
  // Tap kernels (sigma up to 4) are exact but for float rounding; longer kernels are
  // fitted series whose summed error over a window is at most 0.6 / 255 per pass.
  const double fitted = 2 * 0.6 / 255 + 1e-5;
  const Case cases[] = {
      {97, 83, 0.7f, false, 2e-6},   {97, 83, 2.5f, true, 2e-6},   {130, 70, 4.0f, false, 2e-6},
      {130, 90, 6.0f, true, fitted}, {200, 150, 15.0f, false, fitted}, {70, 300, 9.5f, true, fitted},
      {64, 40, 40.0f, false, fitted},
  };
  double worst_fit = 0;
  for (std::size_t ci = 0; ci < std::size(cases); ++ci) {
    if (!testing::keep_case(ci)) continue;
    const Case& c = cases[ci];
    const std::vector<float> m = shapes(c.w, c.h, static_cast<unsigned>(ci + 1), c.touch_edges);
    const auto got = feather(m, c.w, c.h, c.radius);
    const std::vector<double> want = reference(m, c.w, c.h, c.radius);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_NEAR(got[i], want[i], c.tolerance) << "case " << ci << " pixel " << i % c.w << "," << i / c.w;
      ASSERT_FALSE(got[i] != 0.0f && std::fabs(got[i]) < 1e-7f) << got[i];
      if (c.tolerance > 1e-4) worst_fit = std::max(worst_fit, std::fabs(got[i] - want[i]));
    }
  }
  RecordProperty("worst_fitted_error", std::to_string(worst_fit));
}

TEST(FeatherTest, UniformAreasStayExactWithTheFittedKernel) {
  const int w = 300, h = 260;
  std::vector<float> m(static_cast<std::size_t>(w) * h, 0.0f);
  for (int y = 40; y < 220; ++y)
    for (int x = 30; x < 270; ++x) m[static_cast<std::size_t>(y) * w + x] = 1.0f;
  const auto out = feather(m, w, h, 8.0f);  // reach 24
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float v = out[static_cast<std::size_t>(y) * w + x];
      const bool deep = x >= 30 + 25 && x < 270 - 25 && y >= 40 + 25 && y < 220 - 25;
      const bool far = x < 30 - 25 || x >= 270 + 25 || y < 40 - 25 || y >= 220 + 25;
      if (deep) {
        ASSERT_EQ(v, 1.0f) << x << "," << y;
      }
      if (far) {
        ASSERT_EQ(v, 0.0f) << x << "," << y;
      }
    }
}

TEST(FeatherTest, TheCanvasEdgeFadesToTheOutside) {
  const int w = 20, h = 16;
  const auto out = feather(std::vector<float>(w * h, 1.0f), w, h, 1.0f);
  // The weights of offsets 0..3 of the sigma-1 kernel, which reaches 3 pixels.
  const double e1 = std::exp(-0.5), e2 = std::exp(-2.0), e3 = std::exp(-4.5);
  const double edge = (1 + e1 + e2 + e3) / (1 + 2 * (e1 + e2 + e3));
  EXPECT_NEAR(edge, 0.6995, 1e-4);
  EXPECT_NEAR(out[10], edge, 1e-6);
  EXPECT_NEAR(out[8 * w], edge, 1e-6);
  EXPECT_NEAR(out[0], edge * edge, 1e-6);
  EXPECT_NEAR(out[w * h - 1], 0.4893, 1e-4);
  EXPECT_NEAR(out[8 * w + 10], 1.0, 1e-6);
}

TEST(FeatherTest, RadiusAndSizeRules) {
  const int w = 12, h = 9;
  std::vector<float> m(w * h, 0.0f);
  m[4 * w + 5] = 1.0f;
  m[4 * w + 6] = 0.5f;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float r : {0.05f, 0.0f, -2.0f, nan, -inf, 0.0999999f})
    EXPECT_EQ(plain(feather(m, w, h, r)), m) << r;
  EXPECT_EQ(plain(feather(m, w + 1, h, 3.0f)), m);
  EXPECT_EQ(plain(feather(m, 0, h, 3.0f)), m);
  EXPECT_TRUE(feather({}, 0, 0, 3.0f).empty());
  const std::vector<float> zeros(w * h, 0.0f);
  EXPECT_EQ(plain(feather(zeros, w, h, 3.0f)), zeros);
  // 0.1 blurs with reach 1: its outer taps are about 2e-22, so nothing visible changes.
  const auto tiny = feather(m, w, h, 0.1f);
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_NEAR(tiny[i], m[i], 1e-6);
  // +inf is sigma 100000 (and so are larger radii).
  EXPECT_EQ(feather(m, w, h, inf), feather(m, w, h, 100000.0f));
  EXPECT_EQ(feather(m, w, h, 3e5f), feather(m, w, h, 100000.0f));
}

TEST(FeatherTest, LargeMasksAtTheTestScale) {
  // A wide feather over a large canvas crossing many strips, checked against the brute
  // force at a lattice of pixels (a direct two-dimensional sum per pixel).
  const int side = static_cast<int>(testing::scaled(1200, 300));
  const float radius = 20.0f;
  const std::vector<float> m = shapes(side, side, 77, true);
  const auto out = feather(m, side, side, radius);
  const std::vector<double> g = gaussian(radius);
  const int r = static_cast<int>(g.size() / 2);
  const double tolerance = 2 * 0.6 / 255 + 1e-5;
  for (int y = 0; y < side; y += 23)
    for (int x = 0; x < side; x += 19) {
      double want = 0;
      for (int dy = -r; dy <= r; ++dy) {
        if (y + dy < 0 || y + dy >= side) continue;
        for (int dx = -r; dx <= r; ++dx)
          if (x + dx >= 0 && x + dx < side)
            want += g[dy + r] * g[dx + r] * m[static_cast<std::size_t>(y + dy) * side + x + dx];
      }
      ASSERT_NEAR(out[static_cast<std::size_t>(y) * side + x], want, tolerance) << x << "," << y;
    }
}

}  // namespace feather_test
}  // namespace brevanto
