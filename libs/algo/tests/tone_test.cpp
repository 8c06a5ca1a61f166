// The tone routines (Shadows/Highlights, HDR Toning, Lab statistics, Match Color, Replace
// Color) against independent numpy transcriptions with their own three-box Gaussian and
// Lab formulas (Replace Color against Python's colorsys HLS), the clip stretch against a
// histogram counted here, zero amounts reproducing the input, transparent pixels kept, and
// the same result on one thread and on all.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "algo/tone/tone.hpp"
#include "base/testing/float_file.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace tone_test {

namespace fs = std::filesystem;

constexpr std::uint32_t kW = 64, kH = 48;

// Random RGBA pixels: smooth light and dark regions with noise, a few transparent pixels
// (some holding values outside 0..1) and some half-transparent ones.
std::vector<float> fixture(unsigned seed, std::uint32_t w = kW, std::uint32_t h = kH) {
  // A fixed seed makes the pixels repeatable, so a failing case can be run again with the same
  // input.
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  std::vector<float> px(4 * std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = &px[4 * (std::size_t{y} * w + x)];
      // The base runs from 0.05 to 0.95. Noise of up to 0.125 either way and an offset of 0, 0.05
      // or 0.1 per channel keep the pixels from being plain greys, and the clamp holds them in
      // 0..1.
      const float base = 0.5f + 0.45f * std::sin(0.15f * static_cast<float>(x)) * std::cos(0.11f * static_cast<float>(y));
      for (int k = 0; k < 3; ++k) p[k] = std::clamp(base + 0.25f * (u(rng) - 0.5f) + 0.05f * static_cast<float>(k), 0.0f, 1.0f);
      const float r = u(rng);
      // One draw decides both alpha and the odd colour: below 0.05 is transparent, below 0.15
      // half-transparent, the rest opaque. About 2 % of the pixels (r below 0.02) are hidden and
      // get a red of 1.7, which a routine that clamps hidden pixels would change.
      p[3] = r < 0.05f ? 0.0f : r < 0.15f ? 0.5f : 1.0f;
      if (p[3] == 0.0f && r < 0.02f) p[0] = 1.7f;
    }
  return px;
}

bool have_numpy() { return testing::python_has("numpy"); }

std::string num(float v) {
  char buf[64];
  // Nine significant digits are enough to restore a 32-bit float exactly, so the script can work
  // with the same setting as the C++ code.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

// Runs one mode of the Python script on `px` and returns the floats it wrote. The arguments are
// positional: mode, input file, width, height, the mode's own settings, and the output file last.
std::vector<float> oracle(const std::string& mode, const std::vector<float>& px, std::uint32_t w, std::uint32_t h,
                          const std::vector<std::string>& args) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  testing::write_floats(src, px);
  std::vector<std::string> argv{mode, src.string(), std::to_string(w), std::to_string(h)};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(dst.string());
  const auto run = testing::python_oracle(BREVANTO_TONE_ORACLE, argv);
  if (run.status != 0) {
    ADD_FAILURE() << "oracle " << mode << " exited " << run.status << ": " << run.out;
    // The failure recorded above does not stop the caller. The empty vector then also fails the
    // size check in max_diff, or the ASSERT on the number of statistics.
    return {};
  }
  return testing::read_floats(dst);
}

// Largest absolute difference of two buffers. Unequal sizes are reported as a failure and the
// common part is still compared, so an empty buffer returns 0 but cannot pass unnoticed.
double max_diff(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  double worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::abs(double{a[i]} - b[i]));
  return worst;
}

// Transparent pixels keep all four values; alpha is never written.
void expect_hidden_and_alpha_kept(const std::vector<float>& before, const std::vector<float>& after) {
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); i += 4) {
    EXPECT_EQ(after[i + 3], before[i + 3]) << i / 4;
    // Written as a negation so that a NaN alpha counts as hidden too.
    if (!(before[i + 3] > 0.0f))
      for (int k = 0; k < 3; ++k) EXPECT_EQ(after[i + k], before[i + k]) << i / 4;
  }
}

