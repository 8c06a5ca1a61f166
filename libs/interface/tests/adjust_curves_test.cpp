// The Curves editor and its eyedroppers: the plot driven frame by frame with synthetic
// input (a click adds a point where the plot maps it, a drag moves it, keys and fields edit
// it, the drawn curve is the engine's own), the eyedropper row in the dialog, sampling
// against the engine's Curves eyedropper command, the canvas's press road while one is
// armed, and the live preview on the headless GPU canvas.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "compose/adjust/adjust_tone.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/adjust/curves_eyedropper.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "interface/dialogs/adjust/adjust_editors.hpp"
#include "interface/dialogs/adjust/adjust_eyedroppers.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/dialogs/adjust/adjust_preview.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/dialogs/filter/filter_preview.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/tests/adjust_rig.hpp"
#include "interface/kit/widgets/point_curve.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace adjust_dialog_test {

using adjust_editors::Edit;
using point_curve::Point;
using namespace ui::driver;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

// The Curves editor drawn on `params` in every pass.
struct CurvesHost {
  json::Value params;
  adjust_editors::EditorCx cx;
  std::vector<Edit> edits;
  bool focus_first = false;
  ui::PaintRecorder recorder;
  ui::FullOutput out;
  // The editor 279 points wide, so that its plot is 255 points square: a level a point.
  Driver d{[this](ui::Ui& ui) {
    recorder.clear();
    ImGui::BeginChild("curves-host", ImVec2(279.0f, 700.0f));
    ui::Ui inner(ui.ctx(), ImGui::GetCurrentWindow());
    if (focus_first) widgets::focus_first_field(ui.ctx(), true);
    focus_first = false;
    edits.push_back(adjust_editors::editor(inner, "curves", params, cx));
    widgets::focus_first_field(ui.ctx(), false);
    ImGui::EndChild();
  }};
  explicit CurvesHost(json::Value p, bool single_channel = false) : params(std::move(p)) {
    cx.id = ui::Id::from_salt("curves-test");
    cx.single_channel = single_channel;
    d.ctx.set_paint_recorder(&recorder);
    step();
    step();
  }
  void step(std::vector<ui::Event> events = {}) { out = d.frame(std::move(events)); }
  void channel(std::size_t i) {
    d.ctx.memory().insert_temp<std::size_t>(cx.id.with("curves-channel"), i);
    step();
  }
  // The plot: the square fill the editor paints first.
  ui::Rect plot() const {
    for (const ui::Shape& s : recorder.shapes)
      if (s.kind == ui::Shape::Kind::RectFill && s.rect.width() > 100.0f && std::fabs(s.rect.width() - s.rect.height()) < 0.01f)
        return s.rect;
    ADD_FAILURE() << "no plot";
    return {};
  }
  ui::Vec2 at(float x, float y) const { return point_curve::to_screen(plot(), {x, y}); }
  void click(ui::Vec2 p) {
    step({move_to(p)});
    step({press(p)});
    step({release(p)});
    step();
  }
  void drag(ui::Vec2 from, ui::Vec2 to) {
    step({move_to(from)});
    step({press(from)});
    step({move_to({(from.x + to.x) / 2.0f, (from.y + to.y) / 2.0f})});
    step({move_to(to)});
    step({release(to)});
    step();
  }
  std::string curve(std::string_view key) const {
    const json::Value* v = params.find(key);
    return v == nullptr ? "none" : json::write_compact(*v);
  }
  Edit combined() const {
    Edit e;
    for (const Edit& x : edits) e |= x;
    return e;
  }
  // The polyline segments drawn `width` wide in `color`.
  std::vector<ui::Shape> lines(float width, std::optional<ui::Color32> color = std::nullopt) const {
    std::vector<ui::Shape> found;
    for (const ui::Shape& s : recorder.shapes)
      if (s.kind == ui::Shape::Kind::Line && s.width == width && (!color || s.color == *color)) found.push_back(s);
    return found;
  }
  std::vector<ui::AccessNode> fields() const {
    std::vector<ui::AccessNode> found;
    for (const ui::AccessNode& n : out.accessibility)
      if (n.role == ui::Role::TextInput) found.push_back(n);
    return found;
  }
};

