#include "engine/commands/params/layer_style_contours.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compose/effects/effect_contour.hpp"

namespace brevanto::layer_style {
namespace layer_style_contours_test {
using effects::Contour;
using Custom = Contour::Custom;

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

struct Expected {
  const char* name;
  std::vector<std::pair<float, float>> points;
  std::vector<std::size_t> corner_at;  // indices of the corner points
};

// The built-in contours, written out independently of the table they are looked up in.
const std::vector<Expected>& expected_builtins() {
  static const std::vector<Expected> rows{
      {"Cone", {{0, 0}, {0.5f, 1}, {1, 0}}, {1}},
      {"Cone - Inverted", {{0, 1}, {0.5f, 0}, {1, 1}}, {1}},
      {"Cove - Deep", {{0, 0}, {0.3f, 0.02f}, {0.6f, 0.12f}, {0.85f, 0.4f}, {1, 1}}, {}},
      {"Cove - Shallow", {{0, 0}, {0.5f, 0.22f}, {1, 1}}, {}},
      {"Gaussian", {{0, 0}, {0.25f, 0.08f}, {0.5f, 0.5f}, {0.75f, 0.92f}, {1, 1}}, {}},
      {"Half Round",
       {{0, 0}, {0.04f, 0.28f}, {0.15f, 0.53f}, {0.35f, 0.8f}, {0.65f, 0.95f}, {1, 1}},
       {}},
      {"Ring", {{0, 0}, {0.25f, 0.7f}, {0.5f, 1}, {0.75f, 0.7f}, {1, 0}}, {}},
      {"Ring - Double", {{0, 0}, {0.25f, 1}, {0.5f, 0}, {0.75f, 1}, {1, 0}}, {2}},
      {"Rolling Slope - Descending",
       {{0, 1}, {0.25f, 0.62f}, {0.5f, 0.58f}, {0.75f, 0.28f}, {1, 0}},
       {}},
      {"Rounded Steps",
       {{0, 0},
        {0.08f, 0.01f},
        {0.165f, 0.167f},
        {0.25f, 0.323f},
        {0.333f, 0.333f},
        {0.413f, 0.343f},
        {0.5f, 0.5f},
        {0.587f, 0.657f},
        {0.667f, 0.667f},
        {0.747f, 0.677f},
        {0.833f, 0.833f},
        {0.92f, 0.99f},
        {1, 1}},
       {4, 8}},
      {"Sawtooth 1", {{0, 0}, {0.3f, 1}, {0.34f, 0}, {0.64f, 1}, {0.68f, 0}, {1, 1}}, {1, 2, 3, 4}},
      {"Cone (Inverted)", {{0, 1}, {0.5f, 0}, {1, 0}}, {}},
      {"Domed", {{0, 0}, {0.25f, 1}, {0.75f, 1}, {1, 0}}, {}},
      {"Domed (Inverted)", {{0, 1}, {0.25f, 0}, {0.75f, 0}, {1, 1}}, {}},
      {"Diagonal (Descending)", {{0, 1}, {1, 0}}, {}},
  };
  return rows;
}

Custom custom_of(const Expected& e) {
  Custom c;
  c.name = e.name;
  for (const auto& [x, y] : e.points) c.points.push_back({x, y});
  if (!e.corner_at.empty()) {
    c.corners.assign(e.points.size(), false);
    for (std::size_t i : e.corner_at) c.corners[i] = true;
  }
  return c;
}

TEST(LayerStyleContoursTest, BuiltinTableHoldsNamesAndPointsExactly) {
  for (const Expected& e : expected_builtins()) {
    const std::optional<Contour> got = builtin_contour(e.name);
    ASSERT_TRUE(got.has_value()) << e.name;
    ASSERT_NE(got->custom(), nullptr) << e.name;
    EXPECT_EQ(*got->custom(), custom_of(e)) << e.name;
  }
}

TEST(LayerStyleContoursTest, BuiltinContoursStayInRangeAndPassThroughTheirPoints) {
  for (const Expected& e : expected_builtins()) {
    const Contour c = *builtin_contour(e.name);
    // A range of 1 gives the contour's own 4096-entry table.
    const std::optional<effects::Lut> table = effects::ranged_lut(c, 1.0f);
    ASSERT_TRUE(table.has_value()) << e.name;
    ASSERT_EQ(table->size(), 4096u);
    for (float v : *table) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << e.name << " " << v;
    // Steep corner segments (Sawtooth's slope is 25) move a table read by a few
    // thousandths between neighbouring entries.
    for (const auto& [x, y] : e.points)
      EXPECT_NEAR(effects::lut_lookup(*table, x), y, 0.01) << e.name << " at " << x;
  }
}

TEST(LayerStyleContoursTest, NameLookup) {
  for (const char* name : {"linear", "Linear", "LINEAR", "lInEaR"}) {
    const std::optional<Contour> c = builtin_contour(name);
    ASSERT_TRUE(c.has_value()) << name;
    EXPECT_TRUE(c->is_linear()) << name;
  }
  for (const char* name : {"cone", "CONE", "Linear ", " linear", "linea", "Cone-Inverted",
                           "Cone -  Inverted", "Sawtooth", "", "Custom"})
    EXPECT_FALSE(builtin_contour(name).has_value()) << '"' << name << '"';
  // Other names pass byte for byte: "Cone (Inverted)" is the three-point curve, no corners.
  const std::optional<Contour> inv = builtin_contour("Cone (Inverted)");
  ASSERT_TRUE(inv.has_value());
  ASSERT_NE(inv->custom(), nullptr);
  EXPECT_EQ(inv->custom()->points.size(), 3u);
  EXPECT_TRUE(inv->custom()->corners.empty());
}

TEST(LayerStyleContoursTest, PresetContourCornerList) {
  const ContourRow smooth[] = {{0, 0, false}, {1, 1, false}};
  const ContourRow sharp[] = {{0, 0, false}, {0.5f, 1, true}, {1, 0, false}};
  EXPECT_EQ(preset_contour("S", smooth), Contour(Custom{"S", {{0, 0}, {1, 1}}, {}}));
  EXPECT_EQ(preset_contour("P", sharp),
            Contour(Custom{"P", {{0, 0}, {0.5f, 1}, {1, 0}}, {false, true, false}}));
}

TEST(LayerStyleContoursTest, ContourFromParam) {
  struct Case {
    const char* param;
    std::optional<Custom> want;  // nullopt: no contour
  };
  const Case cases[] = {
      {R"("cone")", std::nullopt},
      {R"("Nope")", std::nullopt},
      {R"(5)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(true)", std::nullopt},
      {R"([[0, 0], [1, 1]])", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"points": {"a": [0, 0]}})", std::nullopt},
      {R"({"points": [[0.5, 0.5]]})", std::nullopt},
      {R"({"points": [[1, 1], [0, 0]]})", Custom{"Custom", {{0, 0}, {1, 1}}, {}}},
      {R"({"points": [[0.5, 0.2], [0.5000001, 0.9], [1, 1]]})",
       Custom{"Custom", {{0.5f, 0.2f}, {1, 1}}, {}}},
      {R"({"points": [[-1, 2], [2, -1]]})", Custom{"Custom", {{0, 1}, {1, 0}}, {}}},
      // Whole entries must hold two numbers; further elements are ignored.
      {R"({"points": [[0.5], [1, 1]]})", std::nullopt},
      {R"({"points": [["a", 1], [1, 1]]})", std::nullopt},
      {R"({"points": [[0, "b"], [1, 1]]})", std::nullopt},
      {R"({"points": [0.5, [1, 1]]})", std::nullopt},
      {R"({"points": [[0, 0, "x", null], [1, 1, 7]]})", Custom{"Custom", {{0, 0}, {1, 1}}, {}}},
      // A number beyond the single-precision range is no usable value.
      {R"({"points": [[0, 1e39], [1, 1]]})", std::nullopt},
      {R"({"points": [[0, 0], [18446744073709551615, 1]]})",
       Custom{"Custom", {{0, 0}, {1, 1}}, {}}},
      // Everything collapses onto one input: fewer than two points remain.
      {R"({"points": [[0.3, 0], [0.3, 1], [0.3000001, 0.5]]})", std::nullopt},
      // Equal inputs keep their given order, so the first one stays.
      {R"({"points": [[0.5, 0.1], [0.5, 0.9], [0, 0]]})",
       Custom{"Custom", {{0, 0}, {0.5f, 0.1f}}, {}}},
      // Corner flags travel with their points through the sort.
      {R"({"name": "Peak", "points": [[1, 0], [0, 0], [0.5, 1]], "corners": [false, false, true]})",
       Custom{"Peak", {{0, 0}, {0.5f, 1}, {1, 0}}, {false, true, false}}},
      // Missing, non-boolean and surplus flags: false, extra ones dropped with no point.
      {R"({"points": [[0, 0], [0.5, 1], [1, 0]], "corners": [true, "x"]})",
       Custom{"Custom", {{0, 0}, {0.5f, 1}, {1, 0}}, {true, false, false}}},
      {R"({"points": [[0, 0], [1, 1]], "corners": [false, false, true]})",
       Custom{"Custom", {{0, 0}, {1, 1}}, {}}},
      {R"({"points": [[0, 0], [1, 1]], "corners": true})", Custom{"Custom", {{0, 0}, {1, 1}}, {}}},
      // A corner flag of a dropped near-duplicate goes with it.
      {R"({"points": [[0, 0], [0.4, 0.4], [0.4000001, 0.4], [1, 1]], "corners": [false, false, true, false]})",
       Custom{"Custom", {{0, 0}, {0.4f, 0.4f}, {1, 1}}, {}}},
      // A name that is not text counts as absent.
      {R"({"name": 5, "points": [[0, 0], [1, 1]]})", Custom{"Custom", {{0, 0}, {1, 1}}, {}}},
      {R"({"name": "", "points": [[0, 0], [1, 1]]})", Custom{"", {{0, 0}, {1, 1}}, {}}},
  };
  for (const Case& c : cases) {
    const std::optional<Contour> got = contour_from_param(parse(c.param));
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << c.param;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.param;
    EXPECT_EQ(*got, Contour(*c.want)) << c.param << " gave " << effects::to_string(*got);
  }
  const std::optional<Contour> upper = contour_from_param(parse(R"("LINEAR")"));
  ASSERT_TRUE(upper.has_value());
  EXPECT_TRUE(upper->is_linear());
}

TEST(LayerStyleContoursTest, PointCountLimits) {
  const auto curve = [](int n) {
    json::Array points;
    for (int i = 0; i < n; ++i) {
      json::Array pair;
      pair.emplace_back(i / 100.0);
      pair.emplace_back(0.5);
      points.emplace_back(std::move(pair));
    }
    json::Object o;
    o.emplace("points", json::Value(std::move(points)));
    return json::Value(std::move(o));
  };
  EXPECT_FALSE(contour_from_param(curve(1)).has_value());
  EXPECT_TRUE(contour_from_param(curve(2)).has_value());
  const std::optional<Contour> full = contour_from_param(curve(64));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->custom()->points.size(), 64u);
  EXPECT_FALSE(contour_from_param(curve(65)).has_value());
}

