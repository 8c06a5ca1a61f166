/*
 * Checks blend mode metadata, JSON storage, per-channel and whole-colour maths, and row blending.
 * One table of modes drives the naming and JSON tests and returns later to sort modes by kind and
 * to run rows. The maths is compared with double-precision reference functions, with fixed cases
 * that pin guards, caps and NaN handling, and with identities between modes. The results build on
 * each other: the single-channel function is checked first, then the three-channel function
 * against it, then the row function bit for bit against the three-channel one. A wrong formula low
 * down can therefore fail several tests above it.
 */
#include "color/blend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "color/blend_names.hpp"

namespace brevanto {
namespace blend_test {
using blend::Rgb;
using enum BlendMode;

// Passed as the limit where a result should in effect have no upper cap.
constexpr float kMax = std::numeric_limits<float>::max();
// NaN never equals itself, so tests expecting it must use isnan or compare bit patterns.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- Names, labels, kinds --------------------------------------------------------------

struct ModeRow {
  BlendMode mode;
  // Serves at once as the JSON string, the key of the object form, the streamed text and the
  // result of name_of.
  const char* name;
  // Display text only. Where it differs from the name, as "XOR" does from "Xor", reading it back
  // is refused.
  const char* label;
  BlendKind kind;
};

constexpr auto S = BlendKind::Separable;
// Rows must stand in the numeric order of the enum, since the first test compares each row's index
// with its mode's value, and the expected error text lists the names in this order. The size is
// written out, so a row left out would not fail to compile: it would become a zeroed entry with
// null strings at the end.
constexpr std::array<ModeRow, 34> kModes{{
    {PassThrough, "PassThrough", "Pass Through", BlendKind::SourceValue},
    {Normal, "Normal", "Normal", BlendKind::SourceValue},
    {Dissolve, "Dissolve", "Dissolve", BlendKind::SourceValue},
    {Darken, "Darken", "Darken", S},
    {Multiply, "Multiply", "Multiply", S},
    {ColorBurn, "ColorBurn", "Color Burn", S},
    {LinearBurn, "LinearBurn", "Linear Burn", S},
    {DarkerColor, "DarkerColor", "Darker Color", BlendKind::WholeColor},
    {Lighten, "Lighten", "Lighten", S},
    {Screen, "Screen", "Screen", S},
    {ColorDodge, "ColorDodge", "Color Dodge", S},
    {LinearDodge, "LinearDodge", "Linear Dodge (Add)", S},
    {LighterColor, "LighterColor", "Lighter Color", BlendKind::WholeColor},
    {Overlay, "Overlay", "Overlay", S},
    {SoftLight, "SoftLight", "Soft Light", S},
    {HardLight, "HardLight", "Hard Light", S},
    {VividLight, "VividLight", "Vivid Light", S},
    {LinearLight, "LinearLight", "Linear Light", S},
    {PinLight, "PinLight", "Pin Light", S},
    {HardMix, "HardMix", "Hard Mix", S},
    {Difference, "Difference", "Difference", S},
    {Exclusion, "Exclusion", "Exclusion", S},
    {Subtract, "Subtract", "Subtract", S},
    {Divide, "Divide", "Divide", S},
    {Hue, "Hue", "Hue", BlendKind::NonSeparable},
    {Saturation, "Saturation", "Saturation", BlendKind::NonSeparable},
    {Color, "Color", "Color", BlendKind::NonSeparable},
    {Luminosity, "Luminosity", "Luminosity", BlendKind::NonSeparable},
    {Reflect, "Reflect", "Reflect", S},
    {Glow, "Glow", "Glow", S},
    {Negation, "Negation", "Negation", S},
    {Xor, "Xor", "XOR", S},
    {PaintNetColorBurn, "PaintNetColorBurn", "Color Burn (Paint.NET)", S},
    {PaintNetColorDodge, "PaintNetColorDodge", "Color Dodge (Paint.NET)", S},
}};

TEST(BlendModeTable, OrderNamesLabelsAndKinds) {
  static_assert(kBlendModeCount == 34);
  // Checked at compile time so that the loop below, which only walks kModes, cannot silently miss
  // an enumerator added to the reflected enum.
  static_assert(record::EnumInfo<BlendMode>::entries.size() == kModes.size());
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    const ModeRow& r = kModes[i];
    SCOPED_TRACE(r.name);
    // Fixes the numeric values as 0 to 33 without gaps.
    EXPECT_EQ(static_cast<std::size_t>(r.mode), i);
    EXPECT_EQ(record::name_of(r.mode), r.name);
    EXPECT_EQ(label(r.mode), r.label);
    EXPECT_EQ(blend_kind(r.mode), r.kind);
    std::ostringstream debug;
    debug << r.mode;
    EXPECT_EQ(debug.str(), r.name);
  }
}

// ---- Stored form -----------------------------------------------------------------------

std::string all_names_listed() {
  // Rebuilds the tail of the reader's error message: "expected one of `PassThrough`, `Normal`,
  // ..." with every name in backquotes and in table order.
  std::string s = "expected one of ";
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    if (i) s += ", ";
    s += std::string("`") + kModes[i].name + "`";
  }
  return s;
}

