// The docking layout model: queries, validation and its limits, every action with its
// refusals and texts, restoring closed panels; then random layouts and action sequences
// against the model's properties (a success validates, a failure leaves the stored form
// byte for byte as it was, close then restore gives the same panels in the same groups,
// the same results as applying to a copy), actions at the limits, and trees far deeper
// than any limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ui/tests/docking_fixtures.hpp"
#include "ui/docking/model.hpp"
#include "ui/docking/stored.hpp"

namespace brevanto::ui::docking {
namespace {

using namespace fx;

// Turns a result into text, "ok" for success, so that a failed comparison prints the reason and
// not just a boolean. This plain function is preferred over the template below when both fit.
std::string err(const Status& s) { return s ? std::string("ok") : std::string(message(s.error())); }
// The same for results that carry a value, such as the one from location; the value itself is
// dropped.
template <class T>
std::string err(const std::expected<T, DockError>& s) {
  return s ? std::string("ok") : std::string(message(s.error()));
}

// Needs a root that is a tab group, as neither pointer is checked. The reference points into the
// layout and must not outlive it.
const Tabs& root_tabs(const Layout& l) { return *l.root->tabs(); }

TEST(DockingModel, ErrorTexts) {
  // The other tests compare errors by these texts, so a changed wording shows up here first and
  // then in most of the refusal checks.
  const std::pair<DockError, const char*> rows[] = {
      {DockError::LimitExceeded, "docking layout exceeds its size or depth limit"},
      {DockError::DuplicatePanel, "panel occurs in more than one docking location"},
      {DockError::MissingPanel, "source panel is not present in the docking layout"},
      {DockError::MissingDestination, "docking destination is no longer present"},
      {DockError::ActiveOutOfBounds, "active docking tab is out of bounds"},
      {DockError::InvalidGeometry, "docking geometry is not finite and bounded"},
      {DockError::UnsupportedPlacement, "docking destination does not support this placement"},
      {DockError::NotPermitted, "this panel does not allow the requested docking operation"},
  };
  for (auto [e, text] : rows) EXPECT_EQ(message(e), text);
}

TEST(DockingModel, LocationsOfTheQueries) {
  // Alone in the only tab group.
  {
    auto l = layout(tabs({"a"}));
    auto loc = l.location("a");
    ASSERT_TRUE(loc);
    // A default Location has no anchor, which is how a panel that was the whole tree is recorded.
    // Restoring it works only into an empty tree.
    EXPECT_EQ(*loc, Location{});
  }
  // Alone in a floating window.
  {
    Layout l;
    l.floating.push_back({{"f"}, 0, {10, 20, 300, 200}});
    auto loc = l.location("f");
    ASSERT_TRUE(loc);
    Location want;
    want.floating = FloatRect{10, 20, 300, 200};
    EXPECT_EQ(*loc, want);
  }
  // Tab group [a, b, c].
  {
    auto l = layout(tabs({"a", "b", "c"}, 2));
    // The anchor is the first other panel of the group, while "before" is the next tab. So "a"
    // gets b for both, "b" is anchored at a and placed before c, and "c" has no next tab and goes
    // to the end.
    EXPECT_EQ(*l.location("a")->anchor, "b");
    EXPECT_EQ(std::get<TabPlacement>(l.location("a")->placement).before, "b");
    EXPECT_EQ(*l.location("b")->anchor, "a");
    EXPECT_EQ(std::get<TabPlacement>(l.location("b")->placement).before, "c");
    EXPECT_EQ(*l.location("c")->anchor, "a");
    EXPECT_FALSE(std::get<TabPlacement>(l.location("c")->placement).before);
  }
  // Alone right of a subtree [a, b] | [c].
  {
    auto l = layout(hsplit(vsplit(tabs({"a", "b"}), tabs({"c"})), tabs({"x"}), SplitSize::fixed_second(220)));
    auto loc = l.location("x");
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->anchor, "a");
    // The sibling list names every panel of the neighbouring subtree in tree order. Restoring uses
    // it to tell whether that subtree is still the same one.
    EXPECT_EQ(loc->sibling, (std::vector<PanelId>{"a", "b", "c"}));
    EXPECT_EQ(loc->placement, Placement(Zone::Right));
    EXPECT_EQ(loc->size, SplitSize::fixed_second(220));
  }
  // Alone in a one-entry stack on top of a vertical split.
  {
    auto l = layout(vsplit(stack({{"s", false, 120.0f}}), tabs({"t"})));
    auto loc = l.location("s");
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->placement, Placement(Zone::Top));
    // The zone says only where the stack was, so the entry's open flag and height are kept
    // separately for a stack to be rebuilt.
    EXPECT_EQ(loc->stack, (std::pair<bool, std::optional<float>>{false, 120.0f}));
  }
  // A duplicate is listed twice; location refuses the layout.
  {
    auto l = layout(hsplit(tabs({"a"}), tabs({"a"})));
    // Listing panels does not merge duplicates, which leaves it to validation and location to
    // refuse them.
    EXPECT_EQ(l.panels().size(), 2u);
    EXPECT_EQ(err(l.location("a")), "panel occurs in more than one docking location");
  }
  EXPECT_EQ(err(layout(tabs({"a"})).location("z")), "source panel is not present in the docking layout");
  // The first panel is the first in order, not the one showing: here y is the active tab and x is
  // returned.
  EXPECT_EQ(*first_panel(tabs({"x", "y"}, 1)), "x");
  EXPECT_EQ(first_panel(tabs({})), nullptr);
  auto l = layout(hsplit(tabs({"a", "b"}), stack({{"c", true, {}}})), {{{"f", "g"}, 1, {0, 0, 10, 10}}});
  EXPECT_TRUE(l.same_group("a", "b"));
  // A panel shares a group with itself only if it is present, so "c" with "c" holds while "z" with
  // "z" below does not.
  EXPECT_TRUE(l.same_group("c", "c"));
  EXPECT_TRUE(l.same_group("f", "g"));
  EXPECT_FALSE(l.same_group("a", "c"));
  EXPECT_FALSE(l.same_group("z", "z"));
  std::vector<std::string> order;
  // The order is the tree from first child to second, then the floating windows. The pointers
  // refer into the layout, so the names are copied out before comparing.
  for (auto* p : l.panels()) order.push_back(*p);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "f", "g"}));
}

