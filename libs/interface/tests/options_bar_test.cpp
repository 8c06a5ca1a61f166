// The options bar in whole application frames (the basic chrome, the bar and the document
// area) with real pointer and key events: the controls each tool family's row shows, the
// brush opacity, flow and mode typed or scrubbed in the bar as the strokes then paint them
// on the document's pixels, the selection mode the marquee then sends, the marquee style's
// size reset, the view rows, the reset menu, the Free Transform row inside the bar with the
// document area left where it was, and the brush chip's preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/widgets/brush_controls.hpp"
#include "interface/window/bars/options_bar.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/crop/crop_shield_ui.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"
#include "interface/tools/select/smart_select.hpp"
#include "interface/display/rotate_view/rotate_view.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/dialogs/prefs/family.hpp"
#include "interface/dialogs/prefs/sections.hpp"
#include "interface/panels/brush/brush_picker_host.hpp"
#include "interface/panels/brush/tab.hpp"
#include "interface/panels/brush/tab_model.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "ui/context.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {
namespace {
namespace options_bar_test {

namespace d = ui::driver;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A 60 x 40 document with a transparent pixel layer, active, painted red; every command
// is recorded on its way to the engine.
struct Bench {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::vector<ui::AccessNode> access;  // the last frame's
  std::vector<std::string> sent;       // "id {json}"
  double time = 1.0;
  ui::Vec2 screen{1000.0f, 420.0f};