TEST(LayerStyleContoursTest, NegativeZeroSortsBeforeZero) {
  // Clamping keeps -0; in the total order of floats it comes first, so it is the point kept.
  const std::optional<Contour> c =
      contour_from_param(parse(R"({"points": [[0, 0.3], [-0.0, 0.7], [1, 1]]})"));
  ASSERT_TRUE(c.has_value());
  const Custom& got = *c->custom();
  ASSERT_EQ(got.points.size(), 2u);
  EXPECT_TRUE(std::signbit(got.points[0].input));
  EXPECT_EQ(got.points[0].output, 0.7f);
}

TEST(LayerStyleContoursTest, ContourParam) {
  EXPECT_EQ(contour_param(Contour{}), json::Value("Linear"));

  // Exactly a built-in: its name. Any difference (name, a point, the corner list): a curve.
  const Contour cone = *builtin_contour("Cone");
  EXPECT_EQ(contour_param(cone), json::Value("Cone"));
  Custom renamed = *cone.custom();
  renamed.name = "My cone";
  EXPECT_EQ(
      json::write_compact(contour_param(Contour(renamed))),
      R"({"corners":[false,true,false],"name":"My cone","points":[[0.0,0.0],[0.5,1.0],[1.0,0.0]]})");
  Custom no_corners = *cone.custom();
  no_corners.corners.clear();
  EXPECT_TRUE(contour_param(Contour(no_corners)).is_object());
  Custom moved = *cone.custom();
  moved.points[1].output = 0.9f;
  EXPECT_TRUE(contour_param(Contour(moved)).is_object());
  // "Linear" by name is Linear itself, so a curve called "Linear" stays a curve.
  EXPECT_EQ(json::write_compact(contour_param(Contour(Custom{"Linear", {{0, 0}, {1, 1}}, {}}))),
            R"({"corners":[false,false],"name":"Linear","points":[[0.0,0.0],[1.0,1.0]]})");

  // Shortest single-precision text; one flag per point; a non-finite value as null.
  const Custom odd{"Odd", {{0.1f, 0.3f}, {0.7f, std::nanf("")}, {1, 1}}, {true}};
  EXPECT_EQ(
      json::write_compact(contour_param(Contour(odd))),
      R"({"corners":[true,false,false],"name":"Odd","points":[[0.1,0.3],[0.7,null],[1.0,1.0]]})");
  const Custom surplus{"S", {{0, 0}, {1, 1}}, {false, true, true, true}};
  EXPECT_EQ(json::write_compact(contour_param(Contour(surplus))),
            R"({"corners":[false,true],"name":"S","points":[[0.0,0.0],[1.0,1.0]]})");
}

