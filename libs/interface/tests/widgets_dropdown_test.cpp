// Typed dropdowns and the press-and-hold gesture, driven frame by frame through injected
// pointer, key, wheel and typing events: the gesture walk-through, arrows, wheel steps,
// type-ahead, the hovered option, and lists that hold no current value.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/press_menu.hpp"
#include "interface/kit/widgets/type_ahead.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_dropdown_test {

using namespace ui::driver;
namespace pm = press_menu;

using Options = std::vector<std::pair<int, std::string>>;

Options numbered(int n) {
  Options o;
  for (int i = 0; i < n; ++i) o.emplace_back(i, "Option " + std::to_string(i));
  return o;
}

ui::Event wheel(float lines, ui::Modifiers m = {}) {
  return ui::event::MouseWheel{{0.0f, lines}, m, ui::event::WheelUnit::Line};
}

// One dropdown at the top-left of an otherwise empty window.
struct Drop {
  int value = 0;
  Options options;
  bool wheel = true;
  bool plain = false;  // draw through dropdown() instead of dropdown_with()
  widgets::DropdownResult<int> last;
  std::vector<std::vector<int>> all_changes;
  ui::Rect button;
  ui::Id popup;
  std::string text_field;
  Driver d{[this](ui::Ui& ui) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    popup = pm::combo_popup_id(ui, "drop");
    if (plain) {
      last = {};
      const int before = value;
      if (widgets::dropdown(ui, "drop", value, options, 160.0f)) last.changes.push_back(value);
      (void)before;
    } else {
      last = widgets::dropdown_with(ui, "drop", value, options, wheel, 160.0f);
    }
    button = {{at.x, at.y}, {at.x + 160.0f, at.y + ImGui::GetFrameHeight()}};
    if (!last.changes.empty()) all_changes.push_back(last.changes);
    ImGui::SetCursorScreenPos(ImVec2(400, 400));
    ui.text_edit("##field", text_field);
  }};
  Drop(int v, Options o) : value(v), options(std::move(o)) {
    d.frame();
    d.frame();
  }
  bool open() const {
    for (const ImGuiPopupData& p : d.ctx.imgui()->OpenPopupStack)
      if (p.PopupId == popup.value) return true;
    return false;
  }
  // The centre of option i in the open list, after a frame that places it (a popup is
  // measured in its first frame and placed in the next).
  ui::Vec2 item(std::size_t i) {
    d.frame();
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : d.ctx.imgui()->Windows)
      if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) list = w;
    EXPECT_NE(list, nullptr);
    if (!list) return {};
    // Rows of the font's height apart by the item spacing, from the list's content start.
    const ImGuiStyle& s = d.ctx.imgui()->Style;
    const float line = list->DC.CursorMaxPos.y - list->DC.CursorStartPos.y;
    const float row = (line + s.ItemSpacing.y) / static_cast<float>(options.size());
    return {list->Pos.x + 20.0f,
            list->DC.CursorStartPos.y + static_cast<float>(i) * row + (row - s.ItemSpacing.y) / 2.0f};
  }
  std::optional<ui::Id> owner() { return pm::gesture_owner(d.ctx); }
  void click_button() {
    d.settle(click_at(button.center()));
    d.pause();
  }
  void key(ui::Key k, int times = 1) {
    std::vector<ui::Event> e;
    for (int i = 0; i < times; ++i) e.push_back(key_down(k));
    for (int i = 0; i < times; ++i) e.push_back(key_up(k));
    d.settle(std::move(e));
  }
};

TEST(PressCombo, QuickClickLeavesTheListOpenASecondClickClosesIt) {
  Drop dr(0, numbered(5));
  EXPECT_FALSE(dr.open());
  dr.click_button();
  EXPECT_TRUE(dr.open());
  EXPECT_EQ(dr.owner(), std::nullopt);
  EXPECT_EQ(dr.value, 0);
  dr.click_button();
  EXPECT_FALSE(dr.open());
  EXPECT_EQ(dr.value, 0);
}

