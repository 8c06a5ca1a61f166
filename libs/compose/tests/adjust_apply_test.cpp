// Applying adjustments to RGBA float pixels: identities at every sample type, the rules
// shared by all kinds, and the per-pixel tone kinds against reference formulas written
// out here in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "compose/adjust/adjust.hpp"
#include "compose/adjust/adjust_color.hpp"
#include "compose/adjust/adjust_tone.hpp"
#include "color/convert.hpp"

namespace brevanto::adjust {
namespace adjust_apply_test {
using Pixels = std::vector<float>;

// Levels and Curves in RGB read the values 8-bit samples decode to from tables of their
// results: every such value, the values between and beside them, and values outside 0..1
// and NaN give, to the bit, the interpolating lookup of the same tables.
TEST(AdjustApply, RgbToneTablesGiveTheInterpolatedLookupToTheBit) {
  Levels lv;
  lv.master = {0.05f, 0.92f, 1.6f, 0.02f, 0.98f};
  // Channel 2 alone gets settings of its own here, so its table differs from those of channels 0
  // and 1; a lookup that read the wrong channel's table would show up.
  lv.per_channel[2] = {0.1f, 1.0f, 1.2f, 0.0f, 0.95f};
  Curves cv;
  cv.master = {{0, 0}, {0.25f, 0.18f}, {0.75f, 0.85f}, {1, 1}};
  cv.per_channel[0] = {{0, 0.05f}, {0.5f, 0.55f}, {1, 1}};
  std::vector<float> values;
  for (int k = 0; k < 256; ++k) {
    const float v = static_cast<float>(k) / 255.0f;
    // Four probes surround each step k/255: the value itself, its next float above, its next float
    // below, and the midpoint to the following step. At k = 0 the neighbour below is a negative
    // subnormal, and at k = 255 the midpoint is about 1.002, so both ends of the range are crossed
    // as well.
    values.insert(values.end(), {v, std::nextafter(v, 2.0f), std::nextafter(v, -1.0f), v + 0.5f / 255.0f});
  }
  values.insert(values.end(), {-0.0f, -0.3f, 1.7f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()});
  for (const Adjustment& a : {Adjustment{lv}, Adjustment{cv}}) {
    // 32-bit float is left out because Levels and Curves do not go through clamping tables there;
    // LevelsFloatPathIsUnboundedWhileTablesClamp covers that path.
    for (SampleType depth : {SampleType::U8, SampleType::U16}) {
      const ToneTableSet set = tone_luts_depth(a, depth);
      Pixels px;
      for (float v : values) px.insert(px.end(), {v, v, v, 1.0f});
      apply_depth(a, px, Rect{0, 0, static_cast<std::int32_t>(values.size()), 1}, false, depth, 0.0f);
      // The comparison is on bit patterns because a NaN result would compare unequal to itself as
      // a float, and -0 would pass for +0.
      for (std::size_t i = 0; i < values.size(); ++i)
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_EQ(std::bit_cast<std::uint32_t>(px[i * 4 + ch]),
                    std::bit_cast<std::uint32_t>(tone_lookup(set.t[ch], values[i])))
              << "value " << values[i] << " channel " << ch;
    }
  }
}

// Colours on the grid of the sample type (8-bit k/255, 16-bit k/65535, float 0..1), alpha 1.
Pixels grid_pixels(std::optional<SampleType> depth, std::size_t n, unsigned seed = 7) {
  // The generator is seeded afresh on each call and draws three numbers per pixel whatever the
  // depth, so one seed gives the same underlying colours at each sample type, differing only by
  // the rounding below.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  Pixels px;
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      float v = u(rng);
      // Rounds to the nearest 8-bit step: 0.3 becomes 76.5, then 77, then 77/255. Float depth and
      // no depth skip both roundings and keep the drawn value.
      if (depth == SampleType::U8) v = std::round(v * 255.0f) / 255.0f;
      if (depth == SampleType::U16) v = std::round(v * 65535.0f) / 65535.0f;
      px.push_back(v);
    }
    px.push_back(1.0f);
  }
  return px;
}

Pixels one(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }

// The tolerance for an identity: one step of the integer sample types, and a fixed 1e-5 for 32-bit
// float and for no depth, which have no grid to measure by.
float quantum(std::optional<SampleType> d) {
  if (d == SampleType::U8) return 1.0f / 255.0f;
  if (d == SampleType::U16) return 1.0f / 65535.0f;
  return 1e-5f;
}

// Applies with the sRGB transfer (an RGB document) and a one-row rectangle.
Pixels run(const Adjustment& a, Pixels px, std::optional<SampleType> depth = std::nullopt) {
  // Rect holds left, top, right and bottom, so this is one row as wide as the pixel count; pixel p
  // lies at x = p, y = 0 for dithering kinds.
  const Rect r{0, 0, static_cast<std::int32_t>(px.size() / 4), 1};
  apply_depth(a, px, r, false, depth, 2.2f);
  return px;
}

// A failed ASSERT returns from this helper only, so the calling test carries on with its next
// check. The sizes are compared first because the loop indexes both buffers by the length of got.
void expect_near_pixels(const Pixels& got, const Pixels& want, float tol, const char* what) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], tol) << what << " at float " << i;
}

// Builds a lookup table of n nodes per axis by sampling f, three floats per node, with red varying
// fastest and blue slowest. Node (r, g, b) starts at float 3 * (b * n * n + g * n + r); with n = 2
// the second node is f(1, 0, 0). n must be at least 2, since n - 1 is the divisor.
std::shared_ptr<const std::vector<float>> lut_of(std::uint32_t n, auto&& f) {
  auto v = std::make_shared<std::vector<float>>();
  for (std::uint32_t b = 0; b < n; ++b)
    for (std::uint32_t g = 0; g < n; ++g)
      for (std::uint32_t r = 0; r < n; ++r) {
        const std::array<double, 3> o = f(r / double(n - 1), g / double(n - 1), b / double(n - 1));
        for (double x : o) v->push_back(static_cast<float>(x));
      }
  return v;
}

// Each node stores its own coordinates, so both interpolations should return the input for values
// within 0..1, whatever the table size.
ColorLookup identity_lookup(std::uint32_t n, bool tetra) {
  ColorLookup cl;
  cl.name = "identity";
  cl.size = n;
  cl.tetrahedral = tetra;
  cl.lut = lut_of(n, [](double r, double g, double b) { return std::array<double, 3>{r, g, b}; });
  return cl;
}

// ---- Identities ---------------------------------------------------------------------------

TEST(AdjustApplyTest, IdentitySettingsLeavePixelsWithinTheQuantum) {
  Curves diagonal;
  diagonal.master = {{0, 0}, {1, 1}};
  // The middle point lies on the diagonal, so the curve has one more segment to evaluate but still
  // maps each value to itself.
  diagonal.per_channel[1] = {{0, 0}, {0.5f, 0.5f}, {1, 1}};
  ChannelMixer mixer;  // unit matrix
  const std::vector<std::pair<const char*, Adjustment>> kinds{
      {"levels", Levels{}},
      {"curves", diagonal},
      {"hue/saturation", HueSaturation{}},
      {"lookup 2 trilinear", identity_lookup(2, false)},
      {"lookup 33 trilinear", identity_lookup(33, false)},
      {"lookup 33 tetrahedral", identity_lookup(33, true)},
      {"channel mixer", mixer},
      {"exposure", Exposure{}},
      {"vibrance", Vibrance{}},
      {"color balance", ColorBalance{}},
      {"brightness/contrast", BrightnessContrast{}},
  };
  // No depth is run as a fourth case of its own: it shares the 1e-5 tolerance of 32-bit float but
  // is passed to the code as an empty optional.
  for (auto depth : {std::optional<SampleType>{SampleType::U8}, std::optional<SampleType>{SampleType::U16},
                     std::optional<SampleType>{SampleType::F32}, std::optional<SampleType>{}}) {
    const Pixels px = grid_pixels(depth, 500);
    for (const auto& [name, adj] : kinds) {
      SCOPED_TRACE(name);
      expect_near_pixels(run(adj, px, depth), px, quantum(depth), name);
    }
  }
}

