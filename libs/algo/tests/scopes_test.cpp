// The tone histogram and the vectorscope: the worked pixels, and random buffers (with
// transparent, non-finite and out-of-range values) counted independently by numpy and
// placed by Python's colorsys.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

#include "algo/scopes/histogram.hpp"
#include "algo/scopes/vectorscope.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace {

using Px = std::array<float, 4>;
using histogram::RgbHistogram;
using vectorscope::Vectorscope;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The scope holds its full 128 hue rows of 64 saturation cells even without pixels, so code that
// indexes the bins needs no check for an empty input.
TEST(RgbHistogram, EmptyListCountsNothing) {
  EXPECT_EQ(RgbHistogram::from_rgba({}), RgbHistogram{});
  const Vectorscope v = Vectorscope::from_rgba({});
  EXPECT_EQ(v.samples, 0u);
  EXPECT_EQ(v.bins.size(), 8192u);
  for (auto b : v.bins) ASSERT_EQ(b, 0u);
}

TEST(RgbHistogram, WorkedPixels) {
  struct Case {
    Px p;
    std::array<int, 3> bin;  // -1: no bin
    std::array<int, 3> under, over, shad, high;
    int samples, transparent, invalid;
  };
  // Each pixel lands in exactly one of samples, transparent and invalid. Out-of-range values are
  // clamped into an end bin and also counted: 1.5 goes to bin 255, overflow and highlights.
  // Exactly 1 is a highlight but no overflow, and exactly 0 a shadow but no underflow. Alpha only
  // admits a pixel and doesn't weight it: the last case counts as one whole sample at alpha 0.1.
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f, 1}, {128, 128, 128}, {}, {}, {}, {}, 1, 0, 0},
      {{1, 0, 0, 1}, {255, 0, 0}, {}, {}, {0, 1, 1}, {1, 0, 0}, 1, 0, 0},
      {{1.5f, -0.2f, 0.5f, 1}, {255, 0, 128}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, 1, 0, 0},
      {{0.3f, 0.3f, 0.3f, 0}, {-1, -1, -1}, {}, {}, {}, {}, 0, 1, 0},
      {{0.3f, 0.3f, 0.3f, -1}, {-1, -1, -1}, {}, {}, {}, {}, 0, 1, 0},
      {{0.3f, 0.3f, 0.3f, kNaN}, {-1, -1, -1}, {}, {}, {}, {}, 0, 0, 1},
      {{kNaN, 0.3f, 0.3f, 0}, {-1, -1, -1}, {}, {}, {}, {}, 0, 1, 0},  // alpha is tested first
      {{0.3f, kInf, 0.3f, 1}, {-1, -1, -1}, {}, {}, {}, {}, 0, 0, 1},
      {{0.3f, 0.3f, 0.3f, kInf}, {-1, -1, -1}, {}, {}, {}, {}, 0, 0, 1},
      // Halves round up: 0.5 / 255 sits on the edge of bins 0 and 1.
      {{0.5f / 255.0f, 1.5f / 255.0f, 254.49f / 255.0f, 0.1f}, {1, 2, 254}, {}, {}, {}, {}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const RgbHistogram h = RgbHistogram::from_rgba(std::span<const Px>(&c.p, 1));
    SCOPED_TRACE(::testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2] << " " << c.p[3]);
    const std::array<std::uint64_t, 256>* bins[3] = {&h.red, &h.green, &h.blue};
    for (int ch = 0; ch < 3; ++ch) {
      // All 256 bins are checked, so a stray count elsewhere fails too; a wanted bin of -1 matches
      // none and demands that they all stay empty.
      for (int b = 0; b < 256; ++b) EXPECT_EQ((*bins[ch])[b], b == c.bin[ch] ? 1u : 0u) << ch << " bin " << b;
      EXPECT_EQ(h.underflow[ch], std::uint64_t(c.under[ch]));
      EXPECT_EQ(h.overflow[ch], std::uint64_t(c.over[ch]));
      EXPECT_EQ(h.shadows[ch], std::uint64_t(c.shad[ch]));
      EXPECT_EQ(h.highlights[ch], std::uint64_t(c.high[ch]));
    }
    EXPECT_EQ(h.samples, std::uint64_t(c.samples));
    EXPECT_EQ(h.transparent, std::uint64_t(c.transparent));
    EXPECT_EQ(h.invalid, std::uint64_t(c.invalid));
  }
}

TEST(Vectorscope, WorkedPixels) {
  struct Case {
    Px p;
    int index;  // -1: skipped
  };
  // The index is hue cell x 64 + saturation cell, with the hue rounded down and the saturation
  // rounded to nearest. Green has hue 1/3, and 128 / 3 = 42.67 gives row 42; its saturation 1
  // gives cell 63. The near-white red has saturation 0.004, and 0.004 x 63 = 0.25 rounds to cell
  // 0.
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f, 1}, 0},
      {{1, 0, 0, 1}, 63},
      {{0, 1, 0, 1}, 42 * 64 + 63},
      {{0, 0, 1, 1}, 85 * 64 + 63},
      {{1, 0, 1, 1}, 106 * 64 + 63},
      {{0, 0, 0, 1}, 0},
      {{2, 3, 5, 1}, 0},              // all clamp to 1
      {{1, 0.996f, 0.996f, 1}, 0},    // red below 0.5 / 63 saturation
      {{-1, 0.5f, 0.5f, 1}, 64 * 64 + 63},  // cyan once clamped
      {{0.5f, 0.5f, 0.5f, 0}, -1},
      {{0.5f, kNaN, 0.5f, 1}, -1},
      {{0.5f, 0.5f, 0.5f, kInf}, -1},
  };
  for (const Case& c : cases) {
    const Vectorscope v = Vectorscope::from_rgba(std::span<const Px>(&c.p, 1));
    SCOPED_TRACE(::testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2] << " " << c.p[3]);
    EXPECT_EQ(v.samples, c.index < 0 ? 0u : 1u);
    for (std::size_t i = 0; i < v.bins.size(); ++i)
      ASSERT_EQ(v.bins[i], int(i) == c.index ? 1u : 0u) << "index " << i;
  }
}