TEST(CurvesEditor, ReadsEveryPairOfNumbersAndFallsBackToTheIdentity) {
  struct Case {
    const char* params;
    std::vector<Point> want;
  };
  const std::vector<Point> identity{{0, 0}, {255, 255}};
  const Case cases[] = {
      {R"({})", identity},
      {R"({"points":"x"})", identity},
      {R"({"points":[[0,0]]})", identity},
      {R"({"points":[[0,0],"x",[255,255]]})", identity},
      {R"({"points":[[0,0],[7],[true,1],[128,64.5,9],[300,-4]]})", {{0, 0}, {128, 64.5f}, {300, -4}}},
      {R"({"points":[[200,10],[20,250]]})", {{200, 10}, {20, 250}}},  // neither sorted nor clamped
  };
  for (const Case& c : cases) EXPECT_EQ(adjust_editors::read_curve(json::parse(c.params).value(), "points"), c.want) << c.params;
  EXPECT_EQ(adjust_editors::read_curve(json::Value(json::Array{}), "points"), identity);
  EXPECT_TRUE(adjust_editors::has_editor("curves"));
  EXPECT_TRUE(adjust_dialog::has_dialog("image.adjustments.curves"));
}

// An empty object shows the identity and writes nothing; a click in the plot adds a point at
// the level the plot maps the pointer to, selected and committed; a drag moves it, stopping
// one level short of its neighbour.
TEST(CurvesEditor, AClickAddsAPointWhereThePlotMapsItAndADragMovesIt) {
  CurvesHost h(json::Object{{"other", 1}});
  EXPECT_EQ(json::write_compact(h.params), R"({"other":1})") << "nothing written";
  const std::vector<ui::AccessNode> fields = h.fields();
  ASSERT_EQ(fields.size(), 2u) << "Input and Output";
  EXPECT_FALSE(fields[0].enabled) << "no point selected";
  h.edits.clear();
  h.click(h.at(64, 128));
  EXPECT_EQ(h.curve("points"), "[[0.0,0.0],[64.0,128.0],[255.0,255.0]]");
  EXPECT_EQ(h.combined(), (Edit{true, true}));
  ASSERT_EQ(h.fields().size(), 2u);
  EXPECT_TRUE(h.fields()[0].enabled);
  EXPECT_EQ(h.fields()[0].value, "64") << "the selected point's input";
  EXPECT_EQ(h.fields()[1].value, "128");
  // A drag of the new point.
  h.edits.clear();
  h.drag(h.at(64, 128), h.at(100, 40));
  EXPECT_EQ(h.curve("points"), "[[0.0,0.0],[100.0,40.0],[255.0,255.0]]");
  bool dragging_changed = false;
  for (std::size_t i = 0; i + 2 < h.edits.size(); ++i) dragging_changed = dragging_changed || (h.edits[i].changed && !h.edits[i].committed);
  EXPECT_TRUE(dragging_changed) << "the drag's frames change without committing";
  EXPECT_TRUE(h.combined().committed) << "the release commits";
  // Past the last point it stops one level before it.
  h.drag(h.at(100, 40), {h.plot().max.x + 6.0f, h.at(100, 40).y});
  EXPECT_EQ(h.curve("points"), "[[0.0,0.0],[254.0,40.0],[255.0,255.0]]");
  // Dragged more than 12 points below the plot it goes; back inside before the release it
  // returns.
  const ui::Vec2 p = h.at(254, 40);
  h.step({move_to(p)});
  h.step({press(p)});
  h.step({move_to({p.x - 60.0f, h.plot().max.y + 30.0f})});
  h.step();
  EXPECT_EQ(h.curve("points"), "[[0.0,0.0],[255.0,255.0]]");
  h.step({move_to(h.at(150, 150))});
  h.step({release(h.at(150, 150))});
  h.step();
  EXPECT_EQ(h.curve("points"), "[[0.0,0.0],[150.0,150.0],[255.0,255.0]]");
}