TEST(AdjustApplyTest, InvertTwiceIsTheIdentity) {
  Pixels px = grid_pixels(SampleType::F32, 300);
  // Values outside 0..1 make clamping visible: 3 inverts to -2 and back to 3, whereas a clamped
  // result of 0 would come back as 1.
  px[0] = 3.0f;
  px[1] = -0.5f;
  const Pixels once = run(Invert{}, px, SampleType::F32);
  EXPECT_EQ(once[0], -2.0f);  // not clamped
  expect_near_pixels(run(Invert{}, once, SampleType::F32), px, 1e-7f, "invert twice");
}

// ---- Rules shared by every kind -------------------------------------------------------------

TEST(AdjustApplyTest, AlphaAtOrBelowZeroIsUntouchedAndAlphaNeverWritten) {
  // Four pixels of one colour differ only in alpha: 0, 0.001, -1 and NaN. Inversion takes red from
  // 0.2 to 0.8 where the pixel counts as visible.
  Pixels px{0.2f, 0.3f, 0.4f, 0.0f, 0.2f, 0.3f, 0.4f, 0.001f, 0.2f, 0.3f, 0.4f, -1.0f,
            0.2f, 0.3f, 0.4f, NAN};
  const Pixels out = run(Invert{}, px);
  EXPECT_EQ(out[0], 0.2f);
  EXPECT_NEAR(out[4], 0.8f, 1e-6);
  EXPECT_EQ(out[8], 0.2f);
  EXPECT_NEAR(out[12], 0.8f, 1e-6);  // NaN alpha does not count as zero or negative
  EXPECT_EQ(out[7], 0.001f);
  EXPECT_EQ(out[11], -1.0f);
  EXPECT_TRUE(std::isnan(out[15]));
}

TEST(AdjustApplyTest, EmptyBufferAndEmptyRect) {
  Pixels none;
  // The rectangle covers 16 pixels but the buffer holds none: the buffer's length decides how many
  // pixels are processed.
  apply_depth(Invert{}, none, Rect{0, 0, 4, 4}, false, std::nullopt, 2.2f);
  EXPECT_TRUE(none.empty());
  Pixels px = one(0.25f, 0.5f, 0.75f);
  px.insert(px.end(), {0.1f, 0.1f, 0.1f, 1.0f});
  // The opposite case: the rectangle is empty while the buffer holds two pixels, and both are
  // still inverted, 0.25 to 0.75 and 0.1 to 0.9.
  apply_depth(Invert{}, px, Rect{5, 5, 5, 5}, false, std::nullopt, 2.2f);
  EXPECT_EQ(px[0], 0.75f);
  EXPECT_NEAR(px[4], 0.9f, 1e-6);
  // The dither of an empty rectangle uses width 1: pixel p sits at row y0 + p.
  EXPECT_EQ(dither_offset(1, Rect{0, 0, 0, 0}), dither_offset(0, Rect{0, 1, 1, 2}));
}

TEST(AdjustApplyTest, DitherIsBayerInDocumentCoordinates) {
  const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const Rect r{-3, -6, 5, 2};  // 8 wide, negative origin
  for (std::size_t p = 0; p < 64; ++p) {
    const int x = -3 + static_cast<int>(p % 8), y = -6 + static_cast<int>(p / 8);
    // The remainder of a negative number is negative in C++, so 4 is added before the second
    // remainder. The first pixel, x = -3 and y = -6, reads column 1 of row 2, which is 11.
    const int m = bayer[((y % 4) + 4) % 4][((x % 4) + 4) % 4];
    // The 16 cells give offsets centred on zero, from -0.46875/255 to 0.46875/255, so dithering
    // shifts a value by less than half an 8-bit step. Cell 11 gives 0.21875/255.
    ASSERT_FLOAT_EQ(dither_offset(p, r), ((m + 0.5f) / 16.0f - 0.5f) / 255.0f) << p;
  }
  // Two adjacent regions dithered separately continue the pattern of one region.
  GradientMap gm;
  gm.stops = {{0.0f, {0.1f, 0.2f, 0.3f}}, {1.0f, {0.9f, 0.6f, 0.3f}}};
  gm.dither = true;
  const Pixels all = grid_pixels(std::nullopt, 8 * 6, 3);
  Pixels whole = all;
  apply_depth(gm, whole, Rect{2, 1, 10, 7}, false, std::nullopt, 2.2f);
  // Cuts the 8 x 6 image after three rows, that is after 96 floats.
  Pixels top(all.begin(), all.begin() + 8 * 3 * 4), bottom(all.begin() + 8 * 3 * 4, all.end());
  apply_depth(gm, top, Rect{2, 1, 10, 4}, false, std::nullopt, 2.2f);
  // The lower part starts at row 4, where the upper one ends. With the top row of the whole image
  // instead, the pattern would start again and the joined result would differ.
  apply_depth(gm, bottom, Rect{2, 4, 10, 7}, false, std::nullopt, 2.2f);
  top.insert(top.end(), bottom.begin(), bottom.end());
  EXPECT_EQ(top, whole);
}

TEST(AdjustApplyTest, UnsupportedChangesNothing) {
  Unsupported u;
  u.psd_key = "abcd";
  u.raw = {1, 2, 3};
  const Pixels px = grid_pixels(std::nullopt, 20);
  // The comparison is exact, so even a rounding error from a conversion there and back would fail.
  EXPECT_EQ(run(u, px), px);
}

