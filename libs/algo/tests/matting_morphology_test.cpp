// Mask morphology: morph against scipy.ndimage's grey dilation and erosion with the octagon
// as footprint (the outside padded with -inf / +inf), the direct, dense and tiled
// strategies against each other on both sides of the parallel (2^18) and tiled (2^20)
// thresholds, the NaN rule, the global extreme at radius 2 (max - 1), and the slice rules.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "algo/matting/morphology.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace matting_morphology_test {

namespace fs = std::filesystem;

// A mask of constant areas (0 and 1) with random rectangles of random values and a few
// random speckles: the constant tiles of the tiled strategy and busy ones.
std::vector<float> blocky_mask(std::size_t w, std::size_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<float> m(w * h, 0.0f);
  std::uniform_int_distribution<std::size_t> px(0, w - 1), py(0, h - 1);
  testing::UniformFloat val(0.0f, 1.0f);
  for (int k = 0; k < 6; ++k) {
    const std::size_t x0 = px(rng), y0 = py(rng), x1 = std::min(w, x0 + 1 + px(rng) / 3), y1 = std::min(h, y0 + 1 + py(rng) / 3);
    const float v = k % 2 == 0 ? 1.0f : val(rng);
    for (std::size_t y = y0; y < y1; ++y)
      for (std::size_t x = x0; x < x1; ++x) m[y * w + x] = v;
  }
  for (int k = 0; k < 40; ++k) m[py(rng) * w + px(rng)] = val(rng) + 0.5f;
  return m;
}

std::vector<float> random_mask(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(-2.0f, 3.0f);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng);
  return v;
}

TEST(MattingMorphology, MatchesScipyGreyMorphologyWithTheOctagon) {
  if (!testing::python_has("scipy.ndimage")) BREVANTO_TOOL_MISSING() << "python3 with scipy is needed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  struct Case {
    std::size_t w, h, r;
  };
  const Case cases[] = {{1, 1, 3}, {17, 1, 4}, {1, 23, 5}, {31, 19, 1}, {31, 19, 2}, {31, 19, 3},
                        {40, 33, 6}, {40, 33, 9}, {64, 48, 17}, {20, 12, 30}, {90, 70, 64}};
  unsigned seed = 1;
  for (const Case& c : cases)
    for (const bool max : {true, false}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r " + std::to_string(c.r) + (max ? " max" : " min"));
      const std::vector<float> m = random_mask(c.w * c.h, seed++);
      {
        std::ofstream f(dir.path / "in", std::ios::binary);
        f.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size() * 4));
      }
      const auto run = testing::python_oracle(BREVANTO_MATTING_ORACLE,
                                              {"morph", (dir.path / "in").string(), (dir.path / "out").string(),
                                               std::to_string(c.w), std::to_string(c.h), std::to_string(c.r), max ? "1" : "0"});
      ASSERT_EQ(run.status, 0) << run.out;
      std::vector<float> want(m.size());
      std::ifstream f(dir.path / "out", std::ios::binary);
      f.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * 4));
      EXPECT_EQ(matting::morph(m, c.w, c.h, c.r, max), want);
      EXPECT_EQ(matting::morphology::direct(m, c.w, c.h, c.r, max), want);
    }
}

TEST(MattingMorphology, StrategiesAgreeAroundTheThresholds) {
  // Sizes just below and above 2^18 (parallel square and cross passes) and 2^20 (tiled).
  struct Size {
    std::size_t w, h;
  };
  const Size sizes[] = {{511, 512}, {513, 512}, {1023, 1024}, {1025, 1024}};
  unsigned seed = 7;
  for (std::size_t si = 0; si < std::size(sizes); ++si) {
    const Size s = sizes[si];
    const bool large = s.w * s.h >= (std::size_t{1} << 20);
    const std::vector<float> m = blocky_mask(s.w, s.h, seed++);
    for (std::size_t r = 1; r <= 64; ++r) {
      // Around 2^18 dense, tiled and morph for every radius; around 2^20 for every fourth,
      // the two sizes taking different ones (a scaled share of each under the sanitizers:
      // of the fourths, counted as such); the direct passes, r full passes each, for a
      // share of those; always 3 and 64.
      const bool chosen = !large || (r + si) % 4 == 0;
      if (r != 3 && r != 64 && !(chosen && testing::keep_case(large ? r / 4 : r, si))) continue;
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " r " + std::to_string(r));
      const bool max = (r + si) % 2 == 1;
      const std::vector<float> dense = matting::morphology::dense(m, s.w, s.h, r, max);
      EXPECT_EQ(matting::morphology::tiled(m, s.w, s.h, r, max), dense);
      EXPECT_EQ(matting::morph(m, s.w, s.h, r, max), dense);
      const std::size_t every = large ? 32 : 8;
      if (r == 3 || r == 64 || ((r + si) % every == 0 && testing::keep_case(r / every, si)))
        EXPECT_EQ(matting::morphology::direct(m, s.w, s.h, r, max), dense);
    }
  }
}