TEST(DockingModel, ValidationRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* what;
    Layout l;
    const char* want;
  };
  std::vector<Row> rows;
  rows.push_back({"an empty layout", Layout{}, "ok"});
  // An index of 0 is the one value accepted for an empty group, because there is no tab it could
  // name.
  rows.push_back({"an empty tab group with active 0", layout(tabs({})), "ok"});
  rows.push_back({"an empty tab group with active 1", layout(tabs({}, 1)), "active docking tab is out of bounds"});
  rows.push_back({"active past the end", layout(tabs({"a"}, 1)), "active docking tab is out of bounds"});
  rows.push_back({"a duplicate across tree and windows",
                  layout(tabs({"a"}), {{{"a"}, 0, {0, 0, 10, 10}}}), "panel occurs in more than one docking location"});
  // Negative zero compares equal to zero, so it lies within the range from 0 to 1.
  rows.push_back({"-0 ratio passes", layout(hsplit(tabs({"a"}), tabs({"b"}), SplitSize::ratio(-0.0f))), "ok"});
  rows.push_back({"ratio above 1", layout(hsplit(tabs({"a"}), tabs({"b"}), SplitSize::ratio(1.01f))),
                  "docking geometry is not finite and bounded"});
  rows.push_back({"NaN fixed size", layout(hsplit(tabs({"a"}), tabs({"b"}), SplitSize::fixed_first(nan))),
                  "docking geometry is not finite and bounded"});
  // 1e6 is still accepted as a size, while 2e6 is refused as a position below, so the bound
  // includes its end value.
  rows.push_back({"fixed size 1e6 passes", layout(hsplit(tabs({"a"}), tabs({"b"}), SplitSize::fixed_second(1e6f))), "ok"});
  rows.push_back({"negative stack height", layout(stack({{"a", true, -1.0f}})), "docking geometry is not finite and bounded"});
  rows.push_back({"floating width 0", layout(tabs({"a"}), {{{"b"}, 0, {0, 0, 0, 10}}}),
                  "docking geometry is not finite and bounded"});
  rows.push_back({"floating x beyond 1e6", layout(tabs({"a"}), {{{"b"}, 0, {2e6f, 0, 10, 10}}}),
                  "docking geometry is not finite and bounded"});
  rows.push_back({"floating window without panels", layout(tabs({"a"}), {{{}, 0, {0, 0, 10, 10}}}),
                  "docking geometry is not finite and bounded"});
  rows.push_back({"floating active out of bounds", layout(tabs({"a"}), {{{"b"}, 1, {0, 0, 10, 10}}}),
                  "active docking tab is out of bounds"});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(err(r.l.validate()), r.want);
  }
  // Depth: 64 levels pass, 65 fail and refuse every action.
  auto chain = [](int levels) {
    // The leaf is level 1 and each round puts one split above it, so chain(64) is 63 splits over a
    // leaf and exactly 64 levels deep.
    Node n = tabs({"leaf"});
    for (int i = 1; i < levels; ++i) n = hsplit(std::move(n), tabs({"p" + std::to_string(i)}));
    return layout(std::move(n));
  };
  EXPECT_EQ(err(chain(64).validate()), "ok");
  Layout deep = chain(65);
  EXPECT_EQ(err(deep.validate()), "docking layout exceeds its size or depth limit");
  // Activate would change only a tab index, yet it is refused as well: a layout that fails
  // validation takes no action at all.
  EXPECT_EQ(err(deep.apply(act::Activate{"leaf"})), "docking layout exceeds its size or depth limit");
  // Panels: 4096 pass, 4097 fail; a group of 4097 fails.
  Tabs big;
  for (int i = 0; i < 4096; ++i) big.panels.push_back("t" + std::to_string(i));
  Layout ok = layout(Node(big));
  EXPECT_EQ(err(ok.validate()), "ok");
  // The tree alone is at the limit with 4096 panels. The one in the window makes 4097, so the
  // count runs over tree and windows together.
  Layout over = layout(Node(big), {{{"one-more"}, 0, {0, 0, 10, 10}}});
  EXPECT_EQ(err(over.validate()), "docking layout exceeds its size or depth limit");
  big.panels.push_back("t4096");
  // Here the group alone is over the limit, without any window.
  EXPECT_EQ(err(layout(Node(big)).validate()), "docking layout exceeds its size or depth limit");
  // Floating windows: 4097 fail.
  Layout windows;
  for (int i = 0; i < 4097; ++i) windows.floating.push_back({{"w" + std::to_string(i)}, 0, {0, 0, 1, 1}});
  EXPECT_EQ(err(windows.validate()), "docking layout exceeds its size or depth limit");
}

