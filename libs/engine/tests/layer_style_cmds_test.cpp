// The layer style commands and their parameter vocabulary: the factory parameter sets
// byte for byte against a fixture typed from the tables of the vocabulary, the parameter
// rules (clamps, colour texts, word fields, bevel contour and texture, numbers that do not
// fit a single-precision float), the 14 rows and their cases, each recording exactly one
// undo step or none.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/params/effect_params.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace layer_style_cmds_test {

using edit_checks::edited;
using edit_checks::id_of;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;
using layer_builders::drop_shadow;
using layer_builders::pixels;

// Turns a kind and a JSON text into an effect, both to look at single fields and as the expected
// value in the command tests. The result is dereferenced at once, so the kind must be a known one.
effects::Effect fx(std::string_view kind, std::string_view params) {
  return *layer_style::effect_from_params(kind, parsed(params));
}

// ---- Factory sets ---------------------------------------------------------------------------

TEST(EffectDefaults, FactorySetsByteForByte) {
  // Typed from the factory table: keys sorted, every number an integer.
  const struct {
    // The last rows hold names that are not kinds. Matching is exact, so "DropShadow" with a
    // capital gets an empty set and not an error.
    std::string_view kind, want;
  } rows[] = {
      {"dropShadow", R"({"angle":120,"antiAlias":false,"blend":"Multiply","color":"#000000","contour":"Linear","distance":5,"knocksOut":true,"noise":0,"opacity":75,"size":5,"spread":0,"useGlobalLight":true})"},
      {"innerShadow", R"({"angle":120,"antiAlias":false,"blend":"Multiply","choke":0,"color":"#000000","contour":"Linear","distance":5,"noise":0,"opacity":75,"size":5,"useGlobalLight":true})"},
      {"outerGlow", R"({"antiAlias":false,"blend":"Screen","color":"#ffffbe","contour":"Linear","noise":0,"opacity":75,"range":50,"size":5,"spread":0})"},
      {"innerGlow", R"({"antiAlias":false,"blend":"Screen","choke":0,"color":"#ffffbe","contour":"Linear","noise":0,"opacity":75,"size":5,"source":"edge"})"},
      {"stroke", R"({"blend":"Normal","color":"#000000","opacity":100,"position":"outside","size":3})"},
      {"colorOverlay", R"({"blend":"Normal","color":"#ff0000","opacity":100})"},
      {"gradientOverlay", R"({"angle":90,"blend":"Normal","from":"#000000","opacity":100,"reverse":false,"scale":100,"style":"linear","to":"#ffffff"})"},
      {"patternOverlay", R"({"angle":0,"blend":"Normal","link":true,"opacity":100,"pattern":"","scale":100})"},
      {"satin", R"({"angle":19,"antiAlias":true,"blend":"Multiply","color":"#000000","contour":"Linear","distance":11,"invert":true,"opacity":50,"size":14})"},
      {"bevelEmboss", R"({"altitude":30,"angle":120,"contour":false,"contourAntiAlias":false,"contourName":"Linear","contourRange":50,"depth":100,"direction":"up","glossContour":"Linear","size":5,"soften":0,"style":"inner","useGlobalLight":true})"},
      {"DropShadow", "{}"},
      {"", "{}"},
  };
  // Comparing text and not values also catches a changed key order and a number that turns into a
  // float, which would be written 5.0 and not 5.
  for (const auto& r : rows) EXPECT_EQ(json::write_compact(layer_style::effect_defaults(r.kind)), r.want) << r.kind;
  // A factory set builds the effect it describes, with the stroke's black instead of the
  // base red.
  for (std::string_view kind : layer_style::kKindNames)
    EXPECT_TRUE(layer_style::effect_from_params(kind, layer_style::effect_defaults(kind))) << kind;
  // Goes through text on purpose: the set is written, parsed again and applied. A stroke built
  // from no parameters is red, so black here shows that the colour key was really read.
  const auto stroke = fx("stroke", json::write_compact(layer_style::effect_defaults("stroke")));
  // The fourth slot of the colour array is not used by these three-part colours and stays 0.
  EXPECT_EQ(std::get<Color>(std::get<effects::Stroke>(stroke.value).paint.value).c, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(EffectDefaults, KindOfAndShort) {
  for (std::size_t i = 0; i < layer_style::kKindNames.size(); ++i) {
    // Null parameters are accepted and give the base effect of the kind, which is enough to check
    // that kind_of leads back to the same name.
    const effects::Effect e = *layer_style::effect_from_params(layer_style::kKindNames[i], json::Value());
    EXPECT_EQ(layer_style::kind_of(e), layer_style::kKindNames[i]);
  }
  // The shortest text that still gives the same float is wanted. Widening 0.3f to double and
  // writing that would give 0.30000001192092896. Whole numbers keep their ".0", and values JSON
  // cannot express become null.
  const struct {
    float x;
    std::string_view want;
  } rows[] = {{0.3f, "0.3"}, {0.1f, "0.1"}, {5.0f, "5.0"}, {-0.75f, "-0.75"}, {1e-7f, "1e-7"},
              {3.4028235e38f, "3.4028235e38"}, {NAN, "null"}, {INFINITY, "null"}};
  for (const auto& r : rows) EXPECT_EQ(json::write_compact(layer_style::short_(r.x)), r.want) << r.x;
}

// ---- Parameter rules ------------------------------------------------------------------------

TEST(EffectParams, ClampsWordsAndTextures) {
  // Picks the drop shadow out of the variant; std::get throws if the parameters had built another
  // kind.
  auto shadow = [](std::string_view p) { return std::get<effects::DropShadow>(fx("dropShadow", p).value); };
  // Opacity comes in percent and is stored as a fraction from 0 to 1: 150 would be 1.5 and is cut
  // to 1, -5 to 0. A number written as text is read too, so "75" gives 0.75.
  EXPECT_EQ(shadow(R"({"opacity":150})").common.opacity, 1.0f);
  EXPECT_EQ(shadow(R"({"opacity":-5})").common.opacity, 0.0f);
  EXPECT_EQ(shadow(R"({"opacity":"75"})").common.opacity, 0.75f);
  EXPECT_EQ(shadow(R"({"distance":-40.5,"angle":1000})").distance, -40.5f);  // stored without limit
  EXPECT_EQ(shadow(R"({"angle":1000})").angle, 1000.0f);
  // Colour texts with no, one or two '#', three digits, a bad third pair, an array.
  const Color orange = shadow(R"({"color":"ff8000"})").color;
  // Leading '#' signs are skipped however many there are, here none, one or two.
  EXPECT_EQ(shadow(R"({"color":"#ff8000"})").color, orange);
  EXPECT_EQ(shadow(R"({"color":"##ff8000"})").color, orange);
  // Each pair of hex digits is divided by 255: ff is 255 and gives 1, 80 is 128 and gives 128/255.
  EXPECT_EQ(orange.c, (std::array<float, 4>{1, 128.0f / 255.0f, 0, 0}));
  // Three digits are not expanded as in CSS; the text gives black. With six digits one bad pair
  // counts as 0 and the others stand, so "#ff00zz" is still red.
  EXPECT_EQ(shadow(R"({"color":"#f80"})").color.c, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(shadow(R"({"color":"#ff00zz"})").color.c, (std::array<float, 4>{1, 0, 0, 0}));
  // An array holds the components as they are, not out of 255. They are not clamped, so 2 stays 2,
  // and an element that is not a number counts as 0.
  EXPECT_EQ(shadow(R"({"color":[1,0.5,0]})").color.c, (std::array<float, 4>{1, 0.5f, 0, 0}));
  EXPECT_EQ(shadow(R"({"color":[2,"x",0]})").color.c, (std::array<float, 4>{2, 0, 0, 0}));

  // The range is a percentage with a floor of 1, so 0 becomes 0.01 and not 0.
  EXPECT_EQ(std::get<effects::OuterGlow>(fx("outerGlow", R"({"range":0})").value).range, 0.01f);
  // Word fields are matched with their exact case. "Center" is not a known word, and the field
  // keeps its base value "edge" without an error.
  EXPECT_EQ(std::get<effects::InnerGlow>(fx("innerGlow", R"({"source":"Center"})").value).source,
            effects::GlowSource::Edge);
  EXPECT_EQ(std::get<effects::InnerGlow>(fx("innerGlow", R"({"source":"center"})").value).source,
            effects::GlowSource::Center);
  // The same rule for the technique: "Precise" with a capital leaves the base value Softer, while
  // "precise" is taken.
  EXPECT_EQ(std::get<effects::OuterGlow>(fx("outerGlow", R"({"technique":"Precise"})").value).technique,
            effects::GlowTechnique::Softer);
  EXPECT_EQ(std::get<effects::OuterGlow>(fx("outerGlow", R"({"technique":"precise"})").value).technique,
            effects::GlowTechnique::Precise);
  // The two overlays keep their scale in different places, one inside its gradient and one
  // directly on the effect; this hides the difference so the limits can be compared.
  auto overlay_scale = [](std::string_view kind, std::string_view p) {
    const effects::Effect e = fx(kind, p);
    if (const auto* g = std::get_if<effects::GradientOverlay>(&e.value)) return g->gradient.scale;
    return std::get<effects::PatternOverlay>(e.value).scale;
  };
  // Percent again, limited to the range 1 to 1000: 5000 would be 50 and is cut to 10, and 0 is
  // raised to 0.01.
  EXPECT_EQ(overlay_scale("gradientOverlay", R"({"scale":5000})"), 10.0f);
  EXPECT_EQ(overlay_scale("gradientOverlay", R"({"scale":0})"), 0.01f);
  EXPECT_EQ(overlay_scale("patternOverlay", R"({"scale":5000})"), 10.0f);
  EXPECT_EQ(overlay_scale("patternOverlay", R"({"scale":0})"), 0.01f);

  // A stroke: no parameters is a 3-pixel red outside stroke; "from": null makes a
  // black-to-white gradient whatever "color" says.
  const auto plain = std::get<effects::Stroke>(fx("stroke", "{}").value);
  EXPECT_EQ(plain.size, 3.0f);
  EXPECT_EQ(plain.position, effects::StrokePosition::Outside);
  EXPECT_EQ(plain.common.opacity, 1.0f);
  EXPECT_EQ(std::get<Color>(plain.paint.value).c, (std::array<float, 4>{1, 0, 0, 0}));
  // The presence of the "from" key decides between gradient and plain colour, not its value. Null
  // is no usable colour, so the stop stays black, and the green given in "color" is not used.
  const auto graded = std::get<effects::Stroke>(fx("stroke", R"({"from":null,"color":"#00ff00"})").value);
  const auto& g = std::get<effects::Gradient>(graded.paint.value);
  // An ASSERT, because the two stops are indexed right after it.
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[0].second.c, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(g.stops[1].second.c, (std::array<float, 4>{1, 1, 1, 0}));
  EXPECT_EQ(g.angle, 90.0f);

  // Bevel contour and texture.
  auto bevel = [](std::string_view p) { return std::get<effects::BevelEmboss>(fx("bevelEmboss", p).value); };
  // The flag creates the contour and the range fills it in: 30 percent is stored as 0.3. No
  // contour name is given, so the curve is the linear one.
  const auto with_contour = bevel(R"({"contour":true,"contourRange":30})");
  ASSERT_TRUE(with_contour.contour);
  EXPECT_EQ(with_contour.contour->range, 0.3f);
  EXPECT_TRUE(with_contour.contour->contour.is_linear());
  EXPECT_EQ(bevel(R"({"contour":true,"contourRange":0})").contour->range, 0.01f);
  // The flag alone decides. A range beside false, or with no flag at all, does not create a
  // contour.
  EXPECT_FALSE(bevel(R"({"contour":false,"contourRange":30})").contour);
  EXPECT_FALSE(bevel(R"({"contourRange":30})").contour);
  // The one text given serves as both name and id. Scale and depth are not given and count as 100
  // percent, stored as 1.
  const auto textured = bevel(R"({"texture":"Dots"})");
  ASSERT_TRUE(textured.texture);
  EXPECT_EQ(textured.texture->name, "Dots");
  EXPECT_EQ(textured.texture->id, "Dots");
  EXPECT_EQ(textured.texture->scale, 1.0f);
  EXPECT_EQ(textured.texture->depth, 1.0f);
  EXPECT_FALSE(textured.texture->invert);
  EXPECT_TRUE(textured.texture->link);
  // overlay_effect edits an effect that exists already, so what its parameters do not settle has
  // to survive. The first call stores 50 percent as 0.5, and the scale of 300 in the second call
  // does not replace it.
  effects::Effect kept = fx("bevelEmboss", R"({"texture":"Dots","textureScale":50})");
  layer_style::overlay_effect(kept, parsed(R"({"texture":"","textureScale":300})"));
  EXPECT_EQ(std::get<effects::BevelEmboss>(kept.value).texture->scale, 0.5f);
  // Depth may be negative but is limited in size: -5000 percent would be -50 and is cut to -10.
  EXPECT_EQ(bevel(R"({"texture":"t","textureDepth":-5000,"textureScale":0})").texture->depth, -10.0f);
}

// A number whose single-precision value is not finite is unusable: the field keeps its
// value, so the document and a style preset holding the effect can still be saved.
TEST(EffectParams, NumbersBeyondTheFloatRangeAreUnusable) {
  // The values are finite as doubles, which is how they are parsed, but exceed the largest float
  // of about 3.4e38, so narrowing them would give infinity. Both signs are covered, and so are the
  // clamped fields: an opacity of 1e39 is not cut to 1 but ignored.
  const struct {
    std::string_view kind, params;
  } rows[] = {
      {"dropShadow", R"({"distance":1e39})"}, {"dropShadow", R"({"angle":-1e39})"}, {"dropShadow", R"({"size":1e300})"},
      {"dropShadow", R"({"opacity":1e39})"},  {"innerGlow", R"({"size":1e39})"},    {"satin", R"({"distance":-1e39})"},
      {"bevelEmboss", R"({"depth":1e39})"},   {"bevelEmboss", R"({"soften":1e39})"}, {"bevelEmboss", R"({"altitude":1e39})"},
      {"patternOverlay", R"({"phaseX":1e39})"}, {"patternOverlay", R"({"phaseY":-1e39})"},
      {"patternOverlay", R"({"scale":1e39})"}, {"gradientOverlay", R"({"angle":1e39})"},
      {"colorOverlay", R"({"color":[1e39,0,0]})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.kind) + " " + std::string(r.params));
    // Compares whole effects, so the unusable number must leave the base value in its own field
    // and must not disturb another one.
    EXPECT_EQ(fx(r.kind, r.params), fx(r.kind, "{}"));
  }
  // The stroke's gradient scale: 1 when the value is unusable; a texture's scale and depth
  // count as 100.
  const auto stroke = std::get<effects::Stroke>(fx("stroke", R"({"from":"#000000","scale":1e39})").value);
  // The gradient is made new for this call, so there is no earlier scale to keep and the value for
  // 100 percent stands in.
  EXPECT_EQ(std::get<effects::Gradient>(stroke.paint.value).scale, 1.0f);
  const auto bevel = std::get<effects::BevelEmboss>(
      fx("bevelEmboss", R"({"texture":"t","textureScale":1e39,"textureDepth":-1e39})").value);
  EXPECT_EQ(bevel.texture->scale, 1.0f);
  EXPECT_EQ(bevel.texture->depth, 1.0f);
  // The largest finite float is still a value.
  EXPECT_EQ(std::get<effects::DropShadow>(fx("dropShadow", R"({"distance":3.4028234e38})").value).distance,
            3.4028234e38f);
}

// ---- The rows -------------------------------------------------------------------------------

TEST(LayerStyleCmds, RowsLabelsMenusAndFlags) {
  // The order of the rows matters as much as their content, since the registry is read by position
  // below.
  const struct {
    std::string_view id, label;
    bool menu, recordable;
  } rows[] = {
      {"layer.layerStyle.dropShadow", "Drop Shadow…", true, true},
      {"layer.layerStyle.innerShadow", "Inner Shadow…", true, true},
      {"layer.layerStyle.outerGlow", "Outer Glow…", true, true},
      {"layer.layerStyle.innerGlow", "Inner Glow…", true, true},
      {"layer.layerStyle.stroke", "Stroke…", true, true},
      {"layer.layerStyle.colorOverlay", "Color Overlay…", true, true},
      {"layer.layerStyle.gradientOverlay", "Gradient Overlay…", true, true},
      {"layer.layerStyle.patternOverlay", "Pattern Overlay…", true, true},
      {"layer.layerStyle.bevelEmboss", "Bevel & Emboss…", true, true},
      {"layer.layerStyle.satin", "Satin…", true, true},
      {"layer.layerStyle.replace", "Edit Layer Style", false, true},
      {"layer.layerStyle.makeDefault", "Make Layer Style Default", false, false},
      {"layer.layerStyle.defaultFor", "Layer Style Default", false, false},
      {"layer.layerStyle.clear", "Clear Layer Style", true, true},
  };
  // Just the first row is found by its id. The others are expected directly after it, so a command
  // inserted between them or a changed order fails here.
  const auto first = registry().position(rows[0].id);
  ASSERT_TRUE(first);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].id);
    // Taken by offset from the first row; the id check that follows ties the entry to its row
    // before the other fields are compared.
    const CommandSpec& spec = registry().specs[*first + i];
    EXPECT_EQ(spec.id, rows[i].id);
    EXPECT_EQ(spec.label, rows[i].label);
    // The two commands for defaults are not recordable: they deal with the user's preferences and
    // not with a document.
    EXPECT_EQ(spec.recordable, rows[i].recordable);
    EXPECT_FALSE(spec.shortcut);
    EXPECT_NE(spec.schema, nullptr);
    // The menu is a path from the outside in. Replace and the two default commands carry an empty
    // one and are reached through dispatch alone.
    if (rows[i].menu) {
      ASSERT_EQ(spec.menu.size(), 2u);
      EXPECT_EQ(spec.menu[0], "Layer");
      EXPECT_EQ(spec.menu[1], "Layer Style");
    } else {
      EXPECT_TRUE(spec.menu.empty());
    }
  }
}

// "A" (active) and "B" plain, "C" with two drop shadows, "Background" the background layer.
void sample(Session& s) {
  // The layers are pushed bottom first, so the order from the bottom up is Background, C, B, A.
  Document d = Document::create("s", 40, 40, ColorMode::Rgb, SampleType::U8);
  Layer bg = pixels("Background", {0, 0, 40, 40}, {1, 1, 1, 1});
  bg.locks.transparency = bg.locks.position = true;
  d.layers.push_back(std::move(bg));
  d.layers.push_back(pixels("C", {0, 0, 10, 10}));
  // The two shadows get different numbers, so that a test can tell which one was replaced and
  // which was kept.
  d.layers.back().effects->items = {drop_shadow(3, 2), drop_shadow(7, 4)};
  d.layers.push_back(pixels("B", {10, 10, 20, 20}));
  d.layers.push_back(pixels("A", {20, 20, 30, 30}));
  s.add_document(std::move(d));
  DocState* st = s.active_state();
  // The active layer and the selection are written directly, without a command, so the session
  // starts with no undo step for it.
  st->active_layer = id_of(*st->doc, "A");
  st->selected = {*st->active_layer};
}

// Refers into the document the session holds at the moment. An edit puts a new document in its
// place, so fetch the layer again after each command and do not keep the reference.
const Layer& layer(const Session& s, std::string_view name) { return *edit_checks::layer_named(*s.active_state()->doc, name); }
// The parameter text must be a JSON object, since the layer id is written into it. A "layer" key
// already there is replaced.
json::Value with_layer(const Session& s, std::string_view name, std::string params) {
  json::Value v = parsed(params);
  (*v.if_object())["layer"] = json::Value(id_of(*s.active_state()->doc, name).value);
  return v;
}

TEST(LayerStyleCmds, SettingOneEffect) {
  Session s;
  sample(s);
  // Without "add" twice: one shadow with the second call's values over the base ones.
  edited(s, "layer.layerStyle.dropShadow", parsed(R"({"distance":9,"size":2})"), "Layer Style: Drop Shadow");
  // Equality with an effect built from the size alone shows that nothing of the first call is
  // left: its distance of 9 is back at the base value. The command sets the effect anew and does
  // not merge with the one before.
  const json::Value r = edited(s, "layer.layerStyle.dropShadow", parsed(R"({"size":6})"), "Layer Style: Drop Shadow");
  EXPECT_EQ(json::write_compact(r), R"({"layer":)" + std::to_string(id_of(*s.active_state()->doc, "A").value) + "}");
  ASSERT_EQ(layer(s, "A").effects->items.size(), 1u);
  EXPECT_EQ(layer(s, "A").effects->items[0], fx("dropShadow", R"({"size":6})"));
  // "add": true appends another after it.
  edited(s, "layer.layerStyle.dropShadow", parsed(R"({"add":true,"distance":1})"), "Layer Style: Drop Shadow");
  ASSERT_EQ(layer(s, "A").effects->items.size(), 2u);
  // The added shadow also starts from the base values and not from its neighbour, so the size of 6
  // is not carried over.
  EXPECT_EQ(layer(s, "A").effects->items[1], fx("dropShadow", R"({"distance":1})"));
  // With two shadows on "C", a call without "add" replaces the first and keeps the second.
  const effects::Effect second = layer(s, "C").effects->items[1];
  edited(s, "layer.layerStyle.dropShadow", with_layer(s, "C", R"({"distance":12})"), "Layer Style: Drop Shadow");
  ASSERT_EQ(layer(s, "C").effects->items.size(), 2u);
  EXPECT_EQ(layer(s, "C").effects->items[0], fx("dropShadow", R"({"distance":12})"));
  EXPECT_EQ(layer(s, "C").effects->items[1], second);
  // A style switched off is switched on; the named layer "B" is changed, not the active one.
  {
    // The document is shared and const, so a test changes it by copying it, editing the copy and
    // putting that in place. This bypasses the history, and the command that follows still has to
    // account for exactly one step.
    DocState* st = s.active_state();
    Document d = *st->doc;
    d.layer_mut(id_of(d, "B"))->effects->enabled = false;
    // A hidden layer can be styled as well; the command does not refuse it.
    d.layer_mut(id_of(d, "B"))->visible = false;
    st->doc = std::make_shared<const Document>(std::move(d));
  }
  edited(s, "layer.layerStyle.colorOverlay", with_layer(s, "B", R"({"color":"#00ff00"})"), "Layer Style: Color Overlay");
  EXPECT_TRUE(layer(s, "B").effects->enabled);
  ASSERT_EQ(layer(s, "B").effects->items.size(), 1u);
  // "A" is the active layer and still has its two shadows, so the edit went to the named layer
  // alone.
  EXPECT_EQ(layer(s, "A").effects->items.size(), 2u);
  edited(s, "layer.layerStyle.bevelEmboss", parsed("{}"), "Layer Style: Bevel & Emboss");
  // Refusals leave everything alone.
  EXPECT_EQ(refused(s, "layer.layerStyle.satin", parsed(R"({"layer":999999})")), "no such layer 999999");
  // With no patterns left there is nothing to fall back on, so even a call that names no pattern
  // is refused. With a filled library the same call takes the first pattern.
  pattern_library(s).patterns.clear();
  EXPECT_EQ(refused(s, "layer.layerStyle.patternOverlay", parsed("{}")),
            R"(invalid parameters for `layer.layerStyle.patternOverlay`: no pattern "" (see pattern.list))");
  EXPECT_EQ(refused(s, "layer.layerStyle.patternOverlay", parsed(R"({"pattern":"Nope"})")),
            R"(invalid parameters for `layer.layerStyle.patternOverlay`: no pattern "Nope" (see pattern.list))");
}

TEST(LayerStyleCmds, PatternOverlayCopiesItsPatternIntoTheDocument) {
  Session s;
  sample(s);
  // Keeps the id as a string of its own, to compare with both the effect and the document after
  // the edit.
  const std::string first = pattern_library(s).patterns.front().id;
  edited(s, "layer.layerStyle.patternOverlay", parsed("{}"), "Layer Style: Pattern Overlay");
  const auto& o = std::get<effects::PatternOverlay>(layer(s, "A").effects->items[0].value);
  EXPECT_EQ(o.id, first);
  // The effect stores just the id, so the document has to hold the pattern itself. It would
  // otherwise depend on the library of whoever opens it.
  ASSERT_EQ(s.active_state()->doc->patterns.size(), 1u);
  EXPECT_EQ(s.active_state()->doc->patterns[0].id, first);
}

TEST(LayerStyleCmds, ReplaceCases) {
  Session s;
  sample(s);
  // Builds a list of n strokes whose sizes run from 1 to 7 and start again: entry 6 gets 7 and
  // entry 7 gets 1.
  auto entries = [](std::size_t n) {
    json::Array a;
    for (std::size_t i = 0; i < n; ++i)
      a.push_back(parsed(R"({"kind":"stroke","params":{"size":)" + std::to_string(i % 7 + 1) + "}}"));
    return json::Value(json::Object{{"effects", json::Value(std::move(a))}});
  };
  // Only the first nine characters are compared, up to the end of the word "effects"; the count
  // and the layer id follow.
  EXPECT_EQ(json::write_compact(edited(s, "layer.layerStyle.replace", entries(256), "Edit Layer Style")).substr(0, 9),
            R"({"effects)");
  EXPECT_EQ(layer(s, "A").effects->items.size(), 256u);
  // The limit is inclusive: 256 entries were accepted above, and one more refuses the whole list.
  EXPECT_EQ(refused(s, "layer.layerStyle.replace", entries(257)),
            "invalid parameters for `layer.layerStyle.replace`: at most 256 effects");
  // A saved form of a default drop shadow, used below both as a valid snapshot and as one that
  // does not match its kind.
  const std::string shadow = json::write_compact(record::to_value(fx("dropShadow", "{}")));
  const struct {
    std::string params, error;
  } rows[] = {
      {"{}", "need `effects`: [{kind, params, fx?}]"},
      {R"({"effects":{}})", "need `effects`: [{kind, params, fx?}]"},
      {R"({"effects":[{"params":{}}]})", "each effect needs a `kind` string"},
      {R"({"effects":[{"kind":3}]})", "each effect needs a `kind` string"},
      {R"({"effects":[{"kind":"stroke","params":[]}]})", "`params` must be an object"},
      {R"({"effects":[{"kind":"shadow"}]})", "unknown effect shadow"},
      {R"({"effects":[{"kind":"satin","fx":)" + shadow + "}]}", "effect snapshot is a dropShadow, not `satin`"},
      {R"({"effects":[{"kind":"satin","fx":{"Satin":3}}]})", "bad effect snapshot: "},
      {R"({"effects":[{"kind":"stroke"},{"kind":"nope"}]})", "unknown effect nope"},
  };
  // Entries are checked one by one and the first error refuses the whole list: in the last case a
  // valid stroke precedes the unknown kind and is not applied either.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.params);
    const std::string got = refused(s, "layer.layerStyle.replace", parsed(r.params));
    const std::string want = "invalid parameters for `layer.layerStyle.replace`: " + r.error;
    // Compares the beginning alone, because the message about a bad snapshot goes on with details
    // of the parse error.
    EXPECT_EQ(got.substr(0, want.size()), want);
  }
  // A snapshot is edited with the params present; null params count as none.
  const json::Value with_fx = parsed(R"({"effects":[{"kind":"dropShadow","fx":)" + shadow +
                                     R"(,"params":{"size":9}},{"kind":"satin","params":null}]})");
  const json::Value r = edited(s, "layer.layerStyle.replace", with_fx, "Edit Layer Style");
  EXPECT_EQ(*r.find("effects"), json::Value(2));
  // The parameters are laid over the snapshot: size becomes 9 and the rest stays as saved. The
  // snapshot was a default shadow, so the result equals one built from the size alone.
  EXPECT_EQ(layer(s, "A").effects->items[0], fx("dropShadow", R"({"size":9})"));
  EXPECT_EQ(layer(s, "A").effects->items[1], fx("satin", "{}"));
  // A null snapshot is none: the effect is built from its parameters.
  edited(s, "layer.layerStyle.replace", parsed(R"({"effects":[{"kind":"dropShadow","fx":null,"params":{"size":4}}]})"),
         "Edit Layer Style");
  ASSERT_EQ(layer(s, "A").effects->items.size(), 1u);
  EXPECT_EQ(layer(s, "A").effects->items[0], fx("dropShadow", R"({"size":4})"));
  // An empty list clears the items under "Clear Layer Style", keeps the retained PSD data
  // and switches the style on.
  {
    DocState* st = s.active_state();
    Document d = *st->doc;
    Effects& e = *d.layer_mut(id_of(d, "A"))->effects;
    // Four bytes of filler. What they hold does not matter; the check below asks whether the data
    // is still there.
    e.psd_raw = std::make_shared<const std::vector<std::uint8_t>>(4, 7);
    e.enabled = false;
    st->doc = std::make_shared<const Document>(std::move(d));
  }
  // The same command records its step under another label when the list is empty, and answers with
  // a count of 0.
  EXPECT_EQ(json::write_compact(edited(s, "layer.layerStyle.replace", parsed(R"({"effects":[]})"), "Clear Layer Style")),
            R"({"effects":0,"layer":)" + std::to_string(id_of(*s.active_state()->doc, "A").value) + "}");
  EXPECT_TRUE(layer(s, "A").effects->items.empty());
  EXPECT_TRUE(layer(s, "A").effects->psd_raw);
  EXPECT_TRUE(layer(s, "A").effects->enabled);
}

TEST(LayerStyleCmds, ClearOverOneTwoAndThreeLayers) {
  Session s;
  sample(s);
  DocState* st = s.active_state();
  // Refers to the document before the first edit and serves to fill the selection; after a
  // command, ids are looked up through the state again.
  const Document& d = *st->doc;
  // Three selected layers of which one has effects: that one is cleared.
  st->selected = {id_of(d, "C"), id_of(d, "B"), id_of(d, "A")};
  // Layers without effects are skipped while several are selected, so one step covers the single
  // layer that changes. The command has nothing to report and answers with null.
  EXPECT_EQ(edited(s, "layer.layerStyle.clear", parsed("{}"), "Clear Layer Style"), json::Value());
  EXPECT_TRUE(layer(s, "C").effects->items.empty());
  // Two selected layers without effects (one the Background): refused.
  st = s.active_state();
  // After the first clear none of the layers has effects, so a selection of two leaves nothing to
  // change.
  ASSERT_TRUE(layer_multi_cmds::set_selection(s, {id_of(*st->doc, "Background"), id_of(*st->doc, "B")},
                                              id_of(*st->doc, "B")));
  EXPECT_EQ(refused(s, "layer.layerStyle.clear", parsed("{}")),
            "none of the selected layers can take this layer style change");
  // One selected layer without effects: still one step.
  ASSERT_TRUE(layer_multi_cmds::set_selection(s, {id_of(*st->doc, "B")}, id_of(*st->doc, "B")));
  edited(s, "layer.layerStyle.clear", parsed("{}"), "Clear Layer Style");
  // The background named explicitly is cleared too.
  edited(s, "layer.layerStyle.clear", with_layer(s, "Background", "{}"), "Clear Layer Style");
  EXPECT_EQ(refused(s, "layer.layerStyle.clear", parsed(R"({"layer":424242})")), "no such layer 424242");
}

TEST(LayerStyleCmds, DefaultsWithAndWithoutADocument) {
  Session s;  // no document
  // Defaults live with the session's preferences, which count their changes separately from a
  // document's revision. That is why they work with no document open.
  const std::uint64_t prefs = s.prefs_revision;
  // Nothing has been stored yet, so the factory set is answered and "user" is false.
  EXPECT_EQ(json::write_compact(*run(s, "layer.layerStyle.defaultFor", parsed(R"({"kind":"stroke"})"))),
            R"({"params":{"blend":"Normal","color":"#000000","opacity":100,"position":"outside","size":3},"user":false})");
  EXPECT_EQ(json::write_compact(*run(s, "layer.layerStyle.makeDefault",
                                     parsed(R"({"kind":"stroke","params":{"size":10}})"))),
            R"({"kind":"stroke"})");
  // Asks for a rise and not for an exact step, so the store may count more than once.
  EXPECT_GT(s.prefs_revision, prefs);
  // The stored object replaces the factory set and is not merged with it: the answer holds size 10
  // and none of the other stroke keys.
  EXPECT_EQ(json::write_compact(*run(s, "layer.layerStyle.defaultFor", parsed(R"({"kind":"stroke"})"))),
            R"({"params":{"size":10},"user":true})");
  // The stored object is kept unchanged, not read through the vocabulary.
  ASSERT_TRUE(run(s, "layer.layerStyle.makeDefault", parsed(R"({"kind":"satin","params":{"size":"odd","x":[1]}})")));
  EXPECT_EQ(json::write_compact(*run(s, "layer.layerStyle.defaultFor", parsed(R"({"kind":"satin"})"))),
            R"({"params":{"size":"odd","x":[1]},"user":true})");
  // The kind is checked before the parameters, so an empty object is told about the kind first. An
  // unknown kind is refused here, unlike effect_defaults, which gives an empty set for it.
  const struct {
    std::string_view id, params, error;
  } rows[] = {
      {"layer.layerStyle.makeDefault", "{}", "need `kind`"},
      {"layer.layerStyle.makeDefault", R"({"kind":"DropShadow","params":{}})", "unknown effect DropShadow"},
      {"layer.layerStyle.makeDefault", R"({"kind":"stroke"})", "`params` must be an object"},
      {"layer.layerStyle.makeDefault", R"({"kind":"stroke","params":[]})", "`params` must be an object"},
      {"layer.layerStyle.defaultFor", R"({"kind":7})", "need `kind`"},
      {"layer.layerStyle.defaultFor", R"({"kind":"glow"})", "unknown effect glow"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(run(s, r.id, parsed(r.params)).error(),
              "invalid parameters for `" + std::string(r.id) + "`: " + std::string(r.error));
}

TEST(LayerStyleCmds, EnableTestAndTargets) {
  Session none;
  // The enable test comes before the parameters are looked at, so the missing document is reported
  // and not the unknown layer id.
  EXPECT_EQ(run(none, "layer.layerStyle.dropShadow", parsed(R"({"layer":1})")).error(),
            "command `layer.layerStyle.dropShadow` is not available right now: no document open");
  Session s;
  sample(s);
  // The selection still holds "A"; just the active layer is taken away. The refusal shows that the
  // enable test goes by the active layer and not by the selection.
  s.active_state()->active_layer.reset();
  EXPECT_EQ(run(s, "layer.layerStyle.stroke", parsed("{}")).error(),
            "command `layer.layerStyle.stroke` is not available right now: no active layer");
}

}  // namespace layer_style_cmds_test
}  // namespace brevanto