TEST(Scopes, RandomBuffersEqualNumpyAndColorsys) {
  if (!testing::python_has("numpy, colorsys")) BREVANTO_TOOL_MISSING() << "needs python3-numpy";
  testing::TempDir dir;
  std::mt19937 rng(159);
  testing::UniformFloat unit(0.0f, 1.0f);
  for (int round = 0; round < 4; ++round) {
    std::vector<Px> px(2000 + round * 1500);
    for (Px& p : px) {
      for (int c = 0; c < 4; ++c) {
        // Spreads the values over -0.2 to 1.2, so both ends get clamped and some alphas fall at or
        // below 0. About one value in ten is then replaced by a special one, alpha included.
        p[c] = unit(rng) * 1.4f - 0.2f;
        const unsigned pick = rng() % 40;
        if (pick == 0) p[c] = kNaN;
        if (pick == 1) p[c] = -kInf;
        if (pick == 2) p[c] = std::round(p[c] * 255.0f) / 255.0f;  // on the bin centres and ends
        if (pick == 3) p[c] = (std::floor(p[c] * 255.0f) + 0.5f) / 255.0f;  // on bin edges
      }
    }
    const auto in = dir.path / "in", out = dir.path / "out";
    {
      std::ofstream f(in, std::ios::binary);
      f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size() * sizeof(Px)));
    }
    const auto run = testing::python_oracle(BREVANTO_SCOPES_ORACLE, {in.string(), out.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    // The oracle's counts come first, as 64-bit integers: 3 x 256 bins, the three pixel totals,
    // then four tallies of three channels. After them, in the same file, follow two doubles per
    // pixel, hue and saturation.
    std::vector<std::uint64_t> want(768 + 15);
    std::vector<double> hs(px.size() * 2);
    std::ifstream f(out, std::ios::binary);
    f.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * 8));
    f.read(reinterpret_cast<char*>(hs.data()), static_cast<std::streamsize>(hs.size() * 8));
    // A short read sets the stream's fail state, so truncated output stops here instead of being
    // compared as zeros.
    ASSERT_TRUE(f);

    const RgbHistogram h = RgbHistogram::from_rgba(px);
    std::vector<std::uint64_t> mine;
    for (const auto* bins : {&h.red, &h.green, &h.blue}) mine.insert(mine.end(), bins->begin(), bins->end());
    mine.insert(mine.end(), {h.samples, h.transparent, h.invalid});
    // The comparison is by position, so the order of these appends must follow the layout the
    // oracle writes.
    for (const auto* t : {&h.underflow, &h.overflow, &h.shadows, &h.highlights}) mine.insert(mine.end(), t->begin(), t->end());
    ASSERT_EQ(mine, want) << "round " << round;

    // Every pixel's cell against colorsys's hue and saturation; a value within 2^-20 of a
    // cell edge may fall either side (the scope works in 32-bit floats).
    const Vectorscope v = Vectorscope::from_rgba(px);
    // Filled through index_of pixel by pixel and compared with the scope's own bins at the end,
    // which ties from_rgba to the mapping checked against colorsys in between.
    std::vector<std::uint32_t> recount(8192, 0);
    std::uint64_t taken = 0;
    for (std::size_t i = 0; i < px.size(); ++i) {
      // A negative hue marks a pixel the oracle skipped, so index_of is called just for the
      // counted ones.
      if (hs[2 * i] < 0) continue;
      ++taken;
      const std::size_t mine_index = Vectorscope::index_of(px[i][0], px[i][1], px[i][2]);
      ++recount[mine_index];
      const double hue = hs[2 * i] * 128.0, sat = hs[2 * i + 1] * 63.0;
      // In cells this is 2^-13, about 0.00012; the saturation check uses the same margin.
      const double eps = std::ldexp(1.0, -20) * 128.0;
      const bool hue_edge = std::abs(hue - std::round(hue)) < eps;
      // Saturation is rounded, so its cell edges lie at the halves, while the hue is rounded down
      // and has its edges at whole numbers. A saturation of 0.5 gives 31.5, right on an edge.
      const bool sat_edge = std::abs(sat - (std::floor(sat) + 0.5)) < eps;
      float c[3];
      for (int k = 0; k < 3; ++k) c[k] = std::fmin(std::fmax(px[i][k], 0.0f), 1.0f);
      // The limit is the float epsilon, 2^-23. With so small a spread between the channels the hue
      // is mostly rounding noise, so the comparison with colorsys is replaced by a fixed cell.
      if (std::fmax(c[0], std::fmax(c[1], c[2])) - std::fmin(c[0], std::fmin(c[1], c[2])) <= 1.1920929e-7f) {
        EXPECT_EQ(mine_index, 0u) << i;  // neutral: the first cell whatever colorsys's hue
        continue;
      }
      // Each axis is checked by itself, so a pixel on a hue edge still has its saturation tested,
      // and the reverse.
      if (!sat_edge) EXPECT_EQ(mine_index % 64, std::min<std::size_t>(std::size_t(std::llround(sat)), 63)) << i;
      if (!hue_edge)
        EXPECT_EQ(mine_index / 64, std::min<std::size_t>(std::size_t(std::floor(hue)), 127)) << i << " h " << hs[2 * i];
    }
    EXPECT_EQ(v.samples, taken);
    EXPECT_EQ(v.bins, recount);
  }
}

}  // namespace
}  // namespace brevanto
