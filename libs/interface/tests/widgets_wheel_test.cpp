// Mouse-wheel stepping driven through injected wheel events: notches and remainders,
// list stepping without wrap-around, the rest position, and the scroll hold.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "interface/kit/widgets/wheel.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_wheel_test {

using namespace ui::driver;

// Feeds wheel events to small hosts and checks the whole notches, list steps and holds that come
// out. The function here builds one event; a host's callback runs the helper under test on each
// frame and keeps its result for the test to read. Fractions of a notch carry over between frames
// in the context's memory, so the order of events matters. A control is laid out in one frame and
// gets the pointer in a later one before its wheel events count.
ui::Event wheel(float dy, ui::event::WheelUnit unit = ui::event::WheelUnit::Line, bool shift = false,
                float dx = 0.0f) {
  ui::event::MouseWheel w;
  w.delta = {dx, dy};
  w.modifiers.shift = shift;
  w.unit = unit;
  return w;
}

// A 100 x 20 control at the window's first place that reports its notches.
struct WheelHost {
  float multiplier = 1.0f;
  float notches = 0.0f;
  ui::Response control;
  Driver d{[this](ui::Ui& ui) {
    control = ui.allocate({100, 20}, ui::Sense::hover());
    notches = widgets::wheel_notches_of(ui, ui::Id::from_salt("ctl"), control.hovered, multiplier);
  }};
  WheelHost() {
    d.frame();
    d.frame({move_to(control.rect.center())});
  }
  float remainder() {
    // The key has to match the id the callback passes; with no entry stored yet, the remainder
    // reads as zero.
    const float* r = d.ctx.memory().get_temp<float>(ui::Id::from_salt("ctl").with("wheel.remainder"));
    return r ? *r : 0.0f;
  }
};

TEST(WheelStepping, NotchesAndRemainders) {
  using U = ui::event::WheelUnit;
  WheelHost h;
  // Trackpad points with a line of 40: 0, 1, 0 notches, remainders 0.5, 0, 0.5.
  const float want_notches[] = {0, 1, 0};
  const float want_rest[] = {0.5f, 0.0f, 0.5f};
  for (int i = 0; i < 3; ++i) {
    h.d.frame({wheel(20, U::Point)});
    EXPECT_EQ(h.notches, want_notches[i]) << i;
    EXPECT_FLOAT_EQ(h.remainder(), want_rest[i]) << i;
  }
  // Taking half a line off clears the remainder, so the cases below start from zero on the same
  // host.
  h.d.frame({wheel(-20, U::Point)});  // back to 0
  EXPECT_EQ(h.notches, 0);
  struct Case {
    std::vector<ui::Event> events;
    float multiplier;
    float want;
  };
  // Events of one frame add up, -1 and -1 to -2; with shift the multiplier applies, 3 times 10 to
  // 30; a page counts like a line. NaN and infinity have to leave no trace, since a remainder that
  // is not finite would spoil the cases after it.
  const Case cases[] = {
      {{wheel(1)}, 1, 1},
      {{wheel(-1), wheel(-1)}, 1, -2},
      {{wheel(3, U::Line, true)}, 10, 30},
      {{wheel(3, U::Line, true)}, 1, 3},
      {{wheel(0, U::Line, false, 5)}, 1, 5},  // sideways counts when y is 0
      {{wheel(0)}, 1, 0},
      {{wheel(1, U::Page)}, 1, 1},
      {{wheel(std::numeric_limits<float>::quiet_NaN())}, 1, 0},
      {{wheel(std::numeric_limits<float>::infinity())}, 1, 0},
  };
  for (const Case& c : cases) {
    h.multiplier = c.multiplier;
    h.d.frame(c.events);
    EXPECT_EQ(h.notches, c.want);
    EXPECT_TRUE(std::isfinite(h.remainder()));
  }
}

TEST(WheelStepping, BadLineOptionsMeanForty) {
  for (float line : {0.0f, -3.0f, std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN()}) {
    WheelHost h;
    h.d.ctx.set_wheel_line_points(line);
    // With 40 points to a line, 60 make 1.5: one notch and a remainder of 0.5. Used as given, zero
    // would divide to infinity and -3 would turn the direction round.
    h.d.frame({wheel(60, ui::event::WheelUnit::Point)});
    EXPECT_EQ(h.notches, 1) << line;
    EXPECT_FLOAT_EQ(h.remainder(), 0.5f) << line;
  }
}