// The selected point moves with Shift and the arrows while the plot has the keyboard; Delete
// removes it (changed and committed); the end points stay.
TEST(CurvesEditor, KeysMoveAndRemoveTheSelectedPoint) {
  CurvesHost h(json::Object{{"points", json::parse("[[0,0],[100,100],[120,140],[255,255]]").value()}});
  h.click(h.at(100, 100));
  h.step({key_down(ui::Key::ArrowRight, ui::Modifiers{.shift = true}), key_up(ui::Key::ArrowRight, ui::Modifiers{.shift = true})});
  h.step();
  EXPECT_EQ(h.curve("points"), "[[0.0,0.0],[110.0,100.0],[120.0,140.0],[255.0,255.0]]");
  h.step({key_down(ui::Key::ArrowRight, ui::Modifiers{.shift = true}), key_up(ui::Key::ArrowRight, ui::Modifiers{.shift = true})});
  h.step();
  EXPECT_EQ(h.curve("points"), "[[0.0,0.0],[119.0,100.0],[120.0,140.0],[255.0,255.0]]") << "one short of the next";
  h.edits.clear();
  h.step({key_down(ui::Key::Delete), key_up(ui::Key::Delete)});
  h.step();
  EXPECT_EQ(h.curve("points"), "[[0.0,0.0],[120.0,140.0],[255.0,255.0]]");
  EXPECT_EQ(h.combined(), (Edit{true, true}));
  // The first point can be moved but not removed.
  h.click(h.at(0, 0));
  h.step({key_down(ui::Key::Delete), key_up(ui::Key::Delete)});
  h.step({key_down(ui::Key::ArrowUp), key_up(ui::Key::ArrowUp)});
  h.step();
  EXPECT_EQ(h.curve("points"), "[[0.0,1.0],[120.0,140.0],[255.0,255.0]]");
}

// The plot's curve is the engine's: its 256 vertices are every 16th entry of curve_lut, and
// at sample inputs it passes where the engine's Curves put an 8-bit grey ramp.
TEST(CurvesEditor, TheDrawnCurveIsTheEnginesCurveEvaluation) {
  const char* points = "[[0,0],[64,100],[180,150],[255,230]]";
  CurvesHost h(json::Object{{"points", json::parse(points).value()}});
  const ui::Rect plot = h.plot();
  const std::vector<ui::Shape> segs = h.lines(1.5f);
  ASSERT_EQ(segs.size(), 255u) << "one polyline of 256 vertices";
  const std::vector<adjust::CurvePoint> norm{{0, 0}, {64 / 255.0f, 100 / 255.0f}, {180 / 255.0f, 150 / 255.0f}, {1, 230 / 255.0f}};
  const adjust::ToneTable lut = adjust::curve_lut(norm);
  for (std::size_t k = 0; k < 255; ++k) {
    EXPECT_NEAR(segs[k].from.x, plot.min.x + float(16 * k) / 4095.0f * plot.width(), 1e-3f) << k;
    EXPECT_NEAR(segs[k].from.y, plot.max.y - lut[16 * k] * plot.height(), 1e-3f) << k;
  }
  // The engine's Curves on a 256-pixel grey ramp.
  Document ramp = Document::with_background("r", 256, 1, ColorMode::Rgb, SampleType::U8,
                                            Color{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f});
  Surface* s = ramp.layers[0].content.get_if<LayerContent::Raster>();
  for (std::int32_t x = 0; x < 256; ++x) {
    const std::vector<float> px(s->channels(), float(x) / 255.0f);
    s->write_pixel(x, 0, std::span<const float>(px.data(), px.size()));
  }
  const auto adjusted = engine_result(ramp, "image.adjustments.curves", h.params);
  const Buffer::Rgba8 bytes = render_tiled(adjusted, Rect{0, 0, 256, 1}, 256)->to_rgba8();
  for (int level = 0; level <= 240; level += 15) {  // the polyline ends at entry 4080
    // The polyline at the level's x, interpolated between its vertices.
    const float x = plot.min.x + float(level) / 255.0f * plot.width();
    float y = segs.back().to.y;
    for (const ui::Shape& sg : segs)
      if (x >= sg.from.x && x <= sg.to.x) y = sg.from.y + (sg.to.y - sg.from.y) * (x - sg.from.x) / (sg.to.x - sg.from.x);
    const double drawn = double(plot.max.y - y) / double(plot.height()) * 255.0;
    EXPECT_NEAR(drawn, double(bytes.bytes[std::size_t(level) * 4]), 1.0) << "level " << level;
  }
}

