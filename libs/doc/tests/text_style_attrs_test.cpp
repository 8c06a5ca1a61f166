// Style attribute objects and the resolution of style sheets: `object`, `apply_attrs`,
// `validate` and `diff_attrs` with kind-exact JSON equality, the names of new sheets, the
// effective styles of stacked sheets, overrides and restyling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "doc/text/text_styles.hpp"

namespace brevanto::text_styles {
namespace text_style_attrs_test {

// Checks how a style becomes a JSON object of attributes, how such an object is laid over another
// style, and how stacked sheets resolve to an effective style. `attrs` parses the literals used
// both as sheet contents and as expected results; a literal that is not an object fails the test
// but yields an empty object, so the test goes on. `sheets` builds the fixed set that the
// resolution and restyling tests start from. Restyling builds on resolution: what a run has beyond
// its resolved old sheets is its overrides, and these are laid over the new sheets. The tests
// share no mutable state.
AttrObject attrs(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v && v->is_object()) << text;
  return v && v->is_object() ? *v->if_object() : AttrObject{};
}

// Names come out in the object's own iteration order, so comparing them with a sorted list checks
// the order as well as the set.
std::vector<std::string> keys(const AttrObject& o) {
  std::vector<std::string> out;
  for (const auto& member : o) out.push_back(member.first);
  return out;
}

TEST(StyleAttrs, ObjectsHoldTheKeyTableInKeyOrder) {
  const AttrObject chars = object(text::CharStyle{});
  // The list has 24 names and leaves out `style_sheet`, so a new or renamed attribute has to be
  // entered here too.
  EXPECT_EQ(keys(chars), (std::vector<std::string>{
                             "baseline_shift_pt", "caps", "color", "discretionary_ligatures", "faux_bold", "faux_italic",
                             "features", "font_family", "font_style", "horizontal_scale", "italic", "kern", "kerning",
                             "language", "leading_pt", "ligatures", "postscript_name", "size_pt", "strikethrough",
                             "tracking", "underline", "variations", "vertical_scale", "weight"}));
  // An unset optional still has a member, holding null. That lets an object clear a value, as
  // `{"leading_pt":null}` does in the next test.
  for (const char* k : {"leading_pt", "postscript_name", "language"}) EXPECT_TRUE(chars.at(k).is_null()) << k;
  EXPECT_EQ(keys(object(text::ParagraphStyle{})),
            (std::vector<std::string>{"align", "auto_leading", "direction", "end_indent_pt", "first_line_indent_pt",
                                      "hyphenate", "space_after_pt", "space_before_pt", "start_indent_pt"}));
  text::CharStyle named;
  // Naming a sheet must not change the object, or every styled run would seem to differ from its
  // own sheet.
  named.style_sheet = 4;
  EXPECT_EQ(object(named), chars);
  // Floats carry their exact widening; a NaN is null.
  text::CharStyle odd;
  // 0.1f widens to about 0.10000000149, not 0.1, so the expected value below has to be cast from
  // the float.
  odd.tracking = 0.1f;
  odd.kern = std::numeric_limits<float>::quiet_NaN();
  const AttrObject o = object(odd);
  EXPECT_EQ(o.at("tracking"), json::Value(static_cast<double>(0.1f)));
  EXPECT_TRUE(o.at("kern").is_null());
  // The weight is stored as an integer; 400.0 would not be equal to it.
  EXPECT_EQ(o.at("weight"), json::Value(400));
}

TEST(StyleAttrs, ApplyLaysMembersOverTheBase) {
  // These fields are moved off their defaults so that a result built from a default style instead
  // of the base would show up.
  text::CharStyle base;
  base.style_sheet = 3;
  base.leading_pt = 14.0f;
  base.features = {{"liga", 0}};
  struct Case {
    const char* attrs;
    const char* error;  // null: applies
    // Edits a copy of the base into the expected style. Null means a refusal; when `error` is null
    // as well, the refusal is checked but not its wording.
    void (*want)(text::CharStyle&);
  };
  // A `style_sheet` member is accepted and ignored: the result keeps sheet 3, not 9. Unknown names
  // are reported ahead of bad values, and the first in key order wins: of "abc", "b\ad" and
  // "size_pt" the message names "abc", although "size_pt" holds a string.
  const Case cases[] = {
      {R"({})", nullptr, [](text::CharStyle&) {}},
      {R"({"style_sheet":9})", nullptr, [](text::CharStyle&) {}},
      {R"({"size_pt":36,"font_family":"Lato"})", nullptr, [](text::CharStyle& c) { c.size_pt = 36; c.font_family = "Lato"; }},
      {R"({"size_pt":-2.5})", nullptr, [](text::CharStyle& c) { c.size_pt = -2.5f; }},
      {R"({"leading_pt":null})", nullptr, [](text::CharStyle& c) { c.leading_pt.reset(); }},
      {R"({"features":[]})", nullptr, [](text::CharStyle& c) { c.features.clear(); }},
      {R"({"color":{"mode":"Lab","c":[50,1,2,0],"alpha":0.5}})", nullptr,
       [](text::CharStyle& c) { c.color = Color{ColorMode::Lab, {50, 1, 2, 0}, 0.5f}; }},
      {R"({"size_pt":null})", "invalid type: null, expected f32", nullptr},
      {R"({"size_pt":"12"})", R"(invalid type: string "12", expected f32)", nullptr},
      {R"({"weight":70000})", "invalid value: integer `70000`, expected u16", nullptr},
      {R"({"align":"Center"})", R"(unknown style attribute "align")", nullptr},
      {R"({"zz\"q":1,"size_pt":"x"})", R"(unknown style attribute "zz\"q")", nullptr},
      {R"({"size_pt":"x","b\\ad":1,"abc":2})", R"(unknown style attribute "abc")", nullptr},
      {R"({"size_pt":1e39})", nullptr, nullptr},  // refused by the reader, never an infinity
  };
  for (const Case& c : cases) {
    auto r = apply_attrs(base, attrs(c.attrs));
    if (c.want != nullptr) {
      ASSERT_TRUE(r) << c.attrs << ": " << r.error();
      text::CharStyle want = base;
      c.want(want);
      EXPECT_EQ(*r, want) << c.attrs;
    } else if (c.error != nullptr) {
      ASSERT_FALSE(r) << c.attrs;
      EXPECT_EQ(r.error(), c.error) << c.attrs;
    } else {
      EXPECT_FALSE(r) << c.attrs;
    }
    // `validate` has no base to work with and must still accept exactly the objects that
    // `apply_attrs` accepts.
    EXPECT_EQ(validate<text::CharStyle>(attrs(c.attrs)).has_value(), r.has_value()) << c.attrs;
  }
  EXPECT_TRUE(validate<text::ParagraphStyle>(attrs(R"({"align":"Center","auto_leading":1.5})")));
  // The two kinds of style have separate key tables: `size_pt` belongs to characters only, just as
  // `align` is refused for them above.
  EXPECT_EQ(validate<text::ParagraphStyle>(attrs(R"({"size_pt":1})")).error(), R"(unknown style attribute "size_pt")");
}