// Every kind at every sample type and transfer: finite results, alpha kept, hidden pixels
// kept, and the bound the kind promises.
TEST(AdjustApplyTest, AllKindsAtEveryDepthAndTransferKeepTheirBounds) {
  Levels lv;
  lv.master.gamma = 1.4f;
  lv.per_channel[2].in_white = 0.7f;
  // The CMYK and Lab variants are copies taken after the master and channel settings are made, so
  // they differ from the RGB case in the space and, for CMYK, the black channel.
  Levels lv_cmyk = lv;
  lv_cmyk.space = ToneSpace::Cmyk;
  lv_cmyk.black.out_white = 0.8f;
  Levels lv_lab = lv;
  lv_lab.space = ToneSpace::Lab;
  Curves cv;
  cv.master = {{0, 0.1f}, {0.4f, 0.6f}, {1, 0.9f}};
  cv.per_channel[0] = {{0, 0}, {1, 0.7f}};
  Curves cv_cmyk = cv;
  cv_cmyk.space = ToneSpace::Cmyk;
  cv_cmyk.black = {{0, 0}, {0.5f, 0.3f}, {1, 1}};
  Curves cv_lab = cv;
  cv_lab.space = ToneSpace::Lab;
  HueSaturation hs{30.0f, 20.0f, -10.0f, false, kDefaultHueRanges};
  // Shifts on single hue ranges are added to the overall shift, so this case also runs the range
  // weighting, which HueSaturationShiftMatchesThePerPixelRoundTripBitForBit leaves out.
  hs.ranges[0].saturation = 40.0f;
  hs.ranges[3].hue = -20.0f;
  BlackWhite bw;
  bw.tint = {{0.9f, 0.7f, 0.4f}};
  ColorLookup cl = identity_lookup(5, true);
  // The table's own values stay within 0..1, but dither, switched on below, can add or subtract
  // almost half an 8-bit step; the case still requires results within 0..1.
  cl.lut = lut_of(5, [](double r, double g, double b) {
    return std::array<double, 3>{r * g, std::sqrt(b), 1 - r};
  });
  cl.dither = true;
  SelectiveColor sc;
  sc.adjustments[0] = {10, -20, 30, 5};
  sc.adjustments[7] = {-5, 5, 0, 10};
  GradientMap gm;
  gm.stops = {{0.0f, {0, 0, 0.2f}}, {0.5f, {1, 0, 0}}, {1.0f, {1, 1, 0.8f}}};
  struct Case {
    const char* name;
    Adjustment adj;
    bool bounded;  // results within 0..1 whatever the input
  };
  // Kinds marked false include those whose 32-bit path keeps values outside 0..1: Exposure of +1
  // turns 2 into 4, and Invert turns 2.5 into -1.5. For them the loop checks just that results are
  // finite.
  const std::vector<Case> cases{
      {"brightness/contrast", BrightnessContrast{20, 30, false}, true},
      {"legacy b/c", BrightnessContrast{-20, 60, true}, true},
      {"levels rgb", lv, false},
      {"levels cmyk", lv_cmyk, true},
      {"levels lab", lv_lab, true},
      {"curves rgb", cv, true},
      {"curves cmyk", cv_cmyk, true},
      {"curves lab", cv_lab, true},
      {"exposure", Exposure{0.7f, 0.02f, 1.3f}, false},
      {"vibrance", Vibrance{50, -20}, false},
      {"hue/saturation", hs, false},
      {"color balance", ColorBalance{{10, 0, -10}, {0, 20, 0}, {-30, 0, 5}, true}, true},
      {"black & white", bw, true},
      {"photo filter", PhotoFilter{{0.93f, 0.54f, 0.05f}, 0.4f, true}, true},
      {"channel mixer", ChannelMixer{{{{0.5f, 0.6f, -0.1f, 0.1f}, {0, 1, 0, 0}, {1.2f, 0, 0, -0.1f}}}, false}, true},
      {"color lookup", cl, true},
      {"invert", Invert{}, false},
      {"posterize", Posterize{5}, true},
      {"threshold", Threshold{0.4f}, true},
      {"gradient map", gm, false},
      {"selective color", sc, true},
      {"unsupported", Unsupported{}, false},
  };
  struct Transfer {
    bool power;
    float gamma;
  };
  for (auto depth : {std::optional<SampleType>{SampleType::U8}, std::optional<SampleType>{SampleType::U16},
                     std::optional<SampleType>{SampleType::F32}, std::optional<SampleType>{}}) {
    // The three transfers are sRGB, where the power flag is off and gamma is 0, a power law of
    // 1.732, and a power of 1, which leaves values linear.
    for (Transfer tr : {Transfer{false, 0.0f}, Transfer{true, 1.732f}, Transfer{true, 1.0f}}) {
      Pixels px = grid_pixels(depth, 64, 11);
      // Red of pixel 0 goes above 1 and green of pixel 1 below 0. This is done for 32-bit float
      // only; the other runs keep their inputs within 0..1.
      if (depth == SampleType::F32) px[0] = 2.5f, px[5] = -0.3f;
      px[4 * 10 + 3] = 0.0f;  // one hidden pixel
      px[4 * 11 + 3] = 0.5f;
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each kind starts from a fresh copy, so no result feeds the next case and the untouched
        // px remains the reference for alpha and the hidden pixel.
        Pixels out = px;
        apply_depth(c.adj, out, Rect{0, 0, 8, 8}, tr.power, depth, tr.gamma);
        for (std::size_t i = 0; i < out.size(); ++i) {
          // Index 3 of each group of four is alpha, and pixel 10 is the one given zero alpha
          // above; both must come back exactly as they went in.
          if (i % 4 == 3 || i / 4 == 10) {
            ASSERT_EQ(out[i], px[i]) << i;
            continue;
          }
          ASSERT_TRUE(std::isfinite(out[i])) << i;
          if (c.bounded) {
            ASSERT_GE(out[i], 0.0f) << i;
            ASSERT_LE(out[i], 1.0f) << i;
          }
        }
      }
    }
  }
}

// ---- Brightness/Contrast ------------------------------------------------------------------

double ref_legacy(double v, double brightness, double contrast) {
  // The upper limit of 99 keeps 1 - c at 0.01 or more, so the division below cannot be by zero.
  // Brightness is on the 0..255 scale.
  const double c = std::clamp(contrast, -100.0, 99.0) / 100.0, b = brightness / 255.0;
  const double pivot = 128.0 / 255.0;
  // For positive contrast the brightness is added before the stretch and so grows with it: at
  // contrast 50 a brightness of 25.5 shifts the result by 0.1 / 0.5 = 0.2. For negative contrast
  // it is added afterwards and keeps its size, 0.1.
  const double out = c >= 0 ? (v + b - pivot) / (1 - c) + pivot : (v - pivot) * (1 + c) + pivot + b;
  return std::clamp(out, 0.0, 1.0);
}

// The reference for the non-legacy mode: brightness first, then contrast on the brightened value,
// so the order of the two steps matters. A setting of 0 skips its step, while the clamps apply
// regardless.
double ref_modern(double v, double b, double ct) {
  v = std::clamp(v, 0.0, 1.0);
  if (b != 0) {
    // The two weights s and 1 - s add up to 1, so 0 and 1 stay fixed and only the middle moves. At
    // b = 50, s is 1.375 and p is 3.85, which takes 0.5 to about 0.66; at b = -50, s is about
    // 0.727 and p is 8.6. The floor of 2 for p takes effect above b = 192.
    const double s = std::pow(1.375, b / 50), p = b < 0 ? 5 - 0.072 * b : std::max(4.5 - 0.013 * b, 2.0);
    v = std::clamp(s * v + (1 - s) * std::pow(v, p), 0.0, 1.0);
  }
  if (ct != 0) {
    // Hermite segment from (0, 0) with slope 1 - k to (0.5, 0.5) with slope 1 + k,
    // mirrored through (0.5, 0.5) for the upper half.
    const double k = ct / 128;
    // The tangent terms h10 and h11 carry a factor of 0.5, the length of the segment, because s
    // runs over 0..1 while x runs over 0..0.5. With ct = 64, k is 0.5 and x = 0.25 gives 0.03125 +
    // 0.25 - 0.09375 = 0.1875.
    auto half = [&](double x) {
      const double s = x / 0.5;
      const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
      const double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
      return h00 * 0 + h10 * 0.5 * (1 - k) + h01 * 0.5 + h11 * 0.5 * (1 + k);
    };
    // Both branches meet at 0.5, which maps to itself. Mirroring gives 0.75 the result 1 - 0.1875
    // = 0.8125 in the same example.
    v = v <= 0.5 ? half(v) : 1 - half(1 - v);
  }
  return std::clamp(v, 0.0, 1.0);
}

