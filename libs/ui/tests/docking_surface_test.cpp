// The docking surface drawn headless frame by frame, with a harness that applies the
// surface's actions to the layout between frames: a tab dropped between two tabs goes before
// the one under the pointer and one dropped outside every group floats on the screen, split
// and stack handles follow the pointer, the arrow keys and assistive requests on a focused
// split handle move its boundary by the handle's step, and every frame announces each
// widget to accessibility and asks for the cursor of the widget under the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/docking/surface.hpp"
#include "ui/painter.hpp"
#include "ui/tests/docking_fixtures.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::ui::docking {
namespace {

using namespace driver;

struct SurfaceBodies final : DockContent {
  void body(Ui&, const PanelId&, Rect) override {}
};

// "a", "b" and "c" in a group left of a column of "d" above a stack of "e" and "f", in
// 400 x 300 points from the origin, and a floating window of "g" and "h".
Layout bench_layout() {
  using namespace fx;
  return layout(hsplit(tabs({"a", "b", "c"}), vsplit(tabs({"d"}), stack({{"e", true, 100.0f}, {"f", true, 100.0f}}))),
                {Floating{{"g", "h"}, 0, {420.0f, 40.0f, 200.0f, 150.0f}}});
}

struct SurfaceBench {
  Layout layout = bench_layout();
  const Id area = Id::from_salt("surface-bench");
  SurfaceBodies content;
  std::vector<Action> actions;
  DockStyle style;
  PermissionsFn permissions;  // all granted when empty
  LimitsFn limits;            // the defaults when empty
  Driver d{[this](Ui& ui) {
    const DockOutput out = show_customized(DockArea{area, {}, std::nullopt}, ui, Rect{{0.0f, 0.0f}, {400.0f, 300.0f}},
                                           layout, style, nullptr, permissions, limits, content);
    EXPECT_FALSE(out.error);
    for (const Action& a : out.actions) {
      actions.push_back(a);
      EXPECT_TRUE(layout.apply(a)) << "the surface returned an action the layout refuses";
    }
  }};
  FullOutput last;

