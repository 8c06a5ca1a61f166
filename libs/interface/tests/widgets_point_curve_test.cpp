// The curve point editor: the pure helpers against the stated rules, and interact driven
// frame by frame through injected presses, drags and keys over a 255 x 255 plot.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "interface/kit/widgets/point_curve.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_point_curve_test {

using namespace ui::driver;
namespace pc = point_curve;
using Points = std::vector<pc::Point>;

TEST(PointCurve, InsertMergesNearPointsAndStopsAtSixteen) {
  Points p = {{0, 0}, {255, 255}};
  EXPECT_EQ(pc::insert(p, {100, 50}), 1u);
  EXPECT_EQ(pc::insert(p, {101.5f, 80}), 1u);  // less than 2 from x = 100
  EXPECT_EQ(p.size(), 3u);
  EXPECT_EQ(pc::insert(p, {300, -5}), 2u);  // clamped to (255, 0): within 2 of the end point
  EXPECT_EQ(p.size(), 3u);
  EXPECT_EQ(pc::insert(p, {std::numeric_limits<float>::quiet_NaN(), 1}), std::nullopt);
  for (int i = 0; p.size() < 16; ++i) ASSERT_TRUE(pc::insert(p, {static_cast<float>(10 + 14 * i), 1}));
  EXPECT_EQ(pc::insert(p, {251, 1}), std::nullopt);
  for (std::size_t i = 1; i < p.size(); ++i) EXPECT_LT(p[i - 1].x, p[i].x);
}

TEST(PointCurve, MoveStopsOneShortOfTheNeighbours) {
  Points p = {{0, 0}, {100, 100}, {200, 200}, {255, 255}};
  EXPECT_TRUE(pc::move_to(p, 1, {250.4f, 300}));
  EXPECT_EQ(p[1], (pc::Point{199, 255}));
  EXPECT_TRUE(pc::move_to(p, 0, {40, 12.5f}));
  EXPECT_EQ(p[0], (pc::Point{40, 13}));  // halves away from zero
  EXPECT_TRUE(pc::move_to(p, 0, {-9, 13}));
  EXPECT_EQ(p[0], (pc::Point{0, 13}));  // the first point keeps x >= 0
  EXPECT_FALSE(pc::move_to(p, 0, {0.4f, 13}));
  EXPECT_FALSE(pc::move_to(p, 7, {1, 1}));
  EXPECT_FALSE(pc::move_to(p, 1, {std::numeric_limits<float>::infinity(), 1}));
}

// A 255 x 255 plot at (20, 20), so a curve unit is one point.
struct Plot {
  Points points = {{0, 0}, {255, 255}};
  pc::PointCurveState state;
  std::pair<bool, bool> last;
  int commits = 0;
  const ui::Rect rect{{20, 20}, {275, 275}};
  Driver d{[this](ui::Ui& ui) {
    // The plot widget senses a little beyond the plot, so its edges can be pressed.
    const ui::Rect sensed{{rect.min.x - 6, rect.min.y - 6}, {rect.max.x + 6, rect.max.y + 6}};
    const ui::Response r = ui.interact(sensed, ui.make_id("plot"), ui::Sense::click_and_drag());
    last = pc::interact(ui, r, rect, points, state);
    commits += last.second;
  }};
  Plot() { d.frame(); }
  ui::Vec2 at(float x, float y) const { return pc::to_screen(rect, {x, y}); }
  void drag(ui::Vec2 from, std::vector<ui::Vec2> path, bool release_at_end = true) {
    d.frame({move_to(from)});
    d.frame({press(from)});
    for (ui::Vec2 p : path) {
      d.frame({move_to(p)});
      d.frame();
    }
    if (release_at_end) d.settle({release(path.empty() ? from : path.back())});
  }
  void key(ui::Key k, ui::Modifiers m = {}) { d.settle({key_down(k, m), key_up(k, m)}); }
};

TEST(PointCurve, PressOnEmptyPlotAddsAndDragsAPoint) {
  Plot p;
  p.drag(p.at(100, 100), {p.at(120, 60)});
  ASSERT_EQ(p.points.size(), 3u);
  EXPECT_EQ(p.points[1], (pc::Point{120, 60}));
  EXPECT_EQ(p.state.selected, 1u);
  EXPECT_EQ(p.state.drag, pc::DragPhase::None);
  EXPECT_GE(p.commits, 1);
}

TEST(PointCurve, PressNearAnExistingXGrabsThatPointAtThePointersHeight) {
  Plot p;
  p.points = {{0, 0}, {100, 100}, {255, 255}};
  // 1.5 units right of x = 100 but 60 points below it: not a hit, a merge.
  p.drag(p.at(101.5f, 40), {});
  ASSERT_EQ(p.points.size(), 3u);
  EXPECT_EQ(p.points[1], (pc::Point{102, 40}));
}