TEST(DockingModel, ActionsAndTheirEffects) {
  // Split Left next to the whole tree.
  {
    auto l = layout(hsplit(tabs({"b", "c"}), tabs({"a"})));
    Layout plain = layout(tabs({"a", "b", "c"}));
    // The anchor b stands for its whole group. Once "a" has left, the remaining [b, c] becomes the
    // second child as a unit, and is not split between b and c.
    ASSERT_EQ(err(plain.apply(act::Move{"a", "b", Zone::Left})), "ok");
    EXPECT_EQ(plain, layout(hsplit(tabs({"a"}), tabs({"b", "c"}, 0))));
    (void)l;
  }
  // Tab before itself: no change inside its own group; refused across groups.
  {
    auto l = layout(hsplit(tabs({"a", "b"}, 1), tabs({"c"})));
    const Layout before = l;
    EXPECT_EQ(err(l.apply(act::Move{"a", "b", TabPlacement{"a"}})), "ok");
    EXPECT_EQ(l, before);
    // Naming the moved panel as its own "before" has a meaning only inside the group it already
    // belongs to, so across groups this is an unsupported placement and not a missing destination.
    EXPECT_EQ(err(l.apply(act::Move{"a", "c", TabPlacement{"a"}})), "docking destination does not support this placement");
    EXPECT_EQ(err(l.apply(act::Move{"a", "a", Zone::Left})), "docking destination does not support this placement");
    // "b" is in the layout but not in the group of "c", and a tab to insert before is looked for
    // only in the target group.
    EXPECT_EQ(err(l.apply(act::Move{"a", "c", TabPlacement{"b"}})), "docking destination is no longer present");
    EXPECT_EQ(err(l.apply(act::Move{"a", "zz", TabPlacement{}})), "docking destination is no longer present");
    EXPECT_EQ(err(l.apply(act::Move{"zz", "a", TabPlacement{}})), "source panel is not present in the docking layout");
    // None of the refusals above may leave a trace, so one comparison covers them all.
    EXPECT_EQ(l, before);
  }
  // An edge split into a floating window is refused and the panel stays.
  {
    auto l = layout(tabs({"a", "b"}), {{{"f"}, 0, {0, 0, 100, 100}}});
    const Layout before = l;
    EXPECT_EQ(err(l.apply(act::Move{"a", "f", Zone::Left})), "docking destination does not support this placement");
    EXPECT_EQ(l, before);
    // Center joins the window as its last tab and shows it: the group becomes [f, a] with index 1
    // active.
    ASSERT_EQ(err(l.apply(act::Move{"a", "f", Zone::Center})), "ok");
    EXPECT_EQ(l.floating[0].panels, (std::vector<PanelId>{"f", "a"}));
    EXPECT_EQ(l.floating[0].active, 1u);
  }
  // Closing the only panel on one side replaces the split by the other child, and every
  // empty tab group goes.
  {
    auto l = layout(hsplit(tabs({"a"}), vsplit(tabs({"b", "c"}), tabs({}))));
    // Two splits fall away here. The root loses "a" and is replaced by the vertical split, and
    // that split loses its empty group, which leaves [b, c] as the root.
    ASSERT_EQ(err(l.apply(act::Close{"a"})), "ok");
    EXPECT_EQ(l, layout(tabs({"b", "c"})));
  }
  // Which tab shows after a close.
  {
    auto l = layout(tabs({"a", "b", "c"}, 1));
    ASSERT_TRUE(l.apply(act::Close{"b"}));
    // The index stays at 1 when the shown tab closes, so its right neighbour "c" moves into view.
    EXPECT_EQ(root_tabs(l), (Tabs{{"a", "c"}, 1}));
    auto m = layout(tabs({"a", "b"}, 1));
    ASSERT_TRUE(m.apply(act::Close{"b"}));
    // There is no right neighbour here, so index 1 is pulled back to 0, the last tab left.
    EXPECT_EQ(root_tabs(m), (Tabs{{"a"}, 0}));
    auto n = layout(tabs({"a", "b", "c"}, 2));
    ASSERT_TRUE(n.apply(act::Close{"a"}));
    // Closing a tab left of the shown one lowers the index from 2 to 1, so "c" stays in view.
    EXPECT_EQ(root_tabs(n), (Tabs{{"b", "c"}, 1}));
  }
  // Float of a stack entry: a window [panel], the height gone.
  {
    auto l = layout(hsplit(stack({{"s", false, 80.0f}, {"t", true, {}}}), tabs({"x"})));
    // A floating window has no place for an entry's open flag or height, so both are lost when "s"
    // leaves the stack.
    ASSERT_EQ(err(l.apply(act::Float{"s", {5, 6, 200, 100}})), "ok");
    ASSERT_EQ(l.floating.size(), 1u);
    EXPECT_EQ(l.floating[0], (Floating{{"s"}, 0, {5, 6, 200, 100}}));
    EXPECT_EQ(err(l.apply(act::Float{"x", {5, 6, 0, 100}})), "docking geometry is not finite and bounded");
    ASSERT_TRUE(l.apply(act::MoveFloating{"s", {50, 60, 200, 100}}));
    EXPECT_EQ(l.floating[0].rect, (FloatRect{50, 60, 200, 100}));
    // The panel exists, but it is docked. This action looks only among the windows and therefore
    // reports a missing source.
    EXPECT_EQ(err(l.apply(act::MoveFloating{"x", {50, 60, 200, 100}})), "source panel is not present in the docking layout");
  }
  // Open: an existing closed stack entry opens; without anchor on a tree it is refused.
  {
    auto l = layout(stack({{"s", false, {}}}));
    // No anchor is needed for a panel that is already there: its own entry is opened in place.
    ASSERT_TRUE(l.apply(act::Open{"s", std::nullopt}));
    EXPECT_TRUE(l.root->stack()->entries[0].open);
    EXPECT_EQ(err(l.apply(act::Open{"new", std::nullopt})), "docking destination is no longer present");
    // The anchor lies in a stack, so the new panel becomes an open entry at the end of that stack
    // and not a tab.
    ASSERT_TRUE(l.apply(act::Open{"new", "s"}));
    EXPECT_EQ(l.root->stack()->entries.back(), (StackEntry{"new", true, {}}));
    Layout empty;
    ASSERT_TRUE(empty.apply(act::Open{"first", std::nullopt}));
    EXPECT_EQ(empty, layout(tabs({"first"})));
  }
  // OpenAt: a new panel at a placement, a present one moved.
  {
    auto l = layout(tabs({"a", "b"}));
    ASSERT_TRUE(l.apply(act::OpenAt{"n", "b", Zone::Bottom}));
    EXPECT_EQ(l, layout(vsplit(tabs({"a", "b"}), tabs({"n"}))));
    // "n" is present but in the lower group, not in the group of "a", so it cannot serve as the
    // tab to insert before.
    EXPECT_EQ(err(l.apply(act::OpenAt{"m", "a", TabPlacement{"n"}})), "docking destination is no longer present");
    // "n" is already in the layout, so it is moved and not added twice. Its old group is then
    // empty and goes, the split with it, and the moved tab is shown at index 1.
    ASSERT_TRUE(l.apply(act::OpenAt{"n", "a", TabPlacement{"b"}}));
    EXPECT_EQ(l, layout(tabs({"a", "n", "b"}, 1)));
  }
  // ResizeSplit: paths and refusals.
  {
    auto l = layout(hsplit(tabs({"a"}), vsplit(tabs({"b"}), tabs({"c"}))));
    // A path lists one choice per split from the root, false for the first child and true for the
    // second. The empty path means the root itself.
    ASSERT_TRUE(l.apply(act::ResizeSplit{{}, SplitSize::fixed_first(200)}));
    EXPECT_EQ(l.root->split()->size, SplitSize::fixed_first(200));
    ASSERT_TRUE(l.apply(act::ResizeSplit{{true}, SplitSize::ratio(0.25f)}));
    EXPECT_EQ(l.root->split()->second->split()->size, SplitSize::ratio(0.25f));
    // A valid tree has at most 64 levels, so no node is 64 steps away from the root. Such a path
    // is reported as over the limit and not as a missing destination.
    EXPECT_EQ(err(l.apply(act::ResizeSplit{std::vector<bool>(64, false), SplitSize::ratio(0.5f)})),
              "docking layout exceeds its size or depth limit");
    // This path ends at the tab group of "a", which has no size to change; the next one tries to
    // go on below that group.
    EXPECT_EQ(err(l.apply(act::ResizeSplit{{false}, SplitSize::ratio(0.5f)})), "docking destination is no longer present");
    EXPECT_EQ(err(l.apply(act::ResizeSplit{{false, true}, SplitSize::ratio(0.5f)})), "docking destination is no longer present");
    EXPECT_EQ(err(l.apply(act::ResizeSplit{{}, SplitSize::ratio(1.5f)})), "docking geometry is not finite and bounded");
    EXPECT_EQ(err(Layout{}.apply(act::ResizeSplit{{}, SplitSize::ratio(0.5f)})), "docking destination is no longer present");
  }
  // Stack entries.
  {
    auto l = layout(hsplit(stack({{"s", true, {}}}), tabs({"t"})));
    ASSERT_TRUE(l.apply(act::SetStackOpen{"s", false}));
    // A closed entry can be given a height, and the flag and the height do not affect each other.
    ASSERT_TRUE(l.apply(act::ResizeStack{"s", 150.0f}));
    EXPECT_EQ(l.root->split()->first->stack()->entries[0], (StackEntry{"s", false, 150.0f}));
    // No value removes the stored height, which is different from setting it to 0.
    ASSERT_TRUE(l.apply(act::ResizeStack{"s", std::nullopt}));
    EXPECT_FALSE(l.root->split()->first->stack()->entries[0].height);
    // "t" is a tab and not a stack entry, so for this action it counts as not present.
    EXPECT_EQ(err(l.apply(act::SetStackOpen{"t", false})), "source panel is not present in the docking layout");
    EXPECT_EQ(err(l.apply(act::ResizeStack{"s", 2e6f})), "docking geometry is not finite and bounded");
  }
  // Activate in the tree and in a window.
  {
    auto l = layout(tabs({"a", "b"}), {{{"f", "g"}, 0, {0, 0, 10, 10}}});
    // Each group keeps its own index: showing "b" in the tree and "g" in the window changes one
    // each and leaves the other alone.
    ASSERT_TRUE(l.apply(act::Activate{"b"}));
    ASSERT_TRUE(l.apply(act::Activate{"g"}));
    EXPECT_EQ(root_tabs(l).active, 1u);
    EXPECT_EQ(l.floating[0].active, 1u);
    EXPECT_EQ(err(l.apply(act::Activate{"z"})), "source panel is not present in the docking layout");
  }
}