TEST(WheelStepping, NotHoveredTouchesNothing) {
  WheelHost h;
  h.d.frame({wheel(20, ui::event::WheelUnit::Point)});
  // Had the 30 points counted, 0.5 + 0.75 would give a notch; the move in the same frame already
  // takes the control out of play.
  h.d.frame({move_to({600, 400}), wheel(30, ui::event::WheelUnit::Point)});
  EXPECT_EQ(h.notches, 0);
  EXPECT_FLOAT_EQ(h.remainder(), 0.5f);  // waits for the pointer to come back
}

TEST(WheelStepping, ListSteps) {
  struct Case {
    int current;
    int count;
    std::vector<ui::Event> events;
    int want_current;
    std::vector<int> want_visited;
  };
  // Wheel up goes to an earlier option. Options passed on the way are reported, so -2 from 1
  // visits 2 and 3, while -4 from 2 stops at the last one and reports it once.
  const Case cases[] = {
      {3, 5, {wheel(1)}, 2, {2}},
      {2, 3, {wheel(-4)}, 3, {3}},
      {3, 3, {wheel(-1)}, 3, {}},
      {1, 3, {wheel(1)}, 1, {}},
      {7, 3, {wheel(1)}, 7, {}},  // not among the options
      {1, 0, {wheel(1)}, 1, {}},  // no options
      {1, 5, {wheel(-2)}, 3, {2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, std::string>> options;
    for (int i = 1; i <= c.count; ++i) options.emplace_back(i, std::to_string(i));
    int current = c.current;
    std::vector<int> visited;
    std::vector<ui::Event> events;
    Driver d([&](ui::Ui& ui) {
      const ui::Response r = ui.allocate({100, 20}, ui::Sense::hover());
      auto v = widgets::wheel_steps(ui, ui::Id::from_salt("dd"), r, current, options);
      if (!v.empty()) visited = v;
    });
    d.frame();
    d.frame({move_to({20, 15})});
    d.frame(c.events);
    EXPECT_EQ(current, c.want_current) << c.current;
    EXPECT_EQ(visited, c.want_visited) << c.current;
  }
}

TEST(WheelStepping, HoveredControlKeepsTheScrollAreaStill) {
  float toolkit_wheel = -1;
  bool over = true;
  Driver d([&](ui::Ui& ui) {
    // Read before the control is drawn, so it shows what ImGui was given for this pass, not what
    // the control left over.
    toolkit_wheel = ImGui::GetIO().MouseWheel;
    const ui::Response r = ui.allocate({100, 20}, ui::Sense::hover());
    int current = 1;
    const std::vector<std::pair<int, std::string>> options{{1, "a"}, {2, "b"}};
    if (over) widgets::wheel_steps(ui, ui::Id::from_salt("dd"), r, current, options);
  });
  d.frame();
  d.frame({move_to({20, 15})});
  d.frame({wheel(1)});
  EXPECT_EQ(toolkit_wheel, 0.0f);
  d.frame({move_to({300, 300}), wheel(1)});
  EXPECT_EQ(toolkit_wheel, 1.0f);
}

TEST(WheelStepping, RestsUntilThePointerMoves) {
  bool stepped = false, rests = false;
  Driver d([&](ui::Ui& ui) { rests = widgets::wheel_rests(ui, ui::Id::from_salt("dd"), stepped); });
  d.frame({move_to({100, 50})});
  stepped = true;
  d.frame();
  EXPECT_TRUE(rests);
  stepped = false;
  d.frame();
  EXPECT_TRUE(rests);
  // Half a point of movement ends the rest, and going back to the old place does not restore it.
  d.frame({move_to({100.5f, 50})});
  EXPECT_FALSE(rests);
  d.frame({move_to({100, 50})});
  EXPECT_FALSE(rests);
  // Without a pointer there is no place to rest at, so a step reported now has no effect.
  stepped = true;
  d.frame({ui::event::PointerGone{}});
  EXPECT_FALSE(rests);
}

}  // namespace widgets_wheel_test
}  // namespace brevanto::interface
