// The stored form of variables and data sets: the kind tagged inside its object by
// "type", the data value's kind and payload flattened beside its variable name, required
// keys, and the reader's refusals.
#include "doc/annex/variables.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/record.hpp"
#include "base/testing/scale.hpp"
#include "doc/annex/variables_records.hpp"
#include "annex_test_util.hpp"

namespace brevanto {
namespace variables_test {

using variables::DataSet;
using variables::DataValue;
using variables::PixelAlign;
using variables::PixelMethod;
using variables::Value;
using variables::VariableDef;
using variables::VarKind;

// Shared by the exact text test and the mutation test, so a change here also changes the literal
// expected in the first and the starting text of the second.
Variables sample() {
  Variables v;
  // One definition for each kind. The second layer id is 2^64 - 1, the largest a u64 holds; passed
  // through a double it would round to 18446744073709551616 and the exact text would differ. The
  // pixel replacement sets method, align and clip all away from their defaults (Fit, Center,
  // false), so a setting lost on the way shows up as a difference.
  v.defs = {
      VariableDef{"show", LayerId{3}, VarKind{VarKind::Visibility{}}},
      VariableDef{"title", LayerId{18446744073709551615ull}, VarKind{VarKind::TextReplacement{}}},
      VariableDef{"photo", LayerId{9},
                  VarKind{VarKind::PixelReplacement{PixelMethod::AsIs, PixelAlign::BottomRight, true}}},
  };
  // The first set carries one value of each kind, with quotes in the text value so that escaping
  // is exercised; the second covers a set with no values at all.
  v.data_sets = {
      DataSet{"Row 1",
              {DataValue{"show", Value{Value::Visibility{true}}},
               DataValue{"title", Value{Value::Text{"Hello \"you\""}}},
               DataValue{"photo", Value{Value::Pixels{"/img/a.png"}}}}},
      DataSet{"Empty", {}},
  };
  v.active = 1;
  return v;
}

TEST(VariablesStoredForm, ExactTextAndRoundTrip) {
  // The writer leaves no key out: empty lists become [] and an unset `active` becomes null, though
  // the reader would accept their absence.
  EXPECT_EQ(record::to_text(Variables{}), R"({"defs":[],"data_sets":[],"active":null})");
  const Variables v = sample();
  // The adjacent raw literals join into one string, so key order and the lack of spaces are part
  // of what is checked. Reordering the fields in the writer breaks this comparison even where the
  // text would still read back.
  EXPECT_EQ(record::to_text(v),
            R"({"defs":[{"name":"show","layer":3,"kind":{"type":"visibility"}},)"
            R"({"name":"title","layer":18446744073709551615,"kind":{"type":"textReplacement"}},)"
            R"({"name":"photo","layer":9,"kind":{"type":"pixelReplacement","method":"asIs",)"
            R"("align":"bottomRight","clip":true}}],)"
            R"("data_sets":[{"name":"Row 1","values":[{"variable":"show","kind":"visibility","value":true},)"
            R"({"variable":"title","kind":"text","value":"Hello \"you\""},)"
            R"({"variable":"photo","kind":"pixels","value":"/img/a.png"}]},)"
            R"({"name":"Empty","values":[]}],"active":1})");
  EXPECT_EQ(record::read_text<Variables>(record::to_text(v)), v);
  // The text written with the second argument set must read back to the same record too.
  EXPECT_EQ(record::read_text<Variables>(record::to_text(v, true)), v);

  // Every method and alignment survives the trip.
  for (std::size_t m = 0; m < 4; ++m)
    for (std::size_t a = 0; a < 9; ++a) {
      // The casts rely on the enumerators running from 0 without gaps: 4 methods by 9 alignments
      // gives 36 combinations. An added enumerator needs a higher bound here or it goes untested.
      // Clip follows the method, true for 0 and 2 and false for 1 and 3, so both values occur.
      const VarKind k{VarKind::PixelReplacement{static_cast<PixelMethod>(m),
                                                static_cast<PixelAlign>(a), m % 2 == 0}};
      EXPECT_EQ(record::read_text<VarKind>(record::to_text(k)), k) << m << " " << a;
    }

  // Differing only in `active` (none against 0) is a difference.
  Variables none = v, zero = v;
  // The sample has `active` at 1, so both copies must be changed to compare unset with 0.
  none.active.reset();
  zero.active = 0;
  EXPECT_NE(none, zero);
}

