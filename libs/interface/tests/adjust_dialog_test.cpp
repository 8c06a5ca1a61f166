// The modal adjustment dialog and its simple editors: the editors' fields and what they
// write into the parameter object (driven frame by frame with synthetic input), the
// dialog's record as it opens from the menu road, and, on the headless GPU canvas, its
// live preview, which equals the compositor's render of the engine's own result of the same
// parameters; OK makes one undo step, Cancel none, Preview off shows the document.
#include <gtest/gtest.h>

#include <imgui.h>

#include <array>
#include <cmath>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "interface/dialogs/adjust/adjust_editors.hpp"
#include "interface/dialogs/adjust/adjust_preview.hpp"
#include "interface/tests/job_waits.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/canvas_view.hpp"
#include "interface/display/canvas/damage.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/install.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/dialogs/adjust/tone.hpp"
#include "color/convert.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/tests/driver.hpp"
#include "interface/tests/adjust_rig.hpp"

namespace brevanto::interface {
namespace adjust_dialog_test {

using adjust_editors::Edit;
using namespace ui::driver;

// ---- The editors --------------------------------------------------------------------------


TEST(AdjustEditors, StoredValuesRoundToTheirRangesStep) {
  struct Case {
    double value;
    float min, max;
    double want;
  };
  const Case cases[] = {
      {2.6, -20.0f, 20.0f, 3.0},     {-2.5, -20.0f, 20.0f, -3.0},  {0.126, -0.5f, 0.5f, 0.13},
      {1.234, 0.01f, 9.99f, 1.23},   {2.6, -20.0f, 20.0f, 3.0},    {37.4, -100.0f, 100.0f, 37.0},
      {0.125, 0.0f, 10.0f, 0.13},    {-0.125, 0.0f, 10.0f, -0.13},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(adjust_editors::rounded_for_range(c.value, c.min, c.max), c.want) << c.value;
  // Numbers read with defaults; not-finite values are written as null.
  const json::Value p = json::parse(R"({"a":3,"b":-2.5,"c":"x","d":null,"e":{"f":1},"arr":[1,"x",3.5]})").value();
  EXPECT_EQ(adjust_editors::read_number(p, "a", 9.0f), 3.0f);
  EXPECT_EQ(adjust_editors::read_number(p, "b", 9.0f), -2.5f);
  for (const char* key : {"c", "d", "e", "missing"}) EXPECT_EQ(adjust_editors::read_number(p, key, 9.0f), 9.0f) << key;
  EXPECT_EQ(adjust_editors::read_number(json::Value(json::Array{}), "a", 9.0f), 9.0f);
  EXPECT_EQ(adjust_editors::nums<4>(p, "arr", {10.0f, 20.0f, 30.0f, 40.0f}),
            (std::array<float, 4>{1.0f, 20.0f, 3.5f, 40.0f}));
  EXPECT_EQ(adjust_editors::nums<2>(p, "a", {10.0f, 20.0f}), (std::array<float, 2>{10.0f, 20.0f}));
  json::Value w = json::Object{};
  adjust_editors::write_number(w, "x", std::nan(""));
  adjust_editors::write_number(w, "y", 0.5);
  EXPECT_EQ(json::write_compact(w), R"({"x":null,"y":0.5})");
}

// Each editor's rows with what they show for missing, malformed and out-of-range values;
// drawing writes nothing.
TEST(AdjustEditors, EachSimpleEditorShowsItsRowsAndWritesNothingUntilUsed) {
  struct Case {
    const char* kind;
    const char* params;
    std::vector<std::string> shown;
    int checkboxes;
  };
  const Case cases[] = {
      {"brightnessContrast", "null", {"0", "0"}, 1},
      {"brightnessContrast", R"({"brightness":200,"contrast":-80,"legacy":true})", {"150", "-80"}, 1},
      {"brightnessContrast", R"({"contrast":-80,"legacy":1})", {"0", "-50"}, 1},
      {"exposure", "[]", {"0", "0", "1"}, 0},
      {"exposure", R"({"exposure":"bright","offset":{"x":1},"gamma":0.004})", {"0", "0", "0.01"}, 0},
      {"vibrance", "{}", {"0", "0"}, 0},
      {"posterize", "{}", {"4"}, 0},
      {"posterize", R"({"levels":1})", {"2"}, 0},
      {"posterize", R"({"levels":300})", {"255"}, 0},
      {"threshold", R"({"level":0})", {"1"}, 0},
      {"invert", "{}", {}, 0},
      {"selectiveColor", "{}", {}, 0},
  };
  for (const Case& c : cases) {
    const json::Value given = json::parse(c.params).value();
    EditorHost h(c.kind, given);
    EXPECT_EQ(h.slider_values(), c.shown) << c.kind << " " << c.params;
    EXPECT_EQ(int(h.nodes(ui::Role::CheckBox).size()), c.checkboxes) << c.kind;
    EXPECT_EQ(h.last, (Edit{false, false})) << c.kind;
    // Not an object: an empty one; otherwise unchanged.
    EXPECT_EQ(h.params, given.is_object() ? given : json::Value(json::Object{})) << c.kind << " " << c.params;
  }
  EXPECT_TRUE(adjust_editors::has_editor("exposure"));
  EXPECT_FALSE(adjust_editors::has_editor("invert"));
  EXPECT_FALSE(adjust_editors::has_editor("Exposure"));
}

// A slider dragged over several frames: changed in each frame that moved it, committed only
// on release; the stored values are whole numbers for a range wider than 10.
TEST(AdjustEditors, ADragReportsChangesEachFrameAndCommitsOnRelease) {
  EditorHost h("vibrance", json::Object{{"saturation", 12}});
  const std::vector<ui::AccessNode> sliders = h.nodes(ui::Role::Slider);
  ASSERT_EQ(sliders.size(), 2u);
  const ui::Rect r = sliders[0].rect;
  const float left = r.min.x + 7.0f, right = r.max.x - 7.0f, y = r.center().y;
  const auto at = [&](float fraction) { return ui::Vec2{left + (right - left) * fraction, y}; };
  h.edits.clear();
  h.step({move_to(at(0.5f)), press(at(0.5f))});
  h.step({move_to(at(0.6f))});
  const json::Value* during = h.params.find("vibrance");
  ASSERT_NE(during, nullptr);
  h.step({move_to(at(0.7234f))});
  h.step({release(at(0.7234f))});
  ASSERT_GE(h.edits.size(), 4u);
  for (std::size_t i = 0; i + 1 < h.edits.size(); ++i)
    if (h.edits[i].changed) EXPECT_FALSE(h.edits[i].committed) << "frame " << i << " of the drag";
  EXPECT_TRUE(h.edits[2].changed);
  EXPECT_TRUE(h.edits.back().committed) << "the release";
  EXPECT_FALSE(h.edits.back().changed);
  const double v = h.params.find("vibrance")->if_number()->as_f64();
  EXPECT_EQ(v, std::round(v)) << "whole numbers";
  EXPECT_NEAR(v, 44.7, 1.5);
  EXPECT_EQ(*h.params.find("saturation"), json::Value(12)) << "the other row is not written";
}

// A value typed into the first field: stored rounded at once, changed and committed.
TEST(AdjustEditors, ATypedValueIsStoredRoundedAndCommitted) {
  EditorHost h("exposure", json::Object{{"gamma", 2.0}, {"extra", "kept"}});
  h.focus_first = true;
  h.step();
  h.step();
  h.edits.clear();
  h.step({ui::driver::text("2.6")});
  h.step();
  ASSERT_FALSE(h.edits.empty());
  EXPECT_EQ(h.edits[0], (Edit{true, true}));
  EXPECT_EQ(json::write_compact(h.params), R"({"exposure":3.0,"extra":"kept","gamma":2.0})");
}

// "Use Legacy": switched off it raises the contrast to -50 (or stores 0), switched on it
// changes only the flag; both report changed and committed.
TEST(AdjustEditors, UseLegacyKeepsTheContrastInsideTheNewRange) {
  struct Case {
    const char* params;
    const char* want;
  };
  const Case cases[] = {
      {R"({"contrast":-80,"legacy":true})", R"({"contrast":-50.0,"legacy":false})"},
      {R"({"legacy":true})", R"({"contrast":0.0,"legacy":false})"},
      {R"({"contrast":-80,"legacy":false})", R"({"contrast":-80,"legacy":true})"},
      {R"({"contrast":-80,"legacy":1})", R"({"contrast":-80,"legacy":true})"},
  };
  for (const Case& c : cases) {
    EditorHost h("brightnessContrast", json::parse(c.params).value());
    const std::vector<ui::AccessNode> boxes = h.nodes(ui::Role::CheckBox);
    ASSERT_EQ(boxes.size(), 1u);
    h.edits.clear();
    h.d.settle(click_at(boxes[0].rect.center()));
    EXPECT_EQ(json::write_compact(h.params), c.want) << c.params;
    ASSERT_FALSE(h.edits.empty());
    bool both = false;
    for (const Edit& e : h.edits) both = both || (e.changed && e.committed);
    EXPECT_TRUE(both) << c.params;
  }
}

// The Threshold box: 6 points inset, the marker at level / 255 of the width, the histogram's
// columns when there is one.
TEST(AdjustEditors, TheThresholdBoxPutsItsMarkerAtTheLevel) {
  for (const auto& [level, fraction] : {std::pair{0.0, 0.0f}, {255.0, 1.0f}, {51.0, 0.2f}}) {
    EditorHost h("threshold", json::Object{{"level", level}});
    std::vector<ui::Shape> lines, fills;
    for (const ui::Shape& s : h.recorder.shapes) {
      if (s.kind == ui::Shape::Kind::Line) lines.push_back(s);
      if (s.kind == ui::Shape::Kind::RectFill) fills.push_back(s);
    }
    ASSERT_FALSE(fills.empty());
    const ui::Rect box = fills.front().rect;
    EXPECT_FLOAT_EQ(box.height(), adjust_editors::kThresholdBoxHeight);
    EXPECT_LE(box.width(), adjust_editors::kThresholdBoxWidth - 12.0f + 0.01f);
    ASSERT_FALSE(lines.empty());
    EXPECT_NEAR(lines.front().from.x, box.min.x + fraction * box.width(), 0.01f) << level;
  }
  // With a histogram: one filled shape, bin i at (i + 0.5) / 256 of the width, its height
  // count / (s * 1.1) of the box's, s the 251st smallest count (1 when below 2), at most
  // the whole height.
  EditorHost h("threshold", json::Object{});
  auto hist = std::make_shared<adjust_editors::Histograms>(1);
  for (std::size_t i = 0; i < 256; ++i) (*hist)[0][i] = 10;
  (*hist)[0][64] = 5;
  (*hist)[0][200] = 1000;
  h.cx.histograms = hist;
  h.step();
  const ui::Rect box = [&] {
    for (const ui::Shape& sh : h.recorder.shapes)
      if (sh.kind == ui::Shape::Kind::RectFill) return sh.rect;
    return ui::Rect{};
  }();
  // The top corners of the mesh's triangles, by x.
  std::map<int, float> tops;
  for (const ui::Shape& sh : h.recorder.shapes)
    if (sh.kind == ui::Shape::Kind::Triangle)
      for (const ui::Vec2 p : {sh.from, sh.to, sh.center}) {
        const int key = int(std::lround((p.x - box.min.x) / box.width() * 256.0f - 0.5f));
        if (p.y < box.max.y - 0.01f) tops[key] = p.y;
      }
  ASSERT_EQ(tops.size(), 256u) << "every bin has height";
  EXPECT_NEAR(box.max.y - tops[64], box.height() * 5.0f / 11.0f, 0.01f);
  EXPECT_NEAR(box.max.y - tops[10], box.height() * 10.0f / 11.0f, 0.01f);
  EXPECT_NEAR(tops[200], box.min.y, 0.01f) << "a tall bin stops at the top";
}

// ---- Levels -----------------------------------------------------------------------------------

TEST(LevelsEditor, AutoLevelsClipATenthOfAPercentAtEachEnd) {
  using adjust_editors::LevelsValues;
  std::array<std::uint32_t, 256> h{};
  h[5] = 1;
  h[100] = 998;
  h[250] = 1;
  const LevelsValues kept{0.0, 2.5, 255.0, 10.0, 240.0};
  EXPECT_EQ(adjust_editors::auto_levels(h, kept), (LevelsValues{100.0, 1.0, 102.0, 10.0, 240.0}));
  std::array<std::uint32_t, 256> one{};
  one[128] = 5000;
  EXPECT_EQ(adjust_editors::auto_levels(one, {}), (LevelsValues{128.0, 1.0, 130.0, 0.0, 255.0}));
  EXPECT_EQ(adjust_editors::auto_levels({}, kept), (LevelsValues{253.0, 1.0, 255.0, 10.0, 240.0}));
  std::array<std::uint32_t, 256> spread{};
  for (std::size_t i = 0; i < 256; ++i) spread[i] = 100;  // 25,600 pixels: threshold 25
  EXPECT_EQ(adjust_editors::auto_levels(spread, {}), (LevelsValues{0.0, 1.0, 255.0, 0.0, 255.0}));
}

TEST(LevelsEditor, HandlesStopShortOfEachOtherAndTheGreyHandleSetsGamma) {
  using adjust_editors::LevelsHandle;
  using adjust_editors::LevelsValues;
  const LevelsValues v{};
  EXPECT_DOUBLE_EQ(adjust_editors::grey_position(v), 127.5);
  EXPECT_EQ(adjust_editors::pick_input_handle(v, 63.75), LevelsHandle::Black) << "half-way: black";
  EXPECT_EQ(adjust_editors::pick_input_handle(v, 64.0), LevelsHandle::Grey);
  EXPECT_EQ(adjust_editors::pick_input_handle(v, 191.25), LevelsHandle::Grey) << "half-way: grey";
  EXPECT_EQ(adjust_editors::pick_input_handle(v, 200.0), LevelsHandle::White);
  const LevelsValues narrow{100.0, 1.0, 150.0, 0.0, 255.0};
  EXPECT_EQ(adjust_editors::drag_input(narrow, LevelsHandle::Black, 240.0).in_black, 148.0);
  EXPECT_EQ(adjust_editors::drag_input(narrow, LevelsHandle::White, 3.0).in_white, 102.0);
  EXPECT_EQ(adjust_editors::drag_input(v, LevelsHandle::Black, 37.4).in_black, 37.0);
  EXPECT_DOUBLE_EQ(adjust_editors::drag_input(v, LevelsHandle::Grey, 0.0).gamma, 6.64);
  EXPECT_DOUBLE_EQ(adjust_editors::drag_input(v, LevelsHandle::Grey, 255.0).gamma, 0.01);
}

// The editor on its parameter object: the defaults shown and nothing written; a drag of the
// black handle on the Red channel writes the five keys under "red" alone, stopping at the
// white point less 2; the composite's keys stay at the top level.
TEST(LevelsEditor, ADragWritesTheShownChannelsFiveKeys) {
  EditorHost h("levels", json::Object{{"red", json::Object{{"gamma", 2}}}, {"extra", 1}});
  EXPECT_EQ(h.nodes(ui::Role::TextInput).size(), 5u) << "three input and two output fields";
  EXPECT_EQ(json::write_compact(h.params), R"({"extra":1,"red":{"gamma":2}})") << "nothing written";
  EXPECT_EQ(adjust_editors::channel_table(h.params, false).size(), 4u);
  EXPECT_EQ(adjust_editors::channel_table(json::Object{{"cyan", 1}}, false)[0].label, "CMYK");
  EXPECT_EQ(adjust_editors::channel_table(json::Object{{"a", 1}}, false)[0].key, "lightness");
  EXPECT_EQ(adjust_editors::channel_table(json::Object{}, true)[0].label, "Gray");
  // The Red channel chosen (the chooser's index under the editor's id).
  h.d.ctx.memory().insert_temp<std::size_t>(h.cx.id.with("levels-channel"), std::size_t{1});
  h.step();
  std::vector<ui::Shape> handles;
  for (const ui::Shape& sh : h.recorder.shapes)
    if (sh.kind == ui::Shape::Kind::Triangle) handles.push_back(sh);
  ASSERT_EQ(handles.size(), 5u);
  // The black input handle's apex, and the grey one's half-way (gamma 2 puts it a quarter in).
  const ui::Vec2 black = handles[0].from;
  const ui::Vec2 white = handles[2].from;
  EXPECT_NEAR(handles[1].from.x, black.x + (white.x - black.x) * 0.25f, 0.01f);
  const ui::Vec2 press_at{black.x, black.y + 5.0f};
  h.edits.clear();
  h.step({move_to(press_at), press(press_at)});
  h.step({move_to({white.x + 40.0f, press_at.y})});
  h.step({release({white.x + 40.0f, press_at.y})});
  h.step();
  EXPECT_EQ(json::write_compact(h.params),
            R"({"extra":1,"red":{"gamma":2.0,"inBlack":253.0,"inWhite":255.0,"outBlack":0.0,"outWhite":255.0}})");
  bool changed = false, committed = false;
  for (const Edit& e : h.edits) {
    changed = changed || e.changed;
    committed = committed || e.committed;
  }
  EXPECT_TRUE(changed);
  EXPECT_TRUE(committed) << "the release";
  // The composite: its keys at the top level, the channel objects untouched.
  h.d.ctx.memory().insert_temp<std::size_t>(h.cx.id.with("levels-channel"), std::size_t{0});
  h.step();
  h.step({move_to(press_at), press(press_at)});
  h.step({move_to({black.x + (white.x - black.x) * 0.5f, press_at.y})});
  h.step({release({black.x + (white.x - black.x) * 0.5f, press_at.y})});
  const json::Value* in_black = h.params.find("inBlack");
  ASSERT_NE(in_black, nullptr);
  EXPECT_NEAR(in_black->if_number()->as_f64(), 128.0, 1.0);
  EXPECT_EQ(*h.params.find("gamma"), json::Value(1.0));
  EXPECT_EQ(h.params.find("red")->find("inBlack")->if_number()->as_f64(), 253.0);
}

// ---- Hue/Saturation ---------------------------------------------------------------------------

// Colorize on: the range row is disabled on Master, the hue spans 0..360; switching it
// maps the hue into 0..360 and raises the saturation to at least 25, and back.
TEST(HueSaturationEditor, ColorizeMovesTheMasterHueIntoItsRangeAndBack) {
  EditorHost h("hueSaturation", json::Object{{"hue", -90}, {"saturation", 10}});
  EXPECT_EQ(h.slider_values(), (std::vector<std::string>{"-90", "10", "0"}));
  const std::vector<ui::AccessNode> boxes = h.nodes(ui::Role::CheckBox);
  ASSERT_EQ(boxes.size(), 1u);
  h.edits.clear();
  h.d.settle(click_at(boxes[0].rect.center()));
  EXPECT_EQ(json::write_compact(h.params), R"({"colorize":true,"hue":270.0,"saturation":25.0})");
  bool both = false;
  for (const Edit& e : h.edits) both = both || (e.changed && e.committed);
  EXPECT_TRUE(both);
  h.step();
  EXPECT_EQ(h.slider_values(), (std::vector<std::string>{"270", "25", "0"})) << "the hue spans 0..360";
  // The range row cannot leave Master while Colorize is on.
  h.d.ctx.memory().insert_temp<std::size_t>(h.cx.id.with("hue-range"), std::size_t{3});
  h.step();
  EXPECT_EQ(h.slider_values().size(), 3u);
  EXPECT_EQ(h.slider_values()[0], "270");
  h.d.pause();
  h.d.settle(click_at(h.nodes(ui::Role::CheckBox)[0].rect.center()));
  EXPECT_EQ(json::write_compact(h.params), R"({"colorize":false,"hue":-90.0,"saturation":25.0})");
  // Out of Colorize a stored 270 shows clamped to 180 and stays.
  EditorHost plain("hueSaturation", json::Object{{"hue", 270}});
  EXPECT_EQ(plain.slider_values()[0], "180");
  EXPECT_EQ(*plain.params.find("hue"), json::Value(270));
  EXPECT_EQ(adjust_editors::hue_color(30.0), ui::Color32::opaque(255, 188, 0)) << "sRGB-encoded";
}

// A hue range: its object appears at once without an edit, and its sliders write into it.
TEST(HueSaturationEditor, AHueRangeEditsItsOwnObject) {
  EditorHost h("hueSaturation", json::Object{{"hue", 5}});
  h.d.ctx.memory().insert_temp<std::size_t>(h.cx.id.with("hue-range"), std::size_t{4});
  h.edits.clear();
  h.step();
  EXPECT_EQ(json::write_compact(h.params), R"({"cyans":{},"hue":5})");
  for (const Edit& e : h.edits) EXPECT_FALSE(e.changed);
  EXPECT_EQ(h.slider_values(), (std::vector<std::string>{"0", "0", "0"}));
  const ui::Rect r = h.nodes(ui::Role::Slider)[1].rect;  // Saturation
  const ui::Vec2 end{r.max.x - 7.0f, r.center().y};
  h.d.settle(click_at(end));
  EXPECT_EQ(json::write_compact(h.params), R"({"cyans":{"saturation":100.0},"hue":5})");
}

TEST(HueSaturationEditor, RangeLimitsNormaliseAndStayBetweenTheirNeighbours) {
  EXPECT_EQ(adjust_editors::normalise_hue_range({350.0f, 10.0f, 20.0f, 40.0f}),
            (std::array<double, 4>{-10.0, 10.0, 20.0, 40.0}));
  EXPECT_EQ(adjust_editors::normalise_hue_range({-45.0f, -15.0f, 15.0f, 45.0f}),
            (std::array<double, 4>{-45.0, -15.0, 15.0, 45.0}));
  EXPECT_EQ(adjust_editors::normalise_hue_range({135.0f, 165.0f, 195.0f, 225.0f}),
            (std::array<double, 4>{135.0, 165.0, 195.0, 225.0}));
  EXPECT_EQ(adjust_editors::normalise_hue_range({0.0f, std::nanf(""), 1.0f, 2.0f}),
            (std::array<double, 4>{-45.0, -15.0, 15.0, 45.0}));
  const std::array<double, 4> reds{-45.0, -15.0, 15.0, 45.0};
  EXPECT_EQ(adjust_editors::drag_hue_limit(reds, 1, 30.0)[1], 15.0) << "the inner start stops at the inner end";
  EXPECT_EQ(adjust_editors::drag_hue_limit(reds, 3, 314.8)[3], 314.0) << "the outer end stops at a0 + 359";
  EXPECT_EQ(adjust_editors::drag_hue_limit(reds, 3, 340.0)[3], 15.0) << "a0 + 25, below the inner end";
  EXPECT_EQ(adjust_editors::drag_hue_limit(reds, 0, 300.0)[0], -60.0) << "the nearest equal angle";
  EXPECT_EQ(adjust_editors::drag_hue_limit(reds, 2, 5.0)[2], 5.0);
}

// The bar of the Reds range: its label, a press far from every handle grabbing nothing, and
// a drag of the inner end writing the four whole limits under "reds".
TEST(HueSaturationEditor, TheRangeBarShowsAndDragsTheLimits) {
  EditorHost h("hueSaturation", json::Object{});
  h.d.ctx.memory().insert_temp<std::size_t>(h.cx.id.with("hue-range"), std::size_t{1});
  h.step();
  h.step();
  std::optional<ui::Rect> label;
  for (const ui::Shape& sh : h.recorder.shapes)
    if (sh.kind == ui::Shape::Kind::Text && sh.text == "315\u00b0 / 345\u00b0  \u00b7  15\u00b0 \\ 45\u00b0") label = sh.rect;
  ASSERT_TRUE(label.has_value()) << "the Reds limits under the bar";
  // The spectrum strips: 36 segments each, the lower one after the adjustment (unchanged
  // here: hue 30 as the plain (1, 0.5, 0)).
  std::vector<ui::Shape> strips;
  for (const ui::Shape& sh : h.recorder.shapes)
    if (sh.kind == ui::Shape::Kind::Quad && std::fabs(sh.rect.height() - 10.0f) < 0.01f) strips.push_back(sh);
  ASSERT_EQ(strips.size(), 72u);
  EXPECT_EQ(strips[3].corners[0], ui::Color32::opaque(255, 188, 0));
  EXPECT_EQ(strips[36 + 3].corners[0], ui::Color32::opaque(255, 128, 0));
  // The engine's adjustment of the parameters shows in the lower strip: no saturation, grey.
  EditorHost grey("hueSaturation", json::Object{{"saturation", -100}});
  std::vector<ui::Shape> grey_strips;
  for (const ui::Shape& sh : grey.recorder.shapes)
    if (sh.kind == ui::Shape::Kind::Quad && std::fabs(sh.rect.height() - 10.0f) < 0.01f) grey_strips.push_back(sh);
  ASSERT_EQ(grey_strips.size(), 72u);
  for (std::size_t i = 36; i < 72; ++i) {
    const ui::Color32 c = grey_strips[i].corners[0];
    EXPECT_TRUE(c.r == c.g && c.g == c.b) << i;
  }
  EXPECT_NE(grey_strips[3].corners[0], grey_strips[36 + 3].corners[0]);
  // The bar lies above the label: 40 high, its x axis 0..360 over its width.
  std::vector<ui::Rect> handles;
  for (const ui::Shape& sh : h.recorder.shapes)
    if (sh.kind == ui::Shape::Kind::RectStroke && std::fabs(sh.rect.width() - 5.0f) < 0.01f &&
        std::fabs(sh.rect.height() - 12.0f) < 0.01f)
      handles.push_back(sh.rect);
  ASSERT_EQ(handles.size(), 4u);
  std::sort(handles.begin(), handles.end(), [](const ui::Rect& a, const ui::Rect& b) { return a.min.x < b.min.x; });
  // On the bar the limits sit at 15 (inner end), 45, 315 and 345 degrees.
  const ui::Vec2 inner_end = handles[0].center();
  const float per_degree = (handles[1].center().x - inner_end.x) / 30.0f;
  const ui::Vec2 away{inner_end.x + 12.0f * 1.0f + 2.0f, inner_end.y};
  ASSERT_GT(handles[1].center().x - away.x, 10.0f);
  h.d.pause();
  h.step({move_to(away), press(away)});
  h.step({move_to({away.x + 20.0f, away.y})});
  h.step({release({away.x + 20.0f, away.y})});
  EXPECT_EQ(json::write_compact(h.params), R"({"reds":{}})") << "nothing grabbed";
  h.d.pause();
  h.edits.clear();
  const ui::Vec2 to{inner_end.x + 10.0f * per_degree, inner_end.y};
  h.step({move_to(inner_end), press(inner_end)});
  h.step({move_to(to)});
  h.step({release(to)});
  h.step();
  EXPECT_EQ(json::write_compact(h.params), R"({"reds":{"range":[-45.0,-15.0,25.0,45.0]}})");
  bool changed = false, committed = false;
  for (const Edit& e : h.edits) {
    changed = changed || e.changed;
    committed = committed || e.committed;
  }
  EXPECT_TRUE(changed);
  EXPECT_TRUE(committed);
}

// ---- Tone histograms ---------------------------------------------------------------------------

// A 4 x 2 picture of known bytes: the counts are those of its pixels (fully transparent
// ones left out), in each space's channels; a layer isolated shows alone, hidden it is
// left out; the cache answers the same result until the document changes.
TEST(ToneHistograms, CountThePixelsOfTheLayerOnItsOwnOrWithoutIt) {
  Document d = Document::with_background("d", 4, 2, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0.0f}, 1.0f});
  Layer top = Layer::raster("top", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  Surface* s = top.content.get_if<LayerContent::Raster>();
  const std::vector<float> red{1.0f, 0.0f, 0.0f, 1.0f};
  s->write_pixel(0, 0, std::span<const float>(red));
  s->write_pixel(3, 1, std::span<const float>(red));
  const LayerId top_id = d.insert_above(std::nullopt, std::move(top));
  const LayerId back = d.layers[0].id;
  // The top layer alone: two red pixels, the other six transparent.
  const tone::Histograms alone = tone::compute_histograms(d, true, top_id.value, 0);
  ASSERT_EQ(alone.channels.size(), 4u);
  EXPECT_EQ(alone.channels[1][255], 2u);
  EXPECT_EQ(alone.channels[2][0], 2u);
  EXPECT_EQ(alone.channels[0][85], 2u) << "(255 + 0 + 0) / 3";
  std::uint32_t total = 0;
  for (std::uint32_t c : alone.channels[0]) total += c;
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(alone.key, (std::uint64_t{1} << 61) ^ (top_id.value * 0x9E3779B97F4A7C15ull));
  // The image without the top layer: eight pixels of (51, 102, 153).
  const tone::Histograms without = tone::compute_histograms(d, false, top_id.value, 0);
  EXPECT_EQ(without.channels[1][51], 8u);
  EXPECT_EQ(without.channels[2][102], 8u);
  EXPECT_EQ(without.channels[3][153], 8u);
  EXPECT_EQ(without.channels[0][102], 8u);
  // The background isolated: the top layer's red pixels are not in it.
  EXPECT_EQ(tone::compute_histograms(d, true, back.value, 0).channels[1][51], 8u);
  // Lab and CMYK: three and five channels, every counted pixel in each.
  for (const std::uint8_t space : {std::uint8_t{1}, std::uint8_t{2}}) {
    const tone::Histograms h = tone::compute_histograms(d, false, top_id.value, space);
    ASSERT_EQ(h.channels.size(), space == 1 ? 5u : 3u);
    for (const auto& channel : h.channels) {
      std::uint32_t n = 0;
      for (std::uint32_t c : channel) n += c;
      EXPECT_EQ(n, 8u);
    }
  }
  const tone::Histograms lab = tone::compute_histograms(d, false, top_id.value, 2);
  const std::array<float, 3> want = srgb_to_lab(51.0f / 255.0f, 102.0f / 255.0f, 153.0f / 255.0f);
  EXPECT_EQ(lab.channels[0][std::size_t(std::lround(want[0] / 100.0f * 255.0f))], 8u);
  // The cache.
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  EXPECT_TRUE(tone::histograms(*app, true, 1, 0)->channels.empty()) << "no document";
  (void)app->session->add_document(std::move(d));
  const auto first = tone::histograms(*app, true, top_id.value, 0);
  EXPECT_EQ(tone::histograms(*app, true, top_id.value, 0), first);
  EXPECT_NE(tone::histograms(*app, true, back.value, 0), first) << "another layer";
  const auto again = tone::histograms(*app, true, top_id.value, 0);
  ASSERT_TRUE(app->session->dispatch("image.adjustments.invert", json::Value(), false));
  EXPECT_NE(tone::histograms(*app, true, top_id.value, 0), again) << "the document changed";
}

TEST(ToneHistograms, TheThresholdDialogShowsTheTargetLayersHistogram) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  (void)app->session->add_document(Document::with_background("d", 8, 8, ColorMode::Rgb, SampleType::U8,
                                                              Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0.0f}, 1.0f}));
  ASSERT_TRUE(adjust_dialog::open(*app, "image.adjustments.threshold").has_value());
  ui::PaintRecorder recorder;
  Driver d{[&](ui::Ui& ui) {
    recorder.clear();
    adjust_dialog::body(*app, ui, app->ui.dialogs[0].fields);
  }};
  d.ctx.set_paint_recorder(&recorder);
  d.frame();
  ASSERT_NE(canvas::sources(*app).histograms, nullptr);
  const auto& cached = canvas::sources(*app).histograms->histograms;
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->channels.size(), 4u);
  EXPECT_EQ(cached->channels[0][128], 64u) << "the grey background, (128 + 128 + 128) / 3";
  std::size_t triangles = 0;
  for (const ui::Shape& sh : recorder.shapes) triangles += sh.kind == ui::Shape::Kind::Triangle ? 1 : 0;
  EXPECT_EQ(triangles, 512u) << "the histogram's 256 quads";
}