// A click whose press and release come in frames of their own (a person's click, not a
// test's): the press opens the list and the release on the button leaves it open.
TEST(PressCombo, AClickReleasedInALaterFrameLeavesTheListOpen) {
  Drop dr(0, numbered(5));
  const ui::Vec2 at = dr.button.center();
  dr.d.frame({move_to(at)});
  dr.d.frame({press(at)});
  dr.d.frame();
  EXPECT_TRUE(dr.open());
  dr.d.settle({release(at)});
  EXPECT_TRUE(dr.open()) << "the release of the opening press closed the list";
  EXPECT_EQ(dr.owner(), std::nullopt);
  EXPECT_EQ(dr.value, 0);
  // A second click, quick or slow, closes it.
  dr.d.pause();
  dr.click_button();
  EXPECT_FALSE(dr.open());
  EXPECT_EQ(dr.value, 0);
}

TEST(PressCombo, PressDragOntoAnItemAndReleaseChoosesIt) {
  Drop dr(0, numbered(5));
  // Frame 1: the press opens the list and claims the gesture.
  dr.d.frame({move_to(dr.button.center()), press(dr.button.center())});
  EXPECT_TRUE(dr.open());
  EXPECT_EQ(dr.owner(), dr.popup);
  dr.d.frame();
  // Held: the pointer moves onto the third item.
  const ui::Vec2 third = dr.item(2);
  dr.d.frame({move_to(third)});
  dr.d.frame();
  EXPECT_EQ(dr.last.hovered, 2);
  EXPECT_EQ(dr.value, 0);
  dr.d.settle({release(third)});
  EXPECT_EQ(dr.value, 2);
  EXPECT_FALSE(dr.open());
  EXPECT_EQ(dr.owner(), std::nullopt);
  ASSERT_EQ(dr.all_changes.size(), 1u);
  EXPECT_EQ(dr.all_changes[0], std::vector<int>{2});
}

TEST(PressCombo, ReleaseAwayFromTheListChoosesNothingAndEndsTheGesture) {
  Drop dr(1, numbered(5));
  dr.d.frame({move_to(dr.button.center()), press(dr.button.center())});
  dr.d.frame();
  dr.d.frame({move_to({600, 300})});
  dr.d.settle({release({600, 300})});
  EXPECT_EQ(dr.value, 1);
  EXPECT_TRUE(dr.open());
  EXPECT_EQ(dr.owner(), std::nullopt);
  // The list still answers an ordinary click.
  const ui::Vec2 fourth = dr.item(3);
  dr.d.settle(click_at(fourth));
  EXPECT_EQ(dr.value, 3);
  EXPECT_FALSE(dr.open());
}

TEST(PressCombo, AReleaseOverAnotherListChoosesNothing) {
  // A release that ends some other widget's gesture never chooses in this list.
  Drop dr(0, numbered(5));
  dr.click_button();
  ASSERT_TRUE(dr.open());
  dr.d.ctx.memory().insert_temp<ui::Id>(ui::Id::from_salt("press-menu.gesture-owner"),
                                        ui::Id::from_salt("another list"));
  const ui::Vec2 third = dr.item(2);
  dr.d.frame({move_to(third)});
  // A release without a press on the item is no click.
  ImGui::SetCurrentContext(dr.d.ctx.imgui());
  dr.d.ctx.imgui()->IO.MouseDown[0] = true;
  dr.d.settle({release(third)});
  EXPECT_EQ(dr.value, 0);
}

