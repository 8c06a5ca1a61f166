// Adjustment settings written as command parameters: the exact texts of the written keys
// (decimals, colours, channel keys per space, Lab's lightness at the top level, the
// identity black curve), user_keys, and the round trip to_params -> from_params over
// random settings of every kind, compared within each key's written precision; and the
// reading's clamps, which are the ranges the kinds' records give.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <variant>

#include "base/testing/scale.hpp"
#include "doc/adjust/adjustment.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/adjust/adjust_records.hpp"
#include "engine/commands/adjust/curve_params.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace adjust_to_params_test {

using edit_checks::parsed;

// Checks that settings written as JSON parameters keep their exact texts and read back as the same
// settings. The first tests pin texts through text_of; the round trip takes settings from
// random_of, which draws its values from a Gen, sends them through to_params and from_params, and
// lets compare collect the differences in a Near. Gen holds one seeded engine, so an added or
// reordered draw changes the settings after it. random_of and compare both branch over the kinds
// and must change together, since the tolerances in compare follow the precision of the written
// numbers.
std::string text_of(const adjust::Adjustment& a) { return json::write_compact(adjust_params::to_params(a)); }

TEST(AdjustToParams, TheWrittenKeysOfEachKind) {
  adjust::Levels lab;
  lab.space = adjust::ToneSpace::Lab;
  // In Lab, per_channel[0] is written twice: at the top level and under "lightness". 0.1 * 255
  // gives 25.5 in both places, while the master's 0.5 would have given 127.5 and so shows at once
  // if it leaks into the output.
  lab.per_channel[0].in_black = 0.1f;
  lab.master.in_black = 0.5f;  // not written in Lab
  const json::Value lv = adjust_params::to_params(lab);
  EXPECT_EQ(json::write_compact(*lv.find("inBlack")), "25.5");
  EXPECT_EQ(json::write_compact(*lv.find("lightness")->find("inBlack")), "25.5");
  EXPECT_NE(lv.find("a"), nullptr);
  EXPECT_NE(lv.find("b"), nullptr);
  EXPECT_EQ(lv.find("red"), nullptr);

  adjust::Curves cmyk;
  cmyk.space = adjust::ToneSpace::Cmyk;
  // The black curve was left at its default, yet in CMYK it is still written, as the two identity
  // end points. The RGB curves below have no such key at all.
  EXPECT_EQ(json::write_compact(*adjust_params::to_params(cmyk).find("black")), "[[0.0,0.0],[255.0,255.0]]");
  adjust::Curves rgb;
  rgb.master = {{0.5f, 0.25f}, {1.0f, 1.0f}};
  const json::Value cv = adjust_params::to_params(rgb);
  EXPECT_EQ(cv.find("black"), nullptr);
  EXPECT_EQ(json::write_compact(*cv.find("points")), "[[127.5,63.75],[255.0,255.0]]");

  adjust::ChannelMixer mixer;
  // The "gray" key depends on monochrome; once that is set it repeats the first matrix row. Matrix
  // entries go out as percentages, so 0.4 becomes 40.0.
  EXPECT_EQ(adjust_params::to_params(mixer).find("gray"), nullptr);
  mixer.monochrome = true;
  mixer.matrix[0] = {0.4f, 0.4f, 0.2f, 0.0f};
  const json::Value mv = adjust_params::to_params(mixer);
  EXPECT_EQ(*mv.find("gray"), *mv.find("red"));
  EXPECT_EQ(json::write_compact(*mv.find("red")), "[40.0,40.0,20.0,0.0]");

  // Colours are written as bytes, which loses precision: 0.5 * 255 is 127.5 and rounds up to 128,
  // hex 80. The density 0.25 becomes 25 percent.
  EXPECT_EQ(text_of(adjust::PhotoFilter{{1.0f, 0.5f, 0.0f}, 0.25f, true}),
            R"({"color":"#ff8000","density":25.0,"preserveLuminosity":true})");
  // The level is rounded to a whole number (127.5 to 128) but stays a floating-point value in the
  // text, unlike the integer count of Posterize below.
  EXPECT_EQ(text_of(adjust::Threshold{0.5f}), R"({"level":128.0})");
  EXPECT_EQ(text_of(adjust::Posterize{7}), R"({"levels":7})");
  EXPECT_EQ(text_of(adjust::Invert{}), "{}");
  EXPECT_EQ(text_of(adjust::Unsupported{"abcd", {1, 2}}), "{}");
  // A stored 0.1 is widened exactly; a non-finite value is null.
  EXPECT_EQ(text_of(adjust::Vibrance{0.1f, NAN}), R"({"saturation":null,"vibrance":0.10000000149011612})");
  adjust::BlackWhite bw;
  // The colour key is present although the default has no tint; the separate "tint" flag tells the
  // reader whether to use it.
  EXPECT_EQ(json::write_compact(*adjust_params::to_params(bw).find("tintColor")), R"("#e1d3b3")");
  EXPECT_EQ(*adjust_params::to_params(bw).find("tint"), json::Value(false));
  adjust::ColorLookup look;
  look.tetrahedral = true;
  EXPECT_EQ(text_of(look), R"({"dither":false,"interpolation":"tetrahedral"})");
  adjust::SelectiveColor sel;
  sel.relative = false;
  // Row 8 is the one written under "blacks". Its values go out unscaled, unlike the mixer's rows,
  // which are multiplied by 100.
  sel.adjustments[8] = {1.5f, -2.0f, 0.0f, 100.0f};
  const json::Value sv = adjust_params::to_params(sel);
  EXPECT_EQ(*sv.find("method"), json::Value("absolute"));
  EXPECT_EQ(json::write_compact(*sv.find("blacks")), "[1.5,-2.0,0.0,100.0]");
  adjust::GradientMap g{{{0.0f, {0.0f, 0.0f, 0.0f}}, {1.0f, {1.0f, 1.0f, 1.0f}}}, true, false};
  EXPECT_EQ(text_of(g), R"({"dither":false,"reverse":true,"stops":[[0.0,"#000000"],[1.0,"#ffffff"]]})");
}

// The private prefix is two underscores: "__preview" is dropped while "_" stays. Input that isn't
// an object, such as an array, gives an empty object and no error.
TEST(AdjustToParams, UserKeysDropRoutingAndPrivateKeys) {
  EXPECT_EQ(json::write_compact(adjust_params::user_keys(
                parsed(R"({"layer":3,"__preview":true,"_":1,"gamma":2,"channel":1,"coalesce":"k","targetChannel":0})"))),
            R"({"_":1,"gamma":2})");
  EXPECT_EQ(json::write_compact(adjust_params::user_keys(parsed("[1,2]"))), "{}");
}

// ---- The round trip ------------------------------------------------------------------

class Gen {
 public:
  // The fixed seed makes a failing round repeatable with the same standard library. The
  // distributions' algorithms are left to the implementation, so another library may draw other
  // values from the same seed.
  explicit Gen(unsigned seed) : rng_(seed) {}
  float in(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  bool coin() { return std::bernoulli_distribution(0.5)(rng_); }
  // Both ends can come up, which space() needs in order to reach the value 2.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Elements of a braced list are evaluated left to right, so the order of the three draws is
  // fixed. Function call arguments would not give that guarantee.
  std::array<float, 3> colour() { return {in(0, 1), in(0, 1), in(0, 1)}; }
  adjust::LevelsChannel levels() {
    adjust::LevelsChannel c;
    // Black stops at 250 so that the range for white below stays valid: at black = 250 it runs
    // from 252.5 to 255. White therefore lies at least about 2.5 levels above black. The output
    // pair has no such order and may come out inverted.
    const float black = in(0, 250);
    c.in_black = black / 255.0f;
    c.in_white = in(black + 2.5f, 255.0f) / 255.0f;
    c.gamma = in(0.01f, 9.99f);
    c.out_black = in(0, 255) / 255.0f;
    c.out_white = in(0, 255) / 255.0f;
    return c;
  }
  // 2..19 points at least one level apart in input.
  adjust::Curve curve() {
    const int n = pick(2, 19);
    // Shuffling 0..254, cutting to n and sorting again gives n different inputs in ascending order
    // without having to redraw duplicates.
    std::vector<int> inputs(255);
    for (int i = 0; i < 255; ++i) inputs[static_cast<std::size_t>(i)] = i;
    std::shuffle(inputs.begin(), inputs.end(), rng_);
    inputs.resize(static_cast<std::size_t>(n));
    std::sort(inputs.begin(), inputs.end());
    adjust::Curve c;
    // The added fraction stays below about 0.4, so close neighbours such as 10.4 and 11.0 keep a
    // gap of 0.6, more than the half level within which reading merges points. A larger fraction
    // could make curves come back with fewer points. The highest possible input, 254.4, is still
    // inside the scale.
    for (int x : inputs) c.push_back({(static_cast<float>(x) + in(0, 0.4f)) / 255.0f, in(0, 1)});
    return c;
  }
  adjust::ToneSpace space() { return static_cast<adjust::ToneSpace>(pick(0, 2)); }

 private:
  std::mt19937 rng_;
};

// Draws stay within ranges that reading is expected to leave alone, because a clamped value would
// be reported as a mismatch by compare.
adjust::Adjustment random_of(adjust::Kind kind, Gen& g) {
  using namespace adjust;
  switch (kind) {
    case Kind::BrightnessContrast: return BrightnessContrast{g.in(-150, 150), g.in(-50, 100), g.coin()};
    case Kind::Levels: {
      Levels l;
      l.space = g.space();
      l.master = g.levels();
      for (auto& c : l.per_channel) c = g.levels();
      // Black is randomised for CMYK alone. In the other spaces it keeps its default, which is
      // what compare expects to get back there.
      if (l.space == ToneSpace::Cmyk) l.black = g.levels();
      return l;
    }
    case Kind::Curves: {
      Curves c;
      c.space = g.space();
      c.master = g.curve();
      for (auto& p : c.per_channel) p = g.curve();
      // The coin leaves the default black curve in place about half the time, so both the default
      // and a drawn curve make the round trip.
      if (c.space == ToneSpace::Cmyk && g.coin()) c.black = g.curve();
      return c;
    }
    case Kind::Exposure: return Exposure{g.in(-20, 20), g.in(-0.5f, 0.5f), g.in(0.01f, 9.99f)};
    case Kind::Vibrance: return Vibrance{g.in(-100, 100), g.in(-100, 100)};
    case Kind::HueSaturation: {
      HueSaturation h;
      h.colorize = g.coin();
      // colorize has to be drawn first, as it selects the scale: hue runs over 0..360 with it and
      // -180..180 without, and saturation loses its negative half.
      h.hue = h.colorize ? g.in(0, 360) : g.in(-180, 180);
      h.saturation = h.colorize ? g.in(0, 100) : g.in(-100, 100);
      h.lightness = g.in(-100, 100);
      for (auto& r : h.ranges) {
        r.hue = g.in(-180, 180);
        r.saturation = g.in(-100, 100);
        r.lightness = g.in(-100, 100);
        r.bounds = {g.in(-400, 400), g.in(-400, 400), g.in(-400, 400), g.in(-400, 400)};
        // The four bounds are drawn freely between -400 and 400 and then replaced by their
        // canonical form. Without this step the raw angles would be compared with the normalised
        // ones that reading returns.
        r.bounds = r.canonical_bounds();
      }
      return h;
    }
    case Kind::ColorBalance: {
      ColorBalance c;
      for (auto* t : {&c.shadows, &c.midtones, &c.highlights})
        for (float& v : *t) v = g.in(-100, 100);
      c.preserve_luminosity = g.coin();
      return c;
    }
    case Kind::BlackWhite: {
      BlackWhite b;
      for (float& w : b.weights) w = g.in(-200, 300);
      if (g.coin()) b.tint = g.colour();
      return b;
    }
    case Kind::PhotoFilter: return PhotoFilter{g.colour(), g.in(0, 1), g.coin()};
    case Kind::ChannelMixer: {
      ChannelMixer m;
      for (auto& row : m.matrix)
        for (float& v : row) v = g.in(-2, 2);
      m.monochrome = g.coin();
      return m;
    }
    case Kind::ColorLookup: {
      ColorLookup c;
      c.tetrahedral = g.coin();
      c.dither = g.coin();
      return c;
    }
    case Kind::Invert: return Invert{};
    case Kind::Posterize: return Posterize{static_cast<std::uint32_t>(g.pick(2, 255))};
    case Kind::Threshold: return Threshold{g.in(1.0f / 255.0f, 1.0f)};
    case Kind::GradientMap: {
      GradientMap m;
      const int n = g.pick(2, 64);
      for (int i = 0; i < n; ++i) m.stops.push_back({g.in(0, 1), g.colour()});
      // compare matches stops by index, so the random locations have to be in ascending order
      // before writing. The stable sort keeps stops with equal locations in the order they were
      // drawn.
      std::stable_sort(m.stops.begin(), m.stops.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      m.reverse = g.coin();
      m.dither = g.coin();
      return m;
    }
    case Kind::SelectiveColor: {
      SelectiveColor s;
      s.relative = g.coin();
      for (auto& row : s.adjustments)
        for (float& v : row) v = g.in(-100, 100);
      return s;
    }
    case Kind::Unsupported: break;
  }
  // Reached for Unsupported, which has no settings to randomise.
  return Invert{};
}

// Field-wise comparison within a tolerance: every float of `got` within `tol` of `want`.
class Near {
 public:
  void f(std::string_view what, float want, float got, float tol) {
    // The condition is negated so that a NaN on either side counts as a failure: a comparison with
    // NaN is false. A tolerance of 0 asks for exact equality. Failures are gathered as text so
    // that the caller can print them together with the written JSON.
    if (!(std::fabs(want - got) <= tol)) fails_ += std::string(what) + ": " + std::to_string(want) + " read back as " + std::to_string(got) + "\n";
  }
  template <std::size_t N>
  void arr(std::string_view what, const std::array<float, N>& want, const std::array<float, N>& got, float tol) {
    for (std::size_t i = 0; i < N; ++i) f(what, want[i], got[i], tol);
  }
  void flag(std::string_view what, bool want, bool got) {
    if (want != got) fails_ += std::string(what) + " differs\n";
  }
  void levels(std::string_view what, const adjust::LevelsChannel& w, const adjust::LevelsChannel& g) {
    // Levels are written with two decimals on the 0..255 scale, so rounding moves a value by at
    // most 0.005 levels; the extra 0.0001 leaves room for single precision. Dividing by 255 brings
    // the bound to the stored 0..1 scale. The gamma bound follows the same pattern for three
    // decimals.
    constexpr float kPoint = 0.0051f / 255.0f;
    f(what, w.in_black, g.in_black, kPoint);
    f(what, w.in_white, g.in_white, kPoint);
    f(what, w.gamma, g.gamma, 0.00051f);
    f(what, w.out_black, g.out_black, kPoint);
    f(what, w.out_white, g.out_white, kPoint);
  }
  void curve(std::string_view what, const adjust::Curve& w, const adjust::Curve& g) {
    // Curves of different length are reported and left at that, since the loop below indexes both
    // by the size of the wanted one.
    if (w.size() != g.size()) {
      fails_ += std::string(what) + ": " + std::to_string(w.size()) + " points read back as " + std::to_string(g.size()) + "\n";
      return;
    }
    for (std::size_t i = 0; i < w.size(); ++i) {
      f(what, w[i].input, g[i].input, 0.0051f / 255.0f);
      f(what, w[i].output, g[i].output, 0.0051f / 255.0f);
    }
  }
  const std::string& fails() const { return fails_; }

 private:
  std::string fails_;
};

// Half a byte step plus a little slack. For example 0.5 is written as 128 and read back as
// 0.50196, which is 0.00196 off and just within the bound.
constexpr float kByte = 0.5001f / 255.0f;
const adjust::Curve kIdentityCurve{{0.0f, 0.0f}, {1.0f, 1.0f}};

// The kinds must match before anything else, because the branches dereference get_if on `got`
// without a check. A failed ASSERT leaves this function but not the calling test. Kinds that must
// come back exactly use EXPECT_EQ; those with rounded or unwritten parts go through Near.
void compare(const adjust::Adjustment& want, const adjust::Adjustment& got, Near& n) {
  using namespace adjust;
  ASSERT_EQ(want.kind(), got.kind());
  if (auto* w = want.get_if<BrightnessContrast>()) {
    EXPECT_EQ(*w, *got.get_if<BrightnessContrast>());
  } else if (auto* l = want.get_if<Levels>()) {
    const Levels& r = *got.get_if<Levels>();
    EXPECT_EQ(l->space, r.space);
    // Lab's master is not written: it comes back as the identity.
    n.levels("master", l->space == ToneSpace::Lab ? LevelsChannel{} : l->master, r.master);
    for (std::size_t i = 0; i < 3; ++i) n.levels("channel", l->per_channel[i], r.per_channel[i]);
    n.levels("black", l->black, r.black);
  } else if (auto* c = want.get_if<Curves>()) {
    const Curves& r = *got.get_if<Curves>();
    EXPECT_EQ(c->space, r.space);
    // As with Levels, the master curve has no key in Lab, so the identity is expected whatever was
    // drawn.
    n.curve("master", c->space == ToneSpace::Lab ? kIdentityCurve : c->master, r.master);
    for (std::size_t i = 0; i < 3; ++i) n.curve("channel", c->per_channel[i], r.per_channel[i]);
    n.curve("black", c->black, r.black);
  } else if (auto* e = want.get_if<Exposure>()) {
    EXPECT_EQ(*e, *got.get_if<Exposure>());
  } else if (auto* v = want.get_if<Vibrance>()) {
    EXPECT_EQ(*v, *got.get_if<Vibrance>());
  } else if (auto* h = want.get_if<HueSaturation>()) {
    const HueSaturation& r = *got.get_if<HueSaturation>();
    n.flag("colorize", h->colorize, r.colorize);
    n.f("hue", h->hue, r.hue, 0);
    n.f("saturation", h->saturation, r.saturation, 0);
    n.f("lightness", h->lightness, r.lightness, 0);
    for (std::size_t i = 0; i < 6; ++i) {
      n.f("range hue", h->ranges[i].hue, r.ranges[i].hue, 0);
      n.f("range saturation", h->ranges[i].saturation, r.ranges[i].saturation, 0);
      n.f("range lightness", h->ranges[i].lightness, r.ranges[i].lightness, 0);
      n.arr("range bounds", h->ranges[i].bounds, r.ranges[i].bounds, 1e-3f);
    }
  } else if (auto* b = want.get_if<ColorBalance>()) {
    EXPECT_EQ(*b, *got.get_if<ColorBalance>());
  } else if (auto* bw = want.get_if<BlackWhite>()) {
    const BlackWhite& r = *got.get_if<BlackWhite>();
    n.arr("weights", bw->weights, r.weights, 0);
    n.flag("tint", bw->tint.has_value(), r.tint.has_value());
    if (bw->tint && r.tint) n.arr("tint colour", *bw->tint, *r.tint, kByte);
  } else if (auto* p = want.get_if<PhotoFilter>()) {
    const PhotoFilter& r = *got.get_if<PhotoFilter>();
    n.arr("colour", p->color, r.color, kByte);
    // The bound is half of a tenth of a percent, 0.0005, plus slack. The mixer rows below, also
    // written as percentages, have the same bound.
    n.f("density", p->density, r.density, 0.000501f);
    n.flag("preserve", p->preserve_luminosity, r.preserve_luminosity);
  } else if (auto* m = want.get_if<ChannelMixer>()) {
    const ChannelMixer& r = *got.get_if<ChannelMixer>();
    n.flag("monochrome", m->monochrome, r.monochrome);
    for (std::size_t i = 0; i < 3; ++i) n.arr("row", m->matrix[i], r.matrix[i], 0.000501f);
  } else if (auto* lk = want.get_if<ColorLookup>()) {
    const ColorLookup& r = *got.get_if<ColorLookup>();
    n.flag("tetrahedral", lk->tetrahedral, r.tetrahedral);
    n.flag("dither", lk->dither, r.dither);
  } else if (auto* q = want.get_if<Posterize>()) {
    EXPECT_EQ(*q, *got.get_if<Posterize>());
  } else if (auto* t = want.get_if<Threshold>()) {
    n.f("level", t->level, got.get_if<Threshold>()->level, kByte);
  } else if (auto* gm = want.get_if<GradientMap>()) {
    const GradientMap& r = *got.get_if<GradientMap>();
    ASSERT_EQ(gm->stops.size(), r.stops.size());
    for (std::size_t i = 0; i < r.stops.size(); ++i) {
      n.f("location", gm->stops[i].first, r.stops[i].first, 0);
      n.arr("stop colour", gm->stops[i].second, r.stops[i].second, kByte);
    }
    n.flag("reverse", gm->reverse, r.reverse);
    n.flag("dither", gm->dither, r.dither);
  } else if (auto* s = want.get_if<SelectiveColor>()) {
    EXPECT_EQ(*s, *got.get_if<SelectiveColor>());
  } else {
    EXPECT_EQ(want, got);
  }
}

TEST(AdjustToParams, RandomSettingsOfEveryKindReadBackWithinTheirWrittenPrecision) {
  Gen g(20261219);
  const std::size_t rounds = brevanto::testing::scaled(60, 6);
  // The bound stops one short of kKindCount and so leaves out the last kind. kKindIds is indexed
  // by the numeric value of Kind, so the table and the enum must keep the same order.
  for (std::size_t k = 0; k + 1 < adjust::kKindCount; ++k) {
    const auto kind = static_cast<adjust::Kind>(k);
    const std::string_view id = adjust_params::kKindIds[k];
    for (std::size_t round = 0; round < rounds; ++round) {
      const adjust::Adjustment a = random_of(kind, g);
      const json::Value written = adjust_params::to_params(a);
      // The mode passed is RGB for all settings, yet Levels and Curves drawn in another space must
      // come back in it: the space has to travel in the written parameters.
      auto back = adjust_params::from_params(id, written, std::nullopt, ColorMode::Rgb);
      ASSERT_TRUE(back) << id << ": " << back.error().message() << "\n" << json::write_compact(written);
      // A new Near for each round keeps the report to the settings whose JSON is printed with it.
      Near n;
      compare(a, *back, n);
      ASSERT_TRUE(n.fails().empty()) << id << ":\n" << n.fails() << json::write_compact(written);
    }
  }
}

// Every number key with a range in its kind's record (the summary's range) is clamped to
// that range when read: a value beyond either end reads as that end, one within it not.
TEST(AdjustToParams, EveryRangedKeyIsClampedToItsRecordsRange) {
  // Counts the keys actually checked, so that the test can't pass because the schemas offered no
  // ranged field. The check at the end asks for at least 20.
  std::size_t keys = 0;
  for (std::size_t k = 0; k < adjust_params::kKindIds.size(); ++k) {
    const std::string_view id = adjust_params::kKindIds[k];
    const commands::ParamSchema* schema = adjust_records::settings_schema(static_cast<adjust::Kind>(k));
    ASSERT_NE(schema, nullptr) << id;
    for (const commands::ParamField& field : schema->fields) {
      if (field.kind != commands::ParamField::Kind::Number || !field.min || !field.max) continue;
      SCOPED_TRACE(std::string(id) + " " + std::string(field.name));
      ++keys;
      // The key alone, beside the first word of each word key (Selective Color's inks act on
      // the range "colors" names).
      auto read = [&](double v) {
        json::Object params{{std::string(field.name), json::Value(v)}};
        for (const commands::ParamField& words : schema->fields)
          if (words.kind == commands::ParamField::Kind::Words)
            params.emplace(std::string(words.name), json::Value(std::string(words.words.front())));
        auto a = adjust_params::from_params(id, json::Value(std::move(params)), std::nullopt, ColorMode::Rgb);
        EXPECT_TRUE(a) << v;
        return a ? *a : adjust::Adjustment(adjust::Invert{});
      };
      // Going a whole span past each end is clearly out of range: for 0..255 the values tried are
      // 510 and -255.
      const double span = *field.max - *field.min;
      EXPECT_TRUE(read(*field.max + span) == read(*field.max));
      EXPECT_TRUE(read(*field.min - span) == read(*field.min));
      // Without this check a key that reading ignores would pass the two above, since all its
      // reads would be equal.
      EXPECT_FALSE(read(*field.min) == read(*field.max));
    }
  }
  EXPECT_GE(keys, 20u);
}

}  // namespace adjust_to_params_test
}  // namespace brevanto