// ---- The dialog's record ----------------------------------------------------------------------

TEST(AdjustDialog, OpensOnTheKindsDefaultsFromTheMenuRoad) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  for (const char* id : {"image.adjustments.brightnessContrast", "image.adjustments.levels",
                         "image.adjustments.hueSaturation", "image.adjustments.exposure", "image.adjustments.vibrance",
                         "image.adjustments.posterize", "image.adjustments.threshold"}) {
    ASSERT_TRUE(adjust_dialog::has_dialog(id)) << id;
    const std::optional<json::Object> record = adjust_dialog::record_for(*app, id);
    ASSERT_TRUE(record.has_value()) << id;
    const std::string kind = std::string(id).substr(18);
    EXPECT_EQ(record->at("__adjust"), json::Value(kind));
    EXPECT_EQ(record->at("__command"), json::Value(id));
    EXPECT_EQ(record->at("__filter"), json::Value(true));
    EXPECT_EQ(record->at("__preview"), json::Value(true));
    EXPECT_TRUE(record->at("__label").if_string()->ends_with("\u2026"));
    // The visible keys are exactly the engine's written defaults (RGB without a document).
    const json::Value defaults =
        adjust_params::to_params(*adjust_params::from_params(kind, json::Value(), std::nullopt, ColorMode::Rgb));
    EXPECT_TRUE(adjust_dialog::owns(*record));
    json::Object shown;
    for (const auto& [k, v] : *record)
      if (!k.starts_with("__")) shown.emplace(k, v);
    EXPECT_EQ(json::Value(shown), defaults) << id;
  }
  for (const char* id : {"image.adjustments.invert", "image.adjustments.selectiveColor", "image.adjustments.nope",
                         "filter.blur.gaussianBlur", "image.adjustments."}) {
    EXPECT_FALSE(adjust_dialog::has_dialog(id)) << id;
    EXPECT_FALSE(adjust_dialog::open(*app, id).has_value()) << id;
  }
  EXPECT_TRUE(app->ui.dialogs.empty());
  // The menu road: chosen without parameters it opens the dialog; with parameters it runs.
  (void)app->session->add_document(
      Document::with_background("d", 8, 8, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0.0f}, 1.0f}));
  ui::Context ctx;
  const CommandResult opened = menus::invoke(*app, ctx, "image.adjustments.exposure", json::Value());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  EXPECT_EQ(*opened, json::Value(json::Object{{"dialog", app->ui.dialogs[0].id}}));
  EXPECT_TRUE(adjust_dialog::owns(app->ui.dialogs[0].fields));
  const std::size_t steps = app->session->active_state()->history.entries().size();
  const CommandResult ran = menus::invoke(*app, ctx, "image.adjustments.exposure", json::Object{{"exposure", 1}});
  ASSERT_TRUE(ran) << ran.error();
  brevanto::testing::finish_jobs(*app->session);  // the adjustment's job ends and its step is applied
  EXPECT_EQ(app->session->active_state()->history.entries().size(), steps + 1) << "ran at once";
  EXPECT_EQ(app->ui.dialogs.size(), 1u);
  // Parameters that are neither absent nor an object open no dialog: the command refuses them.
  const std::pair<const char*, json::Value> malformed[] = {
      {"image.adjustments.levels", json::Value(json::Array{json::Value(1), json::Value(2)})},
      {"image.adjustments.levels", json::Value("inBlack=10")},
      {"image.adjustments.exposure", json::Value(1)},
      {"image.adjustments.threshold", json::Value(false)},
  };
  for (const auto& [cmd, params] : malformed) {
    SCOPED_TRACE(std::string(cmd) + " " + json::write_compact(params));
    const std::size_t before = app->session->active_state()->history.entries().size();
    const CommandResult refused = menus::invoke(*app, ctx, cmd, params);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid parameters for `" + std::string(cmd) + "`: params must be a JSON object");
    EXPECT_EQ(app->ui.dialogs.size(), 1u);
    EXPECT_EQ(app->session->active_state()->history.entries().size(), before);
  }
  // The host's command dialog of automation opens the same dialog.
  const std::uint64_t id = dialogs::open_command_dialog(*app, "image.adjustments.posterize", "Posterize\u2026");
  ASSERT_EQ(app->ui.dialogs.size(), 2u);
  EXPECT_EQ(app->ui.dialogs[1].id, id);
  EXPECT_EQ(app->ui.dialogs[1].fields.at("__adjust"), json::Value("posterize"));
  EXPECT_EQ(app->ui.dialogs[1].fields.at("levels"), json::Value(4));
}