TEST(PressMenu, PressOpensReleaseOverAnItemChoosesItOnce) {
  struct Menu {
    ui::Response button;
    int chosen_frames = 0;
    std::vector<int> chosen;
    bool drawn = false;
    ui::Rect item_rect;
    Driver d{[this](ui::Ui& ui) {
      button = ui.allocate({120, 24}, ui::Sense::click_only());
      drawn = pm::show(ui, button, [&](ui::Ui& m, pm::PressMenu& menu) {
        for (int i = 0; i < 3; ++i) {
          ImGui::PushID(i);
          const bool clicked = ImGui::Selectable("Item", false);
          ui::Response item = m.last_item(ui::Sense::click_only(), false);
          item.clicked = clicked;
          if (i == 1) item_rect = item.rect;
          if (menu.chosen(m, item)) {
            chosen.push_back(i);
            ++chosen_frames;
          }
          ImGui::PopID();
        }
      });
    }};
  } m;
  m.d.frame();
  const ui::Vec2 b = m.button.rect.center();
  m.d.frame({move_to(b), press(b)});
  EXPECT_EQ(pm::gesture_owner(m.d.ctx), pm::menu_popup_id(m.button.id));
  m.d.frame();
  EXPECT_TRUE(m.drawn);
  const ui::Vec2 second = m.item_rect.center();
  m.d.frame({move_to(second)});
  m.d.frame();
  m.d.frame({release(second)});
  m.d.frame();
  m.d.frame();
  EXPECT_EQ(m.chosen, std::vector<int>{1});
  EXPECT_EQ(pm::gesture_owner(m.d.ctx), std::nullopt);

  // A secondary click opens the menu without claiming the gesture.
  Menu n;
  n.d.frame();
  n.d.settle({move_to(n.button.rect.center()), press(n.button.rect.center(), ui::PointerButton::Secondary),
              release(n.button.rect.center(), ui::PointerButton::Secondary)});
  n.d.frame();
  EXPECT_TRUE(n.drawn);
  EXPECT_EQ(pm::gesture_owner(n.d.ctx), std::nullopt);
}

// A menu whose button sits low in the window opens above it, and one at the top below it:
// every row lies inside the display and the last row can be chosen.
TEST(PressMenu, AMenuThatDoesNotFitBelowItsButtonOpensAboveIt) {
  struct Case {
    float button_y;
    bool above;
  };
  for (const Case c : {Case{440.0f, true}, Case{20.0f, false}}) {
    SCOPED_TRACE(c.button_y);
    struct Menu {
      float y = 0.0f;
      ui::Response button;
      std::vector<ui::Rect> rows;
      std::vector<int> chosen;
      Driver d{[this](ui::Ui& ui) {
        ImGui::SetCursorScreenPos(ImVec2(20.0f, y));
        button = ui.allocate({26, 26}, ui::Sense::click_only());
        rows.clear();
        pm::show(ui, button, [&](ui::Ui& m, pm::PressMenu& menu) {
          for (int i = 0; i < 12; ++i) {
            ImGui::PushID(i);
            const bool clicked = ImGui::Selectable("Item", false);
            ui::Response item = m.last_item(ui::Sense::click_only(), false);
            item.clicked = clicked;
            rows.push_back(item.rect);
            if (menu.chosen(m, item)) {
              chosen.push_back(i);
              ImGui::CloseCurrentPopup();
            }
            ImGui::PopID();
          }
        });
      }};
    } m;
    m.y = c.button_y;
    m.d.frame();
    const ui::Vec2 b = m.button.rect.center();
    m.d.settle({move_to(b), press(b)});
    m.d.settle({release(b)});
    ASSERT_EQ(m.rows.size(), 12u);
    EXPECT_GE(m.rows.front().min.y, 0.0f);
    EXPECT_LE(m.rows.back().max.y, 480.0f);
    if (c.above)
      EXPECT_LE(m.rows.back().max.y, m.button.rect.min.y);
    else
      EXPECT_GE(m.rows.front().min.y, m.button.rect.max.y);
    const ui::Vec2 last = m.rows.back().center();
    m.d.settle({move_to(last), press(last)});
    m.d.settle({release(last)});
    EXPECT_EQ(m.chosen, std::vector<int>{11});
  }
}

// A window reaching below its monitor: a menu that would fit below its button on the
// window but not above the monitor's bottom 48 points is held within that work area.
TEST(PressMenu, AMenuStaysWithinTheWorkAreaOfTheWindowsMonitor) {
  struct Menu {
    ui::Response button;
    std::vector<ui::Rect> rows;
    Driver d{[this](ui::Ui& ui) {
      ImGui::SetCursorScreenPos(ImVec2(20.0f, 60.0f));
      button = ui.allocate({26, 26}, ui::Sense::click_only());
      rows.clear();
      pm::show(ui, button, [&](ui::Ui& m, pm::PressMenu&) {
        for (int i = 0; i < 12; ++i) {
          ImGui::PushID(i);
          (void)ImGui::Selectable("Item", false);
          rows.push_back(m.last_item(ui::Sense::click_only(), false).rect);
          ImGui::PopID();
        }
      });
    }};
  } m;
  // The 640 x 480 window 450 points down a 640 x 800 monitor: 800 - 48 - 450 = 302 points
  // of it lie in the work area.
  m.d.logic = [](ui::InputState& in) {
    in.outer_rect = ui::Rect{{0, 450}, {640, 930}};
    in.monitor_size = ui::Vec2{640, 800};
  };
  m.d.frame();
  const ui::Vec2 b = m.button.rect.center();
  m.d.settle({move_to(b), press(b)});
  m.d.settle({release(b)});
  ASSERT_EQ(m.rows.size(), 12u);
  EXPECT_LE(m.rows.back().max.y, 302.0f);
  EXPECT_GE(m.rows.front().min.y, 0.0f);
}

