// The selection blur's kernel (taps against the Gaussian formula, the cosine fit against
// its error limit recomputed here), the frame's bounds, growth and strips, and the frame's
// passes against a plain two-pass loop over the whole mask.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "algo/selection/blur.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace blur_kernel_test {

using selection_blur::Bounds;
using selection_blur::Kernel;

// The Gaussian weight of offset k, normalised over the full reach r.
double gauss(int k, int r, double sigma) {
  double norm = 1;
  for (int i = 1; i <= r; ++i) norm += 2 * std::exp(-double(i) * i / (2 * sigma * sigma));
  return std::exp(-double(k) * k / (2 * sigma * sigma)) / norm;
}

TEST(BlurKernelTest, TapListsAreTheNormalisedGaussian) {
  const struct {
    std::uint32_t r, len;
    double sigma;
    std::size_t taps;
  } cases[] = {
      {0, 100, 5.0, 1}, {0, 0, 0.5, 1},  {3, 1, 1.0, 1},  {3, 0, 1.0, 1},  {3, 4, 1.0, 7},
      {3, 50, 1.0, 7},  {12, 13, 4.0, 25}, {12, 5, 4.0, 9}, {2, 100, 0.6, 5},
  };
  for (const auto& c : cases) {
    const Kernel k = Kernel::create(c.r, c.len, c.sigma);
    const auto* taps = k.taps();
    ASSERT_NE(taps, nullptr) << c.r << " " << c.len;
    ASSERT_EQ(taps->size(), c.taps);
    const int n = static_cast<int>(c.taps / 2);
    for (int i = 0; i < static_cast<int>(c.taps); ++i) {
      const double want = c.r == 0 ? 1.0 : gauss(i - n, static_cast<int>(c.r), c.sigma);
      EXPECT_NEAR((*taps)[i], want, 1e-7) << c.r << " " << c.len << " tap " << i;
    }
  }
  // The values the formula gives for sigma 1, reach 3.
  const Kernel seven = Kernel::create(3, 4, 1.0);
  const double expect[] = {0.004433, 0.054006, 0.242036, 0.399050, 0.242036, 0.054006, 0.004433};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR((*seven.taps())[i], expect[i], 5e-7);
  const Kernel one = Kernel::create(3, 1, 1.0);
  EXPECT_NEAR((*one.taps())[0], 0.39905, 5e-6);
}

// Half the summed absolute error of the series over the window -n..n, from the fields.
double fit_error(const selection_blur::CosineKernel& k, int r, double sigma) {
  const int n = static_cast<int>(k.half_width);
  double err = 0;
  for (int i = -n; i <= n; ++i) {
    double v = k.coeffs[0];
    for (int j = 0; j < 5; ++j) v += k.coeffs[j + 1] * std::cos((j + 1) * M_PI / (n + 1) * i);
    err += std::fabs(v - gauss(i, r, sigma));
  }
  return err / 2;
}

TEST(BlurKernelTest, LongKernelsAreFittedCosineSeries) {
  // n = 13 is the first half-width that tries the fit.
  EXPECT_NE(Kernel::create(13, 100, 13 / 3.0).cosine(), nullptr);
  for (double sigma : {4.5, 6.0, 10.0, 25.0, 80.0}) {
    const int r = static_cast<int>(std::ceil(3 * sigma));
    const Kernel k = Kernel::create(r, 10 * r, sigma);
    const auto* c = k.cosine();
    ASSERT_NE(c, nullptr) << sigma;
    EXPECT_EQ(c->half_width, static_cast<std::uint32_t>(r));
    EXPECT_LT(fit_error(*c, r, sigma), 0.00046) << sigma;
    const double n = r;
    for (int j = 0; j < 5; ++j) {
      const double w = (j + 1) * M_PI / (n + 1);
      EXPECT_NEAR(c->freqs[j], w, 1e-15);
      EXPECT_NEAR(c->step_cos[j], std::cos(w), 1e-15);
      EXPECT_NEAR(c->step_sin[j], std::sin(w), 1e-15);
      EXPECT_NEAR(c->edge_cos[j], std::cos(w * n), 1e-12);
      EXPECT_NEAR(c->edge_sin[j], std::sin(w * n), 1e-12);
      double gain = 0;
      for (int i = -r; i <= r; ++i) gain += std::cos(w * i);
      EXPECT_NEAR(c->gains[j], gain, 1e-9);
    }
  }
  const Kernel ten_kernel = Kernel::create(30, 1000, 10.0);
  const auto* ten = ten_kernel.cosine();
  ASSERT_NE(ten, nullptr);
  EXPECT_NEAR(fit_error(*ten, 30, 10.0), 0.00026, 0.00002);
  // A window cut short by a small region misses the limit and falls back to 51 taps.
  const Kernel cut = Kernel::create(60, 26, 20.0);
  ASSERT_NE(cut.taps(), nullptr);
  EXPECT_EQ(cut.taps()->size(), 51u);
}

TEST(BlurKernelTest, NonZeroBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::size_t w = 7, h = 5;
  std::vector<float> m(w * h, 0.0f);
  EXPECT_FALSE(selection_blur::nonzero_bounds(m, w, h));
  m[2 * w + 3] = -0.0f;
  EXPECT_FALSE(selection_blur::nonzero_bounds(m, w, h));
  m[2 * w + 3] = 0.25f;
  EXPECT_EQ(selection_blur::nonzero_bounds(m, w, h), (Bounds{3, 4, 2, 3}));
  m[4 * w + 0] = nan;
  m[1 * w + 6] = -1.0f;
  EXPECT_EQ(selection_blur::nonzero_bounds(m, w, h), (Bounds{0, 7, 1, 5}));
}

