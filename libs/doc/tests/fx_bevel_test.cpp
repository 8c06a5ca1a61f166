// The bevel and emboss settings: style, technique, the optional contour and texture, and
// the bevel record with its stored form, refusals and equality.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "doc/effects/effect.hpp"
#include "doc/tests/fx_effects_test_util.hpp"

namespace brevanto::effects {
namespace fx_bevel_test {
using namespace testing;

// The meaning of an empty expected string belongs to run_cases alone. The Bevel table pairs this
// struct with read options and compares expected as it stands, so its cases spell out the whole
// "ok: " text themselves.
struct Case {
  const char* what;
  json::Value input;
  std::string expected;  // an error message, or "" for "reads back as the sample"
};

// Reads each input as a T and compares the complete outcome text, so an accepted value is checked
// through its debug text and not through operator==. Every case in one call shares the same read
// options, a value tree unless the caller says otherwise.
template <class T>
void run_cases(const T& sample, const std::vector<Case>& cases,
               const record::ReadOptions& from = kValue) {
  for (const Case& c : cases) {
    // An empty expected string becomes "ok: " plus the sample's debug text, so a case that should
    // read back as the sample need not repeat all its fields.
    const std::string want = c.expected.empty() ? "ok: " + to_string(sample) : c.expected;
    EXPECT_EQ(outcome_of<T>(c.input, from), want) << c.what;
  }
}

// ---- Style and technique ---------------------------------------------------------------------

TEST(BevelStyleAndTechnique, EveryValueRoundTripsInsideTheBevel) {
  // The cast relies on the styles being numbered 0 to 4 without gaps. The bound equals the five
  // names listed in the unknown-variant message further down, and both have to change when a style
  // is added.
  for (std::size_t i = 0; i < 5; ++i) {
    Bevel b = sample_bevel();
    b.style = static_cast<BevelStyle>(i);
    expect_round_trips(b);
    // A round trip alone would also pass if the style were stored as a one-key map, since the
    // reader takes that form too. This pins the stored form to the bare name.
    EXPECT_EQ(record::to_value(b).if_object()->at("style"),
              json::Value(record::name_of(b.style)));
  }
  // Techniques are numbered 0 to 2, matching the three names in their own unknown-variant message.
  for (std::size_t i = 0; i < 3; ++i) {
    Bevel b = sample_bevel();
    b.technique = static_cast<BevelTechnique>(i);
    expect_round_trips(b);
  }
}

TEST(BevelStyleAndTechnique, Reading) {
  const Bevel b = sample_bevel();
  // The sample's style is PillowEmboss, as the debug text test shows, so a result with Emboss
  // proves that the style came from the input.
  Bevel emboss = b;
  emboss.style = BevelStyle::Emboss;
  const std::string ok_emboss = "ok: " + to_string(emboss);
  // The style member is JSON source that the loop parses. A name therefore carries its own quotes
  // inside the raw string, while 3 stands for a number.
  struct StyleCase {
    const char* what;
    const char* style;
    record::ReadOptions from;
    std::string expected;
  };
  // A style has no data, so its one-key map may carry only null or, from buffered content, an
  // empty object. The same empty object is refused from a value tree, which is why each case names
  // its source.
  const StyleCase cases[] = {
      {"name", R"("Emboss")", kValue, ok_emboss},
      {"one-key null", R"({"Emboss": null})", kValue, ok_emboss},
      {"one-key empty object, buffered", R"({"Emboss": {}})", kBuffered, ok_emboss},
      {"one-key empty object, value", R"({"Emboss": {}})", kValue,
       "invalid type: map, expected unit"},
      {"one-key with data", R"({"Emboss": 1})", kBuffered, "invalid type: integer `1`, expected unit"},
      {"lower case", R"("outerBevel")", kValue,
       "unknown variant `outerBevel`, expected one of `OuterBevel`, `InnerBevel`, `Emboss`, "
       "`PillowEmboss`, `StrokeEmboss`"},
      {"number", "3", kValue, "invalid type: integer `3`, expected string or map"},
      {"two keys", R"({"Emboss": null, "OuterBevel": null})", kValue,
       "invalid value: map, expected map with a single key"},
  };
  // Only the style member is replaced, so the error has to travel out through the reader of the
  // whole bevel and arrive with its wording unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(outcome_of<Bevel>(with(b, "style", parse(c.style)), c.from), c.expected) << c.what;
  // Here the name is passed as a plain string instead of JSON source. Names are matched with their
  // case: chiselHard is unknown although ChiselHard exists.
  EXPECT_EQ(outcome_of<Bevel>(with(b, "technique", "chiselHard")),
            "unknown variant `chiselHard`, expected one of `Smooth`, `ChiselHard`, `ChiselSoft`");
}

// ---- BevelContour ----------------------------------------------------------------------------

TEST(BevelContour, Reading) {
  // The range 0.5 is exact in binary, so the value parsed from the JSON cases prints the same as
  // this one.
  const BevelContour c{Contour(Contour::Linear{}), 0.5f, true};
  expect_round_trips(c);
  // In array form the fields come in declared order and all three are required: two elements are
  // too few and four too many. In the object form the unknown key is passed over, so the error
  // names the first declared field that is absent.
  run_cases(c, {
                   {"array", parse(R"(["Linear", 0.5, true])"), ""},
                   {"short array", parse(R"(["Linear", 0.5])"),
                    "invalid length 2, expected struct BevelContour with 3 elements"},
                   {"long array", parse(R"(["Linear", 0.5, true, 1])"),
                    "invalid length 4, expected fewer elements in array"},
                   {"no keys", parse(R"({"other": 1})"), "missing field `contour`"},
                   {"range as string", parse(R"({"contour": "Linear", "range": "50",
                                                  "anti_alias": true})"),
                    "invalid type: string \"50\", expected f32"},
               });
  // The manifest writer keeps the declared order while the value tree sorts its keys, so the same
  // record gives two different key lists.
  EXPECT_EQ(manifest_keys(c), (std::vector<std::string>{"contour", "range", "anti_alias"}));
  EXPECT_EQ(value_keys(c), (std::vector<std::string>{"anti_alias", "contour", "range"}));
  BevelContour aa = c;
  aa.anti_alias = false;
  EXPECT_NE(aa, c);
}

// ---- BevelTexture ----------------------------------------------------------------------------

TEST(BevelTexture, Reading) {
  // Its two missing-field cases show that absence is reported in declared order: with both link
  // and name removed the message names name, the first field, although link sorts earlier.
  const BevelTexture t = sample_texture();
  expect_round_trips(t);
  expect_round_trips(BevelTexture{"", "", 1.0f, 1.0f, false, true, {0.0f, 0.0f}});
  BevelTexture two = t;
  two.scale = 2.0f;
  // The phase is a tuple of exactly two numbers. One or three elements are refused, and an object
  // with x and y is not taken as another spelling of it. The extra angle key is skipped, so that
  // case still reads back as the sample.
  run_cases(t, {
                   {"array of seven", as_array(t, 7), ""},
                   {"extra key", with(t, "angle", 4), ""},
                   {"no phase", without(t, {"phase"}), "missing field `phase`"},
                   {"no name, no link", without(t, {"link", "name"}), "missing field `name`"},
                   {"phase of one", with(t, "phase", parse("[3]")),
                    "invalid length 1, expected a tuple of size 2"},
                   {"phase of three", with(t, "phase", parse("[1, 2, 3]")),
                    "invalid length 3, expected fewer elements in array"},
                   {"phase as map", with(t, "phase", parse(R"({"x": 1, "y": 2})")),
                    "invalid type: map, expected a tuple of size 2"},
                   {"phase with a string", with(t, "phase", parse(R"([1, "2"])")),
                    "invalid type: string \"2\", expected f32"},
                   {"invert as integer", with(t, "invert", 1),
                    "invalid type: integer `1`, expected a boolean"},
                   {"id as number", with(t, "id", 7), "invalid type: integer `7`, expected a string"},
                   {"six elements", as_array(t, 6),
                    "invalid length 6, expected struct BevelTexture with 7 elements"},
                   {"a string", json::Value("Dots"),
                    "invalid type: string \"Dots\", expected struct BevelTexture"},
               });
  // A JSON integer is accepted for a float field: 2 is stored as 2.0f.
  EXPECT_EQ(outcome_of<BevelTexture>(with(t, "scale", 2)), "ok: " + to_string(two));
  // The same three-element phase fails from both sources, but the wording depends on the source: a
  // value tree says "fewer elements in array", buffered content gives the exact count.
  EXPECT_EQ(outcome_of<BevelTexture>(with(t, "phase", parse("[1, 2, 3]")), kBuffered),
            "invalid length 3, expected 2 elements in sequence");
}

TEST(BevelTexture, KeyOrderAndEquality) {
  const BevelTexture t = sample_texture();
  EXPECT_EQ(manifest_keys(t), (std::vector<std::string>{"name", "id", "scale", "depth", "invert",
                                                        "link", "phase"}));
  EXPECT_EQ(value_keys(t), (std::vector<std::string>{"depth", "id", "invert", "link", "name",
                                                     "phase", "scale"}));
  BevelTexture x = t;
  // Changing one half of the phase pair has to be enough to make two textures differ.
  x.phase.first += 1.0f;
  EXPECT_NE(x, t);
  BevelTexture nan = t;
  // A NaN compares unequal to itself, so a texture holding one is not even equal to itself. A
  // shortcut in the comparison, such as testing for the same address first, would break this.
  nan.scale = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(nan, nan);
}

// ---- Bevel -----------------------------------------------------------------------------------

TEST(Bevel, RoundTripsWithAndWithoutSubRecords) {
  expect_round_trips(sample_bevel());
  Bevel none = sample_bevel();
  // Both optional records are cleared before the second round trip, so reading must bring back two
  // empty optionals and not default-built records.
  none.contour.reset();
  none.texture.reset();
  expect_round_trips(none);
  // Absent sub-records are written as null, never left out.
  const json::Value tree = record::to_value(none);
  EXPECT_TRUE(tree.if_object()->at("contour").is_null());
  EXPECT_TRUE(tree.if_object()->at("texture").is_null());
  // The indented form puts a space after the colon, and the search string depends on it. Compact
  // text would hold the key and null with no space between them.
  EXPECT_NE(record::to_text(none, true).find("\"texture\": null"), std::string::npos);
}

TEST(Bevel, KeyOrderOfTheTwoWriters) {
  // The two optional records are declared last. This is what lets an array leave them off at its
  // end, so moving either one would change which short arrays can be read.
  const std::vector<std::string> declared{
      "enabled",       "style",  "technique",       "depth",  "up",           "size",
      "soften",        "angle",  "altitude",        "use_global_light",       "gloss_contour",
      "highlight",     "highlight_color", "shadow", "shadow_color", "contour", "texture"};
  EXPECT_EQ(manifest_keys(sample_bevel()), declared);
  EXPECT_EQ(value_keys(sample_bevel()),
            (std::vector<std::string>{"altitude", "angle", "contour", "depth", "enabled",
                                      "gloss_contour", "highlight", "highlight_color", "shadow",
                                      "shadow_color", "size", "soften", "style", "technique",
                                      "texture", "up", "use_global_light"}));
}

TEST(Bevel, Reading) {
  const Bevel b = sample_bevel();
  Bevel none = b;
  none.contour.reset();
  none.texture.reset();
  Bevel contour_only = b;
  contour_only.texture.reset();
  Bevel five = b;
  five.size = 5.0f;
  const std::string ok_none = "ok: " + to_string(none);
  // The array cases follow from the declared order. Seventeen elements fill every field, sixteen
  // leave out the texture, and fifteen leave out the contour as well. Fourteen would also drop
  // shadow_color, which is required, so the read fails and reports the full count of 17. For a
  // sub-record, absence and null both mean none, but false is an error and not a way to switch it
  // off.
  const std::vector<std::pair<Case, record::ReadOptions>> cases = {
      {{"object", record::to_value(b), "ok: " + to_string(b)}, kValue},
      {{"array of 17", as_array(b, 17), "ok: " + to_string(b)}, kValue},
      {{"keys left out", without(b, {"contour", "texture"}), ok_none}, kValue},
      {{"nulls", with(with(b, "contour", json::Value()), "texture", json::Value()), ok_none}, kValue},
      {{"contour false", with(b, "contour", false),
        "invalid type: boolean `false`, expected struct BevelContour"},
       kValue},
      {{"array of 15", as_array(b, 15), ok_none}, kValue},
      {{"array of 16", as_array(b, 16), "ok: " + to_string(contour_only)}, kValue},
      {{"array of 14", as_array(b, 14), "invalid length 14, expected struct Bevel with 17 elements"},
       kValue},
      {{"array of 18", as_array(b, 18), "invalid length 18, expected fewer elements in array"},
       kValue},
      {{"array of 18, buffered", as_array(b, 18),
        "invalid length 18, expected 17 elements in sequence"},
       kBuffered},
      {{"size integer", with(b, "size", 5), "ok: " + to_string(five)}, kValue},
      {{"up as integer", with(b, "up", 1), "invalid type: integer `1`, expected a boolean"}, kValue},
      {{"depth as string", with(b, "depth", "100"), "invalid type: string \"100\", expected f32"},
       kValue},
      {{"no enabled, no depth", without(b, {"depth", "enabled"}), "missing field `enabled`"},
       kValue},
      {{"no shadow_color", without(b, {"shadow_color"}), "missing field `shadow_color`"}, kValue},
      {{"top-level anti_alias skipped", with(b, "anti_alias", true), "ok: " + to_string(b)}, kValue},
  };
  // Each case brings its own read options because the wording for a surplus element differs by
  // source: the 18-element array appears once for each.
  for (const auto& [c, from] : cases) {
    EXPECT_EQ(outcome_of<Bevel>(c.input, from), c.expected) << c.what;
  }
  EXPECT_EQ(outcome_of<Bevel>(json::Value(1)), "invalid type: integer `1`, expected struct Bevel");
  // Of two bad members the first in key order is reported ("size" before "technique").
  json::Value two_bad = with(b, "technique", "x");
  (*two_bad.if_object())["size"] = "y";
  // Technique is declared before size, so the size error shows that a value tree is read in its
  // sorted key order. Missing fields are different: with depth and enabled both gone, enabled is
  // named because it is declared first.
  EXPECT_EQ(outcome_of<Bevel>(two_bad), "invalid type: string \"y\", expected f32");
}

TEST(Bevel, BufferedContentRefusesARepeatedKey) {
  // Compact text ends with the closing brace, so cutting one character reopens the object and lets
  // another member be appended before a new brace.
  const std::string text = record::to_text(sample_bevel());
  // The same key again at the end of the object, with an equal value.
  const std::string twice_depth = text.substr(0, text.size() - 1) + ",\"depth\":1.5}";
  // The texture key is removed first, so the two null entries appended next are the only ones.
  // They show that a null still counts as an occurrence of its key.
  const std::string twice_texture_null =
      record::to_text(without(sample_bevel(), {"texture"}));
  const std::string nulls = twice_texture_null.substr(0, twice_texture_null.size() - 1) +
                            ",\"texture\":null,\"texture\":null}";
  for (const std::string& t : {twice_depth, nulls}) {
    auto buffered = parse_for(t, kBuffered);
    // The assertion must come before error() is read, because a result that holds a value has no
    // error to report. The refusal already happens while the text is buffered, before any Bevel is
    // read.
    ASSERT_FALSE(buffered.has_value()) << t;
    EXPECT_NE(buffered.error().message().find("duplicate field"), std::string::npos)
        << buffered.error().message();
    // A value tree keeps the last of the repeated values.
    auto tree = parse_for(t, kValue);
    ASSERT_TRUE(tree.has_value());
    // After the repeats have collapsed into one entry the tree is an ordinary object, and the
    // bevel reads from it.
    EXPECT_TRUE(Bevel::deserialize(*tree).has_value());
  }
}

TEST(Bevel, EqualityComparesEveryFieldIncludingTheNestedSwitches) {
  const Bevel b = sample_bevel();
  // Lambdas without captures convert to plain function pointers, so the edits can sit in one
  // table. Each edit touches a single field and must give it a value that differs from the
  // sample's, or the inequality check fails. The texture edit also needs a sample whose texture is
  // present.
  const std::vector<void (*)(Bevel&)> changes = {
      [](Bevel& x) { x.highlight.enabled = !x.highlight.enabled; },
      [](Bevel& x) { x.shadow.opacity = 0.25f; },
      [](Bevel& x) { x.up = !x.up; },
      [](Bevel& x) { x.contour.reset(); },
      [](Bevel& x) { x.texture->depth = 1.0f; },
      [](Bevel& x) { x.shadow_color.c[3] = 1.0f; },
      [](Bevel& x) { x.gloss_contour = Contour(Contour::Linear{}); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Every edit starts from a fresh copy, so an earlier change cannot hide a field that the
    // comparison skips.
    Bevel x = b;
    changes[i](x);
    EXPECT_NE(x, b) << i;
  }
  // Two absent textures count as equal, while one present and one absent do not, as the contour
  // edit above shows.
  Bevel a = b;
  Bevel c = b;
  a.texture.reset();
  c.texture.reset();
  EXPECT_EQ(a, c);
}

TEST(Bevel, DebugTextShowsAbsentAndPresentSubRecords) {
  Bevel b = sample_bevel();
  b.contour.reset();
  const std::string text = to_string(b);
  // The searched text runs to the last closing brace, so it also pins contour and texture as the
  // final fields. Whole floats keep a decimal place, as in 2.0 and -1.0.
  EXPECT_NE(text.find(", contour: None, texture: Some(BevelTexture { name: \"Dots\", id: "
                      "\"pat-1\", scale: 2.0, depth: -1.0, invert: true, link: false, "
                      "phase: (3.0, -4.0) }) }"),
            std::string::npos)
      << text;
  // With a start position of 0, rfind can only match at the very beginning, so this is a prefix
  // check.
  EXPECT_EQ(text.rfind("Bevel { enabled: true, style: PillowEmboss, technique: ChiselSoft, ", 0),
            0u)
      << text;
}

}  // namespace
}  // namespace brevanto::effects
