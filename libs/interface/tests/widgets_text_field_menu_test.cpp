// The text fields' plug-ins, driven through injected input: the right-click menu's Copy,
// Paste, Select All and Escape, and drags that keep to a one-line field's line.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "interface/kit/widgets/single_line_drag.hpp"
#include "interface/kit/widgets/text_field_menu.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_text_field_menu_test {

using namespace ui::driver;
namespace tfm = text_field_menu;

// Drives a one-line text field and a button through injected events to check two context plug-ins,
// the right-click menu and the one that holds a drag to the field's line. Host draws both widgets
// at fixed places each frame; its constructor adds the plug-ins first and then runs two frames, so
// the rectangles are filled in before a test aims at them. Tests then usually focus the field,
// right-click it, look an item up by its label and click it. The menu's state is read back from
// the context, the drag's through the pointer Host shares with it.
struct Host {
  std::string text = "hello world";
  ui::Response field, button;
  std::shared_ptr<single_line_drag::SingleLineDrag> drag = std::make_shared<single_line_drag::SingleLineDrag>();
  // The lambda captures this, so a Host must stay where it was built and not be copied or moved.
  Driver d{[this](ui::Ui& ui) {
    tfm::show(ui);
    ImGui::SetCursorScreenPos(ImVec2(40, 40));
    field = ui.text_edit("##name", text);
    ImGui::SetCursorScreenPos(ImVec2(40, 300));
    button = ui.button("Other");
  }};
  Host() {
    d.ctx.add_plugin(drag);
    d.ctx.add_plugin(std::make_shared<tfm::TextFieldMenu>());
    d.frame();
    d.frame();
  }
  bool menu_open() { return tfm::State::load(d.ctx).menu.has_value(); }
  std::vector<ui::FullOutput> right_click(ui::Vec2 p) {
    auto outs = d.settle({move_to(p), press(p, ui::PointerButton::Secondary),
                          release(p, ui::PointerButton::Secondary)});
    // Only the outputs of settle are returned, so a test sees copied text and commands from the
    // click itself and not from the pause.
    d.pause();
    return outs;
  }
  // The centre of a menu item, from the accessibility nodes of a frame.
  std::optional<ui::Vec2> item(const std::string& label) {
    // Looking up an item runs one more frame, so the nodes are current. The first exact match
    // wins, and callers must check for an empty result before using the position.
    for (const ui::AccessNode& n : d.frame().accessibility)
      if (n.label == label) return n.rect.center();
    return std::nullopt;
  }
  std::vector<ui::FullOutput> click(ui::Vec2 p) {
    auto outs = d.settle(click_at(p));
    d.pause();
    return outs;
  }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void focus_field() {
    click(field.rect.center());
    ASSERT_TRUE(d.ctx.text_field_focused());
  }
  void select_all_keys() {
    d.settle({key_down(ui::Key::A, ui::Modifiers::ctrl_only()), key_up(ui::Key::A, ui::Modifiers::ctrl_only())});
  }
};

TEST(TextFieldMenu, RightClickOnTheFocusedFieldOpensItAndCopyCopiesTheSelection) {
  Host h;
  // No focused text field: a right click opens nothing.
  h.right_click(h.button.rect.center());
  EXPECT_FALSE(h.menu_open());
  h.focus_field();
  h.select_all_keys();
  h.right_click(h.field.rect.center());
  ASSERT_TRUE(h.menu_open());
  EXPECT_TRUE(tfm::State::load(h.d.ctx).menu->has_selection);
  const auto copy = h.item("Copy");
  ASSERT_TRUE(copy);
  std::optional<std::string> copied;
  // The click spans several frames and the copied text may come with any of them, so all outputs
  // are searched.
  for (const ui::FullOutput& o : h.click(*copy))
    if (o.copied_text) copied = o.copied_text;
  EXPECT_EQ(copied, "hello world");
  EXPECT_FALSE(h.menu_open());
  EXPECT_TRUE(h.d.ctx.text_field_focused()) << "the field lost its focus to the menu";
  EXPECT_EQ(h.text, "hello world");
}

TEST(TextFieldMenu, WithoutASelectionCutCopyAndDeleteAreDisabled) {
  Host h;
  h.focus_field();
  h.right_click(h.field.rect.center());
  ASSERT_TRUE(h.menu_open());
  EXPECT_FALSE(tfm::State::load(h.d.ctx).menu->has_selection);
  for (const ui::AccessNode& n : h.d.frame().accessibility) {
    if (n.label == "Cut" || n.label == "Copy" || n.label == "Delete") {
      EXPECT_FALSE(n.enabled) << n.label;
    }
  }
  // The loop above passes even if no such item is listed; finding Cut here shows that the menu
  // does list it. Clicking the disabled item must then leave the text as it was.
  const auto cut = h.item("Cut");
  ASSERT_TRUE(cut);
  h.click(*cut);
  EXPECT_EQ(h.text, "hello world");
}

