// The Riveza Voz Filter in PSD smart filters: each parameter key with the setting it gives,
// the strict reading of the parameter descriptor, single numbers written with their ranges,
// the smart-filter item written fresh or from the template kept from a file, read back to
// the same settings record, the refusals in the order they are checked, and ag-psd's own
// descriptor reader as the oracle of what we write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "algo/camera_raw/settings.hpp"
#include "base/json.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "io/psd/descriptors/camera_raw.hpp"
#include "io/psd/descriptors/smart_map.hpp"
#include "psd/descriptor.hpp"

namespace brevanto {
namespace psd_camera_raw_test {

using camera_raw::CameraRaw;
using psd::Descriptor;
using psd::Value;
namespace sm = io::smart_map;
namespace crm = io::smart_map::camera_raw;

// A parameter descriptor with the required version items and then `more`.
Descriptor settings(std::vector<psd::Item> more = {}, std::int32_t prvn = 6, std::int32_t prve = 251920384) {
  Descriptor d{psd::UnicodeString{}, psd::Id::of(std::string_view("Riveza Voz Filter")), {}};
  // The three version items take indices 0 to 2, so `more` begins at 3. Tests below rely on this
  // when they erase the first item to lose CrVe or look for Temp at index 3.
  d.items.push_back({psd::Id::of(std::string_view("CrVe")), Value::text_nul("18.4")});
  d.items.push_back({psd::Id::of(std::string_view("PrVN")), Value::integer(prvn)});
  d.items.push_back({psd::Id::of(std::string_view("PrVe")), Value::integer(prve)});
  for (psd::Item& i : more) d.items.push_back(std::move(i));
  return d;
}

psd::Item item(std::string_view key, Value v) { return {psd::Id::of(key), std::move(v)}; }

// A failed read is reported and a default record returned, so the calling test carries on without
// touching an empty result. The message is fetched on failure alone, since a successful result
// holds no error.
CameraRaw record_of(const json::Value& v) {
  auto r = CameraRaw::deserialize(v);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : CameraRaw{};
}

// Like record_of, reports bad text and goes on with a null value.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

SmartFilter raw_filter(json::Value params, float opacity = 1.0f, BlendMode blend = BlendMode::Normal, bool visible = true) {
  return SmartFilter{"filter.cameraRaw", std::move(params), blend, opacity, visible};
}

// ---- Keys and the settings they give ----

TEST(PsdCameraRaw, EveryKeyGivesItsSetting) {
  struct Row {
    const char* key;
    Value value;
    // A function instead of a member pointer, so that a row can also reach into the wheels and the
    // array settings.
    std::function<float(const CameraRaw&)> field;
    float expected;
  };
  using R = const CameraRaw&;
  // The last letter of the HA_, SA_ and LA_ keys picks the array index in the order R, O, Y, G, A,
  // B, P, M, so HA_R is hsl_hue[0] and LA_P is hsl_lum[6]. The exposure and the sharpening radius
  // come as doubles, the other rows as longs; DescriptorsThatCantBeExpressedGiveNothing shows that
  // the two kinds are not interchangeable.
  const std::vector<Row> rows = {
      {"Temp", Value::integer(-40), [](R r) { return r.temperature; }, -40},
      {"Tint", Value::integer(12), [](R r) { return r.tint; }, 12},
      {"Ex12", Value::dbl(1.25), [](R r) { return r.exposure; }, 1.25f},
      {"Cr12", Value::integer(20), [](R r) { return r.contrast; }, 20},
      {"Hi12", Value::integer(-30), [](R r) { return r.highlights; }, -30},
      {"Sh12", Value::integer(31), [](R r) { return r.shadows; }, 31},
      {"Wh12", Value::integer(-5), [](R r) { return r.whites; }, -5},
      {"Bk12", Value::integer(6), [](R r) { return r.blacks; }, 6},
      {"CrTx", Value::integer(7), [](R r) { return r.texture; }, 7},
      {"Cl12", Value::integer(8), [](R r) { return r.clarity; }, 8},
      {"Dhze", Value::integer(9), [](R r) { return r.dehaze; }, 9},
      {"Vibr", Value::integer(10), [](R r) { return r.vibrance; }, 10},
      {"Strt", Value::integer(-11), [](R r) { return r.saturation; }, -11},
      {"PC_S", Value::integer(12), [](R r) { return r.curve_shadows; }, 12},
      {"PC_D", Value::integer(13), [](R r) { return r.curve_darks; }, 13},
      {"PC_L", Value::integer(14), [](R r) { return r.curve_lights; }, 14},
      {"PC_H", Value::integer(15), [](R r) { return r.curve_highlights; }, 15},
      {"Shrp", Value::integer(150), [](R r) { return r.sharpen_amount; }, 150},
      {"ShpR", Value::dbl(0.5), [](R r) { return r.sharpen_radius; }, 0.5f},
      {"ShpD", Value::integer(40), [](R r) { return r.sharpen_detail; }, 40},
      {"ShpM", Value::integer(41), [](R r) { return r.sharpen_masking; }, 41},
      {"LNR ", Value::integer(42), [](R r) { return r.noise_luminance; }, 42},
      {"LNRD", Value::integer(43), [](R r) { return r.noise_luminance_detail; }, 43},
      {"CNR ", Value::integer(44), [](R r) { return r.noise_color; }, 44},
      {"CNRD", Value::integer(45), [](R r) { return r.noise_color_detail; }, 45},
      {"STSH", Value::integer(200), [](R r) { return r.grade_shadows.hue; }, 200},
      {"STSS", Value::integer(46), [](R r) { return r.grade_shadows.sat; }, 46},
      {"CgSL", Value::integer(-47), [](R r) { return r.grade_shadows.lum; }, -47},
      {"CgMH", Value::integer(360), [](R r) { return r.grade_midtones.hue; }, 360},
      {"CgMS", Value::integer(48), [](R r) { return r.grade_midtones.sat; }, 48},
      {"CgML", Value::integer(-49), [](R r) { return r.grade_midtones.lum; }, -49},
      {"STHH", Value::integer(10), [](R r) { return r.grade_highlights.hue; }, 10},
      {"STHS", Value::integer(51), [](R r) { return r.grade_highlights.sat; }, 51},
      {"CgHL", Value::integer(-52), [](R r) { return r.grade_highlights.lum; }, -52},
      {"CgGH", Value::integer(90), [](R r) { return r.grade_global.hue; }, 90},
      {"CgGS", Value::integer(53), [](R r) { return r.grade_global.sat; }, 53},
      {"CgGL", Value::integer(-54), [](R r) { return r.grade_global.lum; }, -54},
      {"CgBl", Value::integer(55), [](R r) { return r.grade_blending; }, 55},
      {"STB ", Value::integer(-56), [](R r) { return r.grade_balance; }, -56},
      {"GRNA", Value::integer(57), [](R r) { return r.grain_amount; }, 57},
      {"GRNS", Value::integer(58), [](R r) { return r.grain_size; }, 58},
      {"GRNF", Value::integer(59), [](R r) { return r.grain_roughness; }, 59},
      {"PCVA", Value::integer(-60), [](R r) { return r.vignette_amount; }, -60},
      {"PCVM", Value::integer(61), [](R r) { return r.vignette_midpoint; }, 61},
      {"PCVF", Value::integer(62), [](R r) { return r.vignette_feather; }, 62},
      {"PCVR", Value::integer(-63), [](R r) { return r.vignette_roundness; }, -63},
      {"PC_1", Value::integer(10), [](R r) { return r.curve_splits[0]; }, 10},
      {"PC_2", Value::integer(70), [](R r) { return r.curve_splits[1]; }, 70},
      {"PC_3", Value::integer(100), [](R r) { return r.curve_splits[2]; }, 100},
      {"HA_R", Value::integer(-1), [](R r) { return r.hsl_hue[0]; }, -1},
      {"HA_O", Value::integer(2), [](R r) { return r.hsl_hue[1]; }, 2},
      {"HA_Y", Value::integer(3), [](R r) { return r.hsl_hue[2]; }, 3},
      {"HA_G", Value::integer(4), [](R r) { return r.hsl_hue[3]; }, 4},
      {"HA_A", Value::integer(5), [](R r) { return r.hsl_hue[4]; }, 5},
      {"HA_B", Value::integer(6), [](R r) { return r.hsl_hue[5]; }, 6},
      {"HA_P", Value::integer(7), [](R r) { return r.hsl_hue[6]; }, 7},
      {"HA_M", Value::integer(100), [](R r) { return r.hsl_hue[7]; }, 100},
      {"SA_R", Value::integer(-100), [](R r) { return r.hsl_sat[0]; }, -100},
      {"SA_Y", Value::integer(9), [](R r) { return r.hsl_sat[2]; }, 9},
      {"SA_M", Value::integer(11), [](R r) { return r.hsl_sat[7]; }, 11},
      {"LA_O", Value::integer(12), [](R r) { return r.hsl_lum[1]; }, 12},
      {"LA_A", Value::integer(13), [](R r) { return r.hsl_lum[4]; }, 13},
      {"LA_P", Value::integer(14), [](R r) { return r.hsl_lum[6]; }, 14},
  };
  // Needed by the check that a row's value differs from its default; without it, a key that was
  // silently ignored could still pass.
  const CameraRaw defaults{};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // PC_1 and PC_3 alone must keep the splits rising: give the others room.
    std::vector<psd::Item> items = {item(row.key, row.value)};
    // PC_1 = 10 with PC_2 = 50 keeps the order strict.
    if (std::string_view(row.key) == "PC_1") items.push_back(item("PC_2", Value::integer(50)));
    const auto read = crm::descriptor_params(settings(std::move(items)));
    ASSERT_TRUE(read);
    const CameraRaw r = record_of(*read);
    EXPECT_EQ(row.field(r), row.expected);
    EXPECT_NE(row.field(defaults), row.expected) << "the value must differ from the default";
    // The read object holds exactly the record's keys, at the record's precision.
    EXPECT_EQ(*read, camera_raw::to_json(r));
  }
  // Point curves: a flat list of levels, straight (0,0)-(255,255) as the empty array.
  const auto curves = crm::descriptor_params(settings(
      {item("Crv ", Value::list({Value::integer(0), Value::integer(0), Value::integer(128), Value::integer(140), Value::integer(255), Value::integer(255)})),
       item("CrvB", Value::list({Value::integer(0), Value::integer(0), Value::integer(255), Value::integer(255)}))}));
  ASSERT_TRUE(curves);
  const CameraRaw c = record_of(*curves);
  // Longs are taken in pairs as input and output, so six of them make three points.
  EXPECT_EQ(c.point_curve, (camera_raw::Curve{{0, 0}, {128, 140}, {255, 255}}));
  EXPECT_TRUE(c.point_curve_blue.empty());
  // The version items alone read as the defaults; processing version 5 too.
  EXPECT_EQ(crm::descriptor_params(settings()), camera_raw::to_json(CameraRaw{}));
  // The two version numbers go together: 184549376 belongs to PrVN 5 and 251920384 to PrVN 6.
  // Mixing them is refused, as the next test shows.
  EXPECT_EQ(crm::descriptor_params(settings({}, 5, 184549376)), camera_raw::to_json(CameraRaw{}));
  // The fixed items at their values and a custom white balance are accepted.
  EXPECT_TRUE(crm::descriptor_params(settings({item("WBal", Value::enumerated("WBal", "Cst ")), item("LNRC", Value::integer(0)),
                                              item("CNRS", Value::integer(50)), item("MDis", Value::integer(0)), item("VigA", Value::integer(0)),
                                              item("VigM", Value::integer(50)), item("crfs", Value::integer(100)), item("TMMs", Value::integer(0)),
                                              item("PGTM", Value::integer(0)), item("RGBt", Value::integer(0))})));
}

// One item that does not fit refuses the whole descriptor; there is no partial result.
// TemplateKeepsWhatNoSettingTouches relies on this, since an item that cannot be read in full is
// carried along untouched instead.
TEST(PsdCameraRaw, DescriptorsThatCantBeExpressedGiveNothing) {
  const auto list = [](std::vector<std::int32_t> v) {
    std::vector<Value> out;
    for (std::int32_t n : v) out.push_back(Value::integer(n));
    return Value::list(std::move(out));
  };
  // 34 longs would be 17 points, one more than the 16 that RefusalsInTheOrderTheyAreChecked finds
  // accepted on writing.
  std::vector<std::int32_t> long_list(34, 0);
  struct Case {
    const char* what;
    Descriptor d;
  };
  Descriptor no_version = settings();
  no_version.items.erase(no_version.items.begin());  // no CrVe
  Descriptor other_class = settings();
  // One letter short, so matching on a prefix of the class name would let it through.
  other_class.class_id = psd::Id::of(std::string_view("Riveza Voz Filte"));
  // The kind of value counts as much as the number: contrast 10.0 as a double is refused although
  // it is whole, and so is crfs at its accepted 100. In the rising-input case the points (100, 50)
  // and (100, 60) share an input, so an equal input is as bad as a falling one. PC_1 = 60 fails
  // against a PC_2 the descriptor does not hold, which means defaults are filled in before the
  // order is checked.
  const std::vector<Case> cases = {
      {"exposure as a long", settings({item("Ex12", Value::integer(1))})},
      {"contrast as a double", settings({item("Cr12", Value::dbl(10.0))})},
      {"temperature above its range", settings({item("Temp", Value::integer(101))})},
      {"radius below its range", settings({item("ShpR", Value::dbl(0.4))})},
      {"a curve of 3 longs", settings({item("Crv ", list({0, 0, 255}))})},
      {"a curve of 34 longs", settings({item("Crv ", list(long_list))})},
      {"a curve whose input does not rise", settings({item("CrvR", list({0, 0, 100, 50, 100, 60, 255, 255}))})},
      {"a curve of doubles", settings({item("CrvG", Value::list({Value::dbl(0), Value::dbl(0), Value::dbl(255), Value::dbl(255)}))})},
      {"an automatic white balance", settings({item("WBal", Value::enumerated("WBal", "AsSh"))})},
      {"a white balance of another type", settings({item("WBal", Value::enumerated("WBl2", "Cst "))})},
      {"VigA 10", settings({item("VigA", Value::integer(10))})},
      {"crfs as a double", settings({item("crfs", Value::dbl(100))})},
      {"PrVN 4", settings({}, 4, 251920384)},
      {"PrVN 5 with the version of 6", settings({}, 5, 251920384)},
      {"an unknown key", settings({item("Xtra", Value::integer(0))})},
      {"PC_1 above the default PC_2", settings({item("PC_1", Value::integer(60))})},
      {"no CrVe", no_version},
      {"another class", other_class},
      {"no items", Descriptor{psd::UnicodeString{}, psd::Id::of(std::string_view("Riveza Voz Filter")), {}}},
  };
  for (const Case& c : cases) EXPECT_FALSE(crm::descriptor_params(c.d)) << c.what;
}

TEST(PsdCameraRaw, NumbersSplitsAndDottedNames) {
  // Written numbers: doubles unchanged, longs rounded half away from zero, hues modulo 360.
  struct Write {
    const char* key;
    json::Value value;
    Value written;
  };
  // Hues are rounded first and wrapped afterwards: 359.6 becomes 360 and then 0, whereas wrapping
  // first would leave 360 in the file. Halves move away from zero on both sides, 12.5 to 13 and
  // -12.5 to -13.
  const std::vector<Write> writes = {
      {"ShpR", json::Value(3.0), Value::dbl(3.0)},      {"Ex12", json::Value(-4.75), Value::dbl(-4.75)},
      {"Cr12", json::Value(12.5), Value::integer(13)},  {"Cr12", json::Value(-12.5), Value::integer(-13)},
      {"STSH", json::Value(359.6), Value::integer(0)},  {"CgGH", json::Value(360), Value::integer(0)},
      {"PC_1", json::Value(100), Value::integer(100)},  {"Shrp", json::Value(149.5), Value::integer(150)},
  };
  // PC_1 = 100 is accepted here although no PC_2 could lie above it: write_number checks one
  // number against its own range and knows nothing of its neighbours. The rising order of the
  // splits rests on validate_splits.
  for (const Write& w : writes) {
    Descriptor d = settings();
    ASSERT_TRUE(crm::write_number(d, w.key, w.value)) << w.key;
    EXPECT_EQ(*d.get(w.key), w.written) << w.key;
  }
  // An existing item is replaced in place.
  Descriptor d = settings({item("Temp", Value::integer(3)), item("Tint", Value::integer(4))});
  ASSERT_TRUE(crm::write_number(d, "Temp", json::Value(-7)));
  // Three version items and the two given ones; a sixth would mean that the new Temp had been
  // added beside the old.
  ASSERT_EQ(d.items.size(), 5u);
  EXPECT_TRUE(d.items[3].key.is("Temp"));
  EXPECT_EQ(d.items[3].value, Value::integer(-7));
  struct Refusal {
    const char* key;
    json::Value value;
    std::string why;
  };
  // The range is checked on the value as given, before hues wrap, so 361 is refused and not turned
  // into 1. Text and null share one message with numbers that are not finite, so "12" is not
  // converted.
  const std::vector<Refusal> refusals = {
      {"STSH", json::Value(361), "Riveza Voz STSH is outside the supported range"},
      {"ShpR", json::Value(0.4), "Riveza Voz ShpR is outside the supported range"},
      {"PC_2", json::Value(-1), "Riveza Voz PC_2 is outside the supported range"},
      {"Cr12", json::Value("12"), "Riveza Voz Cr12 must be finite"},
      {"Cr12", json::Value(), "Riveza Voz Cr12 must be finite"},
  };
  for (const Refusal& r : refusals) {
    Descriptor s = settings();
    const auto ok = crm::write_number(s, r.key, r.value);
    ASSERT_FALSE(ok) << r.key;
    EXPECT_EQ(ok.error(), r.why);
  }
  EXPECT_EQ(crm::number_range("ShpR"), (std::pair<double, double>{0.5, 3.0}));
  EXPECT_EQ(crm::number_range("CgMH"), (std::pair<double, double>{0.0, 360.0}));
  // A key without a range of its own gets -100..100 instead of an error. The lookup needs the full
  // key: "Ex1" does not pick up the range of "Ex12".
  EXPECT_EQ(crm::number_range("Zzzz"), (std::pair<double, double>{-100.0, 100.0}));
  EXPECT_EQ(crm::number_range("Ex1"), (std::pair<double, double>{-100.0, 100.0}));

  struct Splits {
    const char* json;
    std::string why;  // empty: accepted
  };
  // Both ends, 0 and 100, are allowed, and so are fractions such as 1.5. Equal neighbours fail
  // just as falling ones do. A missing key, a wrong count and a parameter value that is not an
  // object share one message.
  const std::vector<Splits> splits = {
      {R"({"curveSplits": [25, 50, 75]})", ""},
      {R"({"curveSplits": [0, 1.5, 100]})", ""},
      {R"({"curveSplits": [25, 25, 75]})", "curve splits must be strictly increasing"},
      {R"({"curveSplits": [25, 80, 75]})", "curve splits must be strictly increasing"},
      {R"({"curveSplits": [-1, 50, 75]})", "curve splits must be finite percentages"},
      {R"({"curveSplits": [25, 50, 101]})", "curve splits must be finite percentages"},
      {R"({"curveSplits": [25, "50", 75]})", "curve splits must be finite percentages"},
      {R"({"curveSplits": [25, 50]})", "curveSplits must contain three numbers"},
      {R"({})", "curveSplits must contain three numbers"},
      {R"([25, 50, 75])", "curveSplits must contain three numbers"},
  };
  for (const Splits& s : splits) {
    const auto ok = crm::validate_splits(parsed(s.json));
    // Success is turned into an empty string, so one comparison covers the accepted and the
    // refused rows.
    EXPECT_EQ(ok ? std::string() : ok.error(), s.why) << s.json;
  }

  const json::Value wheel = parsed(R"({"gradeShadows": {"hue": 10}, "flat": 3})");
  ASSERT_NE(crm::get_param(wheel, "gradeShadows.hue"), nullptr);
  EXPECT_EQ(*crm::get_param(wheel, "gradeShadows.hue"), json::Value(10));
  EXPECT_EQ(*crm::get_param(wheel, "flat"), json::Value(3));
  // The path stops where the middle part is a number instead of an object, and gives null, as a
  // missing key does.
  EXPECT_EQ(crm::get_param(parsed(R"({"gradeShadows": 3})"), "gradeShadows.hue"), nullptr);
  EXPECT_EQ(crm::get_param(wheel, "gradeShadows.sat"), nullptr);
  EXPECT_EQ(crm::get_param(wheel, "missing"), nullptr);
  // A copy, so that the write through the mutable lookup leaves `wheel` as it was.
  json::Value changed = wheel;
  *crm::get_param_mut(changed, "gradeShadows.hue") = json::Value(20);
  EXPECT_EQ(changed, parsed(R"({"gradeShadows": {"hue": 20}, "flat": 3})"));
  // The wheel exists but has no "lum". The mutable lookup returns null too, so a caller must test
  // the result before assigning through it.
  EXPECT_EQ(crm::get_param_mut(changed, "gradeShadows.lum"), nullptr);
  EXPECT_EQ(changed, parsed(R"({"gradeShadows": {"hue": 20}, "flat": 3})")) << "nothing is created";
}

// ---- The item ----

TEST(PsdCameraRaw, FreshItemReadsBackToTheSameRecord) {
  // The cases run from no settings at all to nested wheels, arrays and curves. "layer" and the
  // settings without a PSD key, at the values shown in the last case, pass without being refused.
  const std::vector<const char*> cases = {
      R"({})",
      R"({"exposure": 1.0, "layer": 4})",
      R"({"temperature": -40, "tint": 12, "exposure": -2.5, "contrast": 20, "sharpenRadius": 2.25,
          "gradeShadows": {"hue": 200, "sat": 30, "lum": -10}, "gradeGlobal": {"lum": 5},
          "curveSplits": [20, 55, 80], "hslHue": [1, 2, 3, 4, 5, 6, 7, 8], "hslLum": [0, 0, 0, 0, 0, 0, 0, -100],
          "pointCurve": [[0, 10], [128, 140], [255, 250]], "pointCurveGreen": [[0, 0], [255, 200]],
          "vignetteAmount": -30, "vignetteFeather": 70, "grainSize": 40})",
      R"({"pointCurve": [], "vignetteStyle": "highlightPriority", "seed": 0, "pixelScale": 1})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // Blend, opacity and visibility all differ from raw_filter's defaults, so losing one of them
    // on the way would show.
    const SmartFilter f = raw_filter(parsed(text), 0.6f, BlendMode::Multiply, false);
    const auto written = sm::item_for_filter(f);
    ASSERT_TRUE(written) << written.error();
    // Through bytes, as a file carries it.
    const auto reread = Descriptor::from_bytes(written->to_bytes());
    ASSERT_TRUE(reread);
    const SmartFilter back = sm::filter_from_item(*reread);
    EXPECT_EQ(back.command, "filter.cameraRaw");
    EXPECT_EQ(back.blend, BlendMode::Multiply);
    EXPECT_FLOAT_EQ(back.opacity, 0.6f);
    EXPECT_FALSE(back.visible);
    // Records are compared, not the JSON: what is read back holds the full set of settings and the
    // template as well, while the input names just a few.
    EXPECT_EQ(record_of(back.params), record_of(f.params));
    ASSERT_NE(back.params.find("__cameraRawPsd"), nullptr);
    // Written again from its template: the same item.
    const auto again = sm::item_for_filter(back);
    ASSERT_TRUE(again) << again.error();
    // A filter that came from a file takes the template path in item_for_filter, not the fresh
    // one, and with no setting changed both have to agree item for item.
    EXPECT_EQ(*again, *reread);
  }
  // The fresh item's frame, in order.
  const auto fresh = sm::item_for_filter(raw_filter(parsed(R"({"temperature": 5, "exposure": 0.5})")));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->class_id, (psd::Id{psd::Id::Form::String, psd::Bytes{'f', 'i', 'l', 't', 'e', 'r', 'F', 'X'}}));
  // Keys are collected in sequence, because the order of the items is checked here and not just
  // their presence.
  std::vector<std::string> keys;
  for (const psd::Item& i : fresh->items) keys.emplace_back(i.key.bytes.begin(), i.key.bytes.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"Nm  ", "hasoptions", "FrgC", "BckC", "Fltr", "filterID", "blendOptions", "enab"}));
  EXPECT_EQ(fresh->items[0].value.as<Value::Text>()->s, psd::UnicodeString::new_nul("Riveza Voz Filter"));
  // Reading depends on this number: with 2784 in its place the item is no longer recognised as
  // this filter.
  EXPECT_EQ(fresh->get("filterID")->as<Value::Integer>()->v, 2783);
  const Descriptor& fltr = *fresh->get("Fltr")->object();
  EXPECT_EQ(fltr.class_id, (psd::Id{psd::Id::Form::String, psd::Bytes(std::begin("Riveza Voz Filter"), std::end("Riveza Voz Filter") - 1)}));
  // The same vector is reused for the inner descriptor, so the outer keys have to go first.
  keys.clear();
  for (const psd::Item& i : fltr.items) keys.emplace_back(i.key.bytes.begin(), i.key.bytes.end());
  // Only what differs from the defaults; a white balance follows the temperature.
  EXPECT_EQ(keys, (std::vector<std::string>{"CrVe", "PrVN", "PrVe", "Temp", "WBal", "Ex12"}));
  EXPECT_EQ(fltr.items[0].value.as<Value::Text>()->s, psd::UnicodeString::new_nul("18.4"));
  EXPECT_EQ(*fltr.get("PrVN"), Value::integer(6));
  EXPECT_EQ(*fltr.get("PrVe"), Value::integer(251920384));
  EXPECT_EQ(*fltr.get("WBal"), Value::enumerated("WBal", "Cst "));
  EXPECT_EQ(*fltr.get("Ex12"), Value::dbl(0.5));
  // A half level is rounded away from zero; an empty curve that differs from the base is
  // written straight.
  const auto curve = sm::item_for_filter(raw_filter(parsed(R"({"pointCurve": [[12.5, 0], [255, 255]]})")));
  ASSERT_TRUE(curve) << curve.error();
  EXPECT_EQ(*curve->get("Fltr")->object()->get("Crv "), Value::list({Value::integer(13), Value::integer(0), Value::integer(255), Value::integer(255)}));
}

