// The Layer Style dialog's model and what it sends: parameter writes keep the global light
// equal, the structural messages, parameter objects of stored effects, instance ids and
// placement, the nested colour picker's messages, the preview key against a Python FNV-1a,
// OK as one compound step (the command sequence, one undo step, nothing applied and the
// dialog kept on a failure, the stale-document refusal, a non-finite stored effect), and the
// preview document against what OK leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/params/effect_params.hpp"
#include "engine/commands/params/layer_style_contours.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/program/host.hpp"
#include "interface/dialogs/layer_style/color_picker/layer_style_color.hpp"
#include "interface/dialogs/layer_style/contour/contour_model.hpp"
#include "interface/dialogs/layer_style/layer_style_dialog.hpp"
#include "interface/dialogs/layer_style/layer_style_model.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/core/seams.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "interface/kit/widgets/angle_dial.hpp"
#include "ui/painter.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace layer_style_dialog_test {

namespace ls = layer_style;
using V = json::Value;

// Bad JSON is reported as a test failure and gives a null value, so the caller goes on instead of
// dereferencing a failed parse.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}
// The text has to be a JSON object, because the pointer from if_object is dereferenced unchecked.
// The object is copied out before the temporary value that owns it goes away.
json::Object object(std::string_view text) { return *parsed(text).if_object(); }

// ---- The record ---------------------------------------------------------------------------

TEST(LayerStyleModel, GlobalLightStaysEqualUnderRandomWrites) {
  // The fixed seed makes a failing sequence of writes repeat on the next run.
  std::mt19937_64 rng(119);
  const std::size_t rounds = testing::scaled(400, 40);
  for (std::size_t round = 0; round < rounds; ++round) {
    json::Object f = object(R"({"globalLight":120,"effects":[]})");
    // The loop makes fx1 and fx3 drop shadows and fx2 and fx4 bevels. Satin then becomes fx5, so
    // the random ids fx1 to fx5 below name existing instances.
    for (int k = 0; k < 4; ++k) ls::add_instance(f, k % 2 ? "bevelEmboss" : "dropShadow");
    ls::add_instance(f, "satin");  // no global light
    for (int w = 0; w < 12; ++w) {
      const std::string id = "fx" + std::to_string(1 + rng() % 5);
      switch (rng() % 3) {
        // Angles run from -180 to 180 inclusive. The cast to int comes before the subtraction,
        // because the generator's unsigned result would wrap around below zero.
        case 0: ls::set_param(f, id, "angle", V(static_cast<double>(static_cast<int>(rng() % 361) - 180))); break;
        case 1: ls::set_param(f, id, "useGlobalLight", V((rng() & 1) != 0)); break;
        default: ls::set_param(f, id, "size", V(static_cast<double>(rng() % 50)));
      }
      // Until a write creates a pending angle there is nothing the instances must agree on. From
      // then on, an instance that uses the global light has to show exactly that angle after every
      // write, whichever parameter was written.
      if (!f.contains("pendingGlobalLight")) continue;
      for (const V& v : *f.at("effects").if_array()) {
        const json::Object& params = *v.find("params")->if_object();
        if (params.contains("useGlobalLight") && params.at("useGlobalLight") == V(true))
          ASSERT_EQ(params.at("angle"), f.at("pendingGlobalLight")) << json::write_compact(V(f));
      }
    }
  }
  // "useGlobalLight" switched on without a pending angle takes the document's.
  json::Object f = object(R"({"globalLight":77,"effects":[{"id":"fx1","kind":"dropShadow","params":{"useGlobalLight":false,"angle":10}},
                               {"id":"fx2","kind":"dropShadow","params":{"useGlobalLight":true,"angle":5}}]})");
  // fx1 does not use the global light yet, so its new angle is its own: no pending angle appears
  // and fx2 keeps 5.
  ls::set_param(f, "fx1", "angle", V(45));
  EXPECT_FALSE(f.contains("pendingGlobalLight"));
  EXPECT_EQ(*ls::entry(f, "fx2")->at("params").find("angle"), V(5));
  // With no pending angle, switching the light on takes the document's 77. That becomes the
  // pending angle and replaces both fx1's own 45 and fx2's 5.
  ls::set_param(f, "fx1", "useGlobalLight", V(true));
  EXPECT_EQ(f.at("pendingGlobalLight"), V(77));
  EXPECT_EQ(*ls::entry(f, "fx1")->at("params").find("angle"), V(77));
  EXPECT_EQ(*ls::entry(f, "fx2")->at("params").find("angle"), V(77));
  // The Blending Options page and writes to nothing.
  json::Object b = object(R"({"p:blendingOptions":{"opacity":50}})");
  // The id "blendingOptions" leads to the object under "p:blendingOptions" and not to an effect.
  // The write to the unknown fx9 is dropped and does not create an effects array, as the whole
  // compact record shows.
  ls::set_param(b, "blendingOptions", "opacity", V(20));
  ls::set_param(b, "fx9", "size", V(3));
  EXPECT_EQ(json::write_compact(V(b)), R"({"p:blendingOptions":{"opacity":20}})");
}

// Missing keys pass, and so do a kind or an id of the wrong type. The row with two faults shows
// the order of the checks: the blending options are reported before the effects.
TEST(LayerStyleModel, ValidateParamsMessages) {
  const struct {
    std::string_view fields, error;
  } rows[] = {
      {"{}", ""},
      {R"({"effects":[],"p:blendingOptions":{}})", ""},
      {R"({"p:blendingOptions":3,"effects":7})", "invalid layer style parameters: `p:blendingOptions` must be an object"},
      {R"({"effects":{}})", "invalid layer style parameters: `effects` must be an array"},
      {R"({"effects":[1]})", "invalid layer style parameters: `effects[0]` must be an object"},
      {R"({"effects":[{},{"params":[]}]})", "invalid layer style parameters: `effects[1].params` must be an object"},
      {R"({"effects":[{"kind":5,"id":[]}]})", ""},
  };
  // The validator returns an error or nothing, and nothing is turned into the empty text the rows
  // use for a valid record.
  for (const auto& r : rows) EXPECT_EQ(ls::validate_params(object(r.fields)).value_or(""), r.error) << r.fields;
}

TEST(LayerStyleModel, ValuesOfStoredEffects) {
  effects::Effect shadow = *::brevanto::layer_style::effect_from_params("dropShadow", V());
  // Stored fractions come back as whole percentages: 0.755 becomes 76, and the spread of 0.125,
  // which is 12.5 percent, becomes 13.
  std::get<effects::DropShadow>(shadow.value).common.opacity = 0.755f;
  std::get<effects::DropShadow>(shadow.value).spread = 0.125f;
  // The components lie partly outside 0 to 1 on purpose. They are limited first and then scaled to
  // bytes: 1.2 gives ff, -0.1 gives 00, and 0.5 gives 127.5, rounded to 128 or 80 in hex.
  std::get<effects::DropShadow>(shadow.value).color = Color{ColorMode::Rgb, {1.2f, -0.1f, 0.5f, 0}, 1};
  const json::Object p = ls::values_of(shadow, 33.0f);
  EXPECT_EQ(p.at("opacity"), V(76.0));
  EXPECT_EQ(p.at("spread"), V(13.0));
  EXPECT_EQ(p.at("color"), V("#ff0080"));
  EXPECT_EQ(p.at("angle"), V(33.0));  // the global angle: the shadow uses the global light
  EXPECT_EQ(p.at("blend"), V("Multiply"));
  EXPECT_EQ(p.at("contour"), V("Linear"));
  // A glow painted with a gradient has no colour; three gradient stops, no ramp keys.
  effects::Effect glow = *::brevanto::layer_style::effect_from_params("outerGlow", V());
  std::get<effects::OuterGlow>(glow.value).paint = effects::FxPaint(effects::Gradient{});
  EXPECT_FALSE(ls::values_of(glow, 0).contains("color"));
  effects::Effect ramp = *::brevanto::layer_style::effect_from_params("gradientOverlay", V());
  auto& g = std::get<effects::GradientOverlay>(ramp.value).gradient;
  // Repeating the last stop gives the gradient one stop too many for a plain from and to pair, so
  // none of the simple ramp keys may be written, not even the angle and the scale.
  g.stops.push_back(g.stops.back());
  for (const char* key : {"from", "to", "reverse", "style", "angle", "scale"})
    EXPECT_FALSE(ls::values_of(ramp, 0).contains(key)) << key;
  // A non-finite number is written as null.
  std::get<effects::DropShadow>(shadow.value).distance = NAN;
  // JSON has no form for NaN or infinity. The same holds for the global angle passed in: an
  // infinite one makes the shadow's angle null.
  EXPECT_EQ(ls::values_of(shadow, 0).at("distance"), V());
  EXPECT_EQ(ls::values_of(shadow, INFINITY).at("angle"), V());
}