TEST(AdjustApplyTest, BrightnessContrastMatchesReference) {
  const Pixels px = grid_pixels(SampleType::U8, 200, 5);
  for (bool legacy : {true, false}) {
    // The pairs test brightness and contrast alone and together, with both signs, and include
    // contrast 100 and -100, the ends where the legacy slope is limited or becomes zero.
    for (auto [b, c] : std::vector<std::pair<float, float>>{{0, 0}, {40, 0}, {-60, 0}, {0, 50}, {0, -40},
                                                             {120, 80}, {-150, -50}, {30, 100}, {0, -100}}) {
      const Pixels out = run(BrightnessContrast{b, c, legacy}, px);
      for (std::size_t i = 0; i < px.size(); ++i) {
        if (i % 4 == 3) continue;
        const double want = legacy ? ref_legacy(px[i], b, c) : ref_modern(px[i], b, c);
        ASSERT_NEAR(out[i], want, 2e-5) << legacy << " " << b << " " << c << " v " << px[i];
      }
    }
  }
  // Legacy contrast 100 acts as 99; -100 flattens to the pivot plus brightness.
  const Pixels edge{128.0f / 255.0f, 0.51f, 0.49f, 1.0f};
  EXPECT_EQ(run(BrightnessContrast{0, 100, true}, edge), run(BrightnessContrast{0, 99, true}, edge));
  // At a slope of 100 the distance of 0.51 from the pivot, about 0.008, becomes 0.8 and saturates
  // at 1, while 0.49 falls below 0. A value on the pivot itself does not move.
  EXPECT_EQ(run(BrightnessContrast{0, 100, true}, edge), (Pixels{128.0f / 255.0f, 1, 0, 1}));
  // Contrast -100 multiplies the distance from the pivot by 0, so the input no longer matters; the
  // brightness of 25.5 then adds 25.5 / 255 = 0.1.
  const Pixels flat = run(BrightnessContrast{25.5f, -100, true}, edge);
  EXPECT_NEAR(flat[1], 128.0 / 255.0 + 0.1, 1e-6);
  // Modern with both 0 still clamps.
  EXPECT_EQ(run(BrightnessContrast{0, 0, false}, one(2.5f, -1, 0.5f), SampleType::F32), one(1, 0, 0.5f));
}

// ---- Exposure ---------------------------------------------------------------------------

TEST(AdjustApplyTest, ExposureMatchesReference) {
  // In 32-bit float the samples count as linear light, so +1 stop is a plain doubling, with no
  // clamp at either end and the sign kept.
  EXPECT_EQ(run(Exposure{1, 0, 1}, one(0.75f, 2, -1), SampleType::F32), one(1.5f, 4, -2));
  // At 8 bits the value is taken to linear light with the 2.2 power, doubled and taken back, so
  // 0.5 becomes about 0.685 rather than 1.
  EXPECT_NEAR(run(Exposure{1, 0, 1}, one(0.5f, 0.5f, 0.5f), SampleType::U8)[0], 0.5 * std::pow(2.0, 1 / 2.2), 1e-6);
  // A gamma of 0 would make the exponent 1 / gamma infinite; it has to act as 0.01, the lower
  // limit the reference below uses too.
  EXPECT_EQ(run(Exposure{0.3f, 0.1f, 0}, one(0.2f, 0.5f, 0.8f)), run(Exposure{0.3f, 0.1f, 0.01f}, one(0.2f, 0.5f, 0.8f)));

  const Pixels px = grid_pixels(SampleType::U16, 100, 9);
  for (Exposure ex : {Exposure{1.5f, 0, 1}, Exposure{-2, 0.05f, 1}, Exposure{0.5f, -0.1f, 1.8f}, Exposure{0, 0, 0.5f}}) {
    for (auto [power, G] : std::vector<std::pair<bool, float>>{{false, 2.2f}, {true, 1.732f}, {true, 1.0f}}) {
      Pixels out = px;
      // Without the power flag the gamma argument is 0, yet the reference still expects G = 2.2:
      // the formula supplies that exponent itself for sRGB data.
      apply_depth(ex, out, Rect{0, 0, 100, 1}, power, SampleType::U16, power ? G : 0.0f);
      Pixels f32 = px;
      // The 32-bit run goes through the same settings, but its reference below uses the samples
      // directly, whatever transfer the outer loop has chosen.
      apply_depth(ex, f32, Rect{0, 0, 100, 1}, power, SampleType::F32, 1.0f);
      const double e = std::pow(2.0, ex.exposure), g = std::max<double>(ex.gamma, 0.01);
      for (std::size_t i = 0; i < px.size(); ++i) {
        if (i % 4 == 3) continue;
        const double lin = std::pow(std::max<double>(px[i], 0), G);
        // A negative offset can take the linear value below zero, where a fractional power would
        // give NaN, so it is cut to 0 before the two powers.
        double y = std::max(ex.offset + e * lin, 0.0);
        y = std::pow(y, 1 / g);
        ASSERT_NEAR(out[i], std::clamp(std::pow(y, 1 / G), 0.0, 1.0), 2e-5) << i;
        // Here a negative value is kept instead: the power is taken of its magnitude and the sign
        // is put back. With offset -0.1 and gamma 1.8 a black sample gives about -0.278.
        const double x = ex.offset + e * px[i];
        ASSERT_NEAR(f32[i], std::copysign(std::pow(std::fabs(x), 1 / g), x), 2e-5) << i;
      }
    }
  }
}

// ---- Posterize, Threshold -----------------------------------------------------------------

TEST(AdjustApplyTest, PosterizeGivesExactlyTheLevelCount) {
  Pixels ramp;
  for (int k = 0; k < 256; ++k) ramp.insert(ramp.end(), {k / 255.0f, k / 255.0f, k / 255.0f, 1.0f});
  // The pairs at the ends show the limits on the level count: 0 and 1 act as 2, and 300 acts as
  // 255. The ramp holds 256 distinct inputs, enough to reach 255 levels.
  for (auto [levels, want] : std::vector<std::pair<std::uint32_t, std::size_t>>{
           {0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {7, 7}, {64, 64}, {255, 255}, {300, 255}}) {
    const Pixels out = run(Posterize{levels}, ramp, SampleType::F32);
    // A set of exact floats counts distinct outputs, so two slightly different results for one
    // level would raise the count. It is ordered, which makes its first and last entries the
    // darkest and brightest level.
    std::set<float> seen;
    for (std::size_t i = 0; i < out.size(); i += 4) {
      seen.insert(out[i]);
      // The grid applies although the run is in 32-bit float: with three levels the middle one
      // cannot be 0.5, since 127.5 lies half a step off.
      ASSERT_NEAR(out[i] * 255.0f, std::round(out[i] * 255.0f), 1e-4);  // on the 8-bit grid
    }
    EXPECT_EQ(seen.size(), want) << levels;
    EXPECT_EQ(*seen.begin(), 0.0f);
    EXPECT_EQ(*seen.rbegin(), 1.0f);
  }
}

TEST(AdjustApplyTest, ThresholdSplitsAtTheLevel) {
  // A pixel at the level turns white. The grey of 0.498 below is step 127 after rounding, under
  // step 128 of the level, and turns black.
  EXPECT_EQ(run(Threshold{0.5f}, one(0.5f, 0.5f, 0.5f)), one(1, 1, 1));
  EXPECT_EQ(run(Threshold{0.5f}, one(0.498f, 0.498f, 0.498f)), one(0, 0, 0));
  for (float level : {0.1f, 0.3f, 128 / 255.0f, 0.9f}) {
    const Pixels px = grid_pixels(SampleType::U8, 300, 13);
    const Pixels out = run(Threshold{level}, px);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      // Luma in single precision, as the pixels are; grid colours often land on halves.
      const float y = 0.299f * px[i] + 0.587f * px[i + 1] + 0.114f * px[i + 2];
      // Luma and level are both rounded to 8-bit steps before they are compared, so a luma a
      // little under the level is still white when it rounds to the same step.
      const float want = std::round(y * 255.0f) < std::round(level * 255.0f) ? 0.0f : 1.0f;
      ASSERT_EQ(out[i], want) << y;
      ASSERT_EQ(out[i + 1], want);
      ASSERT_EQ(out[i + 2], want);
    }
  }
}

