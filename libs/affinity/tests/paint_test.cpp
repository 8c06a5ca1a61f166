// Colours, fills and strokes read from hand-built object graphs: the edge cases of each.
#include <gtest/gtest.h>

#include <cstring>

#include "affinity/model.hpp"
#include "bytes_builder.hpp"

namespace brevanto::affinity::paint_test {
namespace {

// A stream built object by object; fields refer to each other by index.
struct Graph {
  Stream s;
  // Returns the new object's index, which ref() turns into a reference; an object is therefore
  // added before those that point to it, unless the index is worked out ahead as in Strokes.
  std::size_t add(const char* cls, std::vector<Field> fields) {
    Object o;
    o.class_ = tag(cls);
    o.classes = {o.class_};
    o.fields = std::move(fields);
    s.objects.push_back(std::move(o));
    return s.objects.size() - 1;
  }
};

Field f(const char* t, Value v) { return Field{tag(t), std::move(v)}; }
Value ref(std::size_t i) { return value::Ref{static_cast<std::uint32_t>(i)}; }
Value floats(std::vector<double> v) { return value::Floats{std::move(v)}; }

struct Fixture {
  // Declared before arc because members are initialised in order and arc is opened from these
  // bytes.
  testing::Bytes bytes = testing::container_of({});
  container::Archive arc = *container::Archive::open(bytes, 1, 1);
};

TEST(AfFilePaint, Colours) {
  Fixture fx;
  Graph g;
  // One component short of the four that HSLA needs, so no colour comes back; GRAY below is
  // complete with two.
  const auto hsl3 = g.add("HSLA", {f("_col", floats({0.5, 1, 0.5}))});
  const auto hsl = g.add("HSLA", {f("_col", floats({-0.25, 1, 0.5, 2}))});
  // Four 16-bit values: full scale gives L 100, zero gives a = -128, full scale gives b = 127 and
  // alpha 1.
  std::vector<std::uint8_t> lab = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const auto laba = g.add("LABA", {f("_col", value::Bytes{lab})});
  // Red above 1 is kept as 1.5, while alpha 1.5 is brought down to 1.
  const auto rgba = g.add("RGBA", {f("_col", floats({1.5, 0, 0, 1.5}))});
  const auto reg = g.add("RegC", {});
  const auto grey = g.add("GRAY", {f("_col", floats({0.5, 0.25}))});
  const auto other = g.add("XXXX", {});
  // These fractions are exact in binary, so the float bytes widen to doubles that compare equal
  // without a tolerance.
  float packed[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::vector<std::uint8_t> raw(16);
  std::memcpy(raw.data(), packed, 16);
  const auto bytes = g.add("RGBA", {f("_col", value::Bytes{raw})});
  const auto spot_end = g.add("Pant", {});
  const auto spot = g.add("Pant", {f("srgb", ref(spot_end)), f("base", ref(rgba))});
  Reader r{g.s, fx.arc, {}, 0, {}, 72, 0, 1u << 30};
  EXPECT_FALSE(paint::color(r, hsl3));
  const auto h = paint::color(r, hsl);
  ASSERT_TRUE(h);
  EXPECT_NEAR(h->components[0], 0.5, 1e-12);  // hue -0.25 is 0.75: (0.5, 0, 1)
  EXPECT_NEAR(h->components[1], 0.0, 1e-12);
  EXPECT_NEAR(h->components[2], 1.0, 1e-12);
  // Alpha was given as 2 and is limited to 1.
  EXPECT_EQ(h->components[3], 1.0);
  const auto cyan = paint::hsl(0.5, 1, 0.5);
  EXPECT_EQ(cyan, (std::array<double, 3>{0, 1, 1}));
  EXPECT_EQ(paint::color(r, laba), (Colour{3, {100, -128, 127, 1, 0}}));
  EXPECT_EQ(paint::color(r, rgba), (Colour{0, {1.5, 0, 0, 1, 0}}));
  EXPECT_EQ(paint::color(r, reg), (Colour{1, {1, 1, 1, 1, 1}}));
  EXPECT_EQ(paint::color(r, grey), (Colour{2, {0.5, 0.25, 0, 0, 0}}));
  EXPECT_EQ(paint::color(r, bytes), (Colour{0, {0.25, 0.5, 0.75, 1, 0}}));
  EXPECT_FALSE(paint::color(r, other));
  // The spot colour's "srgb" gives nothing, so its "base" is used.
  EXPECT_EQ(paint::color(r, spot), (Colour{0, {1.5, 0, 0, 1, 0}}));
  // The single lookup of spot counts twice, as the empty Pant tried through its srgb field is a
  // spot colour too.
  EXPECT_EQ(r.warning_list(), (std::vector<std::string>{"colours in an unknown model",
                                                        "spot colours (imported as their RGB equivalent) (2\u00D7)"}));
}

TEST(AfFilePaint, FillsAndGradients) {
  Fixture fx;
  Graph g;
  const auto red = g.add("RGBA", {f("_col", floats({1, 0, 0, 1}))});
  const auto blue = g.add("RGBA", {f("_col", floats({0, 0, 1, 0.5}))});
  const auto solid = g.add("FilS", {f("Colr", ref(red))});
  const auto none = g.add("FilN", {});
  const auto bitmap = g.add("FilB", {});
  value::Array cols, posn;
  cols.v = {ref(red), ref(blue), ref(red)};
  // The second entry is no float list and yields no stop. In the third, 1.5 and -1 are limited to
  // position 1 and midpoint 0.
  posn.v = {floats({0.25, 0.75}), value::Int{3}, floats({1.5, -1})};
  const auto grad = g.add("Grad", {f("Cols", cols), f("Posn", posn)});
  const auto gfill = g.add("FilG", {f("Type", value::Enum{2, 0}), f("Grad", ref(grad))});
  // The six numbers are two rows of three, (2, 0, 1) and (0, 2, 1): scale by 2, then move by (1,
  // 1). With the translation by (10, 0) passed below, the result moves by (11, 1).
  const auto desc = g.add("FDsc", {f("FDeX", floats({2, 0, 1, 0, 2, 1})), f("FDeF", ref(gfill))});
  value::Array list;
  list.v = {ref(none), ref(solid)};
  const auto shape = g.add("ShpN", {f("BFFl", list), f("BFCr", value::Int{7})});
  const auto shape2 = g.add("ShpN", {f("BFFl", list), f("BFCr", value::UInt{1})});
  Reader r{g.s, fx.arc, {}, 0, {}, 72, 0, 1u << 30};
  // An index past the list picks the first entry: "no fill" gives an empty list.
  EXPECT_TRUE(paint::fills(r, shape, Affine::identity()).empty());
  const auto picked = paint::fills(r, shape2, Affine::identity());
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(std::get<paint_kind::Solid>(picked[0]).colour, (Colour{0, {1, 0, 0, 1, 0}}));
  // A bitmap fill gives a descriptor that holds Empty, plus a warning; an unreadable colour, in
  // the next test, gives no descriptor at all.
  EXPECT_TRUE(std::holds_alternative<paint_kind::Empty>(*paint::descriptor(r, bitmap, Affine::identity())));
  const auto p = paint::descriptor(r, desc, Affine::translate(10, 0));
  ASSERT_TRUE(p);
  const auto& gr = std::get<paint_kind::Gradient>(*p);
  EXPECT_EQ(gr.kind, 1);
  ASSERT_EQ(gr.stops.size(), 2u);  // three colours, two readable positions
  EXPECT_EQ(gr.stops[0].position, 0.25);
  EXPECT_EQ(gr.stops[0].midpoint, 0.75);
  EXPECT_EQ(gr.stops[1].position, 1.0);
  EXPECT_EQ(gr.stops[1].midpoint, 0.0);
  EXPECT_EQ(gr.transform, (Affine{2, 0, 0, 2, 11, 1}));
  EXPECT_EQ(r.warning_list(), (std::vector<std::string>{"bitmap and pattern fills (left empty)"}));
}

// A solid fill or a gradient whose colour cannot be read is left out, and said to be.
TEST(AfFilePaint, FillsWhoseColourCannotBeReadAreNamed) {
  struct Case {
    const char* what;
    const char* fill;
  };
  for (const Case& c : {Case{"solid", "FilS"}, Case{"gradient", "FilG"}}) {
    SCOPED_TRACE(c.what);
    Fixture fx;
    Graph g;
    // Two floats are too few for RGBA, so neither the solid fill nor the gradient's only stop has
    // a colour.
    const auto short_rgb = g.add("RGBA", {f("_col", floats({0.5, 0.25}))});
    std::size_t fill = 0;
    if (std::string_view(c.fill) == "FilS") {
      fill = g.add("FilS", {f("Colr", ref(short_rgb))});
    } else {
      value::Array cols, posn;
      cols.v = {ref(short_rgb)};
      posn.v = {floats({0, 0.5})};
      // The inner add runs first, since its index is an argument of the outer one.
      fill = g.add("FilG", {f("Grad", ref(g.add("Grad", {f("Cols", cols), f("Posn", posn)})))});
    }
    Reader r{g.s, fx.arc, {}, 0, {}, 72, 0, 1u << 30};
    EXPECT_FALSE(paint::descriptor(r, fill, Affine::identity()));
    EXPECT_EQ(r.warning_list(), (std::vector<std::string>{"fills whose colour could not be read (left out)"}));
  }
}

TEST(AfFilePaint, Strokes) {
  Fixture fx;
  // Empty data or pattern leaves the field out of the object, and an empty want means that no
  // stroke is expected.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::vector<double> pattern;
    double weight;
    bool scaled;
    std::optional<Stroke> want;
  };
  auto stroke = [](double width, std::uint8_t cap, std::uint8_t join, std::optional<Dash> dash = {}) {
    Stroke s;
    s.width = width;
    s.cap = cap;
    s.join = join;
    s.dash = std::move(dash);
    s.paint = paint_kind::Solid{Colour{0, {1, 0, 0, 1, 0}}};
    return s;
  };
  // Eight bytes holding the double 4 come first, so the tail starts at byte 8 and its third value
  // is byte 10.
  auto data = [](std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> d(8);
    const double four = 4;
    std::memcpy(d.data(), &four, 8);
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
  };
  // A scaled width is the weight times the transform's scale of 3, so 2 becomes 6; unscaled it
  // stays 2. Dash lengths here are the pattern times the weight: 4 and 2 at weight 3 give 12 and
  // 6. Without Data, cap and join are both 1.
  const std::vector<Case> cases = {
      {"scaled by the transform", {}, {}, 2, true, stroke(6, 1, 1)},
      {"not scaled", {}, {}, 2, false, stroke(2, 1, 1)},
      {"square cap", data({2, 2}), {}, 1, false, stroke(1, 2, 1)},
      {"square cap refused by byte 10", data({2, 2, 3}), {}, 1, false, stroke(1, 1, 1)},
      {"butt and miter", data({0, 0}), {}, 1, false, stroke(1, 0, 0)},
      {"trailing zero pairs dropped", {}, {4, 2, 0, 0}, 3, false, stroke(3, 1, 1, Dash{{12, 6}, 0})},
      {"all zero is solid", {}, {0, 0}, 3, false, stroke(3, 1, 1)},
      {"negative is solid", {}, {4, -1}, 3, false, stroke(3, 1, 1)},
      {"zero width", {}, {}, 0, false, std::nullopt},
      {"too wide", {}, {}, 1e7, false, std::nullopt},
  };
  for (const Case& c : cases) {
    Graph g;
    const auto red = g.add("RGBA", {f("_col", floats({1, 0, 0, 1}))});
    const auto fill = g.add("FilS", {f("Colr", ref(red))});
    std::vector<Field> def = {f("Wght", value::Float{c.weight})};
    if (!c.data.empty()) def.push_back(f("Data", value::Bytes{c.data}));
    if (!c.pattern.empty()) {
      value::Array a;
      for (double x : c.pattern) a.v.push_back(value::Float{x});
      def.push_back(f("Patn", a));
    }
    // LDsc is added next and takes the current size as its index, so the LDef after it gets size +
    // 1. Nothing may be added between this line and those two calls.
    std::vector<Field> style = {f("LDeL", ref(g.s.objects.size() + 1))};
    // Scaling is the default: the field is written only to turn it off.
    if (!c.scaled) style.push_back(f("LDSc", value::Bool{false}));
    const auto st = g.add("LDsc", style);
    g.add("LDef", def);
    const auto shape = g.add("ShpN", {f("PFil", ref(fill)), f("LSty", ref(st))});
    Reader r{g.s, fx.arc, {}, 0, {}, 72, 0, 1u << 30};
    const auto got = paint::stroke(r, shape, Affine{3, 0, 0, 3, 0, 0});
    if (!c.want) {
      EXPECT_TRUE(got.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], *c.want) << c.name;
  }
}

}  // namespace
}  // namespace brevanto::affinity::paint_test