TEST(MattingMorphology, NanRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 5 x 1 with NaN at both ends of a run: NaN samples take the extreme of their non-NaN
  // neighbours; one survives only where every reached sample is NaN.
  const std::vector<float> line{nan, nan, nan, 0.25f, 0.75f};
  const auto one = matting::morph(line, 5, 1, 1, true);
  EXPECT_TRUE(std::isnan(one[0]));
  EXPECT_TRUE(std::isnan(one[1]));
  EXPECT_EQ(one[2], 0.25f);
  EXPECT_EQ(one[3], 0.75f);
  EXPECT_EQ(one[4], 0.75f);
  for (const std::size_t r : {3u, 5u, 17u}) {
    const auto got = matting::morph(line, 5, 1, r, false);
    ASSERT_EQ(got.size(), 5u);
    for (std::size_t x = 0; x < 5; ++x) {
      // Reach r along the row: the minimum of the non-NaN samples within r, NaN if none.
      float want = nan;
      for (std::size_t j = 0; j < 5; ++j)
        if ((j + r >= x) && (j <= x + r) && !std::isnan(line[j])) want = std::isnan(want) ? line[j] : std::min(want, line[j]);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got[x])) << r << " at " << x;
      else
        EXPECT_EQ(got[x], want) << r << " at " << x;
    }
  }
  // Any radius with a NaN present runs the direct passes: the result equals them, also
  // where the fast strategies would have been chosen.
  std::vector<float> big = random_mask(300 * 200, 3);
  big[12345] = nan;
  for (const std::size_t r : {4u, 9u}) EXPECT_EQ(matting::morph(big, 300, 200, r, true).size(), big.size());
  const auto d = matting::morph(big, 300, 200, 9, true);
  const auto want = matting::morphology::direct(big, 300, 200, 9, true);
  for (std::size_t i = 0; i < d.size(); ++i) ASSERT_EQ(d[i], want[i]) << i;
  // All NaN stays NaN.
  const std::vector<float> all(12, nan);
  for (const float v : matting::morph(all, 4, 3, 6, true)) EXPECT_TRUE(std::isnan(v));
}

TEST(MattingMorphology, LargeRadiusGivesTheGlobalExtreme) {
  struct Case {
    std::size_t w, h;
  };
  for (const Case c : {Case{9, 7}, Case{1, 12}, Case{30, 2}, Case{600, 500}}) {
    const std::vector<float> m = random_mask(c.w * c.h, static_cast<unsigned>(c.w));
    const std::size_t r = 2 * (std::max(c.w, c.h) - 1);
    float hi = m[0], lo = m[0];
    for (const float v : m) hi = std::max(hi, v), lo = std::min(lo, v);
    for (const float v : matting::morph(m, c.w, c.h, std::max<std::size_t>(r, 1), true)) ASSERT_EQ(v, hi);
    for (const float v : matting::morph(m, c.w, c.h, std::max<std::size_t>(r, 1), false)) ASSERT_EQ(v, lo);
  }
}

TEST(MattingMorphology, SliceRulesAndSmallRadii) {
  const std::vector<float> m{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6};  // 4 x 4 and two extra
  EXPECT_EQ(matting::morph(m, 4, 4, 0, true), m);
  EXPECT_EQ(matting::morph(m, 0, 4, 3, true), m);
  EXPECT_TRUE(matting::morph(std::span<const float>(m).first(15), 4, 4, 1, true).empty());
  EXPECT_TRUE(matting::morph(m, std::numeric_limits<std::size_t>::max(), 2, 1, true).empty());
  // Radius 1: the 3 x 3 square; radius 2: the 5 x 5 square without its corners. The
  // trailing samples come back unchanged.
  const auto r1 = matting::morph(m, 4, 4, 1, true);
  ASSERT_EQ(r1.size(), m.size());
  EXPECT_EQ(std::vector<float>(r1.begin(), r1.begin() + 16),
            (std::vector<float>{0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(r1[16], 5.0f);
  EXPECT_EQ(r1[17], 6.0f);
  std::vector<float> dot(49, 0.0f);
  dot[24] = 1.0f;
  const auto r2 = matting::morph(dot, 7, 7, 2, true);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      const int dx = std::abs(x - 3), dy = std::abs(y - 3);
      const bool in = dx <= 2 && dy <= 2 && !(dx == 2 && dy == 2);
      EXPECT_EQ(r2[static_cast<std::size_t>(y * 7 + x)], in ? 1.0f : 0.0f) << x << "," << y;
    }
  // A one-pixel-high image: a 1-D running extreme of reach r.
  std::vector<float> row(20, 0.0f);
  row[10] = 1.0f;
  const auto reach = matting::morph(row, 20, 1, 4, true);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(reach[static_cast<std::size_t>(x)], std::abs(x - 10) <= 4 ? 1.0f : 0.0f);
  // running_extreme against a direct window scan.
  const std::vector<float> in = random_mask(37, 5);
  std::vector<float> out(37), f, g;
  for (const std::size_t r : {0u, 1u, 3u, 36u, 80u}) {
    matting::running_extreme(in, out, r, false, f, g);
    for (std::size_t j = 0; j < 37; ++j) {
      float want = in[j];
      for (std::size_t k = j >= r ? j - r : 0; k <= std::min<std::size_t>(36, j + r); ++k) want = std::min(want, in[k]);
      EXPECT_EQ(out[j], want) << r << " at " << j;
    }
  }
}

}  // namespace matting_morphology_test
}  // namespace brevanto