// Switching from Red to Green clears the selection and leaves every curve as stored; an
// edit on Red writes "red" alone, and the composite view then shows Red's curve faintly in
// the channel colour under its own.
TEST(CurvesEditor, EachChannelEditsItsOwnCurve) {
  CurvesHost h(json::Object{{"points", json::parse("[[0,0],[255,255]]").value()}, {"green", json::parse("[[0,20],[255,255]]").value()}});
  h.channel(1);
  h.click(h.at(128, 200));
  EXPECT_EQ(h.curve("red"), "[[0.0,0.0],[128.0,200.0],[255.0,255.0]]");
  EXPECT_EQ(h.curve("points"), "[[0,0],[255,255]]") << "untouched";
  EXPECT_TRUE(h.fields()[0].enabled);
  const std::string before = json::write_compact(h.params);
  h.channel(2);
  h.step();
  EXPECT_FALSE(h.fields()[0].enabled) << "the selection went with the channel";
  EXPECT_EQ(json::write_compact(h.params), before);
  // Green's own curve, in its channel colour.
  const ui::Color32 green = adjust_editors::channel_color("green");
  EXPECT_EQ(h.lines(1.5f, green).size(), 255u);
  // The composite: Red and Green faintly (Blue is the identity and is skipped), then its own.
  h.channel(0);
  h.step();
  const auto faint = [](ui::Color32 c) {
    auto f = [](std::uint8_t v) { return std::uint8_t(std::round(float(v) * 0.8f)); };
    return ui::Color32{f(c.r), f(c.g), f(c.b), f(c.a)};
  };
  EXPECT_EQ(h.lines(1.0f, faint(adjust_editors::channel_color("red"))).size(), 255u);
  EXPECT_EQ(h.lines(1.0f, faint(green)).size(), 255u);
  EXPECT_EQ(h.lines(1.0f, faint(adjust_editors::channel_color("blue"))).size(), 0u);
  EXPECT_EQ(h.lines(1.5f).size(), 255u);
}

// The Input and Output fields move the selected point: typed values are clamped to the
// range and to the neighbours, changed and committed at once.
TEST(CurvesEditor, TypedValuesMoveTheSelectedPoint) {
  CurvesHost h(json::Object{{"points", json::parse("[[0,0],[100,100],[200,200],[255,255]]").value()}});
  h.click(h.at(100, 100));
  h.focus_first = true;  // the Input field
  h.step();
  h.step();
  h.edits.clear();
  h.step({ui::driver::text("250")});
  h.step();
  EXPECT_EQ(h.curve("points"), "[[0.0,0.0],[199.0,100.0],[200.0,200.0],[255.0,255.0]]") << "stops before the next point";
  ASSERT_FALSE(h.edits.empty());
  EXPECT_EQ(h.combined(), (Edit{true, true}));
  // A click into the Output field and 300 typed: 255.
  h.step({key_down(ui::Key::Enter), key_up(ui::Key::Enter)});
  h.step();
  const ui::Vec2 output = h.fields().at(1).rect.center();
  h.step({move_to(output)});
  h.step({press(output)});
  h.step({release(output)});
  h.step();
  h.step({key_down(ui::Key::A, ui::Modifiers{.ctrl = true}), key_up(ui::Key::A, ui::Modifiers{.ctrl = true})});
  h.step({ui::driver::text("300")});
  h.step({key_down(ui::Key::Enter), key_up(ui::Key::Enter)});
  h.step();
  EXPECT_EQ(h.curve("points"), "[[0.0,0.0],[199.0,255.0],[200.0,200.0],[255.0,255.0]]");
}

// A Lab object has no composite curve: its first row edits "lightness", and any edit drops
// "points".
TEST(CurvesEditor, ALabEditDropsTheCompositeKey) {
  CurvesHost h(json::parse(R"({"points":[[0,0],[255,255]],"lightness":[[0,0],[255,255]],"a":[[0,0],[255,255]],"b":[[0,0],[255,255]]})").value());
  h.click(h.at(128, 60));
  EXPECT_EQ(h.curve("lightness"), "[[0.0,0.0],[128.0,60.0],[255.0,255.0]]");
  EXPECT_EQ(h.params.find("points"), nullptr);
  // A Grayscale document edits its one curve under "points".
  CurvesHost g(json::Object{}, true);
  EXPECT_EQ(adjust_editors::channel_table(g.params, true)[0].label, "Gray");
  g.click(g.at(60, 128));
  EXPECT_EQ(g.curve("points"), "[[0.0,0.0],[60.0,128.0],[255.0,255.0]]");
}

// ---- The eyedroppers ----------------------------------------------------------------------