TEST(VariablesStoredForm, DefaultsAndOtherForms) {
  // All three top-level keys may be absent; the result equals a default record. The ASSERT ends
  // the test before a failed result is dereferenced.
  auto empty = record::read_text<Variables>("{}");
  ASSERT_TRUE(empty) << empty.error().msg;
  EXPECT_EQ(*empty, Variables{});

  // Only the tag is required here; method, align and clip fall back to Fit, Center and false.
  auto pixel = record::read_text<VarKind>(R"({"type":"pixelReplacement"})");
  ASSERT_TRUE(pixel) << pixel.error().msg;
  EXPECT_EQ(*pixel, (VarKind{VarKind::PixelReplacement{PixelMethod::Fit, PixelAlign::Center, false}}));
  // Settings of a visibility kind are skipped, whatever they hold.
  auto vis = record::read_text<VarKind>(R"({"method":"bogus","type":"visibility","clip":3})");
  // The settings come before the tag in this text, so they can't be judged until the kind is
  // known. Under pixelReplacement, "bogus" would be an unknown variant and 3 would not be a
  // boolean.
  ASSERT_TRUE(vis) << vis.error().msg;
  EXPECT_EQ(*vis, VarKind{VarKind::Visibility{}});
  // The array forms: the tag first, then the settings; a record's trailing values default.
  auto arr = record::read_text<VarKind>(R"(["pixelReplacement","conform"])");
  ASSERT_TRUE(arr) << arr.error().msg;
  EXPECT_EQ(*arr, (VarKind{VarKind::PixelReplacement{PixelMethod::Conform, PixelAlign::Center, false}}));
  // Array forms nest: name, layer and kind go by position, and the kind is itself an array holding
  // just its tag.
  auto def = record::read_text<VariableDef>(R"(["v", 4, ["textReplacement"]])");
  ASSERT_TRUE(def) << def.error().msg;
  EXPECT_EQ(*def, (VariableDef{"v", LayerId{4}, VarKind{VarKind::TextReplacement{}}}));
  auto set = record::read_text<DataSet>(R"({"name":"s"})");
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->values.empty());
  // The inner ["s"] is a data set with its values left to default. `active` reads as 2 although
  // there is one set: the reader doesn't hold it against the number of sets.
  auto whole = record::read_text<Variables>(R"([[], [["s"]], 2])");
  ASSERT_TRUE(whole) << whole.error().msg;
  EXPECT_EQ(whole->data_sets.size(), 1u);
  EXPECT_EQ(whole->active, std::optional<std::size_t>(2));
  // Keys may come in any order, so `value` can arrive before the `kind` that decides how it is
  // read.
  auto visible = record::read_text<DataValue>(R"({"value":true,"kind":"visibility","variable":"x"})");
  ASSERT_TRUE(visible);
  EXPECT_EQ(*visible, (DataValue{"x", Value{Value::Visibility{true}}}));
}