TEST(PsdCameraRaw, TemplateKeepsWhatNoSettingTouches) {
  // An item as another editor stores it: a global parameter object with its own order and
  // a curve and fixed items that we leave alone.
  Descriptor fltr = settings({item("WBal", Value::enumerated("WBal", "Cst ")), item("Temp", Value::integer(10)),
                              item("crfs", Value::integer(100)), item("Cr12", Value::integer(-20)),
                              item("CrvR", Value::list({Value::integer(0), Value::integer(5), Value::integer(255), Value::integer(250)}))});
  Descriptor theirs{psd::UnicodeString::new_nul("Filter"), psd::Id::of(std::string_view("filterFX")), {}};
  // The name differs from the one a fresh item gets, and the item is still recognised, so
  // recognition does not hang on the displayed text.
  theirs.items.push_back(item("Nm  ", Value::text_nul("Riveza Voz Filter...")));
  theirs.items.push_back(item("blendOptions", sm::blend_options(BlendMode::Screen, 0.5f)));
  theirs.items.push_back(item("enab", Value::boolean(true)));
  theirs.items.push_back(item("hasoptions", Value::boolean(true)));
  theirs.items.push_back(item("FrgC", Value::obj(Descriptor::create("RGBC").with("Rd  ", Value::dbl(9)))));
  // The parameters sit in a global object, where a fresh item's are checked through object(). Both
  // forms must be readable, and the comparisons below require the global form to be kept on
  // writing.
  theirs.items.push_back(item("Fltr", Value{Value::GlobalObject{fltr}}));
  // Must stay the last item: the case without an id further down removes it with pop_back.
  theirs.items.push_back(item("filterID", Value::integer(2783)));
  const SmartFilter read = sm::filter_from_item(theirs);
  ASSERT_EQ(read.command, "filter.cameraRaw");
  EXPECT_EQ(read.blend, BlendMode::Screen);
  EXPECT_FLOAT_EQ(read.opacity, 0.5f);
  const CameraRaw r = record_of(read.params);
  EXPECT_EQ(r.temperature, 10);
  EXPECT_EQ(r.contrast, -20);
  EXPECT_EQ(r.point_curve_red, (camera_raw::Curve{{0, 5}, {255, 250}}));
  // The template is the item with neutral blending.
  Descriptor neutral = theirs;
  // Blend mode and opacity live in the SmartFilter's own fields, so the template holds neutral
  // ones and the real ones are put in again on writing. Visibility is not neutralised here: "enab"
  // stays as the item had it.
  sm::set(neutral, "blendOptions", sm::blend_options(BlendMode::Normal, 1.0f));
  EXPECT_EQ(*read.params.find("__cameraRawPsd"), json::Value(sm::to_hex(neutral.to_bytes())));
  // Unchanged: the stored item comes back, with the filter's blending.
  const auto same = sm::item_for_filter(read);
  ASSERT_TRUE(same) << same.error();
  // Whole equality covers the order of the items, the odd name and the foreign colour, none of
  // which has a setting that could recreate it.
  EXPECT_EQ(*same, theirs);
  // A changed tint is written beside the rest; every other item stays as read.
  SmartFilter edited = read;
  // Opacity is left at 0.5 while blend and visibility change, so the expected blendOptions below
  // combine Normal with 0.5.
  edited.blend = BlendMode::Normal;
  edited.visible = false;
  (*edited.params.if_object())["tint"] = json::Value(-33.0);
  (*edited.params.if_object())["contrast"] = json::Value(-20.0);  // as the template says
  const auto changed = sm::item_for_filter(edited);
  ASSERT_TRUE(changed) << changed.error();
  Descriptor expected = theirs;
  // A setting the template lacked is appended after the existing parameters. Contrast was assigned
  // again with the template's own value, so Cr12 keeps its place and its value. This changes
  // `fltr` itself, so the unknown-key case below starts from the version with Tint.
  fltr.items.push_back(item("Tint", Value::integer(-33)));
  sm::set(expected, "Fltr", Value{Value::GlobalObject{fltr}});
  sm::set(expected, "blendOptions", sm::blend_options(BlendMode::Normal, 0.5f));
  sm::set(expected, "enab", Value::boolean(false));
  EXPECT_EQ(*changed, expected);
  // The edited item has to be readable again, which shows that the added Tint has the type and
  // range the strict reader demands.
  EXPECT_EQ(record_of(sm::filter_from_item(*changed).params).tint, -33);

  // Items that can't be expressed are kept whole and written back unchanged.
  const auto kept_as_is = [](Descriptor d) {
    // Such an item becomes a filter under another command that still holds enough to rebuild it,
    // so a document passing through loses nothing, though its settings cannot be edited.
    const SmartFilter f = sm::filter_from_item(d);
    EXPECT_EQ(f.command, "psd.unsupportedFilter");
    const auto back = sm::item_for_filter(f);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, d);
  };
  Descriptor unknown_key = theirs;
  // One unknown parameter is enough to make the whole item unsupported, even with the id and the
  // other parameters in order.
  fltr.items.push_back(item("NewK", Value::integer(1)));
  sm::set(unknown_key, "Fltr", Value{Value::GlobalObject{fltr}});
  kept_as_is(unknown_key);
  Descriptor other_id = theirs;
  sm::set(other_id, "filterID", Value::integer(2784));
  kept_as_is(other_id);
  Descriptor no_id = theirs;
  // Drops filterID, the item added last. A missing id counts the same as a wrong one, whatever
  // class the parameter object has.
  no_id.items.pop_back();
  kept_as_is(no_id);
  // One whose stored copy exceeds 1 MiB.
  Descriptor large = theirs;
  // The payload alone is 1 MiB plus one byte, so the item is over the limit whatever the rest of
  // it adds. The extra item sits beside Fltr, not in it, so the parameters themselves would still
  // read.
  large.items.push_back(item("Xtra", Value{Value::RawData{psd::Bytes(1048577, 7)}}));
  kept_as_is(large);
}

