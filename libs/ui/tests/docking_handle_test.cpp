// The resize handle between resizable regions, drawn headless frame by frame: its hover,
// drag and focus looks, the arrow keys of its axis, its invalid forms; and the size limits
// of docked subtrees that bound the split handles; a stack entry's header with its collapse
// button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "ui/docking/resize_handle.hpp"
#include "ui/docking/surface.hpp"
#include "ui/painter.hpp"
#include "ui/tests/docking_fixtures.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::ui::docking {
namespace {

using namespace driver;

// The three looks get different colours so that the colour returned by fill() tells which one was
// painted.
const Color32 kHandleHover = Color32::opaque(10, 20, 30);
const Color32 kHandleDrag = Color32::opaque(40, 50, 60);
const Color32 kHandleFocus = Color32::opaque(70, 80, 90);

// The frame callback holds this and the context holds a pointer to rec, so a bench must stay where
// it was built. The driver is declared last: it is built after the members its callback uses and
// destroyed before them.
struct HandleBench {
  ResizeHandle handle;
  PaintRecorder rec;
  std::vector<float> deltas;
  std::optional<Response> last;
  // Each run drops the previous shapes but appends its delta, so rec describes the latest frame
  // while deltas keeps the motion of all frames since a test last cleared it.
  Driver d{[this](Ui& ui) {
    rec.clear();
    const ResizeHandle::Result r = handle.show(ui);
    last = r.response;
    deltas.push_back(r.delta);
  }};
  explicit HandleBench(SplitAxis axis = SplitAxis::Horizontal) {
    handle.id = Id::from_salt("test-handle");
    handle.label = "Resize panels";
    handle.rect = axis == SplitAxis::Horizontal ? Rect{{200.0f, 100.0f}, {204.0f, 300.0f}}
                                                : Rect{{100.0f, 200.0f}, {300.0f, 204.0f}};
    // Value, minimum and maximum: from 200 the handle can go 100 up to 300 or 160 down to 40.
    handle.range = HandleRange{200.0f, 40.0f, 300.0f};
    handle.hover_color = kHandleHover;
    handle.drag_color = kHandleDrag;
    handle.focus_color = kHandleFocus;
    handle.axis = axis;
    d.ctx.set_paint_recorder(&rec);
  }
  // The fill the handle painted in the last frame, if any.
  std::optional<Color32> fill() const {
    // The rectangle must match the bar exactly, so a fill that included the grab margin would not
    // be found.
    for (const Shape& s : rec.shapes)
      if (s.kind == Shape::Kind::RectFill && s.rect == handle.rect) return s.color;
    return std::nullopt;
  }
  // Summing over frames leaves open in which frame a motion is reported.
  float total() const {
    float t = 0.0f;
    for (float v : deltas) t += v;
    return t;
  }
};

TEST(ResizeHandle, PaintsOnlyWhenHoveredDraggedOrFocusedWithItsColours) {
  HandleBench b;
  b.d.frame({move_to({50.0f, 50.0f})});
  EXPECT_FALSE(b.fill()) << "idle: nothing painted";
  // Within the grab margin beside the bar counts as over it.
  b.d.frame({move_to({206.5f, 150.0f})});
  // The pointer is 2.5 points right of the bar's edge at 204. The frame without input checks that
  // the look holds while the pointer rests.
  b.d.frame();
  EXPECT_EQ(b.fill(), kHandleHover);
  const FullOutput hovered = b.d.frame();
  EXPECT_EQ(hovered.cursor, CursorIcon::ResizeHorizontal);
  b.d.frame({press({202.0f, 150.0f})});
  // Clearing after the press leaves only the drag in the total: five moves of 4 points along x
  // make 20, and the one point along y must not add to it.
  b.deltas.clear();
  for (int i = 1; i <= 5; ++i) b.d.frame({move_to({202.0f + 4.0f * float(i), 151.0f})});
  EXPECT_EQ(b.fill(), kHandleDrag);
  EXPECT_FLOAT_EQ(b.total(), 20.0f) << "the drag's motion along x only";
  b.d.frame({release({222.0f, 151.0f})});
  // The pointer has to leave the bar, or the hover look could hide the focus look.
  b.d.frame({move_to({50.0f, 50.0f})});
  b.d.frame();
  EXPECT_EQ(b.fill(), kHandleFocus) << "a drag gives the handle keyboard focus";
  EXPECT_TRUE(b.last->has_focus);
}

TEST(ResizeHandle, ArrowKeysOfItsAxisMoveByOneStepPerFrame) {
  struct Case {
    const char* what;
    SplitAxis axis;
    std::vector<Event> keys;
    float want;
  };
  // The bench leaves the step at its default, which these cases expect to be 8 points. Right and
  // Down count as positive, and keys across the handle's axis as nothing.
  const std::vector<Case> cases{
      {"Right on a horizontal handle", SplitAxis::Horizontal, {key_down(Key::ArrowRight), key_up(Key::ArrowRight)}, 8.0f},
      {"Left on a horizontal handle", SplitAxis::Horizontal, {key_down(Key::ArrowLeft), key_up(Key::ArrowLeft)}, -8.0f},
      {"Down on a vertical handle", SplitAxis::Vertical, {key_down(Key::ArrowDown), key_up(Key::ArrowDown)}, 8.0f},
      {"Left on a vertical handle does nothing", SplitAxis::Vertical,
       {key_down(Key::ArrowLeft), key_up(Key::ArrowLeft)}, 0.0f},
      {"a repeating key moves once", SplitAxis::Horizontal,
       {key_down(Key::ArrowRight), event::KeyEv{Key::ArrowRight, true, true, {}},
        event::KeyEv{Key::ArrowRight, true, true, {}}, key_up(Key::ArrowRight)},
       8.0f},
      {"presses with modifiers don't count", SplitAxis::Horizontal,
       {key_down(Key::ArrowRight, Modifiers{false, false, true, false}), key_up(Key::ArrowRight)}, 0.0f},
      {"both keys cancel", SplitAxis::Horizontal,
       {key_down(Key::ArrowRight), key_up(Key::ArrowRight), key_down(Key::ArrowLeft), key_up(Key::ArrowLeft)}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandleBench b(c.axis);
    // The handle is shown once before focus is requested by its id, and the assertion below makes
    // sure that focus arrived; without it the cases expecting 0 would pass for the wrong reason.
    b.d.frame();
    b.d.ctx.request_focus(b.handle.id);
    b.d.frame();
    b.d.frame();
    ASSERT_TRUE(b.last && b.last->has_focus);
    b.deltas.clear();
    // All events of a case arrive in one frame, so a press counts even though the key is up again
    // by the end of it.
    b.d.frame(c.keys);
    ASSERT_EQ(b.deltas.size(), 1u);
    EXPECT_FLOAT_EQ(b.deltas[0], c.want);
    // Right and Left together give 8 - 8 = 0, and that must not be reported as a change either.
    EXPECT_EQ(b.last->changed, c.want != 0.0f);
  }
}

TEST(ResizeHandle, InvalidHandlesSenseAndPaintNothing) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing. Each one
    // breaks a single property of an otherwise valid handle, so a failure points at that property.
    void (*spoil)(ResizeHandle&);
  };
  const std::vector<Case> cases{
      {"zero-width bar", [](ResizeHandle& h) { h.rect.max.x = h.rect.min.x; }},
      {"non-finite bar", [](ResizeHandle& h) { h.rect.max.y = std::numeric_limits<float>::infinity(); }},
      {"negative grab margin", [](ResizeHandle& h) { h.grab_margin = -1.0f; }},
      {"grab margin above 4096", [](ResizeHandle& h) { h.grab_margin = 5000.0f; }},
      {"zero step", [](ResizeHandle& h) { h.step = 0.0f; }},
      {"non-finite value", [](ResizeHandle& h) { h.range->value = std::numeric_limits<float>::quiet_NaN(); }},
      {"range minimum above maximum", [](ResizeHandle& h) { h.range = HandleRange{100.0f, 300.0f, 40.0f}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandleBench b;
    // Spoiled before the first frame, so the context never sees a valid handle under this id.
    c.spoil(b.handle);
    b.d.frame();
    b.d.frame({move_to({202.0f, 150.0f})});
    b.d.frame({press({202.0f, 150.0f})});
    for (int i = 1; i <= 4; ++i) b.d.frame({move_to({202.0f + 5.0f * float(i), 150.0f})});
    // The pointer is still pressed here; the key is tried on top of the drag, so that hover, drag
    // and keyboard all get their chance to move the handle.
    b.d.ctx.request_focus(b.handle.id);
    b.d.frame({key_down(Key::ArrowRight), key_up(Key::ArrowRight)});
    b.d.frame({release({222.0f, 150.0f})});
    // The deltas were never cleared, so this covers every frame, while the shapes checked next are
    // those of the last frame only.
    EXPECT_FLOAT_EQ(b.total(), 0.0f);
    EXPECT_TRUE(b.rec.shapes.empty());
    ASSERT_TRUE(b.last);
    EXPECT_EQ(b.last->id, b.handle.id) << "its id still exists in the frame";
  }
}

TEST(ResizeHandle, IsAnnouncedAsASplitterWithItsValue) {
  HandleBench b;
  b.d.frame();
  const FullOutput out = b.d.frame();
  ASSERT_EQ(out.accessibility.size(), 1u);
  EXPECT_EQ(out.accessibility[0].role, Role::Splitter);
  EXPECT_EQ(out.accessibility[0].label, "Resize panels");
  EXPECT_EQ(out.accessibility[0].value, "200");
  // The bar between side-by-side regions stands upright; its range and step are numbers.
  EXPECT_EQ(out.accessibility[0].orientation, Orientation::Vertical);
  // Value, minimum, maximum and step, in that order.
  EXPECT_EQ(out.accessibility[0].numeric, (NumericValue{200.0, 40.0, 300.0, 8.0}));
  HandleBench across(SplitAxis::Vertical);
  // Without a range the handle keeps its role and orientation but has no value to announce,
  // neither as text nor as numbers.
  across.handle.range.reset();
  across.d.frame();
  const FullOutput plain = across.d.frame();
  ASSERT_EQ(plain.accessibility.size(), 1u);
  EXPECT_EQ(plain.accessibility[0].role, Role::Splitter);
  EXPECT_EQ(plain.accessibility[0].orientation, Orientation::Horizontal);
  EXPECT_EQ(plain.accessibility[0].value, "");
  EXPECT_FALSE(plain.accessibility[0].numeric) << "no range, no numbers";
}

// Assistive technology's requests addressed to the handle are taken in order in the frame
// they arrive: a decrement or increment is one step each (two are two steps, unlike a held
// key), a set-value goes to the number clamped into the range (replacing what came before
// it) and needs a range; requests for another widget stay in the frame's input.
TEST(ResizeHandle, AssistiveRequestsStepOrSetItsValue) {
  using K = AccessRequest::Kind;
  const Id other = Id::from_salt("another-widget");
  // Must use the same salt as the HandleBench constructor, or the requests would not address its
  // handle.
  const Id self = Id::from_salt("test-handle");
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<AccessRequest> requests;
    bool range = true;
    float want;
    std::size_t left_over = 0;
  };
  // The wanted deltas are relative to the bench's value of 200 in 40 to 300. A set-value of 1e9
  // clamps to 300 and gives 100. An increment followed by 250 gives 50, not 58, while 250 followed
  // by a decrement gives 50 - 8 = 42. NaN and infinity move nothing, yet are taken from the input;
  // only a request the handle can't serve or that isn't its own is left over.
  const std::vector<Case> cases{
      {"an increment", {{self, K::Increment, 0}}, true, 8.0f},
      {"a decrement", {{self, K::Decrement, 0}}, true, -8.0f},
      {"two increments", {{self, K::Increment, 0}, {self, K::Increment, 0}}, true, 16.0f},
      {"a set-value of 1e9 stops at the maximum", {{self, K::SetValue, 1e9}}, true, 100.0f},
      {"a set-value of -1e9 stops at the minimum", {{self, K::SetValue, -1e9}}, true, -160.0f},
      {"a set-value inside the range", {{self, K::SetValue, 230.5}}, true, 30.5f},
      {"a set-value replaces an earlier step", {{self, K::Increment, 0}, {self, K::SetValue, 250}}, true, 50.0f},
      {"a step after a set-value adds to it", {{self, K::SetValue, 250}, {self, K::Decrement, 0}}, true, 42.0f},
      {"a set-value that is not a number", {{self, K::SetValue, nan}}, true, 0.0f},
      {"an infinite set-value", {{self, K::SetValue, inf}}, true, 0.0f},
      {"a set-value without a range stays", {{self, K::SetValue, 250}}, false, 0.0f, 1},
      {"steps without a range", {{self, K::Increment, 0}, {self, K::Increment, 0}}, false, 16.0f},
      {"a request for another widget stays", {{other, K::Increment, 0}}, true, 0.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandleBench b;
    if (!c.range) b.handle.range.reset();
    std::size_t left = 0;
    b.d.frame();
    b.deltas.clear();
    // What the handle left of the requests, read after it ran in the same pass.
    Driver& d = b.d;
    // The pass is run by hand because the remaining requests have to be read after show() and
    // before end_pass(). The driver's callback doesn't run here, so the delta and the response are
    // stored by the lambda itself.
    const FullOutput out = [&] {
      RawInput raw;
      raw.screen_size = {640, 480};
      raw.time = 5.0;
      raw.access_requests = c.requests;
      d.ctx.begin_pass(std::move(raw));
      Ui& ui = d.ctx.begin_widgets();
      const ResizeHandle::Result r = b.handle.show(ui);
      b.deltas.push_back(r.delta);
      b.last = r.response;
      left = d.ctx.input().access_requests.size();
      return d.ctx.end_pass();
    }();
    ASSERT_EQ(b.deltas.size(), 1u);
    EXPECT_FLOAT_EQ(b.deltas[0], c.want);
    EXPECT_EQ(b.last->changed, c.want != 0.0f);
    EXPECT_EQ(left, c.left_over);
    // The event must carry the handle's own id and role; with a delta of 0 there must be none.
    const bool changed_event = std::any_of(out.access_events.begin(), out.access_events.end(), [&](const AccessEvent& e) {
      return e.kind == AccessEvent::Kind::ValueChanged && e.id == self && e.role == Role::Splitter;
    });
    EXPECT_EQ(changed_event, c.want != 0.0f) << "a change is reported as a widget event";
  }
}

// A flood of assistive requests in one pass: the pass keeps the first 256 and drops the
// rest, so a handle they address steps 256 times, and the next pass has none left.
TEST(ResizeHandle, APassTakesAtMostItsBoundOfAssistiveRequests) {
  HandleBench b;
  // Wide enough that 256 steps of 8, which move the value by 2048 to 2248, stay far from both ends
  // and no clamping hides the count.
  b.handle.range = HandleRange{200.0f, -1e6f, 1e6f};
  b.d.frame();
  b.deltas.clear();
  // The requests are queued once for the two frames below, so the second delta shows whether any
  // of the flood was carried over.
  b.d.access_requests.assign(100000, AccessRequest{b.handle.id, AccessRequest::Kind::Increment, 0.0});
  b.d.frame();
  b.d.frame();
  ASSERT_EQ(b.deltas.size(), 2u);
  EXPECT_FLOAT_EQ(b.deltas[0], float(RawInput::kMaxAccessRequests) * 8.0f);
  EXPECT_FLOAT_EQ(b.deltas[1], 0.0f);
}

// The surface over one stack of two open entries, whose handle is given keyboard focus.
struct NoContent final : DockContent {
  // Draws nothing, so whatever the tests find was produced by the surface itself.
  void body(Ui&, const PanelId&, Rect) override {}
};

TEST(StackHandle, AnArrowKeyChangesTwoWeightsAndKeepsTheirSum) {
  using namespace fx;
  // The closed entry between the two open ones has a weight of its own, 50, which must neither
  // take part in the resize nor count in the points per weight.
  const Layout l = layout(stack({{"a", true, 100.0f}, {"closed", false, 50.0f}, {"b", true, 100.0f}}));
  const Id area = Id::from_salt("stack-bench");
  NoContent content;
  DockOutput last;
  Driver d([&](Ui& ui) {
    // Overwritten in each frame, so last holds only the actions of the frame with the key press.
    last = show_customized(DockArea{area, {}, std::nullopt}, ui, Rect{{0.0f, 0.0f}, {300.0f, 400.0f}}, l, DockStyle{},
                           nullptr, nullptr, nullptr, content);
  });
  d.frame();
  // A stack's handle is identified by the panel above it, under the area's id; this path has to
  // match the one the surface builds.
  d.ctx.request_focus(area.with("stack-resize").with("a"));
  d.frame();
  d.frame();
  d.frame({key_down(Key::ArrowDown), key_up(Key::ArrowDown)});
  ASSERT_EQ(last.actions.size(), 2u) << "the handle below a skips the closed entry to b";
  // These pointers reach into last.actions and would dangle after another frame.
  const auto* first = std::get_if<act::ResizeStack>(&last.actions[0]);
  const auto* second = std::get_if<act::ResizeStack>(&last.actions[1]);
  ASSERT_TRUE(first && second && first->height && second->height);
  EXPECT_EQ(first->panel, "a");
  EXPECT_EQ(second->panel, "b");
  // Three headers of 26 leave 322 points for the two open bodies: 1.61 points per weight.
  EXPECT_NEAR(*first->height, 100.0f + 8.0f / 1.61f, 1e-3f);
  // The 8 points are worth 8 / 1.61, about 4.97: a goes to 104.97 and b to 95.03. Counting the
  // closed entry's 50 would give 322 / 250 = 1.288 points per weight and a different result.
  EXPECT_NEAR(*first->height + *second->height, 200.0f, 1e-4f);
}

// A stack of an open entry "a" over a closed entry "b" in 300 x 400 points from (10, 10):
// headers of 26 points at y 10 and 384, each with its collapse button over the last 18
// points.
struct StackBench {
  const Layout l = fx::layout(fx::stack({{"a", true, 100.0f}, {"b", false, 50.0f}}));
  const Id area = Id::from_salt("stack-header-bench");
  NoContent content;
  PaintRecorder rec;
  DockStyle style;
  std::vector<Action> actions;
  Driver d{[this](Ui& ui) {
    rec.clear();
    const DockOutput out = show_customized(DockArea{area, {}, std::nullopt}, ui, Rect{{10.0f, 10.0f}, {310.0f, 410.0f}},
                                           l, style, [](const PanelId& p) { return "Title " + p; }, nullptr, nullptr,
                                           content);
    actions.insert(actions.end(), out.actions.begin(), out.actions.end());
  }};
  StackBench() {
    // A colour of its own lets the glyph test tell that the style's text colour was used.
    style.text_color = Color32::opaque(200, 10, 20);
    d.ctx.set_paint_recorder(&rec);
  }
};

TEST(StackHeader, TheCollapseButtonTogglesAndTheRestOfTheHeaderActivates) {
  struct Row {
    const char* what;
    Vec2 at;
    Action want;
  };
  // The button spans x 292 to 310, so 292.5 is just inside and 291 just outside. The heights 23
  // and 397 are the middles of the two headers, 10 to 36 and 384 to 410.
  const std::vector<Row> rows = {
      {"the open entry's button", {301.0f, 23.0f}, act::SetStackOpen{"a", false}},
      {"the closed entry's button", {301.0f, 397.0f}, act::SetStackOpen{"b", true}},
      {"the button's left edge", {292.5f, 12.0f}, act::SetStackOpen{"a", false}},
      {"the open entry's header", {110.0f, 23.0f}, act::Activate{"a"}},
      {"just left of the button", {291.0f, 23.0f}, act::Activate{"a"}},
      {"the closed entry's header", {110.0f, 397.0f}, act::Activate{"b"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new bench for each row, because actions gathers over all its frames.
    StackBench b;
    b.d.frame({move_to(r.at)});
    b.d.frame();
    b.d.frame({press(r.at)});
    b.d.frame({release(r.at)});
    b.d.frame();
    // One action for the whole click: pressing the button must not activate the header beneath it
    // as well.
    ASSERT_EQ(b.actions.size(), 1u);
    EXPECT_EQ(b.actions[0], r.want);
  }
}

TEST(StackHeader, TheButtonShowsItsGlyphAboveTheHeaderAndIsAnnouncedAsACheckBox) {
  StackBench b;
  b.d.frame();
  // The output and the recorded shapes both come from this second frame, so they can be compared
  // with each other.
  const FullOutput out = b.d.frame();
  const Rect button_a{{292.0f, 10.0f}, {310.0f, 36.0f}}, button_b{{292.0f, 384.0f}, {310.0f, 410.0f}};
  const Rect head_a{{10.0f, 10.0f}, {310.0f, 36.0f}};
  struct Want {
    const char* glyph;
    Rect button;
    const char* checked;
    const char* title;
  };
  // The open entry shows a minus sign and counts as checked, the closed one shows a plus and
  // counts as unchecked.
  for (const Want& w : {Want{"\u2212", button_a, "true", "Title a"}, Want{"+", button_b, "false", "Title b"}}) {
    SCOPED_TRACE(w.glyph);
    std::optional<std::size_t> glyph_at;
    for (std::size_t i = 0; i < b.rec.shapes.size(); ++i) {
      const Shape& s = b.rec.shapes[i];
      if (s.kind == Shape::Kind::Text && s.text == w.glyph) glyph_at = i;
    }
    ASSERT_TRUE(glyph_at);
    const Shape& g = b.rec.shapes[*glyph_at];
    EXPECT_EQ(g.color, b.style.text_color);
    EXPECT_FLOAT_EQ(g.size, b.style.tab_font_size);
    // Centred in the button.
    EXPECT_NEAR(g.rect.center().x, w.button.center().x, 0.5f);
    EXPECT_NEAR(g.rect.center().y, w.button.center().y, 0.5f);
    // The button and the header share the title as their label, so the role is needed to tell
    // their nodes apart.
    const auto node = std::find_if(out.accessibility.begin(), out.accessibility.end(),
                                   [&](const AccessNode& n) { return n.role == Role::CheckBox && n.label == w.title; });
    ASSERT_NE(node, out.accessibility.end());
    EXPECT_EQ(node->value, w.checked);
    EXPECT_EQ(node->rect, w.button);
    // substr(6) drops "Title " and leaves the panel id: "Title a" gives "a".
    EXPECT_EQ(node->id, b.area.with("collapse").with(std::string(w.title).substr(6)));
    const auto tab = std::find_if(out.accessibility.begin(), out.accessibility.end(),
                                  [&](const AccessNode& n) { return n.role == Role::Tab && n.label == w.title; });
    EXPECT_NE(tab, out.accessibility.end()) << "the header is the entry's tab";
  }
  // The open entry's header background is painted before its glyph.
  std::optional<std::size_t> fill_at, glyph_at;
  // Shapes are recorded in the order they are painted, so a smaller index means further below.
  for (std::size_t i = 0; i < b.rec.shapes.size(); ++i) {
    const Shape& s = b.rec.shapes[i];
    if (s.kind == Shape::Kind::RectFill && s.rect == head_a && !fill_at) fill_at = i;
    if (s.kind == Shape::Kind::Text && s.text == "\u2212") glyph_at = i;
  }
  ASSERT_TRUE(fill_at && glyph_at);
  EXPECT_LT(*fill_at, *glyph_at);
}

TEST(NodeLimits, TabGroupsSplitsAndStacks) {
  using namespace fx;
  DockStyle style;  // tab height 26, gap 4, minimum panel size 40
  // The panels without a case here get 0 to 1e6, so their expected values show the style's minimum
  // of 40 and the cut at 1e6.
  auto limits = [](const PanelId& p) {
    if (p == "wide") return PanelLimits{{300.0f, 50.0f}, {500.0f, 600.0f}};
    if (p == "tall") return PanelLimits{{20.0f, 200.0f}, {250.0f, 400.0f}};
    if (p == "tight") return PanelLimits{{10.0f, 10.0f}, {5.0f, 5.0f}};
    return PanelLimits{{0.0f, 0.0f}, {1e6f, 1e6f}};
  };
  // Only "fixed" is denied everything, which is what makes its tab strip disappear.
  auto bare = [](std::string_view p) { return p == "fixed" ? Permissions::none() : Permissions::all(); };
  struct Case {
    const char* what;
    Node node;
    PanelLimits want;
  };
  std::vector<Case> cases;
  // Minimum: width max(300, 20) = 300, height max(50, 200) + 26 = 226. Maximum: width min(500,
  // 250) = 250, height min(600, 400) + 26 = 426.
  cases.push_back({"a group: the panels' largest minima, smallest maxima, plus the strip", tabs({"wide", "tall"}),
                   {{300.0f, 226.0f}, {250.0f, 426.0f}}});
  cases.back().want.max.x = 300.0f;  // raised to the minimum
  // The panel's minimum of 10 is lifted to the style's 40 and its maximum of 5 follows; the strip
  // then adds 26 to both heights.
  cases.push_back({"a maximum below the minimum is raised", tabs({"tight"}), {{40.0f, 66.0f}, {40.0f, 66.0f}}});
  cases.push_back({"a lone panel without permissions has no strip", tabs({"fixed"}), {{40.0f, 40.0f}, {1e6f, 1e6f}}});
  cases.push_back({"an empty group", tabs({}), {{0.0f, 0.0f}, {1e6f, 1e6f}}});
  // Widths add up: at least 300 + 4 + 40 = 344, as the 20 of "tall" is lifted to 40, and at most
  // 500 + 4 + 250 = 754. Heights are shared: the larger minimum of 76 and 226, the smaller maximum
  // of 626 and 426.
  cases.push_back({"a horizontal split adds widths and the gap", hsplit(tabs({"wide"}), tabs({"tall"})),
                   {{344.0f, 226.0f}, {754.0f, 426.0f}}});
  // Here the width is shared: the smaller maximum, 250, lies below the minimum of 300 and is
  // raised to it.
  cases.push_back({"a vertical split adds heights and the gap", vsplit(tabs({"wide"}), tabs({"tall"})),
                   {{300.0f, 76.0f + 4.0f + 226.0f}, {300.0f, 626.0f + 4.0f + 426.0f}}});
  cases.push_back({"a split's sums are cut to 1e6", hsplit(tabs({"a"}), tabs({"b"})), {{84.0f, 66.0f}, {1e6f, 1e6f}}});
  // The closed "tall" adds its header but not its height of 200, so the minimum is 78 + 50 + 40 =
  // 168. Its maximum width still counts: 250, raised to 300, where "wide" alone would allow 500.
  // The unbounded "x" takes the height to the cut at 1e6.
  cases.push_back({"a stack: headers and open bodies",
                   stack({{"wide", true, std::nullopt}, {"tall", false, std::nullopt}, {"x", true, std::nullopt}}),
                   {{300.0f, 26.0f * 3 + 50.0f + 40.0f}, {300.0f, 1e6f}}});
  // Like the empty group, it asks for no room at all, not even the style's minimum of 40.
  cases.push_back({"an empty stack", stack({}), {{0.0f, 0.0f}, {1e6f, 1e6f}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PanelLimits got = node_limits(c.node, style, bare, limits);
    EXPECT_FLOAT_EQ(got.min.x, c.want.min.x);
    EXPECT_FLOAT_EQ(got.min.y, c.want.min.y);
    EXPECT_FLOAT_EQ(got.max.x, c.want.max.x);
    EXPECT_FLOAT_EQ(got.max.y, c.want.max.y);
  }
}

}  // namespace
}  // namespace brevanto::ui::docking
