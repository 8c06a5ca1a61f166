// Gradient fill layers by command: the readers and their messages, "gradient.fill.create"
// and "gradient.fill.get", the settings command's geometry and list rules, stop editing
// against a plain sorted-list model written here, edits that change nothing recording no
// step, and the compositor's render of a created layer against the gradient formula of
// each of the five styles evaluated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "engine/commands/paint/gradient_fill_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace gradient_fill_cmds_test {

using edit_checks::parsed;
namespace gf = gradient_fill_cmds;

json::Value P(std::string_view text) { return parsed(text); }
// The member `key` of the parameters as the commands' records hold it: nothing when absent.
std::optional<json::Value> M(std::string_view text, std::string_view key) {
  // Parameters that are not an object, such as "[1]", have no members and give nothing. A member
  // that is present but null does come back, as a null value, so the readers can tell it from one
  // left out. The member is copied because the parsed value goes away on return.
  const json::Value v = parsed(text);
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m != nullptr ? std::optional<json::Value>(*m) : std::nullopt;
}

// Every number as a 64-bit float, so that integers written in an expected value compare
// equal to the floats of a description.
json::Value N(const json::Value& v) {
  // Works from the leaves up: a number is converted, a list or an object is rebuilt with its
  // members converted, and anything else (text, booleans, null) comes back as it is.
  if (const json::Number* n = v.if_number()) return json::Value(n->as_f64());
  if (const json::Array* a = v.if_array()) {
    json::Array out;
    for (const json::Value& e : *a) out.push_back(N(e));
    return json::Value(std::move(out));
  }
  if (v.is_object()) {
    json::Object out;
    for (const auto& [k, e] : *v.if_object()) out.emplace(k, N(e));
    return json::Value(std::move(out));
  }
  return v;
}
// Expected values go through the same conversion as the answers, so "[38,50]" equals the floats
// 38.0 and 50.0.
json::Value J(std::string_view text) { return N(parsed(text)); }

// The foreground and background given to the stop editor when a test calls it without a session.
constexpr gf::Rgba kFg{0.0f, 0.0f, 0.0f, 1.0f};
constexpr gf::Rgba kBg{1.0f, 1.0f, 1.0f, 1.0f};

// The document gets one pixel layer, L, which is then selected. Commands that look at the active
// layer therefore start from a layer that is not a gradient fill.
Session& with_doc(Session& s, std::uint32_t w = 100, std::uint32_t h = 100, SampleType depth = SampleType::U8) {
  Document d = Document::create("D", w, h, ColorMode::Rgb, depth);
  d.layers.push_back(Layer::raster("L", PixelFormat{ColorMode::Rgb, depth, true}));
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

std::string err(Session& s, std::string_view id, std::string_view params) {
  return edit_checks::refused(s, id, P(params));
}

// The fourth channel is not used in RGB and stays 0, so that two colours made here compare equal.
// Alpha is held apart from the channels.
Color rgb(float r, float g, float b, float a = 1.0f) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a}; }

// Two stops, no midpoints and no opacity stops. An empty midpoint list means 0.5 for each segment,
// and an empty opacity list means fully opaque.
Fill::Gradient two_stop(Color a = rgb(1, 0, 0), Color b = rgb(0, 0, 1)) {
  Fill::Gradient g;
  g.stops = {{0.0f, a}, {1.0f, b}};
  g.align = false;
  return g;
}

// The reference points into `f`. When `f` is a temporary, use the result within the same
// expression or copy it, as the tests below do. A fill of another kind makes std::get throw.
const Fill::Gradient& gradient(const Fill& f) { return std::get<Fill::Gradient>(f.value); }

// ---- Readers --------------------------------------------------------------------------------