TEST(VariablesStoredForm, BadInputIsRefused) {
  // Each row pairs a text with the whole message expected, compared exactly. When several keys are
  // missing, one is named: {"layer":1} lacks both name and kind, and the message gives `name`.
  // Tags are case-sensitive, so "Visibility" and "Fit" are refused. Array forms are stricter than
  // objects about extras: ["visibility","fit"] fails on its length, while an object of that kind
  // skips unused settings. A data value has no array form.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"defs":[{"name":"a","kind":{"type":"visibility"}}]})", "missing field `layer`"},
      {R"({"defs":[{"layer":1}]})", "missing field `name`"},
      {R"({"defs":[{"name":"a","layer":1}]})", "missing field `kind`"},
      {R"({"defs":[{"name":"a","layer":1,"kind":{}}]})", "missing field `type`"},
      {R"({"defs":[{"name":"a","layer":1,"kind":{"type":"Visibility"}}]})",
       "unknown variant `Visibility`, expected one of `visibility`, `textReplacement`, "
       "`pixelReplacement`"},
      {R"({"defs":[{"name":"a","layer":-1,"kind":{"type":"visibility"}}]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"defs":[{"name":"a","layer":1,"kind":{"type":"pixelReplacement","method":"Fit"}}]})",
       "unknown variant `Fit`, expected one of `fit`, `fill`, `asIs`, `conform`"},
      {R"({"defs":[{"name":"a","layer":1,"kind":{"type":"pixelReplacement","align":"middle"}}]})",
       "unknown variant `middle`, expected one of `topLeft`, `topCenter`, `topRight`, "
       "`centerLeft`, `center`, `centerRight`, `bottomLeft`, `bottomCenter`, `bottomRight`"},
      {R"({"data_sets":[{"values":[]}]})", "missing field `name`"},
      {R"({"data_sets":[{"name":"s","values":[{"kind":"text","value":"x"}]}]})",
       "missing field `variable`"},
      {R"({"data_sets":[{"name":"s","values":[{"variable":"v","value":"x"}]}]})",
       "missing field `kind`"},
      {R"({"data_sets":[{"name":"s","values":[{"variable":"v","kind":"text"}]}]})",
       "missing field `value`"},
      {R"({"data_sets":[{"name":"s","values":[{"variable":"v","kind":"text","value":true}]}]})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"data_sets":[{"name":"s","values":[{"variable":"v","kind":"visibility","value":"yes"}]}]})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"data_sets":[{"name":"s","values":[{"variable":"v","kind":"image","value":"p"}]}]})",
       "unknown variant `image`, expected one of `visibility`, `text`, `pixels`"},
      {R"({"data_sets":[{"name":"s","values":[["v","text","x"]]}]})",
       "invalid type: sequence, expected struct DataValue"},
      {R"({"defs":[{"name":"a","layer":1,"kind":null}]})",
       "invalid type: null, expected struct VarKind"},
      {R"({"defs":[{"name":"a","layer":1,"kind":"visibility"}]})",
       "invalid type: string \"visibility\", expected struct VarKind"},
      {R"({"defs":[{"name":"a","layer":1,"kind":{"type":0}}]})",
       "invalid type: integer `0`, expected string or map"},
      {R"({"defs":[{"name":"a","layer":1,"kind":{"type":null}}]})",
       "invalid type: null, expected string or map"},
      {R"({"defs":[{"name":"a","layer":1,"kind":{"type":"pixelReplacement","clip":1}}]})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"defs":[{"name":"a","layer":1,"kind":["visibility","fit"]}]})",
       "invalid length 2, expected fewer elements in array"},
      {R"({"defs":[{"name":"a","layer":1,"kind":[]}]})",
       "invalid length 0, expected struct VarKind with 1 element"},
      {R"({"data_sets":[{"name":"s","values":[null]}]})",
       "invalid type: null, expected struct DataValue"},
      {R"({"data_sets":[{"name":"s","values":[{"variable":"v","kind":0,"value":true}]}]})",
       "invalid type: integer `0`, expected string or map"},
      {R"({"data_sets":[{"name":"s","values":[{"variable":"v","kind":"pixels","value":null}]}]})",
       "invalid type: null, expected a string"},
      {R"({"data_sets":[{"name":"s","values":[{"variable":1,"kind":"text","value":"x"}]}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"active":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"active":"0"})", "invalid type: string \"0\", expected usize"},
      {R"({"defs":{}})", "invalid type: map, expected a sequence"},
      {R"([[],[],null,1])", "invalid length 4, expected fewer elements in array"},
  };
  // A row that reads fails alone, so the rows after it still give their verdicts.
  for (const auto& c : cases) {
    auto r = record::read_text<Variables>(c.text);
    EXPECT_FALSE(r) << c.text;
    // EXPECT_FALSE records the failure but doesn't stop the loop, and a successful read has no
    // error message to compare.
    if (r) continue;
    EXPECT_EQ(r.error().msg, c.error) << c.text;
  }
  // The tag may take the one-key form of its name as well.
  EXPECT_EQ(record::read_text<VarKind>(R"({"type":{"visibility":null}})"),
            VarKind{VarKind::Visibility{}});
}

// Mutated texts give a record or an error, never a crash; a record read back writes a text
// that reads as the same record.
TEST(VariablesStoredForm, MutatedTextsReadOrFail) {
  const std::string valid = record::to_text(sample());
  // The fixed seed repeats the same sequence of mutations on each run, so a failure can be
  // reproduced.
  std::mt19937_64 rng(0x7a7);
  std::size_t read = 0;
  for (std::size_t i = 0; i < testing::scaled(6000, 200); ++i) {
    // Each round starts again from the valid text, so damage doesn't pile up, while the shared
    // generator moves on and varies the result.
    const std::string t = annex_testing::mutate(valid, rng, annex_testing::kJsonAlphabet);
    auto r = record::read_text<Variables>(t);
    if (!r) continue;
    ++read;
    // Records are compared rather than texts, since a mutant may hold reordered or skipped keys
    // that the writer would not reproduce.
    EXPECT_EQ(record::read_text<Variables>(record::to_text(*r)), *r) << t;
  }
  // Without this, a reader that refused every mutant would pass with no round trip checked.
  EXPECT_GT(read, 0u);
}

}  // namespace variables_test
}  // namespace brevanto