// ---- The live preview's record ----------------------------------------------------------------

Document rgb_doc(std::uint32_t w, std::uint32_t h, ColorMode mode = ColorMode::Rgb) {
  return Document::with_background("d", w, h, mode, SampleType::U8,
                                   Color{mode, {0.5f, 0.5f, 0.5f, 0.5f}, 1.0f});
}

// A pixel layer with transparent default pixels and one opaque pixel at (x, y), on top.
LayerId add_partial_layer(Document& d, std::int32_t x, std::int32_t y, bool alpha = true) {
  Layer l = Layer::raster("partial", PixelFormat{d.mode, SampleType::U8, alpha});
  Surface* s = l.content.get_if<LayerContent::Raster>();
  std::vector<float> px(s->channels(), 1.0f);
  s->write_pixel(x, y, std::span<const float>(px.data(), px.size()));
  return d.insert_above(std::nullopt, std::move(l));
}

TEST(AdjustPreviewKeys, AreFnv1aOfTheirFieldsWithTheLowestBitSet) {
  // The oracle: Python's FNV-1a over struct.pack('<QQQB', …) and the texts.
  EXPECT_EQ(adjust_preview::fnv1a(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(adjust_preview::fnv1a("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(adjust_preview::base_key(7, 3, 11, false), 0x69de671ea1de293full);
  EXPECT_EQ(adjust_preview::base_key(7, 3, 11, true), 0x69de681ea1de2af1ull);
  const json::Value params = json::parse(R"({"gamma":1,"exposure":1.5})").value();
  const std::uint64_t pk = adjust_preview::params_key("exposure", params, true);
  EXPECT_EQ(pk, 0xfbe5f0fd6f545e07ull) << "the compact text with sorted keys";
  EXPECT_NE(adjust_preview::params_key("exposure", params, false), pk);
  EXPECT_EQ(adjust_preview::preview_key(0x69de671ea1de293full, pk), 0x0e293ffd6f545e07ull);
  EXPECT_TRUE(canvas::keys::same_prefix(adjust_preview::preview_key(0x69de671ea1de293full, pk),
                                        canvas::keys::adjust_prefix(0x69de671ea1de293full & 0x7ffff)));
}

TEST(AdjustPreviewBase, IsImpossibleWhereTheAdjustmentLayerCouldNotShowTheCommand) {
  struct Case {
    const char* what;
    std::function<LayerId(Document&)> make;
    ColorMode mode;
    bool possible;
  };
  const Case cases[] = {
      {"an RGB background", [](Document& d) { return d.layers[0].id; }, ColorMode::Rgb, true},
      {"a Grayscale background", [](Document& d) { return d.layers[0].id; }, ColorMode::Grayscale, true},
      {"a CMYK background", [](Document& d) { return d.layers[0].id; }, ColorMode::Cmyk, false},
      {"no such layer", [](Document&) { return LayerId{999999}; }, ColorMode::Rgb, false},
      {"an adjustment layer",
       [](Document& d) {
         return d.insert_above(std::nullopt, Layer::create("a", LayerContent(adjust::Adjustment(adjust::Invert{}))));
       },
       ColorMode::Rgb, false},
      {"a clipped layer",
       [](Document& d) {
         const LayerId id = add_partial_layer(d, 1, 1);
         d.layer_mut(id)->clipped = true;
         return id;
       },
       ColorMode::Rgb, false},
      {"a Blend If range",
       [](Document& d) {
         blend_if::RangePair pair{};
         pair[0].black = {10, 20};
         d.layers[0].blend_if.set(0, pair);
         return d.layers[0].id;
       },
       ColorMode::Rgb, false},
      {"transparent default pixels, covering a part", [](Document& d) { return add_partial_layer(d, 2, 2); },
       ColorMode::Rgb, true},
      {"opaque default pixels, covering a part", [](Document& d) { return add_partial_layer(d, 2, 2, false); },
       ColorMode::Rgb, false},
  };
  for (const Case& c : cases) {
    Document d = rgb_doc(8, 6, c.mode);
    const LayerId target = c.make(d);
    EXPECT_EQ(!adjust_preview::unsupported(d, target).has_value(), c.possible) << c.what;
    EXPECT_EQ(adjust_preview::base_document(d, target).has_value(), c.possible) << c.what;
  }
  // The base: the preview layer directly above the target, clipped, masked by the selection.
  Document d = rgb_doc(8, 6);
  const LayerId top = add_partial_layer(d, 2, 2);
  Surface sel{PixelFormat{ColorMode::Grayscale, SampleType::U8, false}};
  const std::vector<float> on{1.0f};
  sel.write_pixel(3, 4, std::span<const float>(on));
  d.selection = sel;
  const std::optional<Document> base = adjust_preview::base_document(d, d.layers[0].id);
  ASSERT_TRUE(base.has_value());
  ASSERT_EQ(base->layers.size(), 3u);
  const Layer& preview = base->layers[1];
  EXPECT_EQ(preview.id.value, adjust_preview::kPreviewLayerId);
  EXPECT_EQ(preview.name, "Adjustment Preview");
  EXPECT_TRUE(preview.clipped);
  ASSERT_TRUE(preview.mask);
  EXPECT_EQ(preview.mask->surface.content_bounds(), (Rect{3, 4, 4, 5}));
  EXPECT_EQ(base->layers[2].id, top);
  // The region: the target's pixels within the selection's bounds, grown by the layers'
  // effect reach and clamped to the canvas.
  const std::int32_t reach = canvas::effect_reach(base->layers);
  EXPECT_EQ(adjust_preview::region(*base, d.layers[0].id),
            (Rect{std::max(3 - reach, 0), std::max(4 - reach, 0), std::min(4 + reach, 8), std::min(5 + reach, 6)}));
  EXPECT_EQ(adjust_preview::region(*base, top), (Rect{})) << "outside the selection";
  // Applying: the settings replace the placeholder; a colour kind in Grayscale is refused,
  // Hue/Saturation only without colorize.
  const std::optional<Document> adjusted =
      adjust_preview::set_adjustment(*base, LayerId{adjust_preview::kPreviewLayerId}, "exposure", json::Object{{"exposure", 2}});
  ASSERT_TRUE(adjusted.has_value());
  const adjust::Adjustment* a = adjusted->layers[1].content.get_if<adjust::Adjustment>();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->get_if<adjust::Exposure>(), nullptr);
  EXPECT_EQ(a->get_if<adjust::Exposure>()->exposure, 2.0f);
  EXPECT_FALSE(adjust_preview::set_adjustment(*base, LayerId{adjust_preview::kPreviewLayerId}, "exposure",
                                              json::Object{{"exposure", "x"}}).has_value());
  Document gd = rgb_doc(4, 4, ColorMode::Grayscale);
  const std::optional<Document> gbase = adjust_preview::base_document(gd, gd.layers[0].id);
  ASSERT_TRUE(gbase.has_value());
  const LayerId pl{adjust_preview::kPreviewLayerId};
  EXPECT_FALSE(adjust_preview::set_adjustment(*gbase, pl, "vibrance", json::Object{}).has_value());
  EXPECT_TRUE(adjust_preview::set_adjustment(*gbase, pl, "posterize", json::Object{}).has_value());
  EXPECT_TRUE(adjust_preview::set_adjustment(*gbase, pl, "hueSaturation", json::Object{{"colorize", false}}).has_value());
  EXPECT_FALSE(adjust_preview::set_adjustment(*gbase, pl, "hueSaturation", json::Object{{"colorize", true}}).has_value());
}

// The record across frames: parameters re-apply on the same base, Preview off keeps the
// base and `applied`, a targeted channel blocks it, the lowest of two dialogs drives it, and
// closing the dialog ends the preview.
TEST(AdjustPreviewRecord, FollowsTheDialogAndRebuildsTheBaseOnlyWhenItMust) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  (void)app->session->add_document(rgb_doc(16, 8));
  EXPECT_EQ(adjust_preview::update(*app, 0), nullptr) << "no dialog";
  const std::optional<std::uint64_t> dialog = adjust_dialog::open(*app, "image.adjustments.exposure");
  ASSERT_TRUE(dialog.has_value());
  const adjust_preview::AdjustPreview* rec = adjust_preview::update(*app, 0);
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->base, nullptr);
  EXPECT_TRUE(rec->applied);
  ASSERT_NE(rec->preview, nullptr);
  EXPECT_EQ(rec->region, (Rect{0, 0, 16, 8}));
  EXPECT_EQ(rec->kind, "exposure");
  const std::shared_ptr<const Document> base = rec->base, first = rec->preview;
  const std::uint64_t key = rec->params_key;
  EXPECT_EQ(adjust_preview::update(*app, 0)->preview, first) << "unchanged: nothing is rebuilt";
  json::Object& fields = app->ui.dialogs[0].fields;
  fields.insert_or_assign("exposure", 1.0);
  rec = adjust_preview::update(*app, 0);
  EXPECT_EQ(rec->base, base) << "a parameter change keeps the base";
  EXPECT_NE(rec->params_key, key);
  EXPECT_NE(rec->preview, first);
  fields.insert_or_assign("__preview", false);
  rec = adjust_preview::update(*app, 0);
  EXPECT_EQ(rec->preview, nullptr);
  EXPECT_TRUE(rec->applied);
  EXPECT_EQ(rec->base, base);
  EXPECT_FALSE(adjust_preview::shown(*app, 0).has_value()) << "the canvas shows the document";
  fields.insert_or_assign("__preview", 1);
  EXPECT_NE(adjust_preview::update(*app, 0)->preview, nullptr) << "not a bool reads as on";
  ASSERT_TRUE(adjust_preview::shown(*app, 0).has_value());
  EXPECT_EQ(adjust_preview::shown(*app, 0)->key, adjust_preview::update(*app, 0)->preview_key);
  // A targeted colour channel: no base, the filter preview's turn.
  DocState& st = app->session->docs[0];
  st.channel_view.target = ChannelView::Target::Color;
  rec = adjust_preview::update(*app, 0);
  EXPECT_EQ(rec->base, nullptr);
  EXPECT_FALSE(rec->applied);
  EXPECT_EQ(rec->preview, nullptr);
  st.channel_view.target = ChannelView::Target::Composite;
  // Two dialogs: the lower one drives the preview.
  ASSERT_TRUE(adjust_dialog::open(*app, "image.adjustments.posterize").has_value());
  EXPECT_EQ(adjust_preview::update(*app, 0)->kind, "exposure");
  app->ui.dialogs.erase(app->ui.dialogs.begin());
  EXPECT_EQ(adjust_preview::update(*app, 0)->kind, "posterize");
  // Closed: the adjusted copy and the parameter key go, the base stays.
  app->ui.dialogs.clear();
  EXPECT_EQ(adjust_preview::update(*app, 0), nullptr);
  const adjust_preview::AdjustPreview& left = *canvas::sources(*app).adjust;
  EXPECT_EQ(left.preview, nullptr);
  EXPECT_EQ(left.params_key, 0u);
  EXPECT_FALSE(left.applied);
  EXPECT_NE(left.base, nullptr);
  // Low-resolution previews on: a document of 5,000,001 pixels or more gets no base.
  (void)app->session->add_document(rgb_doc(2237, 2236));
  ASSERT_TRUE(adjust_dialog::open(*app, "image.adjustments.exposure").has_value());
  rec = adjust_preview::update(*app, 1);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->base, nullptr);
  EXPECT_FALSE(rec->applied);
}

