// Grey tiles from floats, their previews and the mip pyramid of a tip, each checked
// against a direct evaluation of its definition (integer block means for previews,
// double-precision means of the covered source pixels for mips).
#include "paint/tile/mips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "base/record.hpp"
#include "paint/brush/tile.hpp"

namespace brevanto::tile {
namespace {

// The generator is seeded by the caller and the standard fixes mt19937's sequence, so a failing
// size fails again with the same samples. The low 16 bits of each draw cover the full sample
// range.
GrayTile random_tile(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  GrayTile t{w, h, std::vector<std::uint16_t>(std::size_t{w} * h)};
  for (auto& s : t.data) s = static_cast<std::uint16_t>(rng() & 0xffff);
  return t;
}

TEST(GrayTileFromF32, ClampsRoundsAndZeroesNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> v{-0.5f, 0.5f, 2.0f, nan, inf, -inf, 1.0f / 65535.0f, 0.99999f};
  const GrayTile t = GrayTile::from_f32(8, 1, v);
  EXPECT_EQ(t.width, 8u);
  EXPECT_EQ(t.height, 1u);
  // 0.5 × 65535 is 32767.5 and goes up to 32768, while 0.99999 × 65535 is about 65534.3 and goes
  // down to 65534. Infinities clamp like other out-of-range values; only NaN needs its own rule,
  // giving 0.
  const std::vector<std::uint16_t> want{0, 32768, 65535, 0, 65535, 0, 1, 65534};
  EXPECT_EQ(t.data, want);
}

// Each sample as two bytes, low byte first: 1 and 258 are the bytes 01 00 02 01.
TEST(GrayTileForm, SamplesAreWrittenLowByteFirst) {
  const GrayTile t =
      GrayTile::from_f32(2, 1, std::vector<float>{1.0f / 65535.0f, 258.0f / 65535.0f});
  ASSERT_EQ(t.data, (std::vector<std::uint16_t>{1, 258}));
  // Pins the base64 text of the four bytes on its own, so a failure in the next check alone points
  // at the record form or the byte order.
  EXPECT_EQ(b64_encode(std::vector<std::uint8_t>{1, 0, 2, 1}), "AQACAQ==");
  EXPECT_EQ(record::to_text(t), R"({"width":2,"height":1,"data":"AQACAQ=="})");
}

TEST(GrayTileFromF32DeathTest, WrongCountStops) {
  const std::vector<float> v{0.0f, 1.0f};
  EXPECT_DEATH(GrayTile::from_f32(3, 1, v), "GrayTile size mismatch");
}

// The preview straight from its definition.
GrayTile preview_reference(const GrayTile& t, std::uint32_t side) {
  const std::uint64_t m = side == 0 ? 1 : side;
  const std::uint64_t big = std::max(t.width, t.height);
  // Rounding up gives the smallest block side that brings the longer side within m: for 200 × 50
  // and side 96, (200 + 95) / 96 = 3.
  std::uint64_t g = (big + m - 1) / m;
  // Only a tile with both sides 0 gets here with g = 0, which would divide by zero below.
  if (g == 0) g = 1;
  GrayTile out;
  // Rounded up as well, so a partial block at the right or bottom edge still gets a pixel: 200 / 3
  // gives 67 columns, the last covering only x 198 and 199.
  out.width = static_cast<std::uint32_t>((t.width + g - 1) / g);
  out.height = static_cast<std::uint32_t>((t.height + g - 1) / g);
  for (std::uint64_t by = 0; by < out.height; ++by)
    for (std::uint64_t bx = 0; bx < out.width; ++bx) {
      std::uint64_t sum = 0, n = 0;
      // Clipping to the tile makes n count real samples only. Since the output sides are rounded
      // up, every block holds at least one and n is never 0 in the division.
      for (std::uint64_t y = by * g; y < std::min<std::uint64_t>((by + 1) * g, t.height); ++y)
        for (std::uint64_t x = bx * g; x < std::min<std::uint64_t>((bx + 1) * g, t.width); ++x) {
          sum += t.data[y * t.width + x];
          ++n;
        }
      const std::uint64_t mean = sum / n;
      // Goes to the nearest multiple of 257, after the mean has already dropped its fraction. The
      // top value stays in 16 bits: (65535 + 128) / 257 = 255, and 255 × 257 = 65535.
      out.data.push_back(static_cast<std::uint16_t>((mean + 128) / 257 * 257));
    }
  return out;
}

TEST(GrayTilePreview, SizesFollowTheBlockFactor) {
  struct Case {
    std::uint32_t w, h, side, want_w, want_h;
  };
  const Case cases[] = {
      {200, 50, 96, 67, 17},                       // factor 3
      {96, 96, 96, 96, 96},                        // within the side: own size
      {97, 10, 96, 49, 5},                         // factor 2
      {1000, 1, 96, 91, 1},                        // factor 11
      {5, 7, 0, 1, 1},                             // side 0 counts as 1: factor 7
      {5, 7, 1, 1, 1},       {3, 300, 96, 1, 75},  // factor 4
  };
  for (const Case& c : cases) {
    const GrayTile t = random_tile(c.w, c.h, c.w * 31 + c.h);
    const GrayTile p = t.preview(c.side);
    EXPECT_EQ(p.width, c.want_w) << c.w << "x" << c.h << " side " << c.side;
    EXPECT_EQ(p.height, c.want_h) << c.w << "x" << c.h << " side " << c.side;
    EXPECT_EQ(p, preview_reference(t, c.side)) << c.w << "x" << c.h << " side " << c.side;
  }
}

TEST(GrayTilePreview, QuantisesToMultiplesOf257) {
  // At 96 × 96 with side 96 the block factor is 1, so each output pixel is one sample and only the
  // quantising shows. The fill value 1000 gives (1000 + 128) / 257 = 4, hence 1028.
  GrayTile t{96, 96, std::vector<std::uint16_t>(96 * 96, 1000)};
  t.data[5] = 128;    // rounds down to 0
  t.data[6] = 129;    // (129 + 128) / 257 = 1
  t.data[7] = 65535;  // stays
  const GrayTile p = t.preview(96);
  ASSERT_EQ(p.width, 96u);
  EXPECT_EQ(p.data[0], 1028);
  EXPECT_EQ(p.data[5], 0);
  EXPECT_EQ(p.data[6], 257);
  EXPECT_EQ(p.data[7], 65535);
}

TEST(GrayTilePreview, UnusableTileGivesOneBlackPixel) {
  const GrayTile one_black{1, 1, {0}};
  // Three samples for four pixels. The 0 × 0 tile below has a matching count, yet its empty sides
  // still lead to the black pixel.
  EXPECT_EQ((GrayTile{2, 2, {1, 2, 3}}.preview(96)), one_black);
  EXPECT_EQ((GrayTile{0, 0, {}}.preview(96)), one_black);
  EXPECT_EQ((GrayTile{0, 3, {}}.preview(96)), one_black);
}

// Every level from its definition: the mean, in double precision, of the level-0 pixels
// the level's pixel covers, taken level by level.
void expect_mips_match_definition(const GrayTile& t) {
  const Mips m = Mips::create(t);
  std::size_t w = t.width, h = t.height;
  std::vector<double> ref(t.data.size());
  for (std::size_t i = 0; i < ref.size(); ++i) ref[i] = t.data[i] / 65535.0;
  const std::size_t biggest = std::max(w, h);
  // Counts levels until a power of two reaches the longer side: for 5 the powers run 1, 2, 4, 8,
  // so 4 levels.
  std::size_t want_levels = 1;
  while ((std::size_t{1} << (want_levels - 1)) < biggest) ++want_levels;
  ASSERT_EQ(m.levels.size(), want_levels) << w << "x" << h;
  for (std::size_t l = 0; l < m.levels.size(); ++l) {
    const MipLevel& lv = m.levels[l];
    ASSERT_EQ(lv.width, w);
    ASSERT_EQ(lv.height, h);
    ASSERT_EQ(lv.values.size(), w * h);
    // The reference stays in double throughout, so the tolerance has to cover the float rounding
    // gathered over the levels; floats just below 1 are about 6e-8 apart.
    for (std::size_t i = 0; i < ref.size(); ++i)
      ASSERT_NEAR(lv.values[i], ref[i], 2e-7) << "level " << l << " pixel " << i;
    const std::size_t nw = (w + 1) / 2, nh = (h + 1) / 2;
    std::vector<double> next(nw * nh);
    for (std::size_t Y = 0; Y < nh; ++Y)
      for (std::size_t X = 0; X < nw; ++X) {
        double sum = 0;
        int n = 0;
        for (std::size_t b = 0; b < 2; ++b)
          for (std::size_t a = 0; a < 2; ++a)
            if (2 * X + a < w && 2 * Y + b < h) {
              sum += ref[(2 * Y + b) * w + 2 * X + a];
              ++n;
            }
        // Dividing by the pixels found, not by 4, keeps odd edges from darkening.
        next[Y * nw + X] = sum / n;
      }
    // Replaced only once the whole level is done, because the sums index ref with the old w; w and
    // h follow for the next round.
    ref = std::move(next);
    w = nw;
    h = nh;
  }
  EXPECT_EQ(m.levels.back().width, 1u);
  EXPECT_EQ(m.levels.back().height, 1u);
}

TEST(Mips, LevelsMatchTheirDefinition) {
  // With SSE2, 8 × 8, 9 × 4 and 64 × 33 reach the four-at-a-time loop of the halving, and 9 × 4
  // also leaves a lone last column. The one-pixel-wide and one-pixel-high tiles use only the edge
  // means, and 1 × 1 is never halved.
  const std::uint32_t sizes[][2] = {{1, 1}, {2, 1},   {1, 7},   {5, 3},  {8, 8},
                                    {9, 4}, {64, 33}, {127, 1}, {3, 130}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
    // A failed ASSERT in the helper returns from the helper alone, so the remaining sizes still
    // run.
    expect_mips_match_definition(random_tile(s[0], s[1], s[0] * 1000 + s[1]));
  }
}

TEST(Mips, FiveByThreeEdges) {
  // Level 1 is 3 × 2: pixel (2, 0) averages source (4, 0) and (4, 1), pixel (2, 1) is
  // source (4, 2) alone.
  GrayTile t{5, 3, std::vector<std::uint16_t>(15, 0)};
  t.data[0 * 5 + 4] = 65535;
  t.data[2 * 5 + 4] = 13107;  // 0.2
  const Mips m = Mips::create(t);
  ASSERT_EQ(m.levels.size(), 4u);
  const std::size_t want[][2] = {{5, 3}, {3, 2}, {2, 1}, {1, 1}};
  for (std::size_t l = 0; l < 4; ++l) {
    EXPECT_EQ(m.levels[l].width, want[l][0]);
    EXPECT_EQ(m.levels[l].height, want[l][1]);
  }
  EXPECT_FLOAT_EQ(m.levels[1].values[2], 0.5f);
  // Index 5 is row 1, column 2 of the 3-wide level. Its single source pixel must pass through
  // unscaled: 13107 / 65535 = 0.2.
  EXPECT_FLOAT_EQ(m.levels[1].values[5], 0.2f);
  // Means are taken of means, not weighted by source area: averaging the three covered source
  // pixels directly would give (1 + 0 + 0.2) / 3 = 0.4.
  EXPECT_FLOAT_EQ(m.levels[2].values[1], 0.35f);  // (0.5 + 0.2) / 2
}

TEST(MipsDeathTest, UnusableTileStops) {
  // One sample for four pixels makes the tile unusable, and create asserts this before it reads
  // any sample.
  EXPECT_DEATH(Mips::create(GrayTile{2, 2, {1}}), "Mips of an unusable tile");
}

}  // namespace
}  // namespace brevanto::tile
