// The interface methods of the control dispatcher on the headless frame runner: the typed
// parameter readers, the record readers of ui.set and ui.set itself.
#include <gtest/gtest.h>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include <map>
#include <set>

#include "interface/display/canvas/stylus_feed.hpp"
#include "interface/display/canvas/zoom_levels.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/program/control/input.hpp"
#include "interface/program/control/inspect.hpp"
#include "interface/program/control/readers.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/program/control/screenshot.hpp"
#include "base/base64.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "ui/output.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/control/ui_state.hpp"
#include "interface/kit/widgets/brush_controls.hpp"
#include "interface/panels/brush/picker.hpp"
#include "interface/panels/brush/tab.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/widgets/readouts.hpp"
#include "interface/tests/control_rig.hpp"

namespace brevanto::interface::control_test {
namespace {

namespace fs = std::filesystem;

// A reader's answer as one text: "absent", the value, or "error: …".
template <class T>
std::string text_of(const control::Read<T>& r) {
  // A reader's answer has two layers. The outer one fails with a message, and the inner one is
  // empty when the member is missing. The failure has to be tested first, since only a successful
  // outer result may be dereferenced.
  if (!r) return "error: " + r.error();
  // Absence is an answer of its own here, not an error, so the tables can tell a missing member
  // from one of the wrong type: `{}` gives "absent", while `{"v":null}` gives an "error: …" text.
  if (!*r) return "absent";
  // The branch is chosen by type so that the texts match the tables. std::to_string would print a
  // bool as 1 and the double 0.25 as 0.250000. Booleans therefore become words, doubles go through
  // the shortest decimal form ("0.25"), and what is left, the integers, uses std::to_string.
  if constexpr (std::is_same_v<T, std::string>)
    return **r;
  else if constexpr (std::is_same_v<T, bool>)
    return **r ? "true" : "false";
  else if constexpr (std::is_same_v<T, double>)
    return canvas::shortest_decimal(**r);
  else
    return std::to_string(**r);
}

// Runs one params text through five readers and compares the five texts, so a row shows side by
// side how the readers differ on the same value. For 2.0 the integer reader accepts a whole number
// written as a decimal, the number reader gives 2, and the ranged reader refuses it as above 1.
TEST(ControlReaders, TypedReaders) {
  using namespace control;
  // One row: the request params and the text expected from each reader, in the order boolean,
  // unsigned integer, number, ranged number, choice.
  struct Case {
    std::string params;
    std::string boolean, uint, num, ranged, choice;
  };
  // Each reads the member "v"; the ranged number is labelled "events[0].pressure" over 0..1,
  // the choice "button" over the four buttons.
  const Case cases[] = {
      {"{}", "absent", "absent", "absent", "absent", "absent"},
      {"[1]", "absent", "absent", "absent", "absent", "absent"},
      {R"({"v":true})", "true", "error: v must be a non-negative integer", "error: v must be a finite number",
       "error: events[0].pressure must be a finite number", "error: button must be a string"},
      {R"({"v":3})", "error: v must be a boolean", "3", "3", "error: events[0].pressure must be between 0 and 1 (got 3)",
       "error: button must be a string"},
      {R"({"v":2.0})", "error: v must be a boolean", "2", "2", "error: events[0].pressure must be between 0 and 1 (got 2)",
       "error: button must be a string"},
      {R"({"v":1.5})", "error: v must be a boolean", "error: v must be a non-negative integer", "1.5",
       "error: events[0].pressure must be between 0 and 1 (got 1.5)", "error: button must be a string"},
      {R"({"v":-1})", "error: v must be a boolean", "error: v must be a non-negative integer", "-1",
       "error: events[0].pressure must be between 0 and 1 (got -1)", "error: button must be a string"},
      {R"({"v":0.25})", "error: v must be a boolean", "error: v must be a non-negative integer", "0.25", "0.25",
       "error: button must be a string"},
      {R"({"v":1e20})", "error: v must be a boolean", "18446744073709551615", "100000000000000000000",
       "error: events[0].pressure must be between 0 and 1 (got 100000000000000000000)", "error: button must be a string"},
      {R"({"v":null})", "error: v must be a boolean", "error: v must be a non-negative integer",
       "error: v must be a finite number", "error: events[0].pressure must be a finite number",
       "error: button must be a string"},
      {R"({"v":"right"})", "error: v must be a boolean", "error: v must be a non-negative integer",
       "error: v must be a finite number", "error: events[0].pressure must be a finite number", "right"},
      {R"({"v":"Left"})", "error: v must be a boolean", "error: v must be a non-negative integer",
       "error: v must be a finite number", "error: events[0].pressure must be a finite number",
       "error: unknown button `Left` (left, right, secondary, middle)"},
  };
  // The order matters to the test: the refusal of an unknown choice lists the names as they stand
  // in this array. Matching is exact, so "Left" is refused while "right" passes.
  static constexpr std::string_view kButtons[] = {"left", "right", "secondary", "middle"};
  // Three rows hold edge cases. Params that are an array read as having no member at all. A null
  // member counts as present and of the wrong type for the five readers. The number 1e20 is beyond
  // 64 bits, and the integer reader answers with the largest value, 18446744073709551615, instead
  // of an error.
  for (const Case& c : cases) {
    const json::Value p = parse(c.params);
    EXPECT_EQ(text_of(bool_field(p, "v")), c.boolean) << c.params;
    EXPECT_EQ(text_of(uint_field(p, "v")), c.uint) << c.params;
    EXPECT_EQ(text_of(num_field(p, "v")), c.num) << c.params;
    // The last two readers take a label apart from the member name. The value is looked up as "v",
    // but the message speaks of "events[0].pressure", which lets a nested field be reported by its
    // full place in the request.
    EXPECT_EQ(text_of(input_number(p, "v", "events[0].pressure", Range{0.0, 1.0})), c.ranged) << c.params;
    EXPECT_EQ(text_of(input_choice(p, "v", "button", kButtons)), c.choice) << c.params;
  }
}

// Checks the two readers that judge a whole object: one copies an object after checking its field
// names, the other checks modifier keys. Both report the first problem as a text and leave it to
// the caller to send it.
TEST(ControlReaders, ObjectsAndModifiers) {
  using namespace control;
  static constexpr std::string_view kXy[] = {"x", "y"};
  // The label decides both the wording and how null is taken. Without one the object is the
  // request's own params, and null counts as an empty object. With one the object is a nested
  // value, and null is refused.
  struct ObjectCase {
    std::string value;
    std::optional<std::string_view> label;
    std::string want;  // the copy, or "error: …"
  };
  // Two rows show what the copy does with its members. A member holding null is dropped, so
  // `{"y":1,"x":null}` comes back as `{"y":1}`. With two unknown fields, `z` written before `a`,
  // the message names `a`, so the report follows key order and not the order of writing.
  const ObjectCase objects[] = {
      {"null", std::nullopt, "{}"},
      {"null", "events[0]", "error: events[0] must be an object"},
      {"[]", std::nullopt, "error: params must be an object"},
      {"3", "events[2]", "error: events[2] must be an object"},
      {R"({"y":1,"x":null})", std::nullopt, R"({"y":1})"},
      {R"({"z":1,"a":2})", std::nullopt, "error: unknown field `a` (fields: x, y)"},
      {R"({"z":1})", "events[0]", "error: unknown events[0] field `z` (fields: x, y)"},
  };
  // The reader gives the checked copy or a message, and both are turned into one text so that a
  // single column can hold either outcome.
  for (const ObjectCase& c : objects) {
    auto got = input_object(parse(c.value), c.label, kXy);
    EXPECT_EQ(got ? json::write_compact(json::Value(*got)) : "error: " + got.error(), c.want) << c.value;
  }
  // The accepted modifier names, in the order the refusal lists them. Because the caller passes
  // the list, a request can accept more names than another: "ui.pointer" takes `space` as well,
  // "ui.key" does not.
  static constexpr std::string_view kNames[] = {"shift", "alt", "command", "ctrl"};
  struct ModifierCase {
    std::string params;
    std::optional<std::string> error;
    ui::Modifiers mods;
  };
  // The protocol's names are not the toolkit's: `command` sets the toolkit's ctrl flag and `ctrl`
  // sets its super_ flag. The last row therefore expects super_ for a request that says ctrl.
  const ModifierCase modifiers[] = {
      {"{}", std::nullopt, {}},
      {R"({"shift":"yes"})", "shift must be a boolean", {}},
      {R"({"modifiers":{"shift":1}})", "modifiers.shift must be a boolean", {}},
      {R"({"modifiers":{"cmd":true}})", "unknown modifiers field `cmd` (fields: shift, alt, command, ctrl)", {}},
      {R"({"modifiers":[]})", "modifiers must be an object", {}},
      {R"({"shift":true,"command":true})", std::nullopt, {.ctrl = true, .shift = true}},
      // The modifiers member wins, even when empty.
      {R"({"shift":true,"modifiers":{}})", std::nullopt, {}},
      {R"({"modifiers":{"alt":true,"ctrl":true}})", std::nullopt, {.alt = true, .super_ = true}},
  };
  // Checking and reading are two calls. input_modifiers returns a message, or nothing when the
  // params are fine, and modifiers_from builds the flags. The flags are compared only for rows
  // that pass the check, which is the order a caller has to keep.
  for (const ModifierCase& c : modifiers) {
    const json::Value p = parse(c.params);
    EXPECT_EQ(input_modifiers(p, kNames), c.error) << c.params;
    if (!c.error) EXPECT_EQ(modifiers_from(p), c.mods) << c.params;
  }
}

// Contrasts the two ways a record is taken from a request. The merged form lays the given fields
// over the current record. The whole form starts from defaults, so a field left out of the request
// loses its current value.
TEST(ControlRecords, MergedAndWhole) {
  using namespace control;
  // The colour is moved off its starting value so that the merge can be seen: the request names
  // the opacity alone, and the result must hold both the new 40 and the "custom" colour it did not
  // mention.
  CropShield shield;
  shield.color = "custom";
  const json::Value opacity = parse(R"({"opacity":40})");
  auto merged = merged_object(shield, &opacity, "cropShield");
  ASSERT_TRUE(merged.has_value()) << merged.error();
  CropShield want = shield;
  want.opacity = 40.0f;
  EXPECT_EQ(**merged, want);
  // A null pointer stands for a request without the member. The outer result is still a success
  // and the inner optional is empty, so the caller can tell "not asked for" from "refused".
  EXPECT_FALSE(merged_object(shield, nullptr, "cropShield")->has_value());
  // A value of the wrong type is refused with the record reader's own text, prefixed by the label.
  // The string "40" is not converted to a number.
  const json::Value text = parse(R"({"opacity":"40"})");
  auto refused = merged_object(shield, &text, "cropShield");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), R"(cropShield: invalid type: string "40", expected f32)");
  // The three ways a member can be unfit for a merge: an unknown field, an array, and null. Here
  // null is an error, unlike the null pointer above, because the member is present but is no
  // object.
  const json::Value layer = parse(R"({"layer":true})"), arr = parse("[]"), null = parse("null");
  EXPECT_EQ(merged_object(Panels{}, &layer, "panels").error(), "unknown panels field `layer`");
  EXPECT_EQ(merged_object(Panels{}, &arr, "panels").error(), "panels must be an object");
  EXPECT_EQ(merged_object(Panels{}, &null, "panels").error(), "panels must be an object");
  // An empty object is a valid whole record. The current state has the background chosen, and the
  // result must have it off, which shows that the value came from the defaults and not from the
  // current record.
  const json::Value empty = parse("{}"), fg = parse(R"({"foreground":true})");
  auto color = whole_object(ColorPanelState{true}, &empty, "colorPanel", {}, kColorPanelDefaults);
  ASSERT_TRUE(color.has_value());
  EXPECT_FALSE((*color)->background);
  EXPECT_EQ(whole_object(ColorPanelState{}, &fg, "colorPanel", {}, kColorPanelDefaults).error(), "unknown colorPanel field `foreground`");
  // The whole form takes nothing from the current record.
  dock::DockLayout current;
  // The current layout is given one collapsed group, and the request mentions just the order. An
  // empty collapsed list in the result proves that nothing was carried over.
  current.collapsed = {dock::Group{}};
  const json::Value order = parse(R"({"order":[]})");
  auto layout = whole_object(current, &order, "dock");
  ASSERT_TRUE(layout.has_value()) << layout.error();
  EXPECT_TRUE((*layout)->collapsed.empty());
}

// A rig with one document of w x h pixels open.
struct DocRig : Rig {
  // Opens the document before the views are synchronised, because the view that the tests reach
  // through view() belongs to the open document. The frame that follows runs the logic and draw
  // passes once with that view, before the test changes it or sends a request.
  DocRig(std::uint32_t w, std::uint32_t h) {
    (void)app->session->add_document(
        Document::with_background("d", w, h, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}));
    document_area::sync_views(*app);
    frame();
  }
  // Needs an active document, since the optional index is dereferenced without a test, and a view
  // for it, since at() throws otherwise. It returns a reference, so tests set the zoom, the centre
  // or a pending fit straight into the application's state.
  View& view() { return app->ui.views.at(*app->session->active); }
};

// The whole reply of a request that succeeds without a result. It is compared as text, which works
// because the compact writer puts the keys in sorted order, "ok" before "result".
const std::string kNull = R"({"ok":true,"result":null})";

