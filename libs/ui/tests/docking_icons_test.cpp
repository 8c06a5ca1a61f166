// The SVG icon set (recolouring, stroke widths, broken UTF-8, the default icon) and the icon
// button drawn headless frame by frame: its looks, its focus ring, its invalid sizes.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ui/docking/icon_button.hpp"
#include "ui/docking/svg_icons.hpp"
#include "ui/painter.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::ui::docking {
namespace {

using namespace driver;

// Five entries go in and four remain, because the two "dup" entries share one slot and the later
// text wins. Recolouring touches attribute values wherever they occur in the text, on the outer
// svg element and the path alike.
TEST(SvgIconSet, RecoloursReplacesStrokeWidthsAndKeepsTheLaterOfTwoNames) {
  const SvgIconSet set = SvgIconSet::make(
      {{"x", R"(<svg stroke="currentColor" stroke-width="2"><path stroke-width="2" fill="currentColor"/></svg>)"},
       {"dup", "first"},
       {"dup", "second"},
       {"square", "<rect/>"},
       {"broken", std::string("a\xC3(b\xE2\x82z\xFF", 8)}},
      "#ffffff", "1.75", "bytes://icons/", "square");
  EXPECT_EQ(set.size(), 4u);
  const ImageSource x = set.source("x");
  EXPECT_EQ(x.kind, "bytes");
  EXPECT_EQ(x.uri, "bytes://icons/x.svg");
  EXPECT_EQ(*x.bytes, R"(<svg stroke="#ffffff" stroke-width="1.75"><path stroke-width="1.75" fill="#ffffff"/></svg>)");
  EXPECT_EQ(*set.source("dup").bytes, "second");
  // The repair works by broken prefix, not by byte. C3 needs a continuation byte, so it becomes
  // one replacement and the "(" after it survives; E2 82 is a valid start cut off by "z", so both
  // bytes share one replacement; FF can never start a character and gets its own.
  EXPECT_EQ(*set.source("broken").bytes, "a\xEF\xBF\xBD(b\xEF\xBF\xBDz\xEF\xBF\xBD");
  const ImageSource unknown = set.source("nope");
  EXPECT_EQ(unknown.uri, "bytes://icons/nope.svg") << "the URI keeps the requested name";
  EXPECT_EQ(*unknown.bytes, "<rect/>");
  // This set has no stroke width and names a default icon that it does not hold, so both fallbacks
  // can be seen to do nothing.
  const SvgIconSet bare = SvgIconSet::make({{"a", R"(stroke-width="2")"}}, "red", std::nullopt, "p/", "missing");
  EXPECT_EQ(*bare.source("a").bytes, R"(stroke-width="2")") << "no stroke width given: left alone";
  // The pointer is dereferenced here, so a failed lookup must still hand out an empty string and
  // not a null pointer.
  EXPECT_EQ(*bare.source("b").bytes, "") << "neither the name nor the default";
}

TEST(SvgIconSet, Utf8RepairTable) {
  struct Case {
    std::string in, want;
  };
  // This is U+FFFD, the replacement character, in UTF-8. The number of copies in a row is the
  // point of the table: F0 9F 98 could still have become a character and yields one, while F4 90
  // can begin none, so each of its four bytes yields its own.
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases{
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", r + r},                      // overlong: both bytes broken
      {"\xED\xA0\x80", r + r + r},              // a surrogate
      {"\xF0\x9F\x98", r},                      // cut short at the end
      {"\x80", r},
      {"\xF4\x90\x80\x80", r + r + r + r},      // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(valid_utf8(c.in), c.want) << ::testing::PrintToString(c.in);
}

// The colours all differ, so a failed comparison shows which look was painted. Only the pressed
// look borrows a colour, the hovered icon's.
const Color32 kIdleIcon = Color32::opaque(1, 1, 1);
const Color32 kHoverFill = Color32::opaque(20, 20, 20);
const Color32 kHoverIcon = Color32::opaque(2, 2, 2);
const Color32 kPressFill = Color32::opaque(30, 30, 30);
const Color32 kSelFill = Color32::opaque(40, 40, 40);
const Color32 kSelStroke = Color32::opaque(50, 50, 50);
const Color32 kSelIcon = Color32::opaque(3, 3, 3);
const Color32 kButtonFocus = Color32::opaque(60, 60, 60);

// Draws one button per frame and keeps what it painted and returned. The driver's callback
// captures this object's address, so a bench must stay where it was built. The driver is declared
// last, so the members its callback writes to are built before it and destroyed after it.
struct ButtonBench {
  IconButton button;
  PaintRecorder rec;
  std::optional<Response> last;
  // Emptied at the start of each pass, so no value afterwards means that the button did not call
  // its icon painter.
  std::optional<Color32> icon;
  // Not reset between passes, so it means something only while icon holds a value.
  Rect icon_rect;
  Driver d{[this](Ui& ui) {
    // Without clearing, shapes of earlier frames would pile up and the size checks would count
    // them too.
    rec.clear();
    icon.reset();
    // A fixed origin makes the expected rectangles plain numbers: a 24 point button covers 100 to
    // 124 on both axes.
    ImGui::SetCursorScreenPos(ImVec2(100.0f, 100.0f));
    last = button.show(ui, [this](Ui&, Rect r, Color32 c) {
      icon = c;
      icon_rect = r;
    });
  }};
  ButtonBench() {
    button.label = "Panel menu";
    button.size = {24.0f, 24.0f};
    button.style.pressed_look = true;
    // The values are outline width, outline colour, fill and icon colour, as the selected look
    // below shows with all four set.
    button.style.idle = {0.0f, {}, {}, kIdleIcon};
    button.style.hovered = {0.0f, {}, kHoverFill, kHoverIcon};
    button.style.pressed = {0.0f, {}, kPressFill, kHoverIcon};
    button.style.selected = {1.0f, kSelStroke, kSelFill, kSelIcon};
    button.style.corner_radius = 3.0f;
    button.style.focus_width = 1.0f;
    button.style.focus_color = kButtonFocus;
    d.ctx.set_paint_recorder(&rec);
  }
  // Returns copies in painting order, so a result stays valid after later frames clear the
  // recorder.
  std::vector<Shape> of(Shape::Kind k) const {
    std::vector<Shape> out;
    for (const Shape& s : rec.shapes)
      if (s.kind == k) out.push_back(s);
    return out;
  }
};

TEST(IconButton, LooksFollowTheStateAndSelectedWins) {
  ButtonBench b;
  b.d.frame({move_to({10.0f, 10.0f})});
  // The extra frame without input lets the new pointer position take effect before the look is
  // checked.
  b.d.frame();
  EXPECT_EQ(b.icon, kIdleIcon);
  EXPECT_TRUE(b.rec.shapes.empty()) << "the idle look has no fill and no outline";
  EXPECT_EQ(b.icon_rect, (Rect{{100.0f, 100.0f}, {124.0f, 124.0f}}));
  b.d.frame({move_to({110.0f, 110.0f})});
  b.d.frame();
  EXPECT_EQ(b.icon, kHoverIcon);
  ASSERT_EQ(b.of(Shape::Kind::RectFill).size(), 1u);
  EXPECT_EQ(b.of(Shape::Kind::RectFill)[0].color, kHoverFill);
  EXPECT_FLOAT_EQ(b.of(Shape::Kind::RectFill)[0].radius, 3.0f);
  b.d.frame({press({110.0f, 110.0f})});
  b.d.frame();
  ASSERT_EQ(b.of(Shape::Kind::RectFill).size(), 1u);
  EXPECT_EQ(b.of(Shape::Kind::RectFill)[0].color, kPressFill) << "held down";
  // The pointer button is still down from the press above, so the pressed and selected looks
  // compete here.
  b.button.selected = true;
  b.d.frame();
  ASSERT_EQ(b.of(Shape::Kind::RectFill).size(), 1u);
  EXPECT_EQ(b.of(Shape::Kind::RectFill)[0].color, kSelFill) << "selected while pressed";
  EXPECT_EQ(b.icon, kSelIcon);
  const auto strokes = b.of(Shape::Kind::RectStroke);
  // The press also gave the button the focus, so a ring may follow the outline. Only the first
  // stroke is checked, and there may be more.
  ASSERT_GE(strokes.size(), 1u);
  EXPECT_EQ(strokes[0].color, kSelStroke);
  EXPECT_FLOAT_EQ(strokes[0].width, 1.0f);
  const FullOutput out = b.d.frame({release({110.0f, 110.0f})});
  ASSERT_TRUE(b.last);
  EXPECT_TRUE(b.last->clicked);
  ASSERT_EQ(out.accessibility.size(), 1u);
  EXPECT_EQ(out.accessibility[0].role, Role::Button);
  EXPECT_EQ(out.accessibility[0].label, "Panel menu");
  EXPECT_TRUE(out.accessibility[0].selected);
  EXPECT_TRUE(out.accessibility[0].enabled);
}

TEST(IconButton, FocusRingInsideTwoPointsAndNotOnTinyButtons) {
  // The ring lies two points inside the button. With 24 points it runs from 102 to 122; with 4
  // points the inset leaves 4 - 2 - 2 = 0, so nothing may be drawn.
  for (const float side : {24.0f, 4.0f}) {
    SCOPED_TRACE(side);
    ButtonBench b;
    b.button.size = {side, side};
    b.d.frame();
    ASSERT_TRUE(b.last);
    // The id comes from the response, so a frame must have run before focus can be requested.
    b.d.ctx.request_focus(b.last->id);
    b.d.frame();
    b.d.frame({move_to({10.0f, 10.0f})});
    b.d.frame();
    ASSERT_TRUE(b.last->has_focus);
    const auto strokes = b.of(Shape::Kind::RectStroke);
    if (side == 4.0f) {
      EXPECT_TRUE(strokes.empty());
      continue;
    }
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].color, kButtonFocus);
    EXPECT_EQ(strokes[0].rect, (Rect{{102.0f, 102.0f}, {122.0f, 122.0f}}));
    EXPECT_FLOAT_EQ(strokes[0].width, 1.0f);
  }
}

TEST(IconButton, InvalidSizesAreNeitherClickableNorPainted) {
  for (const float side : {std::numeric_limits<float>::quiet_NaN(), -1.0f, 4097.0f}) {
    SCOPED_TRACE(side);
    ButtonBench b;
    b.button.size = {side, 24.0f};
    // The point would lie inside a button of ordinary width at this origin, so a missing click is
    // due to the size alone.
    b.d.frame(click_at({101.0f, 101.0f}));
    b.d.frame(click_at({101.0f, 101.0f}));
    ASSERT_TRUE(b.last);
    EXPECT_FALSE(b.last->clicked);
    EXPECT_FALSE(b.icon);
    EXPECT_TRUE(b.rec.shapes.empty());
    // This holds for the NaN width too: a NaN passed through to the rectangle would compare
    // unequal to 0.
    EXPECT_EQ(b.last->rect.width(), 0.0f);
  }
}

// Clicks, double and triple clicks and a focus gain reach assistive technology as widget
// events of the button, in the frame they happen; an invalid button reports none.
TEST(IconButton, ClicksAndFocusAreReportedAsWidgetEvents) {
  using K = AccessEvent::Kind;
  // Flattens the events of several frames into one list in the order they came, and checks label
  // and role of each on the way.
  auto events_of = [](const std::vector<FullOutput>& outs) {
    std::vector<K> kinds;
    for (const FullOutput& o : outs)
      for (const AccessEvent& e : o.access_events) {
        EXPECT_EQ(e.label, "Panel menu");
        EXPECT_EQ(e.role, Role::Button);
        kinds.push_back(e.kind);
      }
    return kinds;
  };
  ButtonBench b;
  b.d.frame({move_to({110.0f, 110.0f})});
  // The first press also gives the button the keyboard focus.
  std::vector<FullOutput> outs = b.d.settle(click_at({110.0f, 110.0f}));
  EXPECT_EQ(events_of(outs), (std::vector<K>{K::FocusGained, K::Clicked}));
  // The second and third press close after: a double, then a triple click (each also a click).
  outs = b.d.settle(click_at({110.0f, 110.0f}));
  std::vector<K> second = events_of(outs);
  EXPECT_NE(std::find(second.begin(), second.end(), K::DoubleClicked), second.end()) << ::testing::PrintToString(second);
  outs = b.d.settle(click_at({110.0f, 110.0f}));
  std::vector<K> third = events_of(outs);
  EXPECT_NE(std::find(third.begin(), third.end(), K::TripleClicked), third.end()) << ::testing::PrintToString(third);
  // A third press counts as a triple click only; it is not reported as another double click.
  EXPECT_EQ(std::find(third.begin(), third.end(), K::DoubleClicked), third.end());
  // The keyboard focus asked for: one focus event, in the frame it arrives.
  ButtonBench f;
  f.d.frame();
  f.d.ctx.request_focus(f.last->id);
  std::vector<FullOutput> focus;
  // Frames after the focus arrives must stay silent, so three are run and one event is expected
  // from all of them together.
  for (int i = 0; i < 3; ++i) focus.push_back(f.d.frame());
  EXPECT_EQ(events_of(focus), (std::vector<K>{K::FocusGained}));
  ButtonBench bad;
  bad.button.size = {-1.0f, 24.0f};
  EXPECT_TRUE(events_of(bad.d.settle(click_at({101.0f, 101.0f}))).empty());
}

}  // namespace
}  // namespace brevanto::ui::docking