TEST(PsdCameraRaw, RefusalsInTheOrderTheyAreChecked) {
  // Two hex digits stand for a byte, so 2097153 is one character more than 1 MiB needs. The length
  // is odd as well, yet the expected message is the one about size, which shows that size is
  // checked before the digits.
  const std::string big(2097153, 'a');
  // Both broken templates start from a valid written item and change one thing, so the refusal can
  // come from nothing else.
  Descriptor off_id = *sm::item_for_filter(raw_filter(parsed("{}")));
  sm::set(off_id, "filterID", Value::integer(2784));
  Descriptor no_fltr = *sm::item_for_filter(raw_filter(parsed("{}")));
  // Without Fltr there are no parameters to build on; the template is refused instead of being
  // completed from a fresh item.
  std::erase_if(no_fltr.items, [](const psd::Item& i) { return i.key.is("Fltr"); });
  const auto with_template = [](const std::string& hex, const char* more = "") {
    return "{\"__cameraRawPsd\": \"" + hex + "\"" + more + "}";
  };
  struct Case {
    std::string params;
    // Matched as the beginning of the message: the texts ending in ": " are followed by the
    // underlying error, whose wording is not fixed here.
    std::string why;
  };
  // With two unknown settings the message names `alpha` although `zeta` comes first in the text,
  // so the keys are taken in sorted order. The three bad hex strings fail differently: "abc" has
  // an odd length, "zz" has no hex digits, and "00" decodes but is no descriptor. 1e39 is beyond
  // the largest float, about 3.4e38, so it is reported as not finite and not as out of range. The
  // eighth hslSat entry is reported under its PSD key, SA_M.
  const std::vector<Case> cases = {
      {"[1]", "Riveza Voz parameters must be an object"},
      {R"({"exposure": 1, "brightness": 3})", "Riveza Voz setting `brightness` has no verified PSD mapping"},
      {R"({"zeta": 1, "alpha": 3})", "Riveza Voz setting `alpha` has no verified PSD mapping"},
      {R"({"gradeShadows": {"hue": 1, "tone": 2}})", "Riveza Voz `gradeShadows` contains an unknown wheel setting"},
      {R"({"pointCurve": [[0,0],[1,1],[2,2],[3,3],[4,4],[5,5],[6,6],[7,7],[8,8],[9,9],[10,10],[11,11],[12,12],[13,13],[14,14],[15,15],[16,16]]})",
       "Riveza Voz `pointCurve` has too many points"},
      {R"({"__cameraRawPsd": 12})", "Riveza Voz PSD template must be hex text"},
      {with_template(big), "Riveza Voz PSD template is too large"},
      {with_template("abc"), "Riveza Voz PSD template is not valid hex"},
      {with_template("zz"), "Riveza Voz PSD template is not valid hex"},
      {with_template("00"), "bad Riveza Voz PSD template: "},
      {with_template(sm::to_hex(off_id.to_bytes())), "Riveza Voz PSD template is not a supported Riveza Voz filter"},
      {with_template(sm::to_hex(no_fltr.to_bytes())), "Riveza Voz PSD template is not a supported Riveza Voz filter"},
      {R"({"exposure": "bright"})", "bad Riveza Voz parameters: "},
      {R"({"pointCurve": [[0, 0, 1], [255, 255]]})", "bad Riveza Voz parameters: "},
      {R"({"pointCurve": [[0, 0], [300, 255]]})", "pointCurve: curve coordinates must be finite and in 0..=255"},
      {R"({"pointCurveBlue": [[10, 0]]})", "pointCurveBlue: a nonempty curve needs at least two points"},
      {R"({"vignetteStyle": "paintOverlay"})", "Riveza Voz setting `vignetteStyle` has no verified PSD mapping"},
      {R"({"seed": 7})", "Riveza Voz setting `seed` has no verified PSD mapping"},
      {R"({"pixelScale": 0.5})", "Riveza Voz setting `pixelScale` has no verified PSD mapping"},
      {R"({"curveSplits": [25, 25, 75]})", "curve splits must be strictly increasing"},
      {R"({"curveSplits": [-1, 50, 75]})", "curve splits must be finite percentages"},
      {R"({"temperature": 1e39})", "Riveza Voz Temp must be finite"},
      {R"({"temperature": 101})", "Riveza Voz Temp is outside the supported range"},
      {R"({"gradeMidtones": {"hue": 361}})", "Riveza Voz CgMH is outside the supported range"},
      {R"({"sharpenRadius": 0.4})", "Riveza Voz ShpR is outside the supported range"},
      {R"({"hslSat": [0, 0, 0, 0, 0, 0, 0, 101]})", "Riveza Voz SA_M is outside the supported range"},
      {R"({"curveSplits": [25, 50, 101]})", "curve splits must be finite percentages"},
  };
  for (const Case& c : cases) {
    // Cut to 120 characters because one case carries a template of two million.
    SCOPED_TRACE(c.params.substr(0, 120));
    const auto item = sm::item_for_filter(raw_filter(parsed(c.params)));
    // Stops before error() is called on a result that holds an item.
    ASSERT_FALSE(item);
    EXPECT_TRUE(item.error().starts_with(c.why)) << item.error();
  }
  // Accepted: "layer", any "__" key, the settings without a PSD key at their defaults, 16
  // points, and a wheel that is not an object.
  for (const char* ok : {R"({"layer": 3, "__note": "x", "vignetteStyle": "highlightPriority", "seed": 0, "pixelScale": 1})",
                         R"({"pointCurve": [[0,0],[1,1],[2,2],[3,3],[4,4],[5,5],[6,6],[7,7],[8,8],[9,9],[10,10],[11,11],[12,12],[13,13],[14,14],[255,255]]})",
                         R"({"gradeShadows": [10, 20, 30]})"})
    EXPECT_TRUE(sm::item_for_filter(raw_filter(parsed(ok)))) << ok;
  // A refused Riveza Voz filter in a stack is left out with one warning.
  sm::FilterStack stack{{raw_filter(parsed(R"({"seed": 7})")), raw_filter(parsed(R"({"exposure": 1})"))}, true, true, false};
  // filter_fx reports through this list and still returns a descriptor, so one refused filter does
  // not cost the rest of the stack.
  std::vector<std::string> warnings;
  const Descriptor fx = sm::filter_fx(stack, "Smart", warnings);
  ASSERT_EQ(warnings.size(), 1u);
  // The warning names the layer and the command and then quotes the refusal from item_for_filter
  // word for word.
  EXPECT_EQ(warnings[0], "layer \"Smart\": smart filter filter.cameraRaw was not written to PSD: Riveza Voz setting `seed` has no verified PSD mapping");
  const sm::FilterStack reread = sm::filter_stack(fx);
  // Just the second filter is left, and the next line makes sure it is the one with exposure 1.
  ASSERT_EQ(reread.filters.size(), 1u);
  EXPECT_EQ(record_of(reread.filters[0].params), record_of(parsed(R"({"exposure": 1})")));
}