TEST(LayerStyleModel, AddInstanceIdsAndPlacement) {
  json::Object f = object(R"({"effects":[{"id":"fx1","kind":"stroke"},{"id":"fx7","kind":"satin"},
                               {"id":"fx3","kind":"stroke"},{"id":"fx9x","kind":"satin"},{"id":"x","kind":"satin"}]})");
  // The new id is one more than the highest number after "fx". The ids fx1, fx7 and fx3 count,
  // while "fx9x" and "x" do not have the right form, so the result is fx8. The last stroke is at
  // index 2, which puts the new one at index 3.
  ls::add_instance(f, "stroke");
  const json::Array& list = *f.at("effects").if_array();
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(*list[3].find("id"), V("fx8"));  // after the last stroke
  EXPECT_EQ(f.at("selected"), V("fx8"));
  EXPECT_EQ(*list[3].find("on"), V(true));
  EXPECT_EQ(*list[3].find("params"), ::brevanto::layer_style::effect_defaults("stroke"));
  // The record has neither a pending nor a document angle, so the new bevel falls back to 120.
  ls::add_instance(f, "bevelEmboss");  // none of its kind: at the end, the angle 120
  EXPECT_EQ(*f.at("effects").if_array()->back().find("id"), V("fx9"));
  EXPECT_EQ(*f.at("effects").if_array()->back().find("params")->find("angle"), V(120.0));
  json::Object empty = object(R"({"effects":[],"globalLight":30})");
  ls::add_instance(empty, "dropShadow");
  EXPECT_EQ(*empty.at("effects").if_array()->at(0).find("id"), V("fx1"));
  EXPECT_EQ(*empty.at("effects").if_array()->at(0).find("params")->find("angle"), V(30.0));
  // A pending angle that is not a number still hides the document's angle: the new shadow gets the
  // fallback 120 and not 30.
  json::Object pending = object(R"({"effects":[],"globalLight":30,"pendingGlobalLight":"odd"})");
  ls::add_instance(pending, "innerShadow");
  EXPECT_EQ(*pending.at("effects").if_array()->at(0).find("params")->find("angle"), V(120.0));
  // When effects is not an array nothing is added, and the selection is left alone too, so it
  // cannot point at an instance that does not exist.
  json::Object broken = object(R"({"effects":{}})");
  ls::add_instance(broken, "stroke");
  EXPECT_FALSE(broken.contains("selected"));
}

// The list rows as text: an absent kind as its key, an instance as "kind id" and its marks
// ("on", "sel", "+", "-").
std::string rows_text(const json::Object& f) {
  std::string out;
  for (const ls::ListRow& r : ls::list_rows(f)) {
    if (!out.empty()) out += "|";
    out += r.kind;
    if (r.id.empty()) continue;
    out += " " + r.id + (r.on ? " on" : "") + (r.selected ? " sel" : "") + (r.plus ? " +" : "") + (r.minus ? " -" : "");
  }
  return out;
}

TEST(LayerStyleModel, EffectListRows) {
  // The rows come in this fixed order of kinds, whatever the order of the effects array. The array
  // order counts just among instances of the same kind.
  constexpr std::string_view kNone =
      "bevelEmboss|stroke|innerShadow|innerGlow|satin|colorOverlay|gradientOverlay|patternOverlay|outerGlow|dropShadow";
  struct Case {
    std::string_view fields, rows;
  };
  const Case cases[] = {
      {R"({"effects":[]})", kNone},
      {R"({"effects":{}})", kNone},  // not an array: every kind absent
      {R"({})", kNone},
      // Two drop shadows: each with "−" and "+", in array order; the selected one marked.
      {R"({"selected":"fx2","effects":[{"id":"fx2","kind":"dropShadow","on":true},{"id":"fx1","kind":"dropShadow"}]})",
       "bevelEmboss|stroke|innerShadow|innerGlow|satin|colorOverlay|gradientOverlay|patternOverlay|outerGlow|"
       "dropShadow fx2 on sel + -|dropShadow fx1 + -"},
      // One instance of a kind that may repeat: "+" only; a kind that may not: neither.
      {R"({"effects":[{"id":"fx1","kind":"stroke","on":"yes"},{"id":"fx2","kind":"satin","on":true},
                      {"id":"fx3","kind":"satin","on":false}]})",
       "bevelEmboss|stroke fx1 +|innerShadow|innerGlow|satin fx2 on|satin fx3|colorOverlay|gradientOverlay|"
       "patternOverlay|outerGlow|dropShadow"},
      // Entries that are not objects or have no string id are not listed; a kind key as the
      // selection highlights nothing.
      {R"({"selected":"outerGlow","effects":[3,{"kind":"outerGlow"},{"id":7,"kind":"outerGlow"},
                      {"id":"fx4","kind":"outerGlow","on":true},{"id":"fx5","kind":"nonsense"}]})",
       "bevelEmboss|stroke|innerShadow|innerGlow|satin|colorOverlay|gradientOverlay|patternOverlay|"
       "outerGlow fx4 on|dropShadow"},
  };
  // Note the stroke whose "on" is the text "yes": a value that is not a boolean does not mark the
  // row as on.
  for (const Case& c : cases) EXPECT_EQ(rows_text(object(c.fields)), c.rows) << c.fields;
}

TEST(LayerStyleModel, EffectListRemoveAndToggle) {
  struct Case {
    std::string_view fields, op, id, effects, selected;
  };
  const Case cases[] = {
      // Removing the selected instance selects the first remaining one of its kind.
      {R"({"selected":"fx2","effects":[{"id":"fx1","kind":"stroke"},{"id":"fx2","kind":"dropShadow"},
                                       {"id":"fx3","kind":"dropShadow"}]})",
       "remove", "fx2", R"([{"id":"fx1","kind":"stroke"},{"id":"fx3","kind":"dropShadow"}])", R"("fx3")"},
      // Removing an unselected instance keeps the selection.
      {R"({"selected":"fx1","effects":[{"id":"fx1","kind":"stroke"},{"id":"fx2","kind":"dropShadow"},
                                       {"id":"fx3","kind":"dropShadow"}]})",
       "remove", "fx3", R"([{"id":"fx1","kind":"stroke"},{"id":"fx2","kind":"dropShadow"}])", R"("fx1")"},
      // The last of its kind: "styles"; every entry with the id goes.
      {R"({"selected":"fx2","effects":[{"id":"fx2","kind":"stroke"},{"id":"fx1","kind":"satin"},{"id":"fx2","kind":"stroke"}]})",
       "remove", "fx2", R"([{"id":"fx1","kind":"satin"}])", R"("styles")"},
      // Without a kind there is nothing to fall back on.
      {R"({"selected":"fx2","effects":[{"id":"fx2"},{"id":"fx1","kind":"satin"}]})", "remove", "fx2",
       R"([{"id":"fx1","kind":"satin"}])", R"("styles")"},
      // The checkbox: off (or not a boolean) turns on, on turns off; both select.
      {R"({"selected":"styles","effects":[{"id":"fx1","kind":"satin","on":false}]})", "toggle", "fx1",
       R"([{"id":"fx1","kind":"satin","on":true}])", R"("fx1")"},
      {R"({"selected":"styles","effects":[{"id":"fx1","kind":"satin","on":true}]})", "toggle", "fx1",
       R"([{"id":"fx1","kind":"satin","on":false}])", R"("fx1")"},
      {R"({"selected":"styles","effects":[{"id":"fx1","kind":"satin","on":1}]})", "toggle", "fx1",
       R"([{"id":"fx1","kind":"satin","on":true}])", R"("fx1")"},
      {R"({"selected":"styles","effects":[{"id":"fx1","kind":"satin"}]})", "toggle", "fx1",
       R"([{"id":"fx1","kind":"satin","on":true}])", R"("fx1")"},
      // An unknown id changes nothing.
      {R"({"selected":"styles","effects":[{"id":"fx1","kind":"satin"}]})", "toggle", "fx9",
       R"([{"id":"fx1","kind":"satin"}])", R"("styles")"},
      {R"({"selected":"styles","effects":[{"id":"fx1","kind":"satin"}]})", "remove", "fx9",
       R"([{"id":"fx1","kind":"satin"}])", R"("styles")"},
  };
  for (const Case& c : cases) {
    json::Object f = object(c.fields);
    // Any op other than "remove" is treated as a toggle, so a misspelt op in a new row would run
    // the wrong function without a message.
    if (c.op == "remove") ls::remove_instance(f, c.id);
    else ls::toggle_instance(f, c.id);
    EXPECT_EQ(f.at("effects"), parsed(c.effects)) << c.op << " " << c.id << " in " << c.fields;
    EXPECT_EQ(f.at("selected"), parsed(c.selected)) << c.op << " " << c.id << " in " << c.fields;
  }
  // After removing one of two drop shadows the remaining row shows "+" only.
  json::Object f = object(R"({"effects":[{"id":"fx1","kind":"dropShadow"},{"id":"fx2","kind":"dropShadow"}]})");
  // One drop shadow is left, so its minus mark has to go: a kind can be reduced to a single row
  // but not removed with that mark.
  ls::remove_instance(f, "fx1");
  const auto rows = ls::list_rows(f);
  // On and selected keep their defaults here, because the record has neither an "on" for fx2 nor a
  // selection. The comparison below covers them as well.
  ls::ListRow left;
  left.kind = "dropShadow";
  left.id = "fx2";
  left.plus = true;
  // Drop shadow is the last kind in the list order, so its one remaining row is the last row.
  EXPECT_EQ(rows.back(), left);
  // A click on an absent kind's row adds an instance that is on and selected.
  ls::add_instance(f, "satin");
  // The highest id left is fx2, so the satin becomes fx3. Adding also selects it and switches it
  // on, while the drop shadow row stays as it was.
  EXPECT_EQ(rows_text(f), "bevelEmboss|stroke|innerShadow|innerGlow|satin fx3 on sel|colorOverlay|gradientOverlay|"
                          "patternOverlay|outerGlow|dropShadow fx2 +");
}

