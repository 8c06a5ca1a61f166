// The interface methods of the control dispatcher on the headless frame runner: the typed
// parameter readers, the record readers of ui.set and ui.set itself.
#include <gtest/gtest.h>

#include "engine/session/session.hpp"
#include "interface/control/readers.hpp"
#include "interface/document_area/document_area.hpp"
#include "interface/control/ui_state.hpp"
#include "interface/panels/brush_controls.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "interface/state/tool_options.hpp"
#include "interface/widgets/readouts.hpp"
#include "interface/tests/control_rig.hpp"

namespace brevanto::interface::control_test {
namespace {

// A reader's answer as one text: "absent", the value, or "error: …".
template <class T>
std::string text_of(const control::Read<T>& r) {
  if (!r) return "error: " + r.error();
  if (!*r) return "absent";
  if constexpr (std::is_same_v<T, std::string>)
    return **r;
  else if constexpr (std::is_same_v<T, bool>)
    return **r ? "true" : "false";
  else if constexpr (std::is_same_v<T, double>)
    return canvas::shortest_decimal(**r);
  else
    return std::to_string(**r);
}

TEST(ControlReaders, TypedReaders) {
  using namespace control;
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
  static constexpr std::string_view kButtons[] = {"left", "right", "secondary", "middle"};
  for (const Case& c : cases) {
    const json::Value p = parse(c.params);
    EXPECT_EQ(text_of(bool_field(p, "v")), c.boolean) << c.params;
    EXPECT_EQ(text_of(uint_field(p, "v")), c.uint) << c.params;
    EXPECT_EQ(text_of(num_field(p, "v")), c.num) << c.params;
    EXPECT_EQ(text_of(input_number(p, "v", "events[0].pressure", Range{0.0, 1.0})), c.ranged) << c.params;
    EXPECT_EQ(text_of(input_choice(p, "v", "button", kButtons)), c.choice) << c.params;
  }
}

TEST(ControlReaders, ObjectsAndModifiers) {
  using namespace control;
  static constexpr std::string_view kXy[] = {"x", "y"};
  struct ObjectCase {
    std::string value;
    std::optional<std::string_view> label;
    std::string want;  // the copy, or "error: …"
  };
  const ObjectCase objects[] = {
      {"null", std::nullopt, "{}"},
      {"null", "events[0]", "error: events[0] must be an object"},
      {"[]", std::nullopt, "error: params must be an object"},
      {"3", "events[2]", "error: events[2] must be an object"},
      {R"({"y":1,"x":null})", std::nullopt, R"({"y":1})"},
      {R"({"z":1,"a":2})", std::nullopt, "error: unknown field `a` (fields: x, y)"},
      {R"({"z":1})", "events[0]", "error: unknown events[0] field `z` (fields: x, y)"},
  };
  for (const ObjectCase& c : objects) {
    auto got = input_object(parse(c.value), c.label, kXy);
    EXPECT_EQ(got ? json::write_compact(json::Value(*got)) : "error: " + got.error(), c.want) << c.value;
  }
  static constexpr std::string_view kNames[] = {"shift", "alt", "command", "ctrl"};
  struct ModifierCase {
    std::string params;
    std::optional<std::string> error;
    ui::Modifiers mods;
  };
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
  for (const ModifierCase& c : modifiers) {
    const json::Value p = parse(c.params);
    EXPECT_EQ(input_modifiers(p, kNames), c.error) << c.params;
    if (!c.error) EXPECT_EQ(modifiers_from(p), c.mods) << c.params;
  }
}

TEST(ControlRecords, MergedAndWhole) {
  using namespace control;
  CropShield shield;
  shield.color = "custom";
  const json::Value opacity = parse(R"({"opacity":40})");
  auto merged = merged_object(shield, &opacity, "cropShield");
  ASSERT_TRUE(merged.has_value()) << merged.error();
  CropShield want = shield;
  want.opacity = 40.0f;
  EXPECT_EQ(**merged, want);
  EXPECT_FALSE(merged_object(shield, nullptr, "cropShield")->has_value());
  const json::Value text = parse(R"({"opacity":"40"})");
  auto refused = merged_object(shield, &text, "cropShield");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), R"(cropShield: invalid type: string "40", expected f32)");
  const json::Value layer = parse(R"({"layer":true})"), arr = parse("[]"), null = parse("null");
  EXPECT_EQ(merged_object(Panels{}, &layer, "panels").error(), "unknown panels field `layer`");
  EXPECT_EQ(merged_object(Panels{}, &arr, "panels").error(), "panels must be an object");
  EXPECT_EQ(merged_object(Panels{}, &null, "panels").error(), "panels must be an object");
  const json::Value empty = parse("{}"), fg = parse(R"({"foreground":true})");
  auto color = whole_object(ColorPanelState{true}, &empty, "colorPanel", {}, kColorPanelDefaults);
  ASSERT_TRUE(color.has_value());
  EXPECT_FALSE((*color)->background);
  EXPECT_EQ(whole_object(ColorPanelState{}, &fg, "colorPanel", {}, kColorPanelDefaults).error(), "unknown colorPanel field `foreground`");
  // The whole form takes nothing from the current record.
  dock::DockLayout current;
  current.collapsed = {dock::Group{}};
  const json::Value order = parse(R"({"order":[]})");
  auto layout = whole_object(current, &order, "dock");
  ASSERT_TRUE(layout.has_value()) << layout.error();
  EXPECT_TRUE((*layout)->collapsed.empty());
}