TEST(BlurKernelTest, GrowthIsClampedToTheRectangle) {
  EXPECT_EQ(selection_blur::grow(Bounds{50, 51, 40, 41}, 6, 100, 100), (Bounds{44, 57, 34, 47}));
  EXPECT_EQ(selection_blur::grow(Bounds{3, 98, 0, 10}, 6, 100, 12), (Bounds{0, 100, 0, 12}));
  const std::size_t big = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(selection_blur::grow(Bounds{3, 9, 3, 9}, big, 100, 12), (Bounds{0, 100, 0, 12}));
}

TEST(BlurKernelTest, StripsCoverTheRegionInOrder) {
  for (std::size_t rw : {1u, 63u, 64u, 65u, 200u}) {
    std::vector<std::size_t> widths;
    const auto out = selection_blur::strips(rw, [&](std::size_t i) {
      return std::vector<float>(std::min<std::size_t>(64, rw - 64 * i), static_cast<float>(i));
    });
    ASSERT_EQ(out.size(), (rw + 63) / 64);
    std::size_t total = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].front(), static_cast<float>(i));
      total += out[i].size();
    }
    EXPECT_EQ(total, rw);
  }
}

// The frame with position-dependent filters against the same filters written as a plain
// serial loop over a dense copy: every value must be bit-identical, so a row or strip
// written at a wrong offset or stride, a row of zeros read as data, a strip finished twice
// or not at all, or a value left outside the region shows.
TEST(BlurKernelTest, FrameMatchesAPlainTwoPassLoop) {
  struct Case {
    std::size_t w, h;
    Bounds content;   // where the non-zero values are
    std::size_t growth;
  };
  const Case cases[] = {
      {1, 1, {0, 1, 0, 1}, 0},        {9, 7, {3, 5, 2, 4}, 1},      {200, 50, {10, 190, 5, 45}, 3},
      {130, 90, {0, 130, 0, 90}, 7},  {300, 40, {70, 71, 30, 31}, 100}, {257, 33, {1, 256, 3, 30}, 0},
      {65, 300, {20, 40, 0, 300}, 64},
  };
  std::mt19937 rng(11);
  testing::UniformFloat u(0.05f, 1.0f);
  for (const Case& c : cases) {
    std::vector<float> mask(c.w * c.h, 0.0f);
    for (std::size_t y = c.content.y0; y < c.content.y1; ++y)
      for (std::size_t x = c.content.x0; x < c.content.x1; ++x)
        if (rng() % 3 != 0 || x == c.content.x0 || y == c.content.y0 || x + 1 == c.content.x1 ||
            y + 1 == c.content.y1)
          mask[y * c.w + x] = u(rng);
    const auto bounds = selection_blur::nonzero_bounds(mask, c.w, c.h);
    ASSERT_TRUE(bounds);
    ASSERT_EQ(*bounds, c.content);
    const Bounds region = selection_blur::grow(*bounds, c.growth, c.w, c.h);

    // Row filter: each value plus half its left neighbour, plus its column in the region.
    auto row_value = [](const float* in, std::size_t x) {
      return in[x] + (x > 0 ? 0.5f * in[x - 1] : 0.0f) + 0.25f * static_cast<float>(x);
    };
    // Column filter: each value less a quarter of the one above, plus its region row and
    // column; rows of zeros read 0.
    auto column_value = [](float above, float here, std::size_t q, std::size_t x) {
      return here - 0.25f * above + 0.001f * static_cast<float>(q) + 1e-5f * static_cast<float>(x);
    };
    auto finish_value = [](float v) { return 2.0f * v + 1.0f; };

    const auto got = selection_blur::run_frame(
        mask, c.w, c.h, *bounds, region,
        [&](std::span<const float> in, std::span<float> out) {
          ASSERT_EQ(in.size(), region.width());
          ASSERT_EQ(out.size(), region.width());
          for (std::size_t x = 0; x < in.size(); ++x) out[x] = row_value(in.data(), x);
        },
        [&](const selection_blur::StripInput& in, float* out, std::size_t stride) {
          for (std::size_t q = 0; q < in.rows; ++q)
            for (std::size_t cc = 0; cc < in.width; ++cc) {
              const float* above = q > 0 ? in.row(q - 1) : nullptr;
              const float* here = in.row(q);
              out[q * stride + cc] = column_value(above ? above[cc] : 0.0f, here ? here[cc] : 0.0f, q,
                                                  in.index * selection_blur::kStripWidth + cc);
            }
        },
        [&](const float* in, std::size_t n, float* out) {
          for (std::size_t i = 0; i < n; ++i) out[i] = finish_value(in[i]);
        });

    // The plain loop: the row pass over every row of the region (rows outside the content
    // are zeros and not filtered), then the column pass and the finish over the region.
    const std::size_t rw = region.width(), rh = region.height();
    std::vector<float> rows(rw * rh, 0.0f);
    for (std::size_t y = bounds->y0; y < bounds->y1; ++y)
      for (std::size_t x = 0; x < rw; ++x)
        rows[(y - region.y0) * rw + x] = row_value(mask.data() + y * c.w + region.x0, x);
    std::vector<float> want(c.w * c.h, 0.0f);
    for (std::size_t q = 0; q < rh; ++q)
      for (std::size_t x = 0; x < rw; ++x) {
        const float above = q > 0 ? rows[(q - 1) * rw + x] : 0.0f;
        want[(region.y0 + q) * c.w + region.x0 + x] =
            finish_value(column_value(above, rows[q * rw + x], q, x));
      }
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << c.w << "x" << c.h << " pixel " << i % c.w << "," << i / c.w;
  }
}

}  // namespace blur_kernel_test
}  // namespace brevanto
