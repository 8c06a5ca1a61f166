// Panel drags of the docking surface, drawn headless frame by frame with a harness that
// applies the surface's actions between frames: where a drag's grab offset lies, that
// ending a drag also ends the toolkit's press on the surface's own widget (and on no other),
// and a floating window moved by its grip.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/docking/surface.hpp"
#include "ui/tests/docking_fixtures.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::ui::docking {
namespace {

using namespace driver;

struct BodyOnly final : DockContent {
  void body(Ui&, const PanelId&, Rect) override {}
};

// "a" and "b" in a group left of a group holding "c", in 400 x 300 points from the origin.
// Every frame's actions are applied to the layout before the next frame draws it; `extra`,
// when set, draws after the surface in the same pass.
struct DragBench {
  Layout layout = fx::layout(fx::hsplit(fx::tabs({"a", "b"}), fx::tabs({"c"})));
  const Id area = Id::from_salt("drag-bench");
  BodyOnly content;
  std::vector<Action> actions;
  std::vector<Action> refused;
  PermissionsFn permissions;
  std::function<void(Ui&)> extra;
  Driver d{[this](Ui& ui) {
    const DockOutput out = show_customized(DockArea{area, {}, std::nullopt}, ui, Rect{{0.0f, 0.0f}, {400.0f, 300.0f}},
                                           layout, DockStyle{}, nullptr, permissions, nullptr, content);
    refused.insert(refused.end(), out.refused.begin(), out.refused.end());
    for (const Action& a : out.actions) {
      actions.push_back(a);
      EXPECT_TRUE(layout.apply(a)) << "the surface returned an action the layout refuses";
    }
    if (extra) extra(ui);
  }};

  // The rectangle of a panel's tab as announced in the last frame.
  Rect tab(const std::string& label) {
    const FullOutput out = d.frame();
    for (const AccessNode& n : out.accessibility)
      if (n.role == Role::Tab && n.label == label) return n.rect;
    ADD_FAILURE() << "no tab " << label;
    return {};
  }
  // Presses at `from` and moves in eight steps to `to`, the button held.
  void hold_and_move(Vec2 from, Vec2 to) {
    d.pause();
    d.settle({move_to(from)});
    d.settle({press(from)});
    for (int i = 1; i <= 8; ++i) d.settle({move_to(from + (to - from) * (float(i) / 8.0f))});
  }
  const Drag* drag() { return current_drag(d.ctx, area); }
};

TEST(PanelDrag, TheGrabOffsetIsThePointersPlaceInTheSourceKeptInside) {
  struct Row {
    const char* what;
    Rect source;
    std::optional<Vec2> pointer;
    bool started;
    Vec2 offset;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Row> rows = {
      {"inside", {{100.0f, 50.0f}, {300.0f, 250.0f}}, Vec2{105.0f, 53.0f}, true, {5.0f, 3.0f}},
      {"left of the rectangle", {{100.0f, 50.0f}, {300.0f, 250.0f}}, Vec2{90.0f, 53.0f}, true, {0.0f, 3.0f}},
      {"below and right of it", {{100.0f, 50.0f}, {300.0f, 250.0f}}, Vec2{350.0f, 400.0f}, true, {200.0f, 200.0f}},
      {"zero width", {{100.0f, 50.0f}, {100.0f, 250.0f}}, Vec2{100.0f, 60.0f}, false, {}},
      {"a side over 1,000,000", {{0.0f, 0.0f}, {1000001.0f, 10.0f}}, Vec2{1.0f, 1.0f}, false, {}},
      {"an infinite corner", {{0.0f, 0.0f}, {inf, 10.0f}}, Vec2{1.0f, 1.0f}, false, {}},
      {"no pointer", {{100.0f, 50.0f}, {300.0f, 250.0f}}, std::nullopt, false, {}},
      {"a pointer not finite", {{100.0f, 50.0f}, {300.0f, 250.0f}}, Vec2{nan, 60.0f}, false, {}},
  };
  const Id area = Id::from_salt("grab-bench");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Context ctx;
    EXPECT_EQ(begin_drag(ctx, area, "p", r.source, r.pointer), r.started);
    const Drag* d = current_drag(ctx, area);
    ASSERT_EQ(d != nullptr, r.started);
    if (!d) continue;
    EXPECT_EQ(d->panel, "p");
    EXPECT_EQ(d->origin, *r.pointer);
    EXPECT_EQ(d->source_rect, r.source);
    EXPECT_EQ(d->grab_offset, r.offset);
  }
}

TEST(PanelDrag, AStartReplacesTheStoredDragAndCancellingNothingChangesNothing) {
  Context ctx;
  const Id area = Id::from_salt("replace-bench");
  cancel_drag(ctx, area);
  EXPECT_EQ(current_drag(ctx, area), nullptr);
  ASSERT_TRUE(begin_drag(ctx, area, "first", {{0.0f, 0.0f}, {50.0f, 50.0f}}, Vec2{10.0f, 10.0f}));
  ASSERT_TRUE(begin_drag(ctx, area, "second", {{20.0f, 20.0f}, {80.0f, 90.0f}}, Vec2{30.0f, 25.0f}));
  const Drag* d = current_drag(ctx, area);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->panel, "second");
  EXPECT_EQ(d->grab_offset, (Vec2{10.0f, 5.0f}));
  EXPECT_EQ(current_drag(ctx, Id::from_salt("another-area")), nullptr) << "drags are kept per area";
  cancel_drag(ctx, area);
  EXPECT_EQ(current_drag(ctx, area), nullptr);
}