// Sends one "ui.set" per row and compares the whole reply. For refused requests it also checks
// that the tool options and the panels are as they were, so a value is not half applied before its
// error is found.
TEST(ControlUiSet, EveryKeyChecksItsValue) {
  struct Case {
    std::string params;
    std::string reply;  // the error text, or "" for success
  };
  // Wrong types are not treated alike. For `tool` and `brushSize`, and for a null `theme`, a value
  // of another type is passed over and the request succeeds, while the other keys answer with an
  // error. A known type with an unknown value, such as the tool `Nothing`, is refused.
  const Case cases[] = {
      {"{}", ""},
      {"[]", ""},
      {R"({"tool":3})", ""},
      {R"({"tool":"Nothing"})", "unknown tool `Nothing`"},
      {R"({"theme":null})", ""},
      {R"({"theme":"sepia"})",
       "unknown theme `sepia` (pro, proMedium, proLightGray, proLight, studio, studioLight, classic, solarizedDark, "
       "adwaita, adwaitaDark, breezeLight, breezeDark)"},
      {R"({"panels":{"layer":true}})", "unknown panels field `layer`"},
      {R"({"dockTabs":[]})", "dockTabs must be an object"},
      {R"({"colorPanel":{"foreground":true}})", "unknown colorPanel field `foreground`"},
      {R"({"dockWidth":"wide"})", "dockWidth must be a finite number"},
      {R"({"maskTarget":1})", "maskTarget must be a boolean"},
      {R"({"vectorMaskTarget":"yes"})", "vectorMaskTarget must be a boolean"},
      {R"({"selectionMode":2.5})", "selectionMode must be a non-negative integer"},
      {R"({"selectionMode":-1})", "selectionMode must be a non-negative integer"},
      {R"({"zoom":"2"})", "zoom must be a finite number"},
      {R"({"center":null})", "center must be [x, y]"},
      {R"({"center":[1]})", "center must be exactly [x, y]"},
      {R"({"center":[1,"a"]})", "center must be [x, y] of two numbers"},
      {R"({"rotation":true})", "rotation must be a finite number"},
      {R"({"fit":1})", "fit must be a boolean"},
      {R"({"brushSection":-2})", "brushSection must be a non-negative integer"},
      {R"({"brushTab":0.5})", "brushTab must be a non-negative integer"},
      {R"({"brushPicker":[1]})", "brushPicker must be [x, y] in screen points, or null to close it"},
      {R"({"brushPicker":[1,1e300]})", "brushPicker must be [x, y] in screen points, or null to close it"},
      {R"({"brushPickerName":0})", "brushPickerName must be a boolean"},
      {R"({"brushPickerName":false,"brushPickerStroke":false,"brushPickerTip":false})",
       "brushPickerName, brushPickerStroke and brushPickerTip: at least one must stay on"},
      {R"({"brushPickerScale":"1"})", "brushPickerScale must be a finite number"},
      {R"({"brushPickerScale":0.149})", "brushPickerScale must be between 0.15 and 2"},
      {R"({"brushPickerScale":2.01})", "brushPickerScale must be between 0.15 and 2"},
      {R"({"brushPickerScale":0.15})", ""},
      {R"({"brushPickerScale":2})", ""},
      {R"({"brushesView":"grid"})", ""},
      {R"({"brushesView":{"list":null}})", ""},
      {R"({"brushesView":"List"})", "brushesView: unknown variant `List`, expected `list` or `grid` (list, grid)"},
      {R"({"brushesView":3})", "brushesView: invalid type: 3, expected string or map (list, grid)"},
      {R"({"brushesView":{"grid":1}})", "brushesView: invalid type: 1, expected unit (list, grid)"},
      {R"({"brushesView":{"grid":null,"list":null}})", "brushesView: expected an object with a single key (list, grid)"},
      {R"({"brushSize":5001})", "brushSize must be finite and at most 5000 px"},
      {R"({"brushSize":"big"})", ""},
      {R"({"gradientBlendMode":3})", "gradientBlendMode must be a blend mode name"},
      {R"({"gradientBlendMode":null})", "gradientBlendMode must be a blend mode name"},
      {R"({"gradientBlendMode":"PassThrough"})", "unknown gradient blend mode `PassThrough`"},
      {R"({"gradientBlendMode":"lumen"})", "unknown gradient blend mode `lumen`"},
      {R"({"gradientClassic":"on"})", "gradientClassic must be a boolean"},
      {R"({"eyedropperSampleSize":7})", R"(eyedropperSampleSize must be \"point\" or one of [1, 3, 5, 11, 31, 51, 101])"},
      {R"({"eyedropperSampleSize":"3"})",
       R"(eyedropperSampleSize must be \"point\" or one of [1, 3, 5, 11, 31, 51, 101])"},
      {R"({"eyedropperSample":"below"})",
       "eyedropperSample must be one of current, currentAndBelow, all, allNoAdjustments, currentAndBelowNoAdjustments"},
      {R"({"eyedropperRing":null})", "eyedropperRing must be a boolean"},
      {R"({"cropOverlay":"spiral"})", "cropOverlay must be one of thirds, grid, diagonal, triangle, goldenRatio, goldenSpiral"},
      {R"({"cropOverlayShow":"sometimes"})", "cropOverlayShow must be one of auto, always, never"},
      {R"({"cropOverlayOrientation":4})", "cropOverlayOrientation must be 0, 1, 2 or 3"},
      {R"({"cropOverlayOrientation":-1})", "cropOverlayOrientation must be a non-negative integer"},
      {R"({"cropShield":{"opacity":101}})", "cropShield.opacity must be 0..100"},
      {R"({"cropShield":{"shade":1}})", "unknown cropShield field `shade`"},
      {R"({"shapeStroke":{"color":"#fff"}})", "unknown shapeStroke field `color`"},
      {R"({"zooom":1,"zoom":2})",
       "unknown field `zooom` (fields: tool, panels, dock, dockTabs, dockWidth, colorPanel, maskTarget, "
       "vectorMaskTarget, selectionMode, zoom, center, rotation, fit, theme, brushSection, brushTab, brushesView, "
       "brushPicker, brushPickerName, brushPickerStroke, brushPickerTip, brushPickerScale, brushSize, "
       "gradientBlendMode, gradientClassic, eyedropperSampleSize, eyedropperSample, eyedropperRing, cropOverlay, "
       "cropOverlayShow, cropOverlayOrientation, cropShield, shapeStroke)"},
      // The first failure in the checking order wins, whatever the request's order.
      {R"({"zoom":"x","cropOverlay":"none","tool":"Nothing"})", "unknown tool `Nothing`"},
      // Without a document the view keys are accepted and do nothing, but rotation fails.
      {R"({"zoom":2,"center":[1,2],"fit":true})", ""},
      {R"({"rotation":10})", "no document open"},
  };
  // A new rig for each row keeps accepted settings from reaching later rows. The view rows at the
  // end also depend on it, as they need a session in which no document is open.
  for (const Case& c : cases) {
    Rig rig;
    const ToolOptions before = rig.app->ui.tool_options;
    const Panels panels = rig.app->ui.panels;
    // error() pastes its text into the JSON without escaping it. Expected texts that contain
    // quotes, like those of eyedropperSampleSize, are therefore written with the backslashes
    // already in them.
    EXPECT_EQ(rig.ask("ui.set", c.params), c.reply.empty() ? kNull : error(c.reply)) << c.params;
    if (!c.reply.empty()) {
      EXPECT_EQ(rig.app->ui.tool_options, before) << c.params;
      EXPECT_EQ(rig.app->ui.panels, panels) << c.params;
    }
  }
}

// The counterpart of the refusal table: one request sets many keys at once, and the fields are
// then read back from the interface state, the tool options and the context, which are the three
// places the values go to.
TEST(ControlUiSet, AppliesWhatItChecked) {
  Rig rig;
  ASSERT_EQ(rig.ask("ui.set", R"({"tool":"Eraser","selectionMode":7,"gradientBlendMode":"multiply",)"
                              R"("gradientClassic":true,"eyedropperSampleSize":31,"eyedropperSample":"all",)"
                              R"("eyedropperRing":false,"cropOverlay":"goldenSpiral","cropOverlayShow":"never",)"
                              R"("cropOverlayOrientation":3,"cropShield":{"opacity":40},"panels":{"history":true},)"
                              R"("dockTabs":{"layers":2},"colorPanel":{"background":true},"brushSection":40,)"
                              R"("brushTab":0,"brushPicker":[100,120],"shapeStroke":{"width":4,"cap":"round"}})"),
            kNull);
  // The request's frame has already run when ask() returns, so these references show the state
  // after both the change and one full pass.
  const UiState& ui = rig.app->ui;
  const ToolOptions& o = ui.tool_options;
  EXPECT_EQ(ui.tool, Tool::Eraser);
  // An index past the end is accepted and brought into range instead of being refused: the 7 sent
  // is stored as 3, and further down the brush section 40 is stored as 12. Negative and fractional
  // numbers are refused earlier, by the type check.
  EXPECT_EQ(ui.selection_mode, 3);
  EXPECT_EQ(o.gradient_blend_mode, BlendMode::Multiply);
  EXPECT_TRUE(o.gradient_classic);
  EXPECT_EQ(o.eyedropper_size, 31u);
  EXPECT_EQ(o.eyedropper_sample, "all");
  EXPECT_FALSE(o.eyedropper_ring);
  EXPECT_EQ(o.crop_overlay, CropOverlay::GoldenSpiral);
  EXPECT_EQ(o.crop_overlay_show, OverlayShow::Never);
  EXPECT_EQ(o.crop_overlay_orientation, 3);
  // The expected shield is a default one with the opacity changed, which shows that the request's
  // single field was merged and the others kept their starting values.
  CropShield shield;
  shield.opacity = 40.0f;
  EXPECT_EQ(o.crop_shield, shield);
  EXPECT_TRUE(ui.panels.history);
  EXPECT_TRUE(ui.panels.layers);  // merged: the rest as it was
  EXPECT_EQ(ui.dock_tabs.layers, 2u);
  EXPECT_TRUE(ui.color_panel.background);
  EXPECT_EQ(ui.brush_section, 12u);
  EXPECT_EQ(ui.brush_settings_tab, BrushSettingsTab::Brushes);
  // The picker's open state and anchor live in the toolkit context and not in the interface state,
  // so they are looked up through rig.ctx.
  EXPECT_TRUE(panels::brush_picker(rig.ctx).open);
  EXPECT_EQ(panels::brush_picker(rig.ctx).anchor.x, 100.0f);
  // The one `shapeStroke` object is spread over two places: its width goes to stroke_width and its
  // cap to the shape_stroke record beside it.
  EXPECT_EQ(o.stroke_width, 4.0f);
  EXPECT_EQ(o.shape_stroke.cap, StrokeCap::Round);
  // Null has a meaning of its own for two of these keys: it closes the picker, and for the shape
  // stroke it sets the width to 0. The word "point" is the other spelling of a sample size of 1.
  ASSERT_EQ(rig.ask("ui.set", R"({"brushPicker":null,"shapeStroke":null,"eyedropperSampleSize":"point"})"), kNull);
  EXPECT_FALSE(panels::brush_picker(rig.ctx).open);
  EXPECT_EQ(rig.app->ui.tool_options.stroke_width, 0.0f);
  EXPECT_EQ(rig.app->ui.tool_options.eyedropper_size, 1u);
  // Both mask targets: the layer mask acts first, so only the vector mask stays targeted.
  ASSERT_EQ(rig.ask("ui.set", R"({"maskTarget":true,"vectorMaskTarget":true})"), kNull);
  EXPECT_FALSE(rig.app->ui.mask_targeted);
}

// Follows the view and picker options from the request, through the state kept in the context, to
// the stored preferences. The tab and the picker each have a state of the same type, and the test
// makes sure that the view set for one does not show up in the other.
TEST(ControlUiSet, TheBrushesViewAndThePickerOptionsAndTheirPreferences) {
  Rig rig;
  ASSERT_EQ(rig.ask("ui.set", R"({"brushesView":"grid","brushPickerName":false,"brushPickerScale":0.5})"), kNull);
  EXPECT_EQ(brushes_tab::tab_state(rig.ctx).view, brushes_tab::BrushesView::Grid);
  const brushes_tab::BrushesPanelState& picker = brushes_tab::picker_state(rig.ctx);
  EXPECT_FALSE(picker.show_name);
  EXPECT_TRUE(picker.show_stroke);
  EXPECT_EQ(picker.picker_scale, 0.5f);
  EXPECT_EQ(brushes_tab::picker_state(rig.ctx).view, brushes_tab::BrushesView::List);  // the tab's alone
  // The switches already off count: turning off the other two would leave none.
  EXPECT_EQ(rig.ask("ui.set", R"({"brushPickerStroke":false,"brushPickerTip":false})"),
            error("brushPickerName, brushPickerStroke and brushPickerTip: at least one must stay on"));
  EXPECT_TRUE(picker.show_stroke);

  // Written to the preferences once, in key order, and only again when it changes.
  Session& s = *rig.app->session;
  // Read just before the first explicit write, so both later checks compare with the same number:
  // the changed options raise the revision to rev + 1, and a second call with nothing changed
  // leaves it there. Callers can therefore run persist again and again without causing further
  // writes.
  const std::uint64_t rev = s.prefs_revision;
  brush_picker::persist(*rig.app, rig.ctx);
  EXPECT_EQ(json::write_compact(s.prefs->brush_picker), R"({"scale":0.5,"showName":false,"showStroke":true,"showTip":true})");
  EXPECT_EQ(s.prefs_revision, rev + 1);
  brush_picker::persist(*rig.app, rig.ctx);
  EXPECT_EQ(s.prefs_revision, rev + 1);
}

// Restoring is lenient where "ui.set" is strict: a stored value that cannot be read is passed
// over, and a scale outside 0.15 to 2 is brought to the nearer end instead of being refused.
TEST(BrushPickerPrefs, RestoreTakesWhatItCanRead) {
  struct Case {
    const char* stored;
    float scale;
    bool name, stroke, tip;
  };
  // Worked rows: a scale of 5 becomes 2 and 0.01 becomes 0.15. The text "x" and the number 1 for a
  // switch are unreadable and leave the state's values as they were, and the unknown member
  // `other` is ignored.
  const Case cases[] = {
      {"null", 1.0f, true, true, false},
      {R"({"scale":0.5,"showName":false})", 0.5f, false, true, false},
      {R"({"scale":5,"showStroke":false})", 2.0f, true, false, false},
      {R"({"scale":0.01})", 0.15f, true, true, false},
      {R"({"scale":"x","showName":1,"other":true})", 1.0f, true, true, false},
      {R"({"showName":false,"showStroke":false})", 1.0f, true, true, true},  // none left on: all on
  };
  for (const Case& c : cases) {
    brushes_tab::BrushesPanelState st;
    // The tip starts off, unlike in a new state, so the table can tell "kept" from "reset": rows
    // without showTip must leave it false. It also sets up the last row, where name and stroke are
    // stored as off, no part would remain, and all three come back on.
    st.show_tip = false;
    brush_picker::restore(st, parse(c.stored));
    EXPECT_EQ(st.picker_scale, c.scale) << c.stored;
    EXPECT_EQ(st.show_name, c.name) << c.stored;
    EXPECT_EQ(st.show_stroke, c.stroke) << c.stored;
    EXPECT_EQ(st.show_tip, c.tip) << c.stored;
  }
  brushes_tab::BrushesPanelState st;
  // JSON has no way to write infinity, so the stored form holds null for such a scale. Restoring
  // ignores a member it cannot read, so the null does not turn into a number later.
  st.picker_scale = std::numeric_limits<float>::infinity();
  EXPECT_EQ(json::write_compact(brush_picker::stored_form(st)), R"({"scale":null,"showName":true,"showStroke":true,"showTip":true})");
}

// The first persist call for a context reads before it writes. Otherwise the starting options
// would overwrite what the user had stored. The preferences are filled in before that call, as
// they would be after loading.
TEST(BrushPickerPrefs, TheFirstFrameRestoresFromThePreferences) {
  Rig rig;
  rig.app->session->prefs->brush_picker = parse(R"({"scale":1.5,"showTip":false})");
  brush_picker::persist(*rig.app, rig.ctx);
  const brushes_tab::BrushesPanelState& picker = brushes_tab::picker_state(rig.ctx);
  EXPECT_EQ(picker.picker_scale, 1.5f);
  EXPECT_FALSE(picker.show_tip);
  // After that one call the stored record is complete: the two members given at the start keep
  // their values, and the two switches that were missing are added with the values the picker
  // shows.
  EXPECT_EQ(json::write_compact(rig.app->session->prefs->brush_picker),
            R"({"scale":1.5,"showName":true,"showStroke":true,"showTip":false})");
}

// Each row runs on a document of its own and checks zoom, rotation and the pending fit together,
// so a key that disturbs another one is noticed.
TEST(ControlUiSet, TheActiveView) {
  struct Case {
    std::string params;
    float zoom, rotation;
    bool fit;
  };
  // A 100 x 50 document: the zoom lies in 2/50 .. 128, a zoom no float holds is 1.
  const Case cases[] = {
      {R"({"zoom":1000})", 128.0f, 0.0f, false},   {R"({"zoom":0})", 0.04f, 0.0f, false},
      {R"({"zoom":1e300})", 1.0f, 0.0f, false},   {R"({"zoom":3,"fit":true})", 3.0f, 0.0f, true},
      {R"({"rotation":540})", 1.0f, 180.0f, false}, {R"({"rotation":-180})", 1.0f, 180.0f, false},
      {R"({"rotation":190})", 1.0f, -170.0f, false},
  };
  // Rotations are brought into the range above -180 up to and including 180: 540 less one full
  // turn is 180, -180 becomes 180, and 190 becomes -170.
  for (const Case& c : cases) {
    DocRig rig(100, 50);
    // The zoom and the pending fit are put to known values before the request, so a row that sends
    // just a rotation can expect zoom 1 and no fit. In the row with both zoom and fit, the zoom is
    // set to 3 and the fit is still pending when the request's frame has ended.
    rig.view().zoom = 1.0f;
    rig.view().fit_pending = false;
    EXPECT_EQ(rig.ask("ui.set", c.params), kNull) << c.params;
    EXPECT_FLOAT_EQ(rig.view().zoom, c.zoom) << c.params;
    EXPECT_FLOAT_EQ(rig.view().rotation, c.rotation) << c.params;
    EXPECT_EQ(rig.view().fit_pending, c.fit) << c.params;
  }
  DocRig rig(100, 50);
  EXPECT_EQ(rig.ask("ui.set", R"({"center":[10,20]})"), kNull);
  EXPECT_EQ(rig.view().center, (std::array<float, 2>{10.0f, 20.0f}));
  EXPECT_FALSE(rig.view().fit_pending);
  // An unknown key applies nothing, not even the zoom before it.
  rig.view().zoom = 1.0f;
  // The check of the key names covers the whole request before the first value is applied. The
  // valid zoom of 2 comes earlier in the text than the misspelled key, yet the view stays at 1.
  EXPECT_NE(rig.ask("ui.set", R"({"zoom":2,"zooom":1})"), kNull);
  EXPECT_EQ(rig.view().zoom, 1.0f);
}

// The brush size goes last, through "tools.setBrush".
TEST(ControlUiSet, TheBrushSizeRunsTheBrushCommand) {
  // 5000 is the largest size the request takes; the refusal table has 5001 as an error. The result
  // is read from the session's brush state, where the command stores it, and not from the
  // interface state.
  Rig rig;
  EXPECT_EQ(rig.ask("ui.set", R"({"brushSize":5000})"), kNull);
  // A fatal check, because the next line goes through this handle and must not run when it is
  // empty.
  ASSERT_TRUE(rig.app->session->tool.brushes);
  EXPECT_EQ(rig.app->session->tool.brushes->brush.size, 5000.0f);
}

// The key names of the automation protocol, as its key table lists them: one line per key,
// its spellings separated by spaces (SP stands for the single space, BSL for the backslash
// character).
constexpr std::string_view kKeyTable = R"(ArrowDown Down \u23F7
ArrowLeft Left \u23F4
ArrowRight Right \u23F5
ArrowUp Up \u23F6
Escape Esc
Tab
Backspace
Enter Return NumpadEnter
Space SP
Insert Help
Delete
Home
End
PageUp
PageDown
Copy
Cut
Paste
Colon :
Comma , NumpadComma
Backslash BSL
Slash / NumpadDivide
Pipe |
Questionmark ?
Exclamationmark !
OpenBracket BracketLeft [
CloseBracket BracketRight ]
OpenCurlyBracket {
CloseCurlyBracket }
Backtick Backquote Grave `
Minus - \u2212 NumpadSubtract
Period . NumpadDecimal
Plus + NumpadAdd
Equals Equal = NumpadEqual
Semicolon ;
Quote '
BrowserBack
ShiftLeft
ShiftRight
ControlLeft
ControlRight
AltLeft
AltRight
MetaLeft OSLeft SuperLeft
MetaRight OSRight SuperRight
IntlBackslash)";

// Turns the text table into lists of spellings, one list per key, with the first spelling used as
// the reference name. The regular families are generated instead of listed: the 46 lines of the
// table, 10 digits, 26 letters and 35 function keys make 117 keys.
std::vector<std::vector<std::string>> key_table() {
  std::vector<std::vector<std::string>> keys;
  std::size_t at = 0;
  while (at < kKeyTable.size()) {
    // The last line has no newline after it, so find returns npos there. Taking the smaller of
    // that and the size makes the line end at the end of the text.
    const std::size_t end = std::min(kKeyTable.find('\n', at), kKeyTable.size());
    std::vector<std::string> names;
    std::size_t w = at;
    while (w < end) {
      // The search for a space can run past the line. For "Tab" the next space is two lines
      // further down, after "Enter". Limiting it to the end of the line cuts the last word off
      // where it should end.
      const std::size_t space = std::min(kKeyTable.find(' ', w), end);
      std::string name(kKeyTable.substr(w, space - w));
      if (name == "SP") name = " ";
      if (name == "BSL") name = "\\";
      if (name == "\\u23F7") name = "\u23F7";
      if (name == "\\u23F4") name = "\u23F4";
      if (name == "\\u23F5") name = "\u23F5";
      if (name == "\\u23F6") name = "\u23F6";
      if (name == "\\u2212") name = "\u2212";
      names.push_back(name);
      // After the last word of a line, space equals end, so w becomes end + 1 and the inner loop
      // stops. The outer loop then steps over the newline in the same way.
      w = space + 1;
    }
    keys.push_back(names);
    at = end + 1;
  }
  // Three spellings per digit, for example "7", "Digit7" and "Numpad7". The number row and the
  // keypad thus name the same key.
  for (char d = '0'; d <= '9'; ++d) keys.push_back({std::string(1, d), "Digit" + std::string(1, d), "Numpad" + std::string(1, d)});
  // Three spellings per letter: "C", "c" and "KeyC". The small letter is found by its distance
  // from the start of the alphabet: 'C' - 'A' is 2, and 'a' + 2 is 'c'.
  for (char c = 'A'; c <= 'Z'; ++c)
    keys.push_back({std::string(1, c), std::string(1, static_cast<char>(c - 'A' + 'a')), "Key" + std::string(1, c)});
  for (int f = 1; f <= 35; ++f) keys.push_back({"F" + std::to_string(f)});
  return keys;
}

// Every spelling names its key, the keys are 117 and distinct, and ui.key sends a press and
// a release of a toolkit key that reads back as that key.
TEST(ControlInput, EveryKeySpelling) {
  // The table is checked in both directions. Each spelling must give the key of the first name in
  // its list, and the toolkit event sent for it must translate back to that key.
  const auto keys = key_table();
  std::size_t spellings = 0;
  std::set<shortcuts::Key> seen;
  Rig rig;
  for (const auto& names : keys) {
    const std::optional<shortcuts::Key> key = control::key_of_spelling(names[0]);
    ASSERT_TRUE(key) << names[0];
    // insert reports false when the key is already in the set, so two lists that name the same key
    // fail here. With the count at the end this shows that there are 117 different keys.
    EXPECT_TRUE(seen.insert(*key).second) << names[0];
    for (const std::string& n : names) {
      ++spellings;
      EXPECT_EQ(control::key_of_spelling(n), key) << n;
      rig.app->synthetic_events.clear();
      EXPECT_EQ(rig.ask("ui.key", json::write_compact(json::Object{{"key", n}})), "<none>") << n;
      ASSERT_EQ(rig.app->synthetic_events.size(), 2u) << n;
      const auto* press = std::get_if<ui::event::KeyEv>(&rig.app->synthetic_events[0]);
      const auto* release = std::get_if<ui::event::KeyEv>(&rig.app->synthetic_events[1]);
      ASSERT_TRUE(press && release) << n;
      EXPECT_TRUE(press->pressed && !release->pressed && press->key == release->key) << n;
      // The modifiers go into the translation as well as the toolkit key, since some of the keys
      // named here may need both to be told apart from one another.
      EXPECT_EQ(shortcuts::from_toolkit(press->key, press->modifiers), *key) << n;
    }
  }
  EXPECT_EQ(keys.size(), 117u);
  // The 93 spellings of the text table, 3 for each of the 10 digits and 26 letters, and 1 for each
  // of the 35 function keys: 93 + 30 + 78 + 35 = 236.
  EXPECT_EQ(spellings, 236u);
  // Names are matched exactly, case included; just the single letters have both cases as
  // spellings. Keypad names exist for one digit, so "Numpad10" names nothing.
  EXPECT_FALSE(control::key_of_spelling("enter"));
  EXPECT_FALSE(control::key_of_spelling("Numpad10"));
  EXPECT_EQ(rig.ask("ui.key", R"({"key":"Hyper"})"), error("unknown key `Hyper`"));
}

TEST(ControlInput, KeysModifiersAndText) {
  struct Case {
    std::string params, reply;
  };
  // The accepted fields are particular to the method: `space` is refused here, although
  // "ui.pointer" takes it. The modifier errors have the same wording as in the reader tests
  // because they pass through unchanged.
  const Case refusals[] = {
      {"{}", "missing `key`"},
      {R"({"key":3})", "key must be a string"},
      {R"({"key":"Enter","modifiers":{"cmd":true}})", "unknown modifiers field `cmd` (fields: shift, alt, command, ctrl)"},
      {R"({"key":"Enter","shift":"yes"})", "shift must be a boolean"},
      {R"({"key":"Enter","space":true})",
       "unknown field `space` (fields: key, modifiers, shift, alt, command, ctrl)"},
  };
  Rig rig;
  for (const Case& c : refusals) EXPECT_EQ(rig.ask("ui.key", c.params), error(c.reply)) << c.params;
  // None of the refused requests may leave a press behind. One left in the queue would reach the
  // application with a later frame, although its sender had been told that the request failed.
  EXPECT_TRUE(rig.app->synthetic_events.empty());
  // The modifiers member, even empty, wins over the top level.
  EXPECT_EQ(rig.ask("ui.key", R"({"key":"z","shift":true,"modifiers":{}})"), "<none>");
  EXPECT_EQ(std::get<ui::event::KeyEv>(rig.app->synthetic_events[0]).modifiers, ui::Modifiers{});
  rig.app->synthetic_events.clear();
  EXPECT_EQ(rig.ask("ui.key", R"({"key":"z","command":true,"shift":true})"), "<none>");
  // The request's `command` arrives as the toolkit's ctrl flag, the same translation that the
  // modifier table checks.
  EXPECT_EQ(std::get<ui::event::KeyEv>(rig.app->synthetic_events[0]).modifiers, (ui::Modifiers{.ctrl = true, .shift = true}));
  rig.app->synthetic_events.clear();
  // A text of the wrong type gets the same answer as a missing one, unlike `key`, which has a
  // message for each case.
  EXPECT_EQ(rig.ask("ui.type", R"({"text":5})"), error("missing `text`"));
  EXPECT_EQ(rig.ask("ui.type", R"({"text":"héllo"})"), "<none>");
  // The text travels as one event and not one per character, and the accented letter must come
  // through unchanged.
  ASSERT_EQ(rig.app->synthetic_events.size(), 1u);
  EXPECT_EQ(std::get<ui::event::Text>(rig.app->synthetic_events[0]).text, "héllo");
}

// Looks at what the pointer requests queue before any frame takes it, then at how the queue is
// handed out and when the reply is sent.
TEST(ControlInput, MovesAndClicks) {
  struct Case {
    std::string method, params, reply;  // "<none>" when it waits for the frame
    std::size_t presses;                // button presses queued
  };
  // Limits of the click count: 0 is valid and moves the pointer without pressing, 2.0 counts as 2,
  // 256 is the largest number taken and 257 is refused. A null coordinate reads as 0, while a text
  // is an error.
  const Case cases[] = {
      {"ui.move", R"({"x":null,"y":4})", "<none>", 0},
      {"ui.move", R"({"z":1})", error("unknown field `z` (fields: x, y)"), 0},
      {"ui.move", R"({"x":"1"})", error("x must be a finite number"), 0},
      {"ui.click", R"({"count":0})", "<none>", 0},
      {"ui.click", R"({"count":2.0,"x":3,"y":4})", "<none>", 2},
      {"ui.click", R"({"x":3,"y":4})", "<none>", 1},
      {"ui.click", R"({"count":256})", "<none>", 256},
      {"ui.click", R"({"count":257})", error("`count` must be at most 256 (got 257)"), 0},
      {"ui.click", R"({"count":-1})", error("count must be a non-negative integer"), 0},
      {"ui.click", R"({"button":"Left"})", error("unknown button `Left` (left, right, secondary, middle)"), 0},
  };
  for (const Case& c : cases) {
    Rig rig;
    EXPECT_EQ(rig.ask(c.method, c.params), c.reply) << c.params;
    // A refused request must leave the queue empty. The remaining checks look at the first event,
    // so they are skipped for these rows.
    if (c.reply != "<none>") {
      EXPECT_TRUE(rig.app->synthetic_events.empty()) << c.params;
      continue;
    }
    ASSERT_FALSE(rig.app->synthetic_events.empty());
    // The pointer is moved before a button goes down, so the first event is the move, even for a
    // click with a count of 0.
    const auto* move = std::get_if<ui::event::PointerMoved>(&rig.app->synthetic_events[0]);
    ASSERT_NE(move, nullptr) << c.params;
    if (c.method == "ui.move") EXPECT_EQ(move->pos.x, 0.0f);
    std::size_t presses = 0, releases = 0;
    for (const ui::Event& e : rig.app->synthetic_events)
      if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e)) (b->pressed ? presses : releases) += 1;
    // Presses and releases are counted apart and must agree, so no button is left held down after
    // the request.
    EXPECT_EQ(presses, c.presses) << c.params;
    EXPECT_EQ(releases, c.presses) << c.params;
  }
  // The queue goes to the frames one step at a time, each ending at a release (the
  // toolkit's pass share then gives a press and its release passes of their own), and the
  // reply comes once the last step was consumed.
  Rig rig;
  // The right button clicked twice queues five events: a move, then a press and a release for each
  // click. Cut after each release, they come out as steps of 3 and 2.
  auto rx = rig.send("ui.click", R"({"count":2,"button":"right"})");
  std::vector<std::size_t> steps;
  while (!rig.app->synthetic_events.empty()) steps.push_back(rig.app->take_synthetic_step().size());
  EXPECT_EQ(steps, (std::vector<std::size_t>{3, 2}));
  // The steps were taken out by hand above, in place of the host. This frame gives the dispatcher
  // a pass in which it finds the input consumed and can answer.
  rig.frame();
  EXPECT_EQ(rig.reply_of(rx), kNull);
}

// Focus is answered within the request's own frame. A resize leaves as a window command among the
// results of the pass, so it has to be looked for there.
TEST(ControlInput, FocusAndResize) {
  Rig rig;
  EXPECT_EQ(rig.ask("ui.focus", "{}"), kNull);
  struct Case {
    std::string params;
    float width, height;
  };
  const float most = static_cast<float>(rig.app->canvas.max_texture_side);
  // A size that is missing or not a number falls back to 1280 by 800, separately for each side:
  // the text "900" gives width 1280 while the height 600 is taken. Numbers are limited to between
  // 1 and the largest texture side, and 640.5 stays fractional.
  const Case cases[] = {
      {"{}", 1280.0f, 800.0f},
      {R"({"width":"900","height":600})", 1280.0f, 600.0f},
      {R"({"width":1e9,"height":-5})", most, 1.0f},
      {R"({"width":640.5,"height":0})", 640.5f, 1.0f},
  };
  for (const Case& c : cases) {
    // The method is called directly between the start and end of a pass, because the rig's frame()
    // drops the output in which the command is found.
    rig.ctx.begin_pass({});
    const Disposition d = control::ui_resize(*rig.app, rig.ctx, parse(c.params));
    ASSERT_TRUE(std::holds_alternative<disposition::Reply>(d));
    EXPECT_EQ(json::write_compact(std::get<disposition::Reply>(d).value), kNull) << c.params;
    const ui::FullOutput out = rig.ctx.end_pass();
    // Without this flag the loop would pass silently when no size command was sent at all.
    bool sent = false;
    for (const ui::ViewportCommand& cmd : out.commands)
      if (const auto* size = std::get_if<ui::viewport::InnerSize>(&cmd)) {
        sent = true;
        EXPECT_EQ(size->size.x, c.width) << c.params;
        EXPECT_EQ(size->size.y, c.height) << c.params;
      }
    EXPECT_TRUE(sent) << c.params;
  }
}

// A pointer request is checked in full before its first event is played. A row such as "down"
// followed by "jump" has a valid beginning, and even that must not touch the document.
TEST(ControlInput, PointerRequestsAreCheckedWhole) {
  const std::string fields = "kind, x, y, pressure, tiltX, tiltY, rotation";
  struct Case {
    std::string params, reply;
  };
  // Messages give the position of the faulty event, as in "events[1].kind". Pressure runs from 0
  // to 1, the tilts from -90 to 90 and the rotation from 0 to 360, and a value outside its range
  // is refused instead of being brought inside.
  const Case cases[] = {
      {"{}", "missing `events`"},
      {"null", "missing `events`"},
      {R"({"events":{}})", "events must be an array"},
      {R"({"events":[null]})", "events[0] must be an object"},
      {R"({"events":[{"z":1}]})", "unknown events[0] field `z` (fields: " + fields + ")"},
      {R"({"events":[{"pressure":1.5}]})", "events[0].pressure must be between 0 and 1 (got 1.5)"},
      {R"({"events":[{"kind":"down"},{"kind":"jump"}]})", "unknown events[1].kind `jump` (down, move, up)"},
      {R"({"events":[{"kind":"click"}]})", "unknown events[0].kind `click` (down, move, up)"},
      {R"({"events":[{"tiltX":91}]})", "events[0].tiltX must be between -90 and 90 (got 91)"},
      {R"({"events":[{"rotation":-1}]})", "events[0].rotation must be between 0 and 360 (got -1)"},
      {R"({"events":[{"x":"1"}]})", "events[0].x must be a finite number"},
      {R"({"events":[],"button":3})", "button must be a string"},
      {R"({"events":[],"tool":3})", "tool must be a string"},
      {R"({"events":[],"tool":"Nothing"})", "unknown tool `Nothing`"},
      {R"({"events":[],"modifiers":{"space":"x"}})", "modifiers.space must be a boolean"},
      {R"({"events":[],"jump":1})",
       "unknown field `jump` (fields: events, tool, modifiers, button, shift, alt, command, ctrl, space)"},
  };
  for (const Case& c : cases) {
    DocRig rig(40, 30);
    // Keeps hold of the document from before the request. The later check compares the handles and
    // not the pixels, so an edit that produced a new document would be noticed even if it looked
    // the same.
    const auto before = rig.app->session->active_state()->doc;
    EXPECT_EQ(rig.ask("ui.pointer", c.params), error(c.reply)) << c.params;
    EXPECT_EQ(rig.app->session->active_state()->doc, before) << c.params;  // nothing ran
  }
  DocRig rig(40, 30);
  // An empty list is a valid gesture that does nothing. It is answered at once, with an empty
  // status text.
  EXPECT_EQ(rig.ask("ui.pointer", R"({"events":[]})"), R"({"ok":true,"result":{"status":""}})");
}

// The pixels of a document's first layer, as 8-bit RGBA.
std::vector<std::array<std::uint8_t, 4>> pixels_of(const Document& d) {
  // The buffer must have its full size before the call, which fills it in place. The width is
  // widened first so that the multiplication is not done in 32 bits. The document needs at least
  // one layer, since at(0) throws without one.
  std::vector<std::array<std::uint8_t, 4>> out(std::size_t(d.width) * d.height);
  d.layers.at(0).surface()->read_rgba8_into(Rect{0, 0, std::int32_t(d.width), std::int32_t(d.height)}, out);
  return out;
}

// A Brush drag by request paints what "paint.stroke" of the same points paints.
TEST(ControlInput, ABrushDragPaintsLikeTheStrokeCommand) {
  // Two equal documents, one painted by pointer events and one by the command, so the results can
  // be compared pixel by pixel.
  DocRig dragged(60, 40), stroked(60, 40);
  // Both views are at 100 percent because the command below is given zoom 1.0, and the two strokes
  // have to be made under the same conditions.
  dragged.view().zoom = stroked.view().zoom = 1.0f;
  const auto blank = pixels_of(*dragged.app->session->active_state()->doc);
  // The events correspond to the command's three points. An event without a pressure counts as
  // full pressure, so the points are (10,10) at 1, (20,12) at 0.5 and (30,20) at 1. The release at
  // the last position adds no point.
  const std::string reply = dragged.ask(
      "ui.pointer", R"({"tool":"Brush","events":[{"kind":"down","x":10,"y":10},{"x":20,"y":12,"pressure":0.5},)"
                    R"({"x":30,"y":20},{"kind":"up","x":30,"y":20}]})");
  EXPECT_TRUE(reply.starts_with(R"({"ok":true,"result":{"status":)")) << reply;
  EXPECT_EQ(dragged.app->ui.tool, Tool::Brush);
  ASSERT_TRUE(stroked.app->run("paint.stroke", parse(R"({"points":[[10,10,1],[20,12,0.5],[30,20,1]],)"
                                                     R"("erase":false,"zoom":1.0,"target":"pixels"})")));
  const auto painted = pixels_of(*dragged.app->session->active_state()->doc);
  // Guards the comparison after it: if neither way painted anything, the two documents would also
  // be equal.
  EXPECT_NE(painted, blank);
  EXPECT_TRUE(painted == pixels_of(*stroked.app->session->active_state()->doc));
}

// The view tools' gestures by request move the view as they do on the canvas: the Hand's
// drag carries the document point under the press along with the pointer, a Zoom click
// steps the zoom in (with Alt out) and a Zoom drag to the right zooms in and to the left
// out, a Rotate View drag a quarter turn about the view's centre turns the view a quarter,
// and Space lends the Brush the Hand without painting. None answers that its tool is not
// built, and none changes the document.
TEST(ControlInput, TheViewToolsGesturesMoveTheViewAsOnTheCanvas) {
  // Builds a drag as a press, a move to the midpoint, a move to the end and a release there. The
  // numbers are printed with six decimals, which JSON reads as the same values.
  const auto drag = [](double x0, double y0, double x1, double y1) {
    // Writes the x value, the name of the next member and the y value. The text before each call
    // has to end with the `"x":` part.
    const auto at = [](double x, double y) { return std::to_string(x) + R"(,"y":)" + std::to_string(y); };
    return R"([{"kind":"down","x":)" + at(x0, y0) + R"(},{"x":)" + at((x0 + x1) / 2, (y0 + y1) / 2) + R"(},{"x":)" +
           at(x1, y1) + R"(},{"kind":"up","x":)" + at(x1, y1) + "}]";
  };
  const auto click = [](double x, double y) {
    const std::string p = std::to_string(x) + R"(,"y":)" + std::to_string(y);
    return R"([{"kind":"down","x":)" + p + R"(},{"kind":"up","x":)" + p + "}]";
  };
  // Shared by the view tools: the request succeeded, the tool was not reported as unavailable, and
  // the active document is still the very same object, so no edit was recorded.
  const auto expect_untouched = [](DocRig& rig, const std::string& reply, const Document* before) {
    EXPECT_TRUE(reply.starts_with(R"({"ok":true,"result":{"status":)")) << reply;
    EXPECT_EQ(reply.find("not available"), std::string::npos) << reply;
    EXPECT_EQ(rig.app->session->active_state()->doc.get(), before);
  };
  {
    SCOPED_TRACE("Hand");
    DocRig rig(2000, 1500);
    rig.view().zoom = 1.0f;
    rig.view().center = {1000.0f, 750.0f};
    rig.frame();
    const Document* doc = rig.app->session->active_state()->doc.get();
    expect_untouched(rig, rig.ask("ui.pointer", R"({"tool":"Hand","events":)" + drag(900, 700, 950, 720) + "}"), doc);
    // The pointer moves by +50 and +20 at 100 percent, and the document follows it. The centre of
    // the view therefore moves the other way: 1000 - 50 = 950 and 750 - 20 = 730.
    EXPECT_FLOAT_EQ(rig.view().center[0], 950.0f);
    EXPECT_FLOAT_EQ(rig.view().center[1], 730.0f);
    // Space held with the Brush pans the same way and paints nothing.
    expect_untouched(rig, rig.ask("ui.pointer", R"({"tool":"Brush","space":true,"events":)" + drag(900, 700, 950, 720) + "}"),
                     doc);
    // The same drag again, starting from the centre the Hand left behind: 950 - 50 = 900 and 730 -
    // 20 = 710.
    EXPECT_FLOAT_EQ(rig.view().center[0], 900.0f);
    EXPECT_FLOAT_EQ(rig.view().center[1], 710.0f);
  }
  {
    SCOPED_TRACE("Zoom");
    DocRig rig(2000, 1500);
    rig.view().zoom = 1.0f;
    rig.frame();
    const Document* doc = rig.app->session->active_state()->doc.get();
    const std::array<std::uint32_t, 2> size{2000, 1500};
    expect_untouched(rig, rig.ask("ui.pointer", R"({"tool":"Zoom","events":)" + click(1000, 750) + "}"), doc);
    // The expected value is taken from the zoom level table and not written as a number, so a
    // change to the levels does not break the test.
    EXPECT_FLOAT_EQ(rig.view().zoom, canvas::zoom_levels::step(1, size, 1.0f));
    expect_untouched(rig, rig.ask("ui.pointer", R"({"tool":"Zoom","alt":true,"events":)" + click(1000, 750) + "}"), doc);
    // Stepping out from the level just reached has to land on the 1.0 it started from.
    EXPECT_FLOAT_EQ(rig.view().zoom, 1.0f);
    rig.frame();
    expect_untouched(rig, rig.ask("ui.pointer", R"({"tool":"Zoom","events":)" + drag(1000, 750, 1100, 750) + "}"), doc);
    // A drag is checked for its direction alone. How far it zooms is left open here.
    EXPECT_GT(rig.view().zoom, 1.0f);
    // Put back to 1 so that the drag to the left is measured from the same start as the drag to
    // the right.
    rig.view().zoom = 1.0f;
    rig.frame();
    expect_untouched(rig, rig.ask("ui.pointer", R"({"tool":"Zoom","events":)" + drag(1000, 750, 900, 750) + "}"), doc);
    EXPECT_LT(rig.view().zoom, 1.0f);
  }
  {
    SCOPED_TRACE("Rotate View");
    DocRig rig(2000, 1500);
    rig.view().zoom = 1.0f;
    rig.view().center = {1000.0f, 750.0f};
    rig.frame();
    const Document* doc = rig.app->session->active_state()->doc.get();
    // From right of the view's centre to below it: a quarter turn.
    expect_untouched(rig, rig.ask("ui.pointer", R"({"tool":"RotateView","events":)" + drag(1200, 750, 1000, 950) + "}"),
                     doc);
    // The press lies 200 to the right of the centre at (1000, 750) and the release 200 below it,
    // with the midpoint (1100, 850) at 45 degrees between them. The size of the turn is compared
    // without its sign, so its direction is not fixed by this test.
    EXPECT_NEAR(std::abs(rig.view().rotation), 90.0f, 0.01f);
  }
}

TEST(ControlInput, ARightPressOpensTheToolsMenuAndTiltReachesThePen) {
  DocRig rig(40, 30);
  EXPECT_EQ(rig.ask("ui.pointer", R"({"tool":"RectMarquee","button":"right","events":[{"kind":"down","x":5,"y":5}]})"),
            R"({"ok":true,"result":{"status":""}})");
  // The press was sent without a release, which is enough: the menu opens on the press.
  EXPECT_TRUE(rig.app->canvas.popups.menu.has_value());
  EXPECT_EQ(rig.ask("ui.pointer", R"({"tool":"Brush","events":[{"x":5,"y":5,"tiltX":30,"tiltY":-20,"rotation":90}]})"),
            R"({"ok":true,"result":{"status":""}})");
  ASSERT_TRUE(rig.app->canvas.stylus);
  // Takes the samples that the pointer event left for the brush. The event gave no pressure, so
  // the sample holds 1.0, followed by the tilts and the rotation as they were sent.
  const std::vector<tablet::Sample> pending = rig.app->canvas.stylus->take_pending();
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(pending.front(), (tablet::Sample{1.0f, 30.0f, -20.0f, 90.0f, false}));
  EXPECT_FALSE(rig.app->canvas.stylus->current());  // cleared after the request
}

// Automation's secondary button with the Brush: by default a press opens the brush picker
// and paints nothing; with "tools.rightClickWithPaintingTools" set to erase the drag is an
// erasing stroke, the one "paint.stroke" with "erase" paints; with Alt it starts the brush
// resize instead and paints nothing.
TEST(ControlInput, TheSecondaryButtonWithTheBrushOpensThePickerErasesOrResizes) {
  // The first rig shows what must not change the pixels, and the second is the reference for the
  // erasing stroke. Both begin with the same painted line, so there is something to erase.
  DocRig painted(60, 40), erased(60, 40);
  painted.view().zoom = erased.view().zoom = 1.0f;
  const std::string line = R"([{"kind":"down","x":10,"y":10},{"x":20,"y":12},{"x":30,"y":20},{"kind":"up","x":30,"y":20}])";
  for (DocRig* r : {&painted, &erased})
    ASSERT_TRUE(r->app->run("paint.stroke", parse(R"({"points":[[5,10,1],[40,15,1]],"erase":false,"zoom":1.0,)"
                                                  R"("target":"pixels"})")));
  // Taken after the first line is painted. As the other documents receive the same line, these
  // pixels also serve as the starting picture of the wiped one.
  const auto before = pixels_of(*painted.app->session->active_state()->doc);
  EXPECT_EQ(painted.ask("ui.pointer", R"({"tool":"Brush","button":"right","events":)" + line + "}"),
            R"({"ok":true,"result":{"status":""}})");
  EXPECT_TRUE(panels::brush_picker(painted.ctx).open);
  EXPECT_TRUE(pixels_of(*painted.app->session->active_state()->doc) == before);
  // Closes the picker by resetting its state, so that the next check depends on the press with Alt
  // alone.
  panels::brush_picker(painted.ctx) = panels::BrushPickerState{};
  // Alt: the brush resize, no stroke and no picker.
  EXPECT_EQ(painted.ask("ui.pointer", R"({"tool":"Brush","button":"right","alt":true,"events":[{"kind":"down","x":10,"y":10}]})"),
            R"({"ok":true,"result":{"status":""}})");
  EXPECT_FALSE(panels::brush_picker(painted.ctx).open);
  EXPECT_TRUE(pixels_of(*painted.app->session->active_state()->doc) == before);
  // Erase: the drag erases as the stroke command does.
  painted.app->session->prefs->tools.right_click_with_painting_tools = prefs::RightClickPaint::Erase;
  // The erasing drag goes to a new document with the same first line, because the first rig has
  // already received a press with Alt that was not released.
  DocRig wiped(60, 40);
  wiped.view().zoom = 1.0f;
  ASSERT_TRUE(wiped.app->run("paint.stroke", parse(R"({"points":[[5,10,1],[40,15,1]],"erase":false,"zoom":1.0,)"
                                                   R"("target":"pixels"})")));
  wiped.app->session->prefs->tools.right_click_with_painting_tools = prefs::RightClickPaint::Erase;
  EXPECT_EQ(wiped.ask("ui.pointer", R"({"tool":"Brush","button":"right","events":)" + line + "}"),
            R"({"ok":true,"result":{"status":""}})");
  EXPECT_FALSE(panels::brush_picker(wiped.ctx).open);
  // The reference stroke uses the three points of the drag at full pressure, since the events gave
  // no pressure of their own.
  ASSERT_TRUE(erased.app->run("paint.stroke", parse(R"({"points":[[10,10,1],[20,12,1],[30,20,1]],)"
                                                    R"("erase":true,"zoom":1.0,"target":"pixels"})")));
  const auto wiped_px = pixels_of(*wiped.app->session->active_state()->doc);
  // Shows that something was erased. Without it, the next comparison could also pass if neither
  // the drag nor the command had any effect.
  EXPECT_FALSE(wiped_px == before);
  EXPECT_TRUE(wiped_px == pixels_of(*erased.app->session->active_state()->doc));
  // Another tool's secondary press is its menu, whatever the preference.
  EXPECT_EQ(wiped.ask("ui.pointer", R"({"tool":"RectMarquee","button":"right","events":[{"kind":"down","x":5,"y":5}]})"),
            R"({"ok":true,"result":{"status":""}})");
  EXPECT_TRUE(wiped.app->canvas.popups.menu.has_value());
}

// With the erasing preference, a secondary drag of the Brush or the Eraser with Command held
// is no erasing stroke, as on the canvas: it neither erases nor reaches the tool input, where
// Command would make it a Move drag of the layer.
TEST(ControlInput, TheSecondaryButtonWithCommandNeitherErasesNorMoves) {
  // Runs for both tools on a separate document, with the first line painted on a layer of its own.
  for (const char* tool : {"Brush", "Eraser"}) {
    SCOPED_TRACE(tool);
    DocRig rig(60, 40);
    rig.view().zoom = 1.0f;
    // The new layer contains nothing but the painted line, so its content bounds are those of the
    // line. A move would shift them, which could not be seen on a background that fills the
    // canvas.
    ASSERT_TRUE(rig.app->run("layer.new.layer", parse("{}")));
    ASSERT_TRUE(rig.app->run("paint.stroke", parse(R"({"points":[[5,10,1],[40,15,1]],"erase":false,"zoom":1.0,)"
                                                   R"("target":"pixels"})")));
    rig.app->session->prefs->tools.right_click_with_painting_tools = prefs::RightClickPaint::Erase;
    const DocState& st = *rig.app->session->active_state();
    // The revision and the bounds are copied as values before the request. The state is looked up
    // again afterwards, since an edit could have replaced both the state and the layer.
    const std::uint64_t revision = st.revision;
    const Layer* painted = st.doc->layer(*st.active_layer);
    ASSERT_NE(painted, nullptr);
    const Rect bounds = painted->surface()->content_bounds();
    EXPECT_EQ(rig.ask("ui.pointer", std::string(R"({"tool":")") + tool +
                                        R"(","button":"right","command":true,"events":[{"kind":"down","x":10,"y":10},)"
                                        R"({"x":30,"y":12},{"x":45,"y":20},{"kind":"up","x":45,"y":20}]})"),
              R"({"ok":true,"result":{"status":""}})");
    const DocState& after = *rig.app->session->active_state();
    // The revision catches an erasing stroke even where it leaves the outline of the line as it
    // is, and the bounds below catch a move.
    EXPECT_EQ(after.revision, revision);
    const Layer* layer = after.doc->layer(*after.active_layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->surface()->content_bounds(), bounds);
  }
}

TEST(ControlScreenshot, RequestsAreCheckedAndNumbered) {
  struct Case {
    std::string params, reply;
  };
  const Case refusals[] = {
      {R"({"size":2})", "unknown field `size` (fields: path, focus)"},
      {R"({"focus":"yes"})", "focus must be a boolean"},
      {R"({"path":3})", "path must be a string"},
      {"[]", "params must be an object"},
  };
  Rig rig;
  for (const Case& c : refusals) EXPECT_EQ(rig.ask("ui.screenshot", c.params), error(c.reply)) << c.params;
  // A refused request must not be queued, or a picture would still be taken for it in a later
  // frame.
  EXPECT_TRUE(rig.app->screenshot_requests.empty());
  // Two requests in one pass: their own numbers, in arrival order, each scheduled.
  ControlRequest a{"ui.screenshot", parse(R"({"path":null})"), {}, std::nullopt};
  ControlRequest b{"ui.screenshot", parse(R"({"path":"b.png","focus":false})"), {}, std::nullopt};
  rig.ctx.begin_pass({});
  // Both requests are dispatched directly within one pass, so their dispositions can be read. The
  // first initialiser is complete before the second begins, which fixes the arrival order that the
  // numbers have to follow.
  const Disposition da = control::dispatch(*rig.app, rig.ctx, a), db = control::dispatch(*rig.app, rig.ctx, b);
  const ui::FullOutput out = rig.ctx.end_pass();
  const auto* sa = std::get_if<disposition::Screenshot>(&da);
  const auto* sb = std::get_if<disposition::Screenshot>(&db);
  ASSERT_TRUE(sa && sb);
  EXPECT_EQ(sb->request, sa->request + 1);
  // A null path counts as no path, which makes the reply carry the picture itself.
  EXPECT_EQ(sa->path, std::nullopt);
  EXPECT_EQ(sb->path, std::optional<std::string>("b.png"));
  std::size_t focus = 0;
  // Adds one for each focus command in the output. The first request says nothing about focus and
  // gets it by default, while the second turns it off.
  for (const ui::ViewportCommand& cmd : out.commands) focus += std::holds_alternative<ui::viewport::Focus>(cmd);
  EXPECT_EQ(focus, 1u);  // only the first asked for focus
}

// The reply to a delivered picture: the PNG as Base64 (as coreutils writes it), or written
// beneath the write root.
TEST(ControlScreenshot, RepliesWithThePicture) {
  testing::TempDir dir;
  std::vector<std::uint8_t> rgba;
  // Fifteen pixels whose red and green differ from one to the next, so swapped rows, columns or
  // channels would show. The largest red is 14 * 16 = 224, which still fits in a byte.
  for (int i = 0; i < 5 * 3; ++i) rgba.insert(rgba.end(), {std::uint8_t(i * 16), std::uint8_t(255 - i), 7, 255});
  const ui::event::Screenshot shot{9, 5, 3, std::make_shared<const std::vector<std::uint8_t>>(rgba)};
  Rig rig;
  const json::Value reply = control::save_screenshot(*rig.app, shot, std::nullopt);
  ASSERT_EQ(*reply.find("ok"), json::Value(true)) << json::write_compact(reply);
  const json::Value& result = *reply.find("result");
  EXPECT_EQ(*result.find("width"), json::Value(5));
  EXPECT_EQ(*result.find("height"), json::Value(3));
  EXPECT_EQ(*result.find("mime"), json::Value("image/png"));
  const std::string text = *result.find("base64")->if_string();
  const std::vector<std::uint8_t> png = *base64::decode(text);
  // Base64 writes four characters for each started group of three bytes, padding included: 100
  // bytes make 34 groups and so 136 characters.
  EXPECT_EQ(text.size(), 4 * ((png.size() + 2) / 3));
  {
    // The decoded bytes are written to a file so that an independent tool can encode them again.
    std::FILE* f = std::fopen((dir.path / "shot.png").c_str(), "wb");
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  // The option -w0 switches off line wrapping. With the tool's usual wrapping the output would
  // contain newlines and could not equal the reply's single line.
  EXPECT_EQ(testing::run_tool({"/usr/bin/base64", "-w0", (dir.path / "shot.png").string()}).out, text);
  // PNG is lossless, so decoding must give back the very bytes the picture was made from.
  auto decoded = codecs::decode(png);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 5u);
  EXPECT_EQ(decoded->height, 3u);
  EXPECT_EQ(decoded->data, rgba);
  // A path: only beneath the write root.
  EXPECT_EQ(json::write_compact(control::save_screenshot(*rig.app, shot, std::string("a.png"))),
            error("automation write authority is not configured"));
  // The folders are created first, as the workspace is built from their paths on the next line.
  // Only "out" is given for writing.
  fs::create_directories(dir.path / "in");
  fs::create_directories(dir.path / "out");
  Rig rooted(std::make_shared<const automation::workspace::AuthorizedWorkspace>(
      *automation::workspace::AuthorizedWorkspace::create((dir.path / "in").string(), (dir.path / "out").string())));
  const std::string absolute = (dir.path / "out" / "b.png").string();
  // With a path the result names the file and leaves out the Base64 text and the type. The file
  // must hold the same bytes that the reply without a path carried.
  EXPECT_EQ(json::write_compact(control::save_screenshot(*rooted.app, shot, absolute)),
            R"({"ok":true,"result":{"height":3,"path":")" + absolute + R"(","width":5}})");
  EXPECT_EQ(testing::read_file_bytes(dir.path / "out" / "b.png"), std::string(png.begin(), png.end()));
  EXPECT_EQ(json::write_compact(control::save_screenshot(*rooted.app, shot, std::string("../c.png"))),
            error("automation path rejected: parent traversal is not allowed: `../c.png`"));
  // A delivery without pixel data is reported as an error and not dereferenced.
  EXPECT_EQ(json::write_compact(control::save_screenshot(*rooted.app, ui::event::Screenshot{9, 5, 3, nullptr}, std::nullopt)),
            error("the window shell delivered no picture"));
}

// ui.menu.list is the menu model in its automation form.
TEST(ControlInterfaceMethods, TheMenuList) {
  // Compares the reply entry by entry with the menu model built from the same application, so the
  // test needs no list of its own and follows the menus as they change.
  Rig rig;
  const json::Value reply = *json::parse(rig.ask("ui.menu.list", "{}"));
  const json::Array& items = *reply.find("result")->if_array();
  const std::vector<menus::MenuItem> model = menus::menu_items(*rig.app);
  ASSERT_EQ(items.size(), model.size());
  // Makes sure that the comparison covers a real menu: two empty lists would also be equal.
  ASSERT_GT(items.size(), 100u);
  for (std::size_t i = 0; i < model.size(); ++i) {
    json::Value want = record::to_value(model[i]);
    // The automation form is the model's record without its "color" member, so that member is
    // removed from the expected value before comparing.
    want.if_object()->erase("color");
    EXPECT_EQ(items[i], want) << model[i].id;
  }
}

TEST(ControlInterfaceMethods, Dialogs) {
  Rig rig;
  struct Case {
    std::string method, params, reply;  // the reply, or "dialog" for {"dialog": <id>}
  };
  // The rows share one rig and run in order, so dialogs opened by the first two are still open for
  // the rest. An id may be a number or the word "shell". The text style id 4294967296 is one more
  // than 32 bits can hold, and is refused for that reason.
  const Case cases[] = {
      {"ui.dialog.open", R"({"kind":"about"})", "dialog"},
      {"ui.dialog.open", R"({"kind":"About"})", "dialog"},
      {"ui.dialog.open", R"({"kind":"NewCropPreset"})", error("unknown dialog kind `NewCropPreset`")},
      {"ui.dialog.open", "{}", error("unknown dialog kind ``")},
      {"ui.dialog.open", R"({"kind":"command"})", error("command dialogs need `command`")},
      {"ui.dialog.open", R"({"kind":"layerStyle"})", error("no active layer")},
      {"ui.dialog.open", R"({"kind":"deleteCropPreset"})", error("no crop presets are saved")},
      {"ui.dialog.open", R"({"kind":"colorPicker","effect":"stroke"})", error("Layer Style color pickers need `parent`")},
      {"ui.dialog.open", R"({"kind":"colorPicker","parent":"1","effect":"x","field":"y"})",
       error("need integer `parent` and string `effect` and `field`")},
      {"ui.dialog.open", R"({"kind":"colorPicker","textStyle":{"kind":"character","id":3},"target":"x"})",
       error("textStyle cannot be combined with another picker target")},
      {"ui.dialog.open", R"({"kind":"colorPicker","textStyle":{"kind":"character","id":3,"x":1}})",
       error("textStyle needs kind and id only")},
      {"ui.dialog.open", R"({"kind":"colorPicker","textStyle":{}})", error("textStyle kind must be character or paragraph")},
      {"ui.dialog.open", R"({"kind":"colorPicker","textStyle":{"kind":"paragraph","id":4294967296}})",
       error("textStyle id must be a u32 integer")},
      {"ui.dialog.set", R"({"dialog":"7","field":"a"})", error("need `dialog` and `field`")},
      {"ui.dialog.set", R"({"dialog":99,"field":"a"})", error("no dialog 99")},
      {"ui.dialog.set", "[]", error("need `dialog` and `field`")},
      {"ui.dialog.set", R"({"dialog":"shell"})", error("need `dialog` and `field`")},
      {"ui.dialog.set", R"({"dialog":"shell","field":"name"})", error("no shell dialog is open")},
      {"ui.dialog.confirm", R"({"dialog":"shell"})", error("no shell dialog is open")},
      {"ui.dialog.cancel", R"({"dialog":"shell"})", error("no such dialog")},
      {"ui.dialog.apply", R"({"dialog":"shell"})", error("`ui.dialog.apply` is for Preferences; use `ui.dialog.confirm`")},
      {"ui.dialog.confirm", R"({"dialog":-1})", error("missing `dialog`")},
      {"ui.dialog.cancel", R"({"dialog":1.5})", error("missing `dialog`")},
      {"ui.dialog.cancel", R"({"dialog":99})", error("no dialog 99")},
      {"ui.window.open", R"({"document":5})", error("no document 5")},
      {"ui.context.choose", "{}", error("missing `id`")},
      {"ui.context.choose", R"({"id":"select.all"})", error("no canvas context menu is open")},
  };
  for (const Case& c : cases) {
    const std::string got = rig.ask(c.method, c.params);
    // A dialog's id is not known in advance, so these rows take it from the dialog opened last,
    // which stands at the end of the list.
    if (c.reply == "dialog")
      EXPECT_EQ(got, R"({"ok":true,"result":{"dialog":)" + std::to_string(rig.app->ui.dialogs.back().id) + "}}")
          << c.params;
    else
      EXPECT_EQ(got, c.reply) << c.method << " " << c.params;
  }
  // Only the two successful opens left a dialog behind; the refused ones added nothing.
  ASSERT_EQ(rig.app->ui.dialogs.size(), 2u);
  EXPECT_EQ(rig.app->ui.dialogs[0].kind, DialogKind::About);
  // Apply is for Preferences only; cancel closes.
  const std::string about = std::to_string(rig.app->ui.dialogs[0].id);
  EXPECT_EQ(rig.ask("ui.dialog.apply", R"({"dialog":)" + about + "}"), error("Apply is only available for Preferences"));
  // A field the dialog does not have is refused and stored nowhere; one it reads is set,
  // also while it is still left out of the dialog's record.
  const json::Object about_fields = rig.app->ui.dialogs[0].fields;
  EXPECT_EQ(rig.ask("ui.dialog.set", R"({"dialog":)" + about + R"(,"field":"tab"})"),
            error("dialog " + about + " has no field `tab`"));
  EXPECT_EQ(rig.app->ui.dialogs[0].fields, about_fields);
  EXPECT_EQ(rig.ask("ui.dialog.set", R"({"dialog":)" + about + R"(,"field":"systemInfo","value":true})"), kNull);
  // The field was not in the record of the new dialog, yet it is one the dialog reads. So the test
  // for a valid field looks at more than the stored names, and "tab" above is still refused.
  EXPECT_EQ(rig.app->ui.dialogs[0].fields.at("systemInfo"), json::Value(true));
  EXPECT_EQ(rig.ask("ui.dialog.cancel", R"({"dialog":)" + about + "}"), kNull);
  EXPECT_EQ(rig.app->ui.dialogs.size(), 1u);
  // A New Document dialog from its defaults and the given fields, confirmed.
  const json::Value opened = *json::parse(
      rig.ask("ui.dialog.open", R"({"kind":"newDocument","fields":{"width":30,"height":20}})"));
  // The id comes from the reply, as an outside caller would get it, and is used for the requests
  // that follow.
  const std::uint64_t id = *opened.find("result")->find("dialog")->if_number()->as_u64();
  EXPECT_EQ(rig.app->ui.dialogs.back().fields.at("width"), json::Value(30));
  const std::string dialog = std::to_string(id);
  const json::Object new_fields = rig.app->ui.dialogs.back().fields;
  EXPECT_EQ(rig.ask("ui.dialog.set", R"({"dialog":)" + dialog + R"(,"field":"widht","value":40})"),
            error("dialog " + dialog + " has no field `widht`"));
  EXPECT_EQ(rig.app->ui.dialogs.back().fields, new_fields);
  EXPECT_EQ(rig.ask("ui.dialog.set", R"({"dialog":)" + dialog + R"(,"field":"height","value":25})"), kNull);
  EXPECT_EQ(rig.app->ui.dialogs.back().fields.at("height"), json::Value(25));
  // The reply has to begin with success: position 0 is the opening brace, so the text is expected
  // at position 1.
  EXPECT_EQ(rig.ask("ui.dialog.confirm", R"({"dialog":)" + std::to_string(id) + "}").find(R"("ok":true)"), 1u);
  // This rig began without a document, so the one that exists was made by the dialog. Its width of
  // 30 comes from the fields given on opening, and its height of 25 from the later set, which
  // replaced the 20.
  ASSERT_EQ(rig.app->session->docs.size(), 1u);
  EXPECT_EQ(rig.app->session->docs[0].doc->width, 30u);
  EXPECT_EQ(rig.app->session->docs[0].doc->height, 25u);
}

// A command dialog's field takes only a value of the JSON type its command's record gives
// it: another is refused with the record reader's text and stored nowhere, the dialog left
// open.
TEST(ControlInterfaceMethods, ADialogFieldRefusesAValueOfAnotherType) {
  DocRig rig(40, 30);
  const json::Value opened =
      *json::parse(rig.ask("ui.dialog.open", R"({"kind":"command","command":"filter.blur.gaussianBlur"})"));
  ASSERT_NE(opened.find("result"), nullptr) << json::write_compact(opened);
  const std::uint64_t id = *opened.find("result")->find("dialog")->if_number()->as_u64();
  const std::string dialog = std::to_string(id);
  // Searches for the dialog by id on each call and returns a copy of its fields, so no reference
  // is held while requests change the list. If the dialog is gone, the test is marked as failed
  // and an empty record is returned.
  const auto fields = [&] {
    for (const Dialog& d : rig.app->ui.dialogs)
      if (d.id == id) return d.fields;
    ADD_FAILURE() << "dialog " << dialog << " closed";
    return json::Object{};
  };
  const json::Object before = fields();
  struct Case {
    std::string value, refusal;
  };
  // One row for each kind of JSON value that is not a number. The values are put into the request
  // as raw JSON, which is why the text "5" carries its own quotes.
  const Case cases[] = {
      {R"("5")", "`radius`: invalid type: string \"5\", expected f64"},
      {"true", "`radius`: invalid type: boolean `true`, expected f64"},
      {"[5]", "`radius`: invalid type: sequence, expected f64"},
      {R"({"a":1})", "`radius`: invalid type: map, expected f64"},
  };
  for (const Case& c : cases) {
    const auto reply =
        json::parse(rig.ask("ui.dialog.set", R"({"dialog":)" + dialog + R"(,"field":"radius","value":)" + c.value + "}"));
    ASSERT_TRUE(reply.has_value()) << c.value;
    // The expected reply is built as a value and compared as one, so the quotes in the messages
    // need no escaping by hand.
    EXPECT_EQ(*reply, json::Value(json::Object{{"ok", false},
                                               {"error", "invalid parameters for `filter.blur.gaussianBlur`: " + c.refusal}}))
        << json::write_compact(*reply);
    EXPECT_EQ(fields(), before) << c.value;
  }
  // A number of the right type is stored, whatever the range the command clamps or refuses.
  EXPECT_EQ(rig.ask("ui.dialog.set", R"({"dialog":)" + dialog + R"(,"field":"radius","value":3.5})"), kNull);
  EXPECT_EQ(fields().at("radius"), json::Value(3.5));
  EXPECT_EQ(rig.ask("ui.dialog.cancel", R"({"dialog":)" + dialog + "}"), kNull);
}

// The dialog id of a "ui.dialog.open" reply, or 0 when it opened none.
std::uint64_t opened_dialog(const std::string& reply) {
  // Walks down the reply and stops at the first missing part, so a refusal, which has no result,
  // ends as 0 and not as a crash. Callers treat 0 as "no dialog was opened".
  const auto v = json::parse(reply);
  const json::Value* result = v ? v->find("result") : nullptr;
  const json::Value* dialog = result != nullptr ? result->find("dialog") : nullptr;
  const json::Number* n = dialog != nullptr ? dialog->if_number() : nullptr;
  return n != nullptr && n->as_u64() ? *n->as_u64() : 0;
}

// One "ui.dialog.set" through the dispatcher, in a pass of its own that draws nothing, so
// that the dialog's fields change only by what the request does; the reply.
json::Value set_field(DocRig& rig, std::uint64_t dialog, std::string_view field, const json::Value& value) {
  // The request is built by hand, with an empty reply channel and no deadline, because the answer
  // is read from the disposition that dispatch returns.
  ControlRequest request{"ui.dialog.set", json::Value(json::Object{{"dialog", dialog}, {"field", std::string(field)}, {"value", value}}),
                         {}, std::nullopt};
  rig.ctx.begin_pass({});
  const Disposition answer = control::dispatch(*rig.app, rig.ctx, request);
  (void)rig.ctx.end_pass();
  // Some requests are answered later or in another way. In that case a plain text is returned,
  // which equals none of the expected replies, so the caller's comparison fails with something
  // readable.
  const auto* reply = std::get_if<disposition::Reply>(&answer);
  if (reply == nullptr) return json::Value("no reply");
  return reply->value;
}

// The pointer leads into the list of dialogs and holds only until that list changes. Callers
// therefore look the dialog up again after a request. It is null when the dialog has been closed.
const Dialog* dialog_of(const DocRig& rig, std::uint64_t id) {
  for (const Dialog& d : rig.app->ui.dialogs)
    if (d.id == id) return &d;
  return nullptr;
}

// Every dialog that runs no command of its own record (New Document, About, an error box,
// Layer Style, the colour picker, the crop preset dialogs) and the fields of command
// dialogs that their command's record leaves untyped (New Guide Layout, an adjustment's
// colour) take only a value of the JSON type the dialog reads for the field: another is
// refused with the record reader's text naming the field, and the dialog's fields stay as
// they were; a value of the right type is taken.
TEST(ControlInterfaceMethods, EveryDialogFieldRefusesAValueOfATypeItCannotTake) {
  // A document is open because a Layer Style dialog needs an active layer; without one the request
  // is refused.
  DocRig rig(40, 30);
  const auto open = [&](std::string_view params) { return opened_dialog(rig.ask("ui.dialog.open", params)); };
  std::map<std::string, std::uint64_t, std::less<>> dialogs;
  dialogs["newDocument"] = open(R"({"kind":"newDocument"})");
  dialogs["about"] = open(R"({"kind":"about"})");
  // The error box is opened through the interface state with its message, while the others go
  // through the dispatcher.
  dialogs["error"] = rig.app->ui.open_dialog(DialogKind::Error, json::Object{{"message", "Could not do it"}});
  dialogs["layerStyle"] = open(R"({"kind":"layerStyle"})");
  dialogs["colorPicker"] = open(R"({"kind":"colorPicker"})");
  // The crop presets need some preparation. A ratio is set, and the first preset dialog is
  // confirmed so that one preset is saved, because the Delete dialog is refused while there are
  // none. Confirming used up that dialog, so another is opened for the table below.
  rig.app->ui.tool_options.crop_ratio = "16:9";
  dialogs["newCropPreset"] = open(R"({"kind":"newCropPreset"})");
  ASSERT_NE(dialogs["newCropPreset"], 0u);
  // A saved preset, for the Delete dialog to offer.
  ASSERT_NE(rig.ask("ui.dialog.confirm", R"({"dialog":)" + std::to_string(dialogs["newCropPreset"]) + "}").find(R"("ok":true)"),
            std::string::npos);
  dialogs["newCropPreset"] = open(R"({"kind":"newCropPreset"})");
  dialogs["deleteCropPreset"] = open(R"({"kind":"deleteCropPreset"})");
  dialogs["guideLayout"] = open(R"({"kind":"command","command":"view.newGuideLayout"})");
  dialogs["photoFilter"] = open(R"({"kind":"command","command":"image.adjustments.photoFilter"})");
  // Checked before the table runs, so a dialog that failed to open is reported by name and not as
  // a row of unrelated errors.
  for (const auto& [name, id] : dialogs) ASSERT_NE(id, 0u) << name << " opened no dialog";
  struct Case {
    std::string_view dialog, field, wrong, refusal, right;
  };
  // Whole-number fields are told apart from the others: 16.5 is refused for `depth`, but 640.5 is
  // fine for `width`. A few fields take two types and say so in the message, such as the guide
  // layout's width, which may be a number or a text.
  const Case cases[] = {
      {"newDocument", "width", R"("wide")", R"(`width`: invalid type: string "wide", expected f64)", "640"},
      {"newDocument", "width", "true", "`width`: invalid type: boolean `true`, expected f64", "640.5"},
      {"newDocument", "height", "[480]", "`height`: invalid type: sequence, expected f64", "480"},
      {"newDocument", "name", "5", "`name`: invalid type: integer `5`, expected a string", R"("Poster")"},
      {"newDocument", "mode", "true", "`mode`: invalid type: boolean `true`, expected a string", R"("gray")"},
      {"newDocument", "depth", R"("16")", R"(`depth`: invalid type: string "16", expected u32)", "16"},
      {"newDocument", "depth", "16.5", "`depth`: invalid type: floating point `16.5`, expected u32", "32"},
      {"newDocument", "background", R"({"r":1})", "`background`: invalid type: map, expected a string", R"("black")"},
      {"about", "systemInfo", R"("yes")", R"(`systemInfo`: invalid type: string "yes", expected a boolean)", "true"},
      {"error", "message", "3", "`message`: invalid type: integer `3`, expected a string", R"("Could not")"},
      {"layerStyle", "preview", "1", "`preview`: invalid type: integer `1`, expected a boolean", "false"},
      {"layerStyle", "effects", "{}", "`effects`: invalid type: map, expected a sequence", "[]"},
      {"layerStyle", "selected", "false", "`selected`: invalid type: boolean `false`, expected a string", R"("styles")"},
      {"layerStyle", "globalLight", R"("90")", R"(`globalLight`: invalid type: string "90", expected f64)", "90"},
      {"colorPicker", "color", R"(["#ff0000"])", "`color`: invalid type: sequence, expected a string", R"("#336699")"},
      {"newCropPreset", "name", "7", "`name`: invalid type: integer `7`, expected a string", R"("Wide")"},
      {"deleteCropPreset", "selected", R"("16.0 : 9.0")", R"(`selected`: invalid type: string "16.0 : 9.0", expected a sequence)",
       "[]"},
      {"guideLayout", "width", "true", "`width`: invalid type: boolean `true`, expected f64 or a string", R"("120")"},
      {"guideLayout", "height", "[1]", "`height`: invalid type: sequence, expected f64 or a string", "80"},
      {"guideLayout", "columns", R"("8")", R"(`columns`: invalid type: string "8", expected u32)", "6"},
      {"guideLayout", "rows", "2.5", "`rows`: invalid type: floating point `2.5`, expected u32", "3"},
      {"guideLayout", "gutter", "false", "`gutter`: invalid type: boolean `false`, expected f64", "12.5"},
      {"guideLayout", "margin", "5", "`margin`: invalid type: integer `5`, expected a sequence", "[1,2,3,4]"},
      {"guideLayout", "centerColumns", R"("no")", R"(`centerColumns`: invalid type: string "no", expected a boolean)", "true"},
      {"guideLayout", "target", "1", "`target`: invalid type: integer `1`, expected a string", R"("document")"},
      {"photoFilter", "color", "5", "`color`: invalid type: integer `5`, expected a string or a sequence", R"("#ff8800")"},
      {"photoFilter", "color", "false", "`color`: invalid type: boolean `false`, expected a string or a sequence",
       "[1,0.5,0]"},
  };
  // Each row first sends the wrong value and then the right one to the same field, so a refusal
  // must not prevent a later valid value from being stored.
  for (const Case& c : cases) {
    const std::uint64_t id = dialogs.at(std::string(c.dialog));
    const Dialog* d = dialog_of(rig, id);
    ASSERT_NE(d, nullptr) << c.dialog << " closed";
    // Taken anew for each row, since earlier rows have already changed the dialog. After the first
    // row, for example, the width is 640, and the refusal in the second row must leave it so.
    const std::string before = json::write_compact(json::Value(d->fields));
    EXPECT_EQ(json::write_compact(set_field(rig, id, c.field, parse(c.wrong))),
              json::write_compact(json::Value(json::Object{{"ok", false}, {"error", std::string(c.refusal)}})))
        << c.dialog << " " << c.field << " " << c.wrong;
    ASSERT_NE(dialog_of(rig, id), nullptr);
    EXPECT_EQ(json::write_compact(json::Value(dialog_of(rig, id)->fields)), before)
        << c.dialog << " " << c.field << " " << c.wrong;
    EXPECT_EQ(json::write_compact(set_field(rig, id, c.field, parse(c.right))), kNull)
        << c.dialog << " " << c.field << " " << c.right;
    // The value is stored as it was sent: the guide layout's width "120" remains a text and is not
    // turned into a number.
    EXPECT_EQ(json::write_compact(dialog_of(rig, id)->fields.at(std::string(c.field))),
              json::write_compact(parse(c.right)))
        << c.dialog << " " << c.field;
  }
}

// A refused value leaves the field as it was: New Document confirmed after a refused width
// makes the document at the width it held.
TEST(ControlInterfaceMethods, ADialogConfirmedAfterARefusedValueRunsWithThePreviousOne) {
  DocRig rig(40, 30);
  const std::uint64_t id =
      opened_dialog(rig.ask("ui.dialog.open", R"({"kind":"newDocument","fields":{"width":30,"height":20}})"));
  ASSERT_NE(id, 0u);
  ASSERT_EQ(json::write_compact(set_field(rig, id, "width", json::Value("wide"))),
            R"({"error":"`width`: invalid type: string \"wide\", expected f64","ok":false})");
  // Counted beforehand because the rig already has one document open; confirming must add exactly
  // one.
  const std::size_t docs = rig.app->session->docs.size();
  const std::string confirmed = rig.ask("ui.dialog.confirm", R"({"dialog":)" + std::to_string(id) + "}");
  ASSERT_NE(confirmed.find(R"("ok":true)"), std::string::npos) << confirmed;
  ASSERT_EQ(rig.app->session->docs.size(), docs + 1);
  // 30 is the width given when the dialog was opened. The refused text neither replaced it nor led
  // back to the dialog's default.
  EXPECT_EQ(rig.app->session->docs.back().doc->width, 30u);
  EXPECT_EQ(rig.app->session->docs.back().doc->height, 20u);
  EXPECT_EQ(dialog_of(rig, id), nullptr) << "the dialog closed";
}

// One "ui.dialog.open" through the dispatcher, in a pass of its own that draws nothing; the
// reply.
json::Value open_dialog(DocRig& rig, const json::Value& params) {
  // Built by hand like the request in set_field, with the answer read from the disposition. No
  // widgets are drawn in this pass, so the fields compared afterwards are those the request itself
  // produced.
  ControlRequest request{"ui.dialog.open", params, {}, std::nullopt};
  rig.ctx.begin_pass({});
  const Disposition answer = control::dispatch(*rig.app, rig.ctx, request);
  (void)rig.ctx.end_pass();
  const auto* reply = std::get_if<disposition::Reply>(&answer);
  if (reply == nullptr) return json::Value("no reply");
  return reply->value;
}

// About and New Document opened with "fields" judge each field as "ui.dialog.set" judges it
// in the dialog they open: a field of a type it cannot take refuses the whole open with the
// text the set gives (the first such field in key order), and no dialog opens; fields of
// the right types, and null, open the dialog holding them over its starting fields.
TEST(ControlInterfaceMethods, ADialogOpenedWithAFieldOfATypeItCannotTakeOpensNothing) {
  DocRig rig(40, 30);
  struct Case {
    std::string_view kind, fields, refusal;  // refusal: "" when the dialog opens
  };
  // In the row with a wrong `name` and a wrong `depth`, the message speaks of `depth`, although
  // `name` is written first, because the fields are judged in key order. Both spellings of a kind
  // go through the same checks.
  const Case cases[] = {
      {"newDocument", R"({"width":"32"})", R"(`width`: invalid type: string "32", expected f64)"},
      {"newDocument", R"({"width":30,"height":[20]})", "`height`: invalid type: sequence, expected f64"},
      {"newDocument", R"({"depth":16.5})", "`depth`: invalid type: floating point `16.5`, expected u32"},
      {"newDocument", R"({"name":7,"depth":"16"})", R"(`depth`: invalid type: string "16", expected u32)"},
      {"newDocument", R"({"resolution":"300"})", R"(`resolution`: invalid type: string "300", expected f64)"},
      {"newDocument", R"({"background":{"r":1}})", "`background`: invalid type: map, expected a string"},
      {"NewDocument", R"({"mode":true})", "`mode`: invalid type: boolean `true`, expected a string"},
      {"about", R"({"systemInfo":"yes"})", R"(`systemInfo`: invalid type: string "yes", expected a boolean)"},
      {"About", R"({"tab":3})", "`tab`: invalid type: integer `3`, expected a string"},
      {"newDocument", R"({"width":640.5,"depth":16,"name":"Poster","resolution":null})", ""},
      {"about", R"({"systemInfo":true,"tab":"credits"})", ""},
  };
  const json::Object starting = UiState::new_document_fields();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::string(c.fields));
    const json::Value fields = parse(c.fields);
    // A full copy of the open dialogs, compared after a refusal. It covers both a dialog opened by
    // mistake and a change to one that was there before.
    const std::vector<Dialog> before = rig.app->ui.dialogs;
    const json::Value reply =
        open_dialog(rig, json::Value(json::Object{{"kind", std::string(c.kind)}, {"fields", fields}}));
    if (!c.refusal.empty()) {
      EXPECT_EQ(json::write_compact(reply),
                json::write_compact(json::Value(json::Object{{"ok", false}, {"error", std::string(c.refusal)}})));
      EXPECT_TRUE(rig.app->ui.dialogs == before) << "a dialog opened";
      continue;
    }
    const std::uint64_t id = opened_dialog(json::write_compact(reply));
    ASSERT_NE(id, 0u) << json::write_compact(reply);
    const Dialog* d = dialog_of(rig, id);
    ASSERT_NE(d, nullptr);
    // The accepted rows use the small spelling of the kind, so this one comparison is enough to
    // tell the two dialogs apart.
    const bool about = c.kind == "about";
    EXPECT_EQ(d->kind, about ? DialogKind::About : DialogKind::NewDocument);
    // Builds the expected record the way the dialog should: About begins empty and New Document
    // with its starting fields, and the given ones are laid over them. A null is laid over like
    // another value, so the resolution is expected to be null.
    json::Object want = about ? json::Object{} : starting;
    for (const auto& [key, value] : *fields.if_object()) want[key] = value;
    EXPECT_EQ(json::write_compact(json::Value(d->fields)), json::write_compact(json::Value(want)));
    EXPECT_EQ(rig.ask("ui.dialog.cancel", R"({"dialog":)" + std::to_string(id) + "}"), kNull);
  }
}

TEST(ControlInterfaceMethods, ContextMenusWindowsAndTheGpu) {
  DocRig rig(40, 30);
  ASSERT_EQ(rig.ask("ui.pointer", R"({"tool":"RectMarquee","button":"right","events":[{"kind":"down","x":5,"y":5}]})"),
            R"({"ok":true,"result":{"status":""}})");
  ASSERT_TRUE(rig.app->canvas.popups.menu);
  // A refused choice must leave the menu open, because the next request chooses from that same
  // menu.
  EXPECT_EQ(rig.ask("ui.context.choose", R"({"id":"nothing.here"})"), error("context action is unavailable"));
  EXPECT_EQ(rig.ask("ui.context.choose", R"({"id":"select.all"})"),
            R"({"ok":true,"result":{"command":"select.all","dialog":null}})");
  // Shows that the chosen command really ran, and was not merely named in the reply.
  EXPECT_TRUE(rig.app->session->active_state()->doc->selection.has_value());
  const std::size_t windows = rig.app->ui.windows.size();
  EXPECT_EQ(rig.ask("ui.window.open", R"({"document":0})").find(R"("ok":true)"), 1u);
  EXPECT_EQ(rig.app->ui.windows.size(), windows + 1);
  // Without a GPU canvas nothing is marked.
  const json::Value gpu = *json::parse(rig.ask("ui.gpu.simulateLoss", "{}"));
  EXPECT_EQ(*gpu.find("result")->find("wasActive"), json::Value(false));
  EXPECT_TRUE(gpu.find("result")->find("gpuInfo")->is_object());
}

// The snapshot's members, in the order its sorted keys write them.
std::vector<std::string> members_of(const json::Value& v) {
  // A value that is not an object gives an empty list, so comparing the names fails normally and
  // does not go through a null pointer.
  std::vector<std::string> out;
  if (v.if_object() != nullptr)
    for (const auto& [key, value] : *v.if_object()) out.push_back(key);
  return out;
}

json::Value inspected(Rig& rig, std::string_view params = "{}") {
  const json::Value reply = parse(rig.ask("ui.inspect", params));
  // This has to be a non-fatal check, since the fatal ones of the test library can be used only in
  // functions that return nothing. The missing result is therefore handled separately, by
  // returning an empty value.
  EXPECT_EQ(*reply.find("ok"), json::Value(true)) << json::write_compact(reply);
  const json::Value* result = reply.find("result");
  return result != nullptr ? *result : json::Value();
}

TEST(ControlInspect, EveryMemberWithoutADocument) {
  Rig rig;
  // Unlike "ui.set", this request does not refuse unknown parameters.
  const json::Value snap = inspected(rig, R"({"ignored":[1,2]})");
  // The names are in plain character order, where capitals come before small letters: "dockTabs"
  // stands before "docking". A new member has to be put in at its sorted place.
  const std::vector<std::string> expected{
      "brush",     "brushPicker", "cameraRaw", "canvasToolMenu", "dialogs",       "distort",     "dock",
      "dockTabs",  "docking",     "dockingCollapsed", "dockingHidden", "document", "frame",   "glyphs", "gpuFallbackNotice",
      "jobs",      "kysOffer",    "layerMenu", "magnetic",       "notices",       "panels",      "perf",
      "perspectiveCrop", "session", "status",  "statusError",    "strokeEditor",  "textEdit",    "theme",
      "tool",      "toolOptions", "typeTransform", "view",       "views",         "window",      "windows"};
  EXPECT_EQ(members_of(snap), expected);
  EXPECT_EQ(*snap.find("document"), json::Value(nullptr));
  EXPECT_EQ(json::write_compact(*snap.find("views")), "[]");
  const json::Value& window = *snap.find("window");
  EXPECT_EQ(members_of(window), (std::vector<std::string>{"height", "pixelsPerPoint", "width"}));
  EXPECT_GT(window.find("width")->if_number()->as_f64(), 0.0);
  EXPECT_EQ(*snap.find("tool"), json::Value(std::string(name_of(rig.app->ui.tool))));
  EXPECT_EQ(*snap.find("theme"), json::Value("ProMedium"));
  EXPECT_EQ(json::write_compact(*snap.find("panels")), json::write_compact(record::to_value(rig.app->ui.panels)));
  EXPECT_EQ(members_of(*snap.find("perf")->find("timings")),
            (std::vector<std::string>{"commandMs", "compositeMs", "gpu", "gpuBudgetMb", "gpuFallback", "gpuInfo",
                                      "gpuUploads", "lastCommand", "lastRefresh", "lastRefreshPx", "spans", "uiMaxMs",
                                      "uiMs", "uploadMs"}));
  // Nothing open: the sessions and popups are null.
  for (const char* closed : {"brushPicker", "canvasToolMenu", "glyphs", "layerMenu", "perspectiveCrop", "textEdit", "typeTransform"})
    EXPECT_EQ(*snap.find(closed), json::Value(nullptr)) << closed;
  // A read changes nothing: a second snapshot differs only in the frame count and timings.
  json::Value again = inspected(rig);
  // The frame count and the performance figures are taken out of both snapshots, since they change
  // from frame to frame. The rest must be the same text.
  again.if_object()->erase("frame");
  again.if_object()->erase("perf");
  json::Value first = snap;
  first.if_object()->erase("frame");
  first.if_object()->erase("perf");
  EXPECT_EQ(json::write_compact(again), json::write_compact(first));
}

// The Glyphs window, opened from the Window menu or the Type menu's panel row, is listed
// with what it shows while it is open, and as null once it closes.
TEST(ControlInspect, TheGlyphsWindow) {
  Rig rig;
  // Both menu rows act on the same window. The first round leaves it closed, so the second one
  // starts from the same state and must open it again.
  for (const char* id : {"window.panel.glyphs", "type.panels.glyphs"}) {
    SCOPED_TRACE(id);
    const std::string invoke = std::string(R"({"command":")") + id + R"(","params":{}})";
    ASSERT_EQ(*parse(rig.ask("ui.menu.invoke", invoke)).find("ok"), json::Value(true));
    const json::Value open = inspected(rig);
    EXPECT_EQ(json::write_compact(*open.find("glyphs")),
              R"({"category":"Entire Font","cell":32.0,"family":null,"recent":[],"selected":null,"style":null})");
    ASSERT_EQ(*parse(rig.ask("ui.menu.invoke", invoke)).find("ok"), json::Value(true));  // the same row closes it
    EXPECT_EQ(*inspected(rig).find("glyphs"), json::Value(nullptr));
  }
}

TEST(ControlInspect, DocumentDialogsAndTheCanvasMenu) {
  DocRig rig(40, 30);
  (void)rig.app->ui.open_dialog(DialogKind::Command, json::Object{{"__command", "image.imageSize"}});
  (void)rig.app->ui.open_dialog(DialogKind::NewDocument, UiState::new_document_fields());
  // The notice's text holds a line break, and the snapshot is expected to give it as two separate
  // lines.
  rig.app->ui.notices.push_back(Notice{"Saved", "first line\nsecond line", 1, -1.0, 0, {}, std::nullopt});
  json::Value snap = inspected(rig);
  EXPECT_TRUE(snap.find("document")->is_object());
  EXPECT_EQ(snap.find("views")->if_array()->size(), 1u);
  const json::Array& dialogs = *snap.find("dialogs")->if_array();
  // Fatal, because the lines after it index both entries. The dialogs are listed in the order in
  // which they were opened.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(*dialogs[0].find("kind"), json::Value("Command"));
  EXPECT_EQ(*dialogs[1].find("kind"), json::Value("NewDocument"));
  EXPECT_EQ(members_of(dialogs[1]), (std::vector<std::string>{"fields", "id", "kind", "title"}));
  EXPECT_EQ(json::write_compact(*snap.find("notices")),
            R"([{"dismiss_pref":null,"error":true,"id":0,"lines":["first line","second line"],"title":"Saved"}])");
  rig.app->ui.dialogs.clear();
  // A right press with a marquee tool and no selection: the short selection table.
  ASSERT_EQ(rig.ask("ui.pointer", R"({"tool":"RectMarquee","button":"right","events":[{"kind":"down","x":5,"y":5}]})"),
            R"({"ok":true,"result":{"status":""}})");
  snap = inspected(rig);
  const json::Value& menu = *snap.find("canvasToolMenu");
  ASSERT_TRUE(menu.is_object());
  EXPECT_EQ(*menu.find("tool"), json::Value("RectMarquee"));
  EXPECT_EQ(*menu.find("pasteboard"), json::Value(false));
  std::vector<std::string> labels;
  // Separators have no label, so they are turned into dashes. Their position in the menu is then
  // compared along with the labels.
  for (const json::Value& e : *menu.find("entries")->if_array())
    labels.push_back(e.find("separator") != nullptr ? "---" : *e.find("label")->if_string());
  EXPECT_EQ(labels, (std::vector<std::string>{"Select All", "Reselect", "Color Range…", "---", "Load Selection…"}));
}

}  // namespace
}  // namespace brevanto::interface::control_test