// ---- Levels and Curves in every space ------------------------------------------------------

TEST(AdjustApplyTest, LevelsFloatPathIsUnboundedWhileTablesClamp) {
  Levels lv;
  lv.master.in_white = 0.5f;
  // A white input of 0.5 gives a slope of 2, and the float path follows the line beyond it: 2.0
  // becomes 4.0.
  EXPECT_EQ(run(lv, one(1.0f, 0.25f, 2.0f), SampleType::F32), one(2.0f, 0.5f, 4.0f));
  // At 8 bits the table saturates from 0.5 up (0.5 itself reads between the last step
  // below white and white).
  const Pixels q8 = run(lv, one(0.5f, 0.75f, 1.0f), SampleType::U8);
  EXPECT_NEAR(q8[0], 1.0f, 1.0f / 255.0f);
  EXPECT_EQ(q8[1], 1.0f);
  EXPECT_EQ(q8[2], 1.0f);
  // Inputs outside the table read its end values: 2.0 gives 1 and -1 gives 0, where the float path
  // above would go on along the line.
  EXPECT_EQ(run(lv, one(0.51f, 2.0f, -1.0f), SampleType::U8), one(1, 1, 0));
  // The float path's identity exit leaves out-of-range values alone.
  EXPECT_EQ(run(Levels{}, one(2.5f, -1, 0.3f), SampleType::F32), one(2.5f, -1, 0.3f));
}

TEST(AdjustApplyTest, FloatCurvesPassUntouchedChannelsThrough) {
  Curves cv;
  cv.master = {{0, 0}, {1, 1}};
  EXPECT_EQ(run(cv, one(2.5f, -0.5f, 2.5f), SampleType::F32), one(2.5f, -0.5f, 2.5f));
  // Once channel 0 has a curve that is not the identity, it is evaluated and 2.5 reads the value
  // at the curve's end, 0.5. The other two channels still have identity curves and keep 2.5.
  cv.per_channel[0] = {{0, 0}, {1, 0.5f}};
  const Pixels out = run(cv, one(2.5f, 2.5f, 2.5f), SampleType::F32);
  EXPECT_NEAR(out[0], 0.5f, 1e-6);
  EXPECT_EQ(out[1], 2.5f);
  EXPECT_EQ(out[2], 2.5f);
}

TEST(AdjustApplyTest, CmykCurvesWorkOnInkComplements) {
  // Without a CMYK space the plain formula converts: white has no ink; a cyan curve that
  // maps every complement to 0 lays full cyan, which removes red.
  Curves cv;
  cv.space = ToneSpace::Cmyk;
  cv.per_channel[0] = {{0, 0}, {1, 0}};
  const Pixels out = run(cv, one(1, 1, 1));
  EXPECT_NEAR(out[0], 0.0f, 1e-6);
  EXPECT_NEAR(out[1], 1.0f, 1e-6);
  EXPECT_NEAR(out[2], 1.0f, 1e-6);
  // The black curve darkens every channel alike: K 0.5 -> 1 - t(0.5) with t halving.
  Curves k;
  k.space = ToneSpace::Cmyk;
  k.black = {{0, 0}, {1, 0.5f}};
  // White has no black ink, so its complement is 1; the curve maps that to 0.5, which leaves half
  // black ink and a grey of 0.5 in the channels.
  const Pixels grey = run(k, one(1, 1, 1));
  EXPECT_NEAR(grey[0], 0.5f, 1e-5);
  EXPECT_NEAR(grey[1], 0.5f, 1e-5);
  // Identity tables leave pixels exactly as they are.
  Levels lv;
  lv.space = ToneSpace::Cmyk;
  const Pixels px = grid_pixels(std::nullopt, 100, 2);
  expect_near_pixels(run(lv, px), px, 1e-6f, "cmyk identity");
}

TEST(AdjustApplyTest, LabLevelsIgnoreMasterAndShiftLightness) {
  Levels master_only;
  master_only.space = ToneSpace::Lab;
  // A master gamma of 2 would change the pixels visibly if it were applied. The tolerance of 2e-4
  // leaves room for the conversion to Lab and back.
  master_only.master.gamma = 2.0f;
  const Pixels px = grid_pixels(std::nullopt, 100, 4);
  expect_near_pixels(run(master_only, px), px, 2e-4f, "lab master");
  Curves lighter;
  lighter.space = ToneSpace::Lab;
  lighter.per_channel[0] = {{0, 0}, {0.5f, 0.7f}, {1, 1}};
  const Pixels in = one(0.3f, 0.4f, 0.5f);
  const Pixels out = run(lighter, in);
  // Index 0 of the Lab triple is lightness, which channel 0 of the curve drives. A rise of 5 units
  // is far above the rounding error of the conversion.
  EXPECT_GT(srgb_to_lab(out[0], out[1], out[2])[0], srgb_to_lab(in[0], in[1], in[2])[0] + 5.0f);
}

// ---- Colour kinds with reference formulas --------------------------------------------------

TEST(AdjustApplyTest, ChannelMixerMatchesMatrixProduct) {
  const std::array<std::array<float, 4>, 3> m{{{0.5f, 0.3f, 0.1f, 0.05f}, {-0.4f, 1.2f, 0.3f, 0}, {0.2f, 0.2f, 0.7f, -0.1f}}};
  const Pixels px = grid_pixels(std::nullopt, 200, 8);
  for (bool mono : {false, true}) {
    const Pixels out = run(ChannelMixer{m, mono}, px);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      for (int o = 0; o < 3; ++o) {
        // In monochrome mode the first row computes the three outputs and the other two rows have
        // no effect.
        const auto& row = m[mono ? 0 : o];
        // The first three entries of a row weigh red, green and blue, and the fourth is a
        // constant. For white, row 0 gives 0.95 and row 1 gives 1.1, clamped to 1; for pure red,
        // row 1 gives -0.4, clamped to 0.
        const double v = double(row[0]) * px[i] + double(row[1]) * px[i + 1] + double(row[2]) * px[i + 2] + row[3];
        ASSERT_NEAR(out[i + o], std::clamp(v, 0.0, 1.0), 1e-6);
      }
    }
  }
}

TEST(AdjustApplyTest, GradientMapMatchesLinearStopsReference) {
  GradientMap bw;
  bw.stops = {{0.2f, {0, 0, 0}}, {0.8f, {1, 1, 1}}};
  EXPECT_EQ(run(bw, one(0.1f, 0.1f, 0.1f)), one(0, 0, 0));
  EXPECT_NEAR(run(bw, one(0.5f, 0.5f, 0.5f))[0], 0.5f, 1e-6);
  EXPECT_EQ(run(bw, one(0.9f, 0.9f, 0.9f)), one(1, 1, 1));

  GradientMap gm;
  // Two stops share position 0.4, which makes a hard edge: the colour runs from red to green up to
  // 0.4 and starts again from blue just above it.
  gm.stops = {{0.1f, {1, 0, 0}}, {0.4f, {0, 1, 0}}, {0.4f, {0, 0, 1}}, {0.9f, {1, 1, 0}}};
  const Pixels px = grid_pixels(std::nullopt, 300, 12);
  for (bool reverse : {false, true}) {
    gm.reverse = reverse;
    const Pixels out = run(gm, px);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      double t = 0.299 * px[i] + 0.587 * px[i + 1] + 0.114 * px[i + 2];
      // Reversing mirrors the position along the gradient rather than reordering the stops, so a
      // luma of 0.1 reads the colour at 0.9.
      if (reverse) t = 1 - t;
      std::array<double, 3> want;
      // The stops hold their colours outside 0.1..0.9 and blend linearly between: t = 0.25 gives
      // (0.5, 0.5, 0) and t = 0.65 gives (0.5, 0.5, 0.5).
      if (t <= 0.1) want = {1, 0, 0};
      else if (t <= 0.4) want = {1 - (t - 0.1) / 0.3, (t - 0.1) / 0.3, 0};
      else if (t <= 0.9) want = {(t - 0.4) / 0.5, (t - 0.4) / 0.5, 1 - (t - 0.4) / 0.5};
      else want = {1, 1, 0};
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[i + c], want[c], 1e-5) << t;
    }
  }
  // No stops: grey of the luma, unclamped.
  EXPECT_NEAR(run(GradientMap{}, one(2, 2, 2), SampleType::F32)[1], 2.0f, 1e-6);
}