// The script gets these ten values without names, so their order here must stay the one it reads.
std::vector<std::string> sh_args(const tone::ShadowsHighlights& s) {
  return {num(s.shadow_amount),    num(s.shadow_tone), num(s.shadow_radius), num(s.highlight_amount),
          num(s.highlight_tone),   num(s.highlight_radius), num(s.color), num(s.midtone),
          num(s.black_clip),       num(s.white_clip)};
}

// ---- Shadows/Highlights ----

TEST(ShadowsHighlights, EqualsTheNumpyTranscription) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  // Besides the defaults, the cases take in negative colour and midtone values, radii below 1, two
  // radii that differ by just 0.0005, and a radius of 2500, far beyond the 64 x 48 image.
  const struct {
    const char* name;
    tone::ShadowsHighlights s;
  } cases[] = {
      {"defaults", {}},
      {"both amounts, two radii", {80, 40, 12, 60, 35, 25, 50, 0, 0.01f, 0.01f}},
      {"midtone and clips", {35, 50, 30, 20, 50, 30, -40, -60, 5, 3}},
      {"tones 0, tiny radii", {100, 0, 0.4f, 100, 0, 0.5f, 100, 30, 0, 0}},
      {"white clip only", {10, 70, 8, 0, 50, 8.0005f, 20, 10, 0, 20}},
      {"huge radius", {50, 50, 2500, 50, 50, 2500, -100, 100, 0.5f, 0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> in = fixture(11);
    // The routine works in place, so the untouched `in` goes to the oracle and serves as the
    // reference for hidden pixels.
    std::vector<float> ours = in;
    tone::shadows_highlights(ours, kW, kH, c.s);
    EXPECT_LE(max_diff(ours, oracle("sh", in, kW, kH, sh_args(c.s))), 1e-5);
    expect_hidden_and_alpha_kept(in, ours);
  }
}

TEST(ShadowsHighlights, ZeroAmountsReproduceInRangeInputAndClampTheRest) {
  std::vector<float> in = fixture(3);
  // Pixel 0 is made opaque as well, because a hidden pixel would keep its 1.25.
  in[0] = 1.25f;  // visible and out of range: comes out clamped
  in[3] = 1.0f;
  std::vector<float> out = in;
  tone::shadows_highlights(out, kW, kH, {0, 50, 30, 0, 50, 30, 0, 0, 0, 0});
  // Equality is exact: apart from index 0 the visible colours already lie in 0..1, and the hidden
  // reds of 1.7 must come through unclamped.
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], i == 0 ? 1.0f : in[i]) << i;
  std::vector<float> empty;
  // An image of 0 x 0 pixels is accepted and stays empty.
  tone::shadows_highlights(empty, 0, 0, {});
  EXPECT_TRUE(empty.empty());
}

