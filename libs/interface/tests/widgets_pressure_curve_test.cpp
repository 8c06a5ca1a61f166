// The pressure curve editor over a 140 x 140 plot, driven frame by frame with injected
// clicks and drags, and the stored form of its points.
#include <gtest/gtest.h>

#include <vector>

#include "base/json.hpp"
#include "engine/prefs/pressure_curve.hpp"
#include "interface/kit/widgets/pressure_curve.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_pressure_curve_test {

using namespace ui::driver;
namespace pc = pressure_curve_ui;
using Points = std::vector<pc::Point>;

// Keeps the points, the changed flag and the latest output of an editor that the driver draws each
// frame. The callback holds this, so an Editor must not be moved.
struct Editor {
  Points points = {{0, 0}, {1, 1}};
  bool changed = false;
  ui::Rect plot;
  ui::FullOutput out;
  Driver d{[this](ui::Ui& ui) {
    const ui::Vec2 at = ui.available_rect().min;
    // Works out where the editor puts its plot, 8 in from the corner of the free area. It is read
    // before the editor is drawn, and if that margin changes, every position from at() is off.
    plot = ui::Rect::from_min_size({at.x + 8.0f, at.y + 8.0f}, {pc::plot_size, pc::plot_size});
    pc::editor(ui, {{35, 35, 38, 255}, {52, 52, 57, 255}, {150, 150, 158, 255}, {139, 124, 246, 255}}, points,
               changed);
  }};
  // One frame must run first: until then plot is empty for at() and out has no labels for
  // button().
  Editor() { out = d.frame(); }
  ui::Vec2 at(float in, float outp) const { return pc::to_screen(plot, {in, outp}); }
  void click(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
    d.pause();
    d.frame({move_to(p)});
    d.frame({press(p, b)});
    // Keeps the last frame's output, so that the next button() call looks up positions in the
    // current layout.
    out = d.settle({release(p, b)}).back();
  }
  void drag(ui::Vec2 from, ui::Vec2 to) {
    d.pause();
    d.frame({move_to(from)});
    d.frame({press(from)});
    // Moves in four equal steps. The product with i is a float before the division by 4, so no
    // step is cut to a whole number.
    for (int i = 1; i <= 4; ++i) d.frame({move_to({from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4})});
    out = d.settle({release(to)}).back();
  }
  // Finds the button by its accessibility label and clicks its centre. An unknown label records a
  // failure, and the test goes on.
  void button(std::string_view label) {
    for (const ui::AccessNode& n : out.accessibility)
      if (n.label == label) return click(n.rect.center());
    ADD_FAILURE() << "no button " << label;
  }
};

TEST(PressureCurveEditor, AClickAddsAPointAtTheEndAndTheCurveBendsThroughIt) {
  Editor e;
  e.click(e.at(0.25f, 0.75f));
  ASSERT_TRUE(e.changed);
  ASSERT_EQ(e.points.size(), 3u);
  EXPECT_NEAR(e.points[2][0], 0.25f, 0.01f);  // appended, not sorted in
  EXPECT_NEAR(e.points[2][1], 0.75f, 0.01f);
  std::vector<prefs::PressurePoint> kept(e.points.begin(), e.points.end());
  // The new point stands last in the list although its input is the middle one, and the curve
  // built from that list must still pass through it.
  EXPECT_NEAR(prefs::PressureCurve::create(kept).eval(e.points[2][0]), e.points[2][1], 1e-5f);
  // Within 8 points of a point: nothing is added.
  e.changed = false;
  // An offset of 5 both ways is a distance of about 7.1, just inside the 8.
  e.click({e.at(0.25f, 0.75f).x + 5.0f, e.at(0.25f, 0.75f).y + 5.0f});
  EXPECT_FALSE(e.changed);
  EXPECT_EQ(e.points.size(), 3u);
}