  explicit Bench(ThemeKind theme, Tool tool = Tool::Brush) {
    Seams seams;
    install_basic_chrome(seams);
    document_area::install(seams);
    install_options_bar(seams);
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    theme::apply(ctx, theme);
    Document doc = Document::create("d", 60, 40, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(Layer::raster("L", kRgba8));
    const LayerId id = doc.layers.back().id;
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(doc), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = id;
    s.tool.foreground = {1, 0, 0, 1};
    app->ui.tool = tool;
    app->ui.menu_facts.snap = app->ui.menu_facts.smart_guides = false;
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view cmd, const json::Value& p) -> Intercepted {
      sent.push_back(std::string(cmd) + " " + json::write_compact(p));
      return std::nullopt;
    };
    frame();
    frame();
  }
  void frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = screen;
    raw.events = std::move(events);
    raw.time = time;
    time += 0.05;
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    access = ctx.end_pass().accessibility;
  }
  // Each event list in a frame of its own, then two quiet frames.
  void frames(std::vector<std::vector<ui::Event>> lists) {
    for (auto& l : lists) frame(std::move(l));
    frame();
    frame();
  }
  const ui::AccessNode* node(std::string_view label, std::size_t from = 0) const {
    for (std::size_t i = from; i < access.size(); ++i)
      if (access[i].label.starts_with(label)) return &access[i];
    return nullptr;
  }
  // The first text field after the label.
  const ui::AccessNode* field_after(std::string_view label) const {
    const ui::AccessNode* l = node(label);
    if (l == nullptr) return nullptr;
    for (std::size_t i = std::size_t(l - access.data()) + 1; i < access.size(); ++i)
      if (access[i].role == ui::Role::TextInput) return &access[i];
    return nullptr;
  }
  static ui::Vec2 centre(const ui::AccessNode& n) { return (n.rect.min + n.rect.max) * 0.5f; }
  void click(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
    frames({{d::move_to(p), d::press(p, b)}, {d::release(p, b)}});
    time += 1.0;  // no double clicks
  }
  void type_into(std::string_view label, std::string text) {
    const ui::AccessNode* f = field_after(label);
    ASSERT_NE(f, nullptr) << label;
    click(centre(*f));
    frames({{d::key_down(ui::Key::A, ui::Modifiers::ctrl_only()), d::key_up(ui::Key::A, ui::Modifiers::ctrl_only())},
            {d::text(std::move(text))},
            {d::key_down(ui::Key::Enter), d::key_up(ui::Key::Enter)}});
  }
  const brush::BrushSettings& brush() { return brush_state(*app->session).brush; }
  // The canvas's centre: the document's centre (the view fits the document).
  ui::Vec2 canvas_centre() const { return (app->canvas_rect.min + app->canvas_rect.max) * 0.5f; }
  float max_alpha() const {
    const Document& doc = *app->session->docs[0].doc;
    float a = 0.0f;
    for (std::int32_t y = 0; y < 40; ++y)
      for (std::int32_t x = 0; x < 60; ++x)
        a = std::max(a, doc.layers.back().content.get<LayerContent::Raster>().rgba(x, y)[3]);
    return a;
  }
};

TEST(OptionsBar, EachToolFamilyRowShowsItsControlsInOrder) {
  struct Case {
    Tool tool;
    ThemeKind theme;
    std::vector<std::string_view> labels;  // in drawing order, each a label's start
  };
  const Case cases[] = {
      {Tool::Brush, ThemeKind::ProMedium,
       {"Home", "Brush Tool", "Brush Preset picker", "Mode", "Opacity", "Always use pressure for opacity", "Flow",
        "Enable airbrush-style build-up effects", "Smoothing", "Set additional smoothing options",
        "Always use pressure for size"}},
      {Tool::Brush, ThemeKind::Studio,
       {"Brush Tool", "Brush Preset picker", "Size:", "Hardness", "Opacity", "Flow", "Smoothing:", "Pressure for Size",
        "Pressure for Opacity"}},
      {Tool::Pencil, ThemeKind::ProMedium, {"Pencil Tool", "Brush Preset picker", "Mode", "Opacity", "Smoothing", "Auto Erase"}},
      {Tool::MixerBrush, ThemeKind::ProMedium, {"Brush Preset picker", "Wet", "Load", "Mix", "Flow", "Sample All Layers"}},
      {Tool::Eraser, ThemeKind::ProMedium, {"Eraser Tool", "Brush Preset picker", "Mode", "Opacity", "Flow"}},
      {Tool::Gradient, ThemeKind::ProMedium,
       {"Linear Gradient", "Radial Gradient", "Angle Gradient", "Reflected Gradient", "Diamond Gradient", "Mode",
        "Opacity", "Reverse", "Dither"}},
      {Tool::Gradient, ThemeKind::Studio, {"Gradient Tool", "Drag to draw a gradient"}},
      {Tool::PaintBucket, ThemeKind::ProMedium, {"Fill", "Opacity", "Tolerance", "Anti-alias", "Contiguous", "All Layers"}},
      {Tool::CloneStamp, ThemeKind::ProMedium, {"Brush Preset picker", "Opacity", "Flow"}},
      {Tool::MagicEraser, ThemeKind::ProMedium,
       {"Magic Eraser Tool", "Tolerance", "Anti-alias", "Contiguous", "Sample All Layers", "Opacity"}},
      {Tool::BackgroundEraser, ThemeKind::Studio,
       {"Brush Preset picker", "Sampling: Continuous", "Sampling: Once", "Sampling: Background Swatch", "Limits:",
        "Tolerance:", "Protect Foreground Color"}},
      {Tool::Move, ThemeKind::ProMedium,
       {"Auto-Select:", "Show Transform Controls", "Align left edges", "Align horizontal centers", "Align right edges",
        "Align and distribute"}},
      {Tool::Move, ThemeKind::Studio, {"Auto-Select:", "Drag to move the active layer"}},
      {Tool::RectMarquee, ThemeKind::ProMedium,
       {"New selection", "Add to selection", "Subtract from selection", "Intersect with selection", "Feather",
        "Anti-alias", "Style", "Width", "Swaps height and width", "Height", "Select and Mask"}},
      {Tool::EllipseMarquee, ThemeKind::Studio, {"Drag to select"}},
      {Tool::MagneticLasso, ThemeKind::ProMedium,
       {"New selection", "Feather", "Anti-alias", "Width", "Contrast", "Frequency",
        "Use tablet pressure to change pen width", "Select and Mask"}},
      {Tool::Lasso, ThemeKind::ProMedium, {"Feather", "Select and Mask", "Hold Alt while drawing"}},
      {Tool::MagicWand, ThemeKind::Studio,
       {"New selection", "Tolerance:", "Anti-alias", "Contiguous", "Sample All Layers", "Select Subject",
        "Select and Mask"}},
      {Tool::Crop, ThemeKind::ProMedium,
       {"Swaps height and width", "Clear", "Delete Cropped Pixels", "Commit current crop operation",
        "Cancel current crop operation"}},
      {Tool::Hand, ThemeKind::ProMedium, {"Drag to pan", "100%", "Fit Screen", "Fill Screen"}},
      {Tool::RotateView, ThemeKind::ProMedium, {"Drag around the centre", "Angle", "Reset View"}},
      {Tool::Zoom, ThemeKind::ProMedium, {"Scrubby Zoom", "Click to zoom in", "Fit Screen", "100%"}},
  };
  for (const Case& c : cases) {
    Bench b(c.theme, c.tool);
    std::size_t from = 0;
    for (std::string_view l : c.labels) {
      const ui::AccessNode* n = b.node(l, from);
      ASSERT_NE(n, nullptr) << label(c.tool) << ": " << l;
      from = std::size_t(n - b.access.data()) + 1;
    }
    // The bar's height: the canvas starts under the title bar, the bar and the tabs.
    const bool pro = Tokens::of(c.theme).pro != 0;
    EXPECT_EQ(b.app->canvas_rect.min.y,
              kTitleBarHeight + options_bar_height(pro) + document_area::tab_strip_height(*b.app, pro))
        << label(c.tool);
  }
}

// The retouching tools' rows after the brush chip: captions in front of a field or a
// dropdown end with a colon except "Pattern" and "Scale".
TEST(OptionsBar, EachRetouchToolRowShowsItsControlsInOrder) {
  struct Case {
    Tool tool;
    std::vector<std::string_view> labels;
  };
  const std::string hint = "Alt-click or Ctrl-click to set the source";
  const Case cases[] = {
      {Tool::Blur, {"Brush Preset picker", "Strength:", "Sample All Layers"}},
      {Tool::Sharpen, {"Brush Preset picker", "Strength:", "Sample All Layers", "Protect Detail"}},
      {Tool::Smudge, {"Brush Preset picker", "Strength:", "Sample All Layers", "Finger Painting"}},
      {Tool::Dodge, {"Brush Preset picker", "Range:", "Midtones", "Exposure:", "Protect Tones"}},
      {Tool::Burn, {"Brush Preset picker", "Range:", "Midtones", "Exposure:", "Protect Tones"}},
      {Tool::Sponge, {"Brush Preset picker", "Mode:", "Desaturate", "Vibrance"}},
      {Tool::CloneStamp, {"Brush Preset picker", "Opacity", "Flow", "Aligned", "Sample:", "Current Layer", hint}},
      {Tool::Healing, {"Brush Preset picker", "Aligned", "Sample:", "Current Layer", hint}},
      {Tool::PatternStamp,
       {"Brush Preset picker", "Aligned", "Impressionist", "Pattern", "Checkerboard", "Scale", "Angle:"}},
      {Tool::HistoryBrush, {"Brush Preset picker", "Paints from the document's opening state"}},
      {Tool::Remove, {"Brush Preset picker", "Sample All Layers"}},
      {Tool::SpotHealing,
       {"Brush Preset picker", "Type:", "Content-Aware", "Create Texture", "Proximity Match", "Sample All Layers"}},
      {Tool::Patch, {"Patch:", "Normal", "Source", "Destination", "Lasso around an area, then drag the selection"}},
      {Tool::ContentAwareMove,
       {"Mode:", "Move", "Structure:", "Color:", "Sample All Layers", "Lasso around an area, then drag the selection"}},
      {Tool::RedEye, {"Pupil Size", "Darken Amount", "Click a red pupil to neutralize it"}},
  };
  for (const Case& c : cases) {
    Bench b(ThemeKind::Studio, c.tool);
    std::size_t from = 0;
    for (std::string_view l : c.labels) {
      const ui::AccessNode* n = b.node(l, from);
      ASSERT_NE(n, nullptr) << label(c.tool) << ": " << l;
      from = std::size_t(n - b.access.data()) + 1;
    }
  }
  // The brushless rows have no brush picker; a content-aware patch shows its own fields instead
  // of the modes.
  for (const Tool t : {Tool::Patch, Tool::ContentAwareMove, Tool::RedEye}) {
    Bench b(ThemeKind::Studio, t);
    EXPECT_EQ(b.node("Brush Preset picker"), nullptr) << label(t);
  }
  {
    Bench b(ThemeKind::Studio, Tool::Patch);
    b.app->ui.tool_options.patch_content_aware = true;
    b.frames({});
    EXPECT_EQ(b.node("Source"), nullptr);
    std::size_t from = 0;
    for (std::string_view l : {"Patch:", "Content-Aware", "Structure:", "Color:", "Sample All Layers"}) {
      const ui::AccessNode* n = b.node(l, from);
      ASSERT_NE(n, nullptr) << l;
      from = std::size_t(n - b.access.data()) + 1;
    }
  }
  // "Pattern" and "Scale" have no colon; "Strength" has one.
  Bench p(ThemeKind::Studio, Tool::PatternStamp);
  for (std::string_view l : {"Pattern:", "Scale:"}) EXPECT_EQ(p.node(l), nullptr) << l;
  ASSERT_NE(p.node("Scale"), nullptr);
}

// An option typed into a retouching tool's row is what its next stroke sends.
TEST(OptionsBar, ARetouchOptionTypedInTheBarIsWhatTheNextStrokeSends) {
  Bench b(ThemeKind::Studio, Tool::Dodge);
  b.click(b.canvas_centre());
  const auto last_dodge = [&] {
    std::string out;
    for (const std::string& s : b.sent)
      if (s.starts_with("paint.dodge ")) out = s;
    return out;
  };
  ASSERT_NE(last_dodge().find(R"("exposure":50.0)"), std::string::npos) << last_dodge();
  b.type_into("Exposure:", "20");
  EXPECT_FLOAT_EQ(b.app->ui.tool_options.exposure, 20.0f);
  b.click(b.canvas_centre());
  EXPECT_NE(last_dodge().find(R"("exposure":20.0)"), std::string::npos) << last_dodge();
}

// Red Eye's fields are what its next click sends; Patch's kind dropdown swaps the mode
// boxes for the content-aware fields in the frame it changes.
TEST(OptionsBar, TheRedEyeAndPatchRowsEditWhatTheToolSends) {
  Bench r(ThemeKind::Studio, Tool::RedEye);
  r.type_into("Pupil Size", "20");
  r.type_into("Darken Amount", "70");
  EXPECT_FLOAT_EQ(r.app->ui.tool_options.red_eye_pupil_size, 20.0f);
  EXPECT_FLOAT_EQ(r.app->ui.tool_options.red_eye_darken, 70.0f);
  r.click(r.canvas_centre());
  std::string sent;
  for (const std::string& s : r.sent)
    if (s.starts_with("paint.redEye ")) sent = s;
  EXPECT_NE(sent.find(R"("darken":70.0,"pupilSize":20.0)"), std::string::npos) << sent;

  Bench p(ThemeKind::Studio, Tool::Patch);
  ASSERT_NE(p.node("Destination"), nullptr);
  EXPECT_EQ(p.node("Structure:"), nullptr);
  p.app->ui.tool_options.patch_content_aware = true;
  p.frame();
  p.frame();
  EXPECT_EQ(p.node("Destination"), nullptr);
  for (std::string_view l : {"Content-Aware", "Structure:", "Color:", "Sample All Layers"})
    EXPECT_NE(p.node(l), nullptr) << l;
}

TEST(OptionsBar, TheSourceHintGoesWithTheFirstOptionClick) {
  const std::string hint = "Alt-click or Ctrl-click to set the source";
  Bench b(ThemeKind::Studio, Tool::CloneStamp);
  ASSERT_NE(b.node(hint), nullptr);
  retouch_ui::set_source(*b.app, 3.0, 4.0);
  b.frame();
  EXPECT_EQ(b.node(hint), nullptr);
  b.app->ui.tool = Tool::Healing;
  b.frames({});
  EXPECT_EQ(b.node(hint), nullptr);
  EXPECT_NE(b.node("Aligned"), nullptr);
}

TEST(OptionsBar, PatternStampShowsNoPatternsAndRunsNothingWithAnEmptyLibrary) {
  Bench b(ThemeKind::Studio, Tool::PatternStamp);
  pattern_library(*b.app->session).patterns.clear();
  b.sent.clear();
  b.frames({});
  EXPECT_NE(b.node("No patterns"), nullptr);
  EXPECT_NE(b.node("Scale"), nullptr);
  for (const std::string& s : b.sent) EXPECT_FALSE(s.starts_with("pattern.")) << s;
}

TEST(OptionsBar, DisabledControlsFollowTheToolAndTheEraserMode) {
  struct Case {
    Tool tool;
    const char* eraser_mode;
    std::vector<std::pair<std::string_view, bool>> enabled;
  };
  const Case cases[] = {
      {Tool::SingleRowMarquee, "brush", {{"Anti-alias", false}, {"Feather", true}, {"Swaps height and width", false}}},
      {Tool::EllipseMarquee, "brush", {{"Anti-alias", true}, {"Swaps height and width", false}}},
      {Tool::Eraser, "block", {{"Brush Preset picker", false}, {"Always use pressure for opacity", false},
                               {"Enable airbrush", false}, {"Always use pressure for size", true}}},
      {Tool::Eraser, "pencil", {{"Brush Preset picker", true}, {"Always use pressure for opacity", true},
                                {"Enable airbrush", false}}},
  };
  for (const Case& c : cases) {
    Bench b(ThemeKind::ProMedium, c.tool);
    b.app->ui.tool_options.eraser_mode = c.eraser_mode;
    b.frame();
    for (const auto& [l, on] : c.enabled) {
      const ui::AccessNode* n = b.node(l);
      ASSERT_NE(n, nullptr) << l;
      EXPECT_EQ(n->enabled, on) << label(c.tool) << " " << c.eraser_mode << ": " << l;
    }
  }
}

// Opacity typed as 50 becomes the session brush's opacity in one "tools.setBrush", and a
// stroke on the canvas then paints at half coverage; Flow is refused below 1 %.
TEST(OptionsBar, OpacityAndFlowTypedInTheBarAreWhatTheStrokePaints) {
  Bench b(ThemeKind::ProMedium);
  b.type_into("Opacity", "50");
  EXPECT_FLOAT_EQ(b.brush().opacity, 0.5f);
  ASSERT_FALSE(b.sent.empty());
  EXPECT_TRUE(b.sent.back().starts_with(R"(tools.setBrush {"brush":{"opacity":0.5},"coalesce":"brush-ui:)")) << b.sent.back();
  const std::size_t commands = b.sent.size();
  b.frame();
  EXPECT_EQ(b.sent.size(), commands) << "an unchanged bar sends nothing";
  b.type_into("Flow", "0");
  EXPECT_FLOAT_EQ(b.brush().flow, 0.01f) << "Flow stops at 1 %";
  b.type_into("Flow", "100");
  b.click(b.canvas_centre());
  ASSERT_TRUE(std::ranges::any_of(b.sent, [](const std::string& s) { return s.starts_with("paint.stroke "); }));
  EXPECT_NEAR(b.max_alpha(), 0.5f, 1.0f / 255.0f) << "the stroke lands at 50 %";
}

// "tools.rightClickWithPaintingTools" on the canvas: with "brushPicker" (the default) a
// secondary click with the Brush opens the picker and paints nothing; with "erase" a
// secondary drag paints an erasing stroke with the same brush and opens nothing.
TEST(OptionsBar, TheSecondaryButtonOnTheCanvasOpensThePickerOrErases) {
  for (const bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "erase" : "brushPicker");
    Bench b(ThemeKind::ProMedium);
    b.click(b.canvas_centre());
    ASSERT_NEAR(b.max_alpha(), 1.0f, 1.0f / 255.0f);
    if (erase) b.app->session->prefs->tools.right_click_with_painting_tools = prefs::RightClickPaint::Erase;
    b.sent.clear();
    const ui::Vec2 c = b.canvas_centre();
    const auto right = ui::PointerButton::Secondary;
    b.frames({{d::move_to(c), d::press(c, right)}, {d::move_to(c + ui::Vec2{1.0f, 0.0f})}, {d::release(c, right)}});
    EXPECT_EQ(brush_picker(b.ctx).open, !erase);
    const auto stroke = std::ranges::find_if(b.sent, [](const std::string& s) { return s.starts_with("paint.stroke "); });
    EXPECT_EQ(stroke != b.sent.end(), erase);
    if (stroke != b.sent.end()) EXPECT_NE(stroke->find(R"("erase":true)"), std::string::npos) << *stroke;
    EXPECT_EQ(b.max_alpha() < 0.5f, erase);
  }
}

// A frame whose input carries a multi-finger turn rotates the active view by it while
// "enhancedControls.rotateViewWithTrackpad" is on, and not while it is off. Preferences
// offers the switch only where such gestures can arrive, and says so elsewhere.
TEST(CanvasRotate, ATrackpadTurnRotatesTheActiveViewWhileThePreferenceIsOn) {
  Bench b(ThemeKind::ProMedium);
  const auto turned = [&](float radians, bool possible) {
    ui::RawInput raw;
    raw.screen_size = b.screen;
    raw.time = b.time;
    b.time += 0.05;
    raw.gesture_rotation = radians;
    raw.gestures_possible = possible;
    b.ctx.begin_pass(std::move(raw));
    b.app->logic_pass(b.ctx);
    b.app->draw_pass(b.ctx.begin_widgets());
    b.access = b.ctx.end_pass().accessibility;
    return b.app->ui.views.at(0).rotation;
  };
  EXPECT_EQ(turned(0.5f, true), 0.0f) << "off by default";
  b.app->session->prefs->enhanced_controls.rotate_view_with_trackpad = true;
  EXPECT_FLOAT_EQ(turned(0.5f, true), rotate_view::wrap(0.5 * 57.29578));
  EXPECT_FLOAT_EQ(turned(0.0f, true), rotate_view::wrap(0.5 * 57.29578));
  EXPECT_FLOAT_EQ(turned(std::numeric_limits<float>::quiet_NaN(), true), rotate_view::wrap(0.5 * 57.29578));
  b.app->session->prefs->enhanced_controls.rotate_view_with_trackpad = false;
  EXPECT_FLOAT_EQ(turned(0.5f, true), rotate_view::wrap(0.5 * 57.29578));
  // Preferences › Enhanced Controls: a note instead of the switch where no gesture can
  // arrive; the switch where one can.
  ASSERT_TRUE(menus::invoke(*b.app, b.ctx, "edit.preferences.enhancedControls", json::Value(json::Object{})));
  json::Object fields = b.app->ui.dialogs.back().fields;
  const std::string label = prefs_ui::humanize("rotateViewWithTrackpad");
  const std::string note = label + ": no device here reports a rotate gesture";
  ui::Context page;
  for (const bool possible : {false, true}) {
    SCOPED_TRACE(possible ? "gestures possible" : "no gestures");
    std::vector<ui::AccessNode> nodes;
    for (int i = 0; i < 2; ++i) {
      ui::RawInput raw;
      raw.screen_size = {1000.0f, 700.0f};
      raw.gestures_possible = possible;
      nodes = page.run(std::move(raw), [&](ui::Ui& u) { prefs_ui::body(*b.app, u, fields); }).accessibility;
    }
    const bool noted = std::ranges::any_of(nodes, [&](const ui::AccessNode& n) { return n.label == note; });
    const bool boxed = std::ranges::any_of(
        nodes, [&](const ui::AccessNode& n) { return n.role == ui::Role::CheckBox && n.label == label; });
    EXPECT_EQ(noted, !possible);
    EXPECT_EQ(boxed, possible);
  }
}

// Dragging the Opacity label scrubs half a percent per point, clamped to 0..100, as one
// coalesced brush edit.
TEST(OptionsBar, TheOpacityLabelScrubs) {
  Bench b(ThemeKind::ProMedium);
  b.type_into("Opacity", "50");
  const ui::AccessNode* l = b.node("Opacity");
  ASSERT_NE(l, nullptr);
  const ui::Vec2 p = Bench::centre(*l);
  b.frames({{d::move_to(p), d::press(p)}, {d::move_to({p.x + 20.0f, p.y})}, {d::move_to({p.x + 40.0f, p.y})}});
  EXPECT_FLOAT_EQ(b.brush().opacity, 0.7f);
  b.frames({{d::move_to({p.x - 200.0f, p.y})}, {d::release({p.x - 200.0f, p.y})}});
  EXPECT_FLOAT_EQ(b.brush().opacity, 0.0f);
  const std::size_t drags = std::ranges::count_if(b.sent, [](const std::string& s) {
    return s.starts_with("tools.setBrush") && s.find("\"coalesce\":\"brush-ui:") != std::string::npos;
  });
  EXPECT_GE(drags, 2u) << "every change of the drag carries the gesture's key";
}

// The open Mode list steps one mode per arrow press: Normal, Dissolve, Darken, Multiply.
TEST(OptionsBar, TheModeDropdownSetsTheBrushBlendMode) {
  Bench b(ThemeKind::ProMedium);
  const ui::AccessNode* mode = b.node("Mode");
  ASSERT_NE(mode, nullptr);
  const ui::AccessNode* button = b.node("Normal", std::size_t(mode - b.access.data()));
  ASSERT_NE(button, nullptr);
  b.click(Bench::centre(*button));
  for (int i = 0; i < 3; ++i) b.frames({{d::key_down(ui::Key::ArrowDown), d::key_up(ui::Key::ArrowDown)}});
  EXPECT_EQ(b.brush().mode, BlendMode::Multiply);
  EXPECT_TRUE(b.sent.back().starts_with(R"(tools.setBrush {"brush":{"mode":"Multiply"},"coalesce":"brush-ui:)")) << b.sent.back();
}

// The selection-mode buttons: one drawn selected; a click on "minus" makes Subtract the
// mode the marquee then sends.
TEST(OptionsBar, SelectionModeButtonsSetTheModeTheMarqueeSends) {
  Bench b(ThemeKind::ProMedium, Tool::RectMarquee);
  b.app->ui.selection_mode = 3;
  b.frame();
  for (std::string_view l : {"New selection", "Add to selection", "Subtract from selection", "Intersect with selection"})
    EXPECT_EQ(b.node(l)->selected, l == "Intersect with selection") << l;
  // Subtracting needs a selection to subtract from.
  ASSERT_TRUE(b.app->session->execute("select.rect", json::Object{{"x", 0}, {"y", 0}, {"width", 50}, {"height", 30}}));
  b.click(Bench::centre(*b.node("Subtract from selection")));
  EXPECT_EQ(b.app->ui.selection_mode, 2);
  EXPECT_TRUE(b.node("Subtract from selection")->selected);
  const ui::Vec2 c = b.canvas_centre();
  b.frames({{d::move_to(c), d::press(c)},
            {d::move_to({c.x + 20.0f, c.y + 10.0f})},
            {d::move_to({c.x + 40.0f, c.y + 20.0f})},
            {d::release({c.x + 40.0f, c.y + 20.0f})}});
  ASSERT_TRUE(std::ranges::any_of(b.sent, [](const std::string& s) {
    return s.starts_with("select.rect ") && s.find(R"("mode":"subtract")") != std::string::npos;
  }));
}

// The tool button's secondary click opens the reset menu; "Reset Tool" puts the tool's
// options and the selection mode back.
TEST(OptionsBar, TheToolButtonMenuResetsTheTool) {
  Bench b(ThemeKind::ProMedium, Tool::RectMarquee);
  b.app->ui.tool_options.feather = 12.0f;
  b.app->ui.selection_mode = 1;
  b.frame();
  b.click(Bench::centre(*b.node("Rectangular Marquee Tool")), ui::PointerButton::Secondary);
  const ui::AccessNode* reset = b.node("Reset Tool");
  ASSERT_NE(reset, nullptr);
  b.click(Bench::centre(*reset));
  EXPECT_EQ(b.app->ui.tool_options.feather, 0.0f);
  EXPECT_EQ(b.app->ui.selection_mode, 0);
  EXPECT_EQ(b.node("Reset Tool"), nullptr) << "the menu closed";
  // On a brush tool the reset is the session's brush, the one strokes paint with: one
  // "tools.setBrush" back to a new session's brush.
  b.app->ui.tool = Tool::Brush;
  ASSERT_TRUE(b.app->run("tools.setBrush", json::Object{{"size", 90}, {"hardness", 0.25}}));
  b.frame();
  b.sent.clear();
  b.click(Bench::centre(*b.node("Brush Tool")), ui::PointerButton::Secondary);
  b.click(Bench::centre(*b.node("Reset Tool")));
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_TRUE(b.sent[0].starts_with("tools.setBrush {\"brush\":")) << b.sent[0];
  EXPECT_EQ(b.brush().size, BrushToolState::initial().brush.size);
  EXPECT_EQ(b.brush().hardness, BrushToolState::initial().brush.hardness);
}

// The Move row's align buttons show a failed command's error on the status line.
TEST(OptionsBar, TheMoveRowsAlignButtonsReportTheirCommandsError) {
  Bench b(ThemeKind::ProMedium, Tool::Move);
  ASSERT_TRUE(b.app->run("select.all", json::Object{}));
  b.app->seams.delete_layer_prompt = [](BrevantoApp&, std::string_view cmd, const json::Value&) -> Intercepted {
    if (cmd.starts_with("layer.align.")) return CommandResult(std::unexpected(std::string("cannot align: ") + std::string(cmd)));
    return std::nullopt;
  };
  b.frame();
  const ui::AccessNode* left = b.node("Align left edges");
  ASSERT_NE(left, nullptr);
  ASSERT_TRUE(left->enabled);
  b.click(Bench::centre(*left));
  EXPECT_EQ(b.app->ui.status, "cannot align: layer.align.leftEdges");
  EXPECT_TRUE(b.app->ui.status_is_error);
}

// A Free Transform session takes the bar over after the leading group; the document area
// stays where it was.
TEST(OptionsBar, TheTransformRowShowsInTheBarWithoutMovingTheDocument) {
  Bench b(ThemeKind::ProMedium);
  Document doc = *b.app->session->docs[0].doc;
  doc.layers.back().content.get<LayerContent::Raster>().fill_rect(Rect{10, 10, 20, 20}, from_rgba(kRgba8, {0, 0, 1, 1}));
  b.app->session->docs[0].doc = std::make_shared<const Document>(std::move(doc));
  const ui::Rect before = b.app->canvas_rect;
  ASSERT_FALSE(transform_tool::begin(*b.app));
  b.frame();
  EXPECT_NE(b.node("Brush Tool"), nullptr) << "the leading group stays";
  EXPECT_NE(b.node("Commit transform"), nullptr);
  EXPECT_EQ(b.node("Flow"), nullptr) << "the brush row gives way";
  EXPECT_EQ(b.app->canvas_rect, before);
  b.click(Bench::centre(*b.node("Cancel transform")));
  EXPECT_FALSE(b.app->ui.transform);
  EXPECT_NE(b.node("Flow"), nullptr);
}

// In warp mode the row shows the split buttons, the grid list, the style list and the
// style fields, and at its end reset and the switch: a split button chooses its split and
// a second click clears it; the grid list runs "Warp Grid" on the session's warp; the style
// fields stay off until a named style is chosen; reset and the switch drop the split.
TEST(OptionsBar, TheWarpRowEditsTheSessionsWarp) {
  Bench b(ThemeKind::ProMedium);
  Document doc = *b.app->session->docs[0].doc;
  doc.layers.back().content.get<LayerContent::Raster>().fill_rect(Rect{10, 10, 40, 40}, from_rgba(kRgba8, {0, 0, 1, 1}));
  b.app->session->docs[0].doc = std::make_shared<const Document>(std::move(doc));
  ASSERT_FALSE(transform_tool::begin_warp(*b.app));
  b.frame();
  ASSERT_NE(b.node("Commit warp"), nullptr);
  ASSERT_NE(b.node("Cancel warp (Esc)"), nullptr);
  const ui::AccessNode* vertical = b.node("Split Warp Vertically");
  ASSERT_NE(vertical, nullptr);
  b.click(Bench::centre(*vertical));
  EXPECT_EQ(b.app->transform_preview->split_mode, transform_tool::SplitKind::Vertical);
  b.click(Bench::centre(*b.node("Split Warp Vertically")));
  EXPECT_EQ(b.app->transform_preview->split_mode, transform_tool::SplitKind::Off);
  // The grid: Default, one step down the open list gives 3 x 3.
  b.click(Bench::centre(*b.node("Default")));
  b.frames({{d::key_down(ui::Key::ArrowDown), d::key_up(ui::Key::ArrowDown)}});
  std::optional<Warp> w = transform_tool::session_warp(*b.app->ui.transform);
  ASSERT_TRUE(w && w->mesh);
  EXPECT_EQ(transform_tool::warp_grid_key(*w), "3");
  b.click(Bench::centre(*b.node("3 x 3")));  // closes the list
  // Reset: one patch again; the switch leaves warp mode and comes back.
  b.app->transform_preview->split_mode = transform_tool::SplitKind::Crosswise;
  b.click(Bench::centre(*b.node("Reset")));
  w = transform_tool::session_warp(*b.app->ui.transform);
  ASSERT_TRUE(w && w->mesh);
  EXPECT_EQ(transform_tool::warp_grid_key(*w), "default");
  EXPECT_EQ(b.app->transform_preview->split_mode, transform_tool::SplitKind::Off);
  b.click(Bench::centre(*b.node("Switch between free transform and warp modes")));
  EXPECT_FALSE(b.app->ui.transform->warp);
  b.frame();
  EXPECT_NE(b.node("Commit transform"), nullptr);
  b.click(Bench::centre(*b.node("Switch between free transform and warp modes")));
  EXPECT_TRUE(b.app->ui.transform->warp);
}

// The marquee style resets both sizes: 64 for Fixed Size, 1 for Fixed Ratio (one option
// per arrow press in the open list: Normal, Fixed Ratio, Fixed Size).
TEST(OptionsBar, TheMarqueeStyleResetsWidthAndHeight) {
  Bench b(ThemeKind::ProMedium, Tool::RectMarquee);
  b.app->ui.tool_options.marquee_width = 7.0f;
  b.frame();
  const ui::AccessNode* style = b.node("Style");
  ASSERT_NE(style, nullptr);
  b.click(Bench::centre(*b.node("Normal", std::size_t(style - b.access.data()))));
  b.frames({{d::key_down(ui::Key::ArrowDown), d::key_up(ui::Key::ArrowDown)}});
  EXPECT_EQ(b.app->ui.tool_options.marquee_style, "fixedRatio");
  EXPECT_EQ(b.app->ui.tool_options.marquee_width, 1.0f);
  b.frames({{d::key_down(ui::Key::ArrowDown), d::key_up(ui::Key::ArrowDown)}});
  EXPECT_EQ(b.app->ui.tool_options.marquee_style, "fixedSize");
  EXPECT_EQ(b.app->ui.tool_options.marquee_width, 64.0f);
  EXPECT_EQ(b.app->ui.tool_options.marquee_height, 64.0f);
}

// The view rows change the active view: the Rotate View angle is normalised into
// (-180, 180]; the Hand Tool's 100% sets the zoom and Fill Screen fills the canvas.
TEST(OptionsBar, TheViewRowsChangeTheActiveView) {
  Bench b(ThemeKind::ProMedium, Tool::RotateView);
  for (const auto& [typed, want] : {std::pair{"-180", 180.0f}, {"180", 180.0f}, {"-90", -90.0f}}) {
    b.type_into("Angle", typed);
    EXPECT_EQ(b.app->ui.views[0].rotation, want) << typed;
  }
  b.click(Bench::centre(*b.node("Reset View")));
  EXPECT_EQ(b.app->ui.views[0].rotation, 0.0f);
  b.app->ui.tool = Tool::Hand;
  b.frame();
  b.app->ui.views[0].zoom = 3.0f;
  b.click(Bench::centre(*b.node("100%")));
  EXPECT_EQ(b.app->ui.views[0].zoom, 1.0f);
  // The canvas fills its area with the small document at once.
  b.click(Bench::centre(*b.node("Fill Screen")));
  EXPECT_GT(b.app->ui.views[0].zoom, 2.0f);
}

// The Polygonal Lasso shows how to close once it has placed a point, and nothing before.
TEST(OptionsBar, ThePolygonalLassoHintFollowsItsPoints) {
  Bench b(ThemeKind::ProMedium, Tool::PolygonLasso);
  EXPECT_EQ(b.node("Click the first point"), nullptr);
  b.click(b.canvas_centre());
  EXPECT_NE(b.node("Click the first point or press"), nullptr);
}

// Select Subject: an answer {"changed": false} shows the nothing-found text, not as an
// error; a failure (here a render the compositor refused) is not called "nothing found",
// and a change adds nothing.
TEST(OptionsBar, SelectSubjectReportsNothingFoundButNotAFailure) {
  Bench b(ThemeKind::Studio, Tool::MagicWand);
  std::optional<CommandResult> answer;
  b.app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view cmd, const json::Value&) -> Intercepted {
    if (cmd == "select.subject" && answer) return *answer;
    return std::nullopt;
  };
  const ui::AccessNode* button = b.node("Select Subject");
  ASSERT_NE(button, nullptr);
  const ui::Vec2 at = Bench::centre(*button);
  const std::string nothing = "No subject found — try Object Selection or the Lasso";
  // A failure is the command's own error, which the application's road reports; the bar
  // adds nothing to it.
  answer = CommandResult(std::unexpected(std::string("layer groups are nested more than 100 deep")));
  b.app->ui.status = "kept";
  b.click(at);
  EXPECT_EQ(b.app->ui.status, "kept");
  answer = json::Value(json::Object{{"changed", true}});
  b.app->ui.status = "kept";
  b.click(at);
  EXPECT_EQ(b.app->ui.status, "kept");
  answer = json::Value(json::Object{{"changed", false}});
  b.click(at);
  EXPECT_EQ(b.app->ui.status, nothing);
  EXPECT_FALSE(b.app->ui.status_is_error);
}

// Select Subject from a tool's button runs as a job when background jobs are on: the
// nothing-found text comes when the job ends without a change, not before, and is the
// button's tool's own.
TEST(OptionsBar, SelectSubjectAsAJobReportsNothingFoundWhenItEnds) {
  const struct {
    Tool tool;
    std::string_view nothing;
  } cases[] = {
      {Tool::MagicWand, "No subject found — try Object Selection or the Lasso"},
      {Tool::ObjectSelection, "No subject found — try a rectangle around the object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(label(c.tool)));
    // An empty layer: nothing to find.
    Bench b(ThemeKind::Studio, c.tool);
    b.app->background_jobs = true;
    // Press and release without the quiet frames a click ends with: only a later frame's
    // tick takes a finished job in, so the job the release starts is still listed here
    // however soon its work on the empty layer ends.
    const ui::Vec2 at = Bench::centre(*b.node("Select Subject"));
    b.frame({d::move_to(at), d::press(at)});
    b.frame({d::release(at)});
    ASSERT_EQ(b.app->session->jobs->running.size(), 1u) << "Select Subject started no job";
    EXPECT_NE(b.app->ui.status, c.nothing) << "reported before the job ended";
    jobs_ui::finish_active_document_jobs(*b.app);
    jobs_ui::tick(*b.app, b.ctx);
    EXPECT_EQ(b.app->ui.status, c.nothing);
    EXPECT_FALSE(b.app->ui.status_is_error);
    EXPECT_TRUE(b.app->jobs.nothing_found.empty());
  }
}

// The smart selection tools' rows: Quick Selection after the brush lead-in (its chip sets
// the stroke's size), Object Selection without one; each Select Subject button shows its
// own tool's nothing-found text, and a check box edits what the next stroke sends.
TEST(OptionsBar, TheSmartSelectionRowsShowTheirControlsAndTheirOwnNothingFoundText) {
  // The hint names the Option key as this platform's shortcut texts do ("Alt").
  const std::string subtract = shortcuts::platform_text("Alt") + " to subtract";
  const struct {
    Tool tool;
    std::vector<std::string_view> labels;
    std::string_view nothing;
  } cases[] = {
      {Tool::QuickSelection,
       {"Brush Preset picker", "New selection", "Add to selection", "Subtract from selection", "Sample All Layers",
        "Enhance Edge", subtract, "Select Subject"},
       "No subject found — try Object Selection or the Lasso"},
      {Tool::ObjectSelection,
       {"Sample All Layers", "Drag a rectangle around the object", "Select Subject"},
       "No subject found — try a rectangle around the object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(label(c.tool)));
    Bench b(ThemeKind::Studio, c.tool);
    std::size_t from = 0;
    for (std::string_view l : c.labels) {
      const ui::AccessNode* n = b.node(l, from);
      ASSERT_NE(n, nullptr) << l;
      from = std::size_t(n - b.access.data()) + 1;
    }
    if (c.tool == Tool::ObjectSelection) EXPECT_EQ(b.node("Brush Preset picker"), nullptr);
    // The Quick Selection has New, Add and Subtract but no Intersect; a click on Subtract is
    // the mode its next stroke sends.
    EXPECT_EQ(b.node("Intersect with selection"), nullptr);
    if (c.tool == Tool::QuickSelection) {
      EXPECT_EQ(subtract, "Alt to subtract");
      b.click(Bench::centre(*b.node("Subtract from selection")));
      EXPECT_EQ(b.app->ui.selection_mode, 2);
      EXPECT_TRUE(b.node("Subtract from selection")->selected);
      const std::array<double, 3> point{4.0, 5.0, 1.0};
      EXPECT_EQ(json::write_compact(*smart_select::quick_params(*b.app, std::span(&point, 1), {}).find("mode")),
                "\"subtract\"");
      b.click(Bench::centre(*b.node("New selection")));
      EXPECT_EQ(b.app->ui.selection_mode, 0);
    }
    EXPECT_EQ(b.node("Enhance Edge") != nullptr, c.tool == Tool::QuickSelection);
    std::optional<CommandResult> answer = json::Value(json::Object{{"changed", false}});
    b.app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view cmd, const json::Value& p) -> Intercepted {
      b.sent.push_back(std::string(cmd) + " " + json::write_compact(p));
      if (cmd == "select.subject") return answer;
      return std::nullopt;
    };
    b.click(Bench::centre(*b.node("Select Subject")));
    ASSERT_FALSE(b.sent.empty());
    EXPECT_EQ(b.sent.back(), "select.subject {}");
    EXPECT_EQ(b.app->ui.status, c.nothing);
    EXPECT_FALSE(b.app->ui.status_is_error);
    // A failure is not called "nothing found".
    answer = CommandResult(std::unexpected(std::string("refused")));
    b.app->ui.status = "kept";
    b.click(Bench::centre(*b.node("Select Subject")));
    EXPECT_EQ(b.app->ui.status, "kept");
    // Sample All Layers clicked in the row is what the tool sends next.
    EXPECT_FALSE(b.app->ui.tool_options.sample_all_layers);
    b.click(Bench::centre(*b.node("Sample All Layers")));
    EXPECT_TRUE(b.app->ui.tool_options.sample_all_layers);
  }
  Bench q(ThemeKind::Studio, Tool::QuickSelection);
  q.click(Bench::centre(*q.node("Enhance Edge")));
  EXPECT_TRUE(q.app->ui.tool_options.enhance_edge);
  const std::array<double, 3> point{4.0, 5.0, 1.0};
  EXPECT_EQ(json::write_compact(*smart_select::quick_params(*q.app, std::span(&point, 1), {}).find("enhanceEdge")),
            "true");
}

TEST(BrushChip, ThePreviewDiscsFollowTheHardness) {
  // Hard brushes: a solid disc of radius 7 (every disc unfaded).
  for (float h : {1.0f, 0.99f}) {
    const auto discs = chip_discs(h);
    EXPECT_FLOAT_EQ(discs[0].radius, 7.0f);
    EXPECT_TRUE(std::ranges::all_of(discs, [](const ChipDisc& c) { return c.fade == 1.0f; })) << h;
  }
  const auto graded = chip_discs(0.98f);
  EXPECT_FLOAT_EQ(graded[0].fade, 0.0f);
  EXPECT_FLOAT_EQ(graded[8].fade, 1.0f);
  // Hardness 0 counts as 0.05: a core of 0.35, still reaching 7.
  const auto soft = chip_discs(0.0f);
  EXPECT_FLOAT_EQ(soft[8].radius, 0.35f);
  EXPECT_FLOAT_EQ(soft[0].radius, 7.0f);
  EXPECT_EQ(chip_size_text(12.5f), "13");
  EXPECT_EQ(chip_size_text(0.4f), "0");
}

TEST(BrushChip, ClickingTwiceClosesThePickerAndForgetsItsEdit) {
  Bench b(ThemeKind::ProMedium);
  const ui::Vec2 chip = Bench::centre(*b.node("Brush Preset picker"));
  b.click(chip);
  ASSERT_TRUE(brush_picker(b.ctx).open);
  brush_picker(b.ctx).pending_edit = true;
  b.click(chip);
  EXPECT_FALSE(brush_picker(b.ctx).open);
  EXPECT_FALSE(brush_picker(b.ctx).pending_edit);
}

// Escape or Enter closes the open picker; while a preset's name is being typed the keys
// belong to the name and the picker stays open. The picker's size is a persisted entry of
// the toolkit's memory: a first opening writes 300 x 420, a stored 100 x 100 opens at the
// smallest size, 230 x 170.
TEST(BrushChip, TheKeysCloseThePickerButNotWhileANameIsTypedAndItsSizeIsKept) {
  Bench b(ThemeKind::ProMedium);
  b.screen = {1200.0f, 800.0f};
  // Opened as a secondary click on the canvas opens it.
  const auto open = [&] {
    ASSERT_TRUE(paint_mouse::open_picker(*b.app, b.ctx, Tool::Brush, false, {300.0f, 200.0f}));
    b.frames({});
  };
  const ui::Id size_id = ui::Id::from_salt(paint_mouse::kPickerSizeSalt);
  ASSERT_EQ(b.ctx.memory().get_persisted<paint_mouse::BrushPickerSize>(size_id), nullptr);
  const auto press = [&](ui::Key k) { b.frames({{d::key_down(k)}, {d::key_up(k)}}); };
  for (const ui::Key k : {ui::Key::Escape, ui::Key::Enter}) {
    open();
    ASSERT_TRUE(brush_picker(b.ctx).open);
    press(k);
    EXPECT_FALSE(brush_picker(b.ctx).open) << int(k);
  }
  const paint_mouse::BrushPickerSize* kept = b.ctx.memory().get_persisted<paint_mouse::BrushPickerSize>(size_id);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, (paint_mouse::BrushPickerSize{300.0f, 420.0f}));
  // A name being typed: the keys leave the picker open.
  for (const ui::Key k : {ui::Key::Escape, ui::Key::Enter}) {
    open();
    ASSERT_TRUE(brush_picker(b.ctx).open);
    brushes_tab::picker_state(b.ctx).rename = brushes_tab::RenameState{"Brush 1", {}, "Brush 1", false};
    b.frame({d::key_down(k)});
    EXPECT_TRUE(brush_picker(b.ctx).open) << int(k);
    b.frame({d::key_up(k)});
    brushes_tab::picker_state(b.ctx).rename.reset();
    press(ui::Key::Escape);
    EXPECT_FALSE(brush_picker(b.ctx).open);
  }
  b.ctx.memory().insert_persisted(size_id, paint_mouse::BrushPickerSize{100.0f, 100.0f});
  open();
  ASSERT_TRUE(brush_picker(b.ctx).open);
  EXPECT_EQ(*b.ctx.memory().get_persisted<paint_mouse::BrushPickerSize>(size_id),
            (paint_mouse::BrushPickerSize{230.0f, 170.0f}));
}

// The Eyedropper's row: its controls in order, a stored size none of the seven offered
// shown as "—" and kept, and the ring switch written straight into the tool options
// without a command.
TEST(OptionsBar, TheEyedropperRowEditsTheToolOptionsDirectly) {
  Bench b(ThemeKind::ProMedium, Tool::Eyedropper);
  std::size_t from = 0;
  for (std::string_view l : {"Sample Size:", "Point Sample", "Sample:", "All Layers", "Show Sampling Ring",
                             "Click to sample the foreground colour"}) {
    const ui::AccessNode* n = b.node(l, from);
    ASSERT_NE(n, nullptr) << l;
    from = std::size_t(n - b.access.data()) + 1;
  }
  b.app->ui.tool_options.eyedropper_size = 7;
  b.frames({{}});
  EXPECT_NE(b.node("\u2014"), nullptr);
  EXPECT_EQ(b.node("Point Sample"), nullptr);
  EXPECT_EQ(b.app->ui.tool_options.eyedropper_size, 7u);
  b.sent.clear();
  b.click(Bench::centre(*b.node("Show Sampling Ring")));
  EXPECT_FALSE(b.app->ui.tool_options.eyedropper_ring);
  EXPECT_TRUE(b.sent.empty());
}

// The sampling buttons show the option's value exactly (none for a value of another
// spelling) and a click sets it; the Magic Eraser's fields edit the options the click sends.
TEST(OptionsBar, TheEraserRowsEditTheirToolOptions) {
  Bench b(ThemeKind::ProMedium, Tool::BackgroundEraser);
  const auto selected = [&b](std::string_view l) {
    const ui::AccessNode* n = b.node(l);
    return n != nullptr && n->selected;
  };
  EXPECT_TRUE(selected("Sampling: Continuous"));
  b.app->ui.tool_options.bg_sampling = "Once";
  b.frames({{}});
  for (std::string_view l : {"Sampling: Continuous", "Sampling: Once", "Sampling: Background Swatch"})
    EXPECT_FALSE(selected(l)) << l;
  b.click(Bench::centre(*b.node("Sampling: Background Swatch")));
  EXPECT_EQ(b.app->ui.tool_options.bg_sampling, "backgroundSwatch");
  EXPECT_TRUE(selected("Sampling: Background Swatch"));
  b.click(Bench::centre(*b.node("Protect Foreground Color")));
  EXPECT_TRUE(b.app->ui.tool_options.bg_protect_fg);
  b.type_into("Tolerance", "12");
  EXPECT_EQ(b.app->ui.tool_options.bg_tolerance, 12.0f);

  Bench m(ThemeKind::ProMedium, Tool::MagicEraser);
  m.type_into("Opacity", "0");
  EXPECT_EQ(m.app->ui.tool_options.magic_eraser_opacity, 1.0f);
  m.type_into("Tolerance", "300");
  EXPECT_EQ(m.app->ui.tool_options.tolerance, 255.0f);
  m.click(Bench::centre(*m.node("Contiguous")));
  EXPECT_FALSE(m.app->ui.tool_options.contiguous);
  EXPECT_TRUE(m.sent.empty());
}


// The node of a role with exactly this label.
const ui::AccessNode* exact(const Bench& b, ui::Role role, std::string_view label) {
  for (const ui::AccessNode& n : b.access)
    if (n.role == role && n.label == label) return &n;
  return nullptr;
}

// The pending crop frame's width over its height.
double frame_ratio(const Bench& b) {
  const auto& box = crop_ui::state_of(b.app->canvas.tools).box;
  return box ? ((*box)[2] - (*box)[0]) / ((*box)[3] - (*box)[1]) : 0.0;
}

// W x H x Resolution: lengths typed into the Width and Height fields are normalised when
// the field loses the focus (a bare number keeps the unit, arithmetic is evaluated, text
// that does not read keeps the value), and the frame takes the typed ratio.
TEST(OptionsBar, TheCropSizeFieldsNormaliseWhatIsTypedAndTheFrameFollows) {
  Bench b(ThemeKind::ProMedium, Tool::Crop);
  ToolOptions& o = b.app->ui.tool_options;
  o.crop_ratio = "whr";
  b.frames({{}});
  auto type = [&](std::string_view field, std::string text) {
    const ui::AccessNode* f = exact(b, ui::Role::TextInput, field);
    ASSERT_NE(f, nullptr) << field;
    b.click(Bench::centre(*f));
    b.frames({{d::key_down(ui::Key::A, ui::Modifiers::ctrl_only()), d::key_up(ui::Key::A, ui::Modifiers::ctrl_only())},
              {d::text(std::move(text))},
              {d::key_down(ui::Key::Enter), d::key_up(ui::Key::Enter)}});
  };
  type("Width", "4in");
  type("Height", "5 IN");
  EXPECT_EQ(o.crop_width, "4 in");
  EXPECT_EQ(o.crop_height, "5 in");
  EXPECT_NEAR(frame_ratio(b), 0.8, 1e-9);
  EXPECT_EQ(exact(b, ui::Role::Button, "4 : 5 (8 : 10)"), nullptr) << "the list is closed";
  type("Width", "2*3");
  EXPECT_EQ(o.crop_width, "6 in");
  EXPECT_NEAR(frame_ratio(b), 1.2, 1e-9);
  type("Height", "tall");
  EXPECT_EQ(o.crop_height, "5 in");
  type("Resolution", "300");
  EXPECT_EQ(o.crop_resolution, "300");
  // The swap button exchanges the texts; Clear empties the three.
  const ui::AccessNode* swap = b.node("Swaps height and width");
  ASSERT_NE(swap, nullptr);
  b.click(Bench::centre(*swap));
  EXPECT_EQ(o.crop_width, "5 in");
  EXPECT_EQ(o.crop_height, "6 in");
  EXPECT_NEAR(frame_ratio(b), 5.0 / 6.0, 1e-9);
  b.click(Bench::centre(*b.node("Clear")));
  EXPECT_EQ(o.crop_width, "");
  EXPECT_EQ(o.crop_height, "");
  EXPECT_EQ(o.crop_resolution, "");
  EXPECT_EQ(o.crop_ratio, "whr");
}

// The ratio dropdown: a ratio sets the free pair and fits the frame; a built-in size fills
// the fields and the closed box names it; Front Image copies the document's size; the list
// highlights the choice.
TEST(OptionsBar, TheCropRatioDropdownChoosesRatiosSizesAndTheFrontImage) {
  Bench b(ThemeKind::ProMedium, Tool::Crop);
  b.screen = {1000.0f, 700.0f};  // room for the whole list
  ToolOptions& o = b.app->ui.tool_options;
  auto pick = [&](std::string_view closed, std::string_view row) {
    const ui::AccessNode* box = exact(b, ui::Role::Button, closed);
    ASSERT_NE(box, nullptr) << closed;
    b.click(Bench::centre(*box));
    const ui::AccessNode* r = exact(b, ui::Role::Button, row);
    ASSERT_NE(r, nullptr) << row;
    b.click(Bench::centre(*r));
  };
  pick("Ratio", "4 : 5 (8 : 10)");
  EXPECT_EQ(o.crop_ratio, "4:5");
  EXPECT_EQ(o.crop_custom_ratio_width, 4.0f);
  EXPECT_EQ(o.crop_custom_ratio_height, 5.0f);
  EXPECT_NEAR(frame_ratio(b), 0.8, 1e-9);
  pick("4 : 5 (8 : 10)", "8.5 x 11 in 300 ppi");
  EXPECT_EQ(o.crop_ratio, "whr");
  EXPECT_EQ(o.crop_width, "8.5 in");
  EXPECT_EQ(o.crop_height, "11 in");
  EXPECT_EQ(o.crop_resolution, "300");
  EXPECT_EQ(o.crop_resolution_unit, "px/in");
  EXPECT_NEAR(frame_ratio(b), 8.5 / 11.0, 1e-9);
  ASSERT_NE(exact(b, ui::Role::TextInput, "Width"), nullptr) << "W x H x Resolution shows the size fields";
  // Only "W x H x Resolution" is highlighted in the open list.
  b.click(Bench::centre(*exact(b, ui::Role::Button, "8.5 x 11 in 300 ppi")));
  EXPECT_TRUE(exact(b, ui::Role::Button, "W x H x Resolution")->selected);
  EXPECT_FALSE(exact(b, ui::Role::Button, "Front Image")->selected);
  b.click(Bench::centre(*exact(b, ui::Role::Button, "Front Image")));
  EXPECT_EQ(o.crop_width, "60 px");
  EXPECT_EQ(o.crop_height, "40 px");
  EXPECT_EQ(o.crop_resolution, "72");
  EXPECT_NE(exact(b, ui::Role::Button, "W x H x Resolution"), nullptr) << "the closed box";
  pick("W x H x Resolution", "Original Ratio");
  EXPECT_EQ(o.crop_ratio, "original");
  EXPECT_EQ(o.crop_custom_ratio_width, 0.0f);
  EXPECT_NEAR(frame_ratio(b), 1.5, 1e-9);
  // New Crop Preset… is disabled for the original ratio; with 16:9 it opens one dialog
  // with the proposed name.
  o.crop_ratio = "16:9";
  b.frames({{}});
  pick("16 : 9", "New Crop Preset…");
  ASSERT_EQ(b.app->ui.dialogs.size(), 1u);
  EXPECT_EQ(*b.app->ui.dialogs[0].fields.at("name").if_string(), "16 : 9");
  pick("16 : 9", "New Crop Preset…");
  EXPECT_EQ(b.app->ui.dialogs.size(), 1u);
}

// The shield options popup edits the shield and mode switches; "Custom…" asks for the Color
// Picker with the shield as its target, whose answer becomes the custom colour.
TEST(OptionsBar, TheCropShieldPopupEditsTheShieldAndPicksItsColour) {
  Bench b(ThemeKind::ProMedium, Tool::Crop);
  b.screen = {1000.0f, 700.0f};
  CropShield& sh = b.app->ui.tool_options.crop_shield;
  const ui::AccessNode* button = b.node("Set additional Crop options");
  ASSERT_NE(button, nullptr);
  b.click(Bench::centre(*button));
  ASSERT_NE(b.node("Use Classic Mode"), nullptr) << "the popup is open";
  b.click(Bench::centre(*b.node("Enable Crop Shield")));
  EXPECT_FALSE(sh.enabled);
  b.click(Bench::centre(*b.node("Enable Crop Shield")));
  EXPECT_TRUE(sh.enabled);
  b.click(Bench::centre(*b.node("Show Cropped Area")));
  EXPECT_FALSE(sh.show_cropped_area);
  // The opacity row's field is the first text field after the colour choice.
  b.type_into("Custom…", "40");
  EXPECT_EQ(sh.opacity, 40.0f);
  b.click(Bench::centre(*b.node("Auto Adjust Opacity")));
  EXPECT_FALSE(sh.auto_adjust);
  // Classic mode shows the cropped area, checked and locked.
  b.click(Bench::centre(*b.node("Use Classic Mode")));
  EXPECT_TRUE(sh.classic_mode);
  const ui::AccessNode* shown = b.node("Show Cropped Area");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->value, "true");
  EXPECT_FALSE(shown->enabled);
  b.click(Bench::centre(*b.node("Custom…")));
  EXPECT_EQ(sh.color, "custom");
  ASSERT_EQ(b.app->ui.dialogs.size(), 1u) << "the Color Picker";
  const json::Object& f = b.app->ui.dialogs[0].fields;
  EXPECT_EQ(*f.at("__colorPicker").if_string(), "cropShield");
  EXPECT_EQ(*f.at("__label").if_string(), "Color Picker (Crop Shield Color)");
  // The picker's answers: a colour rounds into bytes; anything else changes nothing.
  ASSERT_TRUE(crop_shield::set_custom_color(*b.app, "#FF8001"));
  EXPECT_EQ(sh.custom_color, (std::array<std::uint8_t, 3>{255, 128, 1}));
  const CropShield before = sh;
  const auto bad = crop_shield::set_custom_color(*b.app, "mauve");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not a colour: mauve");
  EXPECT_EQ(sh, before);
}