// ---- ag-psd ----

bool have_ag_psd() {
  // The view makes this a comparison of the text and not of two pointers. The package file is
  // looked for only when a node path was configured.
  return std::string_view(BREVANTO_NODE) != "" && std::filesystem::exists(std::string(BREVANTO_NODE_MODULES) + "/ag-psd/package.json");
}

TEST(PsdCameraRawOracle, AgPsdReadsOurItem) {
  if (!have_ag_psd()) BREVANTO_TOOL_MISSING() << "ag-psd is not installed";
  const auto item = sm::item_for_filter(raw_filter(
      parsed(R"({"temperature": -40, "exposure": 1.5, "gradeShadows": {"hue": 200}, "curveSplits": [20, 50, 80],
                 "hslLum": [0, 0, 0, 0, 0, 0, 0, -100], "pointCurve": [[0, 10], [128, 140], [255, 250]]})"),
      0.75f));
  ASSERT_TRUE(item) << item.error();
  // The item is preceded by its descriptor version, 16, the form in which PSD blocks store
  // descriptors.
  const psd::Bytes bytes = psd::VersionedDescriptor{16, *item}.to_bytes();
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("brevanto_rawitem_" + std::to_string(::getpid()) + ".bin");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // script reads it. Binary mode keeps bytes that look like line ends from being translated.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto run = testing::run_tool({BREVANTO_NODE, std::string(BREVANTO_IO_TEST_DATA) + "/psd_smart_oracle.js", BREVANTO_NODE_MODULES,
                                      "descriptor", file.string()});
  // Removed before the status check, so that a failed run leaves nothing in the temporary
  // directory.
  std::filesystem::remove(file);
  ASSERT_EQ(run.status, 0) << run.out;
  const auto theirs = json::parse(run.out);
  ASSERT_TRUE(theirs) << run.out;
  EXPECT_EQ(*theirs->find("_classID"), json::Value("filterFX"));
  EXPECT_EQ(*theirs->find("filterID"), json::Value(2783));
  EXPECT_EQ(*theirs->find("enab"), json::Value(true));
  const json::Value* f = theirs->find("Fltr");
  ASSERT_NE(f, nullptr) << run.out;
  // A missing key or a value that is not a number becomes NaN, which equals nothing, so the
  // comparisons below fail cleanly without dereferencing null.
  const auto number = [&](const char* key) {
    const json::Value* v = f->find(key);
    return v && v->if_number() ? v->if_number()->as_f64() : std::nan("");
  };
  EXPECT_EQ(*f->find("_classID"), json::Value("Riveza Voz Filter"));
  EXPECT_EQ(number("Temp"), -40);
  EXPECT_EQ(number("Ex12"), 1.5);
  EXPECT_EQ(number("STSH"), 200);
  EXPECT_EQ(number("PC_1"), 20);
  EXPECT_EQ(number("PC_3"), 80);
  // The last of the eight hslLum entries, the one that is not 0, arrives under the key ending in
  // M.
  EXPECT_EQ(number("LA_M"), -100);
  EXPECT_EQ(number("PrVe"), 251920384);
  EXPECT_EQ(f->find("PC_2"), nullptr) << "a split equal to the default is not written";
  const json::Array* curve = f->find("Crv ") ? f->find("Crv ")->if_array() : nullptr;
  ASSERT_NE(curve, nullptr) << run.out;
  std::vector<double> levels;
  // -1 stands for an entry that is not a number; it matches none of the expected levels, so the
  // comparison fails.
  for (const json::Value& v : *curve) levels.push_back(v.if_number() ? v.if_number()->as_f64() : -1);
  // The three points come out as one flat run of inputs and outputs, in the order they were given.
  EXPECT_EQ(levels, (std::vector<double>{0, 10, 128, 140, 255, 250}));
  const json::Value* blend = theirs->find("blendOptions");
  ASSERT_NE(blend, nullptr);
  const json::Value* opacity = blend->find("Opct");
  ASSERT_NE(opacity, nullptr) << run.out;
  // The opacity 0.75 is stored as a percentage. The digits are searched for in the serialised
  // value, so the check holds whether the script gives a bare number or an object with a unit.
  EXPECT_EQ(json::write_compact(*opacity).find("75") != std::string::npos, true) << json::write_compact(*opacity);
}

}  // namespace psd_camera_raw_test
}  // namespace brevanto
