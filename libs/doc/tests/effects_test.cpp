// The effect record (kind dispatch of copy, equality, stored form and debug text) and the
// layer effects container.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/record.hpp"
#include "doc/effects/effect.hpp"
#include "doc/effects/effects.hpp"
#include "base/tests/record_test_util.hpp"

namespace brevanto {
namespace effects_test {
using effects::Effect;

// NaN compares unequal to everything, itself included, so a container holding it must come out
// unequal even to its own copy.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using test::error_of;

using test::ErrorCase;

// One effect of each kind, in stored order.
std::vector<Effect> one_of_each() {
  // Each element must sit at the position of its alternative in the variant, because
  // TenKindsInStoredOrder compares index() with the position in this list. A new kind has to be
  // added here as well, or the loops over this list will not reach it.
  return {effects::DropShadow{},   effects::InnerShadow{},     effects::OuterGlow{},
          effects::InnerGlow{},    effects::Stroke{},          effects::ColorOverlay{},
          effects::GradientOverlay{}, effects::PatternOverlay{}, effects::Satin{},
          effects::BevelEmboss{}};
}

// ---- Effect -------------------------------------------------------------------------------

TEST(EffectKind, TenKindsInStoredOrder) {
  // The names are spelled out instead of being taken from kEffectNames, so a rename made in both
  // name() and that table still fails here.
  const char* const want[] = {"DropShadow", "InnerShadow",    "OuterGlow",      "InnerGlow",
                              "Stroke",     "ColorOverlay",   "GradientOverlay", "PatternOverlay",
                              "Satin",      "BevelEmboss"};
  const auto all = one_of_each();
  // This has to stop the test on a mismatch, since the loop below indexes want by the size of the
  // other list.
  ASSERT_EQ(all.size(), std::size(want));
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].value.index(), i);
    EXPECT_EQ(all[i].name(), want[i]);
    EXPECT_EQ(effects::kEffectNames[i], want[i]);
  }
}

TEST(EffectKind, EqualOnlyToTheSameKind) {
  const auto all = one_of_each();
  // Every ordered pair is compared, 10 by 10, so the diagonal must be equal and each unequal pair
  // is tried in both directions.
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = 0; j < all.size(); ++j)
      EXPECT_EQ(all[i] == all[j], i == j) << all[i].name() << " vs " << all[j].name();
}

TEST(EffectKind, DebugTextStartsWithTheKindName) {
  for (const Effect& e : one_of_each()) {
    const std::string text = effects::to_string(e);
    // substr cuts at the end of a short text instead of throwing, so text shorter than the name
    // shows up as a plain mismatch.
    EXPECT_EQ(text.substr(0, e.name().size()), e.name()) << text;
  }
}

TEST(EffectKind, StoredFormIsAOneKeyObjectAndReadsBack) {
  for (const Effect& e : one_of_each()) {
    const std::string text = record::to_text(e);
    // The 4 extra characters are the brace and quote before the name and the quote and colon after
    // it. For Satin that makes 5 + 4 = 9 characters.
    EXPECT_EQ(text.substr(0, e.name().size() + 4), "{\"" + std::string(e.name()) + "\":") << text;
    // The record must come back both from its text and, on the next line, from the value tree
    // without any text. A failed read holds no Effect and so compares unequal to e.
    EXPECT_EQ(record::read_text<Effect>(text), e) << text;
    EXPECT_EQ(record::read_value<Effect>(record::to_value(e)), e) << text;
  }
}

TEST(EffectKind, Refusals) {
  // Kind names are case-sensitive, as the dropShadow row shows. A wrong body is reported under the
  // name of its settings struct, hence Bevel for BevelEmboss. An array body does get as far as its
  // first element: in the Stroke row the 1 is refused because an FxCommon is wanted there, not
  // because the body is a sequence.
  const ErrorCase cases[] = {
      {R"({"Glow": {}})",
       "unknown variant `Glow`, expected one of `DropShadow`, `InnerShadow`, `OuterGlow`, "
       "`InnerGlow`, `Stroke`, `ColorOverlay`, `GradientOverlay`, `PatternOverlay`, `Satin`, "
       "`BevelEmboss`"},
      {R"({"dropShadow": {}})",
       "unknown variant `dropShadow`, expected one of `DropShadow`, `InnerShadow`, `OuterGlow`, "
       "`InnerGlow`, `Stroke`, `ColorOverlay`, `GradientOverlay`, `PatternOverlay`, `Satin`, "
       "`BevelEmboss`"},
      // Every kind carries settings, so a bare name is not an effect.
      {R"("Satin")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Satin": {}, "Stroke": {}})", "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {R"({"Satin": 3})", "invalid type: integer `3`, expected struct Satin"},
      {R"({"BevelEmboss": null})", "invalid type: null, expected struct Bevel"},
      {R"({"Stroke": [1]})", "invalid type: integer `1`, expected struct FxCommon"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Effect>(c.text), c.error) << c.text;
}

