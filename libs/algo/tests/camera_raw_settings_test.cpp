// The Riveza Voz settings record: its JSON writer and reader, the neutrality tests and the
// validation of the point curves, and the clamped form develop uses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "algo/camera_raw/settings.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto::camera_raw {
namespace {

// Checks the CameraRaw record from four sides: JSON in and out, the neutrality predicates, curve
// validation and the clamped copy. Reader tests go from literal text through parse and read to
// CameraRaw::deserialize, while writer tests start at to_json and look members up by key. Many
// checks compare a whole record with a default one, so a stray change to another member fails too.
// Each test builds its own records and shares no state. When text is not valid JSON, parse records
// a failure and hands on a default value, so the caller never dereferences an empty result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

record::Result<CameraRaw> read(std::string_view text) {
  return CameraRaw::deserialize(parse(text));
}

TEST(CameraRawJson, TheDefaultWritesFiftyMembersInKeyOrder) {
  const json::Value v = to_json(CameraRaw{});
  const json::Object* o = v.if_object();
  // Stops here on a null pointer, since the lines below dereference it.
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->size(), 50u);
  std::string previous;
  for (const auto& [key, value] : *o) {
    // Strictly less, so a repeated key would fail as well as a misplaced one. The first comparison
    // is against the empty string, which sorts before any nonempty key.
    EXPECT_LT(previous, key);
    previous = key;
  }
  // Whole floats keep a ".0" in the text, while the integer seed below is written as a bare 0.
  EXPECT_EQ(json::write_compact(*v.find("curveSplits")), "[25.0,50.0,75.0]");
  for (const char* k : {"pointCurve", "pointCurveRed", "pointCurveGreen", "pointCurveBlue"})
    EXPECT_EQ(json::write_compact(*v.find(k)), "[]") << k;
  EXPECT_EQ(json::write_compact(*v.find("vignetteStyle")), "\"highlightPriority\"");
  EXPECT_EQ(json::write_compact(*v.find("seed")), "0");
  EXPECT_EQ(json::write_compact(*v.find("pixelScale")), "1.0");
  EXPECT_EQ(json::write_compact(*v.find("gradeShadows")), R"({"hue":0.0,"lum":0.0,"sat":0.0})");
  const auto back = CameraRaw::deserialize(v);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, CameraRaw{});
}

// The written number is the float's exact widening: Python's struct gives the oracle.
TEST(CameraRawJson, FloatsAreWrittenAsTheirWidenedDoublesAndNonFiniteAsNull) {
  CameraRaw r;
  r.exposure = 0.1f;
  r.contrast = std::numeric_limits<float>::infinity();
  r.tint = std::nanf("");
  const json::Value v = to_json(r);
  const std::string text = json::write_compact(*v.find("exposure"));
  // Packing with '<f' rounds 0.1 to a 32-bit float and unpacking widens it to a double, whose repr
  // is the shortest text that reads back the same. The empty end keeps a newline out of the
  // comparison.
  const auto py = testing::python_code_oracle(
      "import struct; print(repr(struct.unpack('<f', struct.pack('<f', 0.1))[0]), end='')", {});
  ASSERT_EQ(py.status, 0) << py.out;
  EXPECT_EQ(text, py.out);
  // The literal pins the digits separately from the oracle, so the two have to agree with each
  // other as well.
  EXPECT_EQ(text, "0.10000000149011612");
  // JSON has no number for infinity or NaN, so both come out as null.
  EXPECT_TRUE(v.find("contrast")->is_null());
  EXPECT_TRUE(v.find("tint")->is_null());
}

