// Fill descriptors ("SoCo", "GdFl", "PtFl") and gradient descriptors ("Grdn"): the edge
// cases of reading and writing as tables, and the round trip from a fill to its block
// bytes and back for every fill kind and gradient style.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "io/psd/blocks.hpp"
#include "psd/descriptor.hpp"

namespace brevanto {
namespace psd_fill_desc_test {

using psd::Descriptor;
using psd::Value;
namespace bl = io::blocks;
using effects::GradientStyle;

// Components run from 0 to 1. Color holds four values whatever its mode, so the fourth, which RGB
// has no use for, is fixed at 0.
Color rgb(float r, float g, float b, float a = 1.0f) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a}; }
// Channels here are on the descriptor's 0 to 255 scale, unlike rgb() above: rgb_obj(255, 51, 0)
// must read back as rgb(1, 0.2f, 0), since 51 / 255 is 0.2.
Value rgb_obj(double r, double g, double b) {
  return Value::obj(Descriptor::create("RGBC").with("Rd  ", Value::dbl(r)).with("Grn ", Value::dbl(g)).with("Bl  ", Value::dbl(b)));
}
// The location counts in 4096ths of the gradient's length and the midpoint in percent, so loc 2048
// reads as position 0.5 and mid 25 as 0.25. A midpoint of 50 is the neutral value.
Value clrt(Value color, std::int32_t loc, std::int32_t mid) {
  return Value::obj(Descriptor::create("Clrt")
                        .with("Clr ", std::move(color))
                        .with("Type", Value::enumerated("Clry", "UsrS"))
                        .with("Lctn", Value::integer(loc))
                        .with("Mdpn", Value::integer(mid)));
}
// Opacity is in percent and the location is on the same 4096 scale as a colour stop: trns(50,
// 1024) reads as an opacity of 0.5 at position 0.25.
Value trns(double opacity, std::int32_t loc, std::int32_t mid = 50) {
  return Value::obj(Descriptor::create("TrnS")
                        .with("Opct", Value::unit_float("#Prc", opacity))
                        .with("Lctn", Value::integer(loc))
                        .with("Mdpn", Value::integer(mid)));
}
// The smoothness, intr, is also on the 4096 scale, so 1024 reads as 0.25. The name and type items
// that the writer puts first are left out, so the reading tests also hold the reader to managing
// without them.
Descriptor grdn(std::vector<Value> colors, std::vector<Value> transparency = {}, double intr = 0) {
  return Descriptor::create("Grdn")
      .with("Intr", Value::dbl(intr))
      .with("Clrs", Value::list(std::move(colors)))
      .with("Trns", Value::list(std::move(transparency)));
}
// The helper returns a value, so it can only use EXPECT, not ASSERT. When no fill comes back it
// hands on a default gradient, and the caller's own comparison still runs and reports the row's
// name.
Fill::Gradient gradient_of(const Descriptor& d) {
  const auto f = bl::fill_from_desc("GdFl", d);
  EXPECT_TRUE(f && std::holds_alternative<Fill::Gradient>(f->value));
  return f ? std::get<Fill::Gradient>(f->value) : Fill::Gradient{};
}
const Value* item(const Descriptor& d, const char* key) { return d.get(key); }

