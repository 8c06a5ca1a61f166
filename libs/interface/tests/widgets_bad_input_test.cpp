// Hostile arguments to the shared controls: ranges and values that are NaN or infinite,
// reversed ranges, empty option lists, and 100,000-character texts. No crash, no toolkit
// assertion, and no value outside its range once a control has set it.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "interface/kit/widgets/angle_dial.hpp"
#include "interface/kit/widgets/color_count.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/numeric_expression.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_bad_input_test {

using namespace ui::driver;
// Draws a value field, a slider, an angle dial and a colour count row together for each pairing of
// a range with a starting value, then sends clicks, typing, keys, a drag and a huge wheel step.
// Each pairing gets a new driver, so no focus or edit state carries over. Afterwards the field and
// slider values are compared with their start, and the count with its fixed limits. A second test
// gives the number parsers and the dropdowns oversized or empty input.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(WidgetsBadInput, HostileRangesAndValuesNeverLeaveTheRange) {
  const std::pair<float, float> ranges[] = {{nan, nan}, {0, nan}, {-inf, inf}, {inf, -inf},
                                            {100, 0},   {5, 5},   {0, 100}};
  const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 50};
  const std::string huge(100000, '9');
  for (auto [lo, hi] : ranges)
    for (float v0 : values) {
      // Each control edits its own copy of the start value, so one control's correction can't hide
      // what another does. The count starts at 0, below its lowest allowed 2.
      float field = v0, slider = v0, angle = v0;
      std::uint32_t count = 0;
      ui::Response fr, sr;
      Driver d([&](ui::Ui& ui) {
        fr = widgets::value_field_box(ui, field, {lo, hi}, std::string(200, 'u'), std::nullopt, 80, 24, 0);
        sr = widgets::slider_with(ui, slider, {}, {lo, 0.5f}, lo, hi);
        (void)widgets::angle_dial::angle_dial_row(ui, huge, angle, {lo, hi});
        (void)widgets::color_count::color_count_row(ui, huge, count);
      });
      d.frame();
      // The responses must be filled by drawn frames before their rectangles can serve as click
      // targets.
      d.frame();
      // Interact with each: click, type a huge expression, step, drag, wheel.
      d.settle(click_at(fr.rect.center()));
      d.pause();
      d.settle({ui::driver::text(huge + "+1")});
      d.settle({key_down(ui::Key::ArrowUp, ui::Modifiers::shift_only()), key_up(ui::Key::ArrowUp)});
      // A click away from the field comes before the slider is dragged from its middle to its far
      // corner.
      d.settle(click_at({600, 460}));
      d.settle({move_to(sr.rect.center()), press(sr.rect.center()), move_to(sr.rect.max), release(sr.rect.max)});
      d.settle({ui::event::MouseWheel{{0, 1e30f}, ui::Modifiers::shift_only(), ui::event::WheelUnit::Point}});
      // False for reversed ranges and also when either limit is NaN, since comparisons with NaN
      // fail. For those ranges a changed value is checked for NaN alone.
      const bool ordered = lo <= hi;
      for (float got : {field, slider}) {
        // An untouched value may lie outside the range: 1e30 left alone in 0..100 is accepted. NaN
        // differs from itself, so the second half keeps an untouched NaN from counting as a
        // change.
        if (got != v0 && !(std::isnan(got) && std::isnan(v0))) {
          // A value the control set is a number within the range.
          EXPECT_FALSE(std::isnan(got)) << lo << ".." << hi << " from " << v0;
          if (ordered) {
            EXPECT_GE(got, lo);
            EXPECT_LE(got, hi);
          }
        }
      }
      EXPECT_GE(count, 2u);
      EXPECT_LE(count, 256u);
    }
}

TEST(WidgetsBadInput, EmptyListsAndHugeLabelsAndExpressions) {
  const std::string huge(100000, 'a');
  EXPECT_EQ(widgets::parse_num(huge), std::nullopt);
  EXPECT_EQ(numeric_expression::parse(std::string(100000, '(')), std::nullopt);
  // An even number of minus signs would work out to 1, yet the parser is expected to refuse input
  // nested this deeply.
  EXPECT_EQ(widgets::parse_num(std::string(50000, '-') + "1"), std::nullopt);
  // Neither value is among its options: the first list is empty and the second holds 0 and 1, not
  // 3.
  int a = 0, b = 3;
  std::vector<std::pair<int, std::string>> none;
  std::vector<std::pair<int, std::string>> big = {{0, huge}, {1, huge + "b"}};
  ui::Rect first;
  Driver d([&](ui::Ui& ui) {
    // Drawing moves the cursor, so the first dropdown's corner is read before it is drawn.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    (void)widgets::dropdown_with(ui, "none", a, none, true, nan);
    first = {{at.x, at.y}, {at.x + 100, at.y + 20}};
    (void)widgets::dropdown_with(ui, "big", b, big, true, inf);
  });
  d.frame();
  d.settle(click_at(first.center()));
  d.settle({ui::driver::text(huge), key_down(ui::Key::ArrowDown), key_up(ui::Key::ArrowDown)});
  d.settle({move_to({30, 60}), ui::event::MouseWheel{{0, -3}, {}, ui::event::WheelUnit::Line}});
  EXPECT_EQ(a, 0);
  // The second value may keep its foreign 3 or become one of the two options, but nothing else.
  EXPECT_TRUE(b == 3 || b == 0 || b == 1);
}

}  // namespace widgets_bad_input_test
}  // namespace brevanto::interface
