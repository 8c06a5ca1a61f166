/*
 * Checks the tent blur on kernel weights, single rows and whole maps, along with the row runner
 * and the transpose. Two slow references stand behind the comparisons. reference_tent and convolve
 * work from the definition in doubles and are matched within a tolerance, while reference_map_tent
 * goes through tent_fast and two transposes and must be matched bit for bit. The map blur works in
 * place, so the tests copy the map or compute the expected result before calling it.
 */
#include "compose/effects/tent_blur.hpp"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace brevanto::effects {
namespace tent_blur_test {
// The tent of a width from its definition: the box (each tap the overlap of its pixel cell
// with [-w/2, w/2], divided by the width) convolved with itself, in doubles.
std::vector<double> reference_tent(double width) {
  // Widths below 1 count as 1 and widths above 512 as 512, so the box is never narrower than one
  // pixel.
  const double r = std::clamp(width, 1.0, 512.0), h = r / 2;
  // Whole pixels needed on each side of the centre to cover half the width. Width 3 gives h = 1.5
  // and t = 1 with full end taps; width 2 gives h = 1 and also t = 1, with end taps half covered.
  const int t = std::max(0, int(std::ceil(h - 0.5)));
  std::vector<double> box;
  for (int i = -t; i <= t; ++i) box.push_back(std::max(std::min(i + 0.5, h) - std::max(i - 0.5, -h), 0.0) / r);
  // Index sums of two boxes of 2t + 1 taps run from 0 to 4t. For width 2 the box 0.25, 0.5, 0.25
  // becomes 0.0625, 0.25, 0.375, 0.25, 0.0625.
  std::vector<double> tent(4 * std::size_t(t) + 1, 0.0);
  for (std::size_t i = 0; i < box.size(); ++i)
    for (std::size_t j = 0; j < box.size(); ++j) tent[i + j] += box[i] * box[j];
  return tent;
}

// Direct convolution of a row with a centred kernel, zeros outside the row.
std::vector<double> convolve(const std::vector<float>& row, const std::vector<double>& k) {
  // The kernel length is odd, so integer halving lands on the centre tap: 5 taps give radius 2.
  const int radius = int(k.size() / 2), n = int(row.size());
  std::vector<double> out(row.size(), 0.0);
  for (int x = 0; x < n; ++x)
    for (int i = -radius; i <= radius; ++i)
      if (x + i >= 0 && x + i < n) out[std::size_t(x)] += k[std::size_t(i + radius)] * row[std::size_t(x + i)];
  return out;
}

TEST(TentKernel, SmallWidthsHaveNoRadius) {
  // NaN needs its own case because comparisons with it are false, so a plain clamp would pass it
  // through.
  for (float w : {0.0f, 0.5f, 1.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    TentKernel k = tent_kernel(w);
    EXPECT_EQ(k.radius, 0) << w;
    EXPECT_EQ(k.weights, std::vector<float>{1.0f}) << w;
  }
}

TEST(TentKernel, MatchesTheBoxConvolvedWithItself) {
  // These weights are multiples of 1/16 and exact in float, so equality is fair here; the ninths
  // of width 3 would need a tolerance.
  EXPECT_EQ(tent_kernel(2.0f).weights,
            (std::vector<float>{0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f}));
  EXPECT_EQ(tent_kernel(3.0f).radius, 2);
  for (float w : {1.5f, 2.0f, 3.0f, 4.7f, 9.0f, 33.3f, 512.0f}) {
    TentKernel k = tent_kernel(w);
    const std::vector<double> want = reference_tent(w);
    ASSERT_EQ(k.weights.size(), want.size()) << w;
    ASSERT_EQ(std::size_t(2 * k.radius + 1), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(k.weights[i], want[i], 1e-6) << w;
  }
  // Both widths clamp to 512, so the weights must be identical, not merely close.
  EXPECT_EQ(tent_kernel(1000.0f).weights, tent_kernel(512.0f).weights);
}

TEST(TentFast, EqualsDirectConvolutionOnRandomRows) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> val(0.0f, 1.0f);
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = 1 + rng() % 80;
    // Widths run from 1 to 22. At 22 the reference has t = 11 and reaches 22 samples each way, so
    // many of the rows of 1 to 80 samples are shorter than the kernel.
    const float width = std::array<float, 6>{1.0f, 1.3f, 2.0f, 3.0f, 6.5f, 20.0f}[round % 6] +
                        float(rng() % 3);
    std::vector<float> row(n);
    for (float& v : row) v = val(rng);
    // The inputs and weights are not negative, so a sample left at -1 cannot pass for a result.
    std::vector<float> out(n, -1.0f);
    tent_fast(row, out, width);
    const std::vector<double> want = convolve(row, reference_tent(width));
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_NEAR(out[i], want[i], 1e-5) << "width " << width << " n " << n << " i " << i;
  }
}

TEST(TentFast, ImpulseAndConstantRows) {
  std::vector<float> row(21, 0.0f), out(21);
  row[10] = 1.0f;
  tent_fast(row, out, 2.0f);
  const float want[] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
  // The impulse at 10 spreads by the radius of 2 to samples 8 to 12, and the rest must be exactly
  // 0 with no residue from running sums.
  for (std::size_t i = 0; i < 21; ++i)
    EXPECT_EQ(out[i], i >= 8 && i <= 12 ? want[i - 8] : 0.0f) << i;

  // Width 5: t = 2, so within t + t = 4 samples of each end the zeros outside pull it down.
  std::vector<float> ones(30, 1.0f), blurred(30);
  tent_fast(ones, blurred, 5.0f);
  for (std::size_t i = 0; i < 30; ++i) {
    if (i < 4 || i >= 26) {
      EXPECT_LT(blurred[i], 1.0f) << i;
    } else {
      EXPECT_NEAR(blurred[i], 1.0f, 1e-7f) << i;
    }
  }
}

TEST(TentFast, WritesOnlyWhatBothRowsHold) {
  // The output is two samples longer than the input, and those two must keep their -1. Width 1 has
  // radius 0, so the rest is a plain copy.
  std::vector<float> row{1.0f, 2.0f, 3.0f}, out(5, -1.0f);
  tent_fast(row, out, 1.0f);
  EXPECT_EQ(out, (std::vector<float>{1.0f, 2.0f, 3.0f, -1.0f, -1.0f}));
}

TEST(Tent, SmallWidthsLeaveTheMapAlone) {
  Map m{{0.1f, 0.9f, 0.3f, 0.0f}, 2, 2};
  for (float w : {0.0f, 0.5f, 1.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Map c = m;
    tent(c, w);
    EXPECT_EQ(c, m) << w;
  }
}

TEST(Tent, BlursRowsThenColumnsAndWidthsClampAt512) {
  std::mt19937 rng(2);
  Map m = Map::zeros(37, 23);
  for (float& v : m.values) v = float(rng() % 1000) / 999.0f;
  Map blurred = m;
  tent(blurred, 4.5f);
  // Separable reference: rows, then columns, each a direct convolution.
  const std::vector<double> k = reference_tent(4.5);
  // Holds the row pass rounded to float, which the column pass then reads. Width 4.5 has t = 2, so
  // each pass reaches 4 samples.
  std::vector<float> rows(m.values.size());
  for (std::size_t y = 0; y < m.height; ++y) {
    std::vector<float> row(m.values.begin() + long(y * m.width), m.values.begin() + long((y + 1) * m.width));
    auto r = convolve(row, k);
    for (std::size_t x = 0; x < m.width; ++x) rows[y * m.width + x] = float(r[x]);
  }
  for (std::size_t x = 0; x < m.width; ++x) {
    std::vector<float> col(m.height);
    for (std::size_t y = 0; y < m.height; ++y) col[y] = rows[y * m.width + x];
    auto c = convolve(col, k);
    for (std::size_t y = 0; y < m.height; ++y)
      ASSERT_NEAR(blurred.values[y * m.width + x], c[y], 1e-5) << x << "," << y;
  }

  // The map m is still unblurred here, since the first part worked on a copy.
  Map a = m, b = m;
  tent(a, 1000.0f);
  tent(b, 512.0f);
  EXPECT_EQ(a, b);
}

TEST(Tent, OneRowMapDarkensByTheCentreWeight) {
  Map m{FloatVector(15, 0.0f), 15, 1};
  m.values[7] = 1.0f;
  Map blurred = m;
  tent(blurred, 3.0f);
  std::vector<float> row(15);
  tent_fast(m.values, row, 3.0f);
  // With a single row, the column pass finds only zeros above and below, so each value keeps just
  // the centre share. The impulse sample ends at 1/3 * 1/3 = 1/9.
  const float centre = tent_kernel(3.0f).weights[2];  // 3/9
  for (std::size_t x = 0; x < 15; ++x) EXPECT_NEAR(blurred.values[x], row[x] * centre, 1e-7f) << x;
}

TEST(Tent, ThreadedBandsGiveTheSameResult) {
  std::mt19937 rng(4);
  Map m = Map::zeros(301, 263);  // above 65,535 values
  for (float& v : m.values) v = float(rng() % 1000) / 999.0f;
  Map one = m, many = m;
  {
    // Each limit lives in its own block because TBB applies the smallest limit in force; if this
    // one outlived its block, the second run would be held to one thread too.
    const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 1);
    tent(one, 7.0f);
  }
  {
    const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 8);
    tent(many, 7.0f);
  }
  EXPECT_EQ(one, many);
}