// Black to white is both the gradient the reader must fall back to when no stops can be read and a
// plain input for the writing tests.
const ColorStops kBlackWhite{{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};

// Each row holds only the items it is about, and bad items fall back one at a time. An angle of
// 1e39 is too large for a float (the limit is about 3.4e38), so the default angle stays. In the
// row with a horizontal offset of -1e300, that axis becomes 0 while the vertical 20 percent still
// reads as 0.2. A flag stored as a number is not converted but takes its default, whereas an angle
// stored as an integer is accepted.
TEST(PsdFillDescriptors, ReadingGradientFills) {
  // The result expected for a descriptor with no items: angle 90, black to white stops, and the
  // remaining fields as Fill::Gradient initialises them.
  Fill::Gradient defaults;
  defaults.angle = 90;
  defaults.stops = kBlackWhite;
  struct Case {
    const char* what;
    Descriptor d;
    Fill::Gradient want;
  };
  // Each call changes a fresh copy of the defaults, so one row's changes can't leak into another's
  // expected value.
  const auto with = [&](auto change) {
    Fill::Gradient g = defaults;
    change(g);
    return g;
  };
  const auto g2 = [] { return Value::obj(grdn({clrt(rgb_obj(255, 0, 0), 0, 50), clrt(rgb_obj(0, 0, 255), 4096, 50)})); };
  // Expected for red at 0 and blue at 4096. Both midpoints there are 50, so the expected gradient
  // has an empty midpoint list, not one holding 0.5.
  const ColorStops red_blue{{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}};
  const std::vector<Case> cases = {
      {"no items: all defaults", Descriptor::create("null"), defaults},
      {"angle as text", Descriptor::create("null").with("Angl", Value::text_nul("x")), defaults},
      {"angle as a long", Descriptor::create("null").with("Angl", Value::integer(45)), with([](auto& g) { g.angle = 45; })},
      {"angle beyond a float's range", Descriptor::create("null").with("Angl", Value::unit_float("#Ang", 1e39)), defaults},
      {"angle NaN", Descriptor::create("null").with("Angl", Value::dbl(std::nan(""))), defaults},
      {"scale infinite and offset beyond a float's range",
       Descriptor::create("null")
           .with("Scl ", Value::unit_float("#Prc", std::numeric_limits<double>::infinity()))
           .with("Ofst", Value::obj(Descriptor::create("Pnt ").with("Hrzn", Value::dbl(-1e300)).with("Vrtc", Value::dbl(20)))),
       with([](auto& g) { g.offset = {0.0f, 0.2f}; })},
      {"align as a number reads set, reverse as a number reads clear",
       Descriptor::create("null").with("Algn", Value::dbl(0)).with("Rvrs", Value::dbl(1)), defaults},
      {"align false, reverse and dither true",
       Descriptor::create("null").with("Algn", Value::boolean(false)).with("Rvrs", Value::boolean(true)).with("Dthr", Value::boolean(true)),
       with([](auto& g) { g.align = false, g.reverse = true, g.dither = true; })},
      {"Dmnd as a long id",
       Descriptor::create("null").with("Type", Value{Value::Enumerated{psd::Id::of("GrdT"), psd::Id{psd::Id::Form::String, {'D', 'm', 'n', 'd'}}}}),
       with([](auto& g) { g.style = GradientStyle::Diamond; })},
      {"unknown style", Descriptor::create("null").with("Type", Value::enumerated("GrdT", "Xxxx")), defaults},
      {"scale and offset",
       Descriptor::create("null")
           .with("Scl ", Value::unit_float("#Prc", 150))
           .with("Ofst", Value::obj(Descriptor::create("Pnt ").with("Hrzn", Value::unit_float("#Prc", 10)).with("Vrtc", Value::dbl(-20)))),
       with([](auto& g) { g.scale = 1.5f, g.offset = {0.1f, -0.2f}; })},
      {"offset not an object", Descriptor::create("null").with("Ofst", Value::dbl(3)), defaults},
      {"two plain stops, midpoints 50",
       Descriptor::create("null").with("Grad", g2()), with([&](auto& g) { g.stops = red_blue; })},
      {"Clrs not a list",
       Descriptor::create("null").with("Grad", Value::obj(Descriptor::create("Grdn").with("Clrs", Value::dbl(1)))), defaults},
      {"stops sorted, a text colour dropped with its midpoint",
       Descriptor::create("null").with(
           "Grad", Value::obj(grdn({clrt(rgb_obj(0, 0, 255), 4096, 30), clrt(Value::text_nul("x"), 1000, 80),
                                    clrt(rgb_obj(255, 0, 0), 0, 50), clrt(rgb_obj(0, 255, 0), 2048, 25)}))),
       with([](auto& g) {
         // The stored order is 4096, 1000, 0, 2048. The entry at 1000 has text for a colour and
         // goes, and the others are sorted and divided by 4096.
         g.stops = {{0.0f, rgb(1, 0, 0)}, {0.5f, rgb(0, 1, 0)}, {1.0f, rgb(0, 0, 1)}};
         // There is one midpoint per gap, taken from the stop that ends the gap: green's 25 and
         // blue's 30. Red's 50 has no gap before it, and the dropped entry's 80 must not shift
         // onto a neighbour.
         g.midpoints = {0.25f, 0.3f};
       })},
      {"transparency all 100 percent",
       Descriptor::create("null").with("Grad", Value::obj(grdn({clrt(rgb_obj(255, 0, 0), 0, 50), clrt(rgb_obj(0, 0, 255), 4096, 50)},
                                                               {trns(100, 0), trns(100, 4096)}))),
       with([&](auto& g) { g.stops = red_blue; })},
      {"one transparency stop at 50 percent",
       Descriptor::create("null").with("Grad", Value::obj(grdn({clrt(rgb_obj(255, 0, 0), 0, 50), clrt(rgb_obj(0, 0, 255), 4096, 50)},
                                                               {trns(50, 1024)}))),
       with([&](auto& g) {
         g.stops = red_blue;
         // A lone transparency stop is kept as it is, 1024 / 4096 and 50 percent. By contrast, the
         // row above, with every stop at 100 percent, must give no opacity stops at all.
         g.opacity_stops = {{0.25f, 0.5f}};
       })},
  };
  // Whole gradients are compared, so a row also fails if reading its items disturbs a field it
  // doesn't mention.
  for (const Case& c : cases) EXPECT_EQ(gradient_of(c.d), c.want) << c.what;
}

TEST(PsdFillDescriptors, GradientFillsThatAreBaked) {
  struct Case {
    const char* what;
    Descriptor d;
    // True when the two stored stops must come back as 97 sampled ones. Smoothness above 0, a
    // "Perc" or "Lnr " method, or Lab colours each cause it; a shaped midpoint alone does not.
    bool baked;
  };
  // The colours, locations and midpoints stay fixed, so a change in the stop count can only come
  // from the smoothness or from the "gs99" item added beside it.
  const auto two = [](double intr) {
    return Value::obj(grdn({clrt(rgb_obj(255, 0, 0), 0, 50), clrt(rgb_obj(0, 0, 255), 4096, 50)}, {}, intr));
  };
  // Both Lab stops use this same colour, so the baking in that row is decided by the kind of
  // colour and not by a difference between the two ends.
  const Value lab = Value::obj(Descriptor::create("LbCl").with("Lmnc", Value::dbl(50)).with("A   ", Value::dbl(10)).with("B   ", Value::dbl(0)));
  const std::vector<Case> cases = {
      {"smoothness 0", Descriptor::create("null").with("Grad", two(0)), false},
      {"smoothness 4096", Descriptor::create("null").with("Grad", two(4096)), true},
      {"perceptual", Descriptor::create("null").with("Grad", two(0)).with("gs99", Value::enumerated("gs99", "Perc")), true},
      {"linear", Descriptor::create("null").with("Grad", two(0)).with("gs99", Value::enumerated("gs99", "Lnr ")), true},
      {"classic by name", Descriptor::create("null").with("Grad", two(0)).with("gs99", Value::enumerated("gs99", "Gcls")), false},
      {"two Lab stops", Descriptor::create("null").with("Grad", Value::obj(grdn({clrt(lab, 0, 50), clrt(lab, 4096, 50)}))), true},
      {"a shaped midpoint is kept, not baked",
       Descriptor::create("null").with("Grad", Value::obj(grdn({clrt(rgb_obj(255, 0, 0), 0, 50), clrt(rgb_obj(0, 0, 255), 4096, 20)}))),
       false},
  };
  for (const Case& c : cases) {
    const Fill::Gradient g = gradient_of(c.d);
    EXPECT_EQ(g.stops.size(), c.baked ? 97u : 2u) << c.what;
    // Midpoints are checked on baked rows only, because the shaped midpoint row is meant to keep
    // its own.
    if (c.baked) {
      EXPECT_TRUE(g.midpoints.empty()) << c.what;
    }
  }
  // Perceptual colour stops, but opacity stops still baked by the classic method: a
  // transparency ramp with no midpoint shift and no smoothness stays as stored.
  const auto g = gradient_of(Descriptor::create("null")
                                 .with("Grad", Value::obj(grdn({clrt(rgb_obj(255, 0, 0), 0, 50), clrt(rgb_obj(0, 0, 255), 4096, 50)},
                                                               {trns(100, 0), trns(20, 4096)})))
                                 .with("gs99", Value::enumerated("gs99", "Perc")));
  EXPECT_EQ(g.stops.size(), 97u);
  // The floats are compared exactly: 100 and 20 percent must become 1.0f and 0.2f, at the stored
  // ends.
  EXPECT_EQ(g.opacity_stops, (std::vector<std::pair<float, float>>{{0.0f, 1.0f}, {1.0f, 0.2f}}));
  // A smoothed gradient bakes its opacity stops too.
  const auto s = gradient_of(Descriptor::create("null").with(
      "Grad", Value::obj(grdn({clrt(rgb_obj(255, 0, 0), 0, 50), clrt(rgb_obj(0, 0, 255), 4096, 50)}, {trns(100, 0), trns(20, 4096)}, 2048))));
  // These are the same two transparency stops as above. A smoothness of 2048, half of the 4096
  // scale, bakes them, where the perceptual method left them alone.
  EXPECT_EQ(s.opacity_stops.size(), 97u);
}

TEST(PsdFillDescriptors, ReadingSolidAndPatternFills) {
  struct Case {
    const char* what;
    const char* key;
    Descriptor d;
    // Empty when the descriptor gives no fill. A solid needs a colour the reader can use, while a
    // pattern without its items still gives a default pattern.
    std::optional<Fill> want;
  };
  Fill::Pattern pdef;
  const std::vector<Case> cases = {
      {"solid", "SoCo", Descriptor::create("null").with("Clr ", rgb_obj(255, 51, 0)), Fill{Fill::Solid{rgb(1, 0.2f, 0)}}},
      {"solid of an HSB colour", "SoCo",
       Descriptor::create("null").with("Clr ", Value::obj(Descriptor::create("HSBC").with("H   ", Value::dbl(1)))), std::nullopt},
      {"solid colour as text", "SoCo", Descriptor::create("null").with("Clr ", Value::text_nul("red")), std::nullopt},
      {"another key", "vscg", Descriptor::create("null").with("Clr ", rgb_obj(255, 51, 0)), std::nullopt},
      {"empty pattern", "PtFl", Descriptor::create("null"), Fill{pdef}},
      {"pattern reference as text", "PtFl", Descriptor::create("null").with("Ptrn", Value::text_nul("x")), Fill{pdef}},
      {"pattern", "PtFl",
       Descriptor::create("null")
           .with("Scl ", Value::unit_float("#Prc", 50))
           .with("Ptrn", Value::obj(bl::pattern_ref_desc("Dots", "abc-1")))
           .with("Angl", Value::integer(30))
           .with("Algn", Value::boolean(false))
           .with("phase", Value::obj(Descriptor::create("Pnt ").with("Hrzn", Value::dbl(12.5)).with("Vrtc", Value::dbl(-3)))),
       Fill{Fill::Pattern{"Dots", 0.5f, "abc-1", 30, false, {12.5f, -3}}}},
  };
  // The key alone picks the kind of fill: the "vscg" row holds the same descriptor as the first
  // solid row and still gives nothing. In the last row the scale is a percentage, 50 becoming 0.5,
  // but the phase of 12.5 is taken as it stands.
  for (const Case& c : cases) EXPECT_EQ(bl::fill_from_desc(c.key, c.d), c.want) << c.what;
}

TEST(PsdFillDescriptors, Writing) {
  // A gradient with offset (0, 0) and align set: no "Ofst", no "Algn", no "Rvrs", "Dthr".
  Fill::Gradient g;
  g.stops = kBlackWhite;
  // The pair is not const because std::tie assigns the later results to the same two names.
  auto [key, d] = bl::fill_to_desc(Fill{g});
  EXPECT_EQ(key, "GdFl");
  EXPECT_TRUE(d.class_id.is("null"));
  EXPECT_TRUE(d.name.units.empty());
  std::vector<std::string> keys;
  for (const auto& it : d.items) keys.emplace_back(it.key.bytes.begin(), it.key.bytes.end());
  // The keys are gathered in item order, so this fixes the order of writing as well as which items
  // appear.
  EXPECT_EQ(keys, (std::vector<std::string>{"Angl", "Type", "Scl ", "Grad"}));
  // Offset (0.1, 0): "Ofst" holds 10 and 0 percent.
  g.offset = {0.1f, 0.0f};
  // Clearing align makes "Algn" appear, so only the value that differs from the default is
  // written.
  g.align = false;
  std::tie(key, d) = bl::fill_to_desc(Fill{g});
  ASSERT_NE(item(d, "Ofst"), nullptr);
  const Descriptor* o = item(d, "Ofst")->object();
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->class_id.is("Pnt "));
  ASSERT_NE(o->get("Hrzn")->as<Value::UnitFloat>(), nullptr);
  // The product is taken in float, where 0.1f * 100.0f rounds to exactly 10. Multiplying in double
  // would give about 10.00000015 and this exact comparison would fail.
  EXPECT_EQ(o->get("Hrzn")->as<Value::UnitFloat>()->v, static_cast<double>(0.1f * 100.0f));
  EXPECT_EQ(o->get("Hrzn")->as<Value::UnitFloat>()->unit, psd::code("#Prc"));
  EXPECT_EQ(o->get("Vrtc")->as<Value::UnitFloat>()->v, 0.0);
  ASSERT_NE(item(d, "Algn"), nullptr);
  EXPECT_FALSE(item(d, "Algn")->as<Value::Boolean>()->v);
  // A pattern with angle 0 and no id: no "Angl", no "Idnt"; phase unscaled.
  Fill::Pattern p{"Dots", 1.0f, "", 0.0f, true, {12.5f, -3.0f}};
  std::tie(key, d) = bl::fill_to_desc(Fill{p});
  EXPECT_EQ(key, "PtFl");
  EXPECT_EQ(d.get("Angl"), nullptr);
  EXPECT_EQ(d.get("Ptrn")->object()->get("Idnt"), nullptr);
  EXPECT_EQ(d.get("Ptrn")->object()->get("Nm  ")->as<Value::Text>()->s, psd::UnicodeString::new_nul("Dots"));
  // Asking for a Double fixes the type too: the phase is stored as plain doubles, where "Ofst"
  // uses unit floats in percent.
  EXPECT_EQ(d.get("phase")->object()->get("Hrzn")->as<Value::Double>()->v, 12.5);
  EXPECT_EQ(d.get("phase")->object()->get("Vrtc")->as<Value::Double>()->v, -3.0);
  // Taking the last item also requires "phase" to be written last. It has five characters, so it
  // can't be a four-character code.
  EXPECT_EQ(d.items.back().key.form, psd::Id::Form::String);  // "phase" is a long id
}