TEST(DockingModel, PermissionsGateTheActions) {
  auto none = [](std::string_view) { return Permissions::none(); };
  // Everything stays allowed except adding tabs next to "b", which shows that the permissions of
  // the destination are asked for, not just those of the moved panel.
  auto no_tabs_on_b = [](std::string_view p) {
    Permissions x = Permissions::all();
    if (p == "b") x.accepts_tabs = false;
    return x;
  };
  auto l = layout(tabs({"a", "b"}));
  const Layout before = l;
  const char* refused = "this panel does not allow the requested docking operation";
  EXPECT_EQ(err(l.apply_with_permissions(act::Close{"a"}, none)), refused);
  EXPECT_EQ(err(l.apply_with_permissions(act::Float{"a", {0, 0, 10, 10}}, none)), refused);
  EXPECT_EQ(err(l.apply_with_permissions(act::Move{"a", "b", Zone::Left}, none)), refused);
  EXPECT_EQ(err(l.apply_with_permissions(act::Open{"a", "b"}, no_tabs_on_b)), refused);
  EXPECT_EQ(err(l.apply_with_permissions(act::Move{"a", "b", TabPlacement{}}, no_tabs_on_b)), refused);
  // All five refusals above ran on the same layout, so this also shows that none of them changed
  // it.
  EXPECT_EQ(l, before);
  // An edge split makes a new group and adds no tab to that of "b", so the missing permission does
  // not matter.
  EXPECT_EQ(err(l.apply_with_permissions(act::Move{"a", "b", Zone::Right}, no_tabs_on_b)), "ok");
  EXPECT_EQ(err(l.apply_with_permissions(act::Activate{"a"}, none)), "ok");
  // The empty path names the root split that the move to the right created just above; before that
  // move the root was a tab group and this would have failed for another reason.
  EXPECT_EQ(err(l.apply_with_permissions(act::ResizeSplit{{}, SplitSize::ratio(0.3f)}, none)), "ok");
}