TEST(StyleAttrs, DiffsCompareKindsApart) {
  text::CharStyle a, b;
  EXPECT_TRUE(diff_attrs(a, a).empty());
  b.style_sheet = 2;
  EXPECT_TRUE(diff_attrs(a, b).empty());
  a.size_pt = 36;
  a.italic = true;
  // The result holds the first argument's values, and the literal must say 36.0: an integer 36
  // would fail under kind-exact equality.
  EXPECT_EQ(diff_attrs(a, b), attrs(R"({"italic":true,"size_pt":36.0})"));
  // Kind-exact equality: an integer never equals a float of the same value.
  EXPECT_FALSE(json::Value(1) == json::Value(1.0));
  EXPECT_NE(attrs(R"({"size_pt":36})"), attrs(R"({"size_pt":36.0})"));
  EXPECT_EQ(attrs(R"({"size_pt":-0.0})"), attrs(R"({"size_pt":0.0})"));
  text::ParagraphStyle p;
  p.align = text::TextAlign::Right;
  EXPECT_EQ(diff_attrs(p, text::ParagraphStyle{}), attrs(R"({"align":"Right"})"));
}

TextStyles sheets() {
  TextStyles t;
  t.basic.para_attrs = attrs(R"({"auto_leading":1.5})");
  t.basic.char_attrs = attrs(R"({"tracking":10})");
  // Sheet 7 mixes a paragraph attribute with a valid `italic`, so its object is refused as a
  // whole. The second sheet of id 1 shows up only if the lookup goes past the first match.
  t.paragraph = {{2, "Heading", attrs(R"({"align":"Center"})"), attrs(R"({"size_pt":24,"weight":700})")}};
  t.character = {{1, "Red", attrs(R"({"color":{"mode":"Rgb","c":[1,0,0,0],"alpha":1}})")},
                 {7, "Bad", attrs(R"({"align":"Left","italic":true})")},
                 {1, "Shadowed", attrs(R"({"italic":true})")}};
  return t;
}

TEST(StyleSheets, UniqueNamesSkipTakenNames) {
  TextStyles t;
  EXPECT_EQ(t.unique_name(StyleKind::Character, "B"), "B 1");
  // Comparison minds case and stays within one kind: "b 2" and the paragraph sheet's "B 2" leave
  // "B 2" free for characters, and the gap before "B 3" is filled.
  t.character = {{1, "B 1", {}}, {2, "B 3", {}}, {3, "b 2", {}}};
  t.paragraph = {{1, "B 2", {}, {}}};
  EXPECT_EQ(t.unique_name(StyleKind::Character, "B"), "B 2");
  EXPECT_EQ(t.unique_name(StyleKind::Paragraph, "B"), "B 1");
}