TEST(Dropdown, ArrowKeysMoveOneOptionPerFrame) {
  struct Case {
    int value;
    int options;
    ui::Key key;
    int presses;
    int want;
  };
  const Case cases[] = {
      {99, 3, ui::Key::ArrowDown, 1, 1},  // not among the options: stands at the first
      {99, 3, ui::Key::ArrowUp, 1, 99},
      {0, 1, ui::Key::ArrowDown, 1, 0},
      {2, 3, ui::Key::ArrowDown, 1, 2},
      {0, 3, ui::Key::ArrowUp, 1, 0},
      {0, 5, ui::Key::ArrowDown, 4, 1},  // held presses of one frame move one option
      {3, 5, ui::Key::ArrowUp, 1, 2},
  };
  for (const Case& c : cases) {
    Drop dr(c.value, numbered(c.options));
    dr.click_button();
    ASSERT_TRUE(dr.open());
    dr.key(c.key, c.presses);
    EXPECT_EQ(dr.value, c.want) << c.value << " of " << c.options;
  }
  // Closed, the arrows do nothing.
  Drop closed(0, numbered(3));
  closed.key(ui::Key::ArrowDown);
  EXPECT_EQ(closed.value, 0);
}

TEST(Dropdown, WheelNotchesOverTheClosedButtonStepThroughTheOptions) {
  Drop dr(0, numbered(5));
  dr.d.frame({move_to(dr.button.center())});
  dr.d.frame({wheel(-3)});
  EXPECT_EQ(dr.value, 3);
  ASSERT_EQ(dr.all_changes.size(), 1u);
  EXPECT_EQ(dr.all_changes[0], (std::vector<int>{1, 2, 3}));
  dr.d.frame({wheel(1)});
  EXPECT_EQ(dr.value, 2);
  // No wrap at the ends; a value among no option is left alone.
  dr.d.frame({wheel(10)});
  EXPECT_EQ(dr.value, 0);
  dr.d.frame({wheel(1)});
  EXPECT_EQ(dr.value, 0);
  dr.value = 42;
  dr.d.frame({wheel(-1)});
  EXPECT_EQ(dr.value, 42);

  // dropdown() and a wheel switch that is off never step.
  Drop plain(0, numbered(5));
  plain.plain = true;
  plain.d.frame({move_to(plain.button.center())});
  plain.d.frame({wheel(-2)});
  EXPECT_EQ(plain.value, 0);
  Drop off(0, numbered(5));
  off.wheel = false;
  off.d.frame({move_to(off.button.center())});
  off.d.frame({wheel(-2)});
  EXPECT_EQ(off.value, 0);
}

TEST(Dropdown, WheelOverTheOpenListStepsAndTheStillPointerIsNotTheHoveredOption) {
  Drop dr(1, numbered(5));
  dr.click_button();
  ASSERT_TRUE(dr.open());
  const ui::Vec2 over = dr.item(3);
  dr.d.frame({move_to(over)});
  dr.d.frame();
  EXPECT_EQ(dr.last.hovered, 3);
  dr.d.frame({wheel(-1)});
  EXPECT_EQ(dr.value, 2);
  EXPECT_EQ(dr.last.hovered, std::nullopt);
  dr.d.frame();
  EXPECT_EQ(dr.last.hovered, std::nullopt);  // the pointer has not moved
  dr.d.frame({move_to(over + ui::Vec2{1, 0})});
  EXPECT_EQ(dr.last.hovered, 3);
  EXPECT_TRUE(dr.open());
}