TEST(DockingModel, RestoreEdgeCases) {
  // [a, b, c] with b closed comes back at b, shown.
  {
    auto l = layout(tabs({"a", "b", "c"}));
    // A location describes the surroundings of a present panel, so it has to be taken before the
    // close.
    auto loc = *l.location("b");
    ASSERT_TRUE(l.apply(act::Close{"b"}));
    ASSERT_EQ(err(l.restore("b", loc)), "ok");
    // The restored tab is shown at index 1, although index 0 was active before the close.
    EXPECT_EQ(root_tabs(l), (Tabs{{"a", "b", "c"}, 1}));
    // Restoring a panel that is back already would make a duplicate, so it is refused.
    EXPECT_EQ(err(l.restore("b", loc)), "panel occurs in more than one docking location");
  }
  // Last tab comes back at the end.
  {
    auto l = layout(tabs({"a", "b"}));
    auto loc = *l.location("b");
    ASSERT_TRUE(l.apply(act::Close{"b"}));
    ASSERT_TRUE(l.restore("b", loc));
    // The saved placement names no following tab, and the panel is therefore appended.
    EXPECT_EQ(root_tabs(l).panels, (std::vector<PanelId>{"a", "b"}));
  }
  // Beside the same subtree, with the size; refused once the subtree changed.
  {
    const Layout start = layout(hsplit(vsplit(tabs({"a", "b"}), tabs({"c"})), tabs({"x"}), SplitSize::fixed_second(180)));
    auto l = start;
    auto loc = *l.location("x");
    ASSERT_TRUE(l.apply(act::Close{"x"}));
    ASSERT_EQ(err(l.restore("x", loc)), "ok");
    EXPECT_EQ(l, start);
    ASSERT_TRUE(l.apply(act::Close{"x"}));
    ASSERT_TRUE(l.apply(act::Close{"c"}));
    // The saved sibling list is a, b, c, but the subtree now holds only a and b. The panel is
    // refused and not put beside a different subtree.
    EXPECT_EQ(err(l.restore("x", loc)), "docking destination is no longer present");
  }
  // A one-entry stack above a tab group.
  {
    const Layout start = layout(vsplit(stack({{"s", false, 90.0f}}), tabs({"t", "u"})));
    auto l = start;
    auto loc = *l.location("s");
    ASSERT_TRUE(l.apply(act::Close{"s"}));
    ASSERT_TRUE(l.restore("s", loc));
    // Both the closed state and the height of 90 must come back for this to hold, and they come
    // from the location, as the stack itself went with its only entry.
    EXPECT_EQ(l, start);
  }
  // Floating windows.
  {
    auto l = layout(tabs({"t"}), {{{"w"}, 0, {1, 2, 300, 200}}, {{"a", "v"}, 0, {5, 5, 100, 100}}});
    auto loc_w = *l.location("w");
    auto loc_v = *l.location("v");
    ASSERT_TRUE(l.apply(act::Close{"w"}));
    ASSERT_TRUE(l.restore("w", loc_w));
    // Closing "w" removed its window, so the restore makes a new one with the saved rectangle. It
    // is added at the end of the list, though the old one stood first.
    EXPECT_EQ(l.floating.back(), (Floating{{"w"}, 0, {1, 2, 300, 200}}));
    ASSERT_TRUE(l.apply(act::Close{"v"}));
    // This empties the window that "v" shared with "a". The anchor "a" still exists, but in the
    // tree, and the restore must not follow it there.
    ASSERT_TRUE(l.apply(act::Move{"a", "t", TabPlacement{}}));
    EXPECT_EQ(err(l.restore("v", loc_v)), "docking destination is no longer present");
  }
  // Sizes and placements that are refused before anything changes.
  {
    auto l = layout(tabs({"a"}));
    Location bad;
    bad.anchor = "a";
    bad.placement = Zone::Right;
    // A ratio must lie between 0 and 1. This location starts with a bad size, which is then
    // cleared so that the sibling lists below are reached.
    bad.size = SplitSize::ratio(2.0f);
    EXPECT_EQ(err(l.restore("z", bad)), "docking geometry is not finite and bounded");
    bad.size.reset();
    // The list does not contain the anchor "a", so it cannot describe the subtree that the anchor
    // belongs to. The next list repeats a panel, which no valid subtree does.
    bad.sibling = {"q"};
    EXPECT_EQ(err(l.restore("z", bad)), "docking destination does not support this placement");
    bad.sibling = {"a", "a"};
    EXPECT_EQ(err(l.restore("z", bad)), "docking destination does not support this placement");
    EXPECT_EQ(l, layout(tabs({"a"})));
  }
  // No anchor: into an empty tree only.
  {
    Layout empty;
    ASSERT_TRUE(empty.restore("p", Location{}));
    EXPECT_EQ(empty, layout(tabs({"p"})));
    // The first restore has filled the tree, so a location without an anchor no longer says where
    // to go.
    EXPECT_EQ(err(empty.restore("q", Location{})), "docking destination is no longer present");
  }
}