TEST(LayerStyleModel, TablesAndNames) {
  // Pages without parameters and unknown keys both give an empty table. Keys are case-sensitive,
  // which is why "DropShadow" finds nothing.
  EXPECT_TRUE(ls::spec("styles").empty());
  EXPECT_TRUE(ls::spec("").empty());
  EXPECT_TRUE(ls::spec("DropShadow").empty());
  EXPECT_EQ(ls::spec("blendingOptions").size(), 3u);
  std::string colours;
  for (std::string_view kind : ::brevanto::layer_style::kKindNames)
    for (const ls::EffectParamSpec& s : ls::spec(kind))
      if (s.kind == ls::ParamKind::Colour) colours += std::string(kind) + "." + std::string(s.key) + " ";
  // The text follows the order of kKindNames, which is not the order of the list rows. Bevel and
  // pattern overlay do not appear because they have no parameter of the colour kind, and the
  // colour picker refuses such fields.
  EXPECT_EQ(colours,
            "dropShadow.color innerShadow.color outerGlow.color innerGlow.color stroke.color colorOverlay.color "
            "gradientOverlay.from gradientOverlay.to satin.color ");
  // Parameter counts by position in kKindNames. A parameter added to a kind's table, or a change
  // in the order of the kinds, has to be carried over here.
  const std::size_t sizes[] = {11, 10, 8, 8, 5, 3, 8, 6, 8, 12};
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(ls::spec(::brevanto::layer_style::kKindNames[i]).size(), sizes[i]);
  // The names depend on the colour mode: a duotone document has a single gray channel, and an
  // indexed one is shown with the channels of its RGB palette.
  EXPECT_EQ(ls::channel_names(ColorMode::Lab), (std::vector<std::string>{"L", "a", "b"}));
  EXPECT_EQ(ls::channel_names(ColorMode::Duotone), (std::vector<std::string>{"Gray"}));
  EXPECT_EQ(ls::channel_names(ColorMode::Indexed), (std::vector<std::string>{"R", "G", "B"}));
  // Proposed contour file names from names read out of files.
  const struct {
    std::string name, want;
  } rows[] = {{"Ring", "Ring.shc"},           {"a/b", "a_b.shc"},       {"tab\there\n", "tab_here_.shc"},
              {"", "Custom.shc"},             {"..", "Custom.shc"},     {"\x7f", "_.shc"},
              {std::string(300, 'x'), std::string(251, 'x') + ".shc"},
              {std::string(250, 'x') + "é", std::string(250, 'x') + ".shc"},
              {"bad\xff", "bad\xef\xbf\xbd.shc"}};
  for (const auto& r : rows) {
    // The limit of 255 is in bytes and includes the extension, so 251 remain for the name. In the
    // row with 250 letters and an é, the two-byte é would end at 252. It is dropped whole and not
    // cut in half, which leaves 254 bytes. A slash or control character becomes an underscore, and
    // a byte that is not UTF-8 becomes the replacement character, three bytes long.
    const std::string got = ls::proposed_shc_name(r.name);
    EXPECT_EQ(got, r.want);
    EXPECT_LE(got.size(), 255u);
  }
}

TEST(LayerStyleModel, NewStyleParameters) {
  // Two of the four effects are to be left out: fx2 is off and fx4 has no "on" at all. fx3 has no
  // parameters and still counts, because it is on.
  const json::Object f = object(R"({"layer":4,"p:blendingOptions":{"fillOpacity":40},"effects":[
      {"id":"fx1","kind":"stroke","on":true,"params":{"size":9}},{"id":"fx2","kind":"satin","on":false,"params":{}},
      {"id":"fx3","kind":"colorOverlay","on":true},{"id":"fx4","kind":"satin","params":{}}]})");
  // An effect goes into the style with its full parameters: the kind's defaults with the
  // instance's own values laid over them, here the size 9. fx3 contributes plain defaults.
  json::Value stroke = ::brevanto::layer_style::effect_defaults("stroke");
  (*stroke.if_object())["size"] = V(9);
  const json::Value want(json::Object{
      {"layer", V(4)},
      {"effects", V(json::Array{V(json::Array{V("stroke"), stroke}),
                                V(json::Array{V("colorOverlay"), ::brevanto::layer_style::effect_defaults("colorOverlay")})})},
      {"blend", V()},
      {"fillOpacity", V(40)}});
  // Effects become pairs of kind and parameters, so the instance ids are not part of a style.
  // Blending values that were not set are written as null and not left out.
  EXPECT_EQ(ls::new_style_params(f), want);
  EXPECT_EQ(json::write_compact(ls::new_style_params(object(R"({"effects":[{"id":"a","kind":"satin","on":false}]})"))),
            R"({"blend":null,"effects":[],"fillOpacity":null,"layer":null})");
}

TEST(LayerStyleModel, BlendIfDragsKeepTheOrder) {
  using A = std::array<int, 4>;
  // Each position is repaired by itself and then put in order: -5 is raised to 0, 300 is lowered
  // to 255, the text falls back to its position's default of 255, and the 7 is lifted to 255 so
  // that it does not lie below its neighbour.
  EXPECT_EQ(ls::blend_if_values(parsed(R"([-5, 300, "x", 7])")), (A{0, 255, 255, 255}));
  EXPECT_EQ(ls::blend_if_values(V()), (A{0, 0, 255, 255}));
  // Fractions are rounded, 40.5 up to 41, and the positions missing at the end take the defaults.
  EXPECT_EQ(ls::blend_if_values(parsed("[10.4, 40.5]")), (A{10, 41, 255, 255}));
  const A plain{0, 0, 255, 255};
  // The last argument tells whether the handle is split from its partner. Unsplit, the black pair
  // moves together, so both go to 30.
  EXPECT_EQ(ls::blend_if_drag(plain, ls::blend_if_grab(plain, 0), 30, false), (A{30, 30, 255, 255}));
  EXPECT_EQ(ls::blend_if_grab(plain, 0.5), 1u);  // right of the joined black handle
  EXPECT_EQ(ls::blend_if_drag(plain, 1, 30, true), (A{0, 30, 255, 255}));
  // Split, the third handle moves alone from 200 to 0 and stops level with the black pair, which
  // it may touch but not pass.
  EXPECT_EQ(ls::blend_if_drag({0, 0, 200, 255}, 2, 0, true), (A{0, 0, 0, 255}));
  // The unsplit pair moves by the same distance: 20 to 240 is 220, so 60 would reach 280 and is
  // limited to 255. The third handle, at 100, would then lie below the pair and is pushed up to
  // 255.
  EXPECT_EQ(ls::blend_if_drag({20, 60, 100, 255}, 0, 240, false), (A{240, 255, 255, 255}));
  EXPECT_EQ(ls::blend_if_grab({0, 40, 200, 255}, 120.0), 1u);  // halfway: the earlier wins
  std::mt19937_64 rng(51110);
  const std::size_t rounds = testing::scaled(20000, 500);
  // The handles are carried from one round to the next, so the drags also start from the joined
  // and pushed positions that earlier drags left behind.
  A v = plain;
  for (std::size_t i = 0; i < rounds; ++i) {
    const std::size_t k = ls::blend_if_grab(v, double(rng() % 256));
    // Targets run from -20 to 279, past both ends of the 0 to 255 range, so the limits are tested
    // along with the order of the handles.
    v = ls::blend_if_drag(v, k, int(rng() % 300) - 20, (rng() & 1) != 0);
    ASSERT_TRUE(0 <= v[0] && v[0] <= v[1] && v[1] <= v[2] && v[2] <= v[3] && v[3] <= 255)
        << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
  }
}

TEST(LayerStyleModel, PreviewHashIsFnv1aOverTheCompactJson) {
  // The record mixes the four hashed keys with selected, globalLight and preview, which must not
  // affect the hash. The 50.0 is there because number formatting is part of the hashed text.
  const json::Object f = object(
      R"({"effects":[{"id":"fx1","kind":"stroke","on":true,"params":{"size":3,"color":"#ff0000"}}],"layer":4,
          "p:blendingOptions":{"opacity":50.0},"pendingGlobalLight":90,"selected":"fx1","globalLight":120,"preview":true})");
  // A second implementation of the hash to compare with. It gets the values as compact text
  // already written by the C++ code, one argument each, and reads the record just for its keys.
  // Python's own way of writing numbers therefore cannot cause a difference. For each key, in byte
  // order, the key's bytes are hashed and then the value's bytes, with no separator.
  const std::string code = R"PY(
import json, sys
fields = json.loads(sys.argv[1])
h = 0xcbf29ce484222325
for key in sorted(fields, key=lambda k: k.encode()):
    if key in ("effects", "layer", "p:blendingOptions", "pendingGlobalLight"):
        for b in key.encode() + sys.argv[2 + ["effects", "layer", "p:blendingOptions", "pendingGlobalLight"].index(key)].encode():
            h = ((h ^ b) * 0x100000001b3) % (1 << 64)
