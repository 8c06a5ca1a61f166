// The style presets, tool presets and clone sources of the preset library: the effect
// parameters the styles are written in, the built-in sets against their tables, the stored
// forms over damaged input and through preferences.json (read back by Python), the
// commands through dispatch against plain list models, a style applied rendering as the
// same effects set on the layer, and the clone-source geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/core/renderer.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "raster/surface.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/pattern/style_thumbnail.hpp"
#include "engine/commands/params/effect_params.hpp"
#include "engine/prefs/prefs_file.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace style_tool_presets_test {

using edit_checks::parsed;
using edit_checks::run;
using presets::Group;
using presets::Groups;
namespace st = presets::styles;
namespace cs = presets::clone_source;

// Checks the preset library at three levels: how compact parameters and stored text are read, what
// the style, tool and clone commands answer and leave behind, and where a clone stroke takes its
// pixels from. This helper folds a result into one string, compact JSON on success and the message
// otherwise, so either outcome can be compared with a literal. The library belongs to the session
// and not to the document, and the tests read it through presets::state_of right after a command.
// In the longer tests the calls build on each other: names already taken, the active slot and the
// brush carry over, so a call put in or taken out changes later expectations.
std::string text_of(const std::expected<json::Value, std::string>& r) { return r ? json::write_compact(*r) : r.error(); }
// The full stored record of an effect, with the variant's name as its key. It is not the [kind,
// params] notation that fx reads, and the two cannot be swapped in a stored style.
std::string fx_text(const effects::Effect& e) { return json::write_compact(record::to_value(e)); }
// The result is dereferenced unchecked, so the kind has to be a known one; an unknown kind gives
// an empty result, as the "DropShadow" check further down shows.
effects::Effect fx(std::string_view kind, std::string_view params) {
  return *layer_style::effect_from_params(kind, parsed(params));
}

// ---- Effect parameters and the compact notation ---------------------------------------------