// Reduces a layout to which panels share a group. Tab order, active tabs, split shape, sizes and
// window order are all dropped, so two layouts compare equal if their groups hold the same panels.
// Empty groups all count as one empty entry.
std::set<std::vector<PanelId>> partition(const Layout& l) {
  std::set<std::vector<PanelId>> out;
  std::vector<const Node*> todo;
  if (l.root) todo.push_back(&*l.root);
  // An explicit list of nodes replaces recursion. The visiting order does not matter, because the
  // groups end up in a set.
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    std::vector<PanelId> g;
    if (auto* s = n->split()) {
      todo.push_back(s->first.get());
      todo.push_back(s->second.get());
      continue;
    }
    if (auto* t = n->tabs()) g = t->panels;
    if (auto* s = n->stack())
      for (auto& e : s->entries) g.push_back(e.panel);
    // Sorting makes the tab order irrelevant, so [b, a] and [a, b] count as the same group.
    std::sort(g.begin(), g.end());
    out.insert(g);
  }
  for (auto& w : l.floating) {
    auto g = w.panels;
    std::sort(g.begin(), g.end());
    out.insert(g);
  }
  return out;
}

TEST(DockingModel, RandomActionSequencesKeepTheProperties) {
  const int layouts = scaled(300), steps = 40;
  int applied = 0;
  for (int seed = 0; seed < layouts; ++seed) {
    // The seed depends only on the loop index, so a failing run can be repeated exactly; the trace
    // below prints the layout it started from.
    Gen g(unsigned(seed) * 7919u + 1u);
    Layout l = g.layout();
    SCOPED_TRACE(to_text(l));
    ASSERT_TRUE(l.validate());
    for (int step = 0; step < steps; ++step) {
      const Action a = g.action();
      // Taken before the action, because a refusal must leave the text as it was, down to the
      // order of tabs and windows.
      const std::string before = to_text(l);
      Status st = g.pick(3) == 0
                      ? l.apply_with_permissions(a, [&](std::string_view p) {
                          // "p1" is allowed nothing and all other panels everything, so the
                          // sequences also meet refusals that come from permissions and not from
                          // the layout.
                          return p == "p1" ? Permissions::none() : Permissions::all();
                        })
                      : l.apply(a);
      if (st) {
        ++applied;
        ASSERT_TRUE(l.validate()) << to_text(a);
      } else {
        ASSERT_EQ(to_text(l), before) << to_text(a);
      }
      // The stored form reads back equal.
      auto back = layout_from_json(to_json(l));
      ASSERT_TRUE(back);
      // The reading back is checked after refused steps too, and at each state on the way and not
      // just at the end.
      ASSERT_EQ(*back, l);
    }
  }
  // The sequences are not all refusals.
  EXPECT_GT(applied, layouts * steps / 10);
}