TEST(LayerStyleContoursTest, ParamsRoundTrip) {
  // Every built-in travels as its name and comes back as itself.
  for (const Expected& e : expected_builtins()) {
    const Contour c = *builtin_contour(e.name);
    const json::Value p = contour_param(c);
    EXPECT_EQ(p, json::Value(e.name));
    EXPECT_EQ(contour_from_param(p), c) << e.name;
  }
  // A sorted curve with corners comes back unchanged through its text form: the short
  // numbers read back as the same single-precision values.
  const Contour curve(Custom{"Mine",
                             {{0, 0.1f}, {0.123457f, 0.333333f}, {0.7f, 0.95f}, {1, 0.2f}},
                             {false, true, false, false}});
  const auto text = json::write_compact(contour_param(curve));
  EXPECT_EQ(contour_from_param(parse(text)), curve) << text;
}

// ---- Contour preset files ------------------------------------------------------------------

// A contour file of the given contours, laid out by hand: (x, y, smooth) points on 0..255.
std::vector<std::uint8_t> shc_file(const std::vector<std::pair<std::string, std::vector<std::array<int, 3>>>>& cs) {
  std::vector<std::uint8_t> o{'8', 'B', 'F', 'S', 0, 1};
  auto be = [&](std::uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
  };
  be(cs.size(), 4);
  for (const auto& [name, points] : cs) {
    be(2, 4);
    be(name.size() + 1, 4);
    for (char c : name) be(static_cast<unsigned char>(c), 2);
    be(0, 2);
    be(points.size(), 2);
    for (const auto& p : points) {
      be(static_cast<std::uint64_t>(p[1]), 2);
      be(static_cast<std::uint64_t>(p[0]), 2);
    }
    for (const auto& p : points) o.push_back(static_cast<std::uint8_t>(p[2]));
    be(0, 4);
    be(255, 4);
  }
  return o;
}