TEST(PsdGradientDescriptors, Writing) {
  const auto mdpn = [](const Descriptor& g) {
    std::vector<std::int32_t> out;
    for (const Value& v : g.get("Clrs")->as<Value::List>()->values) out.push_back(v.object()->get("Mdpn")->as<Value::Integer>()->v);
    return out;
  };
  const auto lctn = [](const Descriptor& g, const char* list) {
    std::vector<std::int32_t> out;
    for (const Value& v : g.get(list)->as<Value::List>()->values) out.push_back(v.object()->get("Lctn")->as<Value::Integer>()->v);
    return out;
  };
  struct Case {
    const char* what;
    ColorStops stops;
    std::vector<float> mids;
    // The first stop is always expected to carry 50, since no gap ends there; mids[0] goes on the
    // second stop. So {0.02f} is expected as {50, 5}, its 2 percent being raised to 5.
    std::vector<std::int32_t> want_mdpn, want_lctn;
  };
  // Stored from end to start, to show when the writer sorts. A midpoint belongs to a gap between
  // neighbours, so giving midpoints puts the stops in position order, and giving none leaves them
  // as stored.
  const ColorStops rev{{1.0f, rgb(1, 1, 1)}, {0.0f, rgb(0, 0, 0)}};
  // In the last row 1.5 / 4096 is exact in a float, 4096 being a power of two. Scaled back it is a
  // true half, and truncating it would give 1 instead of 2.
  const std::vector<Case> cases = {
      {"midpoint 0.02 clamped to 5", kBlackWhite, {0.02f}, {50, 5}, {0, 4096}},
      {"midpoint 0.5", kBlackWhite, {0.5f}, {50, 50}, {0, 4096}},
      {"no midpoints: stored order kept", rev, {}, {50, 50}, {4096, 0}},
      {"midpoints: sorted", rev, {0.3f}, {50, 30}, {0, 4096}},
      {"a half rounds away from zero", {{1.5f / 4096.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}}, {}, {50, 50}, {2, 4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Descriptor g = bl::gradient_desc_with(c.stops, {}, c.mids);
    EXPECT_EQ(mdpn(g), c.want_mdpn);
    EXPECT_EQ(lctn(g, "Clrs"), c.want_lctn);
  }
  // The form: name, type, smoothness, stops.
  const Descriptor g = bl::gradient_desc_with({{0.0f, rgb(1, 0, 0, 1.0f)}, {1.0f, rgb(0, 0, 1, 0.25f)}}, {}, {});
  std::vector<std::string> keys;
  for (const auto& it : g.items) keys.emplace_back(it.key.bytes.begin(), it.key.bytes.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"Nm  ", "GrdF", "Intr", "Clrs", "Trns"}));
  EXPECT_TRUE(g.class_id.is("Grdn"));
  EXPECT_EQ(g.get("Nm  ")->as<Value::Text>()->s, psd::UnicodeString::new_nul("Custom"));
  // No opacity stops: one transparency stop per colour stop from its alpha.
  std::vector<double> op;
  for (const Value& v : g.get("Trns")->as<Value::List>()->values) op.push_back(v.object()->get("Opct")->as<Value::UnitFloat>()->v);
  EXPECT_EQ(op, (std::vector<double>{100, 25}));
  // Opacity stops given: in their stored order.
  const Descriptor h = bl::gradient_desc_with(kBlackWhite, std::vector<std::pair<float, float>>{{1.0f, 0.5f}, {0.0f, 1.0f}}, {});
  EXPECT_EQ(lctn(h, "Trns"), (std::vector<std::int32_t>{4096, 0}));
}