// The overlay menu: a new kind resets the orientation, the same kind keeps it; the show
// modes; Cycle Overlay; Cycle Orientation only for the triangle and the spiral. The
// Straighten button arms and disarms the line.
TEST(OptionsBar, TheCropOverlayMenuAndTheStraightenButton) {
  Bench b(ThemeKind::ProMedium, Tool::Crop);
  b.screen = {1000.0f, 700.0f};
  ToolOptions& o = b.app->ui.tool_options;
  auto choose = [&](std::string_view entry) {
    const ui::AccessNode* button = b.node("Set the overlay options for the Crop tool");
    ASSERT_NE(button, nullptr);
    b.click(Bench::centre(*button));
    const ui::AccessNode* e = b.node(entry);
    ASSERT_NE(e, nullptr) << entry;
    b.click(Bench::centre(*e));
  };
  o.crop_overlay = CropOverlay::GoldenSpiral;
  o.crop_overlay_orientation = 3;
  b.frames({{}});
  EXPECT_NE(b.node("Set the overlay options for the Crop tool  (Golden Spiral)"), nullptr);
  choose("\u2714 Golden Spiral");
  EXPECT_EQ(o.crop_overlay, CropOverlay::GoldenSpiral);
  EXPECT_EQ(o.crop_overlay_orientation, 3);
  choose("   Cycle Orientation");
  EXPECT_EQ(o.crop_overlay_orientation, 0);
  choose("   Grid");
  EXPECT_EQ(o.crop_overlay, CropOverlay::Grid);
  EXPECT_EQ(o.crop_overlay_orientation, 0);
  choose("   Always Show Overlay");
  EXPECT_EQ(o.crop_overlay_show, OverlayShow::Always);
  choose("   Cycle Overlay");
  EXPECT_EQ(o.crop_overlay, CropOverlay::Diagonal);
  b.click(Bench::centre(*b.node("Set the overlay options for the Crop tool")));
  EXPECT_FALSE(b.node("   Cycle Orientation")->enabled);
  b.click({900.0f, 650.0f});  // closes the menu
  const auto& crop = crop_ui::state_of(b.app->canvas.tools);
  b.click(Bench::centre(*b.node("Straighten the image by drawing a line on it")));
  EXPECT_TRUE(crop.straighten_armed);
  EXPECT_TRUE(b.node("Straighten the image by drawing a line on it")->selected);
  b.click(Bench::centre(*b.node("Straighten the image by drawing a line on it")));
  EXPECT_FALSE(crop.straighten_armed);
}

}  // namespace options_bar_test
}  // namespace
}  // namespace brevanto::interface::panels
