/*
 * Checks the Blend If ranges of a layer, the knockout setting and the record of advanced blending
 * switches that holds it. Blend If is tested as a list that its setter keeps short, then all three
 * are tested as stored text. A value is written and compared with the exact text, then read back,
 * the two records also by way of the intermediate value form. Tables of refused texts pin the
 * error messages word for word, so a change of wording in the record reader shows up here. The
 * tests share nothing but a few constant pairs and can run in any order.
 */
#include "doc/model/blending.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "base/tests/record_test_util.hpp"

namespace brevanto {
namespace blending_test {
using advanced::AdvancedBlending;
using advanced::Knockout;
using blend_if::BlendIf;
using blend_if::BlendRange;
using blend_if::RangePair;

using test::error_of;

using test::ErrorCase;

// A default pair has black {0, 0} and white {255, 255} in both of its ranges, as the stored text
// further down shows.
const RangePair kDefaultPair{};
// Differs from the default in the first range only, while kUnderPair differs in the second only,
// so a mix-up of the two ranges cannot pass unnoticed.
const RangePair kSplitPair{BlendRange{{0, 10}, {245, 255}}, BlendRange{}};
const RangePair kUnderPair{BlendRange{}, BlendRange{{0, 0}, {250, 255}}};

// ---- Blend If: set and is_default -------------------------------------------------------

TEST(BlendIfSet, KeepsTheListFreeOfTrailingDefaultPairs) {
  using Ranges = std::vector<RangePair>;
  // The setter pads with default pairs up to the channel, stores the pair, then drops every
  // default pair at the end. Setting channel 2 on an empty list gives three entries; setting it
  // back to default removes all three, because the two pads have become the tail as well. A
  // default pair in front of a changed one must stay, since the position in the list is the
  // channel number.
  struct Case {
    const char* what;
    Ranges before;
    std::size_t channel;
    RangePair pair;
    Ranges after;
  } cases[] = {
      {"channel 2 on an empty list pads with two defaults", {}, 2, kSplitPair,
       {kDefaultPair, kDefaultPair, kSplitPair}},
      {"channel 2 back to default empties the list", {kDefaultPair, kDefaultPair, kSplitPair}, 2,
       kDefaultPair, {}},
      {"channel 0 to default keeps a later entry", {kSplitPair, kUnderPair}, 0, kDefaultPair,
       {kDefaultPair, kUnderPair}},
      {"default beyond the end changes nothing", {kSplitPair}, 3, kDefaultPair, {kSplitPair}},
      {"default beyond the end on an empty list", {}, 4, kDefaultPair, {}},
      {"replacing an entry in place", {kSplitPair, kSplitPair}, 1, kUnderPair,
       {kSplitPair, kUnderPair}},
      {"last channel of CMYK", {}, 4, kUnderPair,
       {kDefaultPair, kDefaultPair, kDefaultPair, kDefaultPair, kUnderPair}},
      {"trailing defaults read from a file are dropped too", {kSplitPair, kDefaultPair}, 0,
       kUnderPair, {kUnderPair}},
  };
  for (const auto& c : cases) {
    // The list is put in place directly, without the setter, so a case can begin with a trailing
    // default pair as a file might hold it.
    BlendIf b{c.before};
    b.set(c.channel, c.pair);
    EXPECT_EQ(b.ranges, c.after) << c.what;
  }
}

TEST(BlendIfSet, ChannelBeyondAnyModeAborts) {
  BlendIf b;
  // Index 4, the last channel of CMYK, is the highest one accepted, so 5 is the first to abort.
  // The death test runs the call in a child process and matches the text against its error output.
  EXPECT_DEATH(b.set(5, kSplitPair), "Blend If channel");
}

TEST(BlendIfIsDefault, AnyOfTheEightValuesCounts) {
  EXPECT_TRUE(BlendIf{}.is_default());
  EXPECT_TRUE((BlendIf{{kDefaultPair}}.is_default()));
  // Default means that no pair changes anything, whatever the length of the list; equality is
  // stricter and does count the pairs.
  EXPECT_TRUE((BlendIf{{kDefaultPair, kDefaultPair}}.is_default()));
  // Change each of the eight values of a pair in turn.
  for (std::size_t range = 0; range < 2; ++range)
    for (std::size_t value = 0; value < 4; ++value) {
      // A fresh pair each round keeps the changes from adding up. Values 0 and 1 pick the two
      // black bytes and set 1 instead of 0; values 2 and 3 pick the two white bytes and set 250
      // instead of 255. For example, value 3 changes white[1].
      RangePair p{};
      auto& bytes = value < 2 ? p[range].black : p[range].white;
      bytes[value % 2] = value < 2 ? 1 : 250;
      // The changed pair stands second, behind a default one, so a check that looked at the first
      // entry alone would fail.
      EXPECT_FALSE((BlendIf{{kDefaultPair, p}}.is_default())) << range << " " << value;
    }
}

TEST(BlendIfEquality, TrailingDefaultPairMatters) {
  EXPECT_EQ((BlendIf{{kSplitPair}}), (BlendIf{{kSplitPair}}));
  // Equality compares the lists as they are stored and does not trim them first, so two settings
  // with the same effect can be unequal until the setter has run on them.
  EXPECT_NE((BlendIf{{kSplitPair, kDefaultPair}}), (BlendIf{{kSplitPair}}));
  EXPECT_NE((BlendIf{{kSplitPair}}), (BlendIf{{kUnderPair}}));
}

// ---- Blend If: stored forms -----------------------------------------------------------------

TEST(BlendIfStored, WritesAndReadsBack) {
  const BlendIf b{{kSplitPair, kUnderPair}};
  const std::string text = record::to_text(b);
  // The text is compared byte for byte: no spaces, black before white, and the default ranges
  // written out in full instead of being left out.
  EXPECT_EQ(text,
            R"({"ranges":[[{"black":[0,10],"white":[245,255]},{"black":[0,0],"white":[255,255]}],)"
            R"([{"black":[0,0],"white":[255,255]},{"black":[0,0],"white":[250,255]}]]})");
  EXPECT_EQ(record::read_text<BlendIf>(text), b);
  EXPECT_EQ(record::read_value<BlendIf>(record::to_value(b)), b);
  EXPECT_EQ(record::to_text(BlendIf{}), R"({"ranges":[]})");
}

TEST(BlendIfStored, AcceptedForms) {
  EXPECT_EQ(record::read_text<BlendIf>(R"({"ranges": []})"), BlendIf{});
  // In the array form the outer brackets stand for the struct and the inner ones for its single
  // field, an empty list of ranges. A bare [] has no field at all and is refused below.
  EXPECT_EQ(record::read_text<BlendIf>("[[]]"), BlendIf{});
  const BlendIf one{{kSplitPair}};
  // Object and array forms may be mixed at each level. The second text opens five brackets:
  // struct, list, pair, range and the black values. Its other range shows that keys may come in
  // either order and that an unknown key is skipped.
  for (std::string_view text : {
           R"({"ranges": [[{"black": [0, 10], "white": [245, 255]}, [[0, 0], [255, 255]]]]})",
           R"([[[[[0, 10], [245, 255]], {"white": [255, 255], "black": [0, 0], "x": 1}]]])",
       })
    EXPECT_EQ(record::read_text<BlendIf>(text), one) << text;
}

TEST(BlendIfStored, Refusals) {
  constexpr std::string_view kRange = R"({"black": [0, 10], "white": [245, 255]})";
  // A pair needs exactly two ranges; these two texts hold one and three, to miss that length on
  // either side.
  const std::string one_range = R"({"ranges": [[)" + std::string(kRange) + "]]}";
  const std::string three_ranges = R"({"ranges": [[)" + std::string(kRange) + ", " +
                                   std::string(kRange) + ", " + std::string(kRange) + "]]}";
  // Too few elements and too many give different messages: a short array names what was expected,
  // a long one only asks for fewer elements. In [[], []] the second list is the surplus one, as
  // the struct has a single field.
  const ErrorCase cases[] = {
      {"{}", "missing field `ranges`"},
      {"[]", "invalid length 0, expected struct BlendIf with 1 element"},
      {"[[], []]", "invalid length 2, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct BlendIf"},
      {R"({"ranges": {}})", "invalid type: map, expected a sequence"},
      {one_range, "invalid length 1, expected an array of length 2"},
      {three_ranges, "invalid length 3, expected fewer elements in array"},
      {R"({"ranges": [{}]})", "invalid type: map, expected an array of length 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<BlendIf>(c.text), c.error) << c.text;
}

TEST(BlendRangeStored, Refusals) {
  // The value 256 is the first that no longer fits a byte, and 1.5 is refused, not rounded. With
  // both fields absent the message names black, the first of the two.
  const ErrorCase cases[] = {
      {R"({"black": [0, 0], "white": [255, 256]})", "invalid value: integer `256`, expected u8"},
      {R"({"white": [255, 255]})", "missing field `black`"},
      {"{}", "missing field `black`"},
      {R"({"black": [0, 0]})", "missing field `white`"},
      {R"({"black": [0], "white": [255, 255]})", "invalid length 1, expected an array of length 2"},
      {R"({"black": [0, 0, 0], "white": [255, 255]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"black": 0, "white": [255, 255]})", "invalid type: integer `0`, expected an array of length 2"},
      {R"({"black": [0, 1.5], "white": [255, 255]})",
       "invalid type: floating point `1.5`, expected u8"},
      {"[[0, 0]]", "invalid length 1, expected struct BlendRange with 2 elements"},
      {"[[0, 0], [1, 1], [2, 2]]", "invalid length 3, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct BlendRange"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<BlendRange>(c.text), c.error) << c.text;
}

// ---- Knockout -------------------------------------------------------------------------------

TEST(Knockout, FromNameLowerCasesAsciiLettersOnly) {
  // The whole text has to match, so spaces are not trimmed and neither a shorter nor a longer word
  // is taken. The last literal is split in two because the letter e is a hex digit and would
  // otherwise be read as part of the escape before it.
  const std::pair<std::string_view, std::optional<Knockout>> cases[] = {
      {"none", Knockout::none},       {"NONE", Knockout::none},
      {"shallow", Knockout::shallow}, {"SHALLOW", Knockout::shallow},
      {"Shallow", Knockout::shallow}, {"deep", Knockout::deep},
      {"DeEp", Knockout::deep},       {" deep", std::nullopt},
      {"deep ", std::nullopt},        {"", std::nullopt},
      {"deeper", std::nullopt},       {"dee", std::nullopt},
      {"off", std::nullopt},          {"d\xC3\xA9""ep", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(advanced::knockout_from_name(text), expected) << "'" << text << "'";
}

TEST(Knockout, StoredNamesAreExactLowerCase) {
  const std::pair<Knockout, std::string_view> names[] = {
      {Knockout::none, "none"}, {Knockout::shallow, "shallow"}, {Knockout::deep, "deep"}};
  for (const auto& [k, name] : names) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    EXPECT_EQ(record::to_text(k), quoted);
    EXPECT_EQ(record::read_text<Knockout>(quoted), k);
    // A variant can also be stored as a map with the name as its only key and null as its value.
    EXPECT_EQ(record::read_text<Knockout>("{" + quoted + ": null}"), k);
  }
  // Stored names are stricter than the lookup by name: Deep is accepted there and refused here.
  // The map form fails on a second key and on a value other than null.
  const ErrorCase cases[] = {
      {R"("Deep")", "unknown variant `Deep`, expected one of `none`, `shallow`, `deep`"},
      {R"("")", "unknown variant ``, expected one of `none`, `shallow`, `deep`"},
      {"0", "invalid type: integer `0`, expected string or map"},
      {R"({"deep": null, "none": null})", "invalid value: map, expected map with a single key"},
      {R"({"deep": true})", "invalid type: boolean `true`, expected unit"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Knockout>(c.text), c.error) << c.text;
}

// ---- Advanced blending -------------------------------------------------------------------------

TEST(AdvancedBlendingStored, DefaultsAndPartialRecords) {
  const AdvancedBlending defaults{};
  EXPECT_EQ(defaults.knockout, Knockout::none);
  EXPECT_FALSE(defaults.blendInterior);
  EXPECT_TRUE(defaults.blendClipped);
  EXPECT_TRUE(defaults.transparencyShapes);
  EXPECT_FALSE(defaults.layerMaskHidesEffects);
  EXPECT_FALSE(defaults.vectorMaskHidesEffects);

  AdvancedBlending deep;
  deep.knockout = Knockout::deep;
  // Expected result of the three-element array below: shallow, true and false come from the text,
  // and the last three values are the defaults for the fields it does not reach.
  AdvancedBlending positional{Knockout::shallow, true, false, true, false, false};
  // Each of the six values is the opposite of, or differs from, its default, so a key that the
  // reader missed would leave a visible difference.
  AdvancedBlending all_flipped{Knockout::deep, true, false, false, true, true};
  // Fields that are absent take their defaults in both forms, so even an empty array is accepted,
  // unlike for BlendIf. The unknown key blendMode is skipped.
  const std::pair<std::string_view, AdvancedBlending> cases[] = {
      {"{}", defaults},
      {"[]", defaults},
      {R"({"knockout": "deep", "blendMode": "Multiply"})", deep},
      {R"({"knockout": {"deep": null}})", deep},
      {R"(["shallow", true, false])", positional},
      {R"(["deep", true, false, false, true, true])", all_flipped},
      {R"({"vectorMaskHidesEffects": true, "layerMaskHidesEffects": true,)"
       R"( "transparencyShapes": false, "blendClipped": false, "blendInterior": true,)"
       R"( "knockout": "deep"})",
       all_flipped},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(record::read_text<AdvancedBlending>(text), expected) << text;
}

TEST(AdvancedBlendingStored, WritesAllSixKeysInOrderAndReadsBack) {
  // The five switches alternate between true and false, so exchanging two neighbours in the writer
  // would change the text.
  const AdvancedBlending a{Knockout::shallow, true, false, true, false, true};
  const std::string text = record::to_text(a);
  EXPECT_EQ(text,
            R"({"knockout":"shallow","blendInterior":true,"blendClipped":false,)"
            R"("transparencyShapes":true,"layerMaskHidesEffects":false,"vectorMaskHidesEffects":true})");
  EXPECT_EQ(record::read_text<AdvancedBlending>(text), a);
  EXPECT_EQ(record::read_value<AdvancedBlending>(record::to_value(a)), a);
  EXPECT_EQ(record::read_value<AdvancedBlending>(record::to_value(AdvancedBlending{})),
            AdvancedBlending{});
}

TEST(AdvancedBlendingStored, Refusals) {
  // A short array is filled up with defaults, but a seventh element is refused. Switches take real
  // booleans only, so neither 1 nor the string "true" is converted.
  const ErrorCase cases[] = {
      {R"({"knockout": "Deep"})",
       "unknown variant `Deep`, expected one of `none`, `shallow`, `deep`"},
      {R"({"blendClipped": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"blendInterior": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"(["none", false, true, true, false, false, false])",
       "invalid length 7, expected fewer elements in array"},
      {R"("none")", "invalid type: string \"none\", expected struct AdvancedBlending"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<AdvancedBlending>(c.text), c.error) << c.text;
  // A repeated key is an error even though both values are valid; neither the first nor the last
  // one wins.
  EXPECT_EQ(record::read_text<AdvancedBlending>(R"({"blendClipped": true, "blendClipped": false})")
                .error()
                .msg,
            "duplicate field `blendClipped`");
}

}  // namespace
}  // namespace brevanto
