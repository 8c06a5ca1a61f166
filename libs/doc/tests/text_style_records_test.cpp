// Character and paragraph styles and the text enumerations: defaults, equality, and the
// stored forms with their refusals on both input paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/record.hpp"
#include "doc/tests/text_json_helpers.hpp"
#include "doc/text/text_model.hpp"

namespace brevanto::text {
namespace text_style_records_test {
using testing::error_of;
using testing::read;

// The read options of the text layer content of the native document.
constexpr record::ReadOptions kManifest{.buffered = true};

// NaN is unequal to itself and has no JSON number, which is why it serves both the equality tests
// and the tests of writing null.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The whole message is compared, so a change of wording fails a case just as an accepted input
// does, for which `error_of` gives "(read)".
struct ErrorCase {
  std::string_view text;
  std::string_view error;
};

// A style with every field away from its default.
CharStyle full_style() {
  // Used for writing, round trips and equality. A field that a reader or writer forgot would come
  // back as its default and break the comparison, so a new field needs a value here that differs
  // from its default.
  CharStyle s;
  s.font_family = "Inter";
  s.font_style = "Bold Italic";
  s.postscript_name = "Inter-BoldItalic";
  s.weight = 700;
  s.italic = true;
  // 12.1 has no exact binary form, so it shows whether a writer gives the short text 12.1 or the
  // widened double 12.100000381469727.
  s.size_pt = 12.1f;
  s.color = Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.5f};
  s.tracking = -25.0f;
  s.leading_pt = 14.5f;
  s.baseline_shift_pt = 3.0f;
  s.horizontal_scale = 0.9f;
  s.vertical_scale = 1.1f;
  s.underline = true;
  s.strikethrough = true;
  s.faux_bold = true;
  s.faux_italic = true;
  s.kerning = Kerning::Optical;
  s.kern = 40.0f;
  s.caps = Caps::SmallCaps;
  s.ligatures = false;
  s.discretionary_ligatures = true;
  // Two different entries in each list let the equality test swap them and see that order counts.
  s.features = {{"smcp", 1}, {"salt", 3}};
  s.variations = {{"wght", 650.5f}, {"opsz", 14.0f}};
  s.language = "de-CH";
  s.style_sheet = 3;
  return s;
}

// ---- CharStyle ----------------------------------------------------------------------------

TEST(CharStyle, EmptyAndUnknownKeysReadAsTheDefault) {
  const CharStyle d;
  // The defaults are pinned by value first, because the loop below compares only with `d` and
  // would not notice a changed default.
  EXPECT_EQ(d.weight, 400);
  EXPECT_EQ(d.size_pt, 12.0f);
  EXPECT_EQ(d.color, (Color{ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}));
  EXPECT_TRUE(d.ligatures);
  EXPECT_FALSE(d.leading_pt);
  // Keys are matched by exact case, so `Size_pt` is unknown and skipped. The empty array is the
  // positional form with no values given, which leaves each field at its default.
  for (std::string_view text : {"{}", R"({"Size_pt": 30, "bold": true, "x": null})", "[]"}) {
    EXPECT_EQ(read<CharStyle>(text), d) << text;
    EXPECT_EQ(read<CharStyle>(text, kManifest), d) << text;
  }
}

TEST(CharStyle, ReadsFieldValues) {
  // Starts from the default style, so a case states only the fields its text changes, and the
  // comparison also proves that the others stayed put.
  auto with = [](auto edit) {
    CharStyle s;
    edit(s);
    return s;
  };
  // An integer is taken for a float field, and null for an optional one means unset. 4294967295
  // and 65535 are the largest values of the 32-bit sheet id and the 16-bit weight; one more is
  // refused further down. A feature or variation may be an object, where unknown keys such as
  // "note" are skipped, or an array of exactly its two values.
  const std::pair<std::string_view, CharStyle> cases[] = {
      {R"({"size_pt": 12})", CharStyle{}},
      {R"({"size_pt": -5})", with([](CharStyle& s) { s.size_pt = -5.0f; })},
      {R"({"size_pt": 0.1})", with([](CharStyle& s) { s.size_pt = 0.1f; })},
      {R"({"leading_pt": null})", CharStyle{}},
      {R"({"leading_pt": 14.5})", with([](CharStyle& s) { s.leading_pt = 14.5f; })},
      {R"({"style_sheet": null})", CharStyle{}},
      {R"({"style_sheet": 4294967295})",
       with([](CharStyle& s) { s.style_sheet = 4294967295u; })},
      {R"({"weight": 0})", with([](CharStyle& s) { s.weight = 0; })},
      {R"({"weight": 65535})", with([](CharStyle& s) { s.weight = 65535; })},
      {R"({"features": []})", CharStyle{}},
      {R"({"features": [{"tag": "smcp", "value": 1, "note": "x"}, ["salt", 3]]})",
       with([](CharStyle& s) { s.features = {{"smcp", 1}, {"salt", 3}}; })},
      {R"({"variations": [{"axis": "wght", "value": 650.5}, ["opsz", 14]]})",
       with([](CharStyle& s) { s.variations = {{"wght", 650.5f}, {"opsz", 14.0f}}; })},
      {R"({"postscript_name": "Inter-Bold", "language": null})",
       with([](CharStyle& s) { s.postscript_name = "Inter-Bold"; })},
      {R"({"caps": {"AllCaps": null}, "kerning": "Off"})", with([](CharStyle& s) {
         // An enumeration value may be written as its name or as an object with that name as its
         // single key and null as its data.
         s.caps = Caps::AllCaps;
         s.kerning = Kerning::Off;
       })},
      {R"({"color": {"mode": "Lab", "c": [50, 0, 0, 0], "alpha": 0.5}})",
       with([](CharStyle& s) { s.color = Color{ColorMode::Lab, {50, 0, 0, 0}, 0.5f}; })},
      // The array form: field values in declaration order, trailing ones defaulted.
      {R"(["Inter", "Bold", null, 700, true, 36])", with([](CharStyle& s) {
         // Six values fill the first six fields. The null in third place leaves `postscript_name`
         // unset but still takes up its position, so 700 lands on the weight.
         s.font_family = "Inter";
         s.font_style = "Bold";
         s.weight = 700;
         s.italic = true;
         s.size_pt = 36.0f;
       })},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(read<CharStyle>(text), expected) << text;
    // Accepted input must give the same style on both paths; the paths differ only in some
    // refusals and in the empty-object enumeration data tested further down.
    EXPECT_EQ(read<CharStyle>(text, kManifest), expected) << text;
  }
}

TEST(CharStyle, Refusals) {
  // The wording tells two faults apart. A value of the wrong kind is an "invalid type", so 400.0
  // is refused for the weight although it is a whole number. An integer outside the range, such as
  // -1 or 65536, is an "invalid value". Style fields may be missing, but a feature or variation
  // needs both of its members, and the first missing one in field order is named. With several
  // faults only the first one met is reported: in an object "size_pt" comes before "weight", in an
  // array the fourth value comes before the sixth.
  const ErrorCase cases[] = {
      {R"({"size_pt": null})", "invalid type: null, expected f32"},
      {R"({"size_pt": "12"})", "invalid type: string \"12\", expected f32"},
      // Beyond the 32-bit range: refused rather than held as an infinity.
      {R"({"size_pt": 1e39})", "invalid type: floating point `1e39`, expected f32"},
      {R"({"kern": -1e300})", "invalid type: floating point `-1e300`, expected f32"},
      {R"({"leading_pt": "auto"})", "invalid type: string \"auto\", expected f32"},
      {R"({"weight": 400.0})", "invalid type: floating point `400.0`, expected u16"},
      {R"({"weight": -1})", "invalid value: integer `-1`, expected u16"},
      {R"({"weight": 65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"weight": null})", "invalid type: null, expected u16"},
      {R"({"style_sheet": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"style_sheet": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"style_sheet": 3.0})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"italic": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"ligatures": null})", "invalid type: null, expected a boolean"},
      {R"({"font_family": null})", "invalid type: null, expected a string"},
      {R"({"postscript_name": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"features": null})", "invalid type: null, expected a sequence"},
      {R"({"features": {"smcp": 1}})", "invalid type: map, expected a sequence"},
      {R"({"features": [{"tag": "smcp"}]})", "missing field `value`"},
      {R"({"features": [{"value": 1}]})", "missing field `tag`"},
      {R"({"features": [{}]})", "missing field `tag`"},
      {R"({"features": [["smcp"]]})", "invalid length 1, expected struct FontFeature with 2 elements"},
      {R"({"features": [["smcp", 1, 2]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"features": ["smcp"]})", "invalid type: string \"smcp\", expected struct FontFeature"},
      {R"({"features": [{"tag": "smcp", "value": 1.0}]})",
       "invalid type: floating point `1.0`, expected u16"},
      {R"({"features": [{"tag": "smcp", "value": 70000}]})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"variations": [{"value": 1}]})", "missing field `axis`"},
      {R"({"variations": [{"axis": "wght"}]})", "missing field `value`"},
      {R"({"variations": [[]]})", "invalid length 0, expected struct FontVariation with 2 elements"},
      {R"({"variations": [{"axis": "wght", "value": null}]})", "invalid type: null, expected f32"},
      {R"({"caps": "smallcaps"})",
       "unknown variant `smallcaps`, expected one of `Normal`, `SmallCaps`, `AllCaps`"},
      {R"({"kerning": "None"})",
       "unknown variant `None`, expected one of `Metrics`, `Optical`, `Off`"},
      {R"({"kerning": {"Off": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"kerning": {"Off": {}}})", "invalid type: map, expected unit"},
      {R"({"kerning": {}})", "invalid value: map, expected map with a single key"},
      {R"({"kerning": 3})", "invalid type: integer `3`, expected string or map"},
      {R"({"color": {"mode": "Rgb", "c": [0, 0, 0, 0]}})", "missing field `alpha`"},
      {"5", "invalid type: integer `5`, expected struct CharStyle"},
      {"null", "invalid type: null, expected struct CharStyle"},
      {R"("Inter")", "invalid type: string \"Inter\", expected struct CharStyle"},
      {"[\"\",\"\",null,400,false,12,{\"mode\":\"Rgb\",\"c\":[0,0,0,0],\"alpha\":1},0,null,0,1,1,"
       "false,false,false,false,\"Metrics\",0,\"Normal\",true,false,[],[],null,null,1]",
       "invalid length 26, expected fewer elements in array"},
      // Several faults: objects are read in ascending key order, arrays in field order.
      {R"({"weight": 400.0, "size_pt": null})", "invalid type: null, expected f32"},
      {R"({"caps": 1, "baseline_shift_pt": "x"})", "invalid type: string \"x\", expected f32"},
      {R"({"weight": -1, "variations": null, "underline": 0})",
       "invalid type: integer `0`, expected a boolean"},
      {R"(["", "", null, 400.0, false, null])", "invalid type: floating point `400.0`, expected u16"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of<CharStyle>(text), error) << text;
}

// A number is refused exactly when it rounds to an infinity: up to the midpoint between
// the largest float and 2^128 (exclusive) it reads as the largest float.
TEST(CharStyle, FloatRangeBoundary) {
  // The largest float is 2^128 - 2^104, so the midpoint to 2^128 is 2^128 - 2^103, about
  // 3.4028235677973366e38. Rounding to nearest takes that midpoint itself up to infinity, and so
  // it is the first value refused.
  constexpr float kMax = std::numeric_limits<float>::max();
  const std::pair<std::string_view, float> accepted[] = {
      {R"({"size_pt": 3.4028235e38})", kMax},
      {R"({"size_pt": 3.4028235677973362e38})", kMax},  // the double just below the midpoint
      {R"({"size_pt": -3.4028235677973362e38})", -kMax},
      {R"({"variations": [["wght", 3.4028235677973362e38]]})", kMax},
  };
  // The same limit is checked for a plain field and for one inside a list, because nested records
  // read their floats too.
  for (const auto& [text, value] : accepted) {
    const std::optional<CharStyle> s = read<CharStyle>(text);
    ASSERT_TRUE(s) << text << ": " << error_of<CharStyle>(text);
    // Only the variations case fills that list, so its being empty tells which field to compare.
    EXPECT_EQ(s->variations.empty() ? s->size_pt : s->variations[0].value, value) << text;
  }
  const ErrorCase refused[] = {
      {R"({"size_pt": 3.4028235677973366e38})",
       "invalid type: floating point `3.4028235677973366e38`, expected f32"},
      {R"({"size_pt": -3.4028235677973366e38})",
       "invalid type: floating point `-3.4028235677973366e38`, expected f32"},
      {R"({"variations": [["wght", 3.4028235677973366e38]]})",
       "invalid type: floating point `3.4028235677973366e38`, expected f32"},
  };
  // These two texts are neighbouring doubles to the accepted ones, so a check done after narrowing
  // to float and one done on the double must agree here. Both paths word the refusal alike.
  for (const auto& [text, error] : refused) {
    EXPECT_EQ(error_of<CharStyle>(text), error) << text;
    EXPECT_EQ(error_of<CharStyle>(text, kManifest), error) << text;
  }
  // The paragraph style reads its floats the same way.
  EXPECT_EQ(read<ParagraphStyle>(R"({"auto_leading": 3.4028235677973362e38})")->auto_leading,
            kMax);
  // The negative limit mirrors the positive one.
  EXPECT_EQ(error_of<ParagraphStyle>(R"({"auto_leading": -3.4028235677973366e38})"),
            "invalid type: floating point `-3.4028235677973366e38`, expected f32");
}

TEST(CharStyle, ManifestPathWording) {
  // The positional form names the exact count here, "expected 25 elements", where the other path
  // says "fewer elements". Repeated keys are refused on either path, since `error_of` sets that
  // parse option whatever the read options are.
  const ErrorCase cases[] = {
      {"[\"\",\"\",null,400,false,12,{\"mode\":\"Rgb\",\"c\":[0,0,0,0],\"alpha\":1},0,null,0,1,1,"
       "false,false,false,false,\"Metrics\",0,\"Normal\",true,false,[],[],null,null,1]",
       "invalid length 26, expected 25 elements in sequence"},
      {R"({"features": [["smcp", 1, 2]]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"variations": [["wght", 1, 2, 3]]})", "invalid length 4, expected 2 elements in sequence"},
      {R"({"size_pt": 12, "size_pt": 13})", "duplicate field `size_pt`"},
      {R"({"kerning": {"Off": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"kerning": {"Off": {"a": 1}}})", "invalid type: map, expected unit"},
  };
  for (const auto& [text, error] : cases)
    EXPECT_EQ(error_of<CharStyle>(text, kManifest), error) << text;
  // An empty object as the data of an enumeration is taken from the manifest only.
  auto s = read<CharStyle>(R"({"kerning": {"Off": {}}, "caps": {"AllCaps": {}}})",
                           kManifest);
  // The style is read through the optional below, so a failed read has to stop the test at this
  // point.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kerning, Kerning::Off);
  EXPECT_EQ(s->caps, Caps::AllCaps);
}

TEST(CharStyle, WritesAJsonValueInKeyOrder) {
  // A value tree holds its members in key order, not in declaration order, and this text pins the
  // difference. Unset `language`, `leading_pt` and `postscript_name` are written as null, but an
  // unset `style_sheet` is left out altogether.
  const std::string text = json::write_compact(record::to_value(CharStyle{}));
  EXPECT_EQ(text,
            R"({"baseline_shift_pt":0.0,"caps":"Normal","color":{"alpha":1.0,"c":[0.0,0.0,0.0,0.0],)"
            R"("mode":"Rgb"},"discretionary_ligatures":false,"faux_bold":false,"faux_italic":false,)"
            R"("features":[],"font_family":"","font_style":"","horizontal_scale":1.0,"italic":false,)"
            R"("kern":0.0,"kerning":"Metrics","language":null,"leading_pt":null,"ligatures":true,)"
            R"("postscript_name":null,"size_pt":12.0,"strikethrough":false,"tracking":0.0,)"
            R"("underline":false,"variations":[],"vertical_scale":1.0,"weight":400})");
  CharStyle s;
  s.size_pt = 12.1f;
  s.style_sheet = 3;
  const json::Value v = record::to_value(s);
  // Going through a value widens the float to a double, so 12.1f appears with the digits of its
  // exact widening. The text writer tested next gives 12.1 instead.
  EXPECT_EQ(*v.find("size_pt"), json::Value(12.100000381469727));
  EXPECT_EQ(*v.find("style_sheet"), json::Value(3));
  // 25 members with a sheet, 24 without one: `style_sheet` is the one member that comes and goes.
  EXPECT_EQ(v.if_object()->size(), 25u);
  EXPECT_EQ(record::to_value(CharStyle{}).if_object()->size(), 24u);
}

TEST(CharStyle, WritesTheManifestFormInDeclarationOrder) {
  // Writing straight to text keeps declaration order and gives each float its shortest digits,
  // 12.1 and 0.1 rather than their widened forms. Changing the order of the fields changes this
  // stored form, and also the meaning of the array form, which goes by position.
  EXPECT_EQ(record::to_text(full_style()),
            R"({"font_family":"Inter","font_style":"Bold Italic","postscript_name":"Inter-BoldItalic",)"
            R"("weight":700,"italic":true,"size_pt":12.1,)"
            R"("color":{"mode":"Cmyk","c":[0.1,0.2,0.3,0.4],"alpha":0.5},"tracking":-25.0,)"
            R"("leading_pt":14.5,"baseline_shift_pt":3.0,"horizontal_scale":0.9,"vertical_scale":1.1,)"
            R"("underline":true,"strikethrough":true,"faux_bold":true,"faux_italic":true,)"
            R"("kerning":"Optical","kern":40.0,"caps":"SmallCaps","ligatures":false,)"
            R"("discretionary_ligatures":true,"features":[{"tag":"smcp","value":1},)"
            R"({"tag":"salt","value":3}],"variations":[{"axis":"wght","value":650.5},)"
            R"({"axis":"opsz","value":14.0}],"language":"de-CH","style_sheet":3})");
}

TEST(CharStyle, RoundTripsOnBothPaths) {
  // The default covers the left-out sheet and the null members; the full style covers each field
  // holding a value.
  for (const CharStyle& s : {CharStyle{}, full_style()}) {
    // Three routes have to agree: through a value tree, through text read with the manifest
    // options, and through the other text form read with the default options. The widened doubles
    // of the first route narrow back to the same floats.
    EXPECT_EQ(record::read_value<CharStyle>(record::to_value(s)), s);
    EXPECT_EQ(read<CharStyle>(record::to_text(s), kManifest), s);
    EXPECT_EQ(read<CharStyle>(record::to_text(s, true)), s);
  }
}

TEST(CharStyle, NonFiniteSizeIsWrittenAsNullAndDoesNotReadBack) {
  CharStyle s;
  s.size_pt = kNaN;
  const json::Value v = record::to_value(s);
  // JSON has no NaN, so null stands in for it. A plain float field refuses null, so such a style
  // fails to load instead of quietly taking the default size of 12.
  EXPECT_TRUE(v.find("size_pt")->is_null());
  auto back = record::read_value<CharStyle>(v);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().msg, "invalid type: null, expected f32");
  // Infinity is treated like NaN, this time through the text writer.
  s.size_pt = std::numeric_limits<float>::infinity();
  EXPECT_NE(record::to_text(s).find(R"("size_pt":null)"), std::string::npos);
}

TEST(CharStyle, Equality) {
  // The base has all its fields set, so that resetting an optional or clearing a flag in the edits
  // below is a real change.
  const CharStyle a = full_style();
  CharStyle b = a;
  EXPECT_EQ(a, b);
  // A deep copy: editing the copy's lists and texts leaves the source alone.
  b.features[0].value = 0;
  b.font_family += "X";
  EXPECT_EQ(a.features[0].value, 1);
  EXPECT_EQ(a.font_family, "Inter");

  // Asks in both directions, so a comparison that looks at only one operand's fields or list
  // lengths cannot pass.
  auto differs = [&](auto edit) {
    CharStyle c = a;
    edit(c);
    return !(c == a) && !(a == c);
  };
  // Lists compare by position: the same features in another order make a different style.
  EXPECT_TRUE(differs([](CharStyle& c) { std::swap(c.features[0], c.features[1]); }));
  EXPECT_TRUE(differs([](CharStyle& c) { std::swap(c.variations[0], c.variations[1]); }));
  EXPECT_TRUE(differs([](CharStyle& c) { c.leading_pt.reset(); }));
  EXPECT_TRUE(differs([](CharStyle& c) { c.style_sheet.reset(); }));
  EXPECT_TRUE(differs([](CharStyle& c) { c.postscript_name = ""; }));
  // The fourth component counts as well; in this CMYK color it goes from 0.4 to 0.41.
  EXPECT_TRUE(differs([](CharStyle& c) { c.color.c[3] = 0.41f; }));
  EXPECT_TRUE(differs([](CharStyle& c) { c.caps = Caps::Normal; }));
  EXPECT_TRUE(differs([](CharStyle& c) { c.variations[1].axis = "OPSZ"; }));
  EXPECT_TRUE(differs([](CharStyle& c) { c.discretionary_ligatures = false; }));

  // Fields compare as numbers, not as bytes, so the two zeros are equal although their sign bits
  // differ.
  CharStyle z1, z2;
  z1.baseline_shift_pt = 0.0f;
  z2.baseline_shift_pt = -0.0f;
  EXPECT_EQ(z1, z2);
  CharStyle n;
  n.variations = {{"wght", kNaN}};
  const CharStyle n2 = n;
  EXPECT_FALSE(n == n2);
  // A style holding a NaN is unequal even to itself, so equality must not take a shortcut for the
  // same object. Code that detects changes by comparing will see such a style as changed each
  // time.
  EXPECT_FALSE(n == n);
}

// ---- ParagraphStyle -------------------------------------------------------------------------

TEST(ParagraphStyle, DefaultWritesNineMembersAndReadsBack) {
  const ParagraphStyle d;
  // 1.2f is about 1.2000000477, which is why the value form below shows 1.2000000476837158 and the
  // text form 1.2.
  EXPECT_EQ(d.auto_leading, 1.2f);
  const json::Value v = record::to_value(d);
  EXPECT_EQ(json::write_compact(v),
            R"({"align":"Left","auto_leading":1.2000000476837158,"direction":"Auto",)"
            R"("end_indent_pt":0.0,"first_line_indent_pt":0.0,"hyphenate":false,)"
            R"("space_after_pt":0.0,"space_before_pt":0.0,"start_indent_pt":0.0})");
  EXPECT_EQ(record::read_value<ParagraphStyle>(v), d);
  ParagraphStyle s;
  // Sheet id 0 is a set value, distinct from no sheet, and must therefore be written.
  s.style_sheet = 0;
  // The first eight characters are the brace and the quoted "align", which shows that the member
  // order still starts there once a sheet is set; the next check shows that `style_sheet` comes
  // last.
  EXPECT_EQ(json::write_compact(record::to_value(s)).substr(0, 8), R"({"align")");
  EXPECT_NE(json::write_compact(record::to_value(s)).find(R"("start_indent_pt":0.0,"style_sheet":0})"),
            std::string::npos);
  // Declaration order differs from key order here: `first_line_indent_pt` follows `align`, and
  // `auto_leading` comes only after the spacing fields.
  EXPECT_EQ(record::to_text(s),
            R"({"align":"Left","first_line_indent_pt":0.0,"start_indent_pt":0.0,)"
            R"("end_indent_pt":0.0,"space_before_pt":0.0,"space_after_pt":0.0,)"
            R"("auto_leading":1.2,"direction":"Auto","hyphenate":false,"style_sheet":0})");
}

TEST(ParagraphStyle, ReadsFieldValues) {
  // As for characters, each case edits a default style, so untouched fields are checked too.
  auto with = [](auto edit) {
    ParagraphStyle s;
    edit(s);
    return s;
  };
  const std::pair<std::string_view, ParagraphStyle> cases[] = {
      {"{}", ParagraphStyle{}},
      {R"({"Align": "Right", "leading": 2})", ParagraphStyle{}},
      {R"(["Center", 12])", with([](ParagraphStyle& s) {
         // Two positional values set the alignment and the first-line indent; the other eight
         // fields keep their defaults.
         s.align = TextAlign::Center;
         s.first_line_indent_pt = 12.0f;
       })},
      {R"({"auto_leading": 1.5})", with([](ParagraphStyle& s) { s.auto_leading = 1.5f; })},
      {R"({"space_before_pt": 6})", with([](ParagraphStyle& s) { s.space_before_pt = 6.0f; })},
      {R"({"style_sheet": null})", ParagraphStyle{}},
      {R"({"style_sheet": 0})", with([](ParagraphStyle& s) { s.style_sheet = 0; })},
      {R"({"align": {"Right": null}, "direction": "Rtl", "hyphenate": true})",
       with([](ParagraphStyle& s) {
         s.align = TextAlign::Right;
         s.direction = TextDirection::Rtl;
         s.hyphenate = true;
       })},
      {R"(["JustifyAll", 1, 2, 3, 4, 5, 1.25, "Ltr", true, 7])", with([](ParagraphStyle& s) {
         // All ten positions are filled, and the numbers 1 to 5 differ so that two swapped indents
         // or spacings would be noticed.
         s = ParagraphStyle{TextAlign::JustifyAll, 1, 2, 3, 4, 5, 1.25f, TextDirection::Ltr, true, 7};
       })},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(read<ParagraphStyle>(text), expected) << text;
    // Both input paths must give the same paragraph style for accepted text.
    EXPECT_EQ(read<ParagraphStyle>(text, kManifest), expected) << text;
  }
}

TEST(ParagraphStyle, Refusals) {
  // The enumeration forms have tight limits: an object needs exactly one key, so both none and two
  // are refused, and an array is not taken at all. Names must match by case, and the message lists
  // the variants in declaration order. Eleven positional values are one too many for the ten
  // fields.
  const ErrorCase cases[] = {
      {R"(["Left", 0, 0, 0, 0, 0, 1.2, "Auto", false, null, 1])",
       "invalid length 11, expected fewer elements in array"},
      {R"({"auto_leading": null})", "invalid type: null, expected f32"},
      {R"({"end_indent_pt": true})", "invalid type: boolean `true`, expected f32"},
      {R"({"hyphenate": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"style_sheet": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"style_sheet": 2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"align": "left"})",
       "unknown variant `left`, expected one of `Left`, `Center`, `Right`, `JustifyLeft`, "
       "`JustifyCenter`, `JustifyRight`, `JustifyAll`"},
      {R"({"direction": "LTR"})", "unknown variant `LTR`, expected one of `Auto`, `Ltr`, `Rtl`"},
      {R"({"align": {"Right": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"align": {}})", "invalid value: map, expected map with a single key"},
      {R"({"align": {"Left": null, "Right": null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"align": 3})", "invalid type: integer `3`, expected string or map"},
      {R"({"align": ["Left"]})", "invalid type: sequence, expected string or map"},
      {"true", "invalid type: boolean `true`, expected struct ParagraphStyle"},
      // Key order: "align" before "auto_leading" before "style_sheet".
      {R"({"style_sheet": -1, "auto_leading": null, "align": "x"})",
       "unknown variant `x`, expected one of `Left`, `Center`, `Right`, `JustifyLeft`, "
       "`JustifyCenter`, `JustifyRight`, `JustifyAll`"},
      {R"({"style_sheet": -1, "auto_leading": null})", "invalid type: null, expected f32"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of<ParagraphStyle>(text), error) << text;

  // Only the inputs whose message differs on the manifest path, or that show its handling of
  // repeated keys, are listed again here.
  const ErrorCase manifest[] = {
      {R"(["Left", 0, 0, 0, 0, 0, 1.2, "Auto", false, null, 1])",
       "invalid length 11, expected 10 elements in sequence"},
      {R"({"align": "Left", "align": "Right"})", "duplicate field `align`"},
  };
  for (const auto& [text, error] : manifest)
    EXPECT_EQ(error_of<ParagraphStyle>(text, kManifest), error) << text;
  // The empty object as data is accepted under the manifest options, while the number 1 in the
  // same place was refused above.
  EXPECT_EQ(read<ParagraphStyle>(R"({"align": {"Center": {}}})", kManifest)->align,
            TextAlign::Center);
}

TEST(ParagraphStyle, NanIndentIsNullUnequalAndRefusedOnReading) {
  ParagraphStyle s;
  // The value tree turns the NaN into null, and reading then refuses null, since an indent is not
  // optional.
  s.start_indent_pt = kNaN;
  const json::Value v = record::to_value(s);
  EXPECT_TRUE(v.find("start_indent_pt")->is_null());
  EXPECT_EQ(record::read_value<ParagraphStyle>(v).error().msg,
            "invalid type: null, expected f32");
  const ParagraphStyle copy = s;
  EXPECT_FALSE(copy == s);

  ParagraphStyle a, b;
  // Negative zero equals zero, so up to here the two styles are equal; the steps below change one
  // field at a time.
  a.space_after_pt = -0.0f;
  EXPECT_EQ(a, b);
  // Sheet 0 against no sheet is a difference, so the optional's state is compared and not just its
  // number.
  b.style_sheet = 0;
  EXPECT_NE(a, b);
  a.style_sheet = 0;
  EXPECT_EQ(a, b);
  b.direction = TextDirection::Ltr;
  EXPECT_NE(a, b);
}

// ---- Enumerations ---------------------------------------------------------------------------

template <class E>
void expect_names_round_trip(std::initializer_list<std::string_view> names) {
  // Doubles as the number of names tested, which is checked against the enumeration's own table at
  // the end.
  std::size_t i = 0;
  for (std::string_view name : names) {
    // Position i is cast to the enumeration, so the names must be passed in declaration order and
    // the values must run from 0 without gaps.
    const E e = static_cast<E>(i++);
    EXPECT_EQ(record::to_text(e), "\"" + std::string(name) + "\"");
    E back{};
    ASSERT_TRUE(read_enum(json::Value(name), back));
    EXPECT_EQ(back, e) << name;
    E from_object{};
    // The object form, name as key and null as data, has to read to the same value as the plain
    // name.
    ASSERT_TRUE(read_enum(json::Value(json::Object{{std::string(name), nullptr}}), from_object));
    EXPECT_EQ(from_object, e) << name;
  }
  // Without this count a variant added to the enumeration but not to the test's list would go
  // unnoticed.
  EXPECT_EQ(i, record::EnumInfo<E>::entries.size());
}

TEST(TextEnumerations, NamesInDeclarationOrderAndDefaults) {
  expect_names_round_trip<TextAlign>(
      {"Left", "Center", "Right", "JustifyLeft", "JustifyCenter", "JustifyRight", "JustifyAll"});
  expect_names_round_trip<TextDirection>({"Auto", "Ltr", "Rtl"});
  expect_names_round_trip<Caps>({"Normal", "SmallCaps", "AllCaps"});
  expect_names_round_trip<Kerning>({"Metrics", "Optical", "Off"});
  expect_names_round_trip<Orientation>({"Horizontal", "Vertical"});
  expect_names_round_trip<AntiAlias>(
      {"None", "Sharp", "Crisp", "Strong", "Smooth", "Windows", "WindowsLcd"});
  // An empty initializer gives the value 0, the first name in each list, so moving another variant
  // to the front would change what a default style means. `AntiAlias{}` would likewise be `None`,
  // although a new text layer starts at `Smooth`.
  EXPECT_EQ(TextAlign{}, TextAlign::Left);
  EXPECT_EQ(TextDirection{}, TextDirection::Auto);
  EXPECT_EQ(Caps{}, Caps::Normal);
  EXPECT_EQ(Kerning{}, Kerning::Metrics);
}

TEST(TextEnumerations, UnknownNamesListTheVariants) {
  Orientation o{};
  // With just two variants the message joins them with "or"; from three on it says "one of" and
  // lists them.
  EXPECT_EQ(read_enum(json::Value("vertical"), o).error().msg,
            "unknown variant `vertical`, expected `Horizontal` or `Vertical`");
  AntiAlias a{};
  EXPECT_EQ(read_enum(json::Value("smooth"), a).error().msg,
            "unknown variant `smooth`, expected one of `None`, `Sharp`, `Crisp`, `Strong`, "
            "`Smooth`, `Windows`, `WindowsLcd`");
  // An empty object as the data only from the manifest.
  const json::Value empty_data(json::Object{{"Vertical", json::Object{}}});
  // Under the default options the empty object counts as a map where no data belongs; the same
  // value is then accepted with the manifest options.
  EXPECT_EQ(read_enum(empty_data, o).error().msg, "invalid type: map, expected unit");
  ASSERT_TRUE(read_enum(empty_data, o, kManifest));
  EXPECT_EQ(o, Orientation::Vertical);
}

}  // namespace
}  // namespace brevanto::text
