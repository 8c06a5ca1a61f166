// Sliders driven frame by frame through injected input on the injected clock: click
// positions, double-click reset timing, wheel steps with Shift, the drawn geometry as the
// painter recorded it, and hostile ranges.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <limits>
#include <vector>

#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_slider_test {

using namespace ui::driver;
using widgets::SliderOptions;

struct SliderHost {
  float value;
  float min, max;
  SliderOptions options;
  std::vector<ui::Color32> stops;
  ui::Response last;
  ui::PaintRecorder recorder;
  Driver d{[this](ui::Ui& ui) {
    recorder.clear();
    last = widgets::slider_with(ui, value, stops, options, min, max);
  }};
  SliderHost(float v, float lo, float hi, SliderOptions o = {}) : value(v), min(lo), max(hi), options(o) {
    d.ctx.set_paint_recorder(&recorder);
    d.frame();
    d.frame();
  }
  float left() const { return last.rect.min.x + 7; }
  float right() const { return last.rect.max.x - 7; }
  ui::Vec2 at(float fraction) const {
    return {left() + (right() - left()) * fraction, last.rect.center().y};
  }
  void click(ui::Vec2 p) { d.settle(click_at(p)); }
  std::vector<ui::Shape> shapes(ui::Shape::Kind k) const {
    std::vector<ui::Shape> out;
    for (const auto& s : recorder.shapes)
      if (s.kind == k) out.push_back(s);
    return out;
  }
};

TEST(Slider, ClickPositions) {
  struct Case {
    float x_offset_from_left;  // points from the track's left end (negative: the margin)
    float fraction;            // or a fraction of the track when offset is NaN
    float want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {nan, 0.0f, 0.0f}, {nan, 1.0f, 100.0f}, {nan, 0.25f, 25.0f}, {-4.0f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SliderHost h(50, 0, 100);
    const ui::Vec2 p = std::isnan(c.x_offset_from_left)
                           ? h.at(c.fraction)
                           : ui::Vec2{h.left() + c.x_offset_from_left, h.last.rect.center().y};
    h.click(p);
    EXPECT_NEAR(h.value, c.want, 1e-3) << c.fraction;
  }
  SliderHost h(50, 0, 100);
  h.click({h.last.rect.max.x - 2, h.last.rect.center().y});  // the right margin
  EXPECT_EQ(h.value, 100.0f);
  // Dragging follows the pointer.
  h.d.settle({move_to(h.at(0.5f)), press(h.at(0.5f))});
  h.d.settle({move_to(h.at(0.1f))});
  h.d.settle({move_to(h.at(0.2f))});
  EXPECT_NEAR(h.value, 20.0f, 1e-3);
  h.d.settle({release(h.at(0.2f))});
}

TEST(Slider, DoubleClickResetsWithinHalfASecond) {
  SliderHost h(50, 0, 100, SliderOptions{10.0f, std::nullopt});
  h.click(h.at(0.8f));
  EXPECT_NEAR(h.value, 80, 1e-3);
  h.click(h.at(0.8f));  // a few frames later, well within 0.5 s
  EXPECT_EQ(h.value, 10.0f);
  // A third quick click starts a new pair: it only moves the value.
  h.click(h.at(0.8f));
  EXPECT_NEAR(h.value, 80, 1e-3);
  // After 0.6 s the second click only moves the value.
  h.d.pause(0.6);
  h.click(h.at(0.7f));
  EXPECT_NEAR(h.value, 70, 1e-3);
  h.d.pause(0.6);
  h.click(h.at(0.7f));
  EXPECT_NEAR(h.value, 70, 1e-3);
  // Without reset_to two quick clicks are two clicks.
  SliderHost plain(50, 0, 100);
  plain.click(plain.at(0.3f));
  plain.click(plain.at(0.3f));
  EXPECT_NEAR(plain.value, 30, 1e-3);
}

TEST(Slider, WheelStepsWithShift) {
  auto wheel = [](float dy, bool shift) {
    ui::event::MouseWheel w;
    w.delta = {0, dy};
    w.modifiers.shift = shift;
    return ui::Event{w};
  };
  struct Case {
    float start;
    float dy;
    bool shift;
    float want;
  };
  const Case cases[] = {{50, 1, false, 51}, {50, 1, true, 60}, {100, 1, false, 100},
                        {50, -1, false, 49}, {5, -1, true, 0}};
  for (const Case& c : cases) {
    SliderHost h(c.start, 0, 100, SliderOptions{std::nullopt, 1.0f});
    h.d.frame({move_to(h.at(0.5f))});
    h.d.frame({wheel(c.dy, c.shift)});
    EXPECT_EQ(h.value, c.want) << c.start << " " << c.dy << " " << c.shift;
    EXPECT_EQ(h.last.changed, c.want != c.start);
  }
}

TEST(Slider, DrawnGeometry) {
  const Tokens tk = Tokens::dark();
  SliderHost h(25, 0, 100);
  const float cy = h.last.rect.center().y;
  const auto rects = h.shapes(ui::Shape::Kind::RectFill);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].rect, (ui::Rect{{h.left(), cy - 1.5f}, {h.right(), cy + 1.5f}}));  // 3 thick
  EXPECT_EQ(rects[0].color, tk.control_border);
  const float hx = h.left() + (h.right() - h.left()) * 0.25f;
  EXPECT_EQ(rects[1].rect, (ui::Rect{{h.left(), cy - 1.5f}, {hx, cy + 1.5f}}));
  EXPECT_EQ(rects[1].color, tk.text_muted);
  const auto discs = h.shapes(ui::Shape::Kind::CircleFill);
  ASSERT_EQ(discs.size(), 2u);
  EXPECT_EQ(discs[0].radius, 7.5f);  // the shadow
  EXPECT_EQ(discs[0].center, (ui::Vec2{hx, cy + 1}));
  EXPECT_EQ(discs[0].color, (ui::Color32{0, 0, 0, 90}));
  EXPECT_EQ(discs[1].radius, 7.0f);  // the knob
  EXPECT_EQ(discs[1].color, ui::Color32::opaque(255, 255, 255));
  EXPECT_TRUE(h.shapes(ui::Shape::Kind::CircleStroke).empty());
  // Hovered: the glow ring.
  h.d.frame({move_to(h.at(0.9f))});
  const auto rings = h.shapes(ui::Shape::Kind::CircleStroke);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].radius, 9.5f);
  EXPECT_EQ(rings[0].width, 2.0f);
  EXPECT_EQ(rings[0].color, tk.accent_soft);

  // Colour stops: n - 1 quads over a 5-point track, no filled part.
  h.stops = {ui::Color32::opaque(255, 0, 0), ui::Color32::opaque(0, 255, 0),
             ui::Color32::opaque(0, 0, 255)};
  h.d.frame();
  const auto quads = h.shapes(ui::Shape::Kind::Quad);
  ASSERT_EQ(quads.size(), 2u);
  const float mid = h.left() + (h.right() - h.left()) / 2;
  EXPECT_EQ(quads[0].rect, (ui::Rect{{h.left(), cy - 2.5f}, {mid, cy + 2.5f}}));
  EXPECT_EQ(quads[1].rect, (ui::Rect{{mid, cy - 2.5f}, {h.right(), cy + 2.5f}}));
  EXPECT_EQ(quads[1].corners[0], h.stops[1]);
  EXPECT_EQ(quads[1].corners[1], h.stops[2]);
  EXPECT_TRUE(h.shapes(ui::Shape::Kind::RectFill).empty());
}