  FullOutput frame(std::vector<Event> events = {}) { return last = d.frame(std::move(events)); }
  const AccessNode* node(Role role, const std::string& label) const {
    for (const AccessNode& n : last.accessibility)
      if (n.role == role && n.label == label) return &n;
    return nullptr;
  }
  // The splitters of the last frame, in the order they were announced.
  std::vector<AccessNode> splitters() const {
    std::vector<AccessNode> out;
    for (const AccessNode& n : last.accessibility)
      if (n.role == Role::Splitter) out.push_back(n);
    return out;
  }
  // The handle between the left group and the column: the splitter whose bar is vertical
  // and spans the surface's height.
  AccessNode root_handle() const {
    for (const AccessNode& n : splitters())
      if (n.orientation == Orientation::Vertical && n.rect.height() >= 290.0f) return n;
    ADD_FAILURE() << "no root split handle";
    return {};
  }
  void drag(Vec2 from, Vec2 to) {
    d.pause();
    d.settle({move_to(from)});
    d.settle({press(from)});
    for (int i = 1; i <= 8; ++i) d.settle({move_to(from + (to - from) * (float(i) / 8.0f))});
    d.settle({release(to)});
    d.settle({});
    frame();
  }
};

const Node& left_group(const Layout& l) { return *l.root->split()->first; }

TEST(SurfaceFrame, ADropBetweenTabsGoesBeforeTheTabUnderThePointer) {
  struct Row {
    const char* what;
    const char* onto;  // the tab whose place the pointer takes
    float at;          // where across that tab, as a fraction of its width
    std::optional<PanelId> before;
    std::vector<PanelId> after;
  };
  const std::vector<Row> rows{
      {"the left half of the middle tab", "b", 0.25f, "b", {"a", "d", "b", "c"}},
      {"the right half of the middle tab", "b", 0.75f, "c", {"a", "b", "d", "c"}},
      {"the left half of the first tab", "a", 0.1f, "a", {"d", "a", "b", "c"}},
      {"the right half of the last tab", "c", 0.9f, std::nullopt, {"a", "b", "c", "d"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SurfaceBench b;
    b.frame();
    b.frame();
    const AccessNode* from = b.node(Role::Tab, "d");
    const AccessNode* onto = b.node(Role::Tab, r.onto);
    ASSERT_TRUE(from && onto);
    const Vec2 to{onto->rect.min.x + onto->rect.width() * r.at, onto->rect.center().y};
    b.drag(from->rect.center(), to);
    ASSERT_EQ(b.actions.size(), 1u);
    // The group's anchor is its active panel, "a".
    EXPECT_EQ(b.actions[0], (Action{act::Move{"d", "a", Placement(TabPlacement{r.before})}}));
    ASSERT_NE(left_group(b.layout).tabs(), nullptr);
    EXPECT_EQ(left_group(b.layout).tabs()->panels, r.after);
    EXPECT_NE(b.node(Role::Tab, "d"), nullptr) << "drawn in its new place";
  }
}

// A tab dropped where no group takes it floats as a window of its group's size with the
// pointer at the place it was grabbed, pushed back inside the screen (640 x 480 here).
TEST(SurfaceFrame, ATabDroppedOutsideEveryGroupFloatsKeptOnTheScreen) {
  SurfaceBench b;
  b.frame();
  b.frame();
  const AccessNode* from = b.node(Role::Tab, "d");
  ASSERT_NE(from, nullptr);
  b.drag(from->rect.center(), {630.0f, 470.0f});
  ASSERT_EQ(b.actions.size(), 1u);
  const auto* fl = std::get_if<act::Float>(&b.actions[0]);
  ASSERT_NE(fl, nullptr);
  EXPECT_EQ(fl->panel, "d");
  // "d"'s group: the column's upper half, 198 x 148 points.
  EXPECT_FLOAT_EQ(fl->rect[2], 198.0f);
  EXPECT_FLOAT_EQ(fl->rect[3], 148.0f);
  EXPECT_FLOAT_EQ(fl->rect[0] + fl->rect[2], 640.0f) << "pushed back to the screen's right edge";
  EXPECT_FLOAT_EQ(fl->rect[1] + fl->rect[3], 480.0f) << "and to its bottom";
  ASSERT_EQ(b.layout.floating.size(), 2u);
  EXPECT_EQ(b.layout.floating[1].panels, (std::vector<PanelId>{"d"}));
}

// Dragging the handle between the group and the column moves the boundary with the pointer;
// dragging the stack's handle moves weight from one entry to the other and keeps their sum.
TEST(SurfaceFrame, DraggingASplitOrStackHandleResizesWithThePointer) {
  SurfaceBench b;
  b.frame();
  b.frame();
  const AccessNode root = b.root_handle();
  ASSERT_TRUE(root.numeric);
  b.drag(root.rect.center(), root.rect.center() + Vec2{30.0f, 5.0f});
  ASSERT_FALSE(b.actions.empty());
  for (const Action& a : b.actions) EXPECT_TRUE(std::holds_alternative<act::ResizeSplit>(a));
  EXPECT_NEAR(b.root_handle().numeric->value, root.numeric->value + 30.0, 1e-3) << "along x only";
  b.actions.clear();
  AccessNode below_e{};
  for (const AccessNode& n : b.splitters())
    if (n.orientation == Orientation::Horizontal && n.rect.min.y > 160.0f) below_e = n;
  ASSERT_TRUE(below_e.numeric) << "the stack's handle";
  // The lower part of the handle's hit rectangle, over the next entry's header.
  const Vec2 grab{below_e.rect.center().x, below_e.rect.center().y + 2.0f};
  b.drag(grab, grab + Vec2{0.0f, -5.0f});
  ASSERT_FALSE(b.actions.empty());
  for (const Action& a : b.actions) EXPECT_TRUE(std::holds_alternative<act::ResizeStack>(a));
  const Stack& st = *b.layout.root->split()->second->split()->second->stack();
  ASSERT_EQ(st.entries.size(), 2u);
  ASSERT_TRUE(st.entries[0].height && st.entries[1].height);
  EXPECT_NEAR(*st.entries[0].height + *st.entries[1].height, 200.0f, 1e-3f) << "the pair's sum kept";
  EXPECT_LT(*st.entries[0].height, 100.0f) << "the upper entry gave weight";
  for (const AccessNode& n : b.splitters())
    if (n.id == below_e.id) EXPECT_NEAR(n.numeric->value, below_e.numeric->value - 5.0, 1e-3);
}

// Right and Left on the focused handle between the group and the column, and assistive
// technology's requests to it: the first pane's width moves by the handle's 8-point step
// (or to the value asked, within the range), and the next frame's splitter reads the new
// width. The split keeps its stored size's kind.
TEST(SurfaceFrame, KeysAndAssistiveRequestsOnAFocusedSplitHandleMoveItsBoundary) {
  using K = AccessRequest::Kind;
  struct Row {
    const char* what;
    SplitSize size;
    std::vector<Event> keys;
    std::vector<AccessRequest::Kind> requests;
    double set_to = 0.0;
    float want;  // the change of the first pane's width; NaN: to the range's maximum
  };
  const float to_max = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Row> rows{
      {"Right, ratio", SplitSize::ratio(0.5f), {key_down(Key::ArrowRight), key_up(Key::ArrowRight)}, {}, 0, 8.0f},
      {"Left, ratio", SplitSize::ratio(0.5f), {key_down(Key::ArrowLeft), key_up(Key::ArrowLeft)}, {}, 0, -8.0f},
      {"Right, fixed first", SplitSize::fixed_first(150.0f), {key_down(Key::ArrowRight), key_up(Key::ArrowRight)}, {}, 0,
       8.0f},
      {"Right, fixed second", SplitSize::fixed_second(180.0f), {key_down(Key::ArrowRight), key_up(Key::ArrowRight)}, {},
       0, 8.0f},
      {"Down does nothing to a side-by-side split", SplitSize::ratio(0.5f),
       {key_down(Key::ArrowDown), key_up(Key::ArrowDown)}, {}, 0, 0.0f},
      {"an increment", SplitSize::ratio(0.5f), {}, {K::Increment}, 0, 8.0f},
      {"two decrements", SplitSize::ratio(0.5f), {}, {K::Decrement, K::Decrement}, 0, -16.0f},
      {"a value beyond the range", SplitSize::ratio(0.5f), {}, {K::SetValue}, 1e9, to_max},
      {"a value that is not a number", SplitSize::ratio(0.5f), {}, {K::SetValue},
       std::numeric_limits<double>::quiet_NaN(), 0.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SurfaceBench b;
    b.layout.root->split()->size = r.size;
    b.frame();
    b.frame();
    const AccessNode handle = b.root_handle();
    ASSERT_TRUE(handle.numeric);
    EXPECT_EQ(handle.numeric->step, 8.0);
    const double before = handle.numeric->value;
    b.d.ctx.request_focus(handle.id);
    b.frame();
    b.frame();
    ASSERT_TRUE(b.root_handle().focused);
    for (K k : r.requests) b.d.access_requests.push_back(AccessRequest{handle.id, k, r.set_to});
    b.frame(r.keys);
    b.frame();
    const AccessNode moved = b.root_handle();
    ASSERT_TRUE(moved.numeric);
    const double want = std::isnan(r.want) ? handle.numeric->max : before + r.want;
    EXPECT_NEAR(moved.numeric->value, want, 1e-3);
    EXPECT_EQ(b.layout.root->split()->size.kind, r.size.kind);
    if (r.want == 0.0f) {
      EXPECT_TRUE(b.actions.empty());
    } else {
      ASSERT_EQ(b.actions.size(), 1u);
      const auto* resize = std::get_if<act::ResizeSplit>(&b.actions[0]);
      ASSERT_NE(resize, nullptr);
      EXPECT_TRUE(resize->path.empty()) << "the root split";
    }
  }
}

// Every frame announces the same widgets: each tab with its title and whether it is the
// group's shown one (a stack header's whether its entry is open), each stack entry's
// collapse check box, the three handles as splitters with their orientation and range, and
// the floating window's move grip.
TEST(SurfaceFrame, EveryFrameAnnouncesEachWidget) {
  SurfaceBench b;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    b.frame();
    for (const char* t : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
      const AccessNode* n = b.node(Role::Tab, t);
      ASSERT_NE(n, nullptr) << t;
      const bool shown = std::string(t) == "a" || std::string(t) == "d" || std::string(t) == "e" ||
                         std::string(t) == "f" || std::string(t) == "g";
      EXPECT_EQ(n->selected, shown) << t;
      EXPECT_TRUE(n->enabled) << t;
      EXPECT_GT(n->rect.width(), 0.0f) << t;
    }
    for (const char* t : {"e", "f"}) {
      const AccessNode* n = b.node(Role::CheckBox, t);
      ASSERT_NE(n, nullptr) << t;
      EXPECT_EQ(n->value, "true") << t;
    }
    EXPECT_NE(b.node(Role::Button, "Move to group"), nullptr);
    const std::vector<AccessNode> handles = b.splitters();
    ASSERT_EQ(handles.size(), 3u);
    int vertical = 0, horizontal = 0;
    for (const AccessNode& h : handles) {
      EXPECT_EQ(h.label, "Resize panels");
      ASSERT_TRUE(h.orientation);
      (*h.orientation == Orientation::Vertical ? vertical : horizontal) += 1;
      ASSERT_TRUE(h.numeric);
      EXPECT_LE(h.numeric->min, h.numeric->value);
      EXPECT_LE(h.numeric->value, h.numeric->max);
      EXPECT_EQ(h.numeric->step, 8.0);
    }
    EXPECT_EQ(vertical, 1) << "the bar between the group and the column";
    EXPECT_EQ(horizontal, 2) << "the bars below \"d\" and below \"e\"";
  }
  // A click on a tab: the next frame announces it as the shown one and a click event for it.
  const AccessNode* c = b.node(Role::Tab, "c");
  ASSERT_NE(c, nullptr);
  const Vec2 at = c->rect.center();
  const std::vector<FullOutput> outs = b.d.settle(click_at(at));
  bool clicked = false;
  for (const FullOutput& o : outs)
    for (const AccessEvent& e : o.access_events)
      clicked = clicked || (e.kind == AccessEvent::Kind::Clicked && e.role == Role::Tab && e.label == "c");
  EXPECT_TRUE(clicked);
  EXPECT_EQ(b.actions, (std::vector<Action>{act::Activate{"c"}}));
  b.frame();
  EXPECT_TRUE(b.node(Role::Tab, "c")->selected);
  EXPECT_FALSE(b.node(Role::Tab, "a")->selected);
}

// A tab given the keyboard focus shows a 1-point frame in the accent colour 2 points inside
// its rectangle; the other tabs show none.
TEST(SurfaceFrame, AFocusedTabShowsItsFrameInsideIt) {
  SurfaceBench b;
  PaintRecorder rec;
  b.d.ctx.set_paint_recorder(&rec);
  b.frame();
  b.frame();
  const AccessNode* tab = b.node(Role::Tab, "b");
  ASSERT_NE(tab, nullptr);
  b.d.ctx.request_focus(tab->id);
  b.frame();
  rec.clear();
  b.frame();
  ASSERT_TRUE(b.node(Role::Tab, "b")->focused);
  std::vector<Shape> frames;
  for (const Shape& s : rec.shapes)
    if (s.kind == Shape::Kind::RectStroke && s.color == DockStyle{}.accent) frames.push_back(s);
  ASSERT_EQ(frames.size(), 1u);
  const Rect r = b.node(Role::Tab, "b")->rect;
  EXPECT_EQ(frames[0].rect, (Rect{r.min + Vec2{2.0f, 2.0f}, r.max - Vec2{2.0f, 2.0f}}));
  EXPECT_FLOAT_EQ(frames[0].width, 1.0f);
  b.d.ctx.set_paint_recorder(nullptr);
}

// The pointer resting over a widget: every frame asks for that widget's cursor.
TEST(SurfaceFrame, EveryFrameAsksForTheCursorOfTheWidgetUnderThePointer) {
  SurfaceBench b;
  b.frame();
  b.frame();
  const AccessNode root = b.root_handle();
  AccessNode below_e{};
  for (const AccessNode& n : b.splitters())
    if (n.orientation == Orientation::Horizontal && n.rect.min.y > 150.0f) below_e = n;
  ASSERT_GT(below_e.rect.width(), 0.0f) << "the stack's handle";
  const AccessNode* tab = b.node(Role::Tab, "b");
  ASSERT_NE(tab, nullptr);
  struct Row {
    const char* what;
    Vec2 at;
    CursorIcon want;
  };
  const std::vector<Row> rows{
      {"the split handle", root.rect.center(), CursorIcon::ResizeHorizontal},
      {"the stack handle", below_e.rect.center(), CursorIcon::ResizeVertical},
      {"the floating window's grip", {426.0f, 53.0f}, CursorIcon::Grab},
      {"a tab", tab->rect.center(), CursorIcon::Default},
      {"a panel body", {100.0f, 200.0f}, CursorIcon::Default},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    b.d.pause();
    b.d.settle({move_to(r.at)});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.frame().cursor, r.want) << "frame " << i;
  }
}

// The floating window's resize grip: the 12 x 12 points at its bottom-right corner.
// Floating windows are drawn in the toolkit's layer order of the frame before, so the one on
// top is drawn (and announced) last; a window the toolkit does not know yet comes after the
// others, in layout order.
TEST(SurfaceFrame, FloatingWindowsAreDrawnInTheToolkitsLayerOrder) {
  SurfaceBench b;
  b.layout.floating = {Floating{{"g"}, 0, {420.0f, 40.0f, 150.0f, 120.0f}}, Floating{{"h"}, 0, {440.0f, 200.0f, 150.0f, 120.0f}}};
  auto announced = [&] {
    std::vector<std::string> tabs;
    for (const AccessNode& n : b.last.accessibility)
      if (n.role == Role::Tab && (n.label == "g" || n.label == "h" || n.label == "i")) tabs.push_back(n.label);
    return tabs;
  };
  b.frame();
  b.frame();
  EXPECT_EQ(announced(), (std::vector<std::string>{"g", "h"})) << "layout order at first";
  b.d.ctx.move_to_top(LayerId{Order::Foreground, b.area.with("floating").with("g")});
  b.frame();
  EXPECT_EQ(announced(), (std::vector<std::string>{"h", "g"})) << "the window raised on top is drawn last";
  b.layout.floating.insert(b.layout.floating.begin(), Floating{{"i"}, 0, {20.0f, 320.0f, 150.0f, 120.0f}});
  b.frame();
  EXPECT_EQ(announced(), (std::vector<std::string>{"h", "g", "i"})) << "a window new to the toolkit comes last";
  b.frame();
  EXPECT_EQ(announced(), (std::vector<std::string>{"h", "g", "i"})) << "and stays where the toolkit put it";
}

// A panel asked for by the host (`focus`) in a floating window raises that window to the
// top, gives its tab the keyboard focus and reports the panel activated.
TEST(SurfaceFrame, AFocusedPanelRaisesItsFloatingWindowAndFocusesItsTab) {
  std::optional<PanelId> focus;
  std::optional<PanelId> activated;
  Layout layout = bench_layout();
  layout.floating = {Floating{{"g"}, 0, {420.0f, 40.0f, 150.0f, 120.0f}}, Floating{{"h"}, 0, {440.0f, 100.0f, 150.0f, 120.0f}}};
  SurfaceBodies content;
  const Id area = Id::from_salt("surface-focus");
  Driver d{[&](Ui& ui) {
    const DockOutput out = show_customized(DockArea{area, {}, focus}, ui, Rect{{0.0f, 0.0f}, {400.0f, 300.0f}}, layout,
                                           DockStyle{}, nullptr, nullptr, nullptr, content);
    activated = out.activated;
  }};
  auto top_window = [&] {
    const std::vector<LayerId> order = d.ctx.layer_order();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      for (const char* p : {"g", "h"})
        if (it->id == area.with("floating").with(p)) return std::string(p);
    return std::string();
  };
  (void)d.frame({});
  (void)d.frame({});
  EXPECT_EQ(top_window(), "h") << "the later window opened last lies on top";
  EXPECT_EQ(activated, std::nullopt);
  focus = "g";
  FullOutput out = d.frame({});
  EXPECT_EQ(activated, std::optional<PanelId>("g"));
  focus.reset();
  out = d.frame({});
  EXPECT_EQ(top_window(), "g") << "the asked-for panel's window is raised";
  bool tab_focused = false;
  for (const AccessNode& n : out.accessibility)
    if (n.role == Role::Tab && n.label == "g") tab_focused = n.focused;
  EXPECT_TRUE(tab_focused) << "and its tab has the keyboard focus";
  EXPECT_EQ(activated, std::nullopt) << "only in the frame that asked";
}

struct GripBench : SurfaceBench {
  explicit GripBench(FloatRect window) { layout.floating[0].rect = window; }
  const AccessNode* grip() const { return node(Role::Button, "Resize panel window"); }
  FloatRect window() const { return layout.floating[0].rect; }
  // Gives the grip the keyboard focus and waits until a frame reports it focused.
  void focus_grip() {
    frame();
    frame();
    ASSERT_NE(grip(), nullptr);
    d.ctx.request_focus(grip()->id);
    for (int i = 0; i < 4 && !grip()->focused; ++i) frame();
    ASSERT_TRUE(grip()->focused);
  }
};

Event key_repeat(Key k) { return event::KeyEv{k, true, true, {}}; }

TEST(SurfaceFrame, DraggingAFloatingWindowsCornerGripResizesItInPlace) {
  GripBench b({100.0f, 60.0f, 200.0f, 150.0f});
  b.frame();
  b.frame();
  const AccessNode* g = b.grip();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->rect, (Rect{{288.0f, 198.0f}, {300.0f, 210.0f}})) << "the window's bottom-right 12 x 12 points";
  const Vec2 from = g->rect.center();
  b.drag(from, from + Vec2{64.0f, 40.0f});
  ASSERT_FALSE(b.actions.empty());
  for (const Action& a : b.actions) {
    const auto* m = std::get_if<act::MoveFloating>(&a);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->panel, "g") << "named by the window's first panel";
    EXPECT_EQ(m->rect[0], 100.0f) << "the window stays in place";
    EXPECT_EQ(m->rect[1], 60.0f);
  }
  EXPECT_EQ(b.window(), (FloatRect{100.0f, 60.0f, 264.0f, 190.0f})) << "the corner followed the pointer";
  EXPECT_EQ(b.grip()->rect, (Rect{{352.0f, 238.0f}, {364.0f, 250.0f}})) << "and the grip with it";
  EXPECT_EQ(b.layout.floating[0].panels, (std::vector<PanelId>{"g", "h"}));
  // Dragged up and left past the smallest size: 40 points wide (the style's smallest panel
  // is 40 too), the panels' 40 plus the 26-point tab strip tall.
  b.actions.clear();
  const Vec2 at = b.grip()->rect.center();
  b.drag(at, at - Vec2{400.0f, 300.0f});
  EXPECT_EQ(b.window(), (FloatRect{100.0f, 60.0f, 40.0f, 66.0f}));
}