// ---- The dialog on the canvas ---------------------------------------------------------------


TEST(AdjustDialogPreview, TheCanvasShowsTheEnginesResultLiveAndOkMakesOneUndoStep) {
  DialogRig rig;
  if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
  const std::shared_ptr<const Document> original = rig.app->session->docs[0].doc;
  const std::vector<std::array<int, 3>> plain = DialogRig::rendered(original);
  rig.frame();
  rig.frame();
  ASSERT_LE(worst_between(rig.canvas_pixels(), plain), 1) << "the document before the dialog";
  const CommandResult opened = menus::invoke(*rig.app, rig.runner->ctx(), "image.adjustments.brightnessContrast", {});
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
  // The first field takes the keyboard as the dialog appears: a typed brightness.
  for (int i = 0; i < 3; ++i) rig.frame();
  rig.frame({ui::event::Text{"-90"}});
  rig.frame();
  const json::Object& record = rig.app->ui.dialogs.at(0).fields;
  ASSERT_EQ(record.at("brightness"), json::Value(-90.0)) << json::write_compact(json::Value(record));
  const json::Value params = filter_dialog::params_of(record);
  const std::shared_ptr<const Document> want = engine_result(*original, "image.adjustments.brightnessContrast", params);
  const std::vector<std::array<int, 3>> adjusted = DialogRig::rendered(want);
  ASSERT_GT(worst_between(adjusted, plain), 40) << "the adjustment shows";
  const auto shows = [&](const std::vector<std::array<int, 3>>& expected) { return worst_until_shown(rig, expected); };
  EXPECT_LE(shows(adjusted), 1) << "the live preview is the engine's result";
  EXPECT_EQ(rig.app->session->docs[0].doc, original) << "the preview changes no document";
  canvas::PreviewSources& ps = canvas::sources(*rig.app);
  ASSERT_NE(ps.adjust, nullptr);
  EXPECT_TRUE(ps.adjust->applied) << "the adjustment layer's preview";
  EXPECT_TRUE(!ps.worker || ps.worker->started() == 0) << "no background filter preview";
  // Preview off: the document; on again: the preview.
  rig.app->ui.dialogs[0].fields.insert_or_assign("__preview", false);
  EXPECT_LE(shows(plain), 1) << "Preview off shows the document";
  rig.app->ui.dialogs[0].fields.insert_or_assign("__preview", true);
  EXPECT_LE(shows(adjusted), 1);
  // Cancel: nothing ran, the document shows.
  const std::size_t steps = rig.app->session->docs[0].history.entries().size();
  ASSERT_TRUE(dialogs::cancel(*rig.app, rig.app->ui.dialogs[0].id));
  EXPECT_LE(shows(plain), 1) << "Cancel shows the document";
  EXPECT_EQ(rig.app->session->docs[0].history.entries().size(), steps);
  EXPECT_EQ(rig.app->session->docs[0].doc, original);
  // Again, with Enter: one undo step whose result is what the preview showed.
  ASSERT_TRUE(menus::invoke(*rig.app, rig.runner->ctx(), "image.adjustments.brightnessContrast", {}));
  for (int i = 0; i < 3; ++i) rig.frame();
  rig.frame({ui::event::Text{"-90"}});
  EXPECT_LE(shows(adjusted), 1);
  rig.frame({ui::event::KeyEv{ui::Key::Enter, true, false, {}}});
  rig.frame({ui::event::KeyEv{ui::Key::Enter, false, false, {}}});
  EXPECT_TRUE(rig.app->ui.dialogs.empty()) << rig.app->ui.status;
  brevanto::testing::finish_jobs(*rig.app->session);  // the adjustment's job ends and its step is applied
  const std::vector<std::string> entries = rig.app->session->docs[0].history.entries();
  ASSERT_EQ(entries.size(), steps + 1);
  EXPECT_EQ(entries.back(), "Brightness/Contrast");
  EXPECT_LE(worst_between(DialogRig::rendered(rig.app->session->docs[0].doc), adjusted), 0);
  EXPECT_LE(shows(adjusted), 1) << "the adjusted document";
  EXPECT_FALSE(canvas::sources(*rig.app).filter.has_value()) << "no preview is left";
}

