// GPU adjustment programs: the kind and parameters per adjustment, and lookup rows equal
// to the CPU compositor's own tables.
#include <gtest/gtest.h>

#include <limits>

#include "compose/adjust/adjust_color.hpp"
#include "compose/adjust/adjust_tone.hpp"
#include "doc/adjust/adjustment.hpp"
#include "gpu/compositor/programs.hpp"

namespace brevanto {
namespace {

using namespace gpu::compositor;
using V = std::array<float, 4>;

// One table row: the three arguments given to adjustment_program, then the kind, parameter vectors
// and row count it must return. The entries are filled by position, so a field added in the middle
// shifts the values of those after it.
struct Case {
  const char* name;
  adjust::Adjustment adjustment;
  // With nullopt the exposure case expects 2.2 in the last slot of p0; a given gamma such as 1.732
  // is expected there unchanged.
  std::optional<float> gamma;
  SampleType sample;
  std::int32_t kind;
  V p0, p1, p2, p3;
  // Zero means that no lookup data is expected.
  std::size_t rows;
};

// Parameters are compared for exact equality, so the expected values are written as float
// expressions such as 51.0f / 255 rather than rounded decimals. Kind 0 with zero parameters and no
// rows is the expected result for adjustments that get no program.
TEST(AdjustmentPrograms, KindsAndParameters) {
  const float f32max = std::numeric_limits<float>::max();
  adjust::HueSaturation hs_plain;
  hs_plain.hue = 30;
  hs_plain.saturation = 50;
  hs_plain.lightness = -20;
  // The copies build on each other: hs_colorize also inherits the range shift, so its case shows
  // that colorize sends no rows even when a range is shifted.
  adjust::HueSaturation hs_ranges = hs_plain;
  hs_ranges.ranges[2].hue = 10;
  adjust::HueSaturation hs_colorize = hs_ranges;
  hs_colorize.colorize = true;
  adjust::BlackWhite bw_tint;
  bw_tint.tint = std::array<float, 3>{0.5f, 0.25f, 1.0f};
  adjust::ChannelMixer mix;
  // Only the second matrix row changes, so p0 and p2 must still hold the identity rows that a
  // default mixer carries.
  mix.matrix[1] = {0.1f, 0.2f, 0.3f, 0.4f};
  mix.monochrome = true;
  adjust::ColorLookup lut1;
  lut1.size = 1;
  // Three floats are all that one RGB point needs, so this lookup is turned down for its size and
  // not for missing data.
  lut1.lut = std::make_shared<const std::vector<float>>(std::vector<float>{0, 0, 0});
  adjust::ColorLookup lut_short;
  lut_short.size = 2;
  // Two points per axis need 3 * 2 * 2 * 2 = 24 floats; 23 is one short.
  lut_short.lut = std::make_shared<const std::vector<float>>(std::vector<float>(23, 0.5f));
  adjust::ColorLookup lut33;
  lut33.size = 33;
  lut33.tetrahedral = true;
  // 3 * 33 * 33 * 33 = 107811 floats fill 26 rows of 4096 and part of another, hence the 27 rows
  // expected.
  lut33.lut = std::make_shared<const std::vector<float>>(std::vector<float>(3 * 33 * 33 * 33, 0.25f));
  adjust::SelectiveColor sel;
  sel.relative = false;
  // Several cases pin limits. Legacy contrast 100 is taken as 99, which gives a slope of 1 / (1 -
  // 0.99) = 100 where 100 itself would divide by zero. Exposure 1 becomes the factor 2 and -1
  // becomes 0.5.
  const std::vector<Case> cases{
      {"legacy contrast 100 uses 99", adjust::BrightnessContrast{51, 100, true}, std::nullopt, SampleType::U8, 4,
       {51.0f / 255, 1.0f / (1.0f - 99.0f / 100.0f), 128.0f / 255, 0}, {}, {}, {}, 0},
      {"legacy contrast -100 gives slope 0", adjust::BrightnessContrast{-51, -100, true}, std::nullopt, SampleType::U8,
       4, {0, 0, 128.0f / 255, -51.0f / 255}, {}, {}, {}, 0},
      {"brightness/contrast as stored", adjust::BrightnessContrast{20, -30, false}, std::nullopt, SampleType::U8, 5,
       {20, -30, 0, 0}, {}, {}, {}, 0},
      {"exposure gamma 0 uses 0.01", adjust::Exposure{1, 0.5f, 0}, std::nullopt, SampleType::U8, 6, {2, 0.5f, 0.01f, 2.2f},
       {}, {}, {}, 0},
      {"exposure gamma NaN uses 0.01, document gamma", adjust::Exposure{-1, 0, std::nanf("")}, 1.732f, SampleType::U8, 6,
       {0.5f, 0, 0.01f, 1.732f}, {}, {}, {}, 0},
      {"vibrance in 32 bits keeps values above 1", adjust::Vibrance{50, -20}, 1.0f, SampleType::F32, 9,
       {0.5f, -0.2f, 1.0f, f32max}, {0.5001f, 0.0887f, 0.4374f, 0.7573f}, {-0.8113f, 0.5154f, 2.8026f, 0}, {}, 0},
      {"vibrance in 8 bits, sRGB curve", adjust::Vibrance{10, 0}, std::nullopt, SampleType::U8, 9, {0.1f, 0, 0, 1},
       {0.5001f, 0.0887f, 0.4374f, 0.7573f}, {-0.8113f, 0.5154f, 2.8026f, 0}, {}, 0},
      {"hue/saturation without range shifts sends no rows", hs_plain, std::nullopt, SampleType::U8, 8,
       {30, 0.5f, -0.2f, 0}, {}, {}, {}, 0},
      {"hue/saturation with range shifts", hs_ranges, std::nullopt, SampleType::U8, 8, {30, 0.5f, -0.2f, 0},
       {1, 0, 0, 0}, {}, {}, 3},
      {"hue/saturation colorize", hs_colorize, std::nullopt, SampleType::U8, 8, {30, 0.5f, -0.2f, 1}, {}, {}, {}, 0},
      {"color balance", adjust::ColorBalance{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, true}, std::nullopt, SampleType::U8, 14,
       {1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {1, 0, 0, 0}, 0},
      {"black & white with tint", bw_tint, std::nullopt, SampleType::U8, 12, {40, 60, 40, 60}, {20, 80, 1, 0},
       {0.5f, 0.25f, 1.0f, 0}, {}, 0},
      {"channel mixer", mix, std::nullopt, SampleType::U8, 10, {1, 0, 0, 0}, {0.1f, 0.2f, 0.3f, 0.4f}, {0, 0, 1, 0},
       {1, 0, 0, 0}, 0},
      {"colour lookup of size 1", lut1, std::nullopt, SampleType::U8, 0, {}, {}, {}, {}, 0},
      {"colour lookup too short", lut_short, std::nullopt, SampleType::U8, 0, {}, {}, {}, {}, 0},
      {"colour lookup of 33 points", lut33, std::nullopt, SampleType::U8, 16, {33, 1, 0, 0}, {}, {}, {}, 27},
      {"invert", adjust::Invert{}, std::nullopt, SampleType::U8, 1, {}, {}, {}, {}, 0},
      {"posterize 1 uses 2", adjust::Posterize{1}, std::nullopt, SampleType::U8, 3, {2, 0, 0, 0}, {}, {}, {}, 0},
      {"posterize 300 uses 255", adjust::Posterize{300}, std::nullopt, SampleType::U8, 3, {255, 0, 0, 0}, {}, {}, {}, 0},
      {"threshold 0.5 gives 128", adjust::Threshold{0.5f}, std::nullopt, SampleType::U8, 2, {128, 0, 0, 0}, {}, {}, {}, 0},
      {"selective color", sel, std::nullopt, SampleType::U8, 15, {}, {}, {}, {}, 1},
      {"unsupported", adjust::Unsupported{}, std::nullopt, SampleType::U8, 0, {}, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    const AdjustProgram p = adjustment_program(c.adjustment, c.gamma, c.sample);
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name tells
    // which one failed.
    EXPECT_EQ(p.kind, c.kind) << c.name;
    EXPECT_EQ(p.p0, c.p0) << c.name;
    EXPECT_EQ(p.p1, c.p1) << c.name;
    EXPECT_EQ(p.p2, c.p2) << c.name;
    EXPECT_EQ(p.p3, c.p3) << c.name;
    // A null lut counts as zero rows, so cases without lookup data need no separate check.
    EXPECT_EQ(p.lut ? p.lut->size() : 0u, c.rows) << c.name;
    if (p.lut)
      for (const auto& row : *p.lut) EXPECT_EQ(row.size(), kLutWidth) << c.name;
  }
}

// The same filter is built at two depths. In 32 bits the matrix must be the one made with
// luminosity kept, and p3 has its second slot set; in 8 bits it is the plain matrix, and p3 has
// its first slot set instead.
TEST(AdjustmentPrograms, PhotoFilterKeepsLuminosityInTheMatrixOnlyIn32Bits) {
  const adjust::PhotoFilter pf{{0.9f, 0.4f, 0.1f}, 0.5f, true};
  const AdjustProgram hdr = adjustment_program(pf, 1.0f, SampleType::F32);
  const adjust::Matrix3 m = adjust::photo_filter_matrix(pf.color, pf.density, true);
  EXPECT_EQ(hdr.kind, 11);
  // Each matrix row takes three slots of a parameter vector, with zero in the fourth.
  EXPECT_EQ(hdr.p0, (V{m[0], m[1], m[2], 0}));
  EXPECT_EQ(hdr.p2, (V{m[6], m[7], m[8], 0}));
  EXPECT_EQ(hdr.p3, (V{0, 1, 0, 0}));
  const AdjustProgram u8 = adjustment_program(pf, std::nullopt, SampleType::U8);
  const adjust::Matrix3 n = adjust::photo_filter_matrix(pf.color, pf.density, false);
  EXPECT_EQ(u8.p1, (V{n[3], n[4], n[5], 0}));
  EXPECT_EQ(u8.p3, (V{1, 0, 0, 0}));
}

// Runs curves and levels at three depths. The expected rows come from the CPU functions
// themselves, so a change to those tables must reach the GPU rows too.
TEST(AdjustmentPrograms, ToneRowsAreTheCpuTables) {
  adjust::Curves cv;
  cv.master = {{0.0f, 0.0f}, {0.3f, 0.6f}, {1.0f, 1.0f}};
  cv.per_channel[2] = {{0.0f, 0.2f}, {1.0f, 0.8f}};
  adjust::Levels lv;
  lv.master = {0.1f, 0.9f, 1.4f, 0.05f, 0.95f};
  lv.per_channel[0].gamma = 0.0f;  // raised to 0.01 in the 32-bit record row
  for (const adjust::Adjustment& a : {adjust::Adjustment(cv), adjust::Adjustment(lv)})
    for (SampleType st : {SampleType::U8, SampleType::U16, SampleType::F32}) {
      const AdjustProgram p = adjustment_program(a, std::nullopt, st);
      ASSERT_TRUE(p.lut);
      // Levels in 32 bits sends its numbers instead of sampled tables, so it is checked here and
      // skips the table comparison below.
      if (a.kind() == adjust::Kind::Levels && st == SampleType::F32) {
        EXPECT_EQ(p.kind, 17);
        ASSERT_EQ(p.lut->size(), 1u);
        // Four records of five values: the master, then the three channels. Index 7 is the first
        // channel's gamma, stored as 0 and expected as 0.01.
        const std::vector<float> want{0.1f, 0.9f, 1.4f, 0.05f, 0.95f, 0, 1, 0.01f, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1};
        EXPECT_TRUE(std::equal(want.begin(), want.end(), (*p.lut)[0].begin()));
        // The first value after the 20 record floats must be zero padding.
        EXPECT_EQ((*p.lut)[0][20], 0.0f);
        continue;
      }
      EXPECT_EQ(p.kind, 7);
      const adjust::ToneTableSet t = adjust::tone_luts_depth(a, st);
      const std::array<bool, 3> id = adjust::float_tone_identity(a, st);
      // Fatal on mismatch, because the loop below indexes three rows.
      ASSERT_EQ(p.lut->size(), 3u);
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ((*p.lut)[c], lut_row(t.t[c]));
        // p0 flags, channel by channel, where the tone curve is the identity.
        EXPECT_EQ(p.p0[c], id[c] ? 1.0f : 0.0f);
      }
    }
}

TEST(AdjustmentPrograms, HueRangeRowsAreTheCpuTables) {
  adjust::HueSaturation hs;
  // A shift in at least one range is needed here: without any, no rows are sent and there would be
  // nothing to compare.
  hs.ranges[0].saturation = 40;
  hs.ranges[3].hue = -20;
  const AdjustProgram p = adjustment_program(hs, std::nullopt, SampleType::U8);
  const adjust::HueRangeTables t = adjust::hue_range_tables(std::span<const adjust::HueRange, 6>(hs.ranges));
  ASSERT_TRUE(p.lut);
  // The row order is fixed: hue, saturation, lightness.
  EXPECT_EQ((*p.lut)[0], lut_row(t.hue));
  EXPECT_EQ((*p.lut)[1], lut_row(t.saturation));
  EXPECT_EQ((*p.lut)[2], lut_row(t.lightness));
}

TEST(AdjustmentPrograms, GradientMapRows) {
  adjust::GradientMap gm;
  gm.stops = {{0.2f, {1, 0, 0}}, {0.8f, {0, 0, 1}}};
  const AdjustProgram p = adjustment_program(gm, std::nullopt, SampleType::U8);
  ASSERT_TRUE(p.lut);
  EXPECT_EQ(p.kind, 13);
  const auto& rows = *p.lut;
  for (std::size_t j = 0; j < kLutWidth; ++j) {
    // Column 0 stands for position 0 and column 4095 for position 1.
    const float t = static_cast<float>(j) / 4095.0f;
    if (t <= 0.2f) {
      // Outside the stops the end colours hold exactly, so no tolerance is needed.
      EXPECT_EQ(rows[0][j], 1.0f);
      EXPECT_EQ(rows[2][j], 0.0f);
    } else if (t >= 0.8f) {
      EXPECT_EQ(rows[0][j], 0.0f);
      EXPECT_EQ(rows[2][j], 1.0f);
    } else {
      // Position between the stops, 0.8 - 0.2 = 0.6 apart. Column 2048 gives t = 0.5001 and u =
      // 0.5002, so red is about 0.4998 and blue 0.5002.
      const float u = (t - 0.2f) / 0.6f;
      EXPECT_NEAR(rows[0][j], 1.0f - u, 1e-6f);
      EXPECT_NEAR(rows[2][j], u, 1e-6f);
    }
    // Green is zero in both stops and must stay zero across the whole row.
    EXPECT_EQ(rows[1][j], 0.0f);
  }
  // No stops: the identity grey ramp; one stop: constant rows.
  const AdjustProgram none = adjustment_program(adjust::GradientMap{}, std::nullopt, SampleType::U8);
  // A step of 511 samples nine columns, from 0 to 4088.
  for (std::size_t j = 0; j < kLutWidth; j += 511)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ((*none.lut)[c][j], static_cast<float>(j) / 4095.0f);
  adjust::GradientMap one;
  one.stops = {{0.5f, {0.25f, 0.5f, 0.75f}}};
  const AdjustProgram o = adjustment_program(one, std::nullopt, SampleType::U8);
  for (std::size_t j = 0; j < kLutWidth; j += 511) EXPECT_EQ((*o.lut)[1][j], 0.5f);
}

TEST(AdjustmentPrograms, LookupRowsCutAndPad) {
  // lut_row returns a single row, so the values past kLutWidth are dropped.
  EXPECT_EQ(lut_row(std::vector<float>(5000, 1.0f)), std::vector<float>(kLutWidth, 1.0f));
  const std::vector<float> r = lut_row(std::vector<float>{1, 2});
  EXPECT_EQ(r[1], 2.0f);
  EXPECT_EQ(r[2], 0.0f);
  // lut_rows carries the excess into a further row instead: 4097 values give one full row and a
  // second with one value followed by zeros.
  const auto rows = lut_rows(std::vector<float>(4097, 3.0f));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], 3.0f);
  EXPECT_EQ(rows[1][1], 0.0f);
}

}  // namespace
}  // namespace brevanto