TEST(PsdGradientDescriptors, RawStops) {
  // The last two colour entries are unusable, one an object with no items and the other a bare
  // number. Red's midpoint of 70 is there to show that the first stop's value is ignored.
  const Descriptor g = grdn({clrt(rgb_obj(0, 0, 255), 4096, 30), clrt(rgb_obj(255, 0, 0), 0, 70), clrt(rgb_obj(0, 255, 0), 2048, 25),
                             Value::obj(Descriptor::create("Clrt")), Value::dbl(3)},
                            {trns(40, 4096), Value::obj(Descriptor::create("TrnS")), trns(80, 0)}, 1024);
  const bl::RawStops r = bl::gradient_stops_raw(g.items);
  EXPECT_EQ(r.stops, (ColorStops{{0.0f, rgb(1, 0, 0)}, {0.5f, rgb(0, 1, 0)}, {1.0f, rgb(0, 0, 1)}}));
  // Green's 25 and blue's 30, in sorted order. Neither red's 70 nor anything from the two unusable
  // entries may show up here.
  EXPECT_EQ(r.midpoints, (std::vector<float>{0.25f, 0.3f}));
  EXPECT_EQ(r.smoothness, 0.25f);
  // Transparency is treated differently from colour here: the stored order is kept, and the entry
  // with no items is not dropped but reads as full opacity at position 0, the middle pair.
  EXPECT_EQ(r.opacity_stops, (std::vector<std::pair<float, float>>{{1.0f, 0.4f}, {0.0f, 1.0f}, {0.0f, 0.8f}}));
}