TEST(AdjustApplyTest, VibranceKeepsGreysAndSaturationWeighsRedAndGreen) {
  EXPECT_EQ(run(Vibrance{100, 0}, one(0.4f, 0.4f, 0.4f)), one(0.4f, 0.4f, 0.4f));
  const Pixels in = one(0.8f, 0.3f, 0.6f);
  // Saturation -100 removes the colour completely, so the result shows the weights of the grey
  // directly.
  const Pixels out = run(Vibrance{0, -100}, in);
  auto dec = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  auto enc = [](double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
  // The grey is mixed in linear light and then encoded. Its weights add up to 1 with nothing for
  // blue, so the 0.6 in blue has no influence; the result is about 0.51.
  const double grey = enc(0.288 * dec(in[0]) + 0.712 * dec(in[1]));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], grey, 1e-5);
}

TEST(AdjustApplyTest, HueSaturationEdgeCases) {
  // The HSL round trip clamps a negative saturation of an unbounded pixel to grey.
  const Pixels grey = run(HueSaturation{}, one(2, 0.5f, 0.5f), SampleType::F32);
  // The lightness of (2, 0.5, 0.5) is 1.25, so the HSL saturation is 1.5 / (2 - 2.5) = -3. Clamped
  // to 0, it leaves a grey equal to the lightness, even though no shift is set.
  EXPECT_EQ(grey, one(1.25f, 1.25f, 1.25f));
  // Colorize takes the magnitude of the saturation.
  const Pixels a = run(HueSaturation{120, -50, 0, true, kDefaultHueRanges}, one(0.2f, 0.4f, 0.6f));
  const Pixels b = run(HueSaturation{120, 50, 0, true, kDefaultHueRanges}, one(0.2f, 0.4f, 0.6f));
  EXPECT_EQ(a, b);
  // Hue shift of 120 degrees turns pure red into pure green.
  expect_near_pixels(run(HueSaturation{120, 0, 0, false, kDefaultHueRanges}, one(1, 0, 0)), one(0, 1, 0), 1e-6f, "hue");
  // A reds range shift acts at 40 % on a pixel with chroma 0.1.
  HueSaturation hs;
  hs.ranges[0].lightness = 100.0f;
  const Pixels dull = run(hs, one(0.5f, 0.4f, 0.4f));
  // lightness 0.4 toward white: c + (1 - c) * 0.4 after the (unchanged) HSL round trip
  EXPECT_NEAR(dull[0], 0.5f + 0.5f * 0.4f, 1e-5);
  EXPECT_NEAR(dull[1], 0.4f + 0.6f * 0.4f, 1e-5);
}

TEST(AdjustApplyTest, HueRangeWeightsWrapAroundZero) {
  std::array<HueRange, 6> ranges{};
  for (auto& r : ranges) r.bounds = {0, 0, 0, 0};
  // The bounds run across 0 degrees: the weight rises from 315 to 345, stays full through 0 to 15
  // and falls to zero at 45. Hue 30 is halfway down, so a saturation shift of 100 counts as 0.5
  // there, and hue 90 gets nothing.
  ranges[0] = {0, 100, 0, {315, 345, 15, 45}};
  const HueRangeTables t = hue_range_tables(ranges);
  EXPECT_NEAR(tone_lookup(t.saturation, 0.0f), 1.0f, 1e-6);
  EXPECT_NEAR(tone_lookup(t.saturation, 30.0f / 360.0f), 0.5f, 1e-3);
  EXPECT_NEAR(tone_lookup(t.saturation, 90.0f / 360.0f), 0.0f, 1e-6);
  // Positions 0 and 1 are the same hue, so both ends of the table must agree or a seam would
  // appear at red.
  EXPECT_NEAR(tone_lookup(t.saturation, 1.0f), 1.0f, 1e-6);
  for (float v : t.hue) ASSERT_EQ(v, 0.0f);
}

TEST(AdjustApplyTest, ColorBalanceBlackWhiteSelectiveColorEdgeCases) {
  // The first triple acts on the dark end: its red of 100 lifts black to 0.5 in red and leaves
  // white alone.
  const ColorBalance cb{{100, 0, 0}, {0, 0, 0}, {0, 0, 0}, false};
  EXPECT_EQ(run(cb, one(0, 0, 0)), one(0.5f, 0, 0));
  EXPECT_EQ(run(cb, one(1, 1, 1)), one(1, 1, 1));

  BlackWhite bw;
  bw.weights = {70, 30, 0, 0, 0, 0};
  const Pixels g = run(bw, one(0.8f, 0.5f, 0.2f));
  // The pixel splits into its minimum 0.2, a step of 0.3 that red and green share, weighted 30 %,
  // and a further 0.3 of red alone, weighted 70 %: 0.2 + 0.09 + 0.21 = 0.5.
  EXPECT_NEAR(g[0], 0.2 + 0.3 * 0.30 + 0.3 * 0.70, 1e-6);
  bw.tint = {{1.0f, 0.5f, 0.0f}};
  const Pixels tinted = run(bw, one(0.8f, 0.5f, 0.2f));
  // The grey of 0.5 and the tint count half each here, which gives 0.75, 0.5 and 0.25.
  EXPECT_NEAR(tinted[0], 0.5 * 0.5 + 0.5 * 1.0, 1e-6);
  EXPECT_NEAR(tinted[1], 0.5 * 0.5 + 0.5 * 0.5, 1e-6);
  EXPECT_NEAR(tinted[2], 0.25, 1e-6);

  SelectiveColor sc;
  sc.relative = true;
  // In relative mode the correction scales with the ink already present. Pure red has no black, so
  // even +100 black changes nothing; in absolute mode the same setting is added in full and gives
  // black.
  sc.adjustments[0] = {0, 0, 0, 100};
  EXPECT_EQ(run(sc, one(1, 0, 0)), one(1, 0, 0));
  sc.relative = false;
  EXPECT_EQ(run(sc, one(1, 0, 0)), one(0, 0, 0));
}

TEST(AdjustApplyTest, PhotoFilterDensityZeroIsIdentityButClamps) {
  const PhotoFilter pf{{0.9f, 0.5f, 0.1f}, 0.0f, false};
  const Pixels px = grid_pixels(SampleType::U8, 100, 6);
  // The two published matrices are inverse only to their six digits.
  expect_near_pixels(run(pf, px, SampleType::U8), px, 1e-4f, "photo filter");
  // Density 0 does not switch the filter off altogether: the value still passes through the final
  // clamp, so 2.5 becomes 1.
  EXPECT_EQ(run(pf, one(2.5f, -1, 0.5f), SampleType::F32)[0], 1.0f);
  // A NaN density must give the same identity matrix as density 0. In the row-major 3 x 3 array
  // the diagonal entries are 0, 4 and 8, the indices divisible by 4.
  const Matrix3 m = photo_filter_matrix({0.9f, 0.5f, 0.1f}, NAN, true);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-4) << i;
}

