// The Layer Style dialog's contour row drawn headless: the thumbnail's polyline (its
// segment count and its points from the contour table), the preset picker's twelve cells
// with the current contour outlined, choosing a preset, one open picker at a time, the
// thumbnail opening the Contour Editor on the stored parameter, and the "Anti-aliased" box.
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "compose/adjust/adjust_tone.hpp"
#include "engine/commands/params/layer_style_contours.hpp"
#include "interface/dialogs/layer_style/contour/contour_row.hpp"
#include "interface/dialogs/layer_style/layer_style_model.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/painter.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface::layer_style {
namespace {
namespace contour_row_test {

namespace ct = contour;
using V = json::Value;
using namespace ui::driver;

effects::Contour builtin(std::string_view name) { return *::brevanto::layer_style::builtin_contour(name); }

TEST(LayerStyleContourRow, ThePolylineFollowsTheContourTable) {
  // A 36-point thumbnail draws 32 segments; a very narrow one still 8.
  const ui::Rect thumb{{10, 20}, {46, 56}};
  const std::vector<ui::Vec2> linear = ct::polyline(thumb, effects::Contour{});
  ASSERT_EQ(linear.size(), 33u);
  EXPECT_EQ(linear.front(), (ui::Vec2{12, 54}));
  EXPECT_EQ(linear.back(), (ui::Vec2{44, 22}));
  EXPECT_EQ(ct::polyline(ui::Rect{{0, 0}, {6, 30}}, effects::Contour{}).size(), 9u);
  EXPECT_EQ(ct::polyline(ui::Rect{{0, 0}, {900, 30}}, effects::Contour{}).size(), 513u);
  // Linear: entry round(t * 63) / 63 of the 64-step ramp.
  EXPECT_FLOAT_EQ(linear[5].y, 54.0f - 32.0f * float(std::lround(5.0 / 32.0 * 63.0)) / 63.0f);
  // Cone: its table at the rounded index, the peak in the middle at the top.
  const effects::Contour cone = builtin("Cone");
  const std::vector<ui::Vec2> pts = ct::polyline(thumb, cone);
  const effects::Contour::Custom& k = *cone.custom();
  const std::unique_ptr<bool[]> corners(new bool[k.corners.size() + 1]());
  for (std::size_t i = 0; i < k.corners.size(); ++i) corners[i] = k.corners[i];
  const std::vector<float> table = adjust::contour_curve_lut(k.points, std::span<const bool>(corners.get(), k.corners.size()));
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const double t = double(i) / 32.0;
    EXPECT_FLOAT_EQ(pts[i].y, 54.0f - 32.0f * table[std::size_t(std::round(t * 4095.0))]) << i;
  }
  EXPECT_NEAR(pts[16].y, 22.0f, 0.01f);
  EXPECT_NEAR(pts[0].y, 54.0f, 0.01f);
}

// One or two rows drawn on a dialog's fields every pass.
struct Rig {
  json::Object fields = *json::parse(R"({"effects":[{"id":"fx1","kind":"dropShadow","on":true,"params":{}},
      {"id":"fx2","kind":"bevelEmboss","on":true,"params":{"contour":true}}]})")->if_object();
  json::Object params;  // the working copy of fx1's row
  json::Object bevel;   // of fx2's rows
  bool bevel_rows = false;
  ui::PaintRecorder recorder;
  Driver drv{[this](ui::Ui& ui) {
    recorder.clear();
    const Tokens tk = Tokens::get(ui.ctx());
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    ct::row(ui, "Contour", tk, params, "contour", fields, "fx1", "antiAlias");
    if (bevel_rows) {
      ImGui::SetCursorScreenPos(ImVec2(20, 250));
      ct::row(ui, "Gloss Contour", tk, bevel, "glossContour", fields, "fx2", "");
      ImGui::SetCursorScreenPos(ImVec2(330, 250));
      ct::row(ui, "", tk, bevel, "contourName", fields, "fx2", "contourAntiAlias");
    }
  }};
  Rig() { drv.ctx.set_paint_recorder(&recorder); }
  void frame(std::vector<ui::Event> ev = {}) { (void)drv.frame(std::move(ev)); }
  // A click as a user makes it: the press and the release in passes of their own.
  void click(ui::Vec2 p) {
    frame({move_to(p)});
    frame({press(p)});
    frame({release(p)});
    frame();
  }
  // The filled squares of `side` points, in drawing order.
  std::vector<ui::Rect> squares(float side) const {
    std::vector<ui::Rect> out;
    for (const ui::Shape& s : recorder.shapes)
      if (s.kind == ui::Shape::Kind::RectFill && s.rect.width() == side && s.rect.height() == side) out.push_back(s.rect);
    return out;
  }
  // The accent outlines just outside `r` at `width`.
  bool outlined(ui::Rect r, float width) const {
    const Tokens tk = Tokens::dark();
    for (const ui::Shape& s : recorder.shapes)
      if (s.kind == ui::Shape::Kind::RectStroke && s.color == tk.accent && s.width == width &&
          s.rect.min.x == r.min.x - width && s.rect.min.y == r.min.y - width)
        return true;
    return false;
  }
  // The open picker's field, compact, or "none".
  std::string picker() const {
    const auto it = fields.find("contourPicker");
    return it == fields.end() ? std::string("none") : json::write_compact(it->second);
  }
  const json::Value& stored(std::string_view id, std::string_view key) const {
    return entry(fields, id)->at("params").if_object()->at(std::string(key));
  }
};

