// Buttons, rows and separators: layout sizes, the dialog row's platform order, disabled
// buttons, and the colours the painter recorded for each state.
#include <gtest/gtest.h>

#include <imgui.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_buttons_test {

using namespace ui::driver;
using widgets::ButtonRole;
using widgets::DialogButton;

// Checks buttons and their neighbours by drawing them through a driver and reading back three
// things: responses, accessibility nodes and recorded shapes. The recorder collects shapes as
// widgets draw, so most frame callbacks clear it first, leaving the shapes of the latest frame for
// the checks. Click targets come from rectangles found in an earlier frame, which is why frames
// are run before events are sent. Flags and results set inside a callback outlive the frame that
// set them, since one settle or several frames may pass before they are read.
TEST(Buttons, LayoutSizes) {
  Driver d([](ui::Ui&) {});
  d.frame();
  // The layout function is called outside a frame and takes no Ui, so the driver's ImGui context
  // has to be made current first.
  ImGui::SetCurrentContext(d.ctx.imgui());
  auto empty = widgets::button_layout("", std::nullopt, 0);
  EXPECT_EQ(empty.width, 28.0f);
  EXPECT_EQ(empty.height, 30.0f);
  // The last argument is a minimum width: 80 widens the empty button from its own 28.
  EXPECT_EQ(widgets::button_layout("", std::nullopt, 80).width, 80.0f);
  EXPECT_EQ(widgets::button_layout("", 22.0f, std::numeric_limits<float>::quiet_NaN()).height, 22.0f);
  const auto ok = widgets::button_layout("OK", std::nullopt, 0);
  EXPECT_GT(ok.width, 28.0f);
  EXPECT_EQ(ok.text, "OK");
}

// A text item without a wrap width of its own breaks at the pushed wrap position, as the
// toolkit's wrapped text does, and runs on as one line without one.
TEST(Buttons, ATextItemBreaksAtThePushedWrapPosition) {
  const std::string hint = "Drag on the image to add a constraint; Shift for horizontal/vertical; right-click to delete.";
  for (const bool pushed : {true, false}) {
    Driver d([&](ui::Ui& ui) {
      // The wrap position is measured from the window's left, not from the cursor, so the cursor's
      // x is added to leave 200 points for the text. The push must be matched by the pop below in
      // the same frame.
      if (pushed) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 200.0f);
      widgets::text_item(ui, hint, 11.0f, ui::Color32{200, 200, 200, 255});
      if (pushed) ImGui::PopTextWrapPos();
    });
    d.frame();
    std::optional<ui::Rect> label;
    for (const ui::AccessNode& n : d.frame().accessibility)
      if (n.role == ui::Role::Label && n.label == hint) label = n.rect;
    ASSERT_TRUE(label.has_value()) << pushed;
    if (pushed) {
      EXPECT_LE(label->width(), 200.0f);
      // At size 11, three lines need at least 33 points; the unwrapped case below must stay under
      // 22, less than two lines.
      EXPECT_GE(label->height(), 3 * 11.0f);  // three lines at least
    } else {
      EXPECT_GT(label->width(), 300.0f);
      EXPECT_LT(label->height(), 2 * 11.0f);
    }
  }
}

// The labels of the row's buttons in their drawn order, left to right.
std::vector<std::string> drawn_order(const ui::PaintRecorder& rec) {
  // The x position comes first in the pair, so sorting orders the labels from left to right
  // whatever order they were drawn in.
  std::vector<std::pair<float, std::string>> texts;
  for (const auto& s : rec.shapes)
    if (s.kind == ui::Shape::Kind::Text) texts.emplace_back(s.rect.min.x, s.text);
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> out;
  for (auto& t : texts) out.push_back(t.second);
  return out;
}

