// The document's style sheets as far as a document holds them: the default, copies,
// equality and the stored form.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/record.hpp"
#include "doc/text/text_styles.hpp"

namespace brevanto::text_styles {
namespace text_style_sheets_test {
// Pins down how a TextStyles value starts out, copies, compares and travels to and from JSON. The
// tests share no state: each builds its own values, mostly from sample(), whose attribute objects
// come from JSON literals through attrs(). Successful reads are compared as whole values. Refused
// reads pass through error_of(), which turns either outcome into a string that a table can hold.
std::string error_of(std::string_view text) {
  auto r = record::read_text<TextStyles>(text);
  return r ? "(read)" : r.error().msg;
}

// The text must be valid JSON with an object at the top, since both results are dereferenced
// unchecked. The object is returned by value because the parse result is a temporary.
json::Object attrs(std::string_view text) { return *json::parse(text)->if_object(); }

TextStyles sample() {
  TextStyles t;
  t.character = {{1, "Emphasis", attrs(R"({"italic": true})")},
                 {2, "Strong", attrs(R"({"weight": 700, "size_pt": 12.5})")}};
  t.paragraph = {{1, "Heading", attrs(R"({"align": "Center"})"), attrs(R"({"size_pt": 24})")}};
  // Only char_attrs is set here, so the basic sheet keeps its default id 0 and the name "Basic
  // Paragraph" that the copy test expects.
  t.basic.char_attrs = attrs(R"({"font_family": "Inter"})");
  t.psd_raw = *json::parse(R"({"StyleSheetSet": [1, 2.5, "x"]})");
  return t;
}

TEST(TextStyles, DefaultHoldsOnlyTheBasicParagraph) {
  const TextStyles t;
  EXPECT_TRUE(t.character.empty());
  EXPECT_TRUE(t.paragraph.empty());
  EXPECT_EQ(t.basic.id, 0u);
  EXPECT_EQ(t.basic.name, "Basic Paragraph");
  EXPECT_TRUE(t.basic.para_attrs.empty());
  EXPECT_TRUE(t.basic.char_attrs.empty());
  EXPECT_FALSE(t.psd_raw);
  // The exact text fixes the member order and shows that an unset psd_raw is written as null, not
  // left out.
  EXPECT_EQ(record::to_text(t),
            R"({"character":[],"paragraph":[],"basic":{"id":0,"name":"Basic Paragraph",)"
            R"("para_attrs":{},"char_attrs":{}},"psd_raw":null})");
}

TEST(TextStyles, CopiesDeeplyAndComparesInListOrder) {
  const TextStyles a = sample();
  TextStyles b = a;
  EXPECT_EQ(a, b);
  // Edits one value deep inside an attribute object and one plain string; the original must keep
  // both, so nothing may be shared between the copies.
  b.character[0].attrs["italic"] = json::Value(false);
  b.basic.name += "!";
  EXPECT_EQ(*a.character[0].attrs.at("italic").if_bool(), true);
  EXPECT_EQ(a.basic.name, "Basic Paragraph");

  // Each edit gets a fresh copy of the sample, so one difference cannot hide behind an earlier
  // one.
  auto differs = [&](auto edit) {
    TextStyles c = a;
    edit(c);
    return c != a;
  };
  EXPECT_TRUE(differs([](TextStyles& c) { std::swap(c.character[0], c.character[1]); }));
  EXPECT_TRUE(differs([](TextStyles& c) { c.character[1].id = 3; }));
  EXPECT_TRUE(differs([](TextStyles& c) { c.character[1].name = "strong"; }));
  // Attribute values compare as JSON values: an integer is not a float of equal value.
  EXPECT_TRUE(differs([](TextStyles& c) { c.paragraph[0].char_attrs = attrs(R"({"size_pt": 24.0})"); }));
  EXPECT_TRUE(differs([](TextStyles& c) { c.paragraph[0].para_attrs.clear(); }));
  EXPECT_TRUE(differs([](TextStyles& c) { c.basic.id = 1; }));
  EXPECT_TRUE(differs([](TextStyles& c) { c.psd_raw.reset(); }));
  EXPECT_TRUE(differs([](TextStyles& c) { c.psd_raw = json::Value(nullptr); }));
  // The counterpart to the edits above: writing the same integer 24 again leaves the copy equal,
  // so differs can also answer false.
  EXPECT_FALSE(differs([](TextStyles& c) { c.paragraph[0].char_attrs = attrs(R"({"size_pt": 24})"); }));
}

TEST(TextStyles, StoredFormRoundTrips) {
  const TextStyles t = sample();
  const std::string text = record::to_text(t);
  // The first 64 characters end exactly at the brace that closes the first character style.
  EXPECT_EQ(text.substr(0, 64),
            R"({"character":[{"id":1,"name":"Emphasis","attrs":{"italic":true}})");
  EXPECT_EQ(record::read_text<TextStyles>(text), t);
  EXPECT_EQ(record::read_value<TextStyles>(record::to_value(t)), t);
  // The default writes psd_raw as null, and that null must read back as no value for the two to be
  // equal.
  EXPECT_EQ(record::read_text<TextStyles>(record::to_text(TextStyles{})), TextStyles{});
}

TEST(TextStyles, ReadsMissingMembersAsDefaults) {
  auto read = [](std::string_view text) { return record::read_text<TextStyles>(text).value(); };
  EXPECT_EQ(read("{}"), TextStyles{});
  // A record may also be given as an array that fills its members in order; members past its end
  // take their defaults.
  EXPECT_EQ(read("[]"), TextStyles{});
  // A member with an unknown name is skipped, not refused.
  EXPECT_EQ(read(R"({"psd_raw": null, "other": 1})"), TextStyles{});
  // "basic" given as an empty object is a sheet with id 0 and no name.
  const TextStyles empty_basic = read(R"({"basic": {}})");
  EXPECT_EQ(empty_basic.basic, ParagraphStyleDef{});
  EXPECT_EQ(empty_basic.basic.name, "");
  // Mixes the forms in one list: an object without an id, an array that stops after the name, and
  // an empty array.
  const TextStyles t = read(R"({"character": [{"name": "A"}, [5, "B"], []],)"
                            R"( "paragraph": [[2, "H", {"align": "Right"}]], "psd_raw": 7})");
  ASSERT_EQ(t.character.size(), 3u);
  EXPECT_EQ(t.character[0], (CharacterStyleDef{0, "A", {}}));
  EXPECT_EQ(t.character[1], (CharacterStyleDef{5, "B", {}}));
  EXPECT_EQ(t.character[2], CharacterStyleDef{});
  EXPECT_EQ(t.paragraph[0], (ParagraphStyleDef{2, "H", attrs(R"({"align": "Right"})"), {}}));
  // With "basic" missing altogether the default name stays, unlike the empty object above, which
  // loses it.
  EXPECT_EQ(t.basic.name, "Basic Paragraph");
  EXPECT_EQ(t.psd_raw, json::Value(7));
  // Attribute members are not judged on reading.
  EXPECT_EQ(read(R"({"basic": {"para_attrs": {"nonsense": [1]}}})").basic.para_attrs,
            attrs(R"({"nonsense": [1]})"));
}

TEST(TextStyles, Refusals) {
  // Messages are compared whole. The ids -1 and 4294967296 lie just outside the u32 range of 0 to
  // 4294967295. Both array cases carry five elements for a record of four members, so extra
  // elements are refused although missing ones are not.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"5", "invalid type: integer `5`, expected struct TextStyles"},
      {R"("styles")", "invalid type: string \"styles\", expected struct TextStyles"},
      {R"({"character": {}})", "invalid type: map, expected a sequence"},
      {R"({"character": [5]})", "invalid type: integer `5`, expected struct CharacterStyleDef"},
      {R"({"paragraph": [null]})", "invalid type: null, expected struct ParagraphStyleDef"},
      {R"({"basic": "Basic Paragraph"})",
       "invalid type: string \"Basic Paragraph\", expected struct ParagraphStyleDef"},
      {R"({"character": [{"id": -1}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"character": [{"id": 4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"character": [{"name": null}]})", "invalid type: null, expected a string"},
      {R"({"character": [{"attrs": []}]})", "invalid type: sequence, expected a map"},
      {R"({"basic": {"char_attrs": "x"}})", "invalid type: string \"x\", expected a map"},
      {R"({"basic": [0, "B", {}, {}, 1]})", "invalid length 5, expected fewer elements in array"},
      {R"([[], [], {}, null, 1])", "invalid length 5, expected fewer elements in array"},
      {R"({"character": [], "character": []})", "duplicate field `character`"},
  };
  // Text that is wrongly accepted yields "(read)", which matches no expected message, so the case
  // fails and prints its input.
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of(text), error) << text;
}

}  // namespace
}  // namespace brevanto::text_styles