// fill_to_desc, the block's bytes, parse_fill: the same fill, for every kind and style.
TEST(PsdFillDescriptors, RoundTripIsTheIdentity) {
  // Fills are compared exactly after the trip, so new values must survive the change of scale. The
  // second pattern has an empty id and angle 0, items the writer leaves out, so it relies on the
  // reader's defaults matching them.
  std::vector<Fill> fills = {
      Fill{Fill::Solid{rgb(0.2f, 0.4f, 0.6f)}},
      Fill{Fill::Solid{Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1.0f}}},
      Fill{Fill::Solid{Color{ColorMode::Grayscale, {0.25f, 0, 0, 0}, 1.0f}}},
      Fill{Fill::Pattern{"Dots", 0.5f, "id-7", 30.0f, false, {12.5f, -3.0f}}},
      Fill{Fill::Pattern{"Bricks", 2.0f, "", 0.0f, true, {0.0f, 0.0f}}},
  };
  for (const GradientStyle style : {GradientStyle::Linear, GradientStyle::Radial, GradientStyle::Angle,
                                    GradientStyle::Reflected, GradientStyle::Diamond}) {
    Fill::Gradient g;
    // Three stops make two gaps, enough for the two midpoints of the linear case. Position 0.25 is
    // exactly 1024 of 4096.
    g.stops = {{0.0f, rgb(1, 0, 0)}, {0.25f, rgb(0, 1, 0)}, {1.0f, rgb(0, 0, 1)}};
    g.angle = -30.0f;
    g.scale = 0.75f;
    g.style = style;
    // Each option leaves its usual value for one style only, so a failure under that style points
    // to that option.
    g.reverse = style == GradientStyle::Radial;
    g.dither = style == GradientStyle::Angle;
    g.align = style != GradientStyle::Reflected;
    g.offset = style == GradientStyle::Diamond ? std::pair{0.25f, -0.5f} : std::pair{0.0f, 0.0f};
    g.midpoints = style == GradientStyle::Linear ? std::vector<float>{0.25f, 0.75f} : std::vector<float>{};
    // The angle style goes without opacity stops. The writer then makes transparency stops from
    // the colours' alphas, all 1, and the reader must turn those 100 percent stops back into none.
    if (style != GradientStyle::Angle) g.opacity_stops = {{0.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}};
    fills.emplace_back(std::move(g));
  }
  for (const Fill& f : fills) {
    SCOPED_TRACE(to_string(f));
    const auto [key, d] = bl::fill_to_desc(f);
    // The descriptor is wrapped with version 16, which comes first in the bytes as 0, 0, 0, 16.
    const psd::Bytes data = psd::VersionedDescriptor{16, d}.to_bytes();
    EXPECT_EQ(bl::parse_fill(key, data), f);
  }
  // A valid version followed by a single byte, so the descriptor is cut short. The parser must
  // return nothing, not a partly filled fill.
  EXPECT_EQ(bl::parse_fill("SoCo", psd::Bytes{0, 0, 0, 16, 1}), std::nullopt);
}

}  // namespace psd_fill_desc_test
}  // namespace brevanto