TEST(LayerStyleContoursTest, ContourFilesWriteAndReadBack) {
  // A Linear contour comes back as a curve named "Linear", not as the text.
  auto linear = contour_to_shc(Contour{});
  ASSERT_TRUE(linear);
  EXPECT_EQ(*linear, shc_file({{"Linear", {{0, 0, 1}, {255, 255, 1}}}}));
  auto back = contours_from_shc(*linear);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(json::write_compact((*back)[0]), R"({"corners":[false,false],"name":"Linear","points":[[0.0,0.0],[1.0,1.0]]})");
  // A curve keeps its name, its points rounded to the 0..255 grid and its corner flags.
  const Contour mine(Custom{"Mine", {{0, 0.2f}, {0.5f, 0.333f}, {1, 0.8f}}, {false, true, false}});
  auto bytes = contour_to_shc(mine);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, shc_file({{"Mine", {{0, 51, 1}, {128, 85, 0}, {255, 204, 1}}}}));
  auto mine_back = contours_from_shc(*bytes);
  ASSERT_TRUE(mine_back);
  ASSERT_EQ(mine_back->size(), 1u);
  const Contour got = *contour_from_param((*mine_back)[0]);
  ASSERT_TRUE(got.custom());
  EXPECT_EQ(got.custom()->name, "Mine");
  EXPECT_EQ(got.custom()->corners, (std::vector<bool>{false, true, false}));
  const float want[3][2] = {{0, 51.0f / 255}, {128.0f / 255, 85.0f / 255}, {1, 204.0f / 255}};
  ASSERT_EQ(got.custom()->points.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got.custom()->points[i].input, want[i][0]) << i;
    EXPECT_EQ(got.custom()->points[i].output, want[i][1]) << i;
  }
  // A file contour equal to a built-in comes back as its name.
  auto domed = contours_from_shc(shc_file({{"Diagonal (Descending)", {{0, 255, 1}, {255, 0, 1}}}}));
  EXPECT_EQ((*domed)[0], json::Value("Diagonal (Descending)"));
}