print(h)
)PY";
  std::vector<std::string> args{json::write_compact(V(f))};
  for (const char* key : {"effects", "layer", "p:blendingOptions", "pendingGlobalLight"})
    args.push_back(json::write_compact(f.at(key)));
  const testing::ToolRun run = testing::python_code_oracle(code, args);
  if (run.status != 0) BREVANTO_TOOL_MISSING() << "python3 not available";
  // Python's print ends the number with a line break, which the expected side adds.
  EXPECT_EQ(std::to_string(ls::preview_hash(f)) + "\n", run.out);
  // With none of the four keys present no byte is hashed, so the result is the start value of
  // 64-bit FNV-1a.
  EXPECT_EQ(ls::preview_hash({}), 0xcbf29ce484222325ull);
  // Keys outside the four change nothing; a parameter does.
  json::Object other = f;
  other["selected"] = V("styles");
  other["globalLight"] = V(3);
  EXPECT_EQ(ls::preview_hash(other), ls::preview_hash(f));
  // The size is nested deep inside effects. It changes the hash because the whole array is hashed
  // as text, so the preview key follows a change at any depth.
  ls::set_param(other, "fx1", "size", V(4));
  EXPECT_NE(ls::preview_hash(other), ls::preview_hash(f));
}

// ---- The application --------------------------------------------------------------------

// The commands dispatch runs, as a recording run sees them.
thread_local std::vector<std::pair<std::string, json::Value>>* recorded = nullptr;
// A plain function has no captures, so it finds the list through `recorded` and notes nothing
// while that is null. Returning nullopt reports no error, and the command goes on to run as usual.
std::optional<EngineError> record_dispatch(std::string_view id, const json::Value& params) {
  if (recorded != nullptr) recorded->emplace_back(std::string(id), params);
  return std::nullopt;
}

// An application with a 32 by 24 document whose second layer holds a black rectangle of 12 by 10,
// from (8, 6) to (20, 16). The steps build on one another: the fill needs the selection, and the
// selection is removed at the end so that it does not affect later commands. EXPECT is used
// because an ASSERT returns from its function and cannot be used in a constructor.
struct Rig {
  std::unique_ptr<BrevantoApp> app;
  std::vector<std::pair<std::string, json::Value>> sent;
  Rig() {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    app->background_jobs = false;
    EXPECT_TRUE(app->run("file.new", V(json::Object{{"width", V(32)}, {"height", V(24)}, {"name", V("a")}})));
    EXPECT_TRUE(app->run("layer.new.layer", V(json::Object{})));
    EXPECT_TRUE(app->run("select.rect", V(json::Object{{"x", V(8)}, {"y", V(6)}, {"width", V(12)}, {"height", V(10)}})));
    EXPECT_TRUE(app->run("edit.fill", V(json::Object{{"contents", V("black")}})));
    EXPECT_TRUE(app->run("select.deselect", V(json::Object{})));
  }
  // Looks the state up at each call, so after a document is created it refers to the new one. It
  // needs an active document, and active() also needs an active layer; neither checks.
  DocState& st() { return *app->session->active_state(); }
  const Layer& active() { return *st().doc->layer(*st().active_layer); }
  // The id has to belong to an open dialog, because the search result is not checked. Opening or
  // closing a dialog may move the others in the list, so fetch the reference again after that.
  Dialog& dialog(std::uint64_t id) {
    return *std::find_if(app->ui.dialogs.begin(), app->ui.dialogs.end(), [&](const Dialog& d) { return d.id == id; });
  }
  // Confirms a dialog and returns the ids of the commands it ran, in order, with their parameters
  // left in sent. The hook is in place just around the confirm and removed afterwards, so commands
  // a test runs itself are not in the list. An empty result means that the dialog was refused
  // before it ran a command.
  std::vector<std::string> confirm_recorded(std::uint64_t id, CommandResult* out = nullptr) {
    sent.clear();
    recorded = &sent;
    app->session->pre_dispatch = record_dispatch;
    CommandResult r = dialogs::confirm(*app, id);
    app->session->pre_dispatch = nullptr;
    recorded = nullptr;
    if (out != nullptr) *out = r;
    std::vector<std::string> ids;
    for (const auto& [cmd, p] : sent) ids.push_back(cmd);
    return ids;
  }
};

TEST(LayerStyleDialog, OpeningFillsTheRecord) {
  Rig rig;
  const auto id = ls::open(*rig.app, std::nullopt);
  ASSERT_TRUE(id);
  const json::Object& f = rig.dialog(*id).fields;
  EXPECT_EQ(rig.dialog(*id).kind, DialogKind::LayerStyle);
  EXPECT_EQ(f.at("effects"), V(json::Array{}));
  // A kind and not an instance id is selected here, because the layer has no effects yet.
  EXPECT_EQ(f.at("selected"), V("dropShadow"));
  // The layer and the document are stored by id when the dialog opens. OK compares them with what
  // is active later, which is how a stale dialog is recognised.
  EXPECT_EQ(f.at("layer"), V(rig.active().id.value));
  EXPECT_EQ(f.at("__document"), V(rig.st().doc->id.value));
  EXPECT_EQ(f.at("globalLight"), V(120.0));
  EXPECT_EQ(f.at("channelNames"), parsed(R"(["R","G","B"])"));
  EXPECT_EQ(f.at("p:blendingOptions").find("blendIf")->if_array()->size(), 4u);
  EXPECT_FALSE(f.at("patternList").if_array()->empty());
  // On a page of a kind the layer lacks: a new instance, selected and on.
  const auto satin = ls::open(*rig.app, "satin");
  // A second dialog is open now, so this is a new reference; the one above may no longer be valid
  // and is not used again.
  const json::Object& s = rig.dialog(*satin).fields;
  EXPECT_EQ(s.at("selected"), V("fx1"));
  EXPECT_EQ(*s.at("effects").if_array()->at(0).find("kind"), V("satin"));
  // New Style… takes the dialog's effects into a new preset.
  const CommandResult saved = rig.app->run("style.presets.new", ls::new_style_params(s));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->find("name") != nullptr && saved->find("name")->is_string());
  // No active layer: nothing opens.
  rig.st().active_layer.reset();
  // With no layer to edit the result is empty even though a page is asked for, and no instance is
  // made.
  EXPECT_FALSE(ls::open(*rig.app, "stroke"));
}

TEST(LayerStyleDialog, OkSendsTheSequenceAsOneStep) {
  Rig rig;
  // Counted before the dialog opens, so the later comparison covers opening, editing and OK
  // together.
  const std::size_t steps = rig.st().history.entries().size();
  const auto id = ls::open(*rig.app, "dropShadow");
  ASSERT_TRUE(id);
  // Opening on a page whose kind the layer lacks has added the instance, so fx1 exists. The
  // distance belongs to it alone, while the angle also becomes the pending global light and so
  // causes a third command.
  ls::set_param(rig.dialog(*id).fields, "fx1", "distance", V(9));
  ls::set_param(rig.dialog(*id).fields, "fx1", "angle", V(45));  // uses the global light
  CommandResult r;
  EXPECT_EQ(rig.confirm_recorded(*id, &r), (std::vector<std::string>{"layer.layerStyle.blendingOptions",
                                                                     "layer.layerStyle.replace",
                                                                     "layer.layerStyle.globalLight"}));
  ASSERT_TRUE(r) << r.error();
  // A field left untouched is not sent as a default: no channel appears for Blend If.
  EXPECT_FALSE(rig.sent[0].second.find("blendIfChannel"));
  EXPECT_EQ(*rig.sent[0].second.find("layer"), V(rig.active().id.value));
  EXPECT_EQ(json::write_compact(rig.sent[2].second), R"({"angle":45})");
  const json::Value& item = rig.sent[1].second.find("effects")->if_array()->at(0);
  // The parameters sent are the complete set for the kind, with the two edits laid over the
  // defaults. The instance's "on" mark travels as "enabled" inside them.
  EXPECT_EQ(*item.find("params"), [] {
    json::Value want = ::brevanto::layer_style::effect_defaults("dropShadow");
    (*want.if_object())["distance"] = V(9);
    (*want.if_object())["angle"] = V(45);
    (*want.if_object())["enabled"] = V(true);
    return want;
  }());
  // One undo step; the dialog is gone; the layer has its shadow and the document its light.
  EXPECT_TRUE(rig.app->ui.dialogs.empty());
  ASSERT_EQ(rig.st().history.entries().size(), steps + 1);
  EXPECT_EQ(rig.st().history.entries().back(), "Layer Style");
  ASSERT_EQ(rig.active().effects->items.size(), 1u);
  EXPECT_EQ(std::get<effects::DropShadow>(rig.active().effects->items[0].value).distance, 9.0f);
  EXPECT_EQ(rig.st().doc->global_light.angle, 45.0f);
  // A single undo takes back both the shadow, which belongs to the layer, and the light, which
  // belongs to the document. With separate steps one of the two would still be there.
  ASSERT_TRUE(rig.app->run("edit.undo", V(json::Object{})));
  EXPECT_TRUE(rig.active().effects->items.empty());
  EXPECT_EQ(rig.st().doc->global_light.angle, 120.0f);
  // Untouched, the dialog sends the blending options and the list, no global light.
  const auto again = ls::open(*rig.app, std::nullopt);
  // No parameter was written in this dialog, so there is no pending angle and the third command is
  // left out.
  EXPECT_EQ(rig.confirm_recorded(*again), (std::vector<std::string>{"layer.layerStyle.blendingOptions",
                                                                    "layer.layerStyle.replace"}));
}