TEST(Dropdown, TypeAheadChoosesByLabelAndHoldsShortcutsAndTextFieldsBack) {
  Drop dr(0, {{0, "Normal"}, {1, "Dissolve"}, {2, "Darken"}, {3, "Multiply"}});
  dr.click_button();
  ASSERT_TRUE(dr.open());
  dr.d.settle({ui::driver::text("d")});
  EXPECT_EQ(dr.value, 1);
  EXPECT_TRUE(widgets::type_ahead::list_open(dr.d.ctx));
  dr.d.settle({ui::driver::text("d")});
  EXPECT_EQ(dr.value, 2);
  EXPECT_EQ(dr.text_field, "");
  // Enter closes the list and keeps the choice.
  dr.key(ui::Key::Enter);
  EXPECT_FALSE(dr.open());
  EXPECT_EQ(dr.value, 2);
  dr.d.frame();
  dr.d.frame();
  dr.d.frame();
  EXPECT_FALSE(widgets::type_ahead::list_open(dr.d.ctx));
}

TEST(Dropdown, EmptyAndForeignValuesShowADashAndChangeNothing) {
  struct Case {
    int value;
    Options options;
  };
  const Case cases[] = {{0, {}}, {7, numbered(3)}};
  for (const Case& c : cases) {
    Drop dr(c.value, c.options);
    std::string shown;
    for (const ui::AccessNode& n : dr.d.frame().accessibility)
      if (n.role == ui::Role::Button) shown = n.label;
    EXPECT_EQ(shown, "—");
    dr.click_button();
    EXPECT_TRUE(dr.open());
    dr.d.frame({move_to(dr.button.center())});
    dr.d.settle({wheel(-2), ui::driver::text("x")});
    dr.key(ui::Key::ArrowUp);
    EXPECT_EQ(dr.value, c.value);
  }
}

TEST(Dropdown, FloatOptionsMatchByFloatEqualityAndOptionalsByPresence) {
  // A NaN current value matches no option; optional floats match when both are absent.
  std::vector<std::pair<float, std::string>> floats = {{0.5f, "Half"}, {1.0f, "One"}};
  std::vector<std::pair<std::optional<float>, std::string>> optionals = {{std::nullopt, "None"},
                                                                         {2.0f, "Two"}};
  float f = std::numeric_limits<float>::quiet_NaN();
  std::optional<float> o;
  std::string f_label, o_label;
  Driver d([&](ui::Ui& ui) {
    (void)widgets::dropdown_with(ui, "f", f, floats, true, 100);
    (void)widgets::dropdown_with(ui, "o", o, optionals, true, 100);
  });
  for (const ui::AccessNode& n : d.frame().accessibility) {
    if (f_label.empty() && n.role == ui::Role::Button) {
      f_label = n.label;
      continue;
    }
    if (n.role == ui::Role::Button) o_label = n.label;
  }
  EXPECT_EQ(f_label, "—");
  EXPECT_EQ(o_label, "None");
}

TEST(Dropdown, TooltipFormChoosesByClickAndTypingButNotByArrows) {
  std::vector<widgets::TooltipOption<std::uint64_t>> options = {
      {"Nearest", 1, "Fast"}, {"Bilinear", 2, "Smooth"}, {"Bicubic", 3, "Smoother"}};
  std::uint64_t value = 1;
  ui::Rect button;
  ui::Id popup;
  Driver d([&](ui::Ui& ui) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    popup = pm::combo_popup_id(ui, "sample");
    (void)widgets::dropdown_with_tooltips(ui, "sample", value, options, 140);
    button = {{at.x, at.y}, {at.x + 140, at.y + ImGui::GetFrameHeight()}};
  });
  d.frame();
  d.settle(click_at(button.center()));
  d.pause();
  d.settle({key_down(ui::Key::ArrowDown), key_up(ui::Key::ArrowDown)});
  EXPECT_EQ(value, 1u);
  d.settle({ui::driver::text("bic")});
  EXPECT_EQ(value, 3u);
}

}  // namespace widgets_dropdown_test
}  // namespace brevanto::interface