TEST(GradientFillReaders, PointsStylesAndColours) {
  struct PointCase {
    const char* params;
    const char* want;  // "" for none, "x,y" for a point, else the message
  };
  // The limit of 10000000 is itself allowed; 1e8 is over it and 1e40 does not even fit a float. A
  // list of the wrong length or a value that is no list gets the message about the shape, while a
  // bad entry in a list of two gets the one about coordinates.
  const PointCase points[] = {
      {R"({})", ""},
      {R"({"from":[1.5,-2]})", "1.5,-2"},
      {R"({"from":[1,2,3]})", "invalid parameters for `c`: `from` is [x, y]"},
      {R"({"from":"1,2"})", "invalid parameters for `c`: `from` is [x, y]"},
      {R"({"from":[1e8,0]})", "invalid parameters for `c`: `from` needs finite coordinates within ±10000000"},
      {R"({"from":[0,1e40]})", "invalid parameters for `c`: `from` needs finite coordinates within ±10000000"},
      {R"({"from":[0,"1"]})", "invalid parameters for `c`: `from` needs finite coordinates within ±10000000"},
      {R"({"from":[10000000,-10000000]})", "1e+07,-1e+07"},
  };
  for (const PointCase& c : points) {
    // The result has three outcomes: an error, no point because the member was absent, or a point.
    // An absent member leaves `got` empty, which matches a want of "". The stream prints six
    // digits, so 10000000 shows as 1e+07.
    auto r = gf::point("c", M(c.params, "from"), "from");
    std::string got;
    if (!r) got = r.error().message();
    if (r && *r) {
      std::ostringstream o;
      o << (*r)->first << "," << (*r)->second;
      got = o.str();
    }
    EXPECT_EQ(got, c.want) << c.params;
  }
  // A value that is no usable number reads as nothing instead of an error. That covers text, 1e39,
  // which is above the largest float of about 3.4e38, and a member that is not there.
  EXPECT_EQ(gf::num(M(R"({"opacity":50})", "opacity")), 50.0f);
  EXPECT_EQ(gf::num(M(R"({"opacity":"50"})", "opacity")), std::nullopt);
  EXPECT_EQ(gf::num(M(R"({"opacity":1e39})", "opacity")), std::nullopt);
  EXPECT_EQ(gf::num(M("[1]", "opacity")), std::nullopt);

  // A null style counts as left out, but a number is refused. Words match in any case, and the
  // message about an unknown one shows it in lower case.
  EXPECT_EQ(gf::style_param("c", M(R"({"style":null})", "style")).value(), std::nullopt);
  EXPECT_EQ(gf::style_param("c", M(R"({"style":"DiaMond"})", "style")).value(), effects::GradientStyle::Diamond);
  EXPECT_EQ(gf::style_param("c", M(R"({"style":3})", "style")).error().message(), "invalid parameters for `c`: `style` is a string");
  EXPECT_EQ(gf::style_param("c", M(R"({"style":"Conic"})", "style")).error().message(),
            "invalid parameters for `c`: unknown style `conic` (linear|radial|angle|reflected|diamond)");

  const gf::Rgba fg{0.25f, 0.5f, 0.75f, 0.5f}, bg{0.1f, 0.2f, 0.3f, 1.0f};
  struct ColorCase {
    const char* json;
    std::optional<Color> want;
  };
  // Lists need three or four numbers, and these clamp to 0..1. In text the leading # may be
  // missing or repeated, but the digits must be six or eight: the 80 at the end of "00FF0080" is
  // 128/255 of alpha. The two colour words must be in lower case, and a foreground with alpha 0.5
  // keeps it.
  const ColorCase colours[] = {
      {"[0.5,0.25,1]", rgb(0.5f, 0.25f, 1.0f)},
      {"[2,-1,0.5,0.5]", rgb(1.0f, 0.0f, 0.5f, 0.5f)},
      {"[1,1]", std::nullopt},
      {"[1,1,1,1,1]", std::nullopt},
      {"[1,\"a\",1]", std::nullopt},
      {R"("foreground")", rgb(0.25f, 0.5f, 0.75f, 0.5f)},
      {R"("background")", rgb(0.1f, 0.2f, 0.3f)},
      {R"("Foreground")", std::nullopt},
      {R"("##ff0000")", rgb(1, 0, 0)},
      {R"("00FF0080")", rgb(0, 1, 0, 128.0f / 255.0f)},
      {R"("#ff000")", std::nullopt},
      {R"("#gg0000")", std::nullopt},
      {"null", std::nullopt},
      {"7", std::nullopt},
  };
  for (const ColorCase& c : colours) EXPECT_EQ(gf::parse_color(P(c.json), fg, bg), c.want) << c.json;

  EXPECT_EQ(gf::color_text(rgb(0.5f, 0, 1)), "#8000ff");  // 127.5 rounds up
  // Alpha is written as two more digits when it is below 1. Channels and alpha clamp first, so 2
  // becomes ff and -0.5 becomes 00.
  EXPECT_EQ(gf::color_text(rgb(1, 0, 0, 128.0f / 255.0f)), "#ff000080");
  EXPECT_EQ(gf::color_text(rgb(2, -1, 0, -0.5f)), "#ff000000");
}

// ---- Create and get -------------------------------------------------------------------------

TEST(GradientFillCreate, CoincidentHandlesClampTheScaleAndGetDescribesTheNewLayer) {
  Session s;
  with_doc(s);
  // Handles on the same point have no length and no direction. The scale goes up to its minimum of
  // 10 %, which is 10 pixels on this 100-pixel canvas, laid level about the point. This is why the
  // description below reports (45, 50) and (55, 50).
  const json::Value made =
      edit_checks::edited(s, "gradient.fill.create", P(R"({"from":[50,50],"to":[50,50]})"), "New Gradient Fill Layer");
  const LayerId id{{made.find("layer")->if_number()->as_u64().value()}};
  EXPECT_EQ(s.active_state()->active_layer, id);
  const Layer* l = s.active_state()->doc->layer(id);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->name, "Gradient Fill 1");
  EXPECT_FALSE(l->mask);
  // Sent without a layer, so this also shows that the new layer is the active one.
  const json::Value got = N(edit_checks::run(s, "gradient.fill.get").value());
  EXPECT_EQ(got, J(R"({"style":"linear","angle":0,"scale":10,"offset":[0,0],"reverse":false,
      "dither":true,"align":false,"from":[45,50],"to":[55,50],"stops":[[0,"#000000"],[1,"#ffffff"]],
      "transparency":[],"midpoints":[],"layer":)" + std::to_string(id.value) + "}"));
  // Above the active layer, named after the first free number, with the selection as mask.
  Document d = *s.active_state()->doc;
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(Rect{10, 10, 20, 20}, std::array<float, 1>{1.0f});
  d.selection = sel;
  // The session holds a shared, constant document, so a test changes a copy and then puts the copy
  // in its place.
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  // Each value here is stored in another form than given: opacity 250 clamps to 1, and a
  // transparency list that is opaque throughout is stored as an empty list. The handles are 100
  // pixels apart on a 100-pixel canvas, which makes the scale 100.
  const json::Value second = edit_checks::edited(
      s, "gradient.fill.create",
      P(R"({"from":[0,0],"to":[100,0],"opacity":250,"mode":"Multiply","transparency":[[0,100],[1,100]]})"),
      "New Gradient Fill Layer");
  const Document& doc = *s.active_state()->doc;
  ASSERT_EQ(doc.layers.size(), 3u);
  EXPECT_EQ(doc.layers[2].name, "Gradient Fill 2");
  EXPECT_EQ(doc.layers[2].id.value, second.find("layer")->if_number()->as_u64().value());
  EXPECT_TRUE(doc.layers[2].mask);
  EXPECT_EQ(doc.layers[2].opacity, 1.0f);
  EXPECT_EQ(doc.layers[2].blend, BlendMode::Multiply);
  EXPECT_TRUE(gradient(*doc.layers[2].content.get_if<Fill>()).opacity_stops.empty());
  EXPECT_EQ(N(*edit_checks::run(s, "gradient.fill.get").value().find("scale")), json::Value(100.0));
}

TEST(GradientFillCreate, RefusalsComeInTheOrderOfTheSteps) {
  Session s;
  // The parameters are good, so the refusal comes from the test for an open document, which runs
  // before the parameters matter.
  EXPECT_EQ(err(s, "gradient.fill.create", R"({"from":[0,0],"to":[1,1]})"),
            "command `gradient.fill.create` is not available right now: no document open");
  with_doc(s);
  const std::string p = "invalid parameters for `gradient.fill.create`: ";
  struct Case {
    const char* params;
    std::string want;
  };
  // Several rows have two faults, and the message shows which is looked at first: the shape of
  // `from` before the style, a missing `to` before the style, the style before the gradient, and
  // the gradient preset before the blend mode. Keep this order when adding a parameter.
  const Case cases[] = {
      {R"({})", p + "missing `from` [x, y]"},
      {R"({"from":[1,2,3],"style":5})", p + "`from` is [x, y]"},
      {R"({"from":[0,0],"style":5})", p + "missing `to` [x, y]"},
      {R"({"from":[0,0],"to":[1e8,0]})", p + "`to` needs finite coordinates within ±10000000"},
      {R"({"from":[0,0],"to":[1,0],"style":"cone","gradient":"x"})", p + "unknown style `cone` (linear|radial|angle|reflected|diamond)"},
      {R"({"from":[0,0],"to":[1,0],"gradient":"Spectrum","mode":"nope"})",
       p + "no gradient preset \"Spectrum\" (see gradient.presets.list)"},
      {R"({"from":[0,0],"to":[1,0],"stops":[[0,"#ff0000"]]})", p + "a gradient needs at least 2 colour stops"},
      {R"({"from":[0,0],"to":[1,0],"stops":[[0,"#ff00"],[1,"#ff0000"]]})", p + "bad stop colour `#ff00`"},
      {R"({"from":[0,0],"to":[1,0],"transparency":5})", p + "`transparency` is [[location, opacity %], …]"},
      {R"({"from":[0,0],"to":[1,0],"mode":"nope"})", p + "unknown blend mode `nope`"},
  };
  for (const Case& c : cases) EXPECT_EQ(err(s, "gradient.fill.create", c.params), c.want) << c.params;
  // Wrong types for the flags and the opacity are refused; left out, they take the defaults.
  EXPECT_EQ(err(s, "gradient.fill.create", R"({"from":[0,0],"to":[1,0],"reverse":1})"),
            p + "`reverse`: invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(err(s, "gradient.fill.create", R"({"from":[0,0],"to":[1,0],"dither":"no"})"),
            p + "`dither`: invalid type: string \"no\", expected a boolean");
  EXPECT_EQ(err(s, "gradient.fill.create", R"({"from":[0,0],"to":[1,0],"opacity":"x"})"),
            p + "`opacity`: invalid type: string \"x\", expected f64");
  // An empty mode is accepted like one left out, unlike the unknown word "nope" in the table.
  edit_checks::edited(s, "gradient.fill.create", P(R"({"from":[0,0],"to":[1,0],"mode":""})"),
                      "New Gradient Fill Layer");
  const Layer& l = s.active_state()->doc->layers.back();
  EXPECT_EQ(l.opacity, 1.0f);
  EXPECT_FALSE(gradient(*l.content.get_if<Fill>()).reverse);
  EXPECT_TRUE(gradient(*l.content.get_if<Fill>()).dither);
}

TEST(GradientFillGet, EnableTestLooksAtTheActiveLayerOnly) {
  Session s;
  with_doc(s);
  const LayerId pixel = s.active_state()->doc->layers[0].id;
  EXPECT_EQ(err(s, "gradient.fill.get", "{}"), "command `gradient.fill.get` is not available right now: the active layer is not a gradient fill layer");
  // Creating the fill also makes it the active layer. This is what lets the next two calls past
  // the enable test, so that their refusals concern the layer named in the parameters.
  const json::Value made = edit_checks::run(s, "gradient.fill.create", P(R"({"from":[0,0],"to":[9,0]})")).value();
  const std::uint64_t fill = made.find("layer")->if_number()->as_u64().value();
  EXPECT_EQ(err(s, "gradient.fill.get", R"({"layer":)" + std::to_string(pixel.value) + "}"),
            "invalid parameters for `gradient.fill.get`: layer \"L\" is not a gradient fill layer");
  EXPECT_EQ(err(s, "gradient.fill.get", R"({"layer":999999999})"), "no such layer 999999999");
  // Now the pixel layer is active. Naming the fill layer does not help, because the enable test
  // runs first and does not look at the parameters.
  ASSERT_TRUE(s.select_layer(pixel));
  EXPECT_EQ(err(s, "gradient.fill.get", R"({"layer":)" + std::to_string(fill) + "}"),
            "command `gradient.fill.get` is not available right now: the active layer is not a gradient fill layer");
}

// ---- Settings -------------------------------------------------------------------------------

// The session with one gradient fill layer (active) on a 100 x 100 canvas.
LayerId with_fill(Session& s, const char* create = R"({"from":[20,50],"to":[80,50]})") {
  with_doc(s);
  const json::Value made = edit_checks::run(s, "gradient.fill.create", P(create)).value();
  return LayerId{{made.find("layer")->if_number()->as_u64().value()}};
}

// Names no layer, so it reads the active one. The fill layer has to stay active while a test uses
// it.
json::Value got(Session& s, const char* key) { return N(*edit_checks::run(s, "gradient.fill.get").value().find(key)); }

TEST(GradientFillSet, ValuesAreNormalisedAndRefusedAsTheTableSays) {
  Session s;
  with_fill(s);
  struct Case {
    const char* params;
    const char* key;
    const char* want;
  };
  // Angles are brought into the range above -180 up to and including 180: 540 becomes 180, -180
  // also becomes 180, and -190 becomes 170. The scale clamps to 10..150 and midpoints to
  // 0.05..0.95. The long decimals are the nearest floats to those limits, written as doubles.
  const Case stored[] = {
      {R"({"angle":270})", "angle", "-90"},     {R"({"angle":540})", "angle", "180"},
      {R"({"angle":-180})", "angle", "180"},    {R"({"angle":-190})", "angle", "170"},
      {R"({"scale":5})", "scale", "10"}, {R"({"scale":1000})", "scale", "150"},
      {R"({"offset":[50,-25]})", "offset", "[50,-25]"}, {R"({"reverse":true})", "reverse", "true"},
      {R"({"dither":false})", "dither", "false"}, {R"({"style":"RADIAL","scale":100})", "style", "\"radial\""},
      {R"({"midpoints":[0.01,0.99],"stops":[[0,"#000000"],[0.5,"#808080"],[1,"#ffffff"]]})", "midpoints", "[0.05000000074505806,0.949999988079071]"},
  };
  for (const Case& c : stored) {
    // All rows act on the same layer, one after another, and each compares only its own key. What
    // a row sets stays for the rows after it.
    ASSERT_TRUE(edit_checks::run(s, "gradient.fill.set", P(c.params))) << c.params;
    EXPECT_EQ(got(s, c.key), J(c.want)) << c.params;
  }
  const std::string p = "invalid parameters for `gradient.fill.set`: ";
  // Rows with two faults show the order of checks: style, then angle, then scale. A scale of 0 is
  // refused although 5 is only clamped. The last row depends on the table above, whose final row
  // left three stops on the layer: that makes 2 segments, too few for 3 midpoints.
  const Case refused[] = {
      {R"({"align":1})", "", "`align` is a boolean"},
      {R"({"style":"x","angle":"y"})", "", "unknown style `x` (linear|radial|angle|reflected|diamond)"},
      {R"({"angle":"y","scale":0})", "", "`angle` is a number (degrees)"},
      {R"({"scale":0})", "", "`scale` is a positive percentage"},
      {R"({"scale":-5})", "", "`scale` is a positive percentage"},
      {R"({"offset":[50]})", "", "`offset` is [x%, y%]"},
      {R"({"offset":[100001,0]})", "", "`offset` needs finite percentages"},
      {R"({"reverse":null})", "", "`reverse` is a boolean"},
      {R"({"dither":"yes"})", "", "`dither` is a boolean"},
      {R"({"from":[1]})", "", "`from` is [x, y]"},
      {R"({"stops":{}})", "", "`stops` is [[location, colour], …]"},
      {R"({"stops":[]})", "", "a gradient needs at least 2 colour stops"},
      {R"({"stops":[[0,"#000000"]]})", "", "a gradient needs at least 2 colour stops"},
      {R"({"stops":[[0,"#000000"],[1]]})", "", "a stop is [location 0..1, colour]"},
      {R"({"stops":[["0","#000000"],[1,"#000000"]]})", "", "stop location is a number"},
      {R"({"stops":[[0,"#00000"],[1,"#000000"]]})", "", "stop colour is \"#rrggbb\", [r,g,b,a], \"foreground\" or \"background\""},
      {R"({"transparency":[[0]]})", "", "an opacity stop is [location 0..1, opacity 0..100]"},
      {R"({"midpoints":5})", "", "`midpoints` is [0..1, …] (one per segment)"},
      {R"({"midpoints":["a"]})", "", "midpoints are numbers"},
      {R"({"midpoints":[0.5,0.5,0.5]})", "", "3 midpoints for 2 segments"},
  };
  for (const Case& c : refused) EXPECT_EQ(err(s, "gradient.fill.set", c.params), p + c.want) << c.params;
  // 1025 stops, one more than allowed. They are all equal, so only their number can be at fault.
  std::string many = R"({"stops":[)";
  for (int i = 0; i < 1025; ++i) many += std::string(i ? "," : "") + R"([0,"#000000"])";
  EXPECT_EQ(err(s, "gradient.fill.set", many + "]}"), p + "too many colour stops (max 1024)");
}

TEST(GradientFillSet, AnEditThatChangesNothingRecordsNoStep) {
  Session s;
  with_fill(s);
  const json::Value before = edit_checks::run(s, "gradient.fill.get").value();
  const edit_checks::Snapshot snap = edit_checks::snapshot(s);
  // No parameters, the settings as they already are, and the stops as they already are. Each
  // answers with the full description, as "gradient.fill.get" does, and leaves the history alone.
  for (const char* params : {R"({})", R"({"style":"linear","reverse":false,"dither":true})",
                             R"({"stops":[[0,"#000000"],[1,"#ffffff"]]})"}) {
    EXPECT_EQ(edit_checks::run(s, "gradient.fill.set", P(params)).value(), before) << params;
    edit_checks::expect_unchanged(s, snap);
  }
  // The stop editor keeps the same rule: moving the stop at 1 to 1, or giving a black stop black
  // again, is no edit.
  for (const char* params : {R"({"action":"move","index":1,"location":1})", R"({"action":"color","index":0,"color":"#000000"})"}) {
    EXPECT_EQ(edit_checks::run(s, "gradient.fill.stop", P(params)).value(), before) << params;
    edit_checks::expect_unchanged(s, snap);
  }
  // The counterpart: a real change does record a step. These come last because the snapshot no
  // longer holds after them.
  edit_checks::edited(s, "gradient.fill.set", P(R"({"reverse":true})"), "Edit Gradient Fill");
  edit_checks::edited(s, "gradient.fill.stop", P(R"({"action":"add","location":0.5})"), "Edit Gradient Fill");
}

TEST(GradientFillSet, HandlesAndStyleSwitches) {
  Session s;
  with_fill(s);
  // Only "from", with a scale that would exceed 150 %: "to" stays and the offset moves.
  const json::Value to_before = got(s, "to");
  // From -200 to 80 is 280 pixels, or 280 %, which is cut to 150. The end that was not given stays
  // at x = 80, so the start can only reach x = -70.
  ASSERT_TRUE(edit_checks::run(s, "gradient.fill.set", P(R"({"from":[-200,50]})")));
  EXPECT_EQ(got(s, "scale"), json::Value(150.0));
  // Kept in a variable of its own because `to_after` refers to the list inside it.
  const json::Value to_value = got(s, "to");
  const json::Array& to_after = *to_value.if_array();
  EXPECT_NEAR(to_after[0].if_number()->as_f64(), to_before.if_array()->at(0).if_number()->as_f64(), 1e-3);
  EXPECT_NEAR(to_after[1].if_number()->as_f64(), 50.0, 1e-3);

  // Linear to radial without handles or explicit values: the handles stay where they were.
  Session t;
  with_fill(t, R"({"from":[20,40],"to":[70,60]})");
  const json::Value from0 = got(t, "from"), to0 = got(t, "to");
  // The stored values mean something else in the new style, so they have to be worked out again
  // for the handles to stay. The tolerance of 1e-3 is there for the rounding on the way through
  // floats.
  ASSERT_TRUE(edit_checks::run(t, "gradient.fill.set", P(R"({"style":"radial"})")));
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(got(t, "from").if_array()->at(i).if_number()->as_f64(), from0.if_array()->at(i).if_number()->as_f64(), 1e-3);
    EXPECT_NEAR(got(t, "to").if_array()->at(i).if_number()->as_f64(), to0.if_array()->at(i).if_number()->as_f64(), 1e-3);
  }
  // The same switch with "scale" given: angle and offset stay as stored.
  const json::Value angle = got(t, "angle"), offset = got(t, "offset");
  ASSERT_TRUE(edit_checks::run(t, "gradient.fill.set", P(R"({"style":"diamond","scale":80})")));
  EXPECT_EQ(got(t, "angle"), angle);
  EXPECT_EQ(got(t, "offset"), offset);
  EXPECT_EQ(got(t, "scale"), json::Value(80.0));
  // Both handles given: the gradient runs between them.
  ASSERT_TRUE(edit_checks::run(t, "gradient.fill.set", P(R"({"from":[10,10],"to":[10,60]})")));
  // The gradient runs straight down the canvas, from y = 10 to y = 60. The vertical axis points
  // down, so this direction is -90 and not 90.
  EXPECT_EQ(got(t, "angle"), json::Value(-90.0));
  EXPECT_EQ(got(t, "from"), J("[10,10]"));
}

TEST(GradientFillSet, AlignFollowsTheMaskAndStopsKeepOrDropTheMidpoints) {
  Session s;
  const LayerId id = with_fill(s);
  // A mask that hides by default and reveals (30, 30)-(70, 70).
  {
    // The mask decides the area the fill is aligned to, here a square of 40 pixels with its centre
    // at (50, 50).
    Document d = *s.active_state()->doc;
    Layer* l = d.layer_mut(id);
    LayerMask m = LayerMask::hide_all();
    m.surface.fill_rect(Rect{30, 30, 70, 70}, std::array<float, 1>{1.0f});
    l->mask = std::move(m);
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  const json::Value angle = got(s, "angle"), scale = got(s, "scale"), offset = got(s, "offset");
  // Switching the alignment keeps angle, scale and offset as stored, so the handles move instead:
  // the same 60 % is now 24 pixels, from 38 to 62.
  ASSERT_TRUE(edit_checks::run(s, "gradient.fill.set", P(R"({"align":true})")));
  EXPECT_EQ(got(s, "angle"), angle);
  EXPECT_EQ(got(s, "scale"), scale);
  EXPECT_EQ(got(s, "offset"), offset);
  EXPECT_EQ(got(s, "from"), J("[38,50]"));  // 60 % of the 40-pixel frame about its centre
  EXPECT_EQ(got(s, "to"), J("[62,50]"));

  // The stops are given out of order and are stored by location, and the two at 0 keep the order
  // in which they were given. One midpoint for two segments is accepted, since only too many are
  // refused.
  ASSERT_TRUE(edit_checks::run(s, "gradient.fill.set",
                               P(R"({"stops":[[1,[0,0,1]],[0,"#ff000080"],[0,"#00ff00"]],"midpoints":[0.3]})")));
  EXPECT_EQ(got(s, "stops"), J(R"([[0,"#ff000080"],[0,"#00ff00"],[1,"#0000ff"]])"));
  EXPECT_EQ(got(s, "midpoints"), J("[0.30000001192092896]"));
  // Still three stops, so the midpoints that are already there remain although none are given.
  ASSERT_TRUE(edit_checks::run(s, "gradient.fill.set", P(R"({"stops":[[0,"#000000"],[0.5,"#000000"],[1,"#ffffff"]]})")));
  EXPECT_EQ(got(s, "midpoints"), J("[0.30000001192092896]"));
  // Down from three stops to two, so the old midpoints no longer belong to these segments and the
  // list is emptied.
  ASSERT_TRUE(edit_checks::run(s, "gradient.fill.set", P(R"({"stops":[[0,"#000000"],[1,"#ffffff"]]})")));
  EXPECT_EQ(got(s, "midpoints"), J("[]"));
}

TEST(GradientFillSet, ALockedLayerOrGroupRefusesTheStore) {
  for (bool in_group : {false, true}) {
    SCOPED_TRACE(in_group ? "inside a locked group" : "locked itself");
    Session s;
    const LayerId id = with_fill(s);
    {
      // The lock is put straight into a copy of the document, so the test needs no command for
      // locking.
      Document d = *s.active_state()->doc;
      if (in_group) {
        // The layer is copied before it is taken off the list, and then put into the group. The
        // copy keeps its id, which is needed to select it again below. Only the group gets the
        // lock, so the refusal has to come from looking at the layer's parents.
        Layer fill = d.layers.back();
        d.layers.pop_back();
        Layer g = layer_builders::group("G", {fill});
        g.locks.all = true;
        d.layers.push_back(std::move(g));
      } else {
        d.layer_mut(id)->locks.all = true;
      }
      s.active_state()->doc = std::make_shared<const Document>(std::move(d));
    }
    ASSERT_TRUE(s.select_layer(id));
    // The message names the fill layer in both cases, also when the lock is on the group around
    // it.
    EXPECT_EQ(err(s, "gradient.fill.set", R"({"reverse":true})"),
              "Could not complete your request because the layer \"Gradient Fill 1\" is locked");
    EXPECT_EQ(err(s, "gradient.fill.stop", R"({"action":"add","location":0.5})"),
              "Could not complete your request because the layer \"Gradient Fill 1\" is locked");
    // Reading is not refused.
    EXPECT_TRUE(edit_checks::run(s, "gradient.fill.get"));
  }
}

// ---- Stop editing ---------------------------------------------------------------------------

TEST(GradientFillStop, TheEdgeCasesOfTheRules) {
  const std::string p = "invalid parameters for `gradient.fill.stop`: ";
  // Works on a bare fill without a session, so these cases test the stop rules alone, apart from
  // layers, locks and history.
  auto apply = [](const Fill::Gradient& g, const char* params) { return gf::apply_stop(Fill(g), P(params), kFg, kBg); };
  auto msg = [&](const Fill::Gradient& g, const char* params) {
    auto r = apply(g, params);
    return r ? std::string("ok") : r.error().message();
  };
  // Add without a colour splits the segment and resets its midpoint.
  Fill::Gradient rb = two_stop();
  rb.midpoints = {0.3f};
  {
    // Splitting the only segment puts its midpoint back to 0.5. All midpoints are then 0.5, and
    // such a list is stored as empty.
    const Fill::Gradient out = gradient(apply(rb, R"({"action":"add","location":0.5})").value());
    ASSERT_EQ(out.stops.size(), 3u);
    EXPECT_EQ(out.stops[1].first, 0.5f);
    EXPECT_TRUE(out.midpoints.empty());
    const float r = out.stops[1].second.c[0], b = out.stops[1].second.c[2];
    // With midpoint 0.3 the mix at 0.5 lies past half way towards blue.
    EXPECT_LT(r, 0.5f);
    // Red goes down as blue goes up, so at each point of the mix the two add up to 1.
    EXPECT_NEAR(r + b, 1.0f, 1e-5f);
  }
  Fill::Gradient three = two_stop();
  three.stops = {{0.0f, rgb(1, 0, 0)}, {0.5f, rgb(0, 1, 0)}, {1.0f, rgb(0, 0, 1)}};
  three.midpoints = {0.2f, 0.8f};
  {
    // A midpoint belongs to the stop that starts its segment and travels with it. Red (0.2) moves
    // past green (0.8), so the list becomes 0.8, 0.2.
    const Fill::Gradient moved = gradient(apply(three, R"({"action":"move","index":0,"location":0.7})").value());
    EXPECT_EQ(moved.stops, (ColorStops{{0.5f, rgb(0, 1, 0)}, {0.7f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}}));
    EXPECT_EQ(moved.midpoints, (std::vector<float>{0.8f, 0.2f}));
    // Deleting green takes its midpoint 0.8 along; red's 0.2 now applies to the joined segment
    // from red to blue.
    const Fill::Gradient deleted = gradient(apply(three, R"({"action":"delete","index":1})").value());
    EXPECT_EQ(deleted.stops, (ColorStops{{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}}));
    EXPECT_EQ(deleted.midpoints, (std::vector<float>{0.2f}));
    // Onto another stop's location: the one earlier before the move comes first.
    const Fill::Gradient onto = gradient(apply(three, R"({"action":"move","index":2,"location":0.5})").value());
    EXPECT_EQ(onto.stops[1].second, rgb(0, 1, 0));
    EXPECT_EQ(onto.stops[2].second, rgb(0, 0, 1));
    // The same rule from the other side: red was before green, so it stays before it when both are
    // at 0.5.
    const Fill::Gradient onto2 = gradient(apply(three, R"({"action":"move","index":0,"location":0.5})").value());
    EXPECT_EQ(onto2.stops[0].second, rgb(1, 0, 0));
    // Midpoints clamp, and all back at 0.5 empties the list.
    EXPECT_EQ(gradient(apply(three, R"({"action":"midpoint","index":0,"location":0})").value()).midpoints,
              (std::vector<float>{0.05f, 0.8f}));
    EXPECT_EQ(gradient(apply(three, R"({"action":"midpoint","index":1,"location":1})").value()).midpoints,
              (std::vector<float>{0.2f, 0.95f}));
    // The first midpoint is already 0.5, so setting the second to 0.5 leaves nothing to remember.
    Fill::Gradient half = three;
    half.midpoints = {0.5f, 0.8f};
    EXPECT_TRUE(gradient(apply(half, R"({"action":"midpoint","index":1,"location":0.5})").value()).midpoints.empty());
  }
  // A location of 1.5 clamps to 1, where both stops are now.
  EXPECT_EQ(gradient(apply(rb, R"({"action":"move","index":0,"location":1.5})").value()).stops[1].first, 1.0f);
  // Opacity stops start from (0, 1) and (1, 1) when none are stored.
  EXPECT_EQ(gradient(apply(rb, R"({"kind":"opacity","action":"opacity","index":1,"opacity":100})").value()).opacity_stops,
            (std::vector<std::pair<float, float>>{{0.0f, 1.0f}, {1.0f, 1.0f}}));
  EXPECT_EQ(gradient(apply(rb, R"({"kind":"opacity","action":"opacity","index":0,"opacity":250})").value()).opacity_stops,
            (std::vector<std::pair<float, float>>{{0.0f, 1.0f}, {1.0f, 1.0f}}));
  EXPECT_EQ(gradient(apply(rb, R"({"kind":"opacity","action":"add","location":0.25,"opacity":40})").value()).opacity_stops,
            (std::vector<std::pair<float, float>>{{0.0f, 1.0f}, {0.25f, 0.4f}, {1.0f, 1.0f}}));
  // The default opacity of an added stop is the one there now; fully transparent colours
  // give a defined value.
  {
    // Both colours have alpha 0, so the opacity at a point cannot be told from the final alpha
    // alone. The new stop still has to get a finite value from 0 to 1.
    Fill::Gradient clear = two_stop(rgb(1, 0, 0, 0), rgb(0, 0, 1, 0));
    clear.opacity_stops = {{0.0f, 0.2f}, {1.0f, 0.6f}};
    const auto ops = gradient(apply(clear, R"({"kind":"opacity","action":"add","location":0.5})").value()).opacity_stops;
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_TRUE(std::isfinite(ops[1].second));
    EXPECT_GE(ops[1].second, 0.0f);
    EXPECT_LE(ops[1].second, 1.0f);
    Fill::Gradient half = two_stop(rgb(1, 0, 0, 0.5f), rgb(0, 0, 1, 0.5f));
    half.opacity_stops = {{0.0f, 0.2f}, {1.0f, 0.6f}};
    // Halfway between 0.2 and 0.6 is 0.4. The colours' own alpha of 0.5 is not part of the result,
    // which would be 0.2 otherwise.
    EXPECT_NEAR(gradient(apply(half, R"({"kind":"opacity","action":"add","location":0.5})").value()).opacity_stops[1].second,
                0.4f, 1e-5f);
    // The alpha of the colours has a floor of 1e-6, which keeps a division by it defined. A fill
    // that is no gradient counts as opaque.
    EXPECT_EQ(gf::ramp_color_alpha(Fill(clear), 0.5f), 1e-6f);
    EXPECT_EQ(gf::ramp_color_alpha(Fill(Fill::Solid{}), 0.5f), 1.0f);
  }
  // Both lists are filled to exactly 1024 stops, spread from 0 to 1, so that one more of either
  // kind is too many.
  Fill::Gradient full = two_stop();
  full.stops.clear();
  full.opacity_stops.clear();
  for (int i = 0; i < 1024; ++i) {
    full.stops.emplace_back(static_cast<float>(i) / 1023.0f, rgb(0, 0, 0));
    full.opacity_stops.emplace_back(static_cast<float>(i) / 1023.0f, 1.0f);
  }
  struct Case {
    const Fill::Gradient* g;
    const char* params;
    std::string want;
  };
  // An index has to be a whole number: 1.0 and -1 count as missing, while 3 of 3 stops gets a
  // message of its own. Index is looked at before location, as the opacity move without a location
  // shows. Without stored opacity stops the implied pair counts, so deleting one of them is
  // refused and stop 2 does not exist. A missing action is reported before an unknown kind.
  const Case cases[] = {
      {&full, R"({"action":"add","location":0.5,"color":"#ffffff"})", p + "too many colour stops (max 1024)"},
      {&full, R"({"kind":"opacity","action":"add","location":0.5})", p + "too many opacity stops (max 1024)"},
      {&rb, R"({"action":"delete","index":0})", p + "a gradient keeps at least 2 colour stops"},
      {&rb, R"({"kind":"opacity","action":"delete","index":0})", p + "a gradient keeps at least 2 opacity stops"},
      {&rb, R"({"action":"move","index":1.0,"location":0})", p + "missing `index` (a stop number from 0)"},
      {&rb, R"({"action":"move","index":-1,"location":0})", p + "missing `index` (a stop number from 0)"},
      {&three, R"({"action":"move","index":3,"location":0})", p + "no colour stop 3 (there are 3)"},
      {&three, R"({"action":"delete","index":5})", p + "no colour stop 5 (there are 3)"},
      {&three, R"({"action":"midpoint","index":2,"location":0.5})", p + "no segment 2 (there are 2)"},
      {&three, R"({"kind":"opacity","action":"move","index":2})", p + "no opacity stop 2 (there are 2)"},
      {&rb, R"({"action":"move","index":0})", p + "missing `location` (0..1)"},
      {&rb, R"({"action":"midpoint","index":0})", p + "missing `location` (0..1 of the segment)"},
      {&rb, R"({"kind":"opacity","action":"opacity","index":0})", p + "missing `opacity` (0..100)"},
      {&rb, R"({"kind":"Color","action":"move"})", p + "unknown kind `Color` (color|opacity)"},
      {&rb, R"({"kind":"opacity","action":"color","index":0})",
       p + "unknown action `color` for opacity stops (add|move|delete|opacity)"},
      {&rb, R"({"action":"opacity","index":0})", p + "unknown action `opacity` (add|move|delete|color|midpoint)"},
      // A given key of another type is refused with the record reader's message, never
      // read as left out (here as a colour stop).
      {&rb, R"({"kind":3,"action":"spin"})", p + "`kind`: invalid type: integer `3`, expected a string"},
      {&rb, R"({"action":"spin"})", p + "unknown action `spin` (add|move|delete|color|midpoint)"},
      {&rb, R"({"action":"add","location":0.5,"color":null})", p + "bad `color`"},
      {&rb, R"({"action":"color","index":0,"color":"#12345"})", p + "missing or bad `color`"},
      {&rb, R"({"action":7})", p + "missing `action` (add|move|delete|color|opacity|midpoint)"},
      {&rb, R"({"kind":"nope"})", p + "missing `action` (add|move|delete|color|opacity|midpoint)"},
  };
  for (const Case& c : cases) EXPECT_EQ(msg(*c.g, c.params), c.want) << c.params;
  EXPECT_EQ(gf::apply_stop(Fill(Fill::Solid{}), P(R"({"action":"add"})"), kFg, kBg).error().message(),
            p + "not a gradient fill");
}

// The model: a list of (location, tag, midpoint of the segment the stop starts) kept in
// location order at all times; moves and insertions place an entry by counting, and the
// last entry's midpoint is forgotten after every edit.
struct ModelStop {
  float location;
  // Identifies the stop. It is carried in the gradient as the red channel, tag / 255, so that
  // stops at the same location can still be told apart.
  int tag;
  float midpoint;
};

// The new place is right after the last entry that must come before `e`: one at a smaller
// location, or one at the same location that preceded `e` in the old order. With 0, 0.5, 0.5 in
// the list and `e` at 0.5 with old rank 1, only the first entry counts, so `e` goes to index 1.
void model_place(std::vector<ModelStop>& list, ModelStop e, std::size_t old_rank) {
  // old_rank: how many entries of `list` preceded e in the old order.
  std::size_t at = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].location < e.location || (list[i].location == e.location && i < old_rank)) at = i + 1;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), e);
}

TEST(GradientFillStop, RandomEditsAgreeWithAPlainListModel) {
  // A fixed seed, so each run repeats the same edits. `fill` and `model` go through the same 30
  // edits and are compared after each one, so a difference shows up at the edit that caused it.
  std::mt19937 rng(7);
  for (int run = 0; run < 40; ++run) {
    Fill fill{two_stop(rgb(0, 0, 0), rgb(1.0f / 255, 0, 0))};
    std::vector<ModelStop> model{{0.0f, 0, 0.5f}, {1.0f, 1, 0.5f}};
    int next_tag = 2;
    auto tag_color = [](int tag) { return rgb(static_cast<float>(tag) / 255.0f, 0, 0); };
    for (int step = 0; step < 30; ++step) {
      // An edit that the size does not permit, adding at 12 stops or deleting at 2, falls through
      // to the midpoint edit. The model therefore has at least two entries throughout, and the n -
      // 1 below is not zero.
      const int op = static_cast<int>(rng() % 4);
      const std::size_t n = model.size();
      // One of nine locations in steps of 1/8. They are exact in binary and in the six decimals of
      // std::to_string, so the text gives back the same float.
      const float loc = static_cast<float>(rng() % 9) / 8.0f;  // repeats on purpose
      std::string params;
      if (op == 0 && n < 12) {
        const int tag = next_tag++;
        params = R"({"action":"add","location":)" + std::to_string(loc) + R"(,"color":[)" +
                 std::to_string(static_cast<double>(tag_color(tag).c[0])) + ",0,0]}";
        // Finds the stop whose segment is being split, the last one at or before the new location,
        // and puts its midpoint back to 0.5. This must happen before the insertion shifts the
        // entries. When no stop lies that early, no segment is split.
        for (std::size_t i = n; i-- > 0;)
          if (model[i].location <= loc) {
            model[i].midpoint = 0.5f;
            break;
          }
        // Rank n puts an added stop after all those already at its location.
        model_place(model, ModelStop{loc, tag, 0.5f}, n);
      } else if (op == 1) {
        const std::size_t i = rng() % n;
        params = R"({"action":"move","index":)" + std::to_string(i) + R"(,"location":)" + std::to_string(loc) + "}";
        ModelStop e = model[i];
        e.location = loc;
        // The entry is taken out first. The entries that were before it then have the indices
        // below i, which is what model_place expects of the old rank.
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
        model_place(model, e, i);
      } else if (op == 2 && n > 2) {
        const std::size_t i = rng() % n;
        params = R"({"action":"delete","index":)" + std::to_string(i) + "}";
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        const std::size_t i = rng() % (n - 1);
        // Gives 0.05, 0.15 and so on up to 0.95, so an edit does not happen to set exactly 0.5.
        const float m = 0.05f + static_cast<float>(rng() % 10) / 10.0f;
        params = R"({"action":"midpoint","index":)" + std::to_string(i) + R"(,"location":)" + std::to_string(m) + "}";
        // Reads the number back from its printed form, as the command does, so that the two floats
        // can be compared for equality.
        model[i].midpoint = std::clamp(std::stof(std::to_string(m)), 0.05f, 0.95f);
      }
      auto r = gf::apply_stop(fill, P(params), kFg, kBg);
      ASSERT_TRUE(r) << params << ": " << r.error().message();
      fill = *r;
      const Fill::Gradient& g = gradient(fill);
      ASSERT_EQ(g.stops.size(), model.size()) << params;
      std::vector<float> want_mids;
      for (std::size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(g.stops[i].first, model[i].location) << params;
        // The red channel times 255, rounded, gives the tag back in spite of the six decimals in
        // which the colour was sent.
        EXPECT_EQ(static_cast<int>(std::lround(g.stops[i].second.c[0] * 255.0f)), model[i].tag) << params << " at " << i;
        if (i + 1 < model.size()) want_mids.push_back(model[i].midpoint);
      }
      // A list in which all midpoints are 0.5 is stored as empty, so the expected one is emptied
      // too.
      if (std::all_of(want_mids.begin(), want_mids.end(), [](float m) { return m == 0.5f; })) want_mids.clear();
      EXPECT_EQ(g.midpoints, want_mids) << params;
      // The last stop starts no segment: its midpoint is not kept.
      model.back().midpoint = 0.5f;
    }
  }
}

// ---- The compositor's render ----------------------------------------------------------------

// The position of pixel (x, y) for a fill gradient between its handles, in double
// precision. Linear and reflected fills measure along the gradient from the pixel's
// top-left corner (the compositor lays them out on whole pixels); the other styles from
// the pixel's centre.
double expected_t(const std::string& style, double fx, double fy, double tx, double ty, int x, int y) {
  const bool corner = style == "linear" || style == "reflected";
  const double px = x + (corner ? 0.0 : 0.5), py = y + (corner ? 0.0 : 0.5);
  const double dx = tx - fx, dy = ty - fy;
  // The floor keeps the divisions below defined when both handles are on the same point.
  const double l = std::max(std::hypot(dx, dy), 1e-6);
  const double ux = dx / l, uy = dy / l;
  // The pixel's distance from the start, split into a part along the gradient (`a`) and a signed
  // part across it (`b`). With handles (10, 24) and (50, 24), the linear position at x = 30 is a =
  // 20 over a length of 40, so t = 0.5.
  const double a = (px - fx) * ux + (py - fy) * uy;
  const double b = (py - fy) * ux - (px - fx) * uy;
  double t = 0;
  if (style == "linear") t = a / l;
  if (style == "radial") t = std::hypot(px - fx, py - fy) / l;
  if (style == "angle") {
    // The angle as a part of a full turn. atan2 gives -0.5 to 0.5 here, and adding 1 to negative
    // values makes it 0 to 1: -0.25 becomes 0.75.
    const double g = std::atan2(b, a) / (2 * 3.14159265358979323846);
    t = g - std::trunc(g);
    if (t < 0) t += 1;
  }
  // The reflected style mirrors the distance about the start. The diamond adds the two distances,
  // so its lines of equal colour are squares standing on a corner along the gradient.
  if (style == "reflected") t = std::abs(a) / l;
  if (style == "diamond") t = (std::abs(a) + std::abs(b)) / l;
  return std::clamp(t, 0.0, 1.0);
}

TEST(GradientFillRender, TheCompositorDrawsTheFiveStylesByTheirFormulas) {
  struct Handles {
    int fx, fy, tx, ty;
  };
  // One level, one vertical and one slanted gradient, so that a swapped axis or a wrong sign shows
  // up.
  const Handles handles[] = {{10, 24, 50, 24}, {32, 24, 32, 4}, {12, 8, 44, 40}};
  for (const char* style : {"linear", "radial", "angle", "reflected", "diamond"})
    for (const Handles& h : handles) {
      SCOPED_TRACE(::testing::Message() << style << " " << h.fx << "," << h.fy << " -> " << h.tx << "," << h.ty);
      Session s;
      // Float samples with dithering off: rounding to 8 bits could alone cost up to 0.00196,
      // nearly all of the 2e-3 allowed below. The document has no other layer, so the picture is
      // the fill alone.
      Document d = Document::create("D", 64, 48, ColorMode::Rgb, SampleType::F32);
      s.add_document(std::move(d));
      // Black to white, so each colour channel is equal to the position t and can be compared with
      // the formula directly.
      const std::string params = std::string(R"({"style":")") + style + R"(","from":[)" + std::to_string(h.fx) + "," +
                                 std::to_string(h.fy) + R"(],"to":[)" + std::to_string(h.tx) + "," +
                                 std::to_string(h.ty) + R"(],"stops":[[0,"#000000"],[1,"#ffffff"]],"dither":false})";
      ASSERT_TRUE(edit_checks::run(s, "gradient.fill.create", P(params)));
      // The handles as stored (the scale is clamped to 10..150 %).
      const json::Value desc = edit_checks::run(s, "gradient.fill.get").value();
      const json::Array& f = *desc.find("from")->if_array();
      const json::Array& t = *desc.find("to")->if_array();
      const double fx = f[0].if_number()->as_f64(), fy = f[1].if_number()->as_f64();
      const double tx = t[0].if_number()->as_f64(), ty = t[1].if_number()->as_f64();
      const auto img = render_tiled(s.active_state()->doc, Rect{0, 0, 64, 48}, 256);
      ASSERT_TRUE(img.has_value());
      double worst = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
          const double want = expected_t(style, fx, fy, tx, ty, x, y);
          // The angle style jumps from white back to black where a full turn ends. The smallest
          // rounding decides on which side a pixel falls there, so pixels within 1e-3 of the jump
          // are left out.
          if (std::string(style) == "angle" && std::min(want, 1 - want) < 1e-3) continue;
          const auto px = img->at(x, y);
          // Only the largest error is kept, so a wrong style fails once and not for each of the
          // 3072 pixels.
          worst = std::max(worst, std::abs(static_cast<double>(px[0]) - want));
          EXPECT_NEAR(px[3], 1.0f, 1e-6f);
        }
      EXPECT_LT(worst, 2e-3);
    }
}

}  // namespace gradient_fill_cmds_test
}  // namespace brevanto