TEST(LayerStyleDialog, AFailureAppliesNothingAndKeepsTheDialog) {
  Rig rig;
  const auto id = ls::open(*rig.app, "stroke");
  ASSERT_TRUE(id);
  // The shared pointer keeps the old document alive, so its layers can be compared after the
  // session has moved on.
  const std::shared_ptr<const Document> before = rig.st().doc;
  const std::size_t steps = rig.st().history.entries().size();
  // The blending options would apply; the effect list then fails on a pattern that is gone.
  json::Object& f = rig.dialog(*id).fields;
  // This value is valid and its command comes first, so the failure of the second command has
  // something to roll back.
  ls::set_param(f, "blendingOptions", "opacity", V(40));
  ls::add_instance(f, "patternOverlay");
  // Adding the overlay has selected it, so the selection holds its id.
  ls::set_param(f, *f.at("selected").if_string(), "pattern", V("No Such Pattern"));
  const json::Object kept = f;
  CommandResult r;
  rig.confirm_recorded(*id, &r);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), R"(invalid parameters for `layer.layerStyle.patternOverlay`: no pattern "No Such Pattern" (see pattern.list))");
  // Layers are compared by value, because a rollback may leave an equal document and not the same
  // object.
  EXPECT_EQ(rig.st().doc->layers, before->layers);
  EXPECT_EQ(rig.st().history.entries().size(), steps);
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
  // The dialog's fields are compared with the copy taken before OK. The message under "__error" is
  // the one difference allowed, so it is checked and then removed; the user's edits have to be
  // unchanged.
  json::Object shown = rig.dialog(*id).fields;
  EXPECT_EQ(shown.at("__error"), V(r.error()));
  shown.erase("__error");
  EXPECT_EQ(shown, kept);
  // Another document active: refused, the dialog stays.
  ASSERT_TRUE(rig.app->run("file.new", V(json::Object{{"width", V(8)}, {"height", V(8)}, {"name", V("b")}})));
  ls::set_param(rig.dialog(*id).fields, *f.at("selected").if_string(), "pattern", V(""));
  // The pattern that caused the first failure has been cleared, so the refusal can come just from
  // the other document. The empty list shows that it happens before the first command.
  EXPECT_TRUE(rig.confirm_recorded(*id, &r).empty());
  EXPECT_EQ(r.error(), "the target document is no longer active");
  EXPECT_EQ(rig.app->ui.dialogs.size(), 1u);
}