// A rig with one document of w x h pixels open.
struct DocRig : Rig {
  DocRig(std::uint32_t w, std::uint32_t h) {
    (void)app->session->add_document(
        Document::with_background("d", w, h, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}));
    document_area::sync_views(*app);
    frame();
  }
  View& view() { return app->ui.views.at(*app->session->active); }
};

const std::string kNull = R"({"ok":true,"result":null})";

TEST(ControlUiSet, EveryKeyChecksItsValue) {
  struct Case {
    std::string params;
    std::string reply;  // the error text, or "" for success
  };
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
  for (const Case& c : cases) {
    Rig rig;
    const ToolOptions before = rig.app->ui.tool_options;
    const Panels panels = rig.app->ui.panels;
    EXPECT_EQ(rig.ask("ui.set", c.params), c.reply.empty() ? kNull : error(c.reply)) << c.params;
    if (!c.reply.empty()) {
      EXPECT_EQ(rig.app->ui.tool_options, before) << c.params;
      EXPECT_EQ(rig.app->ui.panels, panels) << c.params;
    }
  }
}

TEST(ControlUiSet, AppliesWhatItChecked) {
  Rig rig;
  ASSERT_EQ(rig.ask("ui.set", R"({"tool":"Eraser","selectionMode":7,"gradientBlendMode":"multiply",)"
                              R"("gradientClassic":true,"eyedropperSampleSize":31,"eyedropperSample":"all",)"
                              R"("eyedropperRing":false,"cropOverlay":"goldenSpiral","cropOverlayShow":"never",)"
                              R"("cropOverlayOrientation":3,"cropShield":{"opacity":40},"panels":{"history":true},)"
                              R"("dockTabs":{"layers":2},"colorPanel":{"background":true},"brushSection":40,)"
                              R"("brushTab":0,"brushPicker":[100,120],"shapeStroke":{"width":4,"cap":"round"}})"),
            kNull);
  const UiState& ui = rig.app->ui;
  const ToolOptions& o = ui.tool_options;
  EXPECT_EQ(ui.tool, Tool::Eraser);
  EXPECT_EQ(ui.selection_mode, 3);
  EXPECT_EQ(o.gradient_blend_mode, BlendMode::Multiply);
  EXPECT_TRUE(o.gradient_classic);
  EXPECT_EQ(o.eyedropper_size, 31u);
  EXPECT_EQ(o.eyedropper_sample, "all");
  EXPECT_FALSE(o.eyedropper_ring);
  EXPECT_EQ(o.crop_overlay, CropOverlay::GoldenSpiral);
  EXPECT_EQ(o.crop_overlay_show, OverlayShow::Never);
  EXPECT_EQ(o.crop_overlay_orientation, 3);
  CropShield shield;
  shield.opacity = 40.0f;
  EXPECT_EQ(o.crop_shield, shield);
  EXPECT_TRUE(ui.panels.history);
  EXPECT_TRUE(ui.panels.layers);  // merged: the rest as it was
  EXPECT_EQ(ui.dock_tabs.layers, 2u);
  EXPECT_TRUE(ui.color_panel.background);
  EXPECT_EQ(ui.brush_section, 12u);
  EXPECT_EQ(ui.brush_settings_tab, BrushSettingsTab::Brushes);
  EXPECT_TRUE(panels::brush_picker(rig.ctx).open);
  EXPECT_EQ(panels::brush_picker(rig.ctx).anchor.x, 100.0f);
  EXPECT_EQ(o.stroke_width, 4.0f);
  EXPECT_EQ(o.shape_stroke.cap, StrokeCap::Round);
  ASSERT_EQ(rig.ask("ui.set", R"({"brushPicker":null,"shapeStroke":null,"eyedropperSampleSize":"point"})"), kNull);
  EXPECT_FALSE(panels::brush_picker(rig.ctx).open);
  EXPECT_EQ(rig.app->ui.tool_options.stroke_width, 0.0f);
  EXPECT_EQ(rig.app->ui.tool_options.eyedropper_size, 1u);
  // Both mask targets: the layer mask acts first, so only the vector mask stays targeted.
  ASSERT_EQ(rig.ask("ui.set", R"({"maskTarget":true,"vectorMaskTarget":true})"), kNull);
  EXPECT_FALSE(rig.app->ui.mask_targeted);
}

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
  for (const Case& c : cases) {
    DocRig rig(100, 50);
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
  EXPECT_NE(rig.ask("ui.set", R"({"zoom":2,"zooom":1})"), kNull);
  EXPECT_EQ(rig.view().zoom, 1.0f);
}

// The brush size goes last, through "tools.setBrush".
TEST(ControlUiSet, TheBrushSizeRunsTheBrushCommand) {
  Rig rig;
  EXPECT_EQ(rig.ask("ui.set", R"({"brushSize":5000})"), kNull);
  ASSERT_TRUE(rig.app->session->tool.brushes);
  EXPECT_EQ(rig.app->session->tool.brushes->brush.size, 5000.0f);
}

}  // namespace
}  // namespace brevanto::interface::control_test