TEST(StylePresets, EffectParametersAndTheCompactNotation) {
  // The effect gets a name of its own because std::get returns a reference into it. Taken from the
  // temporary that fx returns, that reference would dangle on the next line.
  const effects::Effect plain_stroke = fx("stroke", "null");
  const auto& stroke = std::get<effects::Stroke>(plain_stroke.value);
  EXPECT_EQ(stroke.size, 3.0f);
  EXPECT_EQ(stroke.position, effects::StrokePosition::Outside);
  // Four numbers are stored whatever the mode. An RGB colour uses the first three and leaves the
  // last at 0, so it is not an alpha.
  EXPECT_EQ(std::get<Color>(stroke.paint.value).c, (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_TRUE(stroke.common.enabled);
  // Returns the number by value, since the effect it is read from ends with the statement.
  auto opacity = [](std::string_view params) {
    return std::get<effects::DropShadow>(fx("dropShadow", params).value).common.opacity;
  };
  // Opacity is given in per cent and kept as a fraction, held between 0 and 1: 150 becomes 1, -5
  // becomes 0, and the text "75" reads like the number and gives 0.75.
  EXPECT_EQ(opacity(R"({"opacity":150})"), 1.0f);
  EXPECT_EQ(opacity(R"({"opacity":-5})"), 0.0f);
  EXPECT_EQ(opacity(R"({"opacity":"75"})"), 0.75f);
  auto colour = [](std::string_view value) {
    return layer_style::color_of(parsed(std::string(R"({"c":)") + std::string(value) + "}"), "c");
  };
  // The hash sign is optional, and further ones are dropped as well.
  EXPECT_EQ(colour(R"("ff8000")"), colour(R"("##ff8000")"));
  // The pairs are hexadecimal: 80 is 128, and 128 / 255 is about 0.502, not exactly one half.
  EXPECT_EQ(colour(R"("#ff8000")")->c[1], 128.0f / 255.0f);
  // The three-digit short form gives no colour at all, whereas a text of the right length with a
  // bad pair still gives one: in "#ff00zz" the unreadable "zz" counts as 0 and the red is kept.
  EXPECT_FALSE(colour(R"("#f80")"));
  EXPECT_EQ(colour(R"("#ff00zz")")->c, (std::array<float, 4>{1, 0, 0, 0}));
  // Numbers in an array are fractions already and are not divided by 255.
  EXPECT_EQ(colour("[1,0.5,0]")->c, (std::array<float, 4>{1, 0.5f, 0, 0}));
  // A range of 0 is raised to 0.01, so the stored range stays above zero.
  EXPECT_EQ(std::get<effects::OuterGlow>(fx("outerGlow", R"({"range":0})").value).range, 0.01f);
  // Words are compared with their case: "Center" is not recognised and leaves the glow at its base
  // setting, Edge, without an error.
  EXPECT_EQ(std::get<effects::InnerGlow>(fx("innerGlow", R"({"source":"Center"})").value).source, effects::GlowSource::Edge);
  // The scale is in per cent too, so 5000 would be a factor of 50; it is cut to the upper limit of
  // 10.
  EXPECT_EQ(std::get<effects::GradientOverlay>(fx("gradientOverlay", R"({"scale":5000})").value).gradient.scale, 10.0f);
  // The presence of "from" turns the paint into a gradient, even with null as its value, and it
  // wins over "color". The ends then take their base colours, with red going from 0 to 1, and the
  // green given here is not used.
  const effects::Effect from_stroke = fx("stroke", R"({"from":null,"color":"#00ff00"})");
  const auto& gradient_stroke = std::get<effects::Stroke>(from_stroke.value);
  const auto& g = std::get<effects::Gradient>(gradient_stroke.paint.value);
  EXPECT_EQ(g.stops.front().second.c[0], 0.0f);
  EXPECT_EQ(g.stops.back().second.c[0], 1.0f);
  // Contour and texture are optional parts of a bevel and are filled only when asked for. The
  // contour range is in per cent, so 30 becomes 0.3, and a texture without a scale is used at 1.
  const effects::Effect textured = fx("bevelEmboss", R"({"contour":true,"contourRange":30,"texture":"t"})");
  const auto& bevel = std::get<effects::BevelEmboss>(textured.value);
  ASSERT_TRUE(bevel.contour && bevel.texture);
  EXPECT_EQ(bevel.contour->range, 0.3f);
  EXPECT_EQ(bevel.texture->id, "t");
  EXPECT_EQ(bevel.texture->scale, 1.0f);
  // Kinds are matched with their case, so the capital D makes this an unknown effect.
  EXPECT_FALSE(layer_style::effect_from_params("DropShadow", json::Value()));

  // Only [kind, params?] elements with a known kind are kept.
  const st::StylePreset odd = st::StylePreset::from_spec("odd", parsed(R"([["dropShadow"],["shadow",{}],"stroke",[],[3,{}]])"));
  // Of the five elements only ["dropShadow"] stays. "shadow" is no known kind, "stroke" is not
  // inside an array, the empty array has no kind, and 3 is no text. The bad ones are passed over
  // without failing the rest.
  ASSERT_EQ(odd.effects.size(), 1u);
  EXPECT_EQ(odd.effects[0], fx("dropShadow", "null"));
  // A spec that is not an array gives a style without effects and not an error. The command
  // style.presets.new is stricter and refuses malformed effects.
  EXPECT_TRUE(st::StylePreset::from_spec("o", parsed(R"({"a":1})")).effects.empty());
  EXPECT_TRUE(st::StylePreset::from_spec("s", parsed(R"("stroke")")).effects.empty());
}

// ---- The built-in styles --------------------------------------------------------------------

TEST(StylePresets, BuiltinSetMatchesTheTable) {
  const std::string want =
      "Basics: Default Style (None)[]; Drop Shadow[Drop Shadow]; Soft Shadow[Drop Shadow]; Black Stroke[Stroke]; "
      "White Stroke[Stroke]; Inner Shadow[Inner Shadow]; Outer Glow[Outer Glow]; Emboss[Bevel & Emboss]; "
      "|Text Effects: Neon Blue[Color Overlay,Inner Glow,Outer Glow]; Neon Pink[Color Overlay,Inner Glow,Outer Glow]; "
      "Chrome[Gradient Overlay,Bevel & Emboss,Stroke]; Gold[Gradient Overlay,Bevel & Emboss,Drop Shadow]; "
      "Comic Outline[Color Overlay,Stroke,Drop Shadow]; Letterpress[Color Overlay,Inner Shadow,Drop Shadow]; "
      "Hollow[Stroke]0; |Buttons: Glass[Gradient Overlay,Inner Glow,Bevel & Emboss,Drop Shadow]; "
      "Gel Green[Gradient Overlay,Inner Shadow,Bevel & Emboss]; Pressed[Color Overlay,Inner Shadow,Stroke]; "
      "Pill Red[Gradient Overlay,Bevel & Emboss,Drop Shadow]; Flat Shadow[Color Overlay,Drop Shadow]; "
      "Satin Plum[Color Overlay,Satin,Bevel & Emboss]; |";
  // Spells the set out as text so that a difference shows in one readable line: the group, a
  // colon, each style with its effect labels in brackets, then the fill opacity where there is
  // one, and a bar to end the group. Only "Hollow" has a fill, the 0 after its bracket.
  std::string got;
  for (const Group<st::StylePreset>& g : st::builtin()) {
    got += g.name + ": ";
    for (const st::StylePreset& p : g.items) {
      EXPECT_FALSE(p.blend) << p.name;
      got += p.name + "[";
      for (std::size_t i = 0; i < p.effects.size(); ++i) got += (i ? "," : "") + std::string(st::effect_label(p.effects[i]));
      got += "]" + (p.fill_opacity ? std::to_string(static_cast<int>(*p.fill_opacity)) : "") + "; ";
    }
    got += "|";
  }
  EXPECT_EQ(got, want);
  // Settings the table names, the rest the kinds' base settings.
  const Groups<st::StylePreset> b = st::builtin();
  // Indexes follow the table above. Group 1 is "Text Effects", where 3 is Gold, 4 Comic Outline, 5
  // Letterpress and 6 Hollow; group 2 is "Buttons", where 3 is Pill Red. Changing the order of the
  // built-in set moves these.
  EXPECT_EQ(b[1].items[4].effects[2], fx("dropShadow", R"({"distance":6,"size":0,"opacity":100,"angle":135})"));
  EXPECT_EQ(b[1].items[5].effects[2],
            fx("dropShadow", R"({"distance":1,"size":0,"color":"#ffffff","opacity":60,"blend":"screen","angle":90})"));
  // The comparison before this runs both sides through the same parser, so a value misread twice
  // would still match. The blend mode and the white are therefore read from the effect itself.
  const auto& letter = std::get<effects::DropShadow>(b[1].items[5].effects[2].value);
  EXPECT_EQ(letter.common.blend, BlendMode::Screen);
  EXPECT_EQ(letter.color.c[0], 1.0f);
  EXPECT_EQ(std::get<effects::BevelEmboss>(b[2].items[3].effects[1].value).style, effects::BevelStyle::PillowEmboss);
  EXPECT_EQ(std::get<effects::GradientOverlay>(b[1].items[3].effects[0].value).gradient.stops.back().second.c[1],
            224.0f / 255.0f);
  // The form given to callers names effects by their labels only, so a style cannot be rebuilt
  // from it. What goes to disk is the form made by stored.
  EXPECT_EQ(json::write_compact(b[1].items[6].to_json()),
            R"({"blend":null,"effects":["Stroke"],"fillOpacity":0.0,"name":"Hollow"})");
  // The fill is shown in whole per cent: 0.125 is 12.5 and rounds up to 13. The blend mode is
  // shown by its display name, not by the name it has in stored text.
  st::StylePreset shown{"s", {}, BlendMode::LinearDodge, 0.125f};
  EXPECT_EQ(json::write_compact(shown.to_json()),
            R"~({"blend":"Linear Dodge (Add)","effects":[],"fillOpacity":13.0,"name":"s"})~");
  shown.fill_opacity = 0.5f;
  EXPECT_EQ(*shown.to_json().find("fillOpacity"), json::Value(50.0));
}

// ---- Stored forms -----------------------------------------------------------------------------

TEST(StylePresets, StoredFormsReadAllOrNothing) {
  for (const Group<st::StylePreset>& g : st::builtin())
    for (const st::StylePreset& p : g.items) {
      // Goes through text and back instead of handing the value over directly, so a float that
      // lost digits in writing would show up as a difference.
      auto back = st::read_stored(parsed(json::write_compact(st::stored(p))));
      ASSERT_TRUE(back) << back.error();
      EXPECT_EQ(*back, p);
    }
  const std::string shadow = fx_text(fx("dropShadow", "{}"));
  // The column holds only the beginning of the message. An unknown name or type fails the whole
  // style here, unlike from_spec, which drops an unknown effect and keeps the rest.
  struct Row {
    std::string json, error;  // "" when it reads
  } rows[] = {
      {R"({"name":"A","effects":[]})", ""},
      {R"(["A",[]])", ""},
      {R"(["A",[],"Multiply",0.5])", ""},
      {R"({"name":"A","effects":[)" + shadow + R"(],"blend":null,"fill_opacity":null,"more":1})", ""},
      {R"({"name":"A"})", "style: missing field `effects`"},
      {R"({"effects":[]})", "style: missing field `name`"},
      {R"(["A"])", "a style is {\"name\", \"effects\", \"blend\"?, \"fill_opacity\"?} or [name, effects, blend?, fill_opacity?]"},
      {R"({"name":3,"effects":[]})", "style: invalid type: `name` is not a string"},
      {R"({"name":"A","effects":[{"Shadow":{}}]})", "style \"A\": unknown variant"},
      {R"({"name":"A","effects":[],"blend":"Sideways"})", "style \"A\": unknown variant"},
      {R"({"name":"A","effects":[],"fill_opacity":"half"})", "style \"A\": invalid type: `fill_opacity` is not a number"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    auto p = st::read_stored(parsed(r.json));
    const std::string err = p ? std::string() : p.error();
    EXPECT_EQ(err.substr(0, r.error.size()), r.error);
    // The check before this cannot fail for a row with an empty expectation, since zero characters
    // of any message match it. This one makes sure that such a row does read and that the others
    // do not.
    EXPECT_EQ(err.empty(), r.error.empty()) << err;
  }
  EXPECT_EQ(*st::read_stored(parsed(R"(["A",[],"Multiply",0.5])")), (st::StylePreset{"A", {}, BlendMode::Multiply, 0.5f}));

  // One unreadable style refuses the whole member; the library keeps what it had.
  Session s;
  // Styles are kept in groups, so the text nests four levels: the list of groups, a group as
  // [name, styles], the styles, and each style as [name, effects].
  presets::load_presets_json(s, parsed(R"({"styles":[["Mine",[["A",[]]]]],"tool_presets":[["T","crop"]]})"));
  ASSERT_EQ(presets::state_of(s).styles.size(), 1u);
  presets::load_presets_json(s, parsed(R"({"styles":[["Other",[["B",[{"Nope":{}}]]]]],"tool_presets":[]})"));
  EXPECT_EQ(presets::state_of(s).styles[0].name, "Mine");
  // The second text also brought an empty list of tool presets, which is readable by itself. It is
  // not taken over either, because the styles beside it were refused.
  EXPECT_EQ(presets::state_of(s).tool_presets.size(), 1u);
}

TEST(ToolPresets, StoredListKeepsTheGoodElements) {
  json::Array many;
  for (int i = 0; i < 1200; ++i)
    many.push_back(json::Value(json::Object{{"name", json::Value("p" + std::to_string(i))}, {"tool", json::Value("brush")}}));
  // The list stops at 1000, the same limit that tool.presets.new holds to, so 200 of the 1200 are
  // dropped when reading.
  EXPECT_EQ(presets::tools::read_list(json::Value(many)).size(), 1000u);
  // Tool presets are read element by element, where styles are read all or nothing. " Soft " is
  // trimmed and is then a duplicate, so the first one stays. A blank tool, a missing or empty
  // name, a bare number and an array of four are dropped. Options that are no object become {} and
  // the preset is kept.
  const auto kept = presets::tools::read_list(parsed(
      R"([{"name":"Soft","tool":"brush"},{"name":" Soft ","tool":"eraser"},{"name":"Blank","tool":"  "},)"
      R"({"name":"Odd","tool":"crop","options":5},["Pair","crop"],["Three","crop",{"a":1}],{"name":"","tool":"x"},)"
      R"({"tool":"brush"},7,["Long","crop",{},1]])"));
  std::string shown;
  for (const auto& t : kept) shown += t.name + "/" + t.tool + "/" + json::write_compact(t.options) + " ";
  EXPECT_EQ(shown, R"(Soft/brush/{} Odd/crop/{} Pair/crop/{} Three/crop/{"a":1} )");
  Session s;
  // Null and a value of the wrong type end differently: null brings the built-in presets, while an
  // object, which is no list, leaves the collection empty.
  presets::load_presets_json(s, parsed(R"({"tool_presets":null})"));
  EXPECT_EQ(presets::state_of(s).tool_presets, presets::tools::builtin());
  presets::load_presets_json(s, parsed(R"({"tool_presets":{}})"));
  EXPECT_TRUE(presets::state_of(s).tool_presets.empty());
  // Used to match tools however they are spelled: letters are lowered, spaces, hyphens and
  // underscores dropped, and "tool" is cut from the end as often as it stands there.
  // "Brush-ToolTool" becomes "brushtooltool" and then "brush".
  EXPECT_EQ(presets::tools::norm("Clone Stamp Tool"), "clonestamp");
  EXPECT_EQ(presets::tools::norm("clone_stamp"), "clonestamp");
  EXPECT_EQ(presets::tools::norm("Brush-ToolTool"), "brush");
}

// Made by the commands, written to preferences.json, read by Python's json and by a new
// session: the same collections come back.
TEST(StylePresets, RoundTripThroughThePreferencesFile) {
  testing::TempDir dir;
  const auto file = dir.path / "preferences.json";
  Session s;
  // A document is needed for the second style, which asks for no effects but still takes its
  // blending, Normal at full opacity, from the active layer.
  ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":8,"height":8})")));
  for (const char* p : {R"({"name":"Mine","group":"Own","effects":[["stroke",{"size":2}],["satin"]],"blend":"multiply","fillOpacity":40})",
                        R"({"name":"Bare","group":"Own","includeEffects":false})"})
    ASSERT_TRUE(run(s, "style.presets.new", parsed(p)));
  // A group without styles has to survive saving as well, so one is written on purpose.
  ASSERT_TRUE(run(s, "style.presets.edit", parsed(R"({"action":"newGroup","name":"Empty"})")));
  ASSERT_TRUE(run(s, "tool.presets.new", parsed(R"({"tool":"crop","name":"Crop 4x5","options":{"toolOptions":{"ratio":[4,5]}}})")));
  // Without a name the preset is called after its tool. The foreground is stored only because
  // includeColor asks for it.
  ASSERT_TRUE(run(s, "tool.presets.new", parsed(R"({"tool":"Brush Tool","includeColor":true})")));
  ASSERT_TRUE(prefs::write_prefs_file(file, s.prefs_value()));
  constexpr const char* kPython = "/usr/bin/python3";
  // The outside reader is used only where it is installed. The comparison with a second session
  // further down runs in either case.
  if (std::filesystem::exists(kPython)) {
    // Prints one line for the styles, one for the tool presets, and one for the first effect of
    // styles[3], which is "Own": the three built-in groups come before it. Reading Stroke by its
    // key also checks the shape of a stored effect.
    const std::string script =
        "import json,sys\n"
        "p=json.load(open(sys.argv[1]))['presets']\n"
        "print('|'.join(g['name']+':'+','.join(i['name']+'/'+str(len(i['effects']))+'/'+str(i['blend'])+'/'+str(i['fill_opacity'])"
        " for i in g['items']) for g in p['styles']))\n"
        "print('|'.join(t['name']+'/'+t['tool']+'/'+','.join(sorted(t['options'])) for t in p['tool_presets']))\n"
        "print(list(p['styles'][3]['items'][0]['effects'][0]), p['styles'][3]['items'][0]['effects'][0]['Stroke']['size'])\n";
    const auto ran = testing::run_tool({kPython, "-c", script, file.string()});
    ASSERT_EQ(ran.status, 0) << ran.out;
    // Cuts off the built-in groups printed before "Own", so a change to those does not touch this
    // expectation.
    const std::string tail = ran.out.substr(ran.out.find("|Own:"));
    // A fill of 40 per cent is held as a float. Written out as a double, the nearest float to 0.4
    // is 0.4000000059604645, so the long number is right and not a rounding fault.
    EXPECT_EQ(tail.substr(0, tail.find('\n')), "|Own:Mine/2/Multiply/0.4000000059604645,Bare/0/Normal/1.0|Empty:");
    EXPECT_NE(ran.out.find("Clone Soft 40 px/cloneStamp/brush|Crop 4x5/crop/toolOptions|Brush Tool/Brush Tool/brush,foreground\n"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("['Stroke'] 2.0"), std::string::npos) << ran.out;
  }
  Session back;
  const prefs::PrefsFileLoad r = prefs::load_prefs_file(back, file);
  EXPECT_FALSE(r.error) << *r.error;
  EXPECT_EQ(presets::state_of(back).styles, presets::state_of(s).styles);
  EXPECT_EQ(presets::state_of(back).tool_presets, presets::state_of(s).tool_presets);
  // Compares the whole preferences, so a member changed by loading would be found even outside the
  // two collections checked before.
  EXPECT_EQ(back.prefs_value(), s.prefs_value());
}

// ---- Style commands ---------------------------------------------------------------------------

// The style groups as names only: "G[a,b]H[]".
std::string names_of(const Groups<st::StylePreset>& groups) {
  std::string out;
  for (const auto& g : groups) {
    out += g.name + "[";
    for (std::size_t i = 0; i < g.items.size(); ++i) out += (i ? "," : "") + g.items[i].name;
    out += "]";
  }
  return out;
}

// New styles, the six group actions and a reset with append through dispatch, against
// a model of plain name lists written here.
TEST(StylePresetCommands, RandomEditsMatchAListModel) {
  // A fixed seed gives the same run each time, so a failing step can be repeated. The numbers are
  // reduced with % because the standard fixes the output of mt19937 but not that of its
  // distributions, which may differ between libraries.
  std::mt19937 rng(20261225);
  using Model = std::vector<std::pair<std::string, std::vector<std::string>>>;
  Session s;
  ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":4,"height":4})")));
  // Starts from the built-in groups, which the model below copies. From here on the model changes
  // only by the rules written in this test.
  ASSERT_TRUE(run(s, "style.presets.reset", parsed("{}")));
  Model m;
  for (const auto& g : st::builtin()) {
    m.push_back({g.name, {}});
    for (const auto& p : g.items) m.back().second.push_back(p.name);
  }
  auto shown = [](const Model& model) {
    std::string out;
    for (const auto& [g, items] : model) {
      out += g + "[";
      for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
      out += "]";
    }
    return out;
  };
  auto group_at = [&](const std::string& n) {
    return std::ranges::find(m, n, &std::pair<std::string, std::vector<std::string>>::first);
  };
  // Takes the first match in group order. That matters once the built-in set has been appended, as
  // "Gold" then stands in two groups and a command without a group has to act on the first.
  auto lookup = [&](const std::string& n) -> std::optional<std::pair<std::size_t, std::size_t>> {
    for (std::size_t g = 0; g < m.size(); ++g)
      for (std::size_t i = 0; i < m[g].second.size(); ++i)
        if (m[g].second[i] == n) return std::pair{g, i};
    return std::nullopt;
  };
  auto taken = [&](const std::string& n) { return lookup(n).has_value(); };
  // Chosen to collide: three built-in names, the default name "Style" with the successor "Style 2"
  // that numbering would make, and "X", which is free at the start.
  const std::vector<std::string> names = {"Gold", "Style", "Style 2", "Chrome", "Hollow", "X"};
  // "Basics 1" is what a second "Basics" would be renamed to, so numbering also runs into names
  // that were asked for directly.
  const std::vector<std::string> groups = {"Basics", "Buttons", "Mine", "Basics 1"};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  auto q = [](const std::string& t) { return json::write_compact(json::Value(t)); };
  // Scaled runs still do at least 60 steps, so that a small scale does not leave the actions
  // almost untried.
  const int steps = std::max(60, static_cast<int>(600 * testing::test_scale()));
  for (int step = 0; step < steps; ++step) {
    const std::string name = pick(names), group = pick(groups), other = pick(names);
    const unsigned action = rng() % 7;
    SCOPED_TRACE(std::to_string(step) + " action " + std::to_string(action) + " " + name + " " + group);
    if (action == 0) {  // new, named or not, into a group or the first
      const bool named = rng() % 2 != 0, grouped = rng() % 2 != 0;
      std::string params = R"({"includeBlending":false)";
      if (named) params += R"(,"name":)" + q(name);
      if (grouped) params += R"(,"group":)" + q(group);
      const auto r = run(s, "style.presets.new", parsed(params + "}"));
      ASSERT_TRUE(r) << r.error();
      // Styles are numbered from 2 and over all groups: with "Gold" taken, the next is "Gold 2".
      // Groups, further down, are numbered from 1.
      std::string made = named ? name : "Style";
      if (taken(made))
        for (int n = 2;; ++n)
          if (!taken(made + " " + std::to_string(n))) {
            made += " " + std::to_string(n);
            break;
          }
      // A named group that does not exist is made at the end of the list. Without a group the
      // style goes to the first one, and "Presets" is made only if there is none left.
      if (grouped && group_at(group) == m.end()) m.push_back({group, {}});
      if (!grouped && m.empty()) m.push_back({"Presets", {}});
      (grouped ? group_at(group)->second : m.front().second).push_back(made);
      EXPECT_EQ(*r->find("name"), json::Value(made));
    } else if (action == 1) {  // rename
      const auto r = run(s, "style.presets.edit", parsed(R"({"action":"rename","preset":)" + q(name) + R"(,"name":)" + q(other) + "}"));
      // The lookup runs after the command, but the model still holds the earlier state, so it
      // tells where the style was.
      const auto at = lookup(name);
      // Renaming to its own name is allowed, and a name in use elsewhere is refused. This is
      // stricter than making a new style, which gets a number instead.
      EXPECT_EQ(r.has_value(), at && (other == name || !taken(other))) << text_of(r);
      if (r) m[at->first].second[at->second] = other;
    } else if (action == 2) {  // delete
      const auto r = run(s, "style.presets.edit", parsed(R"({"action":"delete","preset":)" + q(name) + "}"));
      const auto at = lookup(name);
      EXPECT_EQ(r.has_value(), at.has_value());
      if (at) m[at->first].second.erase(m[at->first].second.begin() + static_cast<std::ptrdiff_t>(at->second));
    } else if (action == 3) {  // move to the front of a group
      const auto r = run(s, "style.presets.edit", parsed(R"({"action":"move","preset":)" + q(name) + R"(,"to":)" + q(group) + R"(,"index":0})"));
      const auto at = lookup(name);
      EXPECT_EQ(r.has_value(), at.has_value());
      if (at) {
        // Taken out first and put in afterwards, so a move within one group works: moving b in [a,
        // b, c] gives [a, c] and then [b, a, c]. Indexes are used because adding a group can move
        // the vector's contents.
        m[at->first].second.erase(m[at->first].second.begin() + static_cast<std::ptrdiff_t>(at->second));
        if (group_at(group) == m.end()) m.push_back({group, {}});
        group_at(group)->second.insert(group_at(group)->second.begin(), name);
      }
    } else if (action == 4) {  // delete a group
      const auto r = run(s, "style.presets.edit", parsed(R"({"action":"deleteGroup","group":)" + q(group) + "}"));
      EXPECT_EQ(r.has_value(), group_at(group) != m.end());
      // Deleting a group takes its styles with it, so their names are free again for the steps
      // that follow.
      if (group_at(group) != m.end()) m.erase(group_at(group));
    } else if (action == 5) {  // a new group
      ASSERT_TRUE(run(s, "style.presets.edit", parsed(R"({"action":"newGroup","name":)" + q(group) + "}")));
      std::string made = group;
      // A taken group name is not an error: the new group gets the first free number, "Basics 1"
      // for a second "Basics". If "Basics 1" was asked for and is taken, it becomes "Basics 1 1".
      for (int n = 1; group_at(made) != m.end(); ++n) made = group + " " + std::to_string(n);
      m.push_back({made, {}});
    } else if (step % 4 == 0) {  // the built-in set appended, renamed past the groups there
      ASSERT_TRUE(run(s, "style.presets.reset", parsed(R"({"append":true})")));
      // Names are checked against the groups there before the append, not against those just
      // added. With "Basics" and "Basics 1" present, the appended group is "Basics 2".
      const Model before = m;
      for (const auto& g : st::builtin()) {
        std::string made = g.name;
        auto held = [&](const std::string& n) {
          return std::ranges::find(before, n, &std::pair<std::string, std::vector<std::string>>::first) != before.end();
        };
        for (int n = 1; held(made); ++n) made = g.name + " " + std::to_string(n);
        m.push_back({made, {}});
        // Only the groups are renamed; the styles inside keep their names. This is the one way in
        // this test by which a style name comes to stand twice.
        for (const auto& p : g.items) m.back().second.push_back(p.name);
      }
    }
    // Compared after each step, so a difference is reported at the action that caused it and not
    // many edits later. Only names and order are looked at.
    ASSERT_EQ(names_of(presets::state_of(s).styles), shown(m));
  }
  // An "append" of another type is refused and keeps the groups; left out, it replaces them.
  const auto wrong = run(s, "style.presets.reset", parsed(R"({"append":"yes"})"));
  EXPECT_EQ(text_of(wrong),
            "invalid parameters for `style.presets.reset`: `append`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(names_of(presets::state_of(s).styles), shown(m));
  const auto three = run(s, "style.presets.reset", parsed("{}"));
  EXPECT_EQ(text_of(three), R"({"groups":3})");
  // The names alone could match while the settings differ, so the last check compares the complete
  // styles.
  EXPECT_EQ(presets::state_of(s).styles, st::builtin());
}

// The composite of the active document.
Buffer rendered(const Session& s) {
  // Takes the document from the session each time, so the picture shows the state after the latest
  // command.
  const DocState* st = s.active_state();
  auto r = render_tiled(st->doc, Rect{0, 0, static_cast<std::int32_t>(st->doc->width), static_cast<std::int32_t>(st->doc->height)}, 256);
  EXPECT_TRUE(r.has_value());
  return r ? *r : Buffer{};
}

TEST(StylePresetCommands, ApplyRendersAsTheSameEffectsSetOnTheLayer) {
  const std::string e = "invalid parameters for `style.presets.";
  Session s;
  EXPECT_EQ(text_of(run(s, "style.presets.apply", parsed(R"({"preset":"Gold"})"))),
            "command `style.presets.apply` is not available right now: no document open");
  ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":40,"height":30,"background":"white"})")));
  ASSERT_TRUE(run(s, "layer.new.layer"));
  // The state object stays in place while commands replace the document inside it, so this pointer
  // can be kept. A pointer to a layer could not.
  DocState* st = s.active_state();
  const LayerId top = *st->active_layer;
  // The white background layer from file.new is at the bottom. It is used later, when a style is
  // applied to several layers.
  const LayerId bottom = st->doc->layers.front().id;
  {
    Document d = *st->doc;
    // A block 22 wide and 16 high with four channels, 1408 floats. It leaves a border of the 40 by
    // 30 canvas free, so that shadows, strokes and bevels have an edge to work on.
    std::vector<float> px(22 * 16 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 0.2f, px[i + 1] = 0.4f, px[i + 2] = 0.8f, px[i + 3] = 1.0f;
    d.layer_mut(top)->content.get<Surface>().write_region(Rect{8, 6, 30, 22}, px);
    st->doc = std::make_shared<const Document>(std::move(d));
  }
  // The same effects put on the layer directly, converted as the command converts them.
  Session direct;
  ASSERT_TRUE(run(direct, "file.new", parsed(R"({"width":40,"height":30,"background":"white"})")));
  // The copy keeps the layer ids, so `top` names the same layer in both sessions.
  direct.active_state()->doc = std::make_shared<const Document>(*st->doc);
  const Groups<st::StylePreset> b = st::builtin();
  // Gold, Glass and Hollow in turn, each replacing the one before. Hollow comes last on purpose:
  // the checks after the loop need the fill opacity of 0 that it leaves behind.
  for (const st::StylePreset* style : {&b[1].items[3], &b[2].items[0], &b[1].items[6]}) {
    SCOPED_TRACE(style->name);
    ASSERT_TRUE(run(s, "style.presets.apply", parsed(R"({"preset":)" + json::write_compact(json::Value(style->name)) + "}")));
    Document want = *direct.active_state()->doc;
    Layer* l = want.layer_mut(top);
    l->effects->items = style->effects;
    // A style without a fill opacity sets it to 1 and does not keep the layer's own, or one
    // applied after Hollow would stay invisible inside.
    l->fill_opacity = style->fill_opacity.value_or(1.0f);
    direct.active_state()->doc = std::make_shared<const Document>(want);
    EXPECT_EQ(*st->doc->layer(top)->effects, *want.layer(top)->effects);
    EXPECT_EQ(rendered(s), rendered(direct));
  }
  EXPECT_EQ(st->doc->layer(top)->fill_opacity, 0.0f);
  EXPECT_EQ(st->history.entries().back(), "Apply Style: Hollow");

  // Add mode keeps the blending of a style without a blend mode; replace sets fill 1.
  ASSERT_TRUE(run(s, "style.presets.apply", parsed(R"({"preset":"Drop Shadow","add":true})")));
  // One stroke from Hollow and the added shadow. The fill stays at 0, as in add mode a style
  // without a fill leaves the layer's alone.
  EXPECT_EQ(st->doc->layer(top)->effects->items.size(), 2u);
  EXPECT_EQ(st->doc->layer(top)->fill_opacity, 0.0f);
  // Blanks around the name are trimmed. The style has no effects, so applying it clears the layer
  // and brings the fill back to 1.
  ASSERT_TRUE(run(s, "style.presets.apply", parsed(R"({"preset":"  Default Style (None)  "})")));
  EXPECT_TRUE(st->doc->layer(top)->effects->items.empty());
  EXPECT_EQ(st->doc->layer(top)->fill_opacity, 1.0f);

  // Targets, the Background and refusals that change nothing.
  const std::string ids = std::to_string(bottom.value) + "," + std::to_string(top.value);
  // An element that is no id names no layer: the list is refused, not read without it.
  EXPECT_EQ(text_of(run(s, "style.presets.apply", parsed(R"({"preset":"Emboss","layers":["a",-1,2.5,)" + ids + "]}"))),
            e + "apply`: no such layer");
  // The refused list also held two valid ids. The background layer still has its name, so nothing
  // was applied to those before the bad element was met.
  EXPECT_EQ(st->doc->layer(bottom)->name, "Background");
  EXPECT_EQ(text_of(run(s, "style.presets.apply", parsed(R"({"preset":"Emboss","layers":[)" + ids + "]}"))),
            R"({"layers":[)" + ids + R"(],"style":"Emboss"})");
  // A Background cannot carry effects as it stands, so applying a style turns it into an ordinary
  // layer with a new name and without the transparency lock.
  EXPECT_EQ(st->doc->layer(bottom)->name, "Layer 0");
  EXPECT_FALSE(st->doc->layer(bottom)->locks.transparency);
  // Taken after the last successful apply, so each refusal below is measured against the same
  // state.
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  // An empty list of layers is refused and does not fall back to the active layer. Names are
  // matched with their case, and a group narrows the search: "Gold" exists, but not in "Buttons".
  // A name of blanks counts as missing.
  const struct {
    const char* params;
    std::string error;
  } refusals[] = {
      {R"({"preset":"Gold","layers":[]})", e + "apply`: no target layers"},
      {R"({"preset":"gold"})", e + R"(apply`: no style "gold" (see style.presets.list))"},
      {R"({"preset":"Gold","group":"Buttons"})", e + R"(apply`: no style "Gold" (see style.presets.list))"},
      {R"({"preset":"   "})", e + "apply`: missing `preset`"},
      {R"({"preset":"Gold","layers":[987654]})", "no such layer 987654"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.params);
    const std::string got = text_of(run(s, "style.presets.apply", parsed(r.params)));
    // Looks for the text anywhere in the message, because a missing layer is reported without the
    // command's usual opening.
    EXPECT_NE(got.find(r.error), std::string::npos) << got;
    edit_checks::expect_unchanged(s, before);
  }
  // Two layers exist and one does not. The apply is refused as a whole, and the two are left
  // untouched.
  std::string refusal = text_of(run(s, "style.presets.apply", parsed(R"({"preset":"Gold","layers":[)" + ids + R"(,987654]})")));
  EXPECT_NE(refusal.find("987654"), std::string::npos) << refusal;
  edit_checks::expect_unchanged(s, before);

  // In a CMYK document the colours are stored converted; the library keeps its own.
  Session cmyk;
  ASSERT_TRUE(run(cmyk, "file.new", parsed(R"({"width":8,"height":8,"mode":"cmyk"})")));
  ASSERT_TRUE(run(cmyk, "style.presets.apply", parsed(R"({"preset":"Black Stroke"})")));
  const auto& stored = std::get<effects::Stroke>(cmyk.active_state()->doc->layers.front().effects->items[0].value);
  EXPECT_EQ(std::get<Color>(stored.paint.value).mode, ColorMode::Cmyk);
  // Reads Black Stroke, the fourth style in "Basics". If the conversion had changed the library,
  // later documents would get colours already turned to CMYK.
  EXPECT_EQ(std::get<Color>(std::get<effects::Stroke>(presets::state_of(cmyk).styles[0].items[3].effects[0].value).paint.value).mode,
            ColorMode::Rgb);
}

TEST(StylePresetCommands, NewFromALayerOrExplicitEffects) {
  const std::string e = "invalid parameters for `style.presets.new`: ";
  Session s;
  ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":8,"height":8})")));
  // Puts three effects on the layer, and the next line gives it Screen at half fill. A new style
  // without explicit settings is made from these.
  ASSERT_TRUE(run(s, "style.presets.apply", parsed(R"({"preset":"Gold"})")));
  ASSERT_TRUE(run(s, "layer.layerStyle.blendingOptions", parsed(R"({"blend":"screen","fillOpacity":50})")));
  auto made = [&](const char* params) { return text_of(run(s, "style.presets.new", parsed(params))); };
  // Looks at the end of the first group only, so it serves just for the styles made without a
  // group of their own. It returns a copy, which stays good when the list grows.
  auto last = [&] { return presets::state_of(s).styles.front().items.back(); };
  const std::uint64_t prefs = s.prefs_revision;
  EXPECT_EQ(made("{}"), R"({"effects":3,"group":"Basics","name":"Style"})");
  // One successful edit raises the revision by exactly one, which marks the preferences as
  // changed.
  EXPECT_EQ(s.prefs_revision, prefs + 1);
  EXPECT_EQ(last().effects, st::builtin()[1].items[3].effects);
  EXPECT_EQ(last().blend, BlendMode::Screen);
  EXPECT_EQ(last().fill_opacity, 0.5f);
  // Effects and blending are chosen separately: this style has no effects and still takes Screen
  // from the layer.
  EXPECT_EQ(made(R"({"includeEffects":false})"), R"({"effects":0,"group":"Basics","name":"Style 2"})");
  EXPECT_EQ(last().blend, BlendMode::Screen);
  EXPECT_EQ(made(R"({"includeEffects":false,"includeBlending":false})"), e + "include effects and/or blending options");
  // An explicit empty list counts as effects being included, so this passes although blending is
  // left out, while the call before it was refused for asking for neither.
  EXPECT_EQ(made(R"({"includeBlending":false,"effects":[]})"), R"({"effects":0,"group":"Basics","name":"Style 3"})");
  EXPECT_EQ(last(), (st::StylePreset{"Style 3", {}, std::nullopt, std::nullopt}));
  EXPECT_EQ(made(R"({"includeEffects":false,"includeBlending":"no"})"),
            e + "`includeBlending`: invalid type: string \"no\", expected a boolean");
  // The refused call before this used up no number, so the next free name is "Style 4".
  EXPECT_EQ(made(R"({"includeEffects":false})"),
            R"({"effects":0,"group":"Basics","name":"Style 4"})");
  EXPECT_EQ(made(R"({"fillOpacity":150,"blend":"nonsense","includeBlending":false,"name":" Mine "})"),
            R"({"effects":3,"group":"Basics","name":"Mine"})");
  // A fill opacity given outright is stored even with includeBlending false, after being cut from
  // 150 to 100 per cent. The unknown blend mode is dropped and does not cause a refusal.
  EXPECT_EQ(last().fill_opacity, 1.0f);
  EXPECT_FALSE(last().blend);
  // A group name of blanks counts as none given, so the style goes to the first group.
  EXPECT_EQ(made(R"({"fillOpacity":-5,"group":"   "})"), R"({"effects":3,"group":"Basics","name":"Style 5"})");
  EXPECT_EQ(last().fill_opacity, 0.0f);
  // Numbering runs over all groups, so the first style in the new group is "Style 6". The effects
  // come from the parameters and not from the layer.
  EXPECT_EQ(made(R"({"effects":[["stroke",{"size":9}],["colorOverlay"]],"group":"Mine"})"),
            R"({"effects":2,"group":"Mine","name":"Style 6"})");
  EXPECT_EQ(presets::state_of(s).styles.back().items.back().effects[0], fx("stroke", R"({"size":9})"));
  EXPECT_EQ(made(R"({"effects":[["stroke"],"satin"]})"), e + "each effect is [kind, params]");
  EXPECT_EQ(made(R"({"effects":[["glitter",{}]]})"), e + "unknown effect glitter");
  EXPECT_EQ(made(R"({"layer":987654})"), "no such layer 987654");
  // Frees the name "Style 2". Numbering looks for the lowest free number and does not count on, so
  // the next unnamed style gets it, although "Style 6" exists.
  ASSERT_TRUE(run(s, "style.presets.edit", parsed(R"({"action":"rename","preset":"Style 2","name":"Two"})")));
  EXPECT_EQ(made("{}"), R"({"effects":3,"group":"Basics","name":"Style 2"})");
  EXPECT_EQ(text_of(run(s, "style.presets.edit", parsed(R"({"action":"spin"})"))),
            "invalid parameters for `style.presets.edit`: unknown action spin");
  // A pattern overlay resolves against the pattern library when applied, and brings its
  // pattern into the document; one the library lacks refuses the whole apply.
  for (const char* p : {R"({"name":"Dotted","effects":[["patternOverlay",{"pattern":"Dots"}]]})",
                        R"({"name":"Lost","effects":[["patternOverlay",{"pattern":"Nope"}],["stroke"]]})"})
    ASSERT_TRUE(run(s, "style.presets.new", parsed(p)));
  const std::size_t history = s.active_state()->history.entries().size();
  EXPECT_EQ(text_of(run(s, "style.presets.apply", parsed(R"({"preset":"Lost"})"))),
            R"(invalid parameters for `layer.layerStyle.patternOverlay`: no pattern "Nope" (see pattern.list))");
  // No entry was added to the history, so the stroke that follows the missing pattern in that
  // style was not applied either.
  EXPECT_EQ(s.active_state()->history.entries().size(), history);
  ASSERT_TRUE(run(s, "style.presets.apply", parsed(R"({"preset":"Dotted"})")));
  const Document& d = *s.active_state()->doc;
  const auto& overlay = std::get<effects::PatternOverlay>(d.layers.front().effects->items.at(0).value);
  // The document had no patterns before, and now holds the one that the overlay refers to by id.
  // It no longer needs the library to draw it.
  ASSERT_EQ(d.patterns.size(), 1u);
  EXPECT_EQ(overlay.id, d.patterns[0].id);
  // "Lost" is the newest style in the first group. It still holds the name as it was given, so a
  // pattern of that name added later could be found when the style is applied.
  EXPECT_TRUE(presets::state_of(s).styles[0].items.back().effects[0] == fx("patternOverlay", R"({"pattern":"Nope"})"));
  // An empty library lists nothing.
  presets::state_of(s).styles.clear();
  EXPECT_EQ(text_of(run(s, "style.presets.list")), R"({"groups":[]})");
}

TEST(StylePresets, ThumbnailSizesAndTheSquare) {
  Session s;
  const Groups<st::StylePreset> b = st::builtin();
  // Sides are held between 8 and 256, so 0 and 1 give 8 and 1000 gives 256. The result has four
  // bytes for each pixel.
  for (const auto& [size, side] : {std::pair{0u, 8u}, {1u, 8u}, {8u, 8u}, {1000u, 256u}})
    EXPECT_EQ(st::thumbnail(s, b[0].items[1], size).size(), std::size_t{side} * side * 4);
  const std::vector<std::uint8_t> plain = st::thumbnail(s, b[0].items[0], 64);
  // Rows are 64 pixels long with four bytes each and alpha last: pixel (13, 32) has its alpha at
  // (32 * 64 + 13) * 4 + 3 = 8247.
  auto alpha = [&](int x, int y) { return plain[(static_cast<std::size_t>(y) * 64 + x) * 4 + 3]; };
  // The square spans columns 13 to 50, so both pixels just inside are opaque and both just outside
  // are empty. An error of one pixel in size or position fails one of the four.
  EXPECT_EQ(alpha(12, 32), 0);
  EXPECT_EQ(alpha(13, 32), 255);
  EXPECT_EQ(alpha(50, 32), 255);
  EXPECT_EQ(alpha(51, 32), 0);
  EXPECT_EQ(alpha(14, 14), 0);
  // The corner is rounded, so the diagonal runs from empty at 14 over partly covered at 15 to full
  // at 16. The tolerance of 2 leaves room for rounding in the edge smoothing.
  EXPECT_NEAR(alpha(15, 15), 0.854 * 255, 2.0);
  EXPECT_EQ(alpha(16, 16), 255);
  // A style draws beyond the square: the outer glow lights the corner gap.
  const std::vector<std::uint8_t> glow = st::thumbnail(s, b[0].items[6], 64);
  // Column 8 is five pixels left of the square, where the plain style draws nothing.
  EXPECT_GT(glow[(static_cast<std::size_t>(32) * 64 + 8) * 4 + 3], 0);
}

// ---- Tool presets -----------------------------------------------------------------------------

TEST(ToolPresetCommands, NewSelectEditReset) {
  const std::string e = "invalid parameters for `tool.presets.";
  Session s;
  auto made = [&](const std::string& params) { return text_of(run(s, "tool.presets.new", parsed(params))); };
  // Changes the brush first, so that the preset made next can be seen to hold the session's size
  // and not a built-in one.
  ASSERT_TRUE(run(s, "tools.setBrush", parsed(R"({"size":33})")));
  EXPECT_EQ(made(R"({"tool":"Brush Tool"})"), R"({"name":"Brush Tool","tool":"Brush Tool"})");
  // A reference into the list, good only until the next preset is added, since growing can move
  // the elements. It is used up before that.
  const auto& brush_options = presets::state_of(s).tool_presets.back().options;
  EXPECT_EQ(*brush_options.find("brush")->find("size"), json::Value(33.0));
  // The filter compares normalised names, so " brush " also finds the preset saved for "Brush
  // Tool". Each preset still shows its tool as it was written.
  EXPECT_EQ(text_of(run(s, "tool.presets.list", parsed(R"({"tool":" brush "})"))),
            R"({"presets":[{"name":"Soft Round 100 px","tool":"brush"},{"name":"Hard Round 12 px","tool":"brush"},{"name":"Brush Tool","tool":"Brush Tool"}]})");
  EXPECT_EQ(made(R"({"tool":"crop"})"), R"({"name":"crop","tool":"crop"})");
  // A name of blanks or null counts as none given, so the tool's name is used and numbered from 2.
  EXPECT_EQ(made(R"({"tool":"crop","name":"   "})"), R"({"name":"crop 2","tool":"crop"})");
  EXPECT_EQ(made(R"({"tool":"crop","name":null})"), R"({"name":"crop 3","tool":"crop"})");
  // Nothing is captured for the crop tool, as the session has no settings here that the command
  // would store for it.
  EXPECT_EQ(json::write_compact(presets::state_of(s).tool_presets.back().options), "{}");
  // Options given outright replace the captured ones and are not merged with them: only the size 3
  // is stored, although the session has a whole brush.
  EXPECT_EQ(made(R"({"tool":"eraser","name":"Tiny","options":{"brush":{"size":3}}})"), R"({"name":"Tiny","tool":"eraser"})");
  EXPECT_EQ(json::write_compact(presets::state_of(s).tool_presets.back().options), R"({"brush":{"size":3}})");
  // Null is accepted for a name but not for the options, where only an object will do.
  EXPECT_EQ(made(R"({"tool":"crop","options":null})"), e + "new`: `options` must be an object");
  EXPECT_EQ(made(R"({"tool":"crop","name":5})"), e + "new`: `name` must be a string");
  EXPECT_EQ(made(R"({"name":"x"})"), e + "new`: missing `tool`");
  EXPECT_EQ(made(R"({"tool":"crop","name":")" + std::string(256, 'n') + "\"}"), e + "new`: preset names are at most 255 characters");
  EXPECT_EQ(made(R"({"tool":"crop","name":")" + std::string(255, 'n') + "\"}"), R"({"name":")" + std::string(255, 'n') + R"(","tool":"crop"})");
  // 255 two-byte characters are 255 characters.
  std::string wide;
  // This makes 510 bytes of UTF-8, so a limit measured in bytes would refuse the name.
  for (int i = 0; i < 255; ++i) wide += "é";
  EXPECT_EQ(made(R"({"tool":"crop","name":")" + wide + "\"}").substr(0, 9), R"({"name":")");

  // Select applies the brush and the foreground; the built-in gradient changes neither.
  s.tool.foreground = {0.9f, 0.9f, 0.9f, 0.5f};
  ASSERT_TRUE(made(R"({"tool":"brush","name":"Fg","options":{"foreground":[0.1,"x",0.3],"brush":{"size":7}}})").starts_with("{"));
  EXPECT_EQ(text_of(run(s, "tool.presets.select", parsed(R"({"preset":"Fg"})"))),
            R"({"name":"Fg","options":{"brush":{"size":7},"foreground":[0.1,"x",0.3]},"tool":"brush"})");
  // Three numbers make the colour. The text "x" in the middle counts as 0, and the alpha is set to
  // 1 whatever it was before. The answer above still gives the options as they were stored, with
  // their keys in alphabetical order.
  EXPECT_EQ(s.tool.foreground, (Rgba{0.1f, 0.0f, 0.3f, 1.0f}));
  EXPECT_EQ(brush_state(s).brush.size, 7.0f);
  const Rgba fg = s.tool.foreground;
  EXPECT_EQ(text_of(run(s, "tool.presets.select", parsed(R"({"preset":"Radial Gradient"})"))),
            R"({"name":"Radial Gradient","options":{"toolOptions":{"gradient_style":"radial"}},"tool":"gradient"})");
  // This preset holds only toolOptions. They are handed back to the caller in the answer, and the
  // session's brush and foreground stay as they are.
  EXPECT_EQ(s.tool.foreground, fg);
  EXPECT_EQ(brush_state(s).brush.size, 7.0f);
  // Saving does not look into the brush settings, so an impossible size is stored and found only
  // when the preset is selected.
  EXPECT_EQ(made(R"({"tool":"brush","name":"Bad","options":{"brush":{"size":9000}}})").substr(0, 1), "{");
  const std::string bad_brush = text_of(run(s, "tool.presets.select", parsed(R"({"preset":"Bad"})")));
  EXPECT_NE(bad_brush.find("brush size must be finite and at most 5000 px"), std::string::npos) << bad_brush;
  // The brush is checked before it is put to use, so a refused preset leaves the size at 7.
  EXPECT_EQ(brush_state(s).brush.size, 7.0f);
  EXPECT_EQ(text_of(run(s, "tool.presets.select", parsed(R"({"preset":"soft round 100 px"})"))),
            e + R"(select`: no tool preset "soft round 100 px" (see tool.presets.list))");
  // Captures the current foreground. 0.1 and 0.3 were held as floats, so their digits as doubles
  // run on in the expected text.
  ASSERT_TRUE(made(R"({"tool":"brush","includeColor":true,"name":"Col"})").starts_with("{"));
  EXPECT_EQ(json::write_compact(*presets::state_of(s).tool_presets.back().options.find("foreground")), "[0.10000000149011612,0.0,0.30000001192092896,1.0]");

  // Edit: rename and delete only.
  auto edit = [&](const char* params) { return text_of(run(s, "tool.presets.edit", parsed(params))); };
  // A rename to a taken name is refused, while a new preset would have been given a number.
  EXPECT_EQ(edit(R"({"action":"rename","preset":"Hard Round 12 px","name":"Soft Round 100 px"})"),
            e + R"(edit`: a preset named "Soft Round 100 px" already exists)");
  EXPECT_EQ(edit(R"({"action":"rename","preset":"Hard Round 12 px","name":"  "})"), e + "edit`: the preset name is empty");
  EXPECT_EQ(edit(R"({"action":"rename","preset":"Hard Round 12 px","name":" Hard "})"), R"({"name":"Hard"})");
  EXPECT_EQ(edit(R"({"action":"move","preset":"Hard","to":"x"})"), e + "edit`: tool presets support rename and delete");
  EXPECT_EQ(edit(R"({})"), e + "edit`: missing `action`");
  EXPECT_EQ(edit(R"({"action":"delete","preset":["Hard","Fg","Nope"]})"), e + R"(edit`: no preset "Nope")");
  // The list before this held the same two names and one unknown. Both are still here to be
  // deleted, so the refusal had removed nothing.
  EXPECT_EQ(edit(R"({"action":"delete","preset":["Hard","Fg"]})"), R"({"deleted":2})");
  // The names are gathered before the command runs, as deleting changes the list being read.
  json::Array all;
  for (const auto& t : presets::state_of(s).tool_presets) all.push_back(json::Value(t.name));
  ASSERT_TRUE(run(s, "tool.presets.edit", json::Value(json::Object{{"action", json::Value("delete")}, {"preset", json::Value(all)}})));
  EXPECT_TRUE(presets::state_of(s).tool_presets.empty());
  EXPECT_EQ(text_of(run(s, "tool.presets.reset")), R"({"presets":5})");
  EXPECT_EQ(presets::state_of(s).tool_presets, presets::tools::builtin());

  // The list holds at most 1000.
  presets::state_of(s).tool_presets.resize(1000, presets::tools::builtin()[0]);
  EXPECT_EQ(made(R"({"tool":"crop","name":"more"})"), e + "new`: at most 1000 tool presets can be saved; delete some first");
  EXPECT_EQ(presets::state_of(s).tool_presets.size(), 1000u);
}

// ---- Clone sources ----------------------------------------------------------------------------

TEST(CloneSources, CommandsKeepTheirRules) {
  const std::string e = "invalid parameters for `cloneSource.";
  Session s;
  // Returns a copy of the slot, so a value read before a command is not changed by it.
  auto slot = [&](std::size_t i = 0) { return presets::state_of(s).clone_sources[i]; };
  auto set = [&](const char* params) { return text_of(run(s, "cloneSource.set", parsed(params))); };
  // Both counters are added up and compared at the end. The clone commands must raise neither, as
  // there is nothing of theirs to save.
  const std::uint64_t revisions = s.prefs_revision + s.preset_revision;
  // There are five slots, 0 to 4. The upper end of the range in the message is not included, so 5
  // is one too many.
  EXPECT_EQ(text_of(run(s, "cloneSource.select", parsed(R"({"index":5})"))), e + "select`: index 5 out of range (0..5)");
  EXPECT_EQ(text_of(run(s, "cloneSource.select", parsed(R"({"index":"2"})"))), e + "select`: missing `index`");
  // A slot named by anything but a non-negative integer names no slot: refused, the slot
  // unchanged; without "index" the active slot is set.
  EXPECT_EQ(set(R"({"index":"2","rotation":190})"), e + "set`: index \"2\" out of range (0..5)");
  EXPECT_EQ(slot(0).rotation, 0.0);
  EXPECT_EQ(set(R"({"rotation":190})").substr(0, 30), R"({"anchor":null,"flipH":false,")");
  // Angles are brought into the range from -180 up to but not including 180: 190 - 360 = -170.
  EXPECT_EQ(slot(0).rotation, -170.0);
  EXPECT_EQ(set(R"({"source":[10,20],"index":3})"),
            R"({"anchor":null,"flipH":false,"flipV":false,"height":100.0,"index":3,"layer":null,"offset":null,"rotation":0.0,"source":[10.0,20.0],"width":100.0})");
  // Setting a slot by its index also makes it the active one, unless "select" is false as in the
  // call further down.
  EXPECT_EQ(presets::state_of(s).active_clone_source, 3u);
  // A point that does not read is refused, the slot left as it was.
  for (const char* bad : {R"({"source":[null,null]})", R"({"source":[1]})", R"({"source":"here"})", R"({"offset":[1,"x"]})"})
    EXPECT_EQ(set(bad).substr(0, e.size() + 6), e + "set`: ") << bad;
  EXPECT_EQ(set(R"({"source":[null,2]})"), e + "set`: `source` must be [x, y], two finite numbers");
  EXPECT_EQ(set(R"({"offset":{}})"), e + "set`: `offset` must be [x, y], two finite numbers");
  // None of the refused calls named an index, so they were aimed at slot 3, the active one. It
  // still holds the point set before.
  EXPECT_EQ(slot(3).source, (std::array<double, 2>{10.0, 20.0}));
  ASSERT_TRUE(run(s, "cloneSource.set", parsed(R"({"source":[1,2],"index":1,"select":false})")));
  EXPECT_EQ(presets::state_of(s).active_clone_source, 3u);
  // An offset is the distance from the anchor to the source, so it means nothing until a source is
  // there. The slot stays empty after the refusal.
  EXPECT_EQ(set(R"({"offset":[5,5],"index":2})"), e + "set`: set a `source` before an offset");
  EXPECT_EQ(slot(2), cs::CloneSource{});
  // Given together, the source point becomes the anchor and the offset leads from it to the real
  // source: 10 + 5 and 20 + 5 give [15, 25]. The sampled point is therefore not the one passed in.
  const std::string paired = set(R"({"source":[10,20],"offset":[5,5],"index":2})");
  EXPECT_NE(paired.find(R"("anchor":[10.0,20.0])"), std::string::npos) << paired;
  EXPECT_NE(paired.find(R"("offset":[5.0,5.0])"), std::string::npos) << paired;
  EXPECT_NE(paired.find(R"("source":[15.0,25.0])"), std::string::npos) << paired;
  // Sizes are per cent and are held between 1 and 1000. A scale with one number sets the width
  // only, and an explicit width wins over the scale. Both -180 and 180 are stored as -180.
  const struct {
    const char* params;
    double width, height, rotation;
  } transforms[] = {
      {R"({"width":0})", 1, 100, 0},          {R"({"width":5000})", 1000, 100, 0},
      {R"({"width":-50})", 1, 100, 0},        {R"({"scale":[50]})", 50, 100, 0},
      {R"({"scale":[50,50],"width":80})", 80, 50, 0}, {R"({"rotation":-180})", 100, 100, -180},
      {R"({"rotation":180})", 100, 100, -180}, {R"({"rotation":1e308,"width":1e308})", 1000, 100, 0},
  };
  for (const auto& t : transforms) {
    SCOPED_TRACE(t.params);
    // Brings the slot back to 100, 100 and 0, so that no row depends on the one before it.
    ASSERT_TRUE(run(s, "cloneSource.resetTransform", parsed(R"({"index":4})")));
    // Inserts the index right behind the opening brace: {"width":0} becomes {"index":4,"width":0}.
    ASSERT_TRUE(run(s, "cloneSource.set", parsed(std::string(t.params).insert(1, R"("index":4,)"))));
    EXPECT_EQ(slot(4).width, t.width);
    EXPECT_EQ(slot(4).height, t.height);
    EXPECT_TRUE(std::isfinite(slot(4).rotation));
    // At 1e308 neighbouring doubles lie far more than a full turn apart, so the wrapped angle says
    // nothing useful. For that row only being finite is required.
    if (std::string(t.params).find("1e308") == std::string::npos) EXPECT_EQ(slot(4).rotation, t.rotation);
  }
  ASSERT_TRUE(run(s, "cloneSource.set", parsed(R"({"index":4,"source":[1,1],"flipH":true,"clear":true})")));
  // "clear" wins over the other settings in the same call: the source and the flip given with it
  // are not kept.
  EXPECT_EQ(slot(4), cs::CloneSource{});
  ASSERT_TRUE(run(s, "cloneSource.set", parsed(R"({"index":1,"width":50,"flipV":true})")));
  ASSERT_TRUE(run(s, "cloneSource.resetTransform", parsed(R"({"index":1})")));
  EXPECT_EQ(slot(1).width, 100.0);
  EXPECT_FALSE(slot(1).flip_v);
  // Only the size, angle and flips are reset. The source point set earlier stays.
  EXPECT_TRUE(slot(1).source.has_value());
  auto overlay = [&](const char* params) { return text_of(run(s, "cloneSource.overlay", parsed(params))); };
  EXPECT_EQ(overlay(R"({"opacity":150})"),
            R"({"auto_hide":true,"blend":"normal","clipped":true,"invert":false,"opacity":100.0,"show":true})");
  EXPECT_EQ(overlay(R"({"show":false,"blend":"multiply"})"),
            e + "overlay`: unknown overlay mode `multiply` (normal|darken|lighten|difference)");
  // The refusal concerns the blend mode only. "show" from the same call has been taken over and
  // stays false, as the next answer shows too.
  EXPECT_FALSE(presets::state_of(s).clone_overlay.show);
  EXPECT_EQ(overlay(R"({"autoHide":false,"blend":"darken","opacity":-3})"),
            R"({"auto_hide":false,"blend":"darken","clipped":true,"invert":false,"opacity":0.0,"show":false})");
  const auto listed = run(s, "cloneSource.list");
  // Slot 1 was the last to be set by index, so it is the active one, although slots 2 and 4 were
  // in between.
  EXPECT_EQ(*listed->find("active"), json::Value(1u));
  EXPECT_EQ(listed->find("sources")->if_array()->size(), 5u);
  EXPECT_EQ(s.prefs_revision + s.preset_revision, revisions);
  // Never stored: a new session starts empty.
  EXPECT_EQ(presets::to_json(s).find("clone_sources"), nullptr);
}

TEST(CloneSources, ResolveSourceRectAndResample) {
  Session s;
  const std::string e = "invalid parameters for `retouch.cloneStamp`: ";
  // Resolves a stroke that begins at (x, y). The command name is passed only to open the error
  // message, so the text names the tool the user called.
  auto resolve = [&](const char* params, double x, double y) { return cs::resolve(s, parsed(params), "retouch.cloneStamp", x, y); };
  auto none = resolve("{}", 0, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), e + "missing `source` ([x,y]) or `offset` ([dx,dy]); or set one with cloneSource.set");
  // A width of 200 per cent makes the copy twice as wide, so one pixel of the target moves only
  // half a pixel in the source.
  ASSERT_TRUE(run(s, "cloneSource.set", parsed(R"({"source":[100,50],"width":200})")));
  // Aligned: the first stroke pairs the anchor and says to remember it.
  auto first = resolve("{}", 10, 10);
  ASSERT_TRUE(first);
  // The second part of the result is the anchor to remember. It is filled only when this stroke
  // has set a new one.
  ASSERT_TRUE(first->second);
  EXPECT_EQ(*first->second, (cs::Point{10, 10}));
  const cs::Mapping& m = first->first;
  // The matrix is applied to the distance from the anchor and the source point added: 100 + 0.5 *
  // 10 + 0 = 105.
  EXPECT_DOUBLE_EQ(m.source[0] + m.m[0] * 10 + m.m[1] * 0, 105.0);  // 10 pixels right of the anchor, 5 of the source
  // Resolving does not store anything by itself. The test does here what the caller of a stroke
  // has to do, or the next stroke would pair again.
  presets::state_of(s).clone_sources[0].anchor = first->second;
  auto later = resolve("{}", 40, 40);
  // The stroke begins at (40, 40) but keeps the first anchor, so separate strokes go on with one
  // continuous picture.
  EXPECT_EQ(later->first.anchor, (cs::Point{10, 10}));
  auto loose = resolve(R"({"aligned":false})", 40, 40);
  // Without alignment each stroke starts at the source again. Nothing is given to remember, so the
  // stored anchor outlasts it.
  EXPECT_EQ(loose->first.anchor, (cs::Point{40, 40}));
  EXPECT_FALSE(loose->second);
  // Parameters with a transform define all of it.
  EXPECT_EQ(resolve(R"({"rotation":0})", 0, 0)->first.m, (std::array<double, 4>{1, 0, 0, 1}));
  // With both an offset and an anchor given, the source is their sum, (1 + 3, 1 + 4) = (4, 5). The
  // start of the stroke at (9, 9) has no part in it, and the slot is not touched.
  auto offset = resolve(R"({"offset":[3,4],"anchor":[1,1]})", 9, 9);
  EXPECT_EQ(offset->first.source, (cs::Point{4, 5}));
  EXPECT_FALSE(offset->second);

  // The fields are the source point, the anchor and the matrix. With equal points and the identity
  // matrix every pixel maps to itself.
  const cs::Mapping identity{{5, 5}, {5, 5}, {1, 0, 0, 1}};
  const Rect r = identity.source_rect(Rect{0, 0, 10, 10});
  // Two pixels are added on each side of the 10 by 10 area, so that the neighbours needed for
  // interpolation at the border have been read.
  EXPECT_EQ((std::array{r.x0, r.y0, r.x1, r.y1}), (std::array{-2, -2, 12, 12}));
  const cs::Mapping far{{1e300, 0}, {0, 0}, {1, 0, 0, 1}};
  // The value is held at the largest 32-bit integer. Converting 1e300 directly would be undefined,
  // as it does not fit.
  EXPECT_EQ(far.source_rect(Rect{0, 0, 1, 1}).x1, 2147483647);

  // Two pixels (one channel, then alpha): a pixel centre copies, half-way averages,
  // outside fades; premultiplied keeps a transparent neighbour's colour out.
  const std::vector<float> src = {0.2f, 1.0f, 0.8f, 0.0f};
  const Rect src_rect{0, 0, 2, 1};
  // Maps the centre of the single target pixel, (0.5, 0.5), to (sx, 0.5). The row is hit exactly,
  // so only the position along x mixes values.
  auto at = [&](double sx, bool pm) {
    const cs::Mapping shift{{sx, 0.5}, {0.5, 0.5}, {1, 0, 0, 1}};
    return cs::resample(src, src_rect, 2, Rect{0, 0, 1, 1}, shift, pm, 1);
  };
  // 0.5 is the centre of the first pixel, so it is copied without any share of its neighbour.
  EXPECT_EQ(at(0.5, false), (std::vector<float>{0.2f, 1.0f}));
  // 1.0 lies midway between the two centres: (0.2 + 0.8) / 2 = 0.5 for the colour and (1 + 0) / 2
  // = 0.5 for alpha. The hidden 0.8 of the transparent pixel gets into the colour.
  EXPECT_EQ(at(1.0, false), (std::vector<float>{0.5f, 0.5f}));
  // Weighted by alpha, the colour is (0.2 * 1 + 0.8 * 0) / 2 = 0.1, and divided by the alpha of
  // 0.5 it is 0.2 again. The transparent neighbour only thins the pixel.
  EXPECT_EQ(at(1.0, true), (std::vector<float>{0.2f, 0.5f}));
  EXPECT_EQ(at(-0.5, false), (std::vector<float>{0.0f, 0.0f}));
  // Half of the weight falls outside the source and counts as zero, so both values are halved: 0.2
  // to 0.1 and 1 to 0.5. At -0.5 the whole weight is outside.
  EXPECT_EQ(at(0.0, false), (std::vector<float>{0.1f, 0.5f}));
  // A source position that is not a number can neither be compared nor turned into an index
  // sensibly. Both target pixels come out as transparent zeros, two channels each.
  const cs::Mapping nan{{std::nan(""), 0}, {0, 0}, {1, 0, 0, 1}};
  EXPECT_EQ(cs::resample(src, src_rect, 2, Rect{0, 0, 2, 1}, nan, false, 1), (std::vector<float>(4, 0.0f)));
}

}  // namespace style_tool_presets_test
}  // namespace brevanto