// The stretch walks a histogram of 1024 luma bins: with 200 grey pixels of 100 distinct
// levels, a black clip of 2 % (4 pixels) skips the first two levels, and a white clip of
// 1 % (2 pixels) the last one.
TEST(ShadowsHighlights, TheClipStretchFollowsTheHistogramRule) {
  constexpr std::uint32_t w = 20, h = 10;
  std::vector<float> px(4 * w * h);
  for (std::size_t i = 0; i < w * h; ++i) {
    // i % 100 gives each level to two pixels. Neighbouring levels lie about 5 bins apart (0.005 *
    // 1023), so no two share a bin.
    const float v = 0.2f + 0.005f * static_cast<float>(i % 100);  // 0.2 .. 0.695
    px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = v;
    px[4 * i + 3] = 1.0f;
  }
  // Counted here: the bin of each level, then the walks from both ends.
  std::vector<std::uint32_t> hist(1024);
  for (std::size_t i = 0; i < w * h; ++i) {
    const float y = 0.299f * px[4 * i] + 0.587f * px[4 * i + 1] + 0.114f * px[4 * i + 2];
    // Adding 0.5 before the floor rounds to the nearest bin: level 0.21 gives 214.83, so bin 215.
    ++hist[static_cast<std::size_t>(std::floor(double{std::clamp(y, 0.0f, 1.0f) * 1023.0f} + 0.5))];
  }
  std::size_t lo_bin = 0, hi_bin = 1023;
  // The running sum goes 2, 4, 6 and stops once it exceeds 4, at the third level, 0.21 (bin 215).
  for (std::uint32_t sum = 0; (sum += hist[lo_bin]) <= 4;) ++lo_bin;
  // From the top the sum goes 2, 4 and stops above 2 at the second level from the end, 0.69 (bin
  // 706). The range is thus 491/1023.
  for (std::uint32_t sum = 0; (sum += hist[hi_bin]) <= 2;) --hi_bin;
  const float lo = static_cast<float>(lo_bin) / 1023.0f, range = static_cast<float>(hi_bin) / 1023.0f - lo;
  std::vector<float> out = px;
  // Amounts, radii, colour and midtone are 0, which leaves the stretch by the clips of 2 and 1 as
  // the only change.
  tone::shadows_highlights(out, w, h, {0, 50, 0, 0, 50, 0, 0, 0, 2, 1});
  for (std::size_t i = 0; i < px.size(); ++i) {
    if (i % 4 == 3) continue;
    // The comparison is exact, so the expected value has to be computed in 32-bit floats like `lo`
    // and `range` above; doubles could differ in the last bit.
    EXPECT_EQ(out[i], std::clamp((px[i] - lo) / range, 0.0f, 1.0f)) << i;
  }
  // One occupied bin: nothing to stretch.
  std::vector<float> flat(4 * 16, 0.5f);
  for (std::size_t i = 3; i < flat.size(); i += 4) flat[i] = 1.0f;
  std::vector<float> kept = flat;
  // Black and white point fall in the same bin here, so a stretch would divide by a range of 0;
  // the image must come back untouched.
  tone::shadows_highlights(kept, 4, 4, {0, 50, 0, 0, 50, 0, 0, 0, 10, 10});
  EXPECT_EQ(kept, flat);
}

// ---- HDR Toning ----

std::vector<std::string> hdr_args(const tone::HdrToning& s) {
  std::vector<std::string> a{num(s.radius), num(s.strength), num(s.gamma),     num(s.exposure),  num(s.detail),
                             num(s.shadow), num(s.highlight), num(s.vibrance), num(s.saturation)};
  std::string curve;
  // Points are joined as x:y pairs in the order given, not sorted: {0, 0}, {1, 1} becomes
  // "0:0,1:1". An empty curve is sent as "-" so that the argument keeps its place.
  for (const auto& [x, y] : s.curve) curve += (curve.empty() ? "" : ",") + num(x) + ":" + num(y);
  a.push_back(curve.empty() ? "-" : curve);
  return a;
}