// OK runs its commands the way every command run from the interface runs: each passes the
// automation gate while automation drives the interface, and success clears an earlier
// error on the status line.
TEST(LayerStyleDialog, OkRunsItsCommandsThroughTheApplication) {
  Rig rig;
  const auto id = ls::open(*rig.app, "dropShadow");
  ASSERT_TRUE(id);
  const std::shared_ptr<const Document> before = rig.st().doc;
  const std::size_t steps = rig.st().history.entries().size();
  std::vector<std::string> asked;
  rig.app->automation_input = true;
  // The gate lets the first command through and stops the second, so the refusal comes when part
  // of the work is already done.
  rig.app->services.command_gate = [&](std::string_view cmd, const json::Value&) -> std::optional<std::string> {
    asked.emplace_back(cmd);
    if (cmd == "layer.layerStyle.replace") return std::string("refused by the gate");
    return std::nullopt;
  };
  const CommandResult refused = dialogs::confirm(*rig.app, *id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused by the gate");
  EXPECT_EQ(asked, (std::vector<std::string>{"layer.layerStyle.blendingOptions", "layer.layerStyle.replace"}));
  // The blending options that passed are rolled back with the rest; the dialog stays.
  EXPECT_EQ(rig.st().doc->layers, before->layers);
  EXPECT_EQ(rig.st().history.entries().size(), steps);
  EXPECT_EQ(rig.app->ui.dialogs.size(), 1u);
  // The gate is taken away before the second OK, so the same dialog with the same fields now
  // succeeds. That also shows that the refused attempt left it in working order.
  rig.app->services.command_gate = nullptr;
  rig.app->automation_input = false;
  // An old error is planted by hand, to see whether a successful OK removes both the text and the
  // error flag.
  rig.app->ui.status = "an earlier failure";
  rig.app->ui.status_is_error = true;
  const CommandResult done = dialogs::confirm(*rig.app, *id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(rig.st().history.entries().size(), steps + 1);
  EXPECT_EQ(rig.active().effects->items.size(), 1u);
  EXPECT_TRUE(rig.app->ui.status.empty()) << rig.app->ui.status;
  EXPECT_FALSE(rig.app->ui.status_is_error);
}

TEST(LayerStyleDialog, AStoredEffectWithANaNIsRebuiltFromItsParameters) {
  Rig rig;
  // The session holds its document as const, so the bad effect goes into a copy, which then
  // replaces the document as a whole.
  Document d = *rig.st().doc;
  effects::Effect bad = *::brevanto::layer_style::effect_from_params("satin", V());
  // The NaN lies in a point of a custom contour, inside a nested value, and not in one of the
  // effect's plain numbers.
  std::get<effects::Satin>(bad.value).contour = effects::Contour(effects::Contour::Custom{"n", {{0, 0}, {NAN, 1}}, {}});
  d.layer_mut(*rig.st().active_layer)->effects->items = {bad};
  rig.st().doc = std::make_shared<const Document>(std::move(d));
  const auto id = ls::open(*rig.app, std::nullopt);
  ASSERT_TRUE(id);
  // The exact stored form of the effect cannot be written as JSON with a NaN in it, so this field
  // is null. OK then has just the parameters to build the effect from.
  EXPECT_EQ(*rig.dialog(*id).fields.at("effects").if_array()->at(0).find("fx"), V());
  CommandResult r;
  rig.confirm_recorded(*id, &r);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(rig.active().effects->items.size(), 1u);
  // The effect is neither lost nor refused: one satin is still on the layer after OK.
  EXPECT_TRUE(std::holds_alternative<effects::Satin>(rig.active().effects->items[0].value));
}

TEST(LayerStyleDialog, PreviewEqualsWhatOkLeavesAndTouchesNothing) {
  Rig rig;
  const auto id = ls::open(*rig.app, "stroke");
  // The edits touch an instance made by opening, one added afterwards and the blending options, so
  // the preview has to carry over the three sources that OK uses.
  json::Object& f = rig.dialog(*id).fields;
  ls::set_param(f, "fx1", "size", V(4));
  ls::add_instance(f, "dropShadow");
  ls::set_param(f, "fx2", "distance", V(6));
  ls::set_param(f, "blendingOptions", "fillOpacity", V(50));
  const std::shared_ptr<const Document> real = rig.st().doc;
  // A copy by value beside the pointer to the original. The pointer shows that the session's
  // document was not replaced, and the copy shows that its layers were not changed in place.
  const Document copy = *real;
  auto preview = ls::preview_document(*real, pattern_library(*rig.app->session).patterns, f);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(rig.st().doc, real);
  EXPECT_EQ(real->layers, copy.layers);
  ASSERT_TRUE(dialogs::confirm(*rig.app, *id));
  // The preview was worked out before OK and is compared with the layers after it, so the two ways
  // of applying the record must not drift apart.
  EXPECT_EQ(preview->layers, rig.st().doc->layers);
  // A broken record gives its message.
  EXPECT_EQ(ls::preview_document(*real, {}, object(R"({"effects":{}})")).error(),
            "invalid layer style parameters: `effects` must be an array");
}

TEST(LayerStyleColorPicker, TheMessagesAndTheRoundTrip) {
  Rig rig;
  const auto id = ls::open(*rig.app, "dropShadow");
  ASSERT_TRUE(id);
  namespace cp = ls::color_picker;
  // Two instances share an id. The picker refuses this and does not take the first match, since
  // its colour could otherwise go to the wrong one.
  const json::Object dup = object(R"({"effects":[{"id":"fx1","kind":"stroke","params":{}},{"id":"fx1","kind":"stroke","params":{}}]})");
  const struct {
    json::Object fields;
    std::string effect, field, error;
  } values[] = {
      {object(R"({})"), "fx1", "color", "Layer Style effect no longer exists"},
      {dup, "fx1", "color", "ambiguous Layer Style effect id"},
      {object(R"({"effects":[{"id":"fx1","kind":3}]})"), "fx1", "color", "invalid effect kind"},
      {object(R"({"effects":[{"id":"fx1","kind":"stroke","params":{}}]})"), "fx1", "opacity", "not a Layer Style color parameter"},
      {object(R"({"effects":[{"id":"fx1","kind":"bevelEmboss","params":{}}]})"), "fx1", "color", "not a Layer Style color parameter"},
      {object(R"({"effects":[{"id":"fx1","kind":"stroke","params":7}]})"), "fx1", "color", "invalid effect parameters"},
      {object(R"({"effects":[{"id":"fx1","kind":"stroke","params":{"color":"red"}}]})"), "fx1", "color", "invalid effect color"},
  };
  // The rows go from outside to inside: the instance, its kind, whether the field is a colour of
  // that kind, the parameters and last the colour itself. Opacity is a parameter of a stroke but
  // not a colour, and a bevel has no field named color.
  for (const auto& v : values) EXPECT_EQ(cp::color_value(v.fields, v.effect, v.field).error(), v.error) << v.error;
  const auto plain = cp::color_value(object(R"({"effects":[{"id":"fx1","kind":"stroke","params":{}}]})"), "fx1", "color");
  EXPECT_EQ(plain->first, "#000000");  // the kind's default
  // A given colour comes back in lower case, so comparisons need not deal with two spellings of
  // the same colour.
  EXPECT_EQ(cp::color_value(object(R"({"effects":[{"id":"a","kind":"satin","params":{"color":"#ABCDEF"}}]})"), "a", "color")->first,
            "#abcdef");
  // The first record is no picker at all. The second names a parent but lacks the rest of the
  // target, and this is reported as a different error.
  EXPECT_EQ(cp::target(object("{}")).error(), "picker has no Layer Style target");
  EXPECT_EQ(cp::target(object(R"({"__layerStyleColor":{"parent":1}})")).error(), "invalid Layer Style color target");

  // Opening: from the top Layer Style dialog only.
  EXPECT_EQ(cp::open(*rig.app, *id + 100, "fx1", "color").error(), "open the picker from the top Layer Style dialog");
  // From here on the picker lies on top of the Layer Style dialog. A second picker and OK on the
  // dialog beneath are both refused until it is closed.
  const auto picker = cp::open(*rig.app, *id, "fx1", "color");
  ASSERT_TRUE(picker) << picker.error();
  EXPECT_TRUE(cp::has_child(rig.app->ui.dialogs, *id));
  EXPECT_EQ(cp::open(*rig.app, *id, "fx1", "color").error(), "open the picker from the top Layer Style dialog");
  EXPECT_EQ(dialogs::confirm(*rig.app, *id).error(), "confirm or cancel the Layer Style color picker first");
  // The target is a copy taken at opening. The checks below change copies of it, or the
  // application around it, and compare the two.
  const cp::Target t = *cp::target(rig.dialog(*picker).fields);
  // The checks of a target, one broken at a time.
  auto broken = [&](auto change) {
    // Starts from the good target at each call, so one changed part cannot carry over into the
    // next check.
    cp::Target b = t;
    change(b);
    auto r = cp::validate(*rig.app, b);
    return r ? std::string("ok") : r.error();
  };
  EXPECT_EQ(broken([](cp::Target&) {}), "ok");
  EXPECT_EQ(broken([](cp::Target& b) { b.document += 7; }), "Layer Style color target document or layer changed");
  EXPECT_EQ(broken([](cp::Target& b) { b.layer = 987654; }), "Layer Style color target document or layer changed");
  EXPECT_EQ(broken([](cp::Target& b) { b.parent = 424242; }), "Layer Style dialog closed");
  // The source is the value remembered at opening. When it no longer matches the dialog, the
  // picker must not write over what changed there.
  EXPECT_EQ(broken([](cp::Target& b) { b.source = V(1); }), "Layer Style color target changed while the picker was open");
  {
    json::Object& f = rig.dialog(*id).fields;
    // Both values are copied and not referenced, because the fields are overwritten below and have
    // to be put back for the checks that follow.
    const json::Value layer = f.at("layer"), doc = f.at("__document");
    f["__document"] = V(1u << 30);
    EXPECT_EQ(broken([](cp::Target&) {}), "Layer Style dialog belongs to another document");
    f["__document"] = doc;
    // The layer belongs to this document and exists, so what is refused is the difference from the
    // layer the picker was opened for.
    const LayerId bg = rig.st().doc->layers[0].id;
    f["layer"] = V(bg.value);
    EXPECT_EQ(broken([](cp::Target&) {}), "Layer Style target layer changed");
    f["layer"] = layer;
  }
  // The picked colour shows in the preview fields only; OK writes it into the dialog.
  rig.dialog(*picker).fields["color"] = V("#00FF00");
  // The preview gets its own copy of the fields with the picked colour in it. The dialog's fields
  // still hold #000000, so cancelling the picker would need no repair.
  const json::Object shown = cp::preview_fields(*rig.app, *id, rig.dialog(*id).fields);
  EXPECT_EQ(*ls::entry(shown, "fx1")->at("params").find("color"), V("#00ff00"));
  EXPECT_EQ(*ls::entry(rig.dialog(*id).fields, "fx1")->at("params").find("color"), V("#000000"));
  ASSERT_TRUE(dialogs::confirm(*rig.app, *picker));
  EXPECT_EQ(*ls::entry(rig.dialog(*id).fields, "fx1")->at("params").find("color"), V("#00ff00"));
  EXPECT_FALSE(cp::has_child(rig.app->ui.dialogs, *id));
  // The host's request: its messages, and a picker dropped when its target goes.
  json::Object& f = rig.dialog(*id).fields;
  f["__openColorPicker"] = parsed(R"({"effect":"fx1"})");
  // The request lacks its field. It is removed from the dialog even though it was refused; left in
  // place it would be taken again.
  EXPECT_EQ(cp::take_request(*rig.app, *id).error(), "invalid color request");
  EXPECT_FALSE(rig.dialog(*id).fields.contains("__openColorPicker"));
  rig.dialog(*id).fields["__openColorPicker"] = parsed(R"({"field":"color"})");
  EXPECT_EQ(cp::take_request(*rig.app, *id).error(), "invalid effect request");
  rig.dialog(*id).fields["__openColorPicker"] = parsed(R"({"effect":"fx1","field":"color"})");
  ASSERT_TRUE(cp::take_request(*rig.app, *id));
  const std::uint64_t second = rig.app->ui.dialogs.back().id;
  // Nothing has changed since this picker opened, so it stays.
  EXPECT_TRUE(cp::prune(*rig.app).empty());
  // The size is not what the picker edits, yet the change makes its target out of date. The whole
  // instance is compared, not the colour alone.
  ls::set_param(rig.dialog(*id).fields, "fx1", "size", V(30));
  EXPECT_EQ(cp::prune(*rig.app), std::vector<std::uint64_t>{second});
  // No Layer Style dialog, no document.
  rig.app->ui.dialogs.clear();
  const std::uint64_t other = rig.app->ui.open_dialog(DialogKind::Command, json::Object{});
  EXPECT_EQ(cp::open(*rig.app, other, "fx1", "color").error(), "no Layer Style dialog");
  // The record is a Layer Style dialog by kind, but its layer is text and not an id.
  const std::uint64_t style = rig.app->ui.open_dialog(DialogKind::LayerStyle, object(R"({"layer":"x"})"));
  EXPECT_EQ(cp::open(*rig.app, style, "fx1", "color").error(), "invalid layer id");
  ASSERT_TRUE(rig.app->run("file.close", V(json::Object{})));
  // The same dialog gave "invalid layer id" a moment ago. Now the missing document is reported, so
  // that check comes before the one on the layer.
  EXPECT_EQ(cp::open(*rig.app, style, "fx1", "color").error(), "no active document");
  // The dialog this target names as its parent is gone as well, and again the missing document is
  // reported first.
  EXPECT_EQ(broken([](cp::Target&) {}), "no active document");
}

}  // namespace layer_style_dialog_test
}  // namespace brevanto::interface

// ---- The Contour Editor -------------------------------------------------------------------

namespace brevanto::interface {
namespace layer_style_contour_test {

namespace ct = layer_style::contour;
using V = json::Value;

// fx1 names a built-in contour. fx2 has no contour at all, so its editor has to start from the
// default of its kind.
json::Object contour_fields() {
  return *json::parse(R"({"effects":[{"id":"fx1","kind":"dropShadow","on":true,"params":{"contour":"Cone"}},
                                     {"id":"fx2","kind":"satin","on":true,"params":{}}]})")->if_object();
}

TEST(LayerStyleContourEditor, EditsGoIntoTheParameterAndCancelRestores) {
  json::Object f = contour_fields();
  EXPECT_FALSE(ct::editor_target(f));
  ct::open(f, "fx1", "contour");
  ASSERT_TRUE(ct::editor_target(f));
  // The parameter as it was when the editor opened is kept beside the target. The edits go
  // straight into the instance, so Cancel needs this copy.
  EXPECT_EQ(*f.at("contourEditor").find("original"), V("Cone"));
  const auto curve = ct::editor_curve(f);
  ASSERT_TRUE(curve);
  // The editor works on a scale of 0 to 255 where the stored points use 0 to 1. The cone's peak at
  // 0.5 therefore lies at 127.5, between two whole levels, until it is moved.
  const ct::Levels l = ct::levels_of(curve->second);
  EXPECT_EQ(l.points, (std::vector<std::pair<float, float>>{{0, 0}, {127.5f, 255}, {255, 0}}));
  EXPECT_EQ(l.corners, (std::vector<bool>{false, true, false}));
  // Input 50 moves the point to x 128, Output 20 to y 51; the edited built-in is "Custom".
  ASSERT_TRUE(ct::move_point(f, 1, 50.0f, 20.0f));
  // Input and Output are percentages, rounded to whole levels and stored as fractions again. 50
  // percent of 255 is 127.5 and becomes 128, stored as 128/255 or 0.5019608. 20 percent is exactly
  // 51, stored as 0.2.
  const json::Value moved = ct::current_param(f, *ct::editor_target(f));
  EXPECT_EQ(json::write_compact(moved),
            R"({"corners":[false,true,false],"name":"Custom","points":[[0.0,0.0],[0.5019608,0.2],[1.0,0.0]]})");
  // Reading the stored fractions back gives the whole levels again, so repeated edits do not
  // drift.
  EXPECT_EQ(ct::levels_of(ct::editor_curve(f)->second).points[1], (std::pair<float, float>{128.0f, 51.0f}));
  // The curve has three points, so index 7 is refused and nothing is written.
  EXPECT_FALSE(ct::move_point(f, 7, 10, 10));
  // Cancel writes the original back; OK keeps the edit.
  ct::finish(f, false);
  EXPECT_FALSE(f.contains("contourEditor"));
  EXPECT_EQ(*layer_style::entry(f, "fx1")->at("params").find("contour"), V("Cone"));
  ct::open(f, "fx2", "contour");  // the kind's default: Linear
  EXPECT_EQ(ct::levels_of(ct::editor_curve(f)->second).points, (std::vector<std::pair<float, float>>{{0, 0}, {255, 255}}));
  // Input 100 keeps the end point at 255, and Output 50 becomes level 128. The result is stored as
  // a custom contour with its points, because the name Linear would no longer describe it.
  ASSERT_TRUE(ct::move_point(f, 1, 100.0f, 50.0f));
  ct::finish(f, true);
  EXPECT_EQ(json::write_compact(*layer_style::entry(f, "fx2")->at("params").find("contour")),
            R"({"corners":[false,false],"name":"Custom","points":[[0.0,0.0],[1.0,0.5019608]]})");
  // An instance that went closes the editor without writing.
  ct::open(f, "fx9", "contour");
  // There is no fx9 in the record, so no curve can be found for the target.
  EXPECT_FALSE(ct::editor_curve(f));
}

TEST(LayerStyleContourEditor, ContourFilesAreReadOnlyWhenRegularAndSmall) {
  testing::TempDir dir;
  const std::string shc = (dir.path / "mine.shc").string();
  const auto bytes = ::brevanto::layer_style::contour_to_shc(effects::Contour(effects::Contour::Custom{
      "Mine", {{0, 0}, {0.5f, 1}, {1, 0.25f}}, {false, true, false}}));
  ASSERT_TRUE(bytes);
  // The stream is a temporary, so it is closed and its bytes are written out at the end of this
  // statement, before the file is read.
  std::ofstream(shc, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  auto read = ct::read_contour_file(shc);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, *bytes);
  // The name comes from inside the file. The file name passed in serves for messages, as the
  // failing case further down shows.
  auto first = ct::first_contour("mine.shc", *read);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first->find("name"), V("Mine"));
  // A link, a FIFO, a folder, a device and a file beyond 16 MiB are refused before reading.
  const std::string link = (dir.path / "link.shc").string();
  // The link leads to a good file that was read a moment ago, so the refusal is about the link
  // itself.
  ASSERT_EQ(::symlink(shc.c_str(), link.c_str()), 0);
  EXPECT_EQ(ct::read_contour_file(link).error(), "link.shc: Too many levels of symbolic links");
  const std::string fifo = (dir.path / "fifo.shc").string();
  // Nobody writes to this FIFO, so an ordinary blocking open for reading would wait without end.
  // The test also shows that the call returns.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ct::read_contour_file(fifo).error(), "fifo.shc: not a regular file");
  EXPECT_NE(ct::read_contour_file(dir.path.string()).error().find("not a regular file"), std::string::npos);
  // The device would supply bytes without end, so a limit on the reported size could not stop it;
  // the file type has to be checked.
  EXPECT_EQ(ct::read_contour_file("/dev/zero").error(), "zero: not a regular file");
  const std::string big = (dir.path / "big.shc").string();
  std::ofstream(big).close();
  // Resizing sets the length without writing data. 16 << 20 is 16777216 bytes, so this file is one
  // byte too long.
  std::filesystem::resize_file(big, (16u << 20) + 1);
  EXPECT_EQ(ct::read_contour_file(big).error(), "big.shc: larger than 16 MiB");
  std::filesystem::resize_file(big, 16u << 20);
  // Exactly 16 MiB is still read, so the limit is inclusive. The content is zeros, and it is the
  // parser that refuses it, by its first four bytes.
  EXPECT_EQ(ct::first_contour("big.shc", *ct::read_contour_file(big)).error(),
            "big.shc: not a contour file: invalid signature [0, 0, 0, 0], expected 8BFS");
  EXPECT_EQ(ct::read_contour_file((dir.path / "none.shc").string()).error(), "none.shc: No such file or directory");
  EXPECT_EQ(ct::save_name(effects::Contour{}), "Linear.shc");
  EXPECT_EQ(ct::save_name(effects::Contour(effects::Contour::Custom{"a/b\x01", {{0, 0}, {1, 1}}, {}})), "a_b_.shc");
}

// The drawn curve follows the shared contour table across the whole area: a straight line for
// Linear, and for a corner at the top of a cone two straight segments (a spline through two
// points is the line through them).
TEST(LayerStyleContourEditor, TheCurveIsTheSharedContourTable) {
  struct Case {
    const char* name;
    ct::Levels levels;
    // The lambdas in the table capture nothing, so they convert to plain function pointers.
    double (*expected)(double);
  };
  // The last case has no corner flags at all. Points without a flag count as smooth, and with two
  // points that gives a straight line.
  const Case cases[] = {
      {"linear", {{{0, 0}, {255, 255}}, {false, false}}, [](double t) { return t; }},
      {"cone with a corner", {{{0, 0}, {127.5f, 255}, {255, 0}}, {false, true, false}},
       [](double t) { return 1.0 - std::abs(2.0 * t - 1.0); }},
      {"flags missing", {{{0, 255}, {255, 0}}, {}}, [](double t) { return 1.0 - t; }},
  };
  for (const Case& c : cases) {
    // 256 equal steps and the end point make 257 samples. The tolerance comes from the cone: its
    // sides have slope 2, so being one table step of 1/4095 off in position changes the value by
    // 2/4095.
    const auto samples = ct::curve_samples(c.levels);
    ASSERT_EQ(samples.size(), 257u) << c.name;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double t = i < 256 ? double(i) / 256.0 : 1.0;
      // The position may be compared exactly, because i/256 has an exact form as a float.
      EXPECT_EQ(samples[i].first, float(t)) << c.name << " " << i;
      // Within one step of the 4096-entry table.
      EXPECT_NEAR(samples[i].second, c.expected(t), 2.0 / 4095.0) << c.name << " " << i;
    }
  }
}