// The map blur as it was first written: rows through tent_fast, the map transposed, the
// former columns through tent_fast, transposed back. Kept to pin tent() to its bits.
Map reference_map_tent(const Map& map, float width) {
  // A radius of 0 means no blur, and an empty map has no rows to pass on.
  if (tent_kernel(width).radius == 0 || map.values.empty()) return map;
  const std::size_t w = map.width, h = map.height;
  auto pass = [width](std::span<const float> in, std::span<float> out) { tent_fast(in, out, width); };
  std::vector<float> t1(map.values.size(), 0.0f);
  rows_par(map.values, t1, w, pass);
  const std::vector<float> t2 = transpose_map(t1, w, h);
  std::vector<float> t3(t2.size(), 0.0f);
  // After the transpose each run of h values is a former column, so the row length is now h; the
  // transpose back swaps the two sides as well.
  rows_par(t2, t3, h, pass);
  const std::vector<float> back = transpose_map(t3, h, w);
  return Map{FloatVector(back.begin(), back.end()), w, h};
}

TEST(Tent, SameBitsAsRowsThenTransposedRowsOfTentFast) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> val(-2.0f, 2.0f);
  const struct {
    std::size_t w, h;
  } sizes[] = {{1, 1}, {1, 40}, {40, 1}, {16, 16}, {17, 33}, {5, 300}, {301, 263}, {700, 120}};
  // At width 512 the tent reaches 512 samples each way, further than every side listed except 700.
  for (const auto& size : sizes)
    for (float width : {1.5f, 2.0f, 3.7f, 24.0f, 61.3f, 512.0f}) {
      Map m = Map::zeros(size.w, size.h);
      // Magnitudes spread over many binades, so that the running sums round and a change in
      // the order of any addition shows.
      for (float& v : m.values)
        v = rng() % 4 == 0 ? 0.0f : std::ldexp(val(rng), int(rng() % 48) - 24);
      // Must be computed first, because tent overwrites m.
      const Map want = reference_map_tent(m, width);
      tent(m, width);
      ASSERT_EQ(m.values.size(), want.values.size());
      // Comparing bytes also tells -0 from 0, which float equality does not.
      ASSERT_EQ(std::memcmp(m.values.data(), want.values.data(), m.values.size() * sizeof(float)), 0)
          << size.w << " x " << size.h << " width " << width;
    }
}