TEST(HdrToning, EqualsTheNumpyTranscription) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  // The curves include one whose points are not sorted by x and one with two points at x = 0.5,
  // where the output jumps from 0.2 to 0.8. The last case pushes several settings out of range, so
  // both sides must limit them alike.
  const struct {
    const char* name;
    tone::HdrToning s;
  } cases[] = {
      {"defaults", {}},
      {"strong, curve out of order",
       {{{0.8f, 0.9f}, {0.0f, 0.05f}, {0.4f, 0.3f}, {1.0f, 1.0f}}, 12, 2, 1.4f, 0.5f, 120, 40, 30, 50, -20}},
      {"a step in the curve", {{{0.0f, 0.0f}, {0.5f, 0.2f}, {0.5f, 0.8f}, {1.0f, 1.0f}}, 5, 0.1f, 0.6f, -1, -50, -30, -40, -60, 80}},
      {"radius below 1, gamma out of range", {{}, 0.2f, -1, 9, 2, 300, 100, 100, 100, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> in = fixture(21);
    std::vector<float> ours = in;
    tone::hdr_toning(ours, kW, kH, c.s);
    EXPECT_LE(max_diff(ours, oracle("hdr", in, kW, kH, hdr_args(c.s))), 1e-5);
    expect_hidden_and_alpha_kept(in, ours);
  }
}

TEST(HdrToning, NeutralSettingsNearlyReproduceTheInput) {
  const std::vector<float> in = fixture(5);
  std::vector<float> out = in;
  // Strength 0, gamma 1 and zeros for the rest, with an empty curve; the radius of 30 should then
  // have hardly any effect. The result is allowed 1e-3 since the pixels still pass through the
  // calculation.
  tone::hdr_toning(out, kW, kH, {{}, 30, 0, 1, 0, 0, 0, 0, 0, 0});
  EXPECT_LE(max_diff(in, out), 1e-3);
  std::vector<float> none(4 * 4, 0.3f);
  for (std::size_t i = 3; i < none.size(); i += 4) none[i] = 0.0f;
  std::vector<float> kept = none;
  // With no visible pixel there is nothing to measure or tone, and default settings must leave the
  // buffer as it is.
  tone::hdr_toning(kept, 2, 2, {});
  EXPECT_EQ(kept, none);
}

// ---- Lab statistics and Match Color ----

TEST(LabStats, EqualTheNumpyTranscriptionWithAndWithoutAMask) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  const std::vector<float> px = fixture(7);
  std::vector<float> mask(kW * kH - 100);  // shorter: the last pixels count as unselected
  // The weights repeat 0, 0.25, 0.5, 0.75, 1, so partly selected pixels are tested as well as full
  // and empty ones.
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<float>(i % 5) / 4.0f;
  testing::TempDir dir;
  testing::write_floats(dir.path / "mask.raw", mask);
  for (const bool with_mask : {false, true}) {
    const auto ours = with_mask ? tone::lab_stats(px, std::span<const float>(mask)) : tone::lab_stats(px);
    ASSERT_TRUE(ours);
    const auto theirs = oracle("stats", px, kW, kH, {with_mask ? (dir.path / "mask.raw").string() : "-"});
    // The script writes a flag, 1 when there are statistics, then three means and three deviations
    // in the order of `got`.
    ASSERT_EQ(theirs.size(), 7u);
    EXPECT_EQ(theirs[0], 1.0f);
    const float got[] = {ours->mean_l, ours->mean_a, ours->mean_b, ours->sd_l, ours->sd_a, ours->sd_b};
    // The tolerance is absolute up to a magnitude of 1 and relative above it: a mean of 50 may be
    // off by 5e-4.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], theirs[1 + k], 1e-5 * std::max(1.0f, std::abs(theirs[1 + k]))) << k;
  }
  std::vector<float> clear = px;
  for (std::size_t i = 3; i < clear.size(); i += 4) clear[i] = 0.0f;
  // Without a visible pixel there are no statistics, and the optional comes back empty.
  EXPECT_FALSE(tone::lab_stats(clear));
  // An empty mask selects nothing, which is not the same as passing no mask, where the whole image
  // counts.
  EXPECT_FALSE(tone::lab_stats(px, std::span<const float>()));
}