TEST(PanelDrag, EscapeEndsTheTabsPressSoTheSamePressDragsNothingMore) {
  DragBench b;
  const Rect a = b.tab("a");
  const Vec2 from = a.center();
  b.hold_and_move(from, from + Vec2{0.0f, 120.0f});
  ASSERT_NE(b.drag(), nullptr) << "the tab's drag is under way";
  ASSERT_EQ(b.d.ctx.dragged_id(), b.area.with("tab").with("a")) << "the toolkit holds the tab";
  b.d.settle({key_down(Key::Escape), key_up(Key::Escape)});
  EXPECT_EQ(b.drag(), nullptr);
  EXPECT_EQ(b.d.ctx.dragged_id(), std::nullopt) << "the tab's press ended with the drag";
  // Moving on with the button still held starts no second drag, and the release over the
  // other group's edge moves nothing.
  const Rect c = b.tab("c");
  for (int i = 1; i <= 4; ++i) b.d.settle({move_to({c.min.x + 4.0f, 150.0f + float(i)})});
  EXPECT_EQ(b.drag(), nullptr);
  b.d.settle({release({c.min.x + 4.0f, 154.0f})});
  b.d.settle({});
  EXPECT_TRUE(b.actions.empty());
}

TEST(PanelDrag, TheFocusLeavingTheWindowEndsTheTabsPressToo) {
  DragBench b;
  const Vec2 from = b.tab("b").center();
  b.hold_and_move(from, from + Vec2{0.0f, 100.0f});
  ASSERT_NE(b.drag(), nullptr);
  b.d.settle({event::WindowFocused{false}});
  EXPECT_EQ(b.drag(), nullptr);
  EXPECT_EQ(b.d.ctx.dragged_id(), std::nullopt);
  b.d.settle({release(from + Vec2{0.0f, 100.0f})});
  EXPECT_TRUE(b.actions.empty());
}

TEST(PanelDrag, CancellingLeavesTheDragOfAWidgetTheSurfaceDidNotRegister) {
  // A widget of the same pass below the surface: a drag sensor under the docked groups'
  // bottom edge, and the area's drags cancelled each frame while it is held.
  DragBench b;
  const Id own = Id::from_salt("not-the-surfaces");
  const Rect sensor{{10.0f, 320.0f}, {200.0f, 360.0f}};
  std::optional<Response> last;
  bool cancel = false;
  b.extra = [&](Ui& ui) {
    last = ui.interact(sensor, own, Sense::drag_only());
    if (cancel) cancel_drag(ui.ctx(), b.area);
  };
  b.d.frame();
  const Vec2 from = sensor.center();
  b.hold_and_move(from, from + Vec2{60.0f, 0.0f});
  ASSERT_TRUE(last && last->dragged);
  ASSERT_EQ(b.d.ctx.dragged_id(), own);
  cancel = true;
  b.d.settle({move_to(from + Vec2{70.0f, 0.0f})});
  EXPECT_EQ(b.d.ctx.dragged_id(), own) << "a drag the surface did not start goes on";
  EXPECT_TRUE(last && last->dragged);
  b.d.settle({release(from + Vec2{70.0f, 0.0f})});
  EXPECT_TRUE(b.actions.empty());
}