// ---- Effects container ----------------------------------------------------------------------

SharedBytes bytes(std::vector<std::uint8_t> b) { return make_shared_bytes(std::move(b)); }

TEST(EffectsContainer, NewContainerIsEnabledAndEmpty) {
  const Effects e;
  EXPECT_TRUE(e.enabled);
  EXPECT_TRUE(e.items.empty());
  // A container without retained bytes holds a null pointer, which the text shows as None. A
  // present block of length zero is a different state and prints as Some([]).
  EXPECT_EQ(e.psd_raw, nullptr);
  EXPECT_FALSE(e.reference.has_value());
  EXPECT_EQ(to_string(e), "Effects { enabled: true, items: [], psd_raw: None, reference: None }");
}

TEST(EffectsContainer, CopySharesRetainedBytesAndCopiesItems) {
  Effects a;
  a.items = {effects::DropShadow{}, effects::Stroke{}};
  a.psd_raw = bytes({1, 2, 3});
  a.reference = std::pair{4.0, 5.0};
  // The count is compared with its value before the copy, so the check does not depend on how many
  // owners the block starts with.
  const long before = a.psd_raw.use_count();

  Effects b = a;
  EXPECT_EQ(b, a);
  EXPECT_EQ(b.psd_raw.get(), a.psd_raw.get());
  // One more owner and the same address mean that the copy took a reference to the block and did
  // not duplicate its bytes.
  EXPECT_EQ(a.psd_raw.use_count(), before + 1);

  // Changing an item of the copy leaves the source alone.
  b.items[1] = effects::Satin{};
  b.items.push_back(effects::BevelEmboss{});
  // The copy now has three items with a Satin in second place, while the source must still have
  // its original two.
  EXPECT_EQ(a.items, (std::vector<Effect>{effects::DropShadow{}, effects::Stroke{}}));
  EXPECT_NE(a, b);
}

TEST(EffectsContainer, DisabledContainerKeepsItsItemsThroughCopyAndComparison) {
  Effects a;
  a.enabled = false;
  // The two equal OuterGlow items must both survive, giving a size of 3: neither the enabled flag
  // nor duplication removes items.
  a.items = {effects::OuterGlow{}, effects::OuterGlow{}, effects::Satin{}};
  const Effects b = a;
  EXPECT_FALSE(b.enabled);
  EXPECT_EQ(b.items.size(), 3u);
  EXPECT_EQ(b, a);
  Effects enabled = a;
  enabled.enabled = true;
  EXPECT_NE(enabled, a);
}

TEST(EffectsContainer, EqualityComparesEveryField) {
  Effects base;
  base.items = {effects::DropShadow{}, effects::Satin{}};
  base.psd_raw = bytes({9, 8, 7});
  base.reference = std::pair{10.0, 20.0};

  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so a change can work only
    // on the container it is given.
    void (*change)(Effects&);
    bool equal;
  };
  // Each row alters one thing in a fresh copy of base. The reorder row needs two items of
  // different kinds, since swapping equal ones would change nothing.
  const Case cases[] = {
      {"enabled", [](Effects& e) { e.enabled = false; }, false},
      {"one more item", [](Effects& e) { e.items.push_back(effects::Satin{}); }, false},
      {"one item fewer", [](Effects& e) { e.items.pop_back(); }, false},
      {"items reordered", [](Effects& e) { std::swap(e.items[0], e.items[1]); }, false},
      {"item kind", [](Effects& e) { e.items[1] = effects::InnerShadow{}; }, false},
      {"psd_raw absent", [](Effects& e) { e.psd_raw.reset(); }, false},
      {"psd_raw empty", [](Effects& e) { e.psd_raw = bytes({}); }, false},
      {"psd_raw last byte", [](Effects& e) { e.psd_raw = bytes({9, 8, 6}); }, false},
      {"psd_raw longer", [](Effects& e) { e.psd_raw = bytes({9, 8, 7, 0}); }, false},
      {"reference absent", [](Effects& e) { e.reference.reset(); }, false},
      {"reference x", [](Effects& e) { e.reference->first = 10.5; }, false},
      {"reference y", [](Effects& e) { e.reference->second = -20.0; }, false},
      {"reference NaN", [](Effects& e) { e.reference->first = kNaN; }, false},
      // Separate blocks with the same bytes are equal.
      {"psd_raw separate block", [](Effects& e) { e.psd_raw = bytes({9, 8, 7}); }, true},
  };
  for (const auto& c : cases) {
    // The copy shares its byte block with base. The rows replace or reset the pointer and do not
    // write through it, so base still holds 9, 8, 7 for the next row.
    Effects changed = base;
    c.change(changed);
    EXPECT_EQ(changed == base, c.equal) << c.what;
    EXPECT_EQ(base == changed, c.equal) << c.what;
  }
}