// A clipped target cannot preview through an adjustment layer: the dialog's command runs on a
// copy in the background instead, and the canvas shows that, again the engine's result.
TEST(AdjustDialogPreview, AClippedTargetFallsBackToTheBackgroundFilterPreview) {
  DialogRig rig;
  if (!rig.make(true)) BREVANTO_TOOL_MISSING() << "no headless GPU";
  const std::shared_ptr<const Document> original = rig.app->session->docs[0].doc;
  ASSERT_TRUE(rig.app->session->docs[0].active_layer.has_value());
  ASSERT_EQ(*rig.app->session->docs[0].active_layer, original->layers.back().id);
  const std::optional<std::uint64_t> dialog = adjust_dialog::open(*rig.app, "image.adjustments.posterize");
  ASSERT_TRUE(dialog.has_value());
  rig.app->ui.dialogs[0].fields.insert_or_assign("levels", 2.0);
  const json::Value params = filter_dialog::params_of(rig.app->ui.dialogs[0].fields);
  const std::vector<std::array<int, 3>> adjusted =
      DialogRig::rendered(engine_result(*original, "image.adjustments.posterize", params));
  ASSERT_GT(worst_between(adjusted, DialogRig::rendered(original)), 40);
  EXPECT_LE(worst_until_shown(rig, adjusted), 1);
  canvas::PreviewSources& ps = canvas::sources(*rig.app);
  ASSERT_NE(ps.adjust, nullptr);
  EXPECT_FALSE(ps.adjust->applied);
  ASSERT_TRUE(ps.filter.has_value());
  EXPECT_NE(ps.filter->doc, nullptr) << "the background filter preview";
}