TEST(LayerStyleContourRow, ThePickerChoosesAPresetAndTheThumbnailOpensTheEditor) {
  Rig r;
  r.frame();
  r.frame();
  ASSERT_EQ(r.squares(36).size(), 1u);
  const ui::Rect thumb = r.squares(36)[0];
  const ui::Vec2 chevron{thumb.max.x + 2.0f + 7.0f, thumb.center().y};
  EXPECT_TRUE(r.squares(40).empty());
  // The chevron opens the picker: twelve cells, four to a row, Linear (current) outlined.
  r.click(chevron);
  EXPECT_EQ(r.fields.at("contourPicker"), *json::parse(R"({"effect":"fx1","key":"contour"})"));
  const ui::FullOutput shown = r.drv.frame({move_to(ui::Vec2{600, 470})});
  const std::vector<ui::Rect> cells = r.squares(40);
  ASSERT_EQ(cells.size(), 12u);
  // The cells are the shared thumbnail popup's: each a button named after its contour.
  for (std::size_t i = 0; i < ct::kPresetNames.size(); ++i) {
    bool found = false;
    for (const ui::AccessNode& n : shown.accessibility)
      found = found || (n.label == ct::kPresetNames[i] && n.role == ui::Role::Button && n.rect.min.x == cells[i].min.x &&
                        n.rect.min.y == cells[i].min.y);
    EXPECT_TRUE(found) << ct::kPresetNames[i];
  }
  EXPECT_EQ(cells[1].min.x - cells[0].max.x, 4.0f);
  EXPECT_EQ(cells[4].min.x, cells[0].min.x);
  EXPECT_EQ(cells[4].min.y - cells[0].max.y, 4.0f);
  EXPECT_TRUE(r.outlined(cells[0], 1.5f));
  EXPECT_FALSE(r.outlined(cells[1], 1.5f));
  // Choosing Cone writes it into the working copy and the instance, and closes the picker.
  r.click(cells[1].center());
  EXPECT_EQ(r.params.at("contour"), V("Cone"));
  EXPECT_EQ(r.stored("fx1", "contour"), V("Cone"));
  EXPECT_FALSE(r.fields.contains("contourPicker"));
  r.frame({move_to(ui::Vec2{600, 470})});
  EXPECT_TRUE(r.squares(40).empty());
  // Reopened, the Cone cell is outlined; a press outside closes it without a choice.
  r.click(chevron);
  r.frame({move_to(ui::Vec2{600, 470})});
  ASSERT_EQ(r.squares(40).size(), 12u);
  EXPECT_TRUE(r.outlined(r.squares(40)[1], 1.5f));
  EXPECT_FALSE(r.outlined(r.squares(40)[0], 1.5f));
  r.click(ui::Vec2{600, 470});
  EXPECT_FALSE(r.fields.contains("contourPicker"));
  EXPECT_EQ(r.stored("fx1", "contour"), V("Cone"));
  // A custom contour named Cone with other points outlines no cell.
  r.params["contour"] = *json::parse(R"({"name":"Cone","points":[[0,0],[0.4,1],[1,0]],"corners":[false,true,false]})");
  r.click(chevron);
  r.frame({move_to(ui::Vec2{600, 470})});
  ASSERT_EQ(r.squares(40).size(), 12u);
  for (const ui::Rect& c : r.squares(40)) EXPECT_FALSE(r.outlined(c, 1.5f));
  // The thumbnail, with the picker open: the picker closes and the editor opens on the
  // stored parameter.
  r.click(thumb.center());
  EXPECT_FALSE(r.fields.contains("contourPicker"));
  ASSERT_TRUE(r.fields.contains("contourEditor"));
  EXPECT_EQ(r.fields.at("contourEditor"), *json::parse(R"({"effect":"fx1","key":"contour","original":"Cone"})"));
}