TEST(LayerStyleContoursTest, ContourFilesLeaveOutWhatGivesNothing) {
  std::vector<std::array<int, 3>> hundred, three_hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back({i * 2, i, 1});
  for (int i = 0; i < 300; ++i) three_hundred.push_back({i % 256, 0, 1});
  auto two = contours_from_shc(shc_file({{"Big", hundred}, {"Five", {{0, 0, 1}, {60, 10, 0}, {120, 50, 1}, {180, 90, 1}, {255, 255, 1}}}}));
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 1u);
  EXPECT_EQ(*(*two)[0].find("name"), json::Value("Five"));
  // One point, or two with the same input, give nothing: an empty list, no error.
  auto none = contours_from_shc(shc_file({{"One", {{3, 3, 1}}}, {"Same", {{9, 0, 1}, {9, 255, 1}}}}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(contours_from_shc(shc_file({{"Long", three_hundred}})).error().message(),
            "not a contour file: limit exceeded: too many points in a contour");
  const std::vector<std::uint8_t> junk{'8', 'B', 'P', 'S'};
  EXPECT_EQ(contours_from_shc(junk).error().message(),
            "not a contour file: invalid signature [56, 66, 80, 83], expected 8BFS");
  std::vector<std::uint8_t> v3 = shc_file({{"x", {{0, 0, 1}, {255, 255, 1}}}});
  v3[13] = 3;
  EXPECT_EQ(contours_from_shc(v3).error().message(), "not a contour file: invalid data: unknown contour version 3");
  // A curve of 257 points cannot be written.
  Custom long_curve{"Long", {}, {}};
  for (int i = 0; i < 257; ++i) long_curve.points.push_back({static_cast<float>(i) / 256, 0});
  EXPECT_EQ(contour_to_shc(Contour(long_curve)).error().message(),
            "can't write the contour: limit exceeded: too many points in a contour");
}

}  // namespace
}  // namespace brevanto::layer_style