TEST(PanelDrag, AnInvalidLayoutEndsTheTabsPressItsDragHeld) {
  DragBench b;
  const Vec2 from = b.tab("a").center();
  b.hold_and_move(from, from + Vec2{0.0f, 100.0f});
  ASSERT_NE(b.drag(), nullptr);
  // The layout the surface is given next holds "a" twice: it draws nothing and drops the drag.
  Layout bad = b.layout;
  bad.floating.push_back(Floating{{"a"}, 0, {10.0f, 10.0f, 100.0f, 100.0f}});
  ASSERT_FALSE(bad.validate());
  b.layout = bad;
  b.d.settle({move_to(from + Vec2{0.0f, 110.0f})});
  EXPECT_EQ(b.drag(), nullptr);
  EXPECT_EQ(b.d.ctx.dragged_id(), std::nullopt);
}

TEST(PanelDrag, ADropReleasesTheTabAndMovesThePanel) {
  // The drag that the toolkit ended with the panel drag lets the next press start a new one.
  DragBench b;
  const Vec2 from = b.tab("a").center();
  const Rect c = b.tab("c");
  // The group of "c" starts where its tab does; its left quarter's middle.
  const Vec2 left{c.min.x + 10.0f, 160.0f};
  b.hold_and_move(from, left);
  ASSERT_NE(b.drag(), nullptr);
  b.d.settle({release(left)});
  b.d.settle({});
  ASSERT_EQ(b.actions.size(), 1u);
  EXPECT_EQ(b.actions[0], (Action{act::Move{"a", "c", Placement(Zone::Left)}}));
  EXPECT_EQ(b.d.ctx.dragged_id(), std::nullopt);
  EXPECT_EQ(b.drag(), nullptr);
  const Vec2 again = b.tab("b").center();
  b.hold_and_move(again, again + Vec2{0.0f, 2.0f + 100.0f});
  EXPECT_NE(b.drag(), nullptr) << "a new press drags again";
}

// A held drag whose pointer rests asks for no passes, and the next move still takes the
// drop where it goes: held over the left quarter of "c"'s group, then moved to its right
// quarter, the release docks "a" on that group's right.
TEST(PanelDrag, AHeldDragAtRestAsksForNoPassesAndTheNextMoveTakesTheDrop) {
  DragBench b;
  const Vec2 from = b.tab("a").center();
  const Rect c = b.tab("c");
  const Vec2 left{c.min.x + 10.0f, 160.0f}, right{395.0f, 160.0f};
  b.hold_and_move(from, left);
  ASSERT_NE(b.drag(), nullptr);
  const std::vector<FullOutput> rest = b.d.settle({});
  EXPECT_EQ(rest.size(), 1u) << "a pass of a drag at rest asks for no other";
  EXPECT_NE(rest.back().repaint_after, std::optional<double>(0.0));
  EXPECT_NE(b.drag(), nullptr) << "the drag goes on while the button is held";
  b.d.settle({move_to(right)});
  b.d.settle({release(right)});
  b.d.settle({});
  ASSERT_EQ(b.actions.size(), 1u);
  EXPECT_EQ(b.actions[0], (Action{act::Move{"a", "c", Placement(Zone::Right)}}));
  EXPECT_EQ(b.drag(), nullptr);
}