TEST(Slider, AtLeastSixtyPointsWide) {
  ui::Response r;
  float v = 0;
  Driver d([&](ui::Ui& ui) {
    // Only 40 points left before the area's right edge.
    const ui::Rect avail = ui.available_rect();
    ImGui::SetCursorScreenPos(ImVec2(avail.max.x - 40, avail.min.y));
    ASSERT_EQ(ui.available_rect().width(), 40.0f);
    r = widgets::slider_with(ui, v, {}, {}, 0, 1);
  });
  d.frame();
  d.frame();
  EXPECT_EQ(r.rect.width(), 60.0f);
  EXPECT_EQ(r.rect.height(), 18.0f);
}

TEST(Slider, HostileRangesNeverCrashOrLeaveTheRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, float> ranges[] = {{nan, nan}, {0, nan}, {-inf, inf}, {inf, -inf},
                                            {10, 0},    {5, 5},   {-3e38f, 3e38f}};
  for (auto [lo, hi] : ranges)
    for (float v : {nan, inf, 5.0f, -1e30f}) {
      SliderHost h(v, lo, hi, SliderOptions{1e30f, 1e38f});
      h.click(h.at(0.5f));
      h.click(h.at(0.5f));
      ui::event::MouseWheel w;
      w.delta = {0, 3};
      w.modifiers.shift = true;
      h.d.frame({w});
      if (lo <= hi && (h.value != v)) {
        EXPECT_GE(h.value, lo);
        EXPECT_LE(h.value, hi);
      }
    }
  // min = max: the click sets min.
  SliderHost eq(3, 5, 5);
  eq.click(eq.at(0.7f));
  EXPECT_EQ(eq.value, 5.0f);
}

TEST(SliderRow, TypingIntoTheFieldChangesTheValueAndReportsIt) {
  float v = 10;
  ui::Response row;
  bool changed_seen = false;
  Driver d([&](ui::Ui& ui) {
    row = widgets::slider_row_with(ui, "Opacity", v, {0, 100}, "%", {}, {});
    changed_seen = changed_seen || row.changed;
  });
  d.frame();
  d.frame();
  // The field sits at the row's far end, above the slider.
  const ui::Vec2 field{row.rect.max.x - 30, row.rect.min.y - 16};
  d.settle(click_at(field));
  d.pause();
  d.settle({ui::driver::text("42")});
  EXPECT_EQ(v, 42.0f);
  EXPECT_TRUE(changed_seen);
}

}  // namespace widgets_slider_test
}  // namespace brevanto::interface