TEST(BlendJson, EveryModeRoundTripsAsItsName) {
  for (const ModeRow& r : kModes) {
    SCOPED_TRACE(r.name);
    const std::string text = record::to_text(r.mode);
    EXPECT_EQ(text, std::string("\"") + r.name + "\"");
    auto back = record::read_text<BlendMode>(text);
    // ASSERT rather than EXPECT, because the next line dereferences the result, which holds no
    // mode after a failed read.
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, r.mode);
    EXPECT_EQ(record::to_value(r.mode), json::Value(r.name));
  }
}

TEST(BlendJson, ReadsTheSingleKeyObjectForm) {
  for (const ModeRow& r : kModes) {
    // Builds text such as {"Screen":null}, the other accepted spelling of a mode.
    auto m = record::read_text<BlendMode>(std::string("{\"") + r.name + "\":null}");
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(*m, r.mode);
  }
}

TEST(BlendJson, RefusesNamesOutsideTheTableWithTheFullList) {
  // No case folding, no labels, no aliases, no surrounding spaces.
  for (const char* bad : {"normal", "NORMAL", "Linear Dodge (Add)", "Add", "XOR", "Normal ", "",
                          "Color Burn (Paint.NET)"}) {
    SCOPED_TRACE(bad);
    // For "Add" this gives "unknown variant `Add`, expected one of `PassThrough`, ...". The whole
    // message is compared, so a change to its wording or to the order of modes shows up here.
    const std::string want =
        std::string("unknown variant `") + bad + "`, " + all_names_listed();
    json::Value v{std::string(bad)};
    auto m = record::read_value<BlendMode>(v);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(), want);
    // The object form checks its key against the same table.
    auto o = record::read_value<BlendMode>(json::Value(json::Object{{bad, json::Value()}}));
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().message(), want);
  }
}

