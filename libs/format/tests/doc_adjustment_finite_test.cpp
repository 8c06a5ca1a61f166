// The finite-number check over adjustments: every float of every kind is tested and the
// first non-finite one is reported with its path below the layer content's "adjustment".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "format/finite.hpp"
#include "format/tests/finite_test_util.hpp"

namespace brevanto::finite {
namespace doc_adjustment_finite_test {
namespace adj = brevanto::adjust;

// An adjustment layer's content as the manifest writes it, inside a layer list.
struct Content {
  // The only member that can hold a float here; the kind and name texts around it are written just
  // to give the path its real surroundings.
  Adjustment adjustment;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "kind", "adjustment");
    record::field(s, "adjustment", adjustment);
    s.end_object();
  }
};
struct Layers {
  Content content;
  void serialize(Sink& s) const {
    s.begin_object();
    // The list holds a single layer, so paths from this record begin with layers[0]. The object
    // opened inside the array adds no name of its own; its content key supplies the next part of
    // the path.
    s.key("layers");
    s.begin_array();
    s.begin_object();
    record::field(s, "name", "Levels 1");
    record::field(s, "content", content);
    s.end_object();
    s.end_array();
    s.end_object();
  }
};

// Takes a bare kind such as Posterize as well, through the implicit conversion to Adjustment.
// Because of the wrapping, a bad Exposure.gamma comes back as
// layers[0].content.adjustment.Exposure.gamma, and a finite adjustment gives (passed).
std::string path_of(const Adjustment& a) { return failure_path(check(Layers{Content{a}})); }

// The floats sit behind a shared pointer to const, so a test cannot change one entry in place; it
// has to build a new table and replace the pointer.
adj::LutTable table(std::vector<float> v) {
  return std::make_shared<const std::vector<float>>(std::move(v));
}

// Gives a finite adjustment of the kind with its lists and optional values filled, so that the
// edits in the cases below can index or dereference them. Kinds whose default value already has
// those elements go through the default branch.
adj::Adjustment full(adj::Kind k) {
  switch (k) {
    case adj::Kind::Curves: {
      adj::Curves c;
      c.master = {{0, 0}, {1, 1}};
      // The three curves differ in length and values. The cases spoil the first point of the third
      // one, so that curve must not be empty.
      c.per_channel = {adj::Curve{adj::CurvePoint{0, 0}}, adj::Curve{{0, 0}, {1, 1}}, adj::Curve{{0, 0.5f}, {1, 1}}};
      c.black = {{0, 0}, {1, 1}};
      return c;
    }
    case adj::Kind::BlackWhite:
      // The tint is set because a case writes through the optional; dereferencing an empty one
      // would be undefined.
      return adj::BlackWhite{{40, 60, 40, 60, 20, 80}, std::array<float, 3>{1, 0.5f, 0}};
    case adj::Kind::ColorLookup:
      // Holds 24 entries, the same count as the replacement table in the ColorLookup case, which
      // spoils entry 5.
      return adj::ColorLookup{"look", table(std::vector<float>(24, 0.5f)), 2, false, false};
    case adj::Kind::GradientMap:
      // Three stops, because a case spoils the colour of stops[2].
      return adj::GradientMap{{{0, {0, 0, 0}}, {0.5f, {1, 0, 0}}, {1, {1, 1, 1}}}, false, false};
    default: {
      adj::Adjustment a;
      // Turns the runtime kind into a variant alternative. The fold compares k with each index and
      // assigns only on the match: for a kind numbered 3, the I == 3 term stores a
      // value-initialised alternative 3 and the other terms yield 0. The comma after the
      // assignment makes both arms of the conditional an int. This relies on the Kind enumerators
      // being numbered in the order of the variant's alternatives.
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((static_cast<std::size_t>(k) == I
              ? (a.value = std::variant_alternative_t<I, adj::Adjustment::Value>{}, 0)
              : 0),
         ...);
      }(std::make_index_sequence<adj::kKindCount>{});
      return a;
    }
  }
}