TEST(CurvesEyedroppers, WorkInRgbAndGrayscaleOnly) {
  struct Case {
    ColorMode mode;
    std::array<bool, 3> available;
  };
  const Case cases[] = {{ColorMode::Rgb, {true, true, true}},
                        {ColorMode::Grayscale, {true, false, true}},
                        {ColorMode::Cmyk, {false, false, false}},
                        {ColorMode::Lab, {false, false, false}},
                        {ColorMode::Indexed, {false, false, false}}};
  for (const Case& c : cases)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(adjust_dialog::picker_available(c.mode, i), c.available[std::size_t(i)]) << i;
  const auto armed = [](json::Value v) { return adjust_dialog::armed_picker(json::Object{{"__curvePicker", std::move(v)}}); };
  EXPECT_EQ(armed("black"), 0);
  EXPECT_EQ(armed("gray"), 1);
  EXPECT_EQ(armed("white"), 2);
  EXPECT_EQ(armed("grey"), std::nullopt);
  EXPECT_EQ(armed(1), std::nullopt);
  EXPECT_EQ(adjust_dialog::armed_picker({}), std::nullopt);
}

// A Curves dialog's body drawn frame by frame over a document of `mode`.
struct CurvesDialog {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  json::Object record;
  ui::FullOutput out;
  ui::PaintRecorder recorder;
  Driver d{[this](ui::Ui& ui) {
    recorder.clear();
    adjust_dialog::body(*app, ui, record);
  }};
  explicit CurvesDialog(ColorMode mode) {
    Document doc = Document::with_background("d", 40, 20, mode, SampleType::U8, Color{mode, {0.5f, 0.5f, 0.5f, 0.5f}, 1.0f});
    Surface* s = doc.layers[0].content.get_if<LayerContent::Raster>();
    // Two colours to sample: (0.8, 0.6, 0.4) on the left half, (0.9, 0.7, 0.2) on the right.
    for (std::int32_t y = 0; y < 20; ++y)
      for (std::int32_t x = 0; x < 40; ++x) {
        std::vector<float> px = x < 20 ? std::vector<float>{0.8f, 0.6f, 0.4f, 1.0f} : std::vector<float>{0.9f, 0.7f, 0.2f, 1.0f};
        px.resize(s->channels(), 1.0f);
        if (mode == ColorMode::Grayscale) px[0] = x < 20 ? 0.7f : 0.3f;
        s->write_pixel(x, y, std::span<const float>(px.data(), s->channels()));
      }
    (void)app->session->add_document(std::move(doc));
    record = *adjust_dialog::record_for(*app, "image.adjustments.curves");
    d.ctx.set_paint_recorder(&recorder);
    step();
    step();
  }
  void step(std::vector<ui::Event> events = {}) { out = d.frame(std::move(events)); }
  const ui::AccessNode* button(std::string_view label) const {
    for (const ui::AccessNode& n : out.accessibility)
      if (n.role == ui::Role::Button && n.label == label) return &n;
    return nullptr;
  }
  void click(std::string_view label) {
    const ui::AccessNode* b = button(label);
    ASSERT_NE(b, nullptr) << label;
    const ui::Vec2 c = b->rect.center();
    step({move_to(c)});
    step({press(c)});
    step({release(c)});
    step();
  }
  // The dialog as the only one on the stack, so that the eyedroppers see it on top.
  void push() {
    app->ui.dialogs.clear();
    (void)app->ui.open_dialog(DialogKind::Command, record);
  }
  json::Object& top() { return app->ui.dialogs.back().fields; }
};

TEST(CurvesEyedroppers, TheButtonsArmOneAndEditsMoveItsBase) {
  CurvesDialog dlg(ColorMode::Rgb);
  for (const char* tip : {"Set Black Point", "Set Neutral Gray Point", "Set White Point"}) {
    ASSERT_NE(dlg.button(tip), nullptr) << tip;
    EXPECT_TRUE(dlg.button(tip)->enabled) << tip;
  }
  EXPECT_FALSE(dlg.record.contains("__curvePicker"));
  dlg.click("Set Black Point");
  EXPECT_EQ(dlg.record.at("__curvePicker"), json::Value("black"));
  const json::Value base = dlg.record.at("__curvePickerBase");
  EXPECT_EQ(base, filter_dialog::params_of(dlg.record));
  EXPECT_EQ(dlg.button("Set Black Point")->value, "selected");
  // The armed one again: nothing changes.
  dlg.record.insert_or_assign("__curvePickerBase", json::Value("kept"));
  dlg.click("Set Black Point");
  EXPECT_EQ(dlg.record.at("__curvePickerBase"), json::Value("kept"));
  // White replaces both.
  dlg.click("Set White Point");
  EXPECT_EQ(dlg.record.at("__curvePicker"), json::Value("white"));
  EXPECT_EQ(dlg.record.at("__curvePickerBase"), base);
  // An edit in the editor while armed moves the base with it.
  ui::Rect plot;
  for (const ui::Shape& s : dlg.recorder.shapes)
    if (s.kind == ui::Shape::Kind::RectFill && s.rect.width() > 100.0f && std::fabs(s.rect.width() - s.rect.height()) < 0.01f) {
      plot = s.rect;
      break;
    }
  ASSERT_GT(plot.width(), 100.0f);
  const ui::Vec2 p = point_curve::to_screen(plot, {128, 200});
  dlg.step({move_to(p)});
  dlg.step({press(p)});
  dlg.step({release(p)});
  dlg.step();
  EXPECT_EQ(json::write_compact(dlg.record.at("points")), "[[0.0,0.0],[128.0,200.0],[255.0,255.0]]");
  EXPECT_EQ(dlg.record.at("__curvePickerBase"), filter_dialog::params_of(dlg.record));
}

