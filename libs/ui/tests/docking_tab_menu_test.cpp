// A tab's menu on the docking surface, drawn headless frame by frame: the docking entries
// it offers follow the panel's permissions, Float makes a window 24 points right of and
// below the group, and the move list names the other panels that take tabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/docking/surface.hpp"
#include "ui/tests/docking_fixtures.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::ui::docking {
namespace {

using namespace driver;

struct NoBodies final : DockContent {
  void body(Ui&, const PanelId&, Rect) override {}
};

// "a" and "b" in a group left of a group holding "c" and "d", in 400 x 300 points (from
// (100, 100) unless the test moves them); "d" takes no tabs. The panels' permissions are the bench's to set.
struct MenuBench {
  Layout layout = fx::layout(fx::hsplit(fx::tabs({"a", "b"}), fx::tabs({"c", "d"})));
  const Id area = Id::from_salt("tab-menu-bench");
  NoBodies content;
  std::map<std::string, Permissions, std::less<>> perms;
  std::vector<Action> actions;
  std::vector<AccessNode> nodes;
  Rect where{{100.0f, 100.0f}, {500.0f, 400.0f}};
  Driver d{[this](Ui& ui) {
    const PermissionsFn permissions = [this](std::string_view p) {
      auto it = perms.find(p);
      Permissions out = it != perms.end() ? it->second : Permissions::all();
      if (p == "d") out.accepts_tabs = false;
      return out;
    };
    const DockOutput out =
        show_customized(DockArea{area, {}, std::nullopt}, ui, where, layout,
                        DockStyle{}, [](const PanelId& p) { return "Panel " + p; }, permissions, nullptr, content);
    actions.insert(actions.end(), out.actions.begin(), out.actions.end());
  }};

  void settle(std::vector<Event> events = {}) {
    for (FullOutput& out : d.settle(std::move(events))) nodes = std::move(out.accessibility);
  }
  std::optional<AccessNode> node(std::string_view label, Role role = Role::Button) const {
    for (const AccessNode& n : nodes)
      if (n.label == label && n.role == role) return n;
    return std::nullopt;
  }
  void click(Vec2 at, PointerButton b = PointerButton::Primary) {
    d.pause();
    settle({move_to(at)});
    settle({press(at, b)});
    settle({release(at, b)});
    settle();
  }
  void open_menu(std::string_view label) {
    settle();
    const auto tab = node(label, Role::Tab);
    ASSERT_TRUE(tab.has_value()) << label;
    click(tab->rect.center(), PointerButton::Secondary);
  }
  std::set<std::string> entries() const {
    std::set<std::string> out;
    for (const char* e : {"Float panel", "Move to group", "Close panel"})
      if (node(e)) out.insert(e);
    return out;
  }
};

TEST(TabMenu, TheDockingEntriesFollowThePermissions) {
  struct Row {
    const char* what;
    Permissions p;
    std::set<std::string> want;
  };
  const std::vector<Row> rows = {
      {"every permission", Permissions::all(), {"Float panel", "Move to group", "Close panel"}},
      {"not movable, though floatable", {false, true, true, true}, {"Close panel"}},
      {"movable, not floatable", {true, false, true, true}, {"Move to group", "Close panel"}},
      {"movable, not closable", {true, true, false, true}, {"Float panel", "Move to group"}},
      {"none", Permissions::none(), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MenuBench b;
    b.perms["a"] = r.p;
    b.open_menu("Panel a");
    EXPECT_EQ(b.entries(), r.want);
    EXPECT_TRUE(b.actions.empty());
  }
}

TEST(TabMenu, FloatMakesAWindowBesideTheGroupKeptOnTheScreen) {
  MenuBench b;
  b.where = {{100.0f, 170.0f}, {500.0f, 470.0f}};
  b.open_menu("Panel a");
  const auto fl = b.node("Float panel");
  ASSERT_TRUE(fl.has_value());
  b.click(fl->rect.center());
  ASSERT_EQ(b.actions.size(), 1u);
  const auto* f = std::get_if<act::Float>(&b.actions[0]);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->panel, "a");
  // The left group: (100, 170) and 198 wide (half of 400 less half the 4-point gap), 300
  // tall; moved 24 right and down its bottom would pass the 480-point screen, so it is
  // pushed back up to end there.
  EXPECT_FLOAT_EQ(f->rect[0], 124.0f);
  EXPECT_FLOAT_EQ(f->rect[2], 198.0f);
  EXPECT_FLOAT_EQ(f->rect[3], 300.0f);
  EXPECT_FLOAT_EQ(f->rect[1], 180.0f);
  EXPECT_FALSE(b.node("Close panel").has_value()) << "the menu closed";
}

TEST(TabMenu, TheMoveListNamesTheOtherPanelsThatTakeTabsAndMovesIntoTheChosenOnesGroup) {
  MenuBench b;
  b.open_menu("Panel a");
  const auto move = b.node("Move to group");
  ASSERT_TRUE(move.has_value());
  b.click(move->rect.center());
  std::set<std::string> listed;
  for (const char* p : {"Panel a", "Panel b", "Panel c", "Panel d"})
    if (b.node(p)) listed.insert(p);
  EXPECT_EQ(listed, (std::set<std::string>{"Panel b", "Panel c"}))
      << "its own group's other panel is listed; itself and a panel taking no tabs are not";
  const auto c = b.node("Panel c");
  ASSERT_TRUE(c.has_value());
  b.click(c->rect.center());
  ASSERT_EQ(b.actions.size(), 1u);
  EXPECT_EQ(b.actions[0], (Action{act::Move{"a", "c", Placement(TabPlacement{})}}));
  EXPECT_FALSE(b.node("Move to group").has_value()) << "the whole menu closed";
}

}  // namespace
}  // namespace brevanto::ui::docking