TEST(RowsPar, VisitsEveryRowOnceInBothPaths) {
  for (std::size_t procs : {1u, 8u, 16u}) {
    const tbb::global_control count(tbb::global_control::max_allowed_parallelism, procs);
    // The sizes 65,535 and 65,536 sit on either side of the switch to threads, and 0 checks that
    // no row is needed.
    for (std::size_t n : {0u, 10u, 65'535u, 65'536u, 100'003u}) {
      for (std::size_t len : {1u, 7u, 1000u, 70'000u}) {
        std::vector<float> in(n), out(n, 0.0f);
        for (std::size_t i = 0; i < n; ++i) in[i] = float(i % 977);
        // Adding to the zeroed output exposes a repeated visit: an element seen twice would hold 2
        // * in + 2 instead of in + 1. With n = 10 and len = 7 the 3 leftover elements must be
        // visited too.
        rows_par(in, out, len, [](std::span<const float> a, std::span<float> b) {
          ASSERT_EQ(a.size(), b.size());
          for (std::size_t i = 0; i < a.size(); ++i) b[i] += a[i] + 1.0f;
        });
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], in[i] + 1.0f) << n << " " << len;
      }
    }
  }
}

TEST(TransposeMap, MovesRowsIntoColumns) {
  for (auto [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {5, 3}, {33, 70}, {64, 1}, {0, 4}}) {
    std::vector<float> src(w * h);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = float(i);
    // In the 5 by 3 case the value at x = 4, y = 1 moves from index 1 * 5 + 4 = 9 to 4 * 3 + 1 =
    // 13. The 0 by 4 case must give an empty list.
    const std::vector<float> t = transpose_map(src, w, h);
    ASSERT_EQ(t.size(), src.size());
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) ASSERT_EQ(t[x * h + y], src[y * w + x]);
    EXPECT_EQ(transpose_map(t, h, w), src);
  }
}

}  // namespace
}  // namespace brevanto::effects