TEST(CurvesEyedroppers, GrayscaleHasNoNeutralGrayAndCmykNone) {
  CurvesDialog gray(ColorMode::Grayscale);
  EXPECT_TRUE(gray.button("Set Black Point")->enabled);
  EXPECT_FALSE(gray.button("Set Neutral Gray Point")->enabled);
  EXPECT_TRUE(gray.button("Set White Point")->enabled);
  gray.click("Set Neutral Gray Point");
  EXPECT_FALSE(gray.record.contains("__curvePicker")) << "a disabled button arms nothing";
  // "gray" still stored (armed before the mode changed): not armed for the canvas, and a
  // direct sample is consumed without a change.
  gray.record.insert_or_assign("__curvePicker", "gray");
  gray.push();
  EXPECT_FALSE(adjust_dialog::picker_armed(*gray.app));
  const json::Object before = gray.top();
  EXPECT_TRUE(adjust_dialog::sample_at(*gray.app, 5.0, 5.0));
  EXPECT_EQ(gray.top(), before);
  CurvesDialog cmyk(ColorMode::Cmyk);
  for (const char* tip : {"Set Black Point", "Set Neutral Gray Point", "Set White Point"})
    EXPECT_FALSE(cmyk.button(tip)->enabled) << tip;
  const auto note = [](const CurvesDialog& c) {
    return std::any_of(c.recorder.shapes.begin(), c.recorder.shapes.end(),
                       [](const ui::Shape& s) { return s.kind == ui::Shape::Kind::Text && s.text == "Unavailable in this color mode"; });
  };
  EXPECT_TRUE(note(cmyk));
  EXPECT_FALSE(note(gray));
}

// What the engine's Curves eyedropper command makes of the base with the pixel at (x, y) of
// the document: the parameters it writes.
json::Value engine_pick(const BrevantoApp& app, const json::Value& base, std::string_view point, double x, double y) {
  json::Value p = base;
  p.if_object()->insert_or_assign("eyedropper", json::Object{{"point", std::string(point)}, {"at", json::Array{json::Value(x), json::Value(y)}}});
  const auto picked = adjust_params::curves_eyedropper_from_params(*app.session, p);
  EXPECT_TRUE(picked.has_value() && picked->has_value()) << json::write_compact(p);
  return picked && *picked ? adjust_params::to_params(**picked) : json::Value();
}

// A sample sets the dialog's curves to what the engine's eyedropper command computes for
// the same base and pixel; a second press starts from the same base again; an edit while
// armed becomes the base of the next one.
TEST(CurvesEyedroppers, ASampleSetsTheCurvesTheEnginesEyedropperComputes) {
  for (const char* point : {"black", "gray", "white"}) {
    CurvesDialog dlg(ColorMode::Rgb);
    dlg.record.insert_or_assign("__curvePicker", point);
    dlg.record.insert_or_assign("__curvePickerBase", filter_dialog::params_of(dlg.record));
    dlg.push();
    ASSERT_TRUE(adjust_dialog::picker_armed(*dlg.app)) << point;
    const json::Value base = dlg.top().at("__curvePickerBase");
    ASSERT_TRUE(adjust_dialog::sample_at(*dlg.app, 5.5, 5.5));
    EXPECT_EQ(json::write_compact(filter_dialog::params_of(dlg.top())),
              json::write_compact(engine_pick(*dlg.app, base, point, 5.5, 5.5)))
        << point;
    EXPECT_EQ(dlg.top().at("__curvePickerBase"), base) << "the base stays";
    EXPECT_EQ(dlg.top().at("__curvePicker"), json::Value(point)) << "still armed";
    // Another spot: that spot's curves alone, from the same base.
    ASSERT_TRUE(adjust_dialog::sample_at(*dlg.app, 30.5, 5.5));
    const json::Value second = engine_pick(*dlg.app, base, point, 30.5, 5.5);
    EXPECT_EQ(filter_dialog::params_of(dlg.top()), second) << point;
    EXPECT_NE(second, engine_pick(*dlg.app, base, point, 5.5, 5.5)) << "the two spots differ";
  }
  // Black on top of a moved point: the base holds the edit.
  CurvesDialog dlg(ColorMode::Rgb);
  dlg.record.insert_or_assign("points", json::parse("[[0,0],[128,200],[255,255]]").value());
  dlg.record.insert_or_assign("__curvePicker", "black");
  dlg.record.insert_or_assign("__curvePickerBase", filter_dialog::params_of(dlg.record));
  dlg.push();
  ASSERT_TRUE(adjust_dialog::sample_at(*dlg.app, 5.5, 5.5));
  const json::Value want = engine_pick(*dlg.app, filter_dialog::params_of(dlg.record), "black", 5.5, 5.5);
  EXPECT_EQ(filter_dialog::params_of(dlg.top()), want);
  EXPECT_EQ(want.find("points")->if_array()->size(), 3u) << "the moved point is kept";
}