TEST(LayerStyleContourRow, OnePickerAtATimeAndTheAntiAliasBoxes) {
  Rig r;
  r.bevel_rows = true;
  r.frame();
  r.frame();
  const std::vector<ui::Rect> thumbs = r.squares(36);
  ASSERT_EQ(thumbs.size(), 3u);
  // The unlabelled row starts with 16 points of space (and the item spacing) after its left edge.
  EXPECT_GE(thumbs[2].min.x, 330.0f + 16.0f);
  EXPECT_LT(thumbs[2].min.x - 330.0f, thumbs[1].min.x - 20.0f);
  const auto chevron = [&](std::size_t i) { return ui::Vec2{thumbs[i].max.x + 9.0f, thumbs[i].center().y}; };
  r.click(chevron(1));
  EXPECT_EQ(r.picker(), R"({"effect":"fx2","key":"glossContour"})");
  {
    const ui::Vec2 c2 = chevron(2);
    r.frame({move_to(c2)});
    std::string seq = r.picker();
    r.frame({press(c2)});
    seq += " " + r.picker();
    r.frame({release(c2)});
    seq += " " + r.picker();
    r.frame();
    seq += " " + r.picker();
    EXPECT_EQ(r.picker(), R"({"effect":"fx2","key":"contourName"})") << seq;
  }
  r.click(chevron(0));
  EXPECT_EQ(r.picker(), R"({"effect":"fx1","key":"contour"})");
  r.click(ui::Vec2{620, 470});
  EXPECT_FALSE(r.fields.contains("contourPicker"));
  // Two "Anti-aliased" boxes (the drop shadow's and the bevel contour's), none for the gloss
  // contour. The missing "antiAlias" shows unchecked; ticking it writes true.
  std::vector<ui::Rect> boxes;
  for (const ui::Shape& s : r.recorder.shapes)
    if (s.kind == ui::Shape::Kind::Text && s.text == "Anti-aliased") boxes.push_back(s.rect);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NEAR(boxes[1].center().y, thumbs[2].center().y, 18.0f);
  r.click(boxes[0].center());
  EXPECT_EQ(r.params.at("antiAlias"), V(true));
  EXPECT_EQ(r.stored("fx1", "antiAlias"), V(true));
}

}  // namespace contour_row_test
}  // namespace
}  // namespace brevanto::interface::layer_style