TEST(TextFieldMenu, EscapeClosesOnlyTheMenu) {
  Host h;
  h.focus_field();
  h.right_click(h.field.rect.center());
  ASSERT_TRUE(h.menu_open());
  // ImGui's text input gives up its focus on Escape, so a field that is still focused shows that
  // the menu took the key.
  h.d.settle({key_down(ui::Key::Escape), key_up(ui::Key::Escape)});
  EXPECT_FALSE(h.menu_open());
  EXPECT_TRUE(h.d.ctx.text_field_focused());
  EXPECT_EQ(h.text, "hello world");
}

TEST(TextFieldMenu, SelectAllSelectsThePasteAsksTheShellAndAPressElsewhereCloses) {
  Host h;
  h.focus_field();
  h.right_click(h.field.rect.center());
  const auto all = h.item("Select All");
  ASSERT_TRUE(all);
  h.click(*all);
  EXPECT_FALSE(h.menu_open());
  // The typed letter replaces the whole text only if everything was selected and the field kept
  // its focus.
  h.d.settle({ui::driver::text("x")});
  EXPECT_EQ(h.text, "x");

  h.right_click(h.field.rect.center());
  const auto paste = h.item("Paste");
  ASSERT_TRUE(paste);
  // The item does not insert text by itself: it sends a Paste command out with a frame's output,
  // and the text arrives later as an event.
  bool asked = false;
  for (const ui::FullOutput& o : h.click(*paste))
    for (const ui::ViewportCommand& c : o.commands) asked = asked || std::holds_alternative<ui::viewport::Paste>(c);
  EXPECT_TRUE(asked);
  // The shell's answer: a paste event, inserted at the cursor.
  h.d.settle({ui::event::Paste{"yz"}});
  EXPECT_EQ(h.text, "xyz");

  h.right_click(h.field.rect.center());
  ASSERT_TRUE(h.menu_open());
  // This point lies away from the field, the button and the menu beside the field.
  h.click({500, 420});
  EXPECT_FALSE(h.menu_open());
  EXPECT_EQ(h.text, "xyz");
}

TEST(SingleLineDrag, APressInTheFocusedOneLineFieldPinsTheDragToItsLine) {
  Host h;
  h.focus_field();
  const ui::Rect f = h.field.rect;
  const ui::Vec2 start{f.min.x + 4, f.center().y};
  h.d.frame({move_to(start), press(start)});
  h.d.frame();
  ASSERT_TRUE(h.drag->active);
  // One row is the font size plus the padding above and below. With a font of 15 and padding of 4
  // the row is 23, so the line sits 11.5 below the field's top, and would do so in a field 60 high
  // too.
  const float row = ImGui::GetFontSize() + h.d.ctx.imgui()->Style.FramePadding.y * 2;
  EXPECT_FLOAT_EQ(h.drag->line_y, f.min.y + std::min(f.height() / 2, row / 2));
  // The pointer moves far above the field: y must be held to the line while x passes through
  // unchanged.
  h.d.frame({move_to({f.min.x + 60, f.min.y - 80})});
  // The toolkit floors pointer positions to whole points.
  EXPECT_EQ(h.d.ctx.imgui()->IO.MousePos.y, std::floor(h.drag->line_y));
  EXPECT_FLOAT_EQ(h.d.ctx.imgui()->IO.MousePos.x, f.min.x + 60);
  h.d.settle({release({f.min.x + 60, f.min.y - 80})});
  h.d.frame({move_to({f.min.x + 60, f.min.y - 80})});
  EXPECT_FALSE(h.drag->active);
  EXPECT_FLOAT_EQ(h.d.ctx.imgui()->IO.MousePos.y, f.min.y - 80);

  // A drag that began outside the field is not pinned.
  h.d.frame({move_to({300, 300}), press({300, 300})});
  // The pointer enters the field with the button already down; where the press began decides, not
  // where the pointer is now.
  h.d.frame({move_to(f.center())});
  EXPECT_FALSE(h.drag->active);
  h.d.settle({release(f.center())});
}

}  // namespace widgets_text_field_menu_test
}  // namespace brevanto::interface