TEST(Buttons, DialogRowOrderByPlatform) {
  const std::vector<DialogButton> row = {{"OK", 0, ButtonRole::Primary, true},
                                         {"Cancel", 0, ButtonRole::Cancel, true},
                                         {"Apply", 0, ButtonRole::Other, true},
                                         {"Reset", 0, ButtonRole::Other, true}};
  for (bool mac : {false, true}) {
    ui::PaintRecorder rec;
    Driver d([&](ui::Ui& ui) {
      rec.clear();
      (void)widgets::dialog_buttons(ui, row);
    });
    d.ctx.set_paint_recorder(&rec);
    ImGui::SetCurrentContext(d.ctx.imgui());
    // This setting belongs to the current context, so it is set after the driver's context is made
    // current and before the frame that draws the row.
    ImGui::GetIO().ConfigMacOSXBehaviors = mac;
    d.frame();
    // With the Mac setting the primary button moves to the right end and the others keep their
    // given order; without it the row is drawn as listed.
    const std::vector<std::string> want =
        mac ? std::vector<std::string>{"Cancel", "Apply", "Reset", "OK"}
            : std::vector<std::string>{"OK", "Cancel", "Apply", "Reset"};
    EXPECT_EQ(drawn_order(rec), want) << mac;
  }
}

TEST(Buttons, RowClicksGiveRolesDisabledNever) {
  std::vector<DialogButton> row = {{"Save", 0, ButtonRole::Primary, true},
                                   {"Don't Save", 0, ButtonRole::Alternative, false}};
  std::optional<ButtonRole> got;
  std::vector<ui::Rect> rects;
  ui::PaintRecorder rec;
  Driver d([&](ui::Ui& ui) {
    rec.clear();
    // The role is stored only when there is one, so later frames without a click don't erase it
    // before the test reads it.
    if (auto r = widgets::dialog_buttons(ui, row)) got = r;
  });
  d.ctx.set_paint_recorder(&rec);
  d.frame();
  d.frame();
  for (const auto& s : rec.shapes)
    if (s.kind == ui::Shape::Kind::RectFill) rects.push_back(s.rect);
  // Stops the test here unless both fills were found, since both are indexed below.
  ASSERT_EQ(rects.size(), 2u);
  // The disabled button's fill is faded.
  bool faded = false;
  for (const auto& s : rec.shapes)
    if (s.kind == ui::Shape::Kind::RectFill && s.color.a < 255) faded = true;
  EXPECT_TRUE(faded);
  // The disabled button is clicked first, while no role is stored, so a role appearing here could
  // only come from that click.
  d.settle(click_at(rects[1].center()));
  EXPECT_EQ(got, std::nullopt);
  d.pause();
  d.settle(click_at(rects[0].center()));
  EXPECT_EQ(got, ButtonRole::Primary);

  // An empty row takes no space and gives nothing.
  row.clear();
  // The role from the earlier click is still stored and would otherwise fail the check on the
  // empty row.
  got.reset();
  d.frame();
  EXPECT_EQ(got, std::nullopt);
}

TEST(Buttons, PressedPrimaryFillIsEightyFivePercent) {
  const Tokens tk = Tokens::dark();
  ui::PaintRecorder rec;
  ui::Response r;
  bool clicked = false;
  Driver d([&](ui::Ui& ui) {
    rec.clear();
    r = widgets::primary_button(ui, "OK", 100);
    // Keeps the click once seen, because settling may run further frames whose response no longer
    // reports it.
    clicked = clicked || r.clicked;
  });
  d.ctx.set_paint_recorder(&rec);
  d.frame();
  d.frame();
  // Gives the first filled rectangle of the latest frame, or a default colour when none was drawn.
  auto fill = [&] {
    for (const auto& s : rec.shapes)
      if (s.kind == ui::Shape::Kind::RectFill) return s.color;
    return ui::Color32{};
  };
  EXPECT_EQ(fill(), tk.primary);
  // The text is centred in the wider button.
  for (const auto& s : rec.shapes)
    if (s.kind == ui::Shape::Kind::Text) {
      EXPECT_NEAR(s.rect.center().x, r.rect.center().x, 0.01);
      EXPECT_EQ(s.color, tk.on_primary);
    }
  EXPECT_EQ(r.rect.width(), 100.0f);
  const ui::Vec2 c = r.rect.center();
  d.frame({move_to(c)});
  EXPECT_EQ(fill(), widgets::scale_color(tk.primary, 0.93f));
  d.frame({press(c)});
  d.frame();
  EXPECT_EQ(fill(), widgets::scale_color(tk.primary, 0.85f));
  // Alpha is scaled along with the colour: 255 * 0.85 = 216.75, recorded as 217. The literal
  // checks the result without relying on scale_color.
  EXPECT_EQ(fill(), (ui::Color32{209, 209, 211, 217}));
  d.settle({release(c)});
  EXPECT_TRUE(clicked);
}