// Nothing armed: the press is the caller's. Off the canvas: consumed, no change. A base the
// engine refuses: its message on the status line, the dialog as it was.
TEST(CurvesEyedroppers, PressesThatSampleNothing) {
  CurvesDialog dlg(ColorMode::Rgb);
  dlg.push();
  EXPECT_FALSE(adjust_dialog::picker_armed(*dlg.app));
  EXPECT_FALSE(adjust_dialog::sample_at(*dlg.app, 5.0, 5.0));
  dlg.record.insert_or_assign("__curvePicker", "white");
  dlg.push();
  const json::Object before = dlg.top();
  EXPECT_TRUE(adjust_dialog::sample_at(*dlg.app, -50.0, 5.0));
  EXPECT_TRUE(adjust_dialog::sample_at(*dlg.app, 5.0, 500.0));
  EXPECT_EQ(dlg.top(), before);
  EXPECT_TRUE(dlg.app->ui.status.empty()) << dlg.app->ui.status;
  dlg.record.insert_or_assign("__curvePickerBase", json::Object{{"points", json::parse("[[0,0]]").value()}});
  dlg.push();
  const json::Object kept = dlg.top();
  EXPECT_TRUE(adjust_dialog::sample_at(*dlg.app, 5.0, 5.0));
  EXPECT_EQ(dlg.top(), kept);
  EXPECT_NE(dlg.app->ui.status.find("points"), std::string::npos) << dlg.app->ui.status;
  EXPECT_TRUE(dlg.app->ui.status_is_error);
  // Another dialog on top: not a Curves dialog, not armed.
  dlg.record.insert_or_assign("__curvePickerBase", filter_dialog::params_of(dlg.record));
  dlg.push();
  (void)dlg.app->ui.open_dialog(DialogKind::Command, *adjust_dialog::record_for(*dlg.app, "image.adjustments.levels"));
  EXPECT_FALSE(adjust_dialog::picker_armed(*dlg.app));
  EXPECT_FALSE(adjust_dialog::sample_at(*dlg.app, 5.0, 5.0));
}