// Messages are compared in full, so their wording is part of what the reader must keep.
TEST(CameraRawJson, ReaderCases) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads
    // Called only when error is null, so such a row must supply it; rows that expect an error
    // leave it null.
    void (*check)(const CameraRaw&);
  };
  // Missing members keep their defaults and unknown keys, including ones in the wrong case, are
  // ignored. With two bad members the error names exposure although tint comes first in the text,
  // which fits a walk in key order. The seed takes integers from 0 to 4294967295 and refuses even
  // 3.0. A wheel may be an object or a short array, but curveSplits must have exactly three
  // elements. 1e39 is beyond the float range and reads as infinity, not as an error.
  const Case cases[] = {
      {"{}", nullptr, [](const CameraRaw& r) { EXPECT_EQ(r, CameraRaw{}); }},
      {"[]", nullptr, [](const CameraRaw& r) { EXPECT_EQ(r, CameraRaw{}); }},
      {R"({"exposure": 1})", nullptr,
       [](const CameraRaw& r) {
         CameraRaw d;
         d.exposure = 1;
         EXPECT_EQ(r, d);
       }},
      {R"({"Exposure": 1})", nullptr, [](const CameraRaw& r) { EXPECT_EQ(r, CameraRaw{}); }},
      {R"({"exposure": 2})", nullptr, [](const CameraRaw& r) { EXPECT_EQ(r.exposure, 2.0f); }},
      {R"({"exposure": null})", "invalid type: null, expected f32", nullptr},
      {R"({"tint": "x", "exposure": "y"})", "invalid type: string \"y\", expected f32", nullptr},
      {R"({"seed": 4294967295})", nullptr,
       [](const CameraRaw& r) { EXPECT_EQ(r.seed, 4294967295u); }},
      {R"({"seed": -1})", "invalid value: integer `-1`, expected u32", nullptr},
      {R"({"seed": 4294967296})", "invalid value: integer `4294967296`, expected u32", nullptr},
      {R"({"seed": 3.5})", "invalid type: floating point `3.5`, expected u32", nullptr},
      {R"({"seed": 3.0})", "invalid type: floating point `3.0`, expected u32", nullptr},
      {R"({"curveSplits": [10, 20]})", "invalid length 2, expected an array of length 3", nullptr},
      {R"({"hslHue": [0, 0, 0, 0, 0, 0, 0, 0, 0]})",
       "invalid length 9, expected fewer elements in array", nullptr},
      {R"({"pointCurve": [[0, 0]]})", nullptr,
       [](const CameraRaw& r) {
         EXPECT_EQ(r.point_curve, (Curve{{0, 0}}));
       }},
      {R"({"pointCurve": [[0, 0, 1]]})", "invalid length 3, expected fewer elements in array",
       nullptr},
      {R"({"gradeShadows": {"hue": 30}})", nullptr,
       [](const CameraRaw& r) {
         EXPECT_EQ(r.grade_shadows, (Wheel{30, 0, 0}));
       }},
      {R"({"gradeShadows": [30]})", nullptr,
       [](const CameraRaw& r) {
         EXPECT_EQ(r.grade_shadows, (Wheel{30, 0, 0}));
       }},
      {R"({"gradeShadows": [30, 40, -50]})", nullptr,
       [](const CameraRaw& r) {
         EXPECT_EQ(r.grade_shadows, (Wheel{30, 40, -50}));
       }},
      {R"({"gradeShadows": [1, 2, 3, 4]})", "invalid length 4, expected fewer elements in array",
       nullptr},
      {R"({"gradeShadows": 5})", "invalid type: integer `5`, expected struct Wheel", nullptr},
      {R"({"vignetteStyle": "Paint Overlay"})", nullptr,
       [](const CameraRaw& r) { EXPECT_EQ(r.vignette_style, "Paint Overlay"); }},
      {R"({"vignetteStyle": 3})", "invalid type: integer `3`, expected a string", nullptr},
      {R"({"exposure": 1e39})", nullptr,
       [](const CameraRaw& r) { EXPECT_EQ(r.exposure, std::numeric_limits<float>::infinity()); }},
      {"null", "invalid type: null, expected struct CameraRaw", nullptr},
      {"7", "invalid type: integer `7`, expected struct CameraRaw", nullptr},
      {"[0, 0, 1.5]", nullptr, [](const CameraRaw& r) { EXPECT_EQ(r.exposure, 1.5f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = read(c.text);
    if (c.error != nullptr) {
      // Must hold before error() is read, hence an assertion that ends the test.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      c.check(*r);
    }
  }
}

TEST(CameraRawJson, TheArrayFormReadsFiftyValuesInDeclarationOrderAndNoMore) {
  // z8 fills one eight-element HSL band and w one three-element grading wheel.
  const std::string z8 = "[0,0,0,0,0,0,0,0]", w = "[0,0,0]";
  // The closing bracket is left off so that each read below can end the list its own way. The
  // count is 17 zeros, the splits, 4 curves, 3 bands and 4 wheels, which makes 29, then 21 more
  // values up to the pixel scale.
  std::string fifty = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,[25,50,75],[],[],[],[]," + z8 + "," + z8 +
                      "," + z8 + "," + w + "," + w + "," + w + "," + w +
                      R"(,50,0,0,1,25,0,0,50,0,50,0,25,50,0,50,0,50,0,"highlightPriority",0,1)";
  const auto r = read(fifty + "]");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // Nonzero defaults such as 25, 50, 75 and the style string act as markers: if they land in
  // another position, the read or this comparison fails.
  EXPECT_EQ(*r, CameraRaw{});
  const auto longer = read(fifty + ",0]");
  ASSERT_FALSE(longer.has_value());
  EXPECT_EQ(longer.error().message(), "invalid length 51, expected fewer elements in array");
}

TEST(CameraRawJson, InfinityIsWrittenAsNullAndTheWrittenObjectNoLongerReads) {
  const auto r = read(R"({"exposure": 1e39})");
  ASSERT_TRUE(r.has_value());
  const json::Value v = to_json(*r);
  EXPECT_TRUE(v.find("exposure")->is_null());
  // The writer turned infinity into null, and the reader refuses null for a float.
  EXPECT_FALSE(CameraRaw::deserialize(v).has_value());
  // The result is the JSON key of the offending member, or an empty string when every number is
  // finite.
  EXPECT_EQ(first_non_finite(*r), "exposure");
  EXPECT_EQ(first_non_finite(CameraRaw{}), "");
}

TEST(CameraRawJson, SerializeThenDeserializeIsTheIdentityOnRandomFiniteRecords) {
  // A fixed seed makes a failing trial repeatable.
  std::mt19937 rng(158);
  testing::UniformFloat u(-1000.0f, 1000.0f);
  // Up to 20 points, more than the 16 validation allows, and coordinates far outside 0 to 255:
  // reading and writing must carry such curves through without validating them.
  std::uniform_int_distribution<int> len(0, 20);
  for (int trial = 0; trial < 200; ++trial) {
    CameraRaw r;
    const auto f = [&] { return u(rng); };
    // The plain float members are listed by hand. One added to the record but not here would stay
    // at its default and be tested with that value alone.
    for (float* p : {&r.temperature,
                     &r.tint,
                     &r.exposure,
                     &r.contrast,
                     &r.highlights,
                     &r.shadows,
                     &r.whites,
                     &r.blacks,
                     &r.texture,
                     &r.clarity,
                     &r.dehaze,
                     &r.vibrance,
                     &r.saturation,
                     &r.curve_highlights,
                     &r.curve_lights,
                     &r.curve_darks,
                     &r.curve_shadows,
                     &r.grade_blending,
                     &r.grade_balance,
                     &r.sharpen_amount,
                     &r.sharpen_radius,
                     &r.sharpen_detail,
                     &r.sharpen_masking,
                     &r.noise_luminance,
                     &r.noise_luminance_detail,
                     &r.noise_color,
                     &r.noise_color_detail,
                     &r.grain_amount,
                     &r.grain_size,
                     &r.grain_roughness,
                     &r.vignette_amount,
                     &r.vignette_midpoint,
                     &r.vignette_roundness,
                     &r.vignette_feather,
                     &r.vignette_highlights,
                     &r.pixel_scale})
      *p = f();
    for (float& v : r.curve_splits) v = f();
    for (auto* band : {&r.hsl_hue, &r.hsl_sat, &r.hsl_lum})
      for (float& v : *band) v = f();
    for (Wheel* w : {&r.grade_shadows, &r.grade_midtones, &r.grade_highlights, &r.grade_global})
      *w = {f(), f(), f()};
    for (Curve* c :
         {&r.point_curve, &r.point_curve_red, &r.point_curve_green, &r.point_curve_blue}) {
      c->resize(static_cast<std::size_t>(len(rng)));
      for (auto& p : *c) p = {f(), f()};
    }
    r.vignette_style = "style " + std::to_string(trial);
    // The generator yields full 32-bit values, so large seeds are covered too.
    r.seed = static_cast<std::uint32_t>(rng());
    const auto back = CameraRaw::deserialize(to_json(r));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // Exact equality is fair because widening a float to a double loses nothing. It relies on
    // finite draws: infinity would be written as null, and NaN never equals itself.
    ASSERT_EQ(*back, r) << trial;
  }
}

// The vector and the string are the members that would show shared storage, so the copy changes
// both and the source is checked.
TEST(CameraRawJson, ACloneIsIndependent) {
  CameraRaw a;
  a.point_curve_red = {{0, 0}, {255, 255}};
  CameraRaw b = a.clone();
  b.point_curve_red.push_back({10, 10});
  b.vignette_style = "colorPriority";
  EXPECT_EQ(a.point_curve_red.size(), 2u);
  EXPECT_EQ(a.vignette_style, "highlightPriority");
}

// ---- Neutrality ---------------------------------------------------------------------------

TEST(CameraRawNeutrality, FieldsThatQualifyAZeroControlKeepTheIdentity) {
  using Set = void (*)(CameraRaw&);
  // Each setter runs on a fresh default record. Hue, balance, radius, size and the like only shape
  // an effect whose amount is still zero. Negative zero compares equal to zero. The point at
  // 128.0005 is close enough to the diagonal to count as straight.
  const Set neutral[] = {
      [](CameraRaw& r) {
        r.curve_splits = {10, 40, 90};
      },
      [](CameraRaw& r) { r.grade_balance = 40; },
      [](CameraRaw& r) { r.grade_blending = 10; },
      [](CameraRaw& r) { r.grade_midtones.hue = 200; },
      [](CameraRaw& r) { r.sharpen_radius = 2.5f; },
      [](CameraRaw& r) { r.sharpen_detail = 80; },
      [](CameraRaw& r) { r.grain_size = 70; },
      [](CameraRaw& r) { r.vignette_midpoint = 20; },
      [](CameraRaw& r) { r.vignette_style = "paintOverlay"; },
      [](CameraRaw& r) { r.seed = 99; },
      [](CameraRaw& r) { r.pixel_scale = 0.25f; },
      [](CameraRaw& r) { r.exposure = -0.0f; },
      [](CameraRaw& r) {
        r.point_curve = {{0, 0}, {128, 128.0005f}, {255, 255}};
      },
      [](CameraRaw& r) {
        // A single point counts as neutral wherever it lies, even though validation refuses a
        // curve of one point.
        r.point_curve_blue = {{10, 200}};
      },
  };
  for (std::size_t i = 0; i < std::size(neutral); ++i) {
    CameraRaw r;
    neutral[i](r);
    EXPECT_TRUE(r.is_identity()) << i;
  }
}

// The curves and hsl columns show which part noticed the change. Where both stay true, as for
// temperature or sharpening, is_identity has to find the change by itself.
TEST(CameraRawNeutrality, EveryTestedFieldBreaksTheIdentity) {
  struct Case {
    void (*set)(CameraRaw&);
    bool curves, hsl;  // what curves_neutral and hsl_neutral say then
  };
  const Case cases[] = {
      {[](CameraRaw& r) { r.temperature = 1; }, true, true},
      {[](CameraRaw& r) { r.exposure = std::nanf(""); }, true, true},
      {[](CameraRaw& r) { r.saturation = -100; }, true, true},
      {[](CameraRaw& r) { r.dehaze = 5; }, true, true},
      {[](CameraRaw& r) { r.curve_darks = 3; }, false, true},
      {[](CameraRaw& r) {
         r.point_curve = {{0, 0}, {128, 128.5f}, {255, 255}};
       },
       false, true},
      {[](CameraRaw& r) {
         // An offset of 0.001 already breaks neutrality, while the 0.0005 of the previous test
         // does not, so the tolerance lies between them.
         r.point_curve_green = {{0, 0.001f}, {255, 255}};
       },
       false, true},
      {[](CameraRaw& r) { r.hsl_lum[7] = 1; }, true, false},
      {[](CameraRaw& r) { r.hsl_hue[0] = std::nanf(""); }, true, false},
      {[](CameraRaw& r) { r.grade_global.sat = 1; }, true, true},
      {[](CameraRaw& r) { r.grade_shadows.lum = -1; }, true, true},
      {[](CameraRaw& r) { r.sharpen_amount = 1; }, true, true},
      {[](CameraRaw& r) { r.noise_color = 1; }, true, true},
      {[](CameraRaw& r) { r.grain_amount = 1; }, true, true},
      {[](CameraRaw& r) { r.vignette_amount = -1; }, true, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    CameraRaw r;
    cases[i].set(r);
    EXPECT_FALSE(r.is_identity()) << i;
    EXPECT_EQ(r.curves_neutral(), cases[i].curves) << i;
    EXPECT_EQ(r.hsl_neutral(), cases[i].hsl) << i;
  }
}

// ---- Validation ---------------------------------------------------------------------------

TEST(CameraRawValidation, CurveCases) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  Curve seventeen;
  // Inputs run from -5 to 11 and outputs are 400, so the points are out of range too. Expecting
  // the count message shows that the count is checked before the coordinates.
  for (int i = 0; i < 17; ++i) seventeen.push_back({-5.0f + static_cast<float>(i), 400});
  const struct {
    Curve curve;
    const char* error;
  } cases[] = {
      {{}, nullptr},
      {{{0, 0}, {1, 1}}, nullptr},
      {{{-0.0f, 0}, {255, 255}}, nullptr},
      {{{300, -4}}, "a nonempty curve needs at least two points"},
      {seventeen, "at most 16 curve points"},
      {{{0, 0}, {0.5f, 1}}, "curve inputs must increase by at least one level"},
      {{{-1, 0}, {255, 255}}, "curve coordinates must be finite and in 0..=255"},
      {{{0, nan}, {255, 255}}, "curve coordinates must be finite and in 0..=255"},
      {{{0, 0}, {inf, 255}}, "curve coordinates must be finite and in 0..=255"},
      {{{10, 0}, {5, 0}, {300, 0}}, "curve coordinates must be finite and in 0..=255"},
      {{{10, 0}, {5, 0}, {30, 0}}, "curve inputs must increase by at least one level"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto r = validate_curve(cases[i].curve);
    if (cases[i].error == nullptr) {
      // The streamed error() is evaluated only if the expectation fails, which is when an error
      // exists.
      EXPECT_TRUE(r.has_value()) << i << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << i;
      EXPECT_EQ(r.error(), cases[i].error) << i;
    }
  }
}

TEST(CameraRawValidation, TheRecordReportsTheFirstBadCurveWithItsKey) {
  CameraRaw r;
  // Red and blue are both bad, and only red is reported. Clearing red makes it valid, since an
  // empty curve passes, and blue then surfaces. A bad main curve is reported ahead of blue.
  r.point_curve_red = {{0, 0}, {0.5f, 1}};
  r.point_curve_blue = {{1, 1}};
  ASSERT_FALSE(r.validate().has_value());
  EXPECT_EQ(r.validate().error(),
            "pointCurveRed: curve inputs must increase by at least one level");
  r.point_curve_red.clear();
  EXPECT_EQ(r.validate().error(), "pointCurveBlue: a nonempty curve needs at least two points");
  r.point_curve = {{0, 0}};
  EXPECT_EQ(r.validate().error(), "pointCurve: a nonempty curve needs at least two points");
  // Identical points break the spacing rule as well, but the count is reported first.
  Curve many(17, CurvePoint{0, 0});
  CameraRaw g;
  g.point_curve_green = many;
  EXPECT_EQ(g.validate().error(), "pointCurveGreen: at most 16 curve points");
}

TEST(CameraRawValidation, ChangesSkipCurvesCarriedOverUnchanged) {
  CameraRaw previous;
  // One point makes this curve invalid from the start, so the full validate fails while
  // validate_changes lets the unchanged curve pass.
  previous.point_curve_green = {{5, 5}};
  CameraRaw next = previous;
  next.exposure = 1;
  EXPECT_TRUE(next.validate_changes(previous).has_value());
  EXPECT_FALSE(next.validate().has_value());
  // Still a single point, but no longer equal to the earlier curve, so it is now checked and
  // refused.
  next.point_curve_green = {{6, 5}};
  ASSERT_FALSE(next.validate_changes(previous).has_value());
  EXPECT_EQ(next.validate_changes(previous).error(),
            "pointCurveGreen: a nonempty curve needs at least two points");
}

// ---- The clamped form ----------------------------------------------------------------------

TEST(CameraRawSanitized, EveryFieldIsBroughtIntoItsRangeAndNaNTakesTheDefault) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  CameraRaw r;
  r.sharpen_radius = 1e30f;
  r.exposure = nan;
  r.temperature = -inf;
  r.noise_luminance = 150;
  r.pixel_scale = 0;
  // The first component is the hue, and its infinity becomes 0 below, unlike the temperature,
  // whose negative infinity stops at the lower limit of -100.
  r.grade_global = {inf, nan, 1e9f};
  r.curve_splits = {nan, 200, -3};
  r.hsl_sat[2] = 1e20f;
  r.point_curve = {{nan, 300}, {-5, 10}};
  // A curve with far too many points comes back empty, not cut down to the limit.
  r.point_curve_red = Curve(100, CurvePoint{1, 1});
  const CameraRaw s = sanitized(r);
  EXPECT_EQ(s.sharpen_radius, 3.0f);
  EXPECT_EQ(s.exposure, 0.0f);
  EXPECT_EQ(s.temperature, -100.0f);
  EXPECT_EQ(s.noise_luminance, 100.0f);
  // Zero is raised to 0.01, so the scale stays positive.
  EXPECT_EQ(s.pixel_scale, 0.01f);
  EXPECT_EQ(s.grade_global, (Wheel{0, 0, 100}));
  // NaN takes the default of its own position, 25, while 200 and -3 are clamped to 95 and 5. Each
  // split is handled alone, so the result need not be increasing.
  EXPECT_EQ(s.curve_splits, (std::array<float, 3>{25, 95, 5}));
  EXPECT_EQ(s.hsl_sat[2], 100.0f);
  // NaN and -5 both become input 0, and 300 becomes 255. Both points are kept, so clamping makes
  // coordinates finite and in range but does not restore the spacing that validate_curve demands.
  EXPECT_EQ(s.point_curve, (Curve{{0, 255}, {0, 10}}));
  EXPECT_TRUE(s.point_curve_red.empty());
  EXPECT_EQ(first_non_finite(s), "");
  // The defaults already lie within their ranges, so clamping leaves them unchanged.
  EXPECT_EQ(sanitized(CameraRaw{}), CameraRaw{});
}

}  // namespace
}  // namespace brevanto::camera_raw