TEST(MatchColor, EqualsTheNumpyTranscription) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  // The source has another size than the target (40 x 30 against 64 x 48); match_color sees it
  // just through its statistics, so the sizes need not agree.
  const std::vector<float> target = fixture(31), source = fixture(32, 40, 30);
  testing::TempDir dir;
  testing::write_floats(dir.path / "source.raw", source);
  const struct {
    const char* name;
    bool with_source;
    tone::MatchColorOptions o;
  } cases[] = {
      {"source, neutral factors", true, {}},
      {"source, factors and fade", true, {140, 60, 30, false}},
      {"source, neutralised", true, {100, 180, 0, true}},
      {"no source", false, {100, 100, 0, false}},
      {"no source, neutralised, faded", false, {50, 120, 100, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = tone::lab_stats(target);
    const auto s = tone::lab_stats(source);
    ASSERT_TRUE(t && s);
    std::vector<float> ours = target;
    // A null source means the target's own statistics are the starting point and only the options
    // change the image.
    tone::match_color(ours, *t, c.with_source ? &*s : nullptr, c.o);
    const auto theirs = oracle("match", target, kW, kH,
                               {c.with_source ? (dir.path / "source.raw").string() : "-", num(c.o.luminance),
                                num(c.o.intensity), num(c.o.fade), c.o.neutralize ? "1" : "0"});
    EXPECT_LE(max_diff(ours, theirs), 1e-5);
    expect_hidden_and_alpha_kept(target, ours);
  }
}

// At neutral factors the target takes the source's L*a*b* means and deviations, measured
// by the numpy transcription of the Lab formulas on in-gamut fixtures (muted colours, so
// no mapped colour leaves the sRGB gamut and is clipped).
TEST(MatchColor, NeutralFactorsGiveTheSourceStatistics) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  // Each pixel has one random grey with a small tint per channel. The channels stay within about
  // 0.21 to 0.53 for the target and 0.41 to 0.83 for the source, well away from 0 and 1.
  const auto muted = [](unsigned seed, float centre, float spread) {
    std::mt19937 rng(seed);
    testing::UniformFloat u(-1.0f, 1.0f);
    std::vector<float> px(4 * kW * kH);
    for (std::size_t i = 0; i < kW * kH; ++i) {
      const float grey = centre + spread * u(rng);
      for (int k = 0; k < 3; ++k) px[4 * i + k] = grey + 0.04f * u(rng) + 0.02f * static_cast<float>(k);
      px[4 * i + 3] = 1.0f;
    }
    return px;
  };
  const std::vector<float> target = muted(41, 0.35f, 0.1f), source = muted(42, 0.6f, 0.15f);
  const auto t = tone::lab_stats(target);
  const auto s = tone::lab_stats(source);
  ASSERT_TRUE(t && s);
  std::vector<float> out = target;
  tone::match_color(out, *t, &*s, {});
  const auto measured = oracle("stats", out, kW, kH, {"-"});
  const auto wanted = oracle("stats", source, kW, kH, {"-"});
  ASSERT_EQ(measured.size(), 7u);
  ASSERT_EQ(wanted.size(), 7u);
  // Starts at 1 because entry 0 is the flag, not a statistic.
  for (int k = 1; k < 7; ++k) EXPECT_NEAR(measured[k], wanted[k], 1e-3) << k;
}

TEST(MatchColor, WithoutASourceAndNeutralFactorsNearlyReproducesTheInput) {
  const std::vector<float> in = fixture(8);
  const auto t = tone::lab_stats(in);
  ASSERT_TRUE(t);
  std::vector<float> out = in;
  // Target and source statistics coincide here, so what remains is the rounding of the trip to Lab
  // and back; hence 1e-3 and not equality.
  tone::match_color(out, *t, nullptr, {});
  EXPECT_LE(max_diff(in, out), 1e-3);
  expect_hidden_and_alpha_kept(in, out);
}

// ---- Replace Color ----

TEST(ReplaceColor, AgreesWithColorsysHls) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  // The hue is in degrees, and +180 and -180 name the same half turn, approached from both ends of
  // the range. Lightness 100 and -100 take fully selected pixels to white and black.
  const struct {
    const char* name;
    float color[3], fuzziness, hue, saturation, lightness;
  } cases[] = {
      {"a wide hue turn", {0.6f, 0.4f, 0.3f}, 200, 120, 30, -20},
      {"narrow, desaturate, lighten", {0.5f, 0.5f, 0.55f}, 40, -75, -60, 45},
      {"half a turn", {0.2f, 0.7f, 0.4f}, 120, 180, 0, 0},
      {"minus half a turn", {0.2f, 0.7f, 0.4f}, 120, -180, 0, 0},
      {"to white", {0.5f, 0.5f, 0.5f}, 200, 0, 0, 100},
      {"to black", {0.5f, 0.5f, 0.5f}, 200, 0, 0, -100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> in = fixture(51);
    std::vector<float> ours = in;
    tone::replace_color(ours, {c.color[0], c.color[1], c.color[2]}, c.fuzziness, c.hue, c.saturation, c.lightness);
    const auto theirs = oracle("replace", in, kW, kH,
                               {num(c.color[0]), num(c.color[1]), num(c.color[2]), num(c.fuzziness), num(c.hue),
                                num(c.saturation), num(c.lightness)});
    EXPECT_LE(max_diff(ours, theirs), 1e-5);
    expect_hidden_and_alpha_kept(in, ours);
  }
}