// ---- 3D lookup ----------------------------------------------------------------------------

TEST(AdjustApplyTest, LookupInterpolationReproducesItsExactFunctions) {
  // Trilinear interpolation is exact for multilinear functions, tetrahedral for affine
  // ones; on the multilinear table tetrahedral lies elsewhere inside a cell.
  auto multilinear = [](double r, double g, double b) {
    // No term has a channel to a higher power than one, which is what trilinear interpolation
    // reproduces exactly at any table size; the products between channels are what tetrahedral
    // interpolation misses.
    return std::array<double, 3>{r * g * b, r * g, 0.5 * b + 0.25 * r * b};
  };
  auto affine = [](double r, double g, double b) {
    return std::array<double, 3>{0.2 + 0.5 * r - 0.1 * g, 0.3 * g + 0.3 * b, 0.9 - 0.4 * b + 0.1 * r};
  };
  const Pixels px = grid_pixels(std::nullopt, 400, 21);
  for (std::uint32_t n : {2u, 5u, 17u}) {
    ColorLookup cl;
    cl.size = n;
    cl.lut = lut_of(n, multilinear);
    const Pixels tri = run(cl, px);
    cl.tetrahedral = true;
    const Pixels tet = run(cl, px);
    // The tetrahedral flag stays set from the run above, so only the table changes for this third
    // run.
    cl.lut = lut_of(n, affine);
    const Pixels tet_aff = run(cl, px);
    double diff = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
      const auto want = multilinear(px[i], px[i + 1], px[i + 2]);
      const auto aff = affine(px[i], px[i + 1], px[i + 2]);
      for (int c = 0; c < 3; ++c) {
        ASSERT_NEAR(tri[i + c], want[c], 2e-6) << n;
        ASSERT_NEAR(tet_aff[i + c], aff[c], 2e-6) << n;
        diff = std::max(diff, std::fabs(tet[i + c] - want[c]));
      }
    }
    // With a single cell the two methods differ clearly: at (0.5, 0.5, 0.5) tetrahedral
    // interpolation follows the diagonal and gives 0.5 for r * g * b, against 0.125. Smaller cells
    // shrink the gap, so the larger tables are not held to this limit.
    if (n == 2) {
      EXPECT_GT(diff, 0.01);
    }
  }
}

TEST(AdjustApplyTest, LookupClampsInputsAndSkipsUnusableTables) {
  for (bool tetra : {false, true}) {
    EXPECT_EQ(run(identity_lookup(2, tetra), one(1.5f, -0.2f, 0.25f), SampleType::F32), one(1, 0, 0.25f));
  }
  const Pixels px = one(0.3f, 0.6f, 0.9f);
  ColorLookup cl = identity_lookup(3, false);
  // A table of zeros turns pixels black when it is used, so an unchanged pixel below proves that
  // the table was skipped, not merely harmless.
  cl.lut = lut_of(3, [](double, double, double) { return std::array<double, 3>{0, 0, 0}; });
  EXPECT_EQ(run(cl, px), one(0, 0, 0));
  ColorLookup absent = cl;
  absent.lut = nullptr;
  ColorLookup small = cl;
  small.size = 1;
  ColorLookup short_table = cl;
  short_table.size = 4;  // 3^3 * 3 floats held, 4^3 * 3 needed
  ColorLookup overflow = cl;
  // The cube of 2^22 is 2^66, which an unchecked 64-bit product would wrap to 0; the needed length
  // would then seem to be 0 and pass the comparison with the floats held.
  overflow.size = 1u << 22;  // size^3 * 3 does not fit
  ColorLookup longer = cl;
  // Size 2 needs 24 of the 81 floats held.
  longer.size = 2;  // more floats than needed: the rest is ignored
  for (const ColorLookup& c : {absent, small, short_table, overflow}) EXPECT_EQ(run(c, px), px);
  EXPECT_EQ(run(longer, px), one(0, 0, 0));
}

}  // namespace
}  // namespace brevanto::adjust