TEST(EffectsContainer, ReferenceAndRetainedBytesEdgeCases) {
  // Absent against (0, 0) differs; +0 and -0 are equal; NaN is unequal to itself.
  Effects none, zero, negzero, nan;
  zero.reference = std::pair{0.0, 0.0};
  negzero.reference = std::pair{-0.0, 0.0};
  nan.reference = std::pair{0.0, kNaN};
  EXPECT_NE(none, zero);
  EXPECT_EQ(zero, negzero);
  // Comparing the object with itself rules out a shortcut that treats equal addresses as equal
  // values.
  EXPECT_NE(nan, nan);
  const Effects nan_copy = nan;
  EXPECT_NE(nan_copy, nan);

  // Absent against a present empty block differs; two absent blocks are equal.
  Effects empty_block;
  empty_block.psd_raw = bytes({});
  EXPECT_NE(none, empty_block);
  EXPECT_EQ(none, Effects{});
}

TEST(EffectsContainer, DebugTextShowsEveryField) {
  Effects e;
  e.enabled = false;
  e.items = {effects::DropShadow{}, effects::Satin{}, effects::DropShadow{}};
  e.psd_raw = bytes({0, 7, 255});
  e.reference = std::pair{0.0, -2.5};
  // The expected item text comes from each effect's own to_string, so this test fixes the order,
  // the separators and the container's fields, not the settings inside an effect.
  const std::string shadow = effects::to_string(e.items[0]);
  const std::string satin = effects::to_string(e.items[1]);
  EXPECT_EQ(to_string(e), "Effects { enabled: false, items: [" + shadow + ", " + satin + ", " +
                              shadow + "], psd_raw: Some([0, 7, 255]), reference: Some((0.0, -2.5)) }");

  Effects empty_bytes;
  empty_bytes.psd_raw = bytes({});
  // Some([]) keeps an empty block distinguishable from an absent one, in line with the equality
  // rule.
  EXPECT_EQ(to_string(empty_bytes),
            "Effects { enabled: true, items: [], psd_raw: Some([]), reference: None }");
}

TEST(EffectsContainer, DebugTextTellsNeighbouringFloatsApartAndReadsBack) {
  // The second value is the next double above 0.1, so the text needs enough digits to separate the
  // two. 5e-324 is the smallest positive double, and 100.0 covers a whole number.
  const double xs[] = {0.1, std::nextafter(0.1, 1.0), 1e21, 5e-324, -1234.5678, 100.0};
  std::vector<std::string> seen;
  for (double x : xs) {
    Effects e;
    e.reference = std::pair{x, 1.0};
    const std::string text = to_string(e);
    // The x coordinate sits between "Some((" and ", ".
    const std::size_t from = text.find("Some((") + 6;
    // The 6 skipped characters are those of the search string. The first match is the reference,
    // because psd_raw is absent here and prints as None.
    const std::string shown = text.substr(from, text.find(", ", from) - from);
    double back = 0.0;
    const auto [end, ec] = std::from_chars(shown.data(), shown.data() + shown.size(), back);
    // from_chars stops quietly at the first character it cannot use, so the end pointer is checked
    // too. Otherwise trailing characters would pass unnoticed.
    EXPECT_TRUE(ec == std::errc{} && end == shown.data() + shown.size()) << shown;
    EXPECT_EQ(back, x) << shown;
    // Each text is checked against all earlier ones, which by the end covers every pair of values.
    for (const std::string& other : seen) EXPECT_NE(text, other);
    seen.push_back(text);
  }
  // NaN could not pass the read-back comparison above, so its spelling is fixed by a literal,
  // together with that of negative infinity.
  Effects nan;
  nan.reference = std::pair{kNaN, -std::numeric_limits<double>::infinity()};
  EXPECT_EQ(to_string(nan),
            "Effects { enabled: true, items: [], psd_raw: None, reference: Some((NaN, -inf)) }");
}

TEST(EffectsContainer, EqualContainersGiveEqualDebugText) {
  Effects a;
  a.items = {effects::GradientOverlay{}};
  a.psd_raw = bytes({1, 2});
  Effects b = a;
  // Without this line b would share a's block, and equal text would not show that the bytes are
  // printed and not something tied to the block itself.
  b.psd_raw = bytes({1, 2});  // a separate, byte-equal block
  ASSERT_EQ(a, b);
  EXPECT_EQ(to_string(a), to_string(b));
}

}  // namespace
}  // namespace brevanto