// A Gaussian Blur form opened through the menu road previews on either canvas road alike:
// the GPU canvas, the CPU road of an app whose GPU canvas is switched off, and the CPU road
// of an app without one (the window on a software adapter). A typed radius shows, beside the
// dialog, the compositor's render of the engine's own blur of the same parameters, within
// 1/255 (a command's form lays no backdrop over the canvas it previews); Preview off shows
// the document; Cancel leaves no step and no preview; Enter makes one step whose result the
// canvas then shows.
TEST(FilterFormPreview, AGaussianBlurPreviewsAlikeOnBothCanvasRoads) {
  struct Road {
    const char* name;
    bool gpu_canvas;
    bool gpu_disabled;
  };
  for (const Road road : {Road{"GPU", true, false}, Road{"CPU, GPU canvas off", true, true},
                          Road{"CPU, no GPU canvas", false, false}}) {
    SCOPED_TRACE(road.name);
    DialogRig rig;
    if (!rig.make(false, road.gpu_canvas, true)) BREVANTO_TOOL_MISSING() << "no headless GPU";
    rig.app->canvas.gpu_disabled = road.gpu_disabled;
    // At 100 %, where each screen pixel is one texel of either road's texture (the stripes'
    // neighbours would otherwise blend into the samples), still left of the dialog.
    rig.x.scale = 1.0f;
    rig.x.center = {float(DialogRig::W) / 2.0f + 260.0f, float(DialogRig::H) / 2.0f};
    rig.app->ui.views[0].zoom = 1.0f;
    rig.app->ui.views[0].center = {rig.x.center[0], rig.x.center[1]};
    const bool cpu = !road.gpu_canvas || road.gpu_disabled;
    const std::shared_ptr<const Document> original = rig.app->session->docs[0].doc;
    const std::vector<std::array<int, 3>> plain = DialogRig::rendered(original);
    rig.frame();
    rig.frame();
    ASSERT_LE(worst_between(rig.canvas_pixels(), plain), 1) << "the document before the form";
    const auto open_and_type = [&] {
      const CommandResult opened = menus::invoke(*rig.app, rig.runner->ctx(), "filter.blur.gaussianBlur", {});
      ASSERT_TRUE(opened) << opened.error();
      ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
      for (int i = 0; i < 3; ++i) rig.frame();
      rig.frame({ui::event::Text{"3"}});
      rig.frame();
      ASSERT_EQ(rig.app->ui.dialogs.at(0).fields.at("radius"), json::Value(3.0))
          << json::write_compact(json::Value(rig.app->ui.dialogs.at(0).fields));
    };
    open_and_type();
    if (HasFatalFailure()) return;
    const json::Value params = filter_dialog::params_of(rig.app->ui.dialogs.at(0).fields);
    const std::vector<std::array<int, 3>> blurred =
        DialogRig::rendered(engine_result(*original, "filter.blur.gaussianBlur", params));
    ASSERT_GT(worst_between(blurred, plain), 40) << "the blur shows";
    const auto shows = [&](const std::vector<std::array<int, 3>>& expected) { return worst_until_shown(rig, expected); };
    const std::uint64_t cpu_frames = rig.app->canvas.status.cpu_frames, gpu_frames = rig.app->canvas.status.gpu_frames;
    EXPECT_LE(shows(blurred), 1) << "the live preview is the engine's result";
    EXPECT_EQ(rig.app->session->docs[0].doc, original) << "the preview changes no document";
    canvas::PreviewSources& ps = canvas::sources(*rig.app);
    ASSERT_TRUE(ps.filter.has_value());
    EXPECT_NE(ps.filter->doc, nullptr);
    // The road asked for is the one that painted, and the CPU road painted the record's
    // preview through its own texture.
    EXPECT_EQ(rig.app->canvas.status.cpu_frames > cpu_frames, cpu);
    EXPECT_EQ(rig.app->canvas.status.gpu_frames > gpu_frames, !cpu);
    EXPECT_EQ(ps.filter_texture_builds > 0, cpu);
    // Preview off: the document; on again: the preview, without a new texture.
    const std::uint64_t builds = ps.filter_texture_builds;
    rig.app->ui.dialogs[0].fields.insert_or_assign("__preview", false);
    EXPECT_LE(shows(plain), 1) << "Preview off shows the document";
    rig.app->ui.dialogs[0].fields.insert_or_assign("__preview", true);
    EXPECT_LE(shows(blurred), 1);
    EXPECT_EQ(ps.filter_texture_builds, builds);
    // Cancel: nothing ran, the document shows, no preview is left.
    const std::size_t steps = rig.app->session->docs[0].history.entries().size();
    ASSERT_TRUE(dialogs::cancel(*rig.app, rig.app->ui.dialogs[0].id));
    EXPECT_LE(shows(plain), 1) << "Cancel shows the document";
    EXPECT_EQ(rig.app->session->docs[0].history.entries().size(), steps);
    EXPECT_EQ(rig.app->session->docs[0].doc, original);
    EXPECT_FALSE(ps.filter.has_value());
    // Again, with Enter: one step whose result is what the preview showed.
    open_and_type();
    if (HasFatalFailure()) return;
    EXPECT_LE(shows(blurred), 1);
    rig.frame({ui::event::KeyEv{ui::Key::Enter, true, false, {}}});
    rig.frame({ui::event::KeyEv{ui::Key::Enter, false, false, {}}});
    EXPECT_TRUE(rig.app->ui.dialogs.empty()) << rig.app->ui.status;
    // The blur runs as a job; the confirmed preview is held on the canvas until it ends.
    // Given up after 60 seconds (a hang): the job takes what time the machine gives it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rig.app->session->docs[0].history.entries().size() == steps && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      (void)rig.app->session->poll_jobs();
      rig.frame();
    }
    const std::vector<std::string> entries = rig.app->session->docs[0].history.entries();
    ASSERT_EQ(entries.size(), steps + 1) << rig.app->ui.status << " " << entries.back();
    EXPECT_EQ(entries.back(), "Gaussian Blur");
    EXPECT_LE(worst_between(DialogRig::rendered(rig.app->session->docs[0].doc), blurred), 0);
    EXPECT_LE(shows(blurred), 1) << "the blurred document";
    EXPECT_FALSE(ps.filter.has_value()) << "no preview is left";
  }
}