TEST(BlendJson, RefusesOtherShapes) {
  struct Case {
    json::Value v;
    std::string want;
  };
  // An object with no key and one with two keys get the same message, since both break the
  // single-key rule before any name is looked up in the expected text.
  const std::vector<Case> cases = {
      {json::Value(json::Object{}), "invalid value: map, expected map with a single key"},
      {json::Value(json::Object{{"Normal", json::Value()}, {"Screen", json::Value()}}),
       "invalid value: map, expected map with a single key"},
      {json::Value(11), "invalid type: integer `11`, expected string or map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto m = record::read_value<BlendMode>(c.v);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(), c.want);
  }
  // Any other kind of value: an invalid type, expecting "string or map".
  for (const json::Value& v :
       {json::Value(11), json::Value(true), json::Value(), json::Value(0.5),
        json::Value(json::Array{json::Value("Normal")})}) {
    // Only the start and end of the message are compared, because the middle describes the
    // offending value and differs between a number, a boolean, null and an array.
    auto m = record::read_value<BlendMode>(v);
    ASSERT_FALSE(m);
    const std::string msg = m.error().message();
    EXPECT_TRUE(msg.starts_with("invalid type: ")) << msg;
    EXPECT_TRUE(msg.ends_with(", expected string or map")) << msg;
  }
  // The single key must carry null.
  EXPECT_FALSE(record::read_value<BlendMode>(json::Value(json::Object{{"Screen", json::Value(1)}})));
}

// ---- W3C Compositing and Blending Level 1, written independently in double ---------------

namespace w3c {
// The reference functions take the backdrop first and the source second, the same order as the
// code under test. Working in double keeps their own rounding far below the test tolerances.
double multiply(double b, double s) { return b * s; }
double screen(double b, double s) { return b + s - b * s; }
// The source picks the branch: for b = 0.4 and s = 0.75 it is screen(0.4, 0.5) = 0.4 + 0.5 - 0.2 =
// 0.7.
double hard_light(double b, double s) {
  return s <= 0.5 ? multiply(b, 2 * s) : screen(b, 2 * s - 1);
}
// Hard light with the operands swapped, so here the backdrop picks the branch.
double overlay(double b, double s) { return hard_light(s, b); }
double darken(double b, double s) { return std::min(b, s); }
double lighten(double b, double s) { return std::max(b, s); }
double color_dodge(double b, double s) {
  // The order of the two guards matters: with b = 0 and s = 1 both apply, and the result must be
  // 0. The second guard keeps the division below from having a zero divisor.
  if (b == 0) return 0;
  if (s == 1) return 1;
  return std::min(1.0, b / (1 - s));
}
double color_burn(double b, double s) {
  // Tested before the source guard, so b = 1 with s = 0 gives 1. Otherwise, b = 0.8 and s = 0.5
  // give 1 - 0.2 / 0.5 = 0.6.
  if (b == 1) return 1;
  if (s == 0) return 0;
  return 1 - std::min(1.0, (1 - b) / s);
}
double soft_light(double b, double s) {
  if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
  // The polynomial and the square root meet at b = 0.25, where both give 0.5, so the curve has no
  // jump there.
  const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
  return b + (2 * s - 1) * (d - b);
}
double difference(double b, double s) { return std::abs(b - s); }
double exclusion(double b, double s) { return b + s - 2 * b * s; }

using C = std::array<double, 3>;
// The weights add up to 1, so adding d to every channel moves the luminosity by d. set_lum relies
// on this.
double lum(const C& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
C clip_color(C c) {
  // Luminosity, minimum and maximum are all taken before either loop changes a channel. Each loop
  // scales the distances from l, which keeps the luminosity: the first brings the lowest channel
  // to 0, the second the highest to 1.
  const double l = lum(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  if (n < 0)
    for (double& v : c) v = l + (v - l) * l / (l - n);
  if (x > 1)
    for (double& v : c) v = l + (v - l) * (1 - l) / (x - l);
  return c;
}
C set_lum(C c, double l) {
  const double d = l - lum(c);
  for (double& v : c) v += d;
  return clip_color(c);
}
double sat(const C& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
C set_sat(const C& c, double s) {
  // Sorts channel indices instead of values, so each result can be written back to the channel it
  // came from.
  std::array<int, 3> idx{0, 1, 2};
  std::sort(idx.begin(), idx.end(), [&](int a, int b) { return c[a] < c[b]; });
  C out{};
  const int mn = idx[0], md = idx[1], mx = idx[2];
  // A grey has no spread to scale, and dividing by it would be 0 / 0; out then stays all zero.
  // Otherwise {0.2, 0.8, 0.5} with s = 0.3 becomes {0, 0.3, 0.15}: the middle channel is 0.3 * 0.3
  // / 0.6.
  if (c[mx] > c[mn]) {
    out[md] = (c[md] - c[mn]) * s / (c[mx] - c[mn]);
    out[mx] = s;
  }
  out[mn] = 0;
  return out;
}
// In this and the next two functions the luminosity comes from the backdrop; they differ in which
// operand supplies hue and saturation. The last one swaps the roles and takes only the luminosity
// from the source.
C hue(const C& b, const C& s) { return set_lum(set_sat(s, sat(b)), lum(b)); }
C saturation(const C& b, const C& s) { return set_lum(set_sat(b, sat(s)), lum(b)); }
C color(const C& b, const C& s) { return set_lum(s, lum(b)); }
C luminosity(const C& b, const C& s) { return set_lum(b, lum(s)); }
}  // namespace w3c

// In-range channel values, chosen to hit both sides of every branch point (0, 0.25, 0.5, 1).
std::vector<float> grid(int steps) {
  std::vector<float> g;
  // With 40 steps the points 0.25, 0.5 and 1 are hit exactly, at i = 10, 20 and 40, so equality at
  // a branch point is tested too.
  for (int i = 0; i <= steps; ++i) g.push_back(static_cast<float>(i) / static_cast<float>(steps));
  for (float extra : {0.001f, 0.1f, 0.3f, 0.7f, 0.999f}) g.push_back(extra);
  return g;
}

TEST(BlendW3c, SeparableModesMatchTheRecommendation) {
  struct Case {
    BlendMode mode;
    double (*oracle)(double, double);
  };
  const Case cases[] = {
      {Multiply, w3c::multiply},     {Screen, w3c::screen},         {Overlay, w3c::overlay},
      {Darken, w3c::darken},         {Lighten, w3c::lighten},       {ColorDodge, w3c::color_dodge},
      {ColorBurn, w3c::color_burn},  {HardLight, w3c::hard_light},  {SoftLight, w3c::soft_light},
      {Difference, w3c::difference}, {Exclusion, w3c::exclusion},
  };
  const auto g = grid(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(record::name_of(c.mode));
    for (float b : g)
      for (float s : g) {
        // Soft light with a light source over a dark backdrop uses the square root here,
        // not the recommendation's polynomial; tested on its own below.
        if (c.mode == SoftLight && s > 0.5f && b < 0.25f) continue;
        const double want = c.oracle(b, s);
        // The tolerance is about seventeen float steps at 1.0, enough for single-precision
        // rounding but not for a different formula.
        EXPECT_NEAR(blend::channel(c.mode, b, s, 1.0f), want, 2e-6) << "b=" << b << " s=" << s;
        // Only channel 0 holds the pair under test. The others carry swapped or repeated values,
        // so reading the wrong channel or operand tends to change r[0].
        const Rgb r = blend::blend_rgb_within(c.mode, {b, s, b}, {s, b, b}, kMax);
        EXPECT_NEAR(r[0], want, 2e-6);
      }
  }
}

TEST(BlendW3c, SoftLightUsesTheSquareRootBelowAQuarter) {
  // Result b + (2s - 1)(sqrt(b) - b), where the recommendation would use its polynomial.
  for (float b : {0.0f, 0.01f, 0.04f, 0.1f, 0.2f})
    for (float s : {0.6f, 0.8f, 1.0f}) {
      const double want = b + (2.0 * s - 1.0) * (std::sqrt(static_cast<double>(b)) - b);
      EXPECT_NEAR(blend::channel(SoftLight, b, s, 1.0f), want, 2e-6) << b << " " << s;
    }
  // Worked by hand: 0.04 + 1 * (0.2 - 0.04) = 0.2. The polynomial gives about 0.142 for the same
  // input, which the next line uses to show that this test can tell the two apart.
  EXPECT_NEAR(blend::channel(SoftLight, 0.04f, 1.0f, 1.0f), 0.2, 1e-6);
  EXPECT_GT(std::abs(w3c::soft_light(0.04, 1.0) - 0.2), 0.05);  // it really differs
}

TEST(BlendW3c, NonSeparableModesMatchTheRecommendation) {
  struct Case {
    BlendMode mode;
    w3c::C (*oracle)(const w3c::C&, const w3c::C&);
  };
  const Case cases[] = {{Hue, w3c::hue},
                        {Saturation, w3c::saturation},
                        {Color, w3c::color},
                        {Luminosity, w3c::luminosity}};
  // Six values in six nested loops give 46656 colour pairs per mode, including greys and pairs of
  // equal channels, where the sorting in set_sat meets ties.
  const float vals[] = {0.0f, 0.1f, 0.35f, 0.5f, 0.75f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(record::name_of(c.mode));
    int failures = 0;
    for (float b0 : vals)
      for (float b1 : vals)
        for (float b2 : vals)
          for (float s0 : vals)
            for (float s1 : vals)
              for (float s2 : vals) {
                const Rgb b{b0, b1, b2}, s{s0, s1, s2};
                const w3c::C want = c.oracle({b0, b1, b2}, {s0, s1, s2});
                // The limit must be 1 here because the reference clip_color has 1 built in as its
                // upper bound.
                const Rgb got = blend::blend_rgb_within(c.mode, b, s, 1.0f);
                // The negated comparison also catches a NaN result, for which a plain "greater
                // than" would be false. The counter rises on every mismatch, but only the first
                // ten are printed.
                for (int i = 0; i < 3; ++i)
                  if (!(std::abs(got[i] - want[i]) <= 1e-5) && failures++ < 10)
                    ADD_FAILURE() << "B=(" << b0 << "," << b1 << "," << b2 << ") S=(" << s0
                                  << "," << s1 << "," << s2 << ") channel " << i << ": got "
                                  << got[i] << " want " << want[i];
              }
    EXPECT_EQ(failures, 0);
  }
}

// ---- The other modes: identities with the W3C modes and independent oracles ---------------

TEST(BlendModes, VividLightIsBurnOrDodgeAtTwiceTheSource) {
  const auto g = grid(40);
  for (float b : g)
    for (float s : g) {
      // The two ends are left to the fixed checks after the loops, which expect 0 at s = 0 and 1
      // at s = 1 for a backdrop of 0.3.
      if (s <= 0.0f || s >= 1.0f) continue;
      // Stretches each half of the source range to 0..1. For b = 0.8 and s = 0.25 it is a burn at
      // 0.5, giving 0.6; for b = 0.3 and s = 0.75 a dodge at 0.5, also 0.6.
      const float want = s <= 0.5f ? blend::channel(ColorBurn, b, 2.0f * s, 1.0f)
                                   : blend::channel(ColorDodge, b, 2.0f * s - 1.0f, 1.0f);
      EXPECT_EQ(blend::channel(VividLight, b, s, 1.0f), want) << b << " " << s;
      // Ties the expected value to the reference as well; the exact comparison above would still
      // pass if all the modes involved shared one mistake.
      EXPECT_NEAR(want, s <= 0.5f ? w3c::color_burn(b, 2.0 * s) : w3c::color_dodge(b, 2.0 * s - 1),
                  2e-6);
    }
  EXPECT_EQ(blend::channel(VividLight, 0.3f, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(blend::channel(VividLight, 0.3f, 1.0f, 1.0f), 1.0f);
}

TEST(BlendModes, HardMixThresholdsAtTheSumOfOne) {
  const auto g = grid(40);
  for (float b : g)
    for (float s : g) {
      const double sum = static_cast<double>(b) + s;
      // Near a sum of 1, float rounding and the mode's own threshold constant decide the outcome.
      // The case b = s = 0.5 is pinned in the guard table instead.
      if (std::abs(sum - 1.0) < 1e-3) continue;  // the threshold's own neighbourhood
      EXPECT_EQ(blend::channel(HardMix, b, s, 1.0f), sum > 1.0 ? 1.0f : 0.0f) << b << " " << s;
    }
}

TEST(BlendModes, PinLightAndLinearLightAgainstTheirDefinitions) {
  const auto g = grid(40);
  for (float b : g)
    for (float s : g) {
      // For b = 0.3 and s = 0.8 this is max(0.3, 0.6) = 0.6.
      const double pin = s <= 0.5f ? std::min<double>(b, 2.0 * s) : std::max<double>(b, 2.0 * s - 1);
      EXPECT_NEAR(blend::channel(PinLight, b, s, 1.0f), pin, 1e-6);
      const double lin = std::clamp(b + 2.0 * s - 1.0, 0.0, 1.0);
      EXPECT_NEAR(blend::channel(LinearLight, b, s, 1.0f), lin, 1e-6);
    }
}

TEST(BlendModes, ReflectIsGlowWithTheOperandsSwapped) {
  const auto g = grid(40);
  for (float b : g)
    for (float s : g) {
      EXPECT_EQ(blend::channel(Reflect, b, s, 1.0f), blend::channel(Glow, s, b, 1.0f));
      // A source of 1 gives 1 even over a backdrop of 0, where the quotient would be 0 / 0.
      const double want = s >= 1.0f ? 1.0 : std::min(1.0, double(b) * b / (1.0 - s));
      EXPECT_NEAR(blend::channel(Reflect, b, s, 1.0f), want, 2e-6) << b << " " << s;
    }
}

TEST(BlendModes, XorCombinesTheEightBitValues) {
  for (unsigned kb = 0; kb < 256; ++kb)
    for (unsigned ks = 0; ks < 256; ++ks) {
      const float got = blend::channel(Xor, kb / 255.0f, ks / 255.0f, 1.0f);
      // Exact equality requires that k / 255 is turned back into k without loss, for all 65536
      // pairs; 200 and 100, for example, give 172 / 255. ASSERT stops at the first mismatch rather
      // than flooding the log.
      ASSERT_EQ(got, static_cast<float>(kb ^ ks) / 255.0f) << kb << " " << ks;
    }
}

// One expected result of blend::channel. A NaN in want asks for a NaN result, and a tolerance of 0
// asks for equality.
struct ChannelCase {
  BlendMode mode;
  float b, s, limit;
  float want;
  float tol;
};

void check_cases(std::initializer_list<ChannelCase> cases) {
  for (const ChannelCase& c : cases) {
    const float got = blend::channel(c.mode, c.b, c.s, c.limit);
    std::ostringstream where;
    where << c.mode << " b=" << c.b << " s=" << c.s << " limit=" << c.limit;
    // Must come before the other branches, since both EXPECT_EQ and EXPECT_NEAR fail when the
    // expected value is NaN.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << where.str() << " got " << got;
    } else if (c.tol == 0.0f) {
      // Compares with ==, so -0.0 passes for 0.0; the row tests are stricter and compare bits.
      EXPECT_EQ(got, c.want) << where.str();
    } else {
      EXPECT_NEAR(got, c.want, c.tol) << where.str();
    }
  }
}

TEST(BlendModes, GuardsAndLimits) {
  // Each row reads mode, backdrop, source, limit, expected value, tolerance. Divide of 0.9 by 0.3
  // shows the cap: 3 under the largest float, 2 under a limit of 2, and 1 under a limit of 1. For
  // Xor, 0.5 * 255 = 127.5 rounds to 128, while -0.2 and 1.5 clamp to 0 and 255 before they are
  // combined.
  check_cases({
      // Burn and dodge guards, and how the variants of the .pdn format differ.
      {ColorBurn, 1.0f, 0.0f, 1.0f, 1.0f, 0},
      {PaintNetColorBurn, 1.0f, 0.0f, 1.0f, 0.0f, 0},
      {ColorDodge, 0.0f, 1.0f, 1.0f, 0.0f, 0},
      {PaintNetColorDodge, 0.0f, 1.0f, 1.0f, 1.0f, 0},
      {PaintNetColorBurn, 1.5f, 1.0f, 1.0f, 1.5f, 0},
      {ColorBurn, 1.5f, 1.0f, 1.0f, 1.0f, 0},
      {PaintNetColorBurn, 0.2f, 0.5f, 1.0f, 0.0f, 0},  // 1 - 0.8/0.5 < 0 clamps to 0
      {PaintNetColorBurn, 0.8f, 0.5f, 1.0f, 0.6f, 1e-6f},
      {PaintNetColorDodge, 0.3f, 0.5f, 1.0f, 0.6f, 1e-6f},
      // Divide and Linear Dodge are capped by the limit.
      {Divide, 0.5f, 0.0f, 1.0f, 1.0f, 0},
      {Divide, 0.0f, 0.0f, 1.0f, 0.0f, 0},
      {Divide, 0.9f, 0.3f, 1.0f, 1.0f, 0},
      {Divide, 0.9f, 0.3f, kMax, 3.0f, 1e-6f},
      {Divide, 0.9f, 0.3f, 2.0f, 2.0f, 0},
      {LinearDodge, 0.7f, 0.6f, 1.0f, 1.0f, 0},
      {LinearDodge, 0.7f, 0.6f, kMax, 1.3f, 1e-6f},
      // Hard Mix: threshold 0.499999, guards 0.9999 and 0.0001 tested first.
      {HardMix, 0.5f, 0.5f, 1.0f, 1.0f, 0},
      {HardMix, 0.4f, 0.5f, 1.0f, 0.0f, 0},
      {HardMix, 0.99995f, 0.0f, 1.0f, 1.0f, 0},
      {HardMix, 0.00005f, 1.0f, 1.0f, 0.0f, 0},
      {HardMix, 0.9999f, 0.3f, 1.0f, 1.0f, 0},
      {HardMix, 0.99989f, 0.0f, 1.0f, 0.0f, 0},
      // Xor clamps, rounds half away from zero.
      {Xor, 0.5f, 0.0f, 1.0f, 128.0f / 255.0f, 0},
      {Xor, 1.0f, 1.0f, 1.0f, 0.0f, 0},
      {Xor, -0.2f, 1.5f, 1.0f, 1.0f, 0},
      // Linear Light clamps to 0..1.
      {LinearLight, 0.9f, 0.9f, 1.0f, 1.0f, 0},
      {LinearLight, 0.1f, 0.1f, 1.0f, 0.0f, 0},
      {LinearLight, 0.5f, 0.5f, 1.0f, 0.5f, 0},
      // The simple ones.
      {LinearBurn, 0.7f, 0.6f, 1.0f, 0.3f, 1e-6f},
      {LinearBurn, 0.2f, 0.3f, 1.0f, 0.0f, 0},
      {Subtract, 0.7f, 0.2f, 1.0f, 0.5f, 1e-6f},
      {Subtract, 0.2f, 0.7f, 1.0f, 0.0f, 0},
      {Negation, 0.7f, 0.6f, 1.0f, 0.7f, 1e-6f},
      {Negation, 0.2f, 0.3f, 1.0f, 0.5f, 1e-6f},
      {Glow, 1.0f, 0.5f, 1.0f, 1.0f, 0},
      {Glow, 0.5f, 0.5f, 1.0f, 0.5f, 0},
  });
}

TEST(BlendModes, NoClampUnlessWritten) {
  // Inputs outside 0..1 must pass through the plain formula: 2 * 0.75 stays 1.5 although the limit
  // is 1. Linear Dodge has a cap above but none below, so 0.5 - 2 stays -1.5. The values are exact
  // in binary, which allows a tolerance of 0.
  check_cases({
      {Multiply, 2.0f, 0.75f, 1.0f, 1.5f, 0},
      {Screen, -0.5f, 0.5f, 1.0f, 0.25f, 0},
      {Difference, -1.0f, 1.0f, 1.0f, 2.0f, 0},
      {Exclusion, 2.0f, 0.0f, 1.0f, 2.0f, 0},
      {Darken, -3.0f, 0.5f, 1.0f, -3.0f, 0},
      {Lighten, 3.0f, 0.5f, 1.0f, 3.0f, 0},
      {HardLight, 2.0f, 1.0f, 1.0f, 1.0f, 0},  // b + t - b t with t = 1
      {SoftLight, -1.0f, 1.0f, 1.0f, 0.0f, 0},  // 2b(1-s) + sqrt(max(b, 0))(2s-1)
      {LinearDodge, 0.5f, -2.0f, 1.0f, -1.5f, 0},
  });
}

TEST(BlendModes, NaNTakesTheOtherOperandInMinAndMax) {
  const float n = kNaN;
  // Comparisons with NaN are false, so guards are passed over and the NaN reaches the min or max,
  // which must return its other operand whichever side the NaN is on. std::min and std::max do not
  // promise that. Linear Light is the opposite case: its clamp must let the NaN through.
  check_cases({
      {Darken, n, 0.3f, 1.0f, 0.3f, 0},
      {Darken, 0.3f, n, 1.0f, 0.3f, 0},
      {Lighten, n, 0.3f, 1.0f, 0.3f, 0},
      {Lighten, 0.3f, n, 1.0f, 0.3f, 0},
      {LinearBurn, n, 0.5f, 1.0f, 0.0f, 0},     // max(NaN, 0)
      {Subtract, 0.5f, n, 1.0f, 0.0f, 0},       // max(NaN, 0)
      {LinearDodge, n, 0.5f, 1.0f, 1.0f, 0},    // min(NaN, limit)
      {Divide, n, 0.5f, 1.0f, 1.0f, 0},         // min(NaN, limit)
      {Divide, 0.5f, n, 1.0f, 1.0f, 0},         // s <= 0 false, then min(NaN, limit)
      {ColorBurn, n, 0.5f, 1.0f, 0.0f, 0},      // 1 - min(NaN, 1)
      {ColorDodge, n, 0.5f, 1.0f, 1.0f, 0},     // min(NaN, 1)
      {PinLight, n, 0.2f, 1.0f, 0.4f, 0},       // min(b, 2s)
      {PinLight, n, 0.8f, 1.0f, 0.6f, 1e-6f},       // max(b, 2s - 1)
      {HardMix, n, 0.3f, 1.0f, 0.0f, 0},        // r = 1 - min(NaN, 1) = 0
      {Xor, n, 1.0f, 1.0f, 1.0f, 0},            // NaN counts as 0
      {Reflect, n, 0.5f, 1.0f, 1.0f, 0},        // min(NaN, 1)
      {PaintNetColorBurn, n, 0.5f, 1.0f, 0.0f, 0},
      // Without min or max nothing hides the NaN.
      {Multiply, n, 0.5f, 1.0f, n, 0},
      {Screen, 0.5f, n, 1.0f, n, 0},
      {Difference, n, 0.5f, 1.0f, n, 0},
      {LinearLight, n, 0.5f, 1.0f, n, 0},
  });
}

TEST(BlendModes, ChannelGivesTheSourceForModesThatDoNotBlendPerChannel) {
  for (const ModeRow& r : kModes) {
    if (r.kind == BlendKind::Separable) continue;
    EXPECT_EQ(blend::channel(r.mode, 0.25f, 0.75f, 1.0f), 0.75f) << r.name;
  }
  for (BlendMode m : {PassThrough, Normal, Dissolve}) {
    // Two channels lie outside 0..1 to show that these modes return the source untouched, with no
    // clamping to the limit.
    const Rgb s{0.1f, 1.7f, -0.3f};
    EXPECT_EQ(blend::blend_rgb_within(m, {0.9f, 0.9f, 0.9f}, s, 1.0f), s);
  }
}

// ---- Whole colours ---------------------------------------------------------------------

TEST(BlendRgb, DarkerAndLighterColorPickAWholeColour) {
  // The luminosities are about 0.188 and 0.753. Each mode is called with both operand orders to
  // show that the colour decides, not its position.
  const Rgb dark{0.1f, 0.1f, 0.9f}, light{0.9f, 0.8f, 0.1f};
  EXPECT_EQ(blend::blend_rgb_within(DarkerColor, dark, light, 1.0f), dark);
  EXPECT_EQ(blend::blend_rgb_within(DarkerColor, light, dark, 1.0f), dark);
  EXPECT_EQ(blend::blend_rgb_within(LighterColor, dark, light, 1.0f), light);
  EXPECT_EQ(blend::blend_rgb_within(LighterColor, light, dark, 1.0f), light);
  // Two different colours whose float luminosities are the same bits (0.3 x 0.11 and
  // 0.11 x 0.3): both modes keep the backdrop.
  const Rgb a{0.11f, 0.0f, 0.0f}, b{0.0f, 0.0f, 0.3f};
  EXPECT_EQ(blend::blend_rgb_within(DarkerColor, a, b, 1.0f), a);
  EXPECT_EQ(blend::blend_rgb_within(DarkerColor, b, a, 1.0f), b);
  EXPECT_EQ(blend::blend_rgb_within(LighterColor, a, b, 1.0f), a);
  EXPECT_EQ(blend::blend_rgb_within(LighterColor, b, a, 1.0f), b);
}

TEST(BlendRgb, SeparableModesCapAtOneWhateverTheLimit) {
  const Rgb b{0.7f, 0.9f, 0.2f}, s{0.6f, 0.3f, 0.1f};
  for (float limit : {1.0f, 4.0f, kMax}) {
    // Unlike blend::channel, which would give 1.3 for the first channel under the largest limit,
    // the three-channel function holds separable modes to 1.
    const Rgb add = blend::blend_rgb_within(LinearDodge, b, s, limit);
    EXPECT_EQ(add[0], 1.0f);
    EXPECT_EQ(add[1], 1.0f);
    EXPECT_NEAR(add[2], 0.3f, 1e-6f);
    const Rgb div = blend::blend_rgb_within(Divide, b, s, limit);
    EXPECT_EQ(div[0], 1.0f);
    EXPECT_EQ(div[1], 1.0f);
    EXPECT_EQ(div[2], 1.0f);
  }
  // Per channel exactly as `channel` at limit 1.
  for (const ModeRow& r : kModes) {
    if (r.kind != BlendKind::Separable) continue;
    const Rgb got = blend::blend_rgb_within(r.mode, b, s, kMax);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], blend::channel(r.mode, b[i], s[i], 1.0f)) << r.name;
  }
}

TEST(BlendRgb, SetLumWithinClipsIntoTheLimit) {
  // The shift is 0.5 - 0.3 = 0.2, giving {1.2, 0.2, 0.2}. Since 1.2 exceeds the limit, the
  // distances from 0.5 are scaled by 0.5 / 0.7; with the largest float as limit, further down, the
  // shifted values stay.
  const Rgb r = blend::set_lum_within({1.0f, 0.0f, 0.0f}, 0.5f, 1.0f);
  EXPECT_NEAR(r[0], 1.0f, 1e-6f);
  EXPECT_NEAR(r[1], 0.2857143f, 1e-6f);  // 0.5 - 0.5 * 0.3 / 0.7
  EXPECT_NEAR(r[2], 0.2857143f, 1e-6f);
  const Rgb u = blend::set_lum_within({1.0f, 0.0f, 0.0f}, 0.5f, kMax);
  EXPECT_NEAR(u[0], 1.2f, 1e-6f);
  EXPECT_NEAR(u[1], 0.2f, 1e-6f);
  EXPECT_NEAR(u[2], 0.2f, 1e-6f);
  // Below zero: pulled towards the luminosity until the lowest channel is 0.
  const Rgb lo = blend::set_lum_within({0.0f, 1.0f, 1.0f}, 0.1f, 1.0f);
  EXPECT_NEAR(lo[0], 0.0f, 1e-6f);
  EXPECT_NEAR(0.3 * lo[0] + 0.59 * lo[1] + 0.11 * lo[2], 0.1, 1e-6);
  // A luminosity beyond the ends gives a grey at that luminosity; at the ends, nearly so.
  const Rgb neg = blend::set_lum_within({0.0f, 1.0f, 0.5f}, -0.5f, 1.0f);
  EXPECT_NEAR(neg[0], -0.5f, 1e-6f);
  // The level may be off by rounding, but the channels must match exactly, or the grey would carry
  // a tint.
  EXPECT_EQ(neg[0], neg[1]);
  EXPECT_EQ(neg[1], neg[2]);
  const Rgb over = blend::set_lum_within({0.0f, 1.0f, 0.5f}, 1.5f, 1.0f);
  EXPECT_NEAR(over[0], 1.5f, 1e-6f);
  EXPECT_EQ(over[0], over[1]);
  EXPECT_EQ(over[1], over[2]);
  for (float v : blend::set_lum_within({0.0f, 1.0f, 0.5f}, 0.0f, 1.0f)) EXPECT_NEAR(v, 0.0f, 1e-6f);
  for (float v : blend::set_lum_within({0.2f, 0.9f, 0.4f}, 1.0f, 1.0f)) EXPECT_NEAR(v, 1.0f, 1e-6f);
}

TEST(BlendRgb, HueOverGreyStaysGrey) {
  // The backdrop's saturation is 0, so the source's hue collapses to equal channels, and restoring
  // the luminosity gives 0.5 in each.
  const Rgb g = blend::blend_rgb_within(Hue, {0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, 1.0f);
  for (float v : g) EXPECT_NEAR(v, 0.5f, 1e-6f);
  // Saturation from a grey source removes all colour.
  const Rgb s = blend::blend_rgb_within(Saturation, {0.8f, 0.2f, 0.4f}, {0.3f, 0.3f, 0.3f}, 1.0f);
  EXPECT_EQ(s[0], s[1]);
  EXPECT_EQ(s[1], s[2]);
}

TEST(BlendRgb, UnboundedLimitKeepsOutOfRangeColours) {
  // Color of a bright backdrop: no clipping at 1 when the limit is the largest float.
  const Rgb b{2.0f, 2.0f, 2.0f}, s{1.0f, 0.0f, 0.0f};
  // The source's luminosity is 0.3, so every channel moves up by 2 - 0.3 = 1.7, giving {2.7, 1.7,
  // 1.7}.
  const Rgb c = blend::blend_rgb_within(Color, b, s, kMax);
  EXPECT_NEAR(c[0], 2.7f, 1e-5f);
  EXPECT_NEAR(c[1], 1.7f, 1e-5f);
  // At limit 1 the luminosity 2 cannot be kept inside the range: every channel becomes it.
  const Rgb clipped = blend::blend_rgb_within(Color, b, s, 1.0f);
  EXPECT_NEAR(clipped[0], 2.0f, 1e-5f);
  EXPECT_EQ(clipped[0], clipped[1]);
  EXPECT_EQ(clipped[1], clipped[2]);
}

// ---- Row dispatch ----------------------------------------------------------------------

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A deterministic row of RGBA pixels: mostly in range, some out of range, a few NaNs.
std::vector<float> make_row(std::size_t pixels, std::uint32_t seed) {
  std::vector<float> row(pixels * 4);
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < row.size(); ++i) {
    // Unsigned arithmetic wraps at 32 bits, so the same seed gives the same row on every platform.
    x = x * 1664525u + 1013904223u;
    // Drops the low bits, which repeat with short periods in a generator of this type and would
    // skew the remainders below.
    const std::uint32_t r = x >> 8;
    if (r % 97 == 0)
      row[i] = kNaN;
    else if (r % 13 == 0)
      row[i] = static_cast<float>(r % 4000) / 1000.0f - 1.5f;
    else if (r % 11 == 0)
      row[i] = static_cast<float>(r % 5);  // exact 0..4, hitting guards
    else
      row[i] = static_cast<float>(r % 1025) / 1024.0f;
  }
  return row;
}

TEST(BlendRow, EqualsThePerPixelMaths) {
  const std::size_t n = 777;
  // Different seeds, so the two rows do not hold the same pixels.
  const auto back = make_row(n, 1), src = make_row(n, 2);
  for (const ModeRow& r : kModes) {
    for (float limit : {1.0f, kMax}) {
      SCOPED_TRACE(std::string(r.name) + (limit == 1.0f ? " limit 1" : " limit max"));
      // The fill value lies outside everything make_row produces, so a write to an alpha slot
      // would be noticed.
      std::vector<float> out(n * 4, -7.0f);
      blend::blend_rgba_row(r.mode, back, src, out, limit);
      for (std::size_t p = 0; p < n; ++p) {
        const std::size_t k = 4 * p;
        const Rgb want = blend::blend_rgb_within(r.mode, {back[k], back[k + 1], back[k + 2]},
                                                 {src[k], src[k + 1], src[k + 2]}, limit);
        // Comparing bits lets a NaN match an identical NaN and tells -0.0 from 0.0, which float
        // equality does not.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(bits(out[k + i]), bits(want[i])) << "pixel " << p;
        ASSERT_EQ(out[k + 3], -7.0f) << "alpha is the caller's";
      }
      // In place over the backdrop gives the same colours.
      std::vector<float> inplace = back;
      // Backdrop and output are the same memory here, so a pixel's three backdrop channels must be
      // read before its first result is written.
      blend::blend_rgba_row(r.mode, inplace, src, inplace, limit);
      for (std::size_t p = 0; p < n; ++p) {
        for (int i = 0; i < 3; ++i) ASSERT_EQ(bits(inplace[4 * p + i]), bits(out[4 * p + i]));
        // Compared as bits because make_row can also put a NaN in the alpha slot.
        ASSERT_EQ(bits(inplace[4 * p + 3]), bits(back[4 * p + 3]));
      }
    }
  }
}

TEST(BlendRow, EmptyRowIsFine) {
  std::vector<float> none;
  // Lengths of zero are equal and a multiple of four, so neither length check may fire.
  blend::blend_rgba_row(Multiply, none, none, none, 1.0f);
}

TEST(BlendRowDeathTest, MismatchedRowsAbort) {
  std::vector<float> a(8), b(4), o(8), odd(6);
  // EXPECT_DEATH runs the call in a child process and matches the text against its error output,
  // so the abort does not end the test run.
  EXPECT_DEATH(blend::blend_rgba_row(Multiply, a, b, o, 1.0f), "differ in length");
  // All three rows have the same length of 6, so the call gets past the length comparison and
  // fails on the multiple-of-four check.
  EXPECT_DEATH(blend::blend_rgba_row(Multiply, odd, odd, odd, 1.0f), "whole RGBA pixels");
}

}  // namespace
}  // namespace brevanto