TEST(Buttons, SeparatorsAndTabs) {
  const Tokens tk = Tokens::dark();
  ui::PaintRecorder rec;
  Driver d([&](ui::Ui& ui) {
    rec.clear();
    widgets::hairline(ui);
    widgets::vline(ui, 20);
    (void)widgets::pill_tab(ui, "Layers", true);
    (void)widgets::pill_tab(ui, "Channels", false);
    widgets::section_label(ui, "Blending");
  });
  d.ctx.set_paint_recorder(&rec);
  d.frame();
  std::vector<ui::Shape> lines;
  for (const auto& s : rec.shapes)
    if (s.kind == ui::Shape::Kind::Line) lines.push_back(s);
  // The lines are told apart by drawing order: the horizontal one first, then the vertical one, 20
  // points tall. The tabs must add no line of their own.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].from.y, lines[0].to.y);
  EXPECT_EQ(lines[0].color, tk.separator);
  EXPECT_EQ(lines[1].from.x, lines[1].to.x);
  EXPECT_EQ(lines[1].to.y - lines[1].from.y, 20.0f);
  std::vector<std::pair<std::string, ui::Color32>> texts;
  for (const auto& s : rec.shapes)
    if (s.kind == ui::Shape::Kind::Text) texts.emplace_back(s.text, s.color);
  ASSERT_EQ(texts.size(), 3u);
  // The texts come in drawing order too: selected tab, unselected tab, section label, each in a
  // fainter token than the one before.
  EXPECT_EQ(texts[0].second, tk.text);
  EXPECT_EQ(texts[1].second, tk.text_muted);
  EXPECT_EQ(texts[2].second, tk.text_faint);
}

}  // namespace widgets_buttons_test
}  // namespace brevanto::interface

namespace brevanto::interface {
namespace widgets_buttons_test {

TEST(Buttons, CheckboxFlipsOnBoxAndLabel) {
  bool on = false;
  ui::Response r;
  ui::PaintRecorder rec;
  Driver d([&](ui::Ui& ui) {
    rec.clear();
    r = widgets::checkbox(ui, on, "Preview");
  });
  d.ctx.set_paint_recorder(&rec);
  d.frame();
  d.frame();
  d.settle(click_at(r.rect.center()));
  EXPECT_TRUE(on);
  d.pause();
  // The label lies right of the box.
  ui::Rect label;
  for (const auto& s : rec.shapes)
    if (s.kind == ui::Shape::Kind::Text) label = s.rect;
  d.settle(click_at(label.center()));
  EXPECT_FALSE(on);
  // Draws once more so that the recorder holds the box in its off state before its lines are
  // counted.
  d.frame();
  int lines = 0;
  for (const auto& s : rec.shapes) lines += s.kind == ui::Shape::Kind::Line;
  EXPECT_EQ(lines, 0);  // no check mark when off
}

TEST(Buttons, ToggleKnobSlidesOverTheAnimationTime) {
  bool on = false;
  ui::Response r;
  ui::PaintRecorder rec;
  Driver d([&](ui::Ui& ui) {
    rec.clear();
    r = widgets::toggle(ui, on, "Snap");
  });
  d.ctx.set_paint_recorder(&rec);
  d.frame();
  // Returns -1 when no filled circle was recorded.
  auto knob_x = [&] {
    for (const auto& s : rec.shapes)
      if (s.kind == ui::Shape::Kind::CircleFill) return s.center.x;
    return -1.0f;
  };
  // The knob's centre rests 8.5 points inside the left end when off and the same distance inside
  // the right end when on.
  EXPECT_EQ(knob_x(), r.rect.min.x + 8.5f);
  d.settle(click_at(r.rect.center()));
  EXPECT_TRUE(on);
  for (int i = 0; i < 10; ++i) d.frame();  // 1/6 s later, past the animation time
  EXPECT_EQ(knob_x(), r.rect.max.x - 8.5f);
}

}  // namespace widgets_buttons_test
}  // namespace brevanto::interface