TEST(StyleSheets, ResolutionStacksTheSheets) {
  const TextStyles t = sheets();
  text::ParagraphStyle basic;
  basic.auto_leading = 1.5f;
  // No id, id 0 and an id without a sheet all give the basic style with no sheet named.
  for (auto id : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0}, std::optional<std::uint32_t>{9}})
    EXPECT_EQ(t.resolve_para(id), basic);
  text::ParagraphStyle heading = basic;
  heading.align = text::TextAlign::Center;
  heading.style_sheet = 2;
  EXPECT_EQ(t.resolve_para(2), heading);

  text::CharStyle base;
  base.font_family = "Inter";
  base.tracking = 10;
  EXPECT_EQ(t.resolve_char(0, std::nullopt, "Inter"), base);
  EXPECT_EQ(t.resolve_char(std::nullopt, 9, "Inter"), base);  // no sheet 9: no sheet named
  text::CharStyle in_heading = base;
  // The paragraph sheet also carries character attributes. They apply on top of the basic ones,
  // yet `style_sheet` stays unset, since in a character style it names a character sheet.
  in_heading.size_pt = 24;
  in_heading.weight = 700;
  EXPECT_EQ(t.resolve_char(2, std::nullopt, "Inter"), in_heading);
  text::CharStyle red = in_heading;
  red.color = Color{ColorMode::Rgb, {1, 0, 0, 0}, 1};
  red.style_sheet = 1;  // the first sheet of id 1
  EXPECT_EQ(t.resolve_char(2, 1, "Inter"), red);
  // `italic` stays false here, so nothing of a refused object is applied, not even its valid
  // members.
  text::CharStyle bad = base;
  bad.style_sheet = 7;  // its object does not apply, but it is still named
  EXPECT_EQ(t.resolve_char(0, 7, "Inter"), bad);
}

TEST(StyleSheets, RestylingKeepsOverrides) {
  const TextStyles old = sheets();
  text::CharStyle run = old.resolve_char(2, 1, "Inter");
  EXPECT_TRUE(old.char_overrides(run, 2, "Inter").empty());
  run.size_pt = 30;  // an override
  // Overrides are measured against the resolved sheets: 30 differs from the heading's 24, while
  // the red color matches sheet 1 and is left out.
  EXPECT_EQ(old.char_overrides(run, 2, "Inter"), attrs(R"({"size_pt":30.0})"));

  TextStyles now = old;
  now.character[0].attrs = attrs(R"({"color":{"mode":"Rgb","c":[0,0,1,0],"alpha":1},"size_pt":48})");
  // The arguments after the run are its old paragraph sheet, the new paragraph sheet, the new
  // character sheet and the base font. The old character sheet is read from the run's own
  // `style_sheet`.
  const text::CharStyle restyled = now.restyle_char(old, run, 2, 2, 1, "Inter");
  EXPECT_EQ(restyled.size_pt, 30.0f);  // kept
  EXPECT_EQ(restyled.color, (Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}));  // taken
  EXPECT_EQ(restyled.style_sheet, 1u);
  // Without overrides the run follows its sheet.
  const text::CharStyle plain = now.restyle_char(old, old.resolve_char(2, 1, "Inter"), 2, 2, 1, "Inter");
  // The character sheet's 48 beats the heading's 24, because it is applied later.
  EXPECT_EQ(plain.size_pt, 48.0f);
  // Moving to another sheet keeps the departures from the first.
  const text::CharStyle moved = now.restyle_char(old, run, 2, 0, 7, "Inter");
  EXPECT_EQ(moved.size_pt, 30.0f);
  EXPECT_EQ(moved.style_sheet, 7u);
  // A value that came from a sheet is no override, so it goes away together with that sheet.
  EXPECT_EQ(moved.weight, 400);  // the heading's weight came from the old paragraph sheet
  // The same sheets before and after give the style back.
  EXPECT_EQ(old.restyle_char(old, run, 2, 2, 1, "Inter"), run);
  text::ParagraphStyle para = old.resolve_para(2);
  para.space_after_pt = 6;
  EXPECT_EQ(old.restyle_para(old, para, 2), para);
  EXPECT_EQ(old.para_overrides(para), attrs(R"({"space_after_pt":6.0})"));
  text::ParagraphStyle to_basic = now.restyle_para(old, para, 0);
  EXPECT_EQ(to_basic.style_sheet, std::nullopt);
  EXPECT_EQ(to_basic.space_after_pt, 6.0f);
  // Center came from the heading sheet, so it is dropped, whereas the 6 points of space were the
  // paragraph's own and stay.
  EXPECT_EQ(to_basic.align, text::TextAlign::Left);
}

}  // namespace text_style_attrs_test
}  // namespace brevanto::text_styles