// A plot whose points fall between pixels: a click on a point leaves it where it was (the
// press and the release read the pointer alike).
TEST(PointCurve, AClickOnAPointBetweenPixelsLeavesItInPlace) {
  Points points = {{0, 0}, {100, 100}, {255, 255}};
  pc::PointCurveState state;
  const ui::Rect rect{{20.0f, 20.0f}, {296.0f, 296.0f}};  // 276 points: (100, 100) at (128.2, 187.8)
  Driver d{[&](ui::Ui& ui) {
    const ui::Response r = ui.interact(rect, ui.make_id("plot"), ui::Sense::click_and_drag());
    (void)pc::interact(ui, r, rect, points, state);
  }};
  d.frame();
  const ui::Vec2 at = pc::to_screen(rect, {100, 100});
  ASSERT_NE(at.y, std::floor(at.y));
  d.frame({move_to(at)});
  d.frame({press(at)});
  d.settle({release(at)});
  EXPECT_EQ(points[1], (pc::Point{100, 100}));
  EXPECT_EQ(state.selected, 1u);
}

TEST(PointCurve, DraggingOutRemovesAndBackInRecreates) {
  Plot p;
  p.points = {{0, 0}, {128, 128}, {255, 255}};
  p.drag(p.at(128, 128), {p.at(128, 100), p.at(128, -20)}, false);
  EXPECT_EQ(p.points.size(), 2u);
  EXPECT_EQ(p.state.drag, pc::DragPhase::DraggedOut);
  p.d.frame({move_to(p.at(60, 200))});
  p.d.frame();
  ASSERT_EQ(p.points.size(), 3u);
  EXPECT_EQ(p.points[1], (pc::Point{60, 200}));
  p.d.frame({move_to(p.at(128, -20))});
  p.d.frame();
  const int before = p.commits;
  p.d.settle({release(p.at(128, -20))});
  EXPECT_EQ(p.points.size(), 2u);
  EXPECT_GT(p.commits, before);

  // End points are never dragged out; they keep x within their bounds.
  Plot e;
  e.drag(e.at(0, 0), {e.at(80, -40)});
  ASSERT_EQ(e.points.size(), 2u);
  EXPECT_EQ(e.points[0], (pc::Point{80, 0}));
}

TEST(PointCurve, KeysNudgeAndDeleteTheSelectedPoint) {
  Plot p;
  p.points = {{0, 0}, {100, 100}, {105, 150}, {255, 255}};
  p.drag(p.at(100, 100), {});
  ASSERT_EQ(p.state.selected, 1u);
  p.key(ui::Key::ArrowRight, ui::Modifiers::shift_only());
  EXPECT_EQ(p.points[1], (pc::Point{104, 100}));  // stops 1 short of the next point
  p.key(ui::Key::ArrowUp);
  EXPECT_EQ(p.points[1], (pc::Point{104, 101}));
  p.d.settle({key_down(ui::Key::ArrowLeft), key_down(ui::Key::ArrowRight), key_up(ui::Key::ArrowLeft),
              key_up(ui::Key::ArrowRight)});
  EXPECT_EQ(p.points[1], (pc::Point{104, 101}));
  p.key(ui::Key::Delete);
  EXPECT_EQ(p.points.size(), 3u);
  EXPECT_EQ(p.state.selected, std::nullopt);

  // Delete with an end point selected, or with two points, removes nothing.
  Plot two;
  two.drag(two.at(255, 255), {});
  ASSERT_EQ(two.state.selected, 1u);
  two.key(ui::Key::Backspace);
  EXPECT_EQ(two.points.size(), 2u);
}

TEST(PointCurve, CommandPressAndSecondaryClickRemoveInteriorPoints) {
  Plot p;
  p.points = {{0, 0}, {60, 60}, {128, 128}, {255, 255}};
  p.d.modifiers = ui::Modifiers::ctrl_only();
  p.d.settle({move_to(p.at(60, 60)), ui::event::PointerButtonEv{p.at(60, 60), ui::PointerButton::Primary, true, ui::Modifiers::ctrl_only()},
              ui::event::PointerButtonEv{p.at(60, 60), ui::PointerButton::Primary, false, ui::Modifiers::ctrl_only()}});
  p.d.modifiers = {};
  ASSERT_EQ(p.points.size(), 3u);
  p.d.pause();
  p.d.settle({move_to(p.at(128, 128)), press(p.at(128, 128), ui::PointerButton::Secondary),
              release(p.at(128, 128), ui::PointerButton::Secondary)});
  EXPECT_EQ(p.points.size(), 2u);
}

TEST(PointCurve, AZeroWidthPlotClearsTheSelection) {
  Points p = {{0, 0}, {255, 255}};
  pc::PointCurveState s;
  s.selected = 1;
  s.drag = pc::DragPhase::Dragging;
  std::pair<bool, bool> got{true, true};
  Driver d([&](ui::Ui& ui) {
    got = pc::interact(ui, ui::Response{}, ui::Rect{{10, 10}, {10, 200}}, p, s);
  });
  d.frame();
  EXPECT_EQ(got, (std::pair<bool, bool>{false, false}));
  EXPECT_EQ(s.selected, std::nullopt);
  EXPECT_EQ(s.drag, pc::DragPhase::None);
}

}  // namespace widgets_point_curve_test
}  // namespace brevanto::interface