// The Contour Editor is a modal window over the dialog: Escape and a press on the backdrop
// cancel it (the parameter it started from comes back) and leave the Layer Style dialog open.
TEST(LayerStyleFrames, TheContourEditorWindowCancelsOnEscapeAndTheBackdrop) {
  ui::FrameRunnerOptions o;
  o.width = 1200;
  o.height = 900;
  o.draw_every_frame = false;  // the tests read the few pictures they check
  auto made = shared_gpu::runner(o);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU";
  std::unique_ptr<ui::FrameRunner> runner = std::move(*made);
  (void)runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  app->background_jobs = false;
  ASSERT_TRUE(app->run("file.new", V(json::Object{{"width", V(16)}, {"height", V(16)}, {"name", V("f")}})));
  ASSERT_TRUE(app->run("layer.new.layer", V(json::Object{})));
  const auto id = layer_style::open(*app, "styles");
  ASSERT_TRUE(id);
  // A whole pass of the application: its logic runs first, and then the open dialogs are drawn on
  // the state it left.
  auto frame = [&](std::vector<ui::Event> events) {
    (void)runner->frame(std::move(events), [&](ui::Ui& ui) {
      app->logic_pass(ui.ctx());
      dialogs::show(*app, ui);
    });
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) frame({});
  };
  // Searches for the dialog anew at each call and gives null once it is closed. The test needs
  // that, because a cancel that went to the wrong window would close the Layer Style dialog.
  auto fields = [&]() -> json::Object* {
    const auto d = std::find_if(app->ui.dialogs.begin(), app->ui.dialogs.end(), [&](const Dialog& x) { return x.id == *id; });
    return d != app->ui.dialogs.end() ? &d->fields : nullptr;
  };
  frames(2);
  layer_style::add_instance(*fields(), "innerGlow");
  layer_style::set_param(*fields(), "fx1", "contour", V("Cone"));
  frames(2);
  // Returns a copy of the parameter, so a value read before a frame cannot change during it.
  const auto contour = [&] { return *layer_style::entry(*fields(), "fx1")->at("params").find("contour"); };
  struct Way {
    const char* name;
    std::vector<ui::Event> events;
  };
  const ui::Vec2 corner{4.0f, 4.0f};  // the backdrop, far from the centred windows
  const Way ways[] = {
      {"Escape", {ui::event::KeyEv{ui::Key::Escape, true, false, {}}}},
      {"backdrop", {ui::event::PointerMoved{corner}, ui::event::PointerButtonEv{corner, ui::PointerButton::Primary, true, {}}}},
  };
  for (const Way& way : ways) {
    // The second way starts from Cone too, because the first one had to put it back. A failed
    // cancel would therefore show up again here.
    ct::open(*fields(), "fx1", "contour");
    frames(3);
    ASSERT_TRUE(fields()->contains("contourEditor")) << way.name;
    ASSERT_TRUE(ct::move_point(*fields(), 1, 30.0f, 40.0f)) << way.name;  // an edit the cancel takes back
    frames(1);
    EXPECT_NE(contour(), V("Cone")) << way.name;
    frame(way.events);
    // Ends the press of the backdrop way. The Escape way gets the same event without a press
    // before it, so the two ways run through the same number of passes.
    frame({ui::event::PointerButtonEv{corner, ui::PointerButton::Primary, false, {}}});
    frames(1);
    // Checked before the fields are used again, since the next lines would dereference null if the
    // dialog had closed.
    ASSERT_NE(fields(), nullptr) << way.name << ": the Layer Style dialog stays";
    EXPECT_FALSE(fields()->contains("contourEditor")) << way.name;
    EXPECT_EQ(contour(), V("Cone")) << way.name;
  }
}

