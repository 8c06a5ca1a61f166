// Tone tables: curve interpolation against an independently solved spline, contours with
// corners, the Levels stage at each sample type, and the pass-through flags.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "compose/adjust/adjust_tone.hpp"

namespace brevanto::adjust {
namespace adjust_tone_test {
float at(const ToneTable& t, double x) { return t[static_cast<std::size_t>(std::lround(x * 4095.0))]; }

// A natural cubic spline solved as one dense linear system: per segment the coefficients
// a + b s + c s^2 + d s^3 (s = x - x_i), with interpolation, C1 and C2 continuity and zero
// second derivative at both ends, by Gaussian elimination with partial pivoting.
double dense_spline(const std::vector<double>& x, const std::vector<double>& y, double e) {
  const std::size_t segs = x.size() - 1, n = 4 * segs;
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
  std::size_t row = 0;
  for (std::size_t i = 0; i < segs; ++i) {
    const double h = x[i + 1] - x[i];
    a[row][4 * i] = 1, a[row][n] = y[i], ++row;
    a[row][4 * i] = 1, a[row][4 * i + 1] = h, a[row][4 * i + 2] = h * h, a[row][4 * i + 3] = h * h * h;
    a[row][n] = y[i + 1], ++row;
    if (i + 1 < segs) {
      a[row][4 * i + 1] = 1, a[row][4 * i + 2] = 2 * h, a[row][4 * i + 3] = 3 * h * h;
      a[row][4 * (i + 1) + 1] = -1, ++row;
      a[row][4 * i + 2] = 2, a[row][4 * i + 3] = 6 * h, a[row][4 * (i + 1) + 2] = -2, ++row;
    }
  }
  a[row][2] = 2, ++row;
  const double hl = x[segs] - x[segs - 1];
  a[row][4 * (segs - 1) + 2] = 2, a[row][4 * (segs - 1) + 3] = 6 * hl, ++row;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::size_t i = 0;
  while (i + 1 < segs && e > x[i + 1]) ++i;
  const double s = e - x[i];
  auto coef = [&](std::size_t k) { return a[4 * i + k][n] / a[4 * i + k][4 * i + k]; };
  return coef(0) + coef(1) * s + coef(2) * s * s + coef(3) * s * s * s;
}

TEST(AdjustToneTest, DiagonalCurvesAreTheIdentityRamp) {
  const std::vector<std::vector<CurvePoint>> cases{
      {}, {{0.3f, 0.9f}}, {{0, 0}, {1, 1}}, {{0, 0}, {0.5f, 0.5f}, {1, 1}}, {{1, 1}, {0.25f, 0.25f}, {0, 0}}};
  for (const auto& pts : cases) {
    const ToneTable t = curve_lut(pts);
    ASSERT_EQ(t.size(), 4096u);
    for (std::size_t k = 0; k < 4096; ++k) ASSERT_NEAR(t[k], k / 4095.0, 1e-6) << pts.size() << " " << k;
  }
}

TEST(AdjustToneTest, CurveMatchesDenseNaturalSpline) {
  const std::vector<CurvePoint> pts{{0.1f, 0.05f}, {0.3f, 0.5f}, {0.55f, 0.45f}, {0.7f, 0.8f}, {0.9f, 0.85f}};
  std::vector<double> x, y;
  for (auto p : pts) x.push_back(p.input), y.push_back(p.output);
  const ToneTable t = curve_lut(pts);
  for (std::size_t k = 0; k < 4096; ++k) {
    const double e = static_cast<float>(k) / 4095.0f;
    double want = e <= x.front() ? y.front() : e >= x.back() ? y.back() : dense_spline(x, y, e);
    want = std::clamp(want, 0.0, 1.0);
    ASSERT_NEAR(t[k], want, 2e-6) << k;
  }
}

TEST(AdjustToneTest, CurvePointsAreSortedAndNearDuplicatesDropped) {
  const ToneTable sorted = curve_lut(std::vector<CurvePoint>{{0.5f, 1}, {0, 0}});
  for (std::size_t k = 2048; k < 4096; ++k) ASSERT_EQ(sorted[k], 1.0f);
  EXPECT_NEAR(at(sorted, 0.25), 0.5f, 1e-3);

  // 0.3 and 0.3000005 count as one point; the first after sorting stays.
  const ToneTable dup = curve_lut(std::vector<CurvePoint>{{0, 0}, {0.3000005f, 0.9f}, {0.3f, 0.2f}, {1, 1}});
  const ToneTable ref = curve_lut(std::vector<CurvePoint>{{0, 0}, {0.3f, 0.2f}, {1, 1}});
  EXPECT_EQ(dup, ref);
  // All inputs equal: one point left, the identity ramp.
  EXPECT_EQ(curve_lut(std::vector<CurvePoint>{{0.4f, 0}, {0.4f, 1}}), identity_ramp());
}

TEST(AdjustToneTest, ContourCornerGivesTwoStraightLines) {
  const std::vector<CurvePoint> pts{{0, 0}, {0.5f, 1}, {1, 0}};
  const std::vector<bool> corner_flags{false, true, false};
  const bool corners[3] = {corner_flags[0], corner_flags[1], corner_flags[2]};
  const ToneTable lines = contour_curve_lut(pts, corners);
  for (std::size_t k = 0; k < 4096; ++k) {
    const double x = static_cast<float>(k) / 4095.0f;
    const double want = x <= 0.5 ? 2 * x : 2 * (1 - x);
    ASSERT_NEAR(lines[k], want, 1e-5) << k;
  }
  // Without the mark the points give one smooth arch, above the lines between them.
  const ToneTable arch = contour_curve_lut(pts, {});
  EXPECT_EQ(arch, curve_lut(pts));
  EXPECT_GT(at(arch, 0.25), at(lines, 0.25) + 0.05f);
  // Corner flags on the end points split nothing; a single point is the identity.
  const bool ends[3] = {true, false, true};
  EXPECT_EQ(contour_curve_lut(pts, ends), curve_lut(pts));
  const bool one[1] = {true};
  EXPECT_EQ(contour_curve_lut(std::vector<CurvePoint>{{0.5f, 0.2f}}, one), identity_ramp());
}

TEST(AdjustToneTest, LevelsStageMatchesLinearMapWithoutQuantisation) {
  const LevelsChannel c{0.2f, 0.8f, 1.0f, 0.1f, 0.9f};
  for (int i = 0; i <= 100; ++i) {
    const double x = i / 100.0;
    const double t = std::clamp((x - 0.2) / 0.6, 0.0, 1.0);
    EXPECT_NEAR(levels_stage(c, static_cast<float>(x), false, 0), 0.1 + t * 0.8, 1e-6) << x;
  }
  // in_white at or below in_black: a step at in_black.
  const LevelsChannel step{0.5f, 0.5f, 1.0f, 0.0f, 1.0f};
  EXPECT_EQ(levels_stage(step, 0.4f, false, 0), 0.0f);
  EXPECT_EQ(levels_stage(step, 0.6f, false, 0), 1.0f);
}

TEST(AdjustToneTest, LevelsGammaTwoLimitsSlopeNearBlack) {
  const LevelsChannel c{0.0f, 1.0f, 2.0f, 0.0f, 1.0f};
  const float t = 1e-4f;
  EXPECT_NEAR(levels_stage(c, t, false, 0) / t, 0.93 * 4, 0.01);
  EXPECT_NEAR(levels_stage(c, 0.25f, false, 0), 0.5, 0.005);
  // Gamma 0 and NaN count as 0.01.
  const LevelsChannel g0{0, 1, 0.0f, 0, 1}, g1{0, 1, 0.01f, 0, 1}, gn{0, 1, NAN, 0, 1};
  EXPECT_EQ(levels_stage(g0, 0.7f, false, 0), levels_stage(g1, 0.7f, false, 0));
  EXPECT_EQ(levels_stage(gn, 0.7f, false, 0), levels_stage(g1, 0.7f, false, 0));
}

// The tables of a Levels adjustment hold, bit for bit, the two stages evaluated one after
// the other on each entry's input: at the 8-bit steps (where the tables are built from the
// results of the steps), at the 16-bit steps, at odd and fractional step counts, without
// quantisation, and for channels whose output leaves 0..1 or is not a number.
TEST(AdjustToneTest, LevelsTablesAreTheStagesComposed) {
  auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
  const LevelsChannel plain{}, dark{0.05f, 0.92f, 1.6f, 0.02f, 0.98f}, light{0.1f, 1.0f, 0.45f, 0.0f, 0.95f},
      wide{0.0f, 1.0f, 1.0f, -0.3f, 1.4f}, flipped{0.8f, 0.2f, 2.5f, 1.0f, -0.0f},
      odd{NAN, 0.7f, 3.0f, 0.1f, 0.9f}, steep{0.0f, 1.0f, 9.99f, 0.0f, 1.0f};
  const struct {
    LevelsChannel master;
    std::array<LevelsChannel, 3> channels;
    LevelsChannel black;
    ToneSpace space;
  } cases[] = {
      {dark, {plain, light, wide}, plain, ToneSpace::Rgb}, {wide, {flipped, odd, steep}, dark, ToneSpace::Cmyk},
      {light, {wide, wide, dark}, flipped, ToneSpace::Lab}, {flipped, {dark, steep, plain}, odd, ToneSpace::Cmyk},
  };
  const struct {
    bool quantise;
    float q;
  } steps[] = {{true, 255.0f}, {true, 32768.0f}, {true, 7.0f}, {true, 100.5f}, {true, 1.0f}, {false, 255.0f}};
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    Levels lv;
    lv.master = cases[n].master;
    lv.per_channel = cases[n].channels;
    lv.black = cases[n].black;
    lv.space = cases[n].space;
    const LevelsChannel& master = lv.space == ToneSpace::Lab ? plain : lv.master;
    for (const auto& [quantise, q] : steps) {
      const ToneTableSet s = tone_luts_q(lv, quantise, q);
      for (std::size_t i = 0; i < 4; ++i) {
        const LevelsChannel& first = i < 3 ? lv.per_channel[i] : lv.space == ToneSpace::Cmyk ? lv.black : plain;
        ASSERT_EQ(s.t[i].size(), kToneTableSize);
        for (std::size_t k = 0; k < kToneTableSize; ++k) {
          const float x = static_cast<float>(k) / 4095.0f;
          const float want = levels_stage(master, levels_stage(first, x, quantise, q), quantise, q);
          ASSERT_TRUE(same(s.t[i][k], want)) << "case " << n << " q " << q << " channel " << i << " entry " << k
                                             << ": " << s.t[i][k] << " != " << want;
        }
      }
    }
  }
}

TEST(AdjustToneTest, IdentityLevelsTablesPerSampleType) {
  const Adjustment adj = Levels{};
  const ToneTableSet s16 = tone_luts_depth(adj, SampleType::U16);
  for (std::size_t k = 0; k < 4096; ++k) ASSERT_NEAR(s16.t[0][k], k / 4095.0, 1.0 / 65536 + 1e-7) << k;  // + float rounding of k / 4095
  const ToneTableSet s8 = tone_luts_depth(adj, SampleType::U8);
  std::set<float> steps(s8.t[1].begin(), s8.t[1].end());
  EXPECT_EQ(steps.size(), 256u);
  for (float v : steps) EXPECT_NEAR(v * 255.0f, std::round(v * 255.0f), 1e-3);
  const ToneTableSet sn = tone_luts_depth(adj, std::nullopt);
  EXPECT_EQ(sn.t[2], identity_ramp());
}

TEST(AdjustToneTest, FloatLevelsTableIsClampedLevelsFloat) {
  Levels lv;
  lv.per_channel[0].in_white = 0.5f;
  const ToneTableSet s = tone_luts_depth(lv, SampleType::F32);
  EXPECT_NEAR(tone_lookup(s.t[0], 0.25f), 0.5f, 1e-6);
  EXPECT_EQ(tone_lookup(s.t[0], 0.75f), 1.0f);
  EXPECT_EQ(s.t[1], identity_ramp());
  EXPECT_EQ(levels_float(lv.per_channel[0], 1.0f), 2.0f);
  EXPECT_EQ(levels_float(lv.per_channel[0], -0.5f), -1.0f);
}

TEST(AdjustToneTest, CurvesTablesComposeChannelThenMaster) {
  Curves cv;
  cv.master = {{0, 0}, {1, 0.5f}};          // halves
  cv.per_channel[0] = {{0, 0.5f}, {1, 1}};  // lifts to 0.5..1
  cv.black = {{0, 1}, {1, 1}};
  const ToneTableSet rgb = tone_luts_q(cv, false, 0);
  EXPECT_NEAR(at(rgb.t[0], 0.0), 0.25, 1e-6);
  EXPECT_NEAR(at(rgb.t[0], 1.0), 0.5, 1e-6);
  EXPECT_NEAR(at(rgb.t[1], 1.0), 0.5, 1e-6);
  EXPECT_NEAR(at(rgb.t[3], 0.0), 0.0, 1e-6);  // Rgb: t3 is the master alone
  cv.space = ToneSpace::Cmyk;
  EXPECT_NEAR(at(tone_luts_q(cv, false, 0).t[3], 0.0), 0.5, 1e-6);  // black, then master
  cv.space = ToneSpace::Lab;
  const ToneTableSet lab = tone_luts_q(cv, false, 0);
  EXPECT_NEAR(at(lab.t[0], 0.0), 0.5, 1e-6);  // master ignored
  EXPECT_EQ(lab.t[3], identity_ramp());
}

TEST(AdjustToneTest, FloatToneIdentityFlags) {
  Curves red_only;
  red_only.per_channel[0] = {{0, 0.1f}, {1, 1}};
  Curves master;
  master.master = {{0, 0.1f}, {1, 1}};
  Curves lab = red_only;
  lab.space = ToneSpace::Lab;
  struct Case {
    Adjustment adj;
    std::optional<SampleType> depth;
    std::array<bool, 3> want;
  };
  const std::vector<Case> cases{
      {red_only, SampleType::F32, {false, true, true}},
      {red_only, SampleType::U16, {false, false, false}},
      {red_only, std::nullopt, {false, false, false}},
      {master, SampleType::F32, {false, false, false}},
      {lab, SampleType::F32, {false, false, false}},
      {Curves{}, SampleType::F32, {true, true, true}},
      {Levels{}, SampleType::F32, {false, false, false}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(float_tone_identity(cases[i].adj, cases[i].depth), cases[i].want) << i;
}

TEST(AdjustToneTest, LookupInterpolatesAndClamps) {
  const std::vector<float> t{0.0f, 1.0f, 4.0f};
  EXPECT_EQ(tone_lookup(t, 0.25f), 0.5f);
  EXPECT_EQ(tone_lookup(t, 0.75f), 2.5f);
  EXPECT_EQ(tone_lookup(t, 7.0f), 4.0f);
  EXPECT_EQ(tone_lookup(t, -1.0f), 0.0f);
  EXPECT_EQ(tone_lookup(t, NAN), 0.0f);
}

}  // namespace
}  // namespace brevanto::adjust
