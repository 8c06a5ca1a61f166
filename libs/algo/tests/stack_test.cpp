/*
 * Checks the per-pixel statistics of stack::combine with three tests of hand-worked values and one
 * comparison against a numpy script. Stacks are vectors of pixel vectors, and run hands them to
 * combine as views; greys makes one-pixel images when a test needs just a few sample values. The
 * oracle test writes a random stack to a file, lets Python reduce it, and compares the pixels read
 * back with those combine gives for the same stack.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

#include "algo/stack/stack.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace {

using stack::Mode;
using stack::Rgba;

std::vector<Rgba> run(const std::vector<std::vector<Rgba>>& images, Mode m) {
  // The spans only point into `images`, which the caller keeps alive until combine has returned.
  std::vector<std::span<const Rgba>> views;
  for (const auto& img : images) views.emplace_back(img);
  return stack::combine(views, m);
}

// One pixel per image, the same grey in R, G and B.
std::vector<std::vector<Rgba>> greys(std::initializer_list<float> values, float alpha = 1.0f) {
  std::vector<std::vector<Rgba>> out;
  for (float v : values) out.push_back({Rgba{v, v, v, alpha}});
  return out;
}

TEST(StackCombine, StatisticsOfTwoAndOneSamples) {
  struct Case {
    Mode mode;
    float two;  // of 0.2 and 0.6
    float one;  // of 0.35 alone
  };
  // The variance divides by the number of samples: 0.2 and 0.6 lie 0.2 from their mean, giving
  // 0.04, not 0.08. Skewness and kurtosis are mapped to a displayable range: a symmetric pair has
  // skewness 0, expected as 0.5, and kurtosis 1, expected as 0.1.
  const Case cases[] = {
      {Mode::Mean, 0.4f, 0.35f},     {Mode::Median, 0.4f, 0.35f},   {Mode::Range, 0.4f, 0.0f},
      {Mode::Variance, 0.04f, 0.0f}, {Mode::StandardDeviation, 0.2f, 0.0f}, {Mode::Skewness, 0.5f, 0.5f},
      {Mode::Kurtosis, 0.1f, 0.0f},  {Mode::Entropy, 1.0f, 0.0f},   {Mode::Maximum, 0.6f, 0.35f},
      {Mode::Minimum, 0.2f, 0.35f},  {Mode::Summation, 0.8f, 0.35f},
  };
  for (const Case& c : cases) {
    const auto two = run(greys({0.2f, 0.6f}), c.mode);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_NEAR(two[0][0], c.two, 1e-6) << static_cast<int>(c.mode);
    EXPECT_EQ(two[0][3], 1.0f);
    const auto one = run(greys({0.35f}), c.mode);
    EXPECT_NEAR(one[0][1], c.one, 1e-6) << static_cast<int>(c.mode);
  }
}

TEST(StackCombine, CoverageAlphaAndLengths) {
  // Transparent colour does not count; the alpha is the largest, not an average.
  std::vector<std::vector<Rgba>> images{{Rgba{0.9f, 0.9f, 0.9f, 0.0f}, Rgba{0.1f, 0.2f, 0.3f, 0.3f}},
                                        {Rgba{0.5f, 0.5f, 0.5f, 0.0f}, Rgba{0.3f, 0.4f, 0.5f, 0.8f},
                                         Rgba{0.7f, 0.7f, 0.7f, std::numeric_limits<float>::quiet_NaN()},
                                         Rgba{0.25f, 0.5f, 0.75f, 0.5f}}};
  // The second pixel averages 0.1 and 0.3 to 0.2 without weighting by alpha, which would give
  // about 0.245.
  const auto out = run(images, Mode::Mean);
  // The images hold 2 and 4 pixels, and the result is as long as the longest.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], (Rgba{0, 0, 0, 0}));
  EXPECT_NEAR(out[1][0], 0.2f, 1e-7);
  EXPECT_EQ(out[1][3], 0.8f);
  EXPECT_EQ(out[2], (Rgba{0, 0, 0, 0}));  // a NaN alpha is not above 0
  // Only the second image reaches this pixel, so its colour and alpha come through unchanged.
  EXPECT_EQ(out[3], (Rgba{0.25f, 0.5f, 0.75f, 0.5f}));
  EXPECT_TRUE(run({}, Mode::Median).empty());
  EXPECT_TRUE(run({{}, {}}, Mode::Median).empty());
}

TEST(StackCombine, SummationIsNotClampedAndEntropyBins) {
  EXPECT_FLOAT_EQ(run(greys({0.5f, 0.5f, 0.5f}), Mode::Summation)[0][0], 1.5f);
  // All in one bin: 0; every sample in its own bin: 1.
  EXPECT_EQ(run(greys({0.5f, 0.501f, 0.502f}), Mode::Entropy)[0][0], 0.0f);
  // Two filled bins and four both give 1, so the entropy is relative to the most that number of
  // samples can reach.
  EXPECT_NEAR(run(greys({0.0f, 0.25f, 0.5f, 1.0f}), Mode::Entropy)[0][0], 1.0f, 1e-6);
  // The total order puts -0.0 before +0.0.
  const auto med = run(greys({0.0f, -0.0f, 0.0f}), Mode::Median);
  // Sorted, the samples are -0, +0, +0, so the middle one is +0. The sign bit is read because -0.0
  // == 0.0 would hide the difference.
  EXPECT_FALSE(std::signbit(med[0][0]));
  EXPECT_TRUE(std::signbit(run(greys({-0.0f, -0.0f, 0.0f}), Mode::Median)[0][0]));
}

// NaN has to be matched explicitly, since a difference with NaN fails the tolerance test.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= 1e-6f; }

TEST(StackCombine, EveryModeMatchesTheNumpyOracleOnRandomStacks) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  std::mt19937 rng(149);
  testing::UniformFloat unit(0.0f, 1.0f);
  const std::size_t rounds = testing::scaled(24, 4);
  testing::TempDir dir;
  for (std::size_t round = 0; round < rounds; ++round) {
    const std::size_t k = 1 + rng() % 9;
    std::vector<std::vector<Rgba>> images(k);
    for (auto& img : images) {
      // Lengths run from 0 to 39, so empty images and pixels covered by part of the stack both
      // occur.
      img.resize(rng() % 40);
      for (Rgba& p : img) {
        for (int c = 0; c < 3; ++c) {
          p[c] = unit(rng) * 1.4f - 0.2f;  // some outside 0..1, for the clamped maps
          if (rng() % 7 == 0) p[c] = std::round(p[c] * 4.0f) / 4.0f;  // ties for the median
        }
        const unsigned pick = rng() % 10;
        p[3] = pick == 0 ? 0.0f : pick == 1 ? std::numeric_limits<float>::quiet_NaN() : unit(rng);
      }
    }
    // The number is cast to Mode here and also written to the file, so the enum's order and the
    // script's numbering must agree.
    for (std::uint32_t mode = 0; mode < 11; ++mode) {
      const std::filesystem::path in = dir.path / "in", out = dir.path / "out";
      {
        // The inner block closes the stream, so the data is flushed before Python opens the file.
        // The layout is mode, image count, the length of each image, then the pixels image after
        // image.
        std::ofstream f(in, std::ios::binary);
        const auto put = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        put(mode);
        put(static_cast<std::uint32_t>(k));
        for (const auto& img : images) put(static_cast<std::uint32_t>(img.size()));
        for (const auto& img : images)
          f.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size() * sizeof(Rgba)));
      }
      const auto r = testing::python_oracle(BREVANTO_STACK_ORACLE, {in.string(), out.string()});
      ASSERT_EQ(r.status, 0) << r.out;
      const auto mine = run(images, static_cast<Mode>(mode));
      std::vector<Rgba> want(mine.size());
      std::ifstream f(out, std::ios::binary);
      f.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * sizeof(Rgba)));
      // Reading fewer bytes than asked for sets the fail bit, so truncated output stops the test;
      // an empty result has nothing to read.
      ASSERT_TRUE(f || want.empty());
      for (std::size_t p = 0; p < mine.size(); ++p)
        for (int c = 0; c < 4; ++c)
          ASSERT_TRUE(same(mine[p][c], want[p][c]))
              << "mode " << mode << " round " << round << " pixel " << p << " channel " << c << ": " << mine[p][c]
              << " vs " << want[p][c];
    }
  }
}

}  // namespace
}  // namespace brevanto
