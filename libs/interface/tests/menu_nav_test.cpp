// Keyboard menu navigation over a fake of the toolkit's menus: the state across frames,
// the arrow, Enter, Space and Escape keys per frame, the pointer's share of the selection
// and pointer aiming with its triangle.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "interface/window/menus/menu_nav.hpp"
#include "ui/context.hpp"
#include "ui/events.hpp"

namespace brevanto::interface {
namespace menu_nav_test {

using menu_nav::Nav;
using menu_nav::NavRow;

struct FakeMenus : menu_nav::Menus {
  std::set<std::uint32_t> open;
  std::map<std::uint32_t, std::optional<ui::Id>> items;
  int closed_all = 0;
  bool popup_open(ui::Id popup) const override { return open.contains(popup.value); }
  void open_popup(ui::Id popup) override {
    open.clear();
    open.insert(popup.value);
  }
  void close_all() override {
    open.clear();
    ++closed_all;
  }
  ui::Id submenu_of(ui::Id row) const override { return row.with("sub"); }
  void set_open_item(ui::Id root, std::optional<ui::Id> sub) override { items[root.value] = sub; }
  std::optional<ui::Id> open_item(ui::Id root) const override {
    const auto it = items.find(root.value);
    return it == items.end() ? std::nullopt : it->second;
  }
};

ui::Id id(const char* s) { return ui::Id::from_salt(s); }

NavRow command_row(const char* command, bool enabled = true) { return {std::string(command), id(command), {}, enabled}; }
NavRow sub_row(const char* name) { return {std::nullopt, id(name), {}, true}; }

struct MenuNav : ::testing::Test {
  // One frame: load, the rows of level 0 (and of level 1 when its sub-menu is open), the
  // keys of the frame, store.
  std::optional<std::string> frame(std::vector<ui::Key> keys, ui::Modifiers mods = {}) {
    ui::RawInput raw;
    for (ui::Key k : keys) raw.events.push_back(ui::event::KeyEv{k, true, false, mods});
    ctx.begin_pass(std::move(raw));
    Nav nav = Nav::load(ctx, menus);
    std::optional<std::string> chosen;
    if (nav.open_menu) {
      nav.begin_level(0, id("root0"));
      nav.level_rows[0] = level0;
      if (menus.open_item(id("root0")) == menus.submenu_of(id("Open Recent"))) {
        nav.begin_level(1, id("root1"));
        nav.level_rows[1] = level1;
        if (nav.pending_first == 1u) {
          nav.pending_first.reset();
          nav.step(1, true);
        }
      }
    }
    nav.keys(ctx, menus, tops, chosen);
    nav.store(ctx);
    last = nav;
    left = ctx.input().events.size();
    (void)ctx.begin_widgets();
    (void)ctx.end_pass();
    return chosen;
  }
  std::optional<std::size_t> selection(std::size_t level) const {
    return level < last.selected.size() ? last.selected[level] : std::nullopt;
  }
  ui::Context ctx;
  FakeMenus menus;
  std::vector<ui::Id> tops{id("File"), id("Edit"), id("Help")};
  std::vector<NavRow> level0{command_row("file.new"), command_row("file.open", false), sub_row("Open Recent"),
                             command_row("file.close")};
  std::vector<NavRow> level1{command_row("file.openRecent.0", false), command_row("file.openRecent.1"),
                             command_row("file.clearRecent")};
  Nav last;
  std::size_t left = 0;
};

TEST_F(MenuNav, WithNoMenuOpenTheKeysAreLeftAlone) {
  (void)frame({});
  (void)frame({ui::Key::ArrowDown, ui::Key::Enter, ui::Key::Escape});
  EXPECT_EQ(left, 3u);
  EXPECT_FALSE(menu_nav::is_open(ctx));
}

// A chosen row closes the menu at once: the next frame's keys (Ctrl+I typed right after
// the choice, arriving with that frame) go to the window, where a menu closed by Escape
// still keeps them for a frame.
TEST_F(MenuNav, AChosenRowLeavesTheNextFramesKeysToTheWindow) {
  (void)frame({});
  menus.open_popup(tops[0]);
  (void)frame({});
  ASSERT_TRUE(menu_nav::is_open(ctx));
  menu_nav::forget_open(ctx);
  EXPECT_FALSE(menu_nav::is_open(ctx));
}

TEST_F(MenuNav, ArrowsWalkTheEnabledRowsAndWrap) {
  (void)frame({});  // the bar learns its menus
  menus.open_popup(tops[0]);
  (void)frame({ui::Key::ArrowDown});
  EXPECT_EQ(selection(0), 0u);
  EXPECT_TRUE(menu_nav::is_open(ctx));
  (void)frame({ui::Key::ArrowDown});
  EXPECT_EQ(selection(0), 2u);  // the disabled Open skipped
  (void)frame({ui::Key::ArrowDown, ui::Key::ArrowDown});  // all presses of a key count as one
  EXPECT_EQ(selection(0), 3u);
  (void)frame({ui::Key::ArrowDown});
  EXPECT_EQ(selection(0), 0u);
  (void)frame({ui::Key::ArrowUp});
  EXPECT_EQ(selection(0), 3u);
  // With Command held the arrow is not the menu's; Tab and letters never are.
  (void)frame({ui::Key::ArrowDown}, ui::Modifiers{.ctrl = true});
  EXPECT_EQ(selection(0), 3u);
  EXPECT_EQ(left, 1u);
  (void)frame({ui::Key::Tab, ui::Key::N});
  EXPECT_EQ(left, 2u);
  // Up in a fresh menu selects the last row.
  menus.open_popup(tops[1]);
  (void)frame({});
  (void)frame({ui::Key::ArrowUp});
  EXPECT_EQ(selection(0), 3u);
}

TEST_F(MenuNav, EnterRunsTheRowOnceAndSubMenusOpenAndClose) {
  (void)frame({});
  menus.open_popup(tops[0]);
  (void)frame({ui::Key::ArrowDown});
  EXPECT_EQ(frame({ui::Key::Enter}), std::optional<std::string>("file.new"));
  EXPECT_TRUE(menus.open.empty());
  (void)frame({});
  // Right on the sub-menu row opens it with its first enabled row selected.
  menus.open_popup(tops[0]);
  (void)frame({});
  (void)frame({ui::Key::ArrowDown});
  (void)frame({ui::Key::ArrowDown});
  ASSERT_EQ(selection(0), 2u);
  (void)frame({ui::Key::ArrowRight});
  EXPECT_EQ(menus.open_item(id("root0")), menus.submenu_of(id("Open Recent")));
  (void)frame({});
  EXPECT_EQ(selection(1), 1u);
  EXPECT_EQ(last.focus_level, 1u);
  // Left closes it; the parent keeps its selection.
  (void)frame({ui::Key::ArrowLeft});
  EXPECT_EQ(menus.open_item(id("root0")), std::nullopt);
  EXPECT_EQ(last.focus_level, 0u);
  EXPECT_EQ(selection(0), 2u);
  // Space on it opens it too; Enter in it runs the row.
  (void)frame({ui::Key::Space});
  (void)frame({});
  EXPECT_EQ(frame({ui::Key::Enter}), std::optional<std::string>("file.openRecent.1"));
}

TEST_F(MenuNav, LeftAndRightMoveBetweenTopMenusAndEscapeClosesAll) {
  (void)frame({});
  menus.open_popup(tops[0]);
  (void)frame({});
  (void)frame({ui::Key::ArrowLeft});  // from File to Help
  EXPECT_TRUE(menus.popup_open(tops[2]));
  (void)frame({});
  EXPECT_EQ(last.open_menu, 2u);
  EXPECT_FALSE(last.selected.size() > 0 && last.selected[0]);  // a fresh state
  (void)frame({ui::Key::ArrowRight});  // a command row or nothing selected: the next menu
  EXPECT_TRUE(menus.popup_open(tops[0]));
  (void)frame({ui::Key::Escape});
  EXPECT_TRUE(menus.open.empty());
  // The frame that closed it still counts as open (the next frame's keys, handled before
  // the bar draws, are not taken by anything else); once the bar has seen it closed, no
  // longer.
  EXPECT_TRUE(menu_nav::is_open(ctx));
  (void)frame({});
  EXPECT_FALSE(menu_nav::is_open(ctx));
  // Disabled rows are not run.
  menus.open_popup(tops[0]);
  level0 = {command_row("file.open", false)};
  (void)frame({});
  (void)frame({ui::Key::ArrowDown});
  EXPECT_FALSE(selection(0));  // no enabled row: no selection
  EXPECT_EQ(frame({ui::Key::Enter}), std::nullopt);
}

TEST(MenuNavPointer, ThePointerTakesTheSelectionOnlyWhenItMoves) {
  Nav nav;
  nav.begin_level(0, id("root0"));
  nav.level_rows[0] = {command_row("a"), command_row("b"), command_row("c")};
  nav.step(0, true);
  nav.step(0, true);
  ASSERT_EQ(nav.selected[0], 1u);
  // Resting over row 2 does not take the keyboard's selection; moving does.
  nav.after_row(0, 2, false, true, {.pos = ui::Vec2{1, 1}, .moved = false});
  EXPECT_EQ(nav.selected[0], 1u);
  nav.after_row(0, 2, false, true, {.pos = ui::Vec2{1, 1}, .moved = true});
  EXPECT_EQ(nav.selected[0], 2u);
}

TEST(MenuNavPointer, TheAimingTriangle) {
  const ui::Rect sub{{200, 100}, {300, 200}};
  EXPECT_TRUE(menu_nav::heading(sub, {150, 150}, {180, 150}));
  EXPECT_TRUE(menu_nav::heading(sub, {150, 150}, {200, 76}));   // the corner 24 above
  EXPECT_FALSE(menu_nav::heading(sub, {150, 150}, {200, 70}));
  EXPECT_FALSE(menu_nav::heading(sub, {150, 150}, {140, 150}));  // behind the start
  // A sub-menu that opened to the left: its right edge.
  EXPECT_TRUE(menu_nav::heading(sub, {350, 150}, {310, 150}));
  EXPECT_FALSE(menu_nav::heading(sub, {350, 150}, {250, 150}));
  // An empty or inverted rectangle never holds.
  EXPECT_FALSE(menu_nav::heading(menu_nav::kNotDrawn, {150, 150}, {180, 150}));
  EXPECT_FALSE(menu_nav::heading({{200, 100}, {200, 200}}, {150, 150}, {180, 150}));
}

TEST(MenuNavPointer, ASubMenuStaysOpenWhileThePointerHeadsForIt) {
  FakeMenus menus;
  Nav nav;
  const ui::Id root = id("root0"), row = id("Open Recent");
  const ui::Rect row_rect{{0, 40}, {150, 60}};
  nav.begin_level(0, root);
  nav.begin_level(1, id("root1"));
  nav.level_rects[1] = {{150, 40}, {300, 140}};
  const ui::Id sub = menus.submenu_of(row);
  menus.set_open_item(root, sub);
  // On the row.
  EXPECT_FALSE(nav.aim(menus, 0, 2, root, sub, row, row_rect, {.pos = ui::Vec2{100, 50}, .moved = true}));
  EXPECT_EQ(nav.aims[0].aim_state, menu_nav::AimState::OnRow);
  // Off the row, the toolkit switched to the row below: within the triangle and moving,
  // the hold is renewed.
  menus.set_open_item(root, id("other"));
  EXPECT_TRUE(nav.aim(menus, 0, 2, root, sub, row, row_rect,
                      {.pos = ui::Vec2{120, 65}, .moved = true, .since_moved = 0.0}));
  EXPECT_EQ(menus.open_item(root), sub);
  EXPECT_EQ(nav.aims[0].aim_state, menu_nav::AimState::Holding);
  // A pause of 0.3 seconds lets the row under the pointer take over.
  menus.set_open_item(root, id("other"));
  EXPECT_FALSE(nav.aim(menus, 0, 2, root, sub, row, row_rect, {.pos = ui::Vec2{120, 66}, .since_moved = 0.3}));
  EXPECT_EQ(nav.hold_ended, 0u);
  EXPECT_EQ(menus.open_item(root), id("other"));
}

}  // namespace menu_nav_test
}  // namespace brevanto::interface