// The canvas's road: with an eyedropper armed, a press on the canvas outside the dialogs
// samples the document point under it and no tool runs; disarmed, the tool has the press.
TEST(CurvesEyedroppers, APressOnTheCanvasSamplesForTheArmedEyedropper) {
  CurvesDialog dlg(ColorMode::Rgb);
  BrevantoApp& app = *dlg.app;
  document_area::sync_views(app);
  app.ui.views[0] = View{{20.0f, 10.0f}, {40, 20}, 4.0f, 0.0f, false, false, {0, 0}};
  app.ui.tool = Tool::RectMarquee;
  dlg.record.insert_or_assign("__curvePicker", "white");
  dlg.record.insert_or_assign("__curvePickerBase", filter_dialog::params_of(dlg.record));
  dlg.push();
  ui::Context ctx;
  double time = 1.0;
  const auto frame = [&](std::vector<ui::Event> events) -> ui::FullOutput {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 1.0 / 60.0;
    return ctx.run(std::move(raw), [&](ui::Ui& u) {
      ui::Rect area{{0.0f, 0.0f}, {400.0f, 300.0f}};
      area.min.y -= document_area::tab_strip_height(app, false);
      document_area::document_area(app, u, area);
    });
  };
  frame({});
  // The view's centre (20, 10) at the area's centre, 4 screen points a pixel: document
  // (30.5, 5.5) lies at (200 + 10.5 * 4, 150 - 4.5 * 4).
  const ui::Vec2 at{200.0f + 10.5f * 4.0f, 150.0f - 4.5f * 4.0f};
  const json::Value base = dlg.top().at("__curvePickerBase");
  // Over the canvas the armed eyedropper shows the pipette: its picture with the tip on the
  // pointer; with precise cursors asked for, the crosshair.
  ui::FullOutput out = frame({PointerMoved{at}});
  EXPECT_EQ(out.cursor, ui::CursorIcon::Image);
  ASSERT_TRUE(out.cursor_image.has_value());
  EXPECT_NEAR(out.cursor_image->hot.x, 1.0f + canvas::kPipetteCursor.hot_spot.x * canvas::kPipetteCursor.size, 1e-4f);
  EXPECT_NEAR(out.cursor_image->hot.y, 1.0f + canvas::kPipetteCursor.hot_spot.y * canvas::kPipetteCursor.size, 1e-4f);
  app.session->edit_prefs([](prefs::Preferences& p) { p.cursors.other = prefs::OtherCursor::Precise; });
  EXPECT_EQ(frame({PointerMoved{{at.x + 1.0f, at.y}}}).cursor, ui::CursorIcon::Crosshair);
  app.session->edit_prefs([](prefs::Preferences& p) { p.cursors.other = prefs::OtherCursor::Standard; });
  frame({PointerMoved{at}});
  frame({PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
  frame({PointerMoved{{at.x + 20.0f, at.y}}});
  frame({PointerButtonEv{{at.x + 20.0f, at.y}, ui::PointerButton::Primary, false, {}}});
  frame({});
  EXPECT_EQ(filter_dialog::params_of(dlg.top()), engine_pick(app, base, "white", 30.5, 5.5));
  EXPECT_FALSE(app.session->active_state()->doc->selection) << "the marquee had no press";
  // Disarmed, the marquee selects.
  dlg.top().erase("__curvePicker");
  out = frame({PointerMoved{at}});
  EXPECT_EQ(out.cursor, ui::CursorIcon::None) << "the marquee's drawn crosshair";
  frame({PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
  frame({PointerMoved{{at.x + 20.0f, at.y}}});
  frame({PointerButtonEv{{at.x + 20.0f, at.y}, ui::PointerButton::Primary, false, {}}});
  for (int i = 0; i < 5; ++i) frame({});
  EXPECT_TRUE(app.session->active_state()->doc->selection) << "the tool had the press";
}

// ---- The preview --------------------------------------------------------------------------

// Curves opened through the menu road with points as the editor writes them: the canvas
// shows, within 1/255, the compositor's render of the engine's result of the same parameters.
TEST(CurvesDialogPreview, TheCanvasShowsTheEnginesResultOfTheEditedCurves) {
  const char* cases[] = {
      R"({"points":[[0.0,0.0],[64.0,140.0],[255.0,255.0]]})",
      R"({"red":[[0.0,40.0],[200.0,120.0],[255.0,255.0]],"blue":[[0.0,0.0],[255.0,90.0]]})",
  };
  for (const char* edits : cases) {
    DialogRig rig;
    if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
    const std::shared_ptr<const Document> original = rig.app->session->docs[0].doc;
    ASSERT_TRUE(menus::invoke(*rig.app, rig.runner->ctx(), "image.adjustments.curves", {}));
    ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
    json::Object& fields = rig.app->ui.dialogs[0].fields;
    EXPECT_EQ(fields.at("__adjust"), json::Value("curves"));
    for (const auto& [k, v] : *json::parse(edits).value().if_object()) fields.insert_or_assign(k, v);
    const json::Value params = filter_dialog::params_of(fields);
    const std::vector<std::array<int, 3>> adjusted =
        DialogRig::rendered(engine_result(*original, "image.adjustments.curves", params));
    ASSERT_GT(worst_between(adjusted, DialogRig::rendered(original)), 20) << edits;
    EXPECT_LE(worst_until_shown(rig, adjusted), 1) << edits;
    EXPECT_TRUE(canvas::sources(*rig.app).adjust->applied) << edits;
  }
}

}  // namespace adjust_dialog_test
}  // namespace brevanto::interface