// Every page drawn in the dialog host, on the headless GPU: Styles, Blending Options with
// its Blend If strips, the ten effect pages and the Contour Editor; drawing leaves a
// well-formed record that OK still takes.
TEST(LayerStyleFrames, EveryPageDraws) {
  ui::FrameRunnerOptions o;
  o.width = 1200;
  o.height = 900;
  o.draw_every_frame = false;  // the tests read the few pictures they check
  auto made = shared_gpu::runner(o);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU";
  std::unique_ptr<ui::FrameRunner> runner = std::move(*made);
  (void)runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  app->background_jobs = false;
  ASSERT_TRUE(app->run("file.new", V(json::Object{{"width", V(16)}, {"height", V(16)}, {"name", V("f")}})));
  ASSERT_TRUE(app->run("layer.new.layer", V(json::Object{})));
  const auto id = layer_style::open(*app, "styles");
  ASSERT_TRUE(id);
  // Several passes are run per page because a pass draws the record as it stands, and the calls
  // below change the record between passes.
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i)
      (void)runner->frame({}, [&](ui::Ui& ui) {
        app->logic_pass(ui.ctx());
        dialogs::show(*app, ui);
      });
  };
  // Unlike a checked lookup this dereferences the search result at once, so the dialog has to stay
  // open until the confirm at the end.
  auto fields = [&]() -> json::Object& {
    return std::find_if(app->ui.dialogs.begin(), app->ui.dialogs.end(), [&](const Dialog& d) { return d.id == *id; })->fields;
  };
  frames(3);
  fields()["selected"] = V("blendingOptions");
  frames(3);
  for (std::string_view kind : ::brevanto::layer_style::kKindNames) {
    // Adding an instance also selects it, so the passes that follow draw the page of the new
    // effect. After the loop the record has one instance of each kind, fx1 to fx10.
    layer_style::add_instance(fields(), kind);
    frames(2);
  }
  ct::open(fields(), "fx1", "contour");
  fields()["selected"] = V("fx1");
  frames(3);
  EXPECT_TRUE(fields().contains("contourEditor"));
  // Drawing must not have closed the editor by itself, so it is closed here, with the parameter
  // put back. OK then runs on a dialog with no editor open.
  ct::finish(fields(), false);
  frames(2);
  // The validator returns an error or nothing, so false means that the record is still well formed
  // after being drawn.
  EXPECT_FALSE(layer_style::validate_params(fields()));
  ASSERT_TRUE(dialogs::confirm(*app, *id));
  // All ten instances were on, so each of them has to arrive on the layer.
  EXPECT_EQ(app->session->active_state()->doc->layer(*app->session->active_state()->active_layer)->effects->items.size(),
            10u);
}

// The Drop Shadow page's Angle is the angle dial: its round face is drawn, and pointing left
// of its centre sets the angle to 180 degrees in the instance.
TEST(LayerStyleFrames, TheAngleIsADial) {
  ui::FrameRunnerOptions o;
  o.width = 1200;
  o.height = 900;
  o.draw_every_frame = false;  // the tests read the few pictures they check
  auto made = shared_gpu::runner(o);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU";
  std::unique_ptr<ui::FrameRunner> runner = std::move(*made);
  (void)runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  ui::PaintRecorder recorder;
  runner->ctx().set_paint_recorder(&recorder);
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  app->background_jobs = false;
  ASSERT_TRUE(app->run("file.new", V(json::Object{{"width", V(16)}, {"height", V(16)}, {"name", V("f")}})));
  ASSERT_TRUE(app->run("layer.new.layer", V(json::Object{})));
  const auto id = layer_style::open(*app, "styles");
  ASSERT_TRUE(id);
  auto frame = [&](std::vector<ui::Event> events) {
    // The recorder is emptied before each pass, so the shapes searched later come from the last
    // pass and not from positions that are out of date.
    recorder.clear();
    (void)runner->frame(std::move(events), [&](ui::Ui& ui) {
      app->logic_pass(ui.ctx());
      dialogs::show(*app, ui);
    });
  };
  auto fields = [&]() -> json::Object& {
    return std::find_if(app->ui.dialogs.begin(), app->ui.dialogs.end(), [&](const Dialog& d) { return d.id == *id; })->fields;
  };
  frame({});
  layer_style::add_instance(fields(), "dropShadow");
  // With the global light off the new angle stays in this instance, and the dial is tested without
  // the shared angle.
  layer_style::set_param(fields(), "fx1", "useGlobalLight", V(false));
  fields()["selected"] = V("fx1");
  for (int i = 0; i < 3; ++i) frame({});
  std::optional<ui::Vec2> centre;
  // The dial is recognised by the exact radius of its face, half the dial size less 2 points.
  // Changing the way the face is drawn means changing this condition.
  for (const ui::Shape& sh : recorder.shapes)
    if (sh.kind == ui::Shape::Kind::CircleFill && sh.radius == widgets::angle_dial::dial_size / 2.0f - 2.0f) centre = sh.center;
  ASSERT_TRUE(centre) << "no dial on the Drop Shadow page";
  // The point is 12 points left of the centre at the same height, so the direction is exactly 180
  // degrees, with no rounding to allow for.
  const ui::Vec2 left{centre->x - 12.0f, centre->y};
  frame({ui::event::PointerMoved{left}});
  frame({ui::event::PointerButtonEv{left, ui::PointerButton::Primary, true, {}}});
  frame({ui::event::PointerButtonEv{left, ui::PointerButton::Primary, false, {}}});
  frame({});
  const json::Value angle = *layer_style::entry(fields(), "fx1")->at("params").find("angle");
  ASSERT_TRUE(angle.if_number() != nullptr) << json::write_compact(angle);
  // 180 and -180 are the same direction, so either sign is accepted.
  EXPECT_EQ(std::fabs(angle.if_number()->as_f64()), 180.0);
}

// A click on an effect row's checkbox switches the effect off and on again; a click on the
// row's name selects it and leaves it on.
TEST(LayerStyleFrames, TheCheckboxOfAnEffectRowSwitchesItOffAndOn) {
  ui::FrameRunnerOptions o;
  o.width = 1200;
  o.height = 900;
  o.draw_every_frame = false;  // the tests read the few pictures they check
  auto made = shared_gpu::runner(o);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU";
  std::unique_ptr<ui::FrameRunner> runner = std::move(*made);
  (void)runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  ui::PaintRecorder recorder;
  runner->ctx().set_paint_recorder(&recorder);
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  app->background_jobs = false;
  ASSERT_TRUE(app->run("file.new", V(json::Object{{"width", V(16)}, {"height", V(16)}, {"name", V("f")}})));
  ASSERT_TRUE(app->run("layer.new.layer", V(json::Object{})));
  const auto id = layer_style::open(*app, "styles");
  ASSERT_TRUE(id);
  auto frame = [&](std::vector<ui::Event> events) {
    recorder.clear();
    (void)runner->frame(std::move(events), [&](ui::Ui& ui) {
      app->logic_pass(ui.ctx());
      dialogs::show(*app, ui);
    });
  };
  auto fields = [&]() -> json::Object& {
    return std::find_if(app->ui.dialogs.begin(), app->ui.dialogs.end(), [&](const Dialog& d) { return d.id == *id; })->fields;
  };
  frame({});
  layer_style::add_instance(fields(), "dropShadow");
  fields()["selected"] = V("styles");
  for (int i = 0; i < 3; ++i) frame({});
  // The row's name, drawn 28 points right of the row's start; the checkbox's centre lies 13
  // points right of the start, on the row's middle.
  std::optional<ui::Rect> name;
  // The row is found by its text and its exact font size together, so a change of the list's font
  // size has to be made here as well.
  for (const ui::Shape& sh : recorder.shapes)
    if (sh.kind == ui::Shape::Kind::Text && sh.text == "Drop Shadow" && sh.size == 12.5f) name = sh.rect;
  ASSERT_TRUE(name) << "no Drop Shadow row";
  // The name starts 28 points from the row's start and the checkbox's centre is at 13, so the box
  // lies 28 - 13 = 15 points left of the name.
  const ui::Vec2 box{name->min.x - 15.0f, name->center().y};
  // A missing or non-boolean mark counts as on here, so the off state below needs a real false in
  // the record.
  const auto on = [&] {
    const auto* e = layer_style::entry(fields(), "fx1");
    const auto it = e->find("on");
    return it == e->end() || it->second.if_bool() == nullptr || *it->second.if_bool();
  };
  // The pointer arrives in a pass before the press, and press and release have passes of their
  // own. The empty pass at the end lets the result of the release be drawn.
  const auto click = [&](ui::Vec2 p) {
    frame({ui::event::PointerMoved{p}});
    frame({ui::event::PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
    frame({});
  };
  ASSERT_TRUE(on());
  click(box);
  EXPECT_FALSE(on());
  // The same point is clicked again, so the row has to be in the same place whether its effect is
  // on or off.
  click(box);
  EXPECT_TRUE(on());
  // The centre of the name lies outside the checkbox. The click may therefore select the row but
  // must not switch the effect.
  click({name->center().x, name->center().y});
  EXPECT_TRUE(on());
  EXPECT_EQ(*fields().at("selected").if_string(), "fx1");
}

}  // namespace layer_style_contour_test
}  // namespace brevanto::interface