TEST(ReplaceColor, WeightsAndGreys) {
  // Fuzziness 0: only the exact colour, and partial weights within 1/255.
  std::vector<float> px{0.5f, 0.5f, 0.5f, 1, 0.5f + 0.5f / 255.0f, 0.5f, 0.5f, 1, 0.6f, 0.5f, 0.5f, 1};
  tone::replace_color(px, {0.5f, 0.5f, 0.5f}, 0, 0, 0, 100);
  // The exact colour has weight 1, so lightness 100 makes it fully white.
  EXPECT_EQ(px[0], 1.0f);
  // Red is half a step of 1/255 away, which gives a weight of 0.5: the result lies midway between
  // 0.50196 and 1, at about 0.75098.
  EXPECT_NEAR(px[4], 0.5f + 0.5f / 255.0f + (1.0f - 0.5f - 0.5f / 255.0f) * 0.5f, 1e-5);
  // A distance of 0.1 is 25.5 such steps, so the weight is 0 and the value stays exactly the same.
  EXPECT_EQ(px[8], 0.6f);
  // A grey with saturation 100 takes hue 0 (red), turned by the hue: 120 degrees is green.
  std::vector<float> grey{0.5f, 0.5f, 0.5f, 1};
  tone::replace_color(grey, {0.5f, 0.5f, 0.5f}, 0, 120, 100, 0);
  EXPECT_NEAR(grey[0], 0.0f, 1e-6);
  EXPECT_NEAR(grey[1], 1.0f, 1e-6);
  EXPECT_NEAR(grey[2], 0.0f, 1e-6);
  // No shift at all: the HSL round trip gives the colour back.
  const std::vector<float> in = fixture(9);
  std::vector<float> out = in;
  tone::replace_color(out, {0.5f, 0.5f, 0.5f}, 200, 0, 0, 0);
  EXPECT_LE(max_diff(in, out), 1e-5);
}

// ---- threads ----

TEST(ToneRoutines, OneThreadAndAllGiveTheSamePixels) {
  const std::uint32_t w = 300, h = 260;
  const std::vector<float> in = fixture(61, w, h);
  // Each routine gets its own copy of the input, so the four results do not depend on one another.
  // The statistics must be taken before match_color changes that copy in place.
  const auto run_all = [&] {
    std::vector<std::vector<float>> out(4, in);
    tone::shadows_highlights(out[0], w, h, {60, 40, 20, 40, 40, 35, 30, 20, 1, 1});
    tone::hdr_toning(out[1], w, h, {{{0, 0}, {0.5f, 0.6f}, {1, 1}}, 20, 1, 1.2f, 0.3f, 60, 10, 10, 20, 20});
    const auto t = tone::lab_stats(out[2]);
    tone::match_color(out[2], *t, nullptr, {120, 80, 10, true});
    tone::replace_color(out[3], {0.5f, 0.5f, 0.5f}, 90, 40, 20, 10);
    return out;
  };
  const auto all = run_all();
  // An arena of one slot limits the parallel loops started inside execute to the calling thread.
  tbb::task_arena one(1);
  std::vector<std::vector<float>> single;
  one.execute([&] { single = run_all(); });
  // Equality is to the bit in value. Float sums depend on the order of addition, so a statistic
  // gathered in parallel must be split and joined the same way for any number of threads.
  for (std::size_t k = 0; k < all.size(); ++k) EXPECT_EQ(all[k], single[k]) << k;
  // A second run on all threads shows that the result does not hang on how the work happened to be
  // scheduled.
  EXPECT_EQ(run_all(), all);
}

}  // namespace tone_test
}  // namespace brevanto