namespace brevanto::adjust {
namespace adjust_apply_test {
// ---- The compositor's entry ---------------------------------------------------------------

TEST(AdjustApplyTest, BufferEntryReadsTransferFromTheGamma) {
  Buffer buf(Rect{-2, 3, 2, 5});  // 4 x 2, negative origin
  // Blue grows by 0.125 per pixel, so the eight pixels differ and a mix-up of positions would be
  // noticed.
  for (std::size_t i = 0; i < buf.pixels.size(); ++i) buf.pixels[i] = {0.5f, 0.25f, 0.125f * i, 1.0f};
  buf.pixels[3][3] = 0.0f;
  const Buffer before = buf;

  // A grey or 8/16-bit power-law document: exposure +1 works through the 1.732 power.
  apply_to_buffer(Exposure{1, 0, 1}, buf, 1.732f, SampleType::U8);
  // The doubling happens in the document's own power law, so 0.5 becomes about 0.746, against
  // 0.685 with the 2.2 power below.
  EXPECT_NEAR(buf.pixels[0][0], 0.5 * std::pow(2.0, 1 / 1.732), 1e-6);
  EXPECT_EQ(buf.pixels[3], before.pixels[3]);  // hidden pixel
  // No gamma: sRGB data, the 2.2 power of the exposure formula.
  Buffer srgb = before;
  apply_to_buffer(Exposure{1, 0, 1}, srgb, std::nullopt, SampleType::U8);
  EXPECT_NEAR(srgb.pixels[0][0], 0.5 * std::pow(2.0, 1 / 2.2), 1e-6);
  // The buffer entry dithers at the buffer's document positions, like the span entry.
  GradientMap gm;
  gm.stops = {{0, {0.2f, 0.4f, 0.6f}}, {1, {0.6f, 0.4f, 0.2f}}};
  gm.dither = true;
  Buffer a = before;
  apply_depth(gm, a, false, std::nullopt, 0.0f);
  Pixels flat;
  for (const Px& p : before.pixels) flat.insert(flat.end(), p.begin(), p.end());
  // The flat copy is given the same rectangle, negative origin included, because the dither
  // pattern depends on document coordinates; the results must then agree exactly.
  apply_depth(gm, flat, before.rect, false, std::nullopt, 0.0f);
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(a.pixels[i][c], flat[4 * i + c]);
}

TEST(AdjustApplyTest, CompositorEntryAppliesToVisiblePixels) {
  Buffer buf(Rect{0, 0, 2, 1});
  buf.pixels = {{0.2f, 0.4f, 0.6f, 1.0f}, {0.2f, 0.4f, 0.6f, 0.0f}};
  apply_to_buffer(Invert{}, buf, std::nullopt, SampleType::U8);
  EXPECT_NEAR(buf.pixels[0][0], 0.8f, 1e-6);
  EXPECT_EQ(buf.pixels[1][0], 0.2f);
}

TEST(AdjustApplyTest, VibranceCeilingFollowsTheDepth) {
  // Saturation +100 pushes the strongest channel of a bright colour above 1 in linear
  // light: kept in 32-bit documents, clipped to 1 otherwise.
  const Pixels px = one(1.5f, 0.8f, 0.2f);
  const Pixels f32 = run(Vibrance{0, 100}, px, SampleType::F32);
  const Pixels u16 = run(Vibrance{0, 100}, px, SampleType::U16);
  EXPECT_GT(f32[0], 1.5f);
  EXPECT_NEAR(u16[0], 1.0f, 1e-6);  // the sRGB encode of 1
  // Raising the saturation pushes the weakest channel down, so blue is checked against the lower
  // end of the range.
  EXPECT_GE(u16[2], 0.0f);
}

// Levels and Curves read each visible sample through the tables of their settings at the
// depth, however many calls with other settings (or settings equal but for the sign of a
// zero) come between: the expected samples are looked up in tables built afresh.
TEST(AdjustApplyTest, ToneTablesFollowTheSettingsOfEveryCall) {
  Levels lv;
  lv.master = {0.05f, 0.92f, 1.6f, 0.02f, 0.98f};
  lv.per_channel[2] = {0.1f, 1.0f, 1.2f, 0.0f, 0.95f};
  Levels lv_signed = lv;
  lv_signed.master.out_black = 0.0f;
  lv_signed.per_channel[0].in_black = -0.0f;  // equal as floats, another bit pattern
  Levels lv_other = lv;
  lv_other.master.gamma = 0.7f;
  Curves cv;
  cv.master = {{0, 0}, {0.25f, 0.18f}, {0.75f, 0.85f}, {1, 1}};
  cv.per_channel[0] = {{0, 0.05f}, {0.5f, 0.55f}, {1, 1}};
  Curves cv_other = cv;
  cv_other.per_channel[0][1].output = 0.6f;
  Curves cv_lab = cv;
  cv_lab.space = ToneSpace::Lab;
  // The order puts equal settings next to each other, brings settings back after others, and
  // switches between Levels and Curves, so tables left over from an earlier call would give wrong
  // samples.
  const std::vector<Adjustment> sequence = {lv, lv, lv_signed, lv, lv_other, cv, lv,
                                            cv_other, cv, cv, cv_lab, cv, lv_other};
  const std::optional<SampleType> depths[] = {SampleType::U8, SampleType::U16, std::nullopt};
  for (std::optional<SampleType> depth : depths) {
    std::size_t step = 0;
    for (const Adjustment& a : sequence) {
      SCOPED_TRACE("step " + std::to_string(step));
      // The step number is the seed, so each call also sees different pixels.
      Pixels px = grid_pixels(depth, 300, static_cast<unsigned>(step++));
      px[7] = 0.0f;  // the second pixel hidden
      const Pixels before = px;
      apply_depth(a, px, Rect{0, 0, 300, 1}, false, depth, 0.0f);
      // The expected tables are fetched after the pixels were processed and depend on the settings
      // and depth of this step alone.
      const ToneTableSet set = tone_luts_depth(a, depth);
      const bool lab = (a.get_if<Curves>() && a.get_if<Curves>()->space == ToneSpace::Lab);
      if (lab) {
        // Lab works through a colour conversion; the same settings twice give the same.
        Pixels again = before;
        apply_depth(a, again, Rect{0, 0, 300, 1}, false, depth, 0.0f);
        EXPECT_EQ(px, again);
        continue;
      }
      for (std::size_t i = 0; i < 300; ++i)
        for (std::size_t c = 0; c < 4; ++c) {
          const float in = before[i * 4 + c];
          // Alpha and the hidden pixel 1 are expected as they came in; the other samples go
          // through the table of their own channel.
          const float want = c == 3 || i == 1 ? in : tone_lookup(set.t[c], in);
          ASSERT_EQ(px[i * 4 + c], want) << "pixel " << i << " channel " << c;
        }
    }
  }
}

// Hue/Saturation with no range shift equals, bit for bit, the per-pixel round trip
// hue_saturation() with the same arguments, over a grid of 8-bit colours, random 16-bit
// ones and every triple of special floats (NaN, infinities, signed zeros, values outside
// 0..1, subnormals), for shifts that are zero, ordinary, past the ends and negative zero;
// pixels of zero, negative or NaN alpha as the rule for hidden pixels says.
TEST(AdjustApplyTest, HueSaturationShiftMatchesThePerPixelRoundTripBitForBit) {
  Pixels px;
  for (int r = 0; r < 256; r += 3)
    for (int g = 0; g < 256; g += 3)
      for (int b = 0; b < 256; b += 3)
        px.insert(px.end(), {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f});
  // The remainders are drawn in order within the braces, so red, green and blue of a pixel are the
  // same on each run.
  std::mt19937 rng(36);
  for (int i = 0; i < 100000; ++i)
    px.insert(px.end(), {static_cast<float>(rng() % 65536) / 65535.0f,
                         static_cast<float>(rng() % 65536) / 65535.0f,
                         static_cast<float>(rng() % 65536) / 65535.0f, 1.0f});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float specials[] = {nan, inf, -inf, 0.0f, -0.0f, 1.0f, 0.5f, -0.25f, 1.75f, 1e-40f, 3e7f, 1e-7f};
  for (float r : specials)
    for (float g : specials)
      for (float b : specials) px.insert(px.end(), {r, g, b, 1.0f});
  const float alphas[] = {0.0f, -1.0f, nan, 0.5f, 1e-30f};
  // Every seventh pixel takes the next of five alphas, a cycle of 35 pixels. Zero and -1 hide a
  // pixel; NaN, 0.5 and 1e-30 leave it visible.
  for (std::size_t i = 0; i < px.size() / 4; i += 7) px[i * 4 + 3] = alphas[(i / 7) % 5];
  struct Case {
    float hue, saturation, lightness;
  };
  // The cases reach past the ends on purpose: saturation 150 and lightness -150 have to act as 100
  // and -100, while hues of 400 and -725 are passed on without a clamp.
  const Case cases[] = {{36, 50, 0},     {-180, -100, -100}, {180, 100, 100}, {400, 150, -150},
                        {-0.0f, -0.0f, -0.0f}, {0, 0, 0},    {12.5f, -37, 22}, {-725, 3, -1},
                        {nan, 10, 10},   {10, nan, nan}};
  for (const Case& c : cases) {
    SCOPED_TRACE("hue " + std::to_string(c.hue) + " saturation " + std::to_string(c.saturation) +
                 " lightness " + std::to_string(c.lightness));
    HueSaturation hs;
    hs.hue = c.hue, hs.saturation = c.saturation, hs.lightness = c.lightness;
    Pixels got = px;
    apply_depth(hs, got, Rect{0, 0, static_cast<std::int32_t>(px.size() / 4), 1}, false,
                SampleType::U8, 0.0f);
    const float sat = c.saturation / 100.0f, light = c.lightness / 100.0f;
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < px.size() / 4; ++i) {
      const float* p = &px[i * 4];
      Rgb3 want{p[0], p[1], p[2]};
      // The negated test treats NaN alpha as visible, which p[3] > 0 would not. Adding 0.0f to the
      // shifts turns -0 into +0 and changes no other value, so a negative zero setting is expected
      // to act like zero.
      if (!(p[3] <= 0.0f))
        want = hue_saturation(want, false, c.hue + 0.0f, clampf(sat + 0.0f, -1.0f, 1.0f),
                              clampf(light + 0.0f, -1.0f, 1.0f));
      for (std::size_t k = 0; k < 4; ++k) {
        const float w = k < 3 ? want[k] : p[3];
        // Comparing bits lets equal NaNs match and tells -0 from +0. The counter is raised only
        // when the bits differ, and failures are printed for the first five, so a broad error does
        // not flood the output; the total is checked after the loop.
        if (std::bit_cast<std::uint32_t>(got[i * 4 + k]) != std::bit_cast<std::uint32_t>(w) &&
            mismatches++ < 5)
          ADD_FAILURE() << "pixel (" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3]
                        << ") channel " << k << ": " << got[i * 4 + k] << " against " << w;
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

}  // namespace
}  // namespace brevanto::adjust