// The reference: the action applied to a full copy that replaces the layout only when it
// then passes validation.
Status apply_on_copy(Layout& l, const Action& a) {
  if (auto st = l.validate(); !st) return st;
  Layout copy = l;
  // Whatever this does to the copy before it fails is thrown away with the copy, so the caller's
  // layout stays whole without any undo.
  if (auto st = copy.apply_inner(a); !st) return st;
  if (auto st = copy.validate(); !st) return st;
  l = std::move(copy);
  return {};
}

TEST(DockingModel, ApplyGivesWhatApplyingToACopyGives) {
  const int layouts = scaled(400), steps = 30;
  for (int seed = 0; seed < layouts; ++seed) {
    Gen g(unsigned(seed) * 104729u + 7u);
    Layout l = g.layout();
    // Both layouts start equal and take the same actions, so each step also depends on all earlier
    // ones having agreed.
    Layout ref = l;
    for (int step = 0; step < steps; ++step) {
      const Action a = g.action();
      const Status got = l.apply(a);
      const Status want = apply_on_copy(ref, a);
      // The reasons must match as well, not just success or failure, so the order in which apply
      // checks its conditions matters too.
      ASSERT_EQ(err(got), err(want)) << to_text(a);
      ASSERT_EQ(to_text(l), to_text(ref)) << to_text(a);
    }
  }
}

TEST(DockingModel, ActionsAtTheLimitsAreCarriedOutOrRefusedWhole) {
  auto chain = [](int levels) {
    // As in the validation test, the number of levels includes the leaf. "p1" sits beside the leaf
    // in the lowest split, which one of the rows below relies on.
    Node n = tabs({"leaf"});
    for (int i = 1; i < levels; ++i) n = hsplit(std::move(n), tabs({"p" + std::to_string(i)}));
    return layout(std::move(n));
  };
  auto group = [](int panels) {
    Tabs t;
    for (int i = 0; i < panels; ++i) t.panels.push_back("t" + std::to_string(i));
    return layout(Node(std::move(t)));
  };
  // A balanced tree of `leaves` groups, the first holding "a", the others empty.
  auto wide = [](int leaves) {
    std::vector<Node> level;
    level.push_back(tabs({"a"}));
    for (int i = 1; i < leaves; ++i) level.push_back(tabs({}));
    while (level.size() > 1) {
      std::vector<Node> up;
      // Pairs neighbours until one node is left; an odd one out is carried up unchanged. A tree of
      // n leaves built this way has 2n - 1 nodes, so 4095 leaves give 8189 and 4096 give 8191,
      // while the depth stays far below 64.
      for (std::size_t i = 0; i + 1 < level.size(); i += 2)
        up.push_back(vsplit(std::move(level[i]), std::move(level[i + 1])));
      if (level.size() % 2) up.push_back(std::move(level.back()));
      level = std::move(up);
    }
    return layout(std::move(level[0]));
  };
  auto windows = [](int n, bool docked) {
    Layout l;
    // The docked panel is there for the row that needs something to float; otherwise the tree
    // stays empty.
    if (docked) l.root = tabs({"a"});
    for (int i = 0; i < n; ++i) l.floating.push_back({{"w" + std::to_string(i)}, 0, {0, 0, 10, 10}});
    return l;
  };
  const char* limit = "docking layout exceeds its size or depth limit";
  struct Row {
    const char* what;
    Layout l;
    Action a;
    const char* want;
  };
  std::vector<Row> rows;
  // Splitting beside the leaf adds one level at the deepest point, from 63 to 64, which is just
  // allowed. The same action on 64 levels would make 65.
  rows.push_back({"a new level at 63 levels", chain(63), act::OpenAt{"new", "leaf", Zone::Left}, "ok"});
  rows.push_back({"a new level at 64 levels", chain(64), act::OpenAt{"new", "leaf", Zone::Left}, limit});
  // Taking "p1" out first removes the lowest split, which leaves 63 levels, and the new split
  // brings them back to 64. Checking the depth before the removal would refuse this wrongly.
  rows.push_back({"a moved panel's new level at 64 levels", chain(64), act::Move{"p1", "leaf", Zone::Bottom}, "ok"});
  rows.push_back({"a tab at 64 levels", chain(64), act::OpenAt{"new", "leaf", TabPlacement{}}, "ok"});
  rows.push_back({"the 4096th panel", group(4095), act::Open{"new", PanelId("t0")}, "ok"});
  rows.push_back({"the 4097th panel", group(4096), act::Open{"new", PanelId("t0")}, limit});
  // A move adds no panel, so a full layout must still allow it.
  rows.push_back({"a move within 4096 panels", group(4096), act::Move{"t1", "t0", Zone::Right}, "ok"});
  // A split at the edge adds two nodes, the split and the new group: 8189 becomes 8191 and passes,
  // while 8191 becomes 8193 and fails.
  rows.push_back({"two nodes more to 8191", wide(4095), act::OpenAt{"b", "a", Zone::Top}, "ok"});
  rows.push_back({"two nodes more to 8193", wide(4096), act::OpenAt{"b", "a", Zone::Top}, limit});
  // The new window is number 4096, and the panel count stays at 4096 because "a" only changes its
  // place.
  rows.push_back({"a float beside 4095 windows", windows(4095, true), act::Float{"a", {0, 0, 5, 5}}, "ok"});
  // "w0" is alone in its window, so that window goes as the new one comes and the number stays at
  // 4096.
  rows.push_back({"a float from one of 4096 windows", windows(4096, false), act::Float{"w0", {0, 0, 5, 5}}, "ok"});
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The start must be valid, or the expected refusal could come from the layout itself and not
    // from the action.
    ASSERT_TRUE(r.l.validate());
    Layout ref = r.l;
    const std::string before = to_text(r.l);
    EXPECT_EQ(err(r.l.apply(r.a)), r.want);
    EXPECT_EQ(err(apply_on_copy(ref, r.a)), r.want);
    if (std::string(r.want) == "ok") {
      EXPECT_TRUE(r.l.validate());
      // Rules out an action that reports success but does nothing.
      EXPECT_NE(to_text(r.l), before);
      EXPECT_TRUE(r.l == ref);
    } else {
      EXPECT_EQ(to_text(r.l), before);
    }
  }
}