// Levels and Hue/Saturation opened through the menu road with values as their editors write
// them: the canvas shows what the engine makes of the same parameters.
TEST(AdjustDialogPreview, LevelsAndHueSaturationPreviewTheirEdits) {
  struct Case {
    const char* command;
    const char* edits;
  };
  const Case cases[] = {
      {"image.adjustments.levels", R"({"inBlack":60.0,"gamma":1.6,"outWhite":220.0})"},
      {"image.adjustments.levels", R"({"red":{"inBlack":0.0,"gamma":0.5,"inWhite":200.0,"outBlack":0.0,"outWhite":255.0}})"},
      {"image.adjustments.hueSaturation", R"({"hue":120.0,"lightness":-20.0})"},
      {"image.adjustments.hueSaturation", R"({"blues":{"saturation":-100.0,"range":[180.0,220.0,260.0,300.0]}})"},
      {"image.adjustments.hueSaturation", R"({"colorize":true,"hue":200.0,"saturation":60.0})"},
  };
  for (const Case& c : cases) {
    DialogRig rig;
    if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
    const std::shared_ptr<const Document> original = rig.app->session->docs[0].doc;
    ASSERT_TRUE(menus::invoke(*rig.app, rig.runner->ctx(), c.command, {}));
    ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
    json::Object& fields = rig.app->ui.dialogs[0].fields;
    for (const auto& [k, v] : *json::parse(c.edits).value().if_object()) fields.insert_or_assign(k, v);
    const json::Value params = filter_dialog::params_of(fields);
    const std::vector<std::array<int, 3>> adjusted =
        DialogRig::rendered(engine_result(*original, c.command, params));
    ASSERT_GT(worst_between(adjusted, DialogRig::rendered(original)), 20) << c.edits;
    EXPECT_LE(worst_until_shown(rig, adjusted), 1) << c.command << " " << c.edits;
    EXPECT_TRUE(canvas::sources(*rig.app).adjust->applied) << c.edits;
  }
}

}  // namespace adjust_dialog_test
}  // namespace brevanto::interface