TEST(PanelDrag, ATabThatMayNotMoveIsDraggedButItsDropIsOnlyReportedAsRefused) {
  // Every drop a movable tab would make, made by a tab without permissions, lands in
  // `refused` and nowhere else; a release within 2 points and Escape report nothing.
  struct Case {
    const char* name;
    std::optional<Vec2> to;  // none: the left quarter of the group of "c"
    bool escape;
    std::optional<Action> want;
    bool floats = false;  // a `Float` of "a" wherever the screen keeps it
    bool back = false;  // the pointer returns within 2 points of the drag's origin to release
  };
  DragBench probe;
  const Rect c = probe.tab("c");
  const Vec2 left{c.min.x + 10.0f, 160.0f};
  const Vec2 from = probe.tab("a").center();
  const Case cases[] = {
      {"onto the left quarter", std::nullopt, false, Action{act::Move{"a", "c", Placement(Zone::Left)}}},
      {"outside every group", Vec2{200.0f, 360.0f}, false, std::nullopt, true},
      {"within 2 points", from + Vec2{30.0f, 0.0f}, false, std::nullopt, false, true},
      {"Escape", std::nullopt, true, std::nullopt},
  };
  for (const Case& k : cases) {
    DragBench b;
    b.permissions = [](std::string_view) { return Permissions::none(); };
    const Layout before = b.layout;
    const Vec2 to = k.to.value_or(left);
    b.hold_and_move(b.tab("a").center(), to);
    ASSERT_NE(b.drag(), nullptr) << k.name << ": the tab is dragged";
    EXPECT_TRUE(b.drag()->refused) << k.name;
    const Vec2 end = k.back ? b.drag()->origin + Vec2{1.0f, 1.0f} : to;
    if (k.escape) b.d.settle({key_down(Key::Escape), key_up(Key::Escape)});
    if (k.back) b.d.settle({move_to(end)});
    b.d.settle({release(end)});
    b.d.settle({});
    EXPECT_TRUE(b.actions.empty()) << k.name;
    EXPECT_EQ(b.layout, before) << k.name;
    EXPECT_EQ(b.drag(), nullptr) << k.name;
    if (k.floats) {
      ASSERT_EQ(b.refused.size(), 1u) << k.name;
      const auto* f = std::get_if<act::Float>(&b.refused[0]);
      ASSERT_NE(f, nullptr) << k.name;
      EXPECT_EQ(f->panel, "a");
    } else if (k.want) {
      ASSERT_EQ(b.refused.size(), 1u) << k.name;
      EXPECT_EQ(b.refused[0], *k.want) << k.name;
    } else {
      EXPECT_TRUE(b.refused.empty()) << k.name;
    }
  }
  // A movable tab's drop is never reported as refused.
  DragBench b;
  b.hold_and_move(b.tab("a").center(), left);
  ASSERT_NE(b.drag(), nullptr);
  EXPECT_FALSE(b.drag()->refused);
  b.d.settle({release(left)});
  b.d.settle({});
  EXPECT_EQ(b.actions.size(), 1u);
  EXPECT_TRUE(b.refused.empty());
}

TEST(FloatingGrip, DraggingItMovesTheWindowAndEscapePutsItBack) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "released");
    DragBench b;
    b.layout = fx::layout(fx::tabs({"a"}), {Floating{{"b", "c"}, 0, {300.0f, 200.0f, 200.0f, 150.0f}}});
    b.d.frame();
    // The grip: the strip's first 12 points.
    const Vec2 grip{306.0f, 213.0f};
    b.hold_and_move(grip, grip + Vec2{-40.0f, 24.0f});
    ASSERT_FALSE(b.actions.empty());
    for (const Action& a : b.actions) EXPECT_TRUE(std::holds_alternative<act::MoveFloating>(a));
    EXPECT_EQ(b.layout.floating[0].rect, (FloatRect{260.0f, 224.0f, 200.0f, 150.0f})) << "it follows the pointer";
    if (escape) b.d.settle({key_down(Key::Escape), key_up(Key::Escape)});
    b.d.settle({release(grip + Vec2{-40.0f, 24.0f})});
    b.d.settle({});
    const FloatRect start{300.0f, 200.0f, 200.0f, 150.0f}, moved{260.0f, 224.0f, 200.0f, 150.0f};
    EXPECT_EQ(b.layout.floating[0].rect, escape ? start : moved);
    EXPECT_EQ(b.layout.floating[0].panels, (std::vector<PanelId>{"b", "c"}));
  }
}

}  // namespace
}  // namespace brevanto::ui::docking