TEST(DockingModel, CloseThenRestoreGivesBackTheSamePanelsAndGroups) {
  const int layouts = scaled(400);
  for (int seed = 0; seed < layouts; ++seed) {
    Gen g(unsigned(seed) + 1000u);
    const Layout l = g.layout();
    // The pointers refer into the layout being looped over, so it is const and each close and
    // restore works on its own copy.
    for (const PanelId* p : l.panels()) {
      SCOPED_TRACE(to_text(l) + " panel " + *p);
      auto loc = l.location(*p);
      ASSERT_TRUE(loc);
      Layout m = l;
      ASSERT_TRUE(m.apply(act::Close{*p}));
      ASSERT_EQ(err(m.restore(*p, *loc)), "ok");
      // Only the groups are compared, since a restore may change the shown tab or move a window to
      // the end of the list.
      EXPECT_EQ(partition(m), partition(l));
    }
  }
}

TEST(DockingModel, TreesFarBeyondTheLimitsNeverOverflowTheStack) {
  const int depth = 100000;
  Node n = tabs({"leaf"});
  // Each round puts another split on top, so the leaf ends up 100000 splits down. A function that
  // recursed per level could run out of stack, and that includes destroying the trees at the end
  // of the test.
  for (int i = 0; i < depth; ++i) n = vsplit(std::move(n), tabs({}));
  Layout l = layout(std::move(n));
  Layout copy = l;  // copying and comparing are iterative
  EXPECT_TRUE(copy == l);
  EXPECT_EQ(err(l.validate()), "docking layout exceeds its size or depth limit");
  // The refusal comes from the validation that runs first, before the panel is looked for.
  EXPECT_EQ(err(l.apply(act::Close{"leaf"})), "docking layout exceeds its size or depth limit");
  // The walk may give up before it reaches the only panel, so either none or one is accepted. What
  // matters is that it returns.
  EXPECT_LE(l.panels().size(), 1u);
  const std::string text = to_text(l);
  EXPECT_GT(text.size(), std::size_t(depth));
  const json::Value v = to_json(l);  // built iteratively too
  auto back = layout_from_json(v);
  ASSERT_FALSE(back);
  // The JSON reader stops at its own depth limit, so its text appears here and not the layout's
  // message about size or depth.
  EXPECT_EQ(back.error().msg, "recursion limit exceeded");
}

TEST(DockingModel, QueriesWalkTreesDeeperThanTheLimitsInTreeOrder) {
  // 1000 levels: beyond what a layout may hold, within the walks' node budget. The two
  // panels at the bottom are found, and come in tree order.
  Node n = tabs({"leaf"});
  // Only the first round adds a second panel, beside the leaf in the lowest split; the other 999
  // add empty groups. That makes 1001 levels and 2001 nodes.
  for (int i = 0; i < 1000; ++i) n = vsplit(std::move(n), i == 0 ? tabs({"last"}) : tabs({}));
  Layout l = layout(std::move(n));
  EXPECT_TRUE(l.contains("leaf"));
  EXPECT_TRUE(l.contains("last"));
  // A missing name forces the search through the whole tree, as nothing found early can end it.
  EXPECT_FALSE(l.contains("missing"));
  std::vector<std::string> order;
  for (const PanelId* p : l.panels()) order.push_back(*p);
  EXPECT_EQ(order, (std::vector<std::string>{"leaf", "last"}));
  EXPECT_TRUE(l.same_group("leaf", "leaf"));
}

}  // namespace
}  // namespace brevanto::ui::docking
