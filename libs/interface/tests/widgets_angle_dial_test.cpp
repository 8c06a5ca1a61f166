// The angle dial: pointed angles and range limits, arrow-key steps with and without
// wrapping, the field's range, and the drawn needle.
#include <gtest/gtest.h>

#include <cmath>

#include "interface/kit/widgets/angle_dial.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_angle_dial_test {

using namespace ui::driver;
namespace ad = widgets::angle_dial;

// Draws one angle dial row per frame through a driver and checks what pointer, arrow keys and
// typing do to the value it edits. The constructor attaches the recorder before running frames,
// because the dial's rectangle is found from the recorded ring, a stroke of width 1 and radius 19.
// Clicks are then aimed at offsets from that ring's centre, so a Dial must have drawn before it is
// clicked. The frame callback holds the object's address, so a Dial has to stay where it was
// built.
struct Dial {
  float value;
  widgets::Range range;
  ui::Response last;
  ui::Rect dial;
  ui::PaintRecorder rec;
  Driver d{[this](ui::Ui& ui) {
    rec.clear();
    last = ad::angle_dial_row(ui, "Angle", value, range);
    for (const auto& s : rec.shapes)
      if (s.kind == ui::Shape::Kind::CircleStroke && s.width == 1.0f && s.radius == 19.0f)
        dial = ui::Rect{{s.center.x - 21, s.center.y - 21}, {s.center.x + 21, s.center.y + 21}};
  }};
  Dial(float v, widgets::Range r) : value(v), range(r) {
    d.ctx.set_paint_recorder(&rec);
    d.frame();
    d.frame();
  }
  void click_offset(ui::Vec2 off) {
    d.settle(click_at(dial.center() + off));
    d.pause();
  }
};

TEST(AngleDial, PointingSetsWholeDegreesWithinTheRange) {
  struct Case {
    widgets::Range range;
    ui::Vec2 offset;
    float want;
  };
  // Offsets are in screen space, where y grows downwards, so {0, -10} points up and means 90.
  // {-10, 0.5} lies at about -177.1 degrees and rounds to -177. In the -90..90 range, {-10, -10}
  // points at 135 and is held at 90.
  const Case cases[] = {
      {{-180, 180}, {10, 0}, 0},      {{-180, 180}, {0, -10}, 90},   {{-180, 180}, {0, 10}, -90},
      {{-180, 180}, {-10, 0}, 180},   {{-180, 180}, {-10, 0.5f}, -177},
      {{-90, 90}, {-10, -10}, 90},    {{-90, 90}, {-10, 10}, -90},
      {{-180, 180}, {10, -10}, 45},
  };
  for (const Case& c : cases) {
    Dial dl(7, c.range);
    dl.click_offset(c.offset);
    EXPECT_EQ(dl.value, c.want) << c.offset.x << "," << c.offset.y;
  }
  // A click on the exact centre has no direction, so the starting 7 must survive.
  Dial centre(7, {-180, 180});
  centre.click_offset({0, 0});
  EXPECT_EQ(centre.value, 7.0f);
}

TEST(AngleDial, ArrowKeysStepAndWrap) {
  // In -180..180 a step past the end wraps: 179 + 2 = 181 becomes -179. In 0..360 it stops at 360
  // instead, and NaN limits leave 5 + 1 = 6 alone.
  EXPECT_EQ(ad::stepped_angle(179, 2, {-180, 180}), -179.0f);
  EXPECT_EQ(ad::stepped_angle(359, 1, {0, 360}), 360.0f);
  EXPECT_EQ(ad::stepped_angle(360, 1, {0, 360}), 360.0f);
  EXPECT_EQ(ad::stepped_angle(-180, -1, {-180, 180}), 179.0f);
  EXPECT_EQ(ad::stepped_angle(5, 1, {NAN, NAN}), 6.0f);

  Dial dl(179, {-180, 180});
  dl.click_offset({10, -10});  // focus (and 45)
  EXPECT_EQ(dl.value, 45.0f);
  dl.d.settle({key_down(ui::Key::ArrowRight), key_up(ui::Key::ArrowRight)});
  dl.d.settle({key_down(ui::Key::ArrowUp), key_up(ui::Key::ArrowUp)});
  EXPECT_EQ(dl.value, 47.0f);
  dl.d.settle({key_down(ui::Key::ArrowDown), key_up(ui::Key::ArrowDown)});
  dl.d.settle({key_down(ui::Key::ArrowLeft), key_up(ui::Key::ArrowLeft)});
  EXPECT_EQ(dl.value, 45.0f);
}

TEST(AngleDial, NeedleFollowsTheValueAndTheFieldKeepsTheRange) {
  Dial dl(90, {-180, 180});
  // Without this flag the test would pass when no needle was recorded at all.
  bool needle = false;
  for (const auto& s : dl.rec.shapes)
    if (s.kind == ui::Shape::Kind::Line && s.width == 2.0f) {
      EXPECT_NEAR(s.to.x, s.from.x, 1e-3);
      EXPECT_NEAR(s.from.y - s.to.y, 15.0f, 1e-3);  // r - 4 straight up
      needle = true;
    }
  EXPECT_TRUE(needle);
  // Typing 450 into the degree field stores 180.
  const ui::Vec2 field{dl.last.rect.max.x - 30, dl.dial.center().y};
  dl.d.settle(click_at(field));
  dl.d.pause();
  // 450 is clamped, not wrapped: wrapping would give 90, the value the row started with.
  dl.d.settle({ui::driver::text("450")});
  EXPECT_EQ(dl.value, 180.0f);
}

}  // namespace widgets_angle_dial_test
}  // namespace brevanto::interface