TEST(PressureCurveEditor, TheLimitsOfSixteenAndTwoPointsHold) {
  Editor e;
  // Adds 14 points with inputs from 0.05 to 0.83, which makes 16 with the two end points.
  for (int i = 0; i < 14; ++i) e.points.push_back({0.05f + 0.06f * i, 0.5f});
  e.changed = false;
  // The click is 0.45 of the plot height, or 63 points, below the row at 0.5. Only the full list
  // can be the reason that nothing is added, not a point close by.
  e.click(e.at(0.5f, 0.05f));  // a 16-point list takes no more
  EXPECT_FALSE(e.changed);
  EXPECT_EQ(e.points.size(), 16u);
  e.points = {{0, 0}, {1, 1}};
  e.click(e.at(0, 0), ui::PointerButton::Secondary);  // two points: none removed
  EXPECT_EQ(e.points.size(), 2u);
  e.points = {{0, 0}, {0.5f, 0.2f}, {1, 1}};
  e.click(e.at(0.5f, 0.2f), ui::PointerButton::Secondary);
  EXPECT_TRUE(e.changed);
  EXPECT_EQ(e.points, (Points{{0, 0}, {1, 1}}));
}

TEST(PressureCurveEditor, DragsPinAtTheBorderAndMayPassTheNeighbours) {
  Editor e;
  e.button("Soft");
  ASSERT_EQ(e.points, (Points{{0, 0}, {0.3f, 0.6f}, {1, 1}}));
  e.changed = false;
  // Screen y grows downwards, so this target lies beyond the right and upper borders, and both
  // coordinates must pin to 1.
  e.drag(e.at(0.3f, 0.6f), {e.plot.max.x + 40.0f, e.plot.min.y - 40.0f});
  EXPECT_TRUE(e.changed);
  EXPECT_EQ(e.points[1], (pc::Point{1, 1}));
  e.drag(e.at(0, 0), e.at(0.7f, 0.1f));  // the first point past the middle one
  EXPECT_NEAR(e.points[0][0], 0.7f, 0.01f);
  EXPECT_NEAR(e.points[0][1], 0.1f, 0.01f);
  std::vector<prefs::PressurePoint> kept(e.points.begin(), e.points.end());
  const prefs::PressureCurve c = prefs::PressureCurve::create(kept);
  // Samples the curve at 65 inputs: even with two points at input 1 and a list out of order, the
  // output must never fall as the input rises.
  for (int i = 1; i <= 64; ++i) EXPECT_GE(c.eval(i / 64.0f), c.eval((i - 1) / 64.0f));
  e.button("Hard");
  EXPECT_EQ(e.points, (Points{{0, 0}, {0.6f, 0.3f}, {1, 1}}));
  e.button("Linear");
  EXPECT_EQ(e.points, (Points{{0, 0}, {1, 1}}));
}

TEST(PressureCurveEditor, StoredValuesHaveTwoDecimalsAndBadValuesStartFromTheIdentity) {
  EXPECT_EQ(json::write_compact(pc::stored({{0.333f, 0.5f}, {1, 1}})), "[[0.33,0.5],[1.0,1.0]]");
  // 0.125 rounds up to 0.13, while 1.5 and -2 are brought into the range 0 to 1 before they are
  // written.
  EXPECT_EQ(json::write_compact(pc::stored({{0.125f, 1.5f}, {-2, 0.876f}})), "[[0.13,1.0],[0.0,0.88]]");
  const Points identity{{0, 0}, {1, 1}};
  // These are values that are no list, lists with fewer than two points, a pair that lacks a
  // number and a coordinate held as a string. One bad pair rejects the whole list, even when the
  // other pair is good.
  for (const char* text : {"null", "5", "[]", "[[0.5,0.5]]", "[[0,0],[1]]", "[[0,0],[\"1\",1]]"}) {
    const json::Value v = *json::parse(text);
    EXPECT_EQ(pc::points_of(&v), identity) << text;
  }
  EXPECT_EQ(pc::points_of(nullptr), identity);
  // Reading keeps the stored order and does not sort by input, in line with the editor, which
  // appends new points.
  const json::Value v = *json::parse("[[0.2,0.4],[1,0.9],[0,0]]");
  EXPECT_EQ(pc::points_of(&v), (Points{{0.2f, 0.4f}, {1, 0.9f}, {0, 0}}));
}

}  // namespace widgets_pressure_curve_test
}  // namespace brevanto::interface
