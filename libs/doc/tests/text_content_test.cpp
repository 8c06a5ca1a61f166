// The text layer content records: runs, shape and warp, their stored forms as the text
// layer content of the manifest reads and writes them, and their equality.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "doc/tests/text_json_helpers.hpp"
#include "doc/text/text_model.hpp"

namespace brevanto::text {
namespace text_content_test {
using testing::error_of;
using testing::read;

// The buffered option changes behaviour, not only speed. With it, surplus array elements are
// reported as "expected 2 elements in sequence" and {"Point": {}} is accepted. Without it, the
// message is "expected fewer elements in array" and the empty object is refused.
constexpr record::ReadOptions kManifest{.buffered = true};
// NaN is not equal to itself, so a record that holds it is not equal even to itself. The equality
// tests rely on this.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Both members are views and own nothing; the tables below fill them from string literals, which
// live as long as the program.
struct ErrorCase {
  std::string_view text;
  std::string_view error;
};

// One field set and the rest left at their defaults, which matches what a style object with only
// size_pt reads as.
CharStyle sized(float pt) {
  CharStyle s;
  s.size_pt = pt;
  return s;
}

// ---- Runs ---------------------------------------------------------------------------------

TEST(TextRun, ReadsObjectAndArrayForms) {
  // The array form follows field order, length first. An empty array is a valid style and gives
  // the defaults, although an empty array is refused for the run itself. The last length is 2^64 -
  // 1, the largest 64-bit count, and must not pass through a double, which would round it.
  const std::pair<std::string_view, TextRun> cases[] = {
      {R"({"len": 3, "style": {}})", TextRun{3, CharStyle{}}},
      {R"({"style": {"size_pt": 36}, "len": 0, "extra": [1]})", TextRun{0, sized(36)}},
      {R"([5, {"size_pt": 9}])", TextRun{5, sized(9)}},
      {R"({"len": 18446744073709551615, "style": []})",
       TextRun{18446744073709551615u, CharStyle{}}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(read<TextRun>(text, kManifest), expected) << text;
    // Read again without the buffered option: for valid input, both settings must agree.
    EXPECT_EQ(read<TextRun>(text), expected) << text;
  }
  auto p = read<ParagraphRun>(R"([2, {"align": "Center"}])", kManifest);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->len, 2u);
  EXPECT_EQ(p->style.align, TextAlign::Center);
}

TEST(TextRun, Refusals) {
  // A length has to be written as an integer, so even 1.0 is refused. -1 is an integer but out of
  // range, hence "invalid value" rather than "invalid type". A null size_pt is an error too: a
  // style field may be left out, but not set to null.
  const ErrorCase cases[] = {
      {"5", "invalid type: integer `5`, expected struct TextRun"},
      {"null", "invalid type: null, expected struct TextRun"},
      {R"({"style": {}})", "missing field `len`"},
      {R"({"len": 1})", "missing field `style`"},
      {"{}", "missing field `len`"},
      {R"({"len": 1.5, "style": {}})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"len": 1.0, "style": {}})", "invalid type: floating point `1.0`, expected usize"},
      {R"({"len": -1, "style": {}})", "invalid value: integer `-1`, expected usize"},
      {R"({"len": "3", "style": {}})", "invalid type: string \"3\", expected usize"},
      {R"({"len": null, "style": {}})", "invalid type: null, expected usize"},
      {"[3]", "invalid length 1, expected struct TextRun with 2 elements"},
      {"[]", "invalid length 0, expected struct TextRun with 2 elements"},
      {"[3, {}, 1]", "invalid length 3, expected 2 elements in sequence"},
      {R"({"len": 1, "len": 2, "style": {}})", "duplicate field `len`"},
      {R"({"len": 1, "style": {"size_pt": null}})", "invalid type: null, expected f32"},
      {R"({"len": 1, "style": 7})", "invalid type: integer `7`, expected struct CharStyle"},
      {R"({"len": 1, "style": {"weight": 1, "weight": 2}})", "duplicate field `weight`"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of<TextRun>(text, kManifest), error) << text;

  // The enum names are case-sensitive here as well: left is refused although Left exists. The
  // message lists the whole set, so a new alignment needs an edit in this row.
  const ErrorCase paragraph[] = {
      {R"("x")", "invalid type: string \"x\", expected struct ParagraphRun"},
      {"[1]", "invalid length 1, expected struct ParagraphRun with 2 elements"},
      {"[1, {}, 2, 3]", "invalid length 4, expected 2 elements in sequence"},
      {R"({"len": 1, "style": {"align": "left"}})",
       "unknown variant `left`, expected one of `Left`, `Center`, `Right`, `JustifyLeft`, "
       "`JustifyCenter`, `JustifyRight`, `JustifyAll`"},
  };
  for (const auto& [text, error] : paragraph)
    EXPECT_EQ(error_of<ParagraphRun>(text, kManifest), error) << text;
  // In a JSON value the surplus is worded as everywhere else.
  EXPECT_EQ(error_of<TextRun>("[3, {}, 1]"), "invalid length 3, expected fewer elements in array");
}

TEST(TextRun, RunListsTakeAnArrayOnly) {
  std::vector<TextRun> runs;
  // The list may mix the array form and the object form. The result is only tested for success;
  // the runs arrive through the reference argument.
  ASSERT_TRUE(read_list(testing::parse(R"([[1, {}], {"len": 2, "style": {"size_pt": 8}}])"),
                        runs, kManifest));
  EXPECT_EQ(runs, (std::vector<TextRun>{{1, CharStyle{}}, {2, sized(8)}}));
  // A single run that is not inside an array is refused rather than treated as a list of one.
  EXPECT_EQ(read_list(testing::parse(R"({"len": 1})"), runs, kManifest).error().msg,
            "invalid type: map, expected a sequence");
  EXPECT_EQ(read_list(testing::parse("null"), runs, kManifest).error().msg,
            "invalid type: null, expected a sequence");
  std::vector<ParagraphRun> paragraphs;
  // The list itself is fine here. The error comes from its only element, which has three entries
  // where a run has two.
  EXPECT_EQ(read_list(testing::parse("[[1, {}, 0]]"), paragraphs, kManifest).error().msg,
            "invalid length 3, expected 2 elements in sequence");
}

TEST(TextRun, ManifestFormRoundTrips) {
  // Neither 10.3 nor 11.7 is exact as a float, so the round trip succeeds only if the text has
  // enough digits to bring back the same float.
  CharStyle s = sized(10.3f);
  s.features = {{"liga", 0}};
  s.leading_pt = 11.7f;
  const TextRun run{7, s};
  const std::string text = record::to_text(run);
  // Only the beginning is checked, enough to show that len comes before style and that the style
  // starts with font_family. The other style keys can change without breaking this line.
  EXPECT_TRUE(text.starts_with(R"({"len":7,"style":{"font_family":)")) << text;
  EXPECT_EQ(read<TextRun>(text, kManifest), run);
  ParagraphStyle p;
  p.auto_leading = 1.35f;
  p.style_sheet = 2;
  const ParagraphRun prun{0, p};
  EXPECT_EQ(read<ParagraphRun>(record::to_text(prun), kManifest), prun);
  EXPECT_EQ(record::read_value<ParagraphRun>(record::to_value(prun)), prun);
}

TEST(TextRun, Equality) {
  // The extra parentheses are needed: the macro would otherwise split its arguments at the commas
  // inside the braces.
  EXPECT_EQ((TextRun{3, sized(5)}), (TextRun{3, sized(5)}));
  EXPECT_NE((TextRun{3, sized(5)}), (TextRun{4, sized(5)}));
  EXPECT_NE((TextRun{3, sized(5)}), (TextRun{3, sized(6)}));
  const TextRun nan{1, sized(kNaN)};
  // Written as EXPECT_FALSE on == so that the equality operator itself is what gets tested.
  EXPECT_FALSE(nan == nan);
  const std::vector<TextRun> a{{1, sized(5)}, {2, sized(6)}};
  // The same two runs in another order are a different list, because the position of a run matters
  // as well as its contents.
  EXPECT_NE(a, (std::vector<TextRun>{{2, sized(6)}, {1, sized(5)}}));
  EXPECT_NE(a, (std::vector<TextRun>{{1, sized(5)}}));
}

// ---- TextShape ------------------------------------------------------------------------------

TEST(TextShape, ReadsPointAndBox) {
  const TextShape point;
  const TextShape box{TextShape::Box{0, 0, 200, 100}};
  // Index 0 is the point alternative, so a shape that was never set is a point.
  EXPECT_EQ(point.shape.index(), 0u);
  // The values of a box array are x, y, width and height, in that order. 3e2 becomes 300, the
  // unknown depth key is ignored, and -0.0 for y still matches the expected 0 because the two
  // zeros compare equal.
  const std::pair<std::string_view, TextShape> cases[] = {
      {R"("Point")", point},
      {R"({"Point": null})", point},
      {R"({"Point": {}})", point},
      {R"({"Box": [0, 0, 200, 100]})", box},
      {R"({"Box": {"x": 0, "y": 0, "width": 200, "height": 100}})", box},
      {R"({"Box": {"height": 100.0, "width": 200, "y": -0.0, "x": 0, "depth": 1}})", box},
      {R"({"Box": [1.5, -2, 3e2, 0.25]})", TextShape{TextShape::Box{1.5f, -2, 300, 0.25f}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read<TextShape>(text, kManifest), expected) << text;
}

TEST(TextShape, Refusals) {
  // A bare "Box" names the variant without the fields it needs. When several fields are missing,
  // the first in field order is named: {} reports x. 1e40 is above the largest float, about
  // 3.4e38, and is refused instead of becoming infinity. The object form has to hold exactly one
  // key, so both none and two are errors.
  const ErrorCase cases[] = {
      {R"("Circle")", "unknown variant `Circle`, expected `Point` or `Box`"},
      {R"("point")", "unknown variant `point`, expected `Point` or `Box`"},
      {R"("Box")", "invalid type: unit variant, expected struct variant"},
      {R"({"Box": 5})", "invalid type: integer `5`, expected struct variant"},
      {R"({"Box": null})", "invalid type: null, expected struct variant"},
      {R"({"Box": "x"})", "invalid type: string \"x\", expected struct variant"},
      {R"({"Box": {"x": 0, "y": 0, "width": 200}})", "missing field `height`"},
      {R"({"Box": {}})", "missing field `x`"},
      {R"({"Box": {"height": 1, "width": 1, "x": 0}})", "missing field `y`"},
      {R"({"Box": {"x": 0, "y": 0, "height": 1}})", "missing field `width`"},
      {R"({"Box": {"x": 0, "y": null, "width": 1, "height": 1}})",
       "invalid type: null, expected f32"},
      {R"({"Box": [0, 0, 200]})",
       "invalid length 3, expected struct variant TextShape::Box with 4 elements"},
      {R"({"Box": []})", "invalid length 0, expected struct variant TextShape::Box with 4 elements"},
      {R"({"Box": [0, 0, 1, 1, 1]})", "invalid length 5, expected 4 elements in sequence"},
      {R"({"Box": [0, 0, 1, 1e40]})", "invalid type: floating point `1e40`, expected f32"},
      {R"({"Box": {"x": 0, "x": 1, "y": 0, "width": 1, "height": 1}})", "duplicate field `x`"},
      {R"({"Point": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"Point": {"a": 1}})", "invalid type: map, expected unit"},
      {R"({"Point": null, "Box": null})", "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of<TextShape>(text, kManifest), error) << text;
  // The same text is accepted as a point with the buffered option, so the leniency belongs to that
  // option and not to the shape.
  EXPECT_EQ(error_of<TextShape>(R"({"Point": {}})"), "invalid type: map, expected unit");
}

TEST(TextShape, WritesAndRoundTrips) {
  EXPECT_EQ(record::to_text(TextShape{}), R"("Point")");
  // 0.1f is used because it is not exact, which makes the text form and the value form below print
  // it differently.
  const TextShape box{TextShape::Box{0.1f, 2, 200, 100.5f}};
  EXPECT_EQ(record::to_text(box), R"({"Box":{"x":0.1,"y":2.0,"width":200.0,"height":100.5}})");
  EXPECT_EQ(read<TextShape>(record::to_text(box), kManifest), box);
  EXPECT_EQ(record::read_value<TextShape>(record::to_value(box)), box);
  // Here the float has been widened to a double, so 0.1f appears as 0.10000000149011612, while
  // to_text above writes the short 0.1. The keys are sorted as well: height comes before width and
  // x, not in field order.
  EXPECT_EQ(json::write_compact(record::to_value(box)),
            R"({"Box":{"height":100.5,"width":200.0,"x":0.10000000149011612,"y":2.0}})");
}

TEST(TextShape, Equality) {
  using Box = TextShape::Box;
  EXPECT_EQ(TextShape{}, TextShape{});
  // A box and a point stay different even when the box is given no values; the kind of shape is
  // compared, not only the numbers.
  EXPECT_NE(TextShape{}, (TextShape{Box{}}));
  // The fields are compared as floats, so -0.0f and 0 count as equal.
  EXPECT_EQ((TextShape{Box{0, 0, 1, 1}}), (TextShape{Box{-0.0f, 0, 1, 1}}));
  EXPECT_NE((TextShape{Box{0, 0, 1, 1}}), (TextShape{Box{0, 0, 1, 2}}));
  const TextShape nan{Box{0, 0, kNaN, 1}};
  EXPECT_FALSE(nan == nan);
}

// ---- TextWarp -------------------------------------------------------------------------------

TEST(TextWarp, ReadsObjectAndArrayForms) {
  const TextWarp arc{"warpArc", 50, 0, -10, true};
  const std::pair<std::string_view, TextWarp> cases[] = {
      {R"({"style": "warpArc", "value": 50, "horizontal_distortion": 0,)"
       R"( "vertical_distortion": -10, "horizontal": true, "extra": 1})",
       arc},
      {R"(["warpArc", 50.0, 0, -10, true])", arc},
      // Stored as given: the record checks neither the style nor the amounts.
      {R"(["warpNone", 0, 0, 0, false])", TextWarp{"warpNone", 0, 0, 0, false}},
      {R"(["twirl", 500, -300, 0, true])", TextWarp{"twirl", 500, -300, 0, true}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read<TextWarp>(text, kManifest), expected) << text;

  // It starts with a value on purpose: if null were merely skipped, arc would still be there and
  // the check two lines below would fail.
  std::optional<TextWarp> w = arc;
  ASSERT_TRUE(read_warp(json::Value(nullptr), w, kManifest));
  EXPECT_FALSE(w);
  // w is empty at this point, so this shows that reading also creates the value and does not only
  // overwrite one.
  ASSERT_TRUE(read_warp(testing::parse(R"(["warpFlag", 1, 2, 3, false])"), w, kManifest));
  EXPECT_EQ(w, (TextWarp{"warpFlag", 1, 2, 3, false}));
}

TEST(TextWarp, Refusals) {
  // Missing fields are named in field order, whatever the input holds: with style, value and
  // horizontal given, the error names horizontal_distortion. The array form needs all five values,
  // so there is no short form that leaves out the last ones.
  const ErrorCase cases[] = {
      {R"({"style": "warpArc", "value": 50, "horizontal_distortion": 0,)"
       R"( "vertical_distortion": 0})",
       "missing field `horizontal`"},
      {"{}", "missing field `style`"},
      {R"({"style": "warpArc"})", "missing field `value`"},
      {R"({"style": "warpArc", "value": 1, "horizontal": true})",
       "missing field `horizontal_distortion`"},
      {R"({"style": "warpArc", "value": 1, "horizontal_distortion": 1, "horizontal": true})",
       "missing field `vertical_distortion`"},
      {R"(["warpArc", 50, 0, 0])", "invalid length 4, expected struct TextWarp with 5 elements"},
      {R"(["warpArc", 50, 0, 0, true, 1])", "invalid length 6, expected 5 elements in sequence"},
      {R"([5, 50, 0, 0, true])", "invalid type: integer `5`, expected a string"},
      {R"(["warpArc", null, 0, 0, true])", "invalid type: null, expected f32"},
      {R"(["warpArc", 1, 0, 0, "yes"])", "invalid type: string \"yes\", expected a boolean"},
      {R"("warpArc")", "invalid type: string \"warpArc\", expected struct TextWarp"},
      {"true", "invalid type: boolean `true`, expected struct TextWarp"},
      {R"({"style": "a", "style": "b", "value": 1, "horizontal_distortion": 0,)"
       R"( "vertical_distortion": 0, "horizontal": true})",
       "duplicate field `style`"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of<TextWarp>(text, kManifest), error) << text;
  std::optional<TextWarp> w;
  // Only null means no warp. Any other value has to be a valid record, so a number is an error and
  // not an empty result.
  EXPECT_EQ(read_warp(json::Value(3), w, kManifest).error().msg,
            "invalid type: integer `3`, expected struct TextWarp");
}

TEST(TextWarp, WritesAndRoundTrips) {
  // 33.3f is not exact but is written as 33.3, and the 0 is written as 0.0, since the amounts are
  // floats.
  const TextWarp w{"warpWave", 33.3f, -0.5f, 0, false};
  EXPECT_EQ(record::to_text(w),
            R"({"style":"warpWave","value":33.3,"horizontal_distortion":-0.5,)"
            R"("vertical_distortion":0.0,"horizontal":false})");
  EXPECT_EQ(read<TextWarp>(record::to_text(w), kManifest), w);
  // An empty optional is written as null, the same value that read_warp turns back into an empty
  // one.
  EXPECT_EQ(record::to_text(std::optional<TextWarp>{}), "null");
  // A JSON value holds the float's double widening and null for a non-finite amount.
  TextWarp n = w;
  // A NaN amount cannot make the round trip: it becomes null in the JSON value, and reading null
  // into an amount is refused, as a row in the refusals shows.
  n.vertical_distortion = kNaN;
  const json::Value v = record::to_value(n);
  // The expected number is the float widened to double. A plain 33.3 literal is a different double
  // and would not match.
  EXPECT_EQ(*v.find("value"), json::Value(static_cast<double>(33.3f)));
  EXPECT_TRUE(v.find("vertical_distortion")->is_null());
  EXPECT_FALSE(n == n);
}

TEST(TextWarp, Equality) {
  const TextWarp a{"warpArc", 50, 0, 0, true};
  // Each call copies a, lets the edit change a single field and reports whether the copy now
  // differs. A field that equality forgot would give false here.
  auto differs = [&](auto edit) {
    TextWarp b = a;
    edit(b);
    return b != a;
  };
  EXPECT_TRUE(differs([](TextWarp& b) { b.style = "warparc"; }));
  EXPECT_TRUE(differs([](TextWarp& b) { b.value = 51; }));
  EXPECT_TRUE(differs([](TextWarp& b) { b.horizontal_distortion = 1; }));
  EXPECT_TRUE(differs([](TextWarp& b) { b.vertical_distortion = 1; }));
  EXPECT_TRUE(differs([](TextWarp& b) { b.horizontal = false; }));
  // The one edit that must not count: a has 0 in this field, and -0.0f compares equal to it.
  EXPECT_FALSE(differs([](TextWarp& b) { b.horizontal_distortion = -0.0f; }));
}

}  // namespace
}  // namespace brevanto::text