TEST(DocAdjustmentFinite, FiniteAdjustmentsPass) {
  // Runs over the count rather than a list of names, so a kind added to the enum and the variant
  // is covered here without an edit, as long as its default value is finite.
  for (std::size_t i = 0; i < adj::kKindCount; ++i) {
    const auto k = static_cast<adj::Kind>(i);
    EXPECT_EQ(path_of(full(k)), "(passed)") << adj::kind_name(k);
  }
  // Integers, flags, texts and bytes carry no check.
  EXPECT_EQ(path_of(adj::Unsupported{"blwh", {0, 255}}), "(passed)");
  // Zero is an ordinary integer for this check, which looks at finiteness and not at whether a
  // setting makes sense.
  EXPECT_EQ(path_of(adj::Posterize{0}), "(passed)");
  // A lookup without a table must pass too: the null pointer has no floats to test.
  EXPECT_EQ(path_of(adj::ColorLookup{"none", nullptr, 0, true, true}), "(passed)");
}

TEST(DocAdjustmentFinite, EveryFloatIsTestedWithItsPath) {
  struct Case {
    adj::Kind kind;
    // Edits the variant in place, after full has put the right alternative in it.
    std::function<void(adj::Adjustment::Value&)> spoil;
    const char* path;
  };
  // Adapts an edit of one alternative to the whole variant. The visitor is compiled for every
  // alternative, and the is_invocable test drops the call where the parameter type does not fit. A
  // case whose kind and edit disagree therefore changes nothing, the check passes, and the path
  // comparison below fails with (passed).
  auto on = [](auto f) {
    return [f](adj::Adjustment::Value& v) {
      std::visit(
          [&](auto& k) {
            if constexpr (std::is_invocable_v<decltype(f), decltype(k)>) f(k);
          },
          v);
    };
  };
  using K = adj::Kind;
  // Arrays are sampled at differing positions instead of being listed in full, so a wrong index or
  // a skipped element shows up in the path. Nested lists give one index per level, as in
  // matrix[1][3].
  const Case cases[] = {
      {K::BrightnessContrast, on([](adj::BrightnessContrast& k) { k.brightness = kNaN; }), "BrightnessContrast.brightness"},
      {K::BrightnessContrast, on([](adj::BrightnessContrast& k) { k.contrast = -kInf; }), "BrightnessContrast.contrast"},
      {K::Levels, on([](adj::Levels& k) { k.master.in_white = kNaN; }), "Levels.master.in_white"},
      {K::Levels, on([](adj::Levels& k) { k.per_channel[1].gamma = kNaN; }), "Levels.per_channel[1].gamma"},
      {K::Levels, on([](adj::Levels& k) { k.per_channel[2].out_black = kInf; }), "Levels.per_channel[2].out_black"},
      {K::Levels, on([](adj::Levels& k) { k.black.out_white = kNaN; }), "Levels.black.out_white"},
      {K::Curves, on([](adj::Curves& k) { k.master[1].input = kNaN; }), "Curves.master[1].input"},
      {K::Curves, on([](adj::Curves& k) { k.per_channel[2][0].output = kNaN; }), "Curves.per_channel[2][0].output"},
      {K::Curves, on([](adj::Curves& k) { k.black[1].output = kInf; }), "Curves.black[1].output"},
      {K::Exposure, on([](adj::Exposure& k) { k.exposure = kNaN; }), "Exposure.exposure"},
      {K::Exposure, on([](adj::Exposure& k) { k.offset = kNaN; }), "Exposure.offset"},
      {K::Exposure, on([](adj::Exposure& k) { k.gamma = kInf; }), "Exposure.gamma"},
      {K::Vibrance, on([](adj::Vibrance& k) { k.vibrance = kNaN; }), "Vibrance.vibrance"},
      {K::Vibrance, on([](adj::Vibrance& k) { k.saturation = kNaN; }), "Vibrance.saturation"},
      {K::HueSaturation, on([](adj::HueSaturation& k) { k.hue = kNaN; }), "HueSaturation.hue"},
      {K::HueSaturation, on([](adj::HueSaturation& k) { k.saturation = kNaN; }), "HueSaturation.saturation"},
      {K::HueSaturation, on([](adj::HueSaturation& k) { k.lightness = kNaN; }), "HueSaturation.lightness"},
      {K::HueSaturation, on([](adj::HueSaturation& k) { k.ranges[0].hue = kNaN; }), "HueSaturation.ranges[0].hue"},
      {K::HueSaturation, on([](adj::HueSaturation& k) { k.ranges[3].lightness = kNaN; }), "HueSaturation.ranges[3].lightness"},
      {K::HueSaturation, on([](adj::HueSaturation& k) { k.ranges[5].bounds[2] = kInf; }), "HueSaturation.ranges[5].bounds[2]"},
      {K::ColorBalance, on([](adj::ColorBalance& k) { k.shadows[0] = kNaN; }), "ColorBalance.shadows[0]"},
      {K::ColorBalance, on([](adj::ColorBalance& k) { k.midtones[1] = kNaN; }), "ColorBalance.midtones[1]"},
      {K::ColorBalance, on([](adj::ColorBalance& k) { k.highlights[2] = kNaN; }), "ColorBalance.highlights[2]"},
      {K::BlackWhite, on([](adj::BlackWhite& k) { k.weights[4] = kNaN; }), "BlackWhite.weights[4]"},
      {K::BlackWhite, on([](adj::BlackWhite& k) { (*k.tint)[2] = kNaN; }), "BlackWhite.tint[2]"},
      {K::PhotoFilter, on([](adj::PhotoFilter& k) { k.color[1] = kNaN; }), "PhotoFilter.color[1]"},
      {K::PhotoFilter, on([](adj::PhotoFilter& k) { k.density = kNaN; }), "PhotoFilter.density"},
      {K::ChannelMixer, on([](adj::ChannelMixer& k) { k.matrix[1][3] = kNaN; }), "ChannelMixer.matrix[1][3]"},
      {K::ColorLookup,
       on([](adj::ColorLookup& k) {
         // A fresh table is needed since the one from full is const; it keeps the same length and
         // differs in entry 5 alone.
         std::vector<float> v(24, 0.5f);
         v[5] = kInf;
         k.lut = table(v);
       }),
       "ColorLookup.lut[5]"},
      {K::Threshold, on([](adj::Threshold& k) { k.level = kNaN; }), "Threshold.level"},
      {K::GradientMap, on([](adj::GradientMap& k) { k.stops[1].first = kNaN; }), "GradientMap.stops[1][0]"},
      {K::GradientMap, on([](adj::GradientMap& k) { k.stops[2].second[2] = kNaN; }), "GradientMap.stops[2][1][2]"},
      {K::SelectiveColor, on([](adj::SelectiveColor& k) { k.adjustments[6][0] = kNaN; }), "SelectiveColor.adjustments[6][0]"},
      // Two bad values: the first in written order is reported.
      {K::Exposure,
       on([](adj::Exposure& k) {
         // The edit sets gamma before offset, yet offset is expected: the order of writing
         // decides, not the order of assignment.
         k.gamma = kNaN;
         k.offset = kInf;
       }),
       "Exposure.offset"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new adjustment, so a value spoiled earlier cannot be the one
    // reported.
    adj::Adjustment a = full(c.kind);
    c.spoil(a.value);
    EXPECT_EQ(path_of(a), std::string("layers[0].content.adjustment.") + c.path) << c.path;
  }
}

TEST(DocAdjustmentFinite, AnAdjustmentOnItsOwnStartsAtTheKind) {
  // With no enclosing record there is no key in front, so the path opens with the name of the
  // kind.
  EXPECT_EQ(failure_path(check(adj::Adjustment(adj::Exposure{kNaN, 0, 1}))), "Exposure.exposure");
}

}  // namespace
}  // namespace brevanto::finite