// A stored window is drawn at its size kept within its panels' limits (40 points, and 40
// plus the 26-point strip tall, by default) and pushed back onto the 640 x 480 screen: its
// grip sits at the corner of the window as drawn.
TEST(SurfaceFrame, AFloatingWindowIsDrawnWithinItsLimitsAndOnTheScreen) {
  struct Row {
    const char* what;
    FloatRect stored;
    Rect grip;
  };
  const std::vector<Row> rows{
      {"as stored", {100.0f, 60.0f, 200.0f, 150.0f}, {{288.0f, 198.0f}, {300.0f, 210.0f}}},
      {"smaller than the limits", {100.0f, 60.0f, 30.0f, 30.0f}, {{128.0f, 114.0f}, {140.0f, 126.0f}}},
      {"past the screen's bottom-right", {600.0f, 400.0f, 200.0f, 150.0f}, {{628.0f, 468.0f}, {640.0f, 480.0f}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    GripBench b(r.stored);
    b.frame();
    b.frame();
    ASSERT_NE(b.grip(), nullptr);
    EXPECT_EQ(b.grip()->rect, r.grip);
    EXPECT_TRUE(b.actions.empty()) << "drawing asks for nothing";
  }
}

// Left, Right, Up and Down on the focused grip: 8 points off or onto the width or the
// height, once per key however often it repeats in the frame; with a modifier held, or
// with another widget focused, the keys do nothing to the window.
TEST(SurfaceFrame, ArrowKeysOnTheFocusedGripResizeAFloatingWindowBy8Points) {
  struct Row {
    const char* what;
    std::vector<Event> keys;
    FloatRect want;
  };
  const FloatRect start{100.0f, 60.0f, 200.0f, 150.0f};
  const Modifiers shift{false, false, true, false};
  const std::vector<Row> rows{
      {"Right", {key_down(Key::ArrowRight), key_up(Key::ArrowRight)}, {100.0f, 60.0f, 208.0f, 150.0f}},
      {"Left", {key_down(Key::ArrowLeft), key_up(Key::ArrowLeft)}, {100.0f, 60.0f, 192.0f, 150.0f}},
      {"Down", {key_down(Key::ArrowDown), key_up(Key::ArrowDown)}, {100.0f, 60.0f, 200.0f, 158.0f}},
      {"Up", {key_down(Key::ArrowUp), key_up(Key::ArrowUp)}, {100.0f, 60.0f, 200.0f, 142.0f}},
      {"Right three times in one frame",
       {key_down(Key::ArrowRight), key_repeat(Key::ArrowRight), key_repeat(Key::ArrowRight), key_up(Key::ArrowRight)},
       {100.0f, 60.0f, 208.0f, 150.0f}},
      {"Right and Down in one frame",
       {key_down(Key::ArrowRight), key_down(Key::ArrowDown), key_up(Key::ArrowRight), key_up(Key::ArrowDown)},
       {100.0f, 60.0f, 208.0f, 158.0f}},
      {"Right and Left cancel", {key_down(Key::ArrowRight), key_down(Key::ArrowLeft)}, start},
      {"Shift+Right", {key_down(Key::ArrowRight, shift), key_up(Key::ArrowRight, shift)}, start},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    GripBench b(start);
    b.focus_grip();
    b.frame(r.keys);
    b.frame();
    EXPECT_EQ(b.window(), r.want);
    if (r.want == start) {
      EXPECT_TRUE(b.actions.empty());
    } else {
      ASSERT_EQ(b.actions.size(), 1u) << "one step for the frame";
      EXPECT_EQ(b.actions[0], (Action{act::MoveFloating{"g", r.want}}));
    }
    EXPECT_TRUE(b.grip()->focused);
  }
  // Unfocused, Right does nothing to the window.
  GripBench b(start);
  b.frame();
  b.frame();
  ASSERT_FALSE(b.grip()->focused);
  b.frame({key_down(Key::ArrowRight), key_up(Key::ArrowRight)});
  b.frame();
  EXPECT_TRUE(b.actions.empty());
  EXPECT_EQ(b.window(), start);
}

// The new size never goes below 40 points wide (even where the panels' and the style's
// minima are smaller) nor below the panels' smallest height with the strip, and never
// beyond the panels' largest size or the 640 x 480 screen.
TEST(SurfaceFrame, AResizedFloatingWindowKeepsItsLimitsAndTheScreen) {
  struct Row {
    const char* what;
    FloatRect window;
    PanelLimits limits;
    float min_panel;
    Key key;
    FloatRect want;
  };
  const PanelLimits small{{10.0f, 10.0f}, {1e6f, 1e6f}};
  const PanelLimits bounded{{100.0f, 50.0f}, {220.0f, 200.0f}};
  const std::vector<Row> rows{
      {"at least 40 wide", {100.0f, 60.0f, 44.0f, 100.0f}, small, 10.0f, Key::ArrowLeft, {100.0f, 60.0f, 40.0f, 100.0f}},
      {"the smallest height with the strip", {100.0f, 60.0f, 100.0f, 40.0f}, small, 10.0f, Key::ArrowUp,
       {100.0f, 60.0f, 100.0f, 36.0f}},
      {"the panels' smallest width", {100.0f, 60.0f, 104.0f, 100.0f}, bounded, 40.0f, Key::ArrowLeft,
       {100.0f, 60.0f, 100.0f, 100.0f}},
      {"the panels' largest width", {100.0f, 60.0f, 216.0f, 100.0f}, bounded, 40.0f, Key::ArrowRight,
       {100.0f, 60.0f, 220.0f, 100.0f}},
      {"the panels' smallest height", {100.0f, 60.0f, 150.0f, 80.0f}, bounded, 40.0f, Key::ArrowUp,
       {100.0f, 60.0f, 150.0f, 76.0f}},
      {"the panels' largest height", {100.0f, 60.0f, 150.0f, 222.0f}, bounded, 40.0f, Key::ArrowDown,
       {100.0f, 60.0f, 150.0f, 226.0f}},
      {"the screen's width", {4.0f, 60.0f, 634.0f, 100.0f}, PanelLimits{}, 40.0f, Key::ArrowRight,
       {4.0f, 60.0f, 640.0f, 100.0f}},
      {"the screen's height", {100.0f, 2.0f, 150.0f, 476.0f}, PanelLimits{}, 40.0f, Key::ArrowDown,
       {100.0f, 2.0f, 150.0f, 480.0f}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    GripBench b(r.window);
    b.style.min_panel_size = r.min_panel;
    const PanelLimits lim = r.limits;
    b.limits = [lim](const PanelId&) { return lim; };
    b.focus_grip();
    b.frame({key_down(r.key), key_up(r.key)});
    ASSERT_EQ(b.actions.size(), 1u);
    EXPECT_EQ(b.actions[0], (Action{act::MoveFloating{"g", r.want}}));
  }
}

// A window holding a panel that may not be moved: its grip is announced disabled, and
// neither a drag nor the arrow keys ask for a new size; nor does it paint or change the
// pointer.
TEST(SurfaceFrame, AFloatingWindowWithAnUnmovablePanelIsNotResized) {
  const FloatRect start{100.0f, 60.0f, 200.0f, 150.0f};
  GripBench b(start);
  b.permissions = [](std::string_view p) {
    Permissions out;
    out.movable = p != "h";
    return out;
  };
  b.frame();
  b.frame();
  ASSERT_NE(b.grip(), nullptr);
  EXPECT_FALSE(b.grip()->enabled);
  const Vec2 from = b.grip()->rect.center();
  b.d.pause();
  b.d.settle({move_to(from)});
  EXPECT_EQ(b.frame().cursor, CursorIcon::Default);
  b.drag(from, from + Vec2{60.0f, 40.0f});
  b.d.ctx.request_focus(b.grip()->id);
  b.frame();
  b.frame({key_down(Key::ArrowRight), key_up(Key::ArrowRight)});
  b.frame();
  EXPECT_FALSE(b.grip()->focused);
  EXPECT_TRUE(b.actions.empty());
  EXPECT_EQ(b.window(), start);
}

// Every frame announces the grip under its label, asks for the diagonal resize cursor
// while the pointer rests on it and paints the accent line from its bottom-left to its
// top-right corner while it is hovered or focused, and not otherwise.
TEST(SurfaceFrame, TheGripIsAnnouncedShowsItsCursorAndItsLineWhileHoveredOrFocused) {
  GripBench b({100.0f, 60.0f, 200.0f, 150.0f});
  PaintRecorder rec;
  b.d.ctx.set_paint_recorder(&rec);
  auto accent_lines = [&] {
    std::vector<Shape> out;
    for (const Shape& s : rec.shapes)
      if (s.kind == Shape::Kind::Line && s.color == DockStyle{}.accent) out.push_back(s);
    return out;
  };
  const Rect grip{{288.0f, 198.0f}, {300.0f, 210.0f}};
  b.frame();
  struct Row {
    const char* what;
    Vec2 pointer;
    CursorIcon cursor;
    bool line;
  };
  const std::vector<Row> rows{
      {"on the grip", grip.center(), CursorIcon::ResizeNwSe, true},
      {"in the window's body beside it", {270.0f, 190.0f}, CursorIcon::Default, false},
      {"on the grip again", {289.0f, 209.0f}, CursorIcon::ResizeNwSe, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    b.d.pause();
    b.d.settle({move_to(r.pointer)});
    for (int i = 0; i < 3; ++i) {
      rec.clear();
      EXPECT_EQ(b.frame().cursor, r.cursor) << "frame " << i;
      const AccessNode* g = b.grip();
      ASSERT_NE(g, nullptr) << "frame " << i;
      EXPECT_EQ(g->rect, grip);
      EXPECT_TRUE(g->enabled);
      const std::vector<Shape> lines = accent_lines();
      ASSERT_EQ(lines.size(), r.line ? 1u : 0u) << "frame " << i;
      if (r.line) {
        EXPECT_EQ(lines[0].from, (Vec2{288.0f, 210.0f}));
        EXPECT_EQ(lines[0].to, (Vec2{300.0f, 198.0f}));
        EXPECT_FLOAT_EQ(lines[0].width, 2.0f);
      }
    }
  }
  // Focused with the pointer away: the line stays.
  b.d.ctx.request_focus(b.grip()->id);
  b.frame();
  rec.clear();
  b.frame();
  ASSERT_TRUE(b.grip()->focused);
  EXPECT_EQ(accent_lines().size(), 1u);
  b.d.ctx.set_paint_recorder(nullptr);
}

}  // namespace
}  // namespace brevanto::ui::docking
