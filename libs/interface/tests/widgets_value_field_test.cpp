// Value fields driven frame by frame through injected input: arrow-key stepping and
// snapping, typing numbers and expressions, dragging, and hostile ranges and texts.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "interface/kit/widgets/value_field.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_value_field_test {

using namespace ui::driver;
using widgets::Range;

// Draws a value field through a Driver, feeds it pointer, key and text events, and checks the
// number it writes back, the text it paints and the focus it takes. Field owns the value, the
// range and the driver whose callback draws from them, so a test sends input, lets frames run and
// reads value. Its constructor runs frames first, because center() needs a rectangle; a click must
// then give focus before keys or text count. Clicking an empty spot ends editing, which applies a
// pending expression.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// One value field at the top of an otherwise empty window.
struct Field {
  float value;
  Range range;
  std::optional<std::uint32_t> decimals;
  ui::Response last;
  // The callback captures this and writes last, so a Field has to stay at its address; copying or
  // moving one would leave the callback on the old object.
  Driver d{[this](ui::Ui& ui) {
    last = widgets::value_field_box(ui, value, range, "px", decimals, 80, 24, 0);
  }};
  Field(float v, Range r, std::optional<std::uint32_t> dec = std::nullopt)
      : value(v), range(r), decimals(dec) {
    d.frame();
    d.frame();
  }
  ui::Vec2 center() const { return last.rect.center(); }
  void click() {
    d.settle(click_at(center()));
    d.pause();
  }
  void click_elsewhere() {
    d.settle(click_at({600, 400}));
    d.pause();
  }
  void key(ui::Key k, ui::Modifiers m = {}) { d.settle({key_down(k, m), key_up(k, m)}); }
  void type(std::string s) { d.settle({ui::driver::text(std::move(s))}); }
};

TEST(ValueField, ArrowKeysStepAndSnap) {
  const ui::Modifiers none, shift = ui::Modifiers::shift_only(), ctrl = ui::Modifiers::ctrl_only();
  struct Case {
    float value;
    Range range;
    ui::Modifiers mods;
    ui::Key key;
    float want;
  };
  // Ranges wider than 10 step by 1, by 10 with shift and by 0.1 with ctrl; smaller ones step by
  // 0.01, or 0.1 with shift. The result is also rounded: 12.37 plus 1 is 13.37 and becomes 13,
  // with ctrl 12.47 becomes 12.5, and 99.5 ends at the upper limit of 100.
  const Case cases[] = {
      {12.37f, {0, 100}, none, ui::Key::ArrowUp, 13.0f},
      {12.37f, {0, 100}, ctrl, ui::Key::ArrowUp, 12.5f},
      {99.5f, {0, 100}, none, ui::Key::ArrowUp, 100.0f},
      {-0.5f, {-100, 100}, none, ui::Key::ArrowDown, -2.0f},
      {50.0f, {0, 100}, shift, ui::Key::ArrowUp, 60.0f},
      {50.0f, {0, 100}, none, ui::Key::ArrowDown, 49.0f},
      {0.5f, {0, 1}, none, ui::Key::ArrowUp, 0.51f},
      {0.5f, {0, 1}, shift, ui::Key::ArrowUp, 0.6f},
      {0.5f, {0, 1}, ctrl, ui::Key::ArrowUp, 0.51f},
      {0.0f, {0, 1}, none, ui::Key::ArrowDown, 0.0f},
      // A reversed range is a small one (max - min <= 10) and limits nothing.
      {5.0f, {10, 0}, none, ui::Key::ArrowUp, 5.01f},
      {5.0f, {10, -20}, shift, ui::Key::ArrowUp, 5.1f},
  };
  for (const Case& c : cases) {
    Field f(c.value, c.range);
    f.click();
    ASSERT_EQ(f.d.ctx.focused_id(), f.last.id) << c.value;
    f.key(c.key, c.mods);
    EXPECT_FLOAT_EQ(f.value, c.want) << c.value << " in " << c.range.min << ".." << c.range.max;
    // The field keeps the focus, so the next press steps again.
    f.key(c.key, c.mods);
    EXPECT_NE(f.d.ctx.focused_id(), std::nullopt);
  }
}

TEST(ValueField, ArrowKeysWithoutFocusChangeNothing) {
  Field f(10, {0, 100});
  f.key(ui::Key::ArrowUp);
  EXPECT_EQ(f.value, 10.0f);
}

TEST(ValueField, PlainNumbersApplyAtOnceExpressionsWhenEditingEnds) {
  Field f(3, {0, 100});
  f.click();
  f.type("12");
  // Typing after a click replaces the old text: appended to the 3 it would read 312 and be limited
  // to 100.
  EXPECT_EQ(f.value, 12.0f);

  f.click_elsewhere();
  f.click();
  f.type("10+5");
  EXPECT_EQ(f.value, 12.0f);  // pending while typed
  f.d.frame();
  EXPECT_EQ(f.value, 12.0f);
  f.click_elsewhere();
  EXPECT_EQ(f.value, 15.0f);

  f.click();
  f.type("abc");
  f.click_elsewhere();
  EXPECT_EQ(f.value, 15.0f);

  // Enter ends editing and applies; Escape drops the expression.
  f.click();
  f.type("2*4");
  f.key(ui::Key::Enter);
  EXPECT_EQ(f.value, 8.0f);
  f.click();
  f.type("2*5");
  f.key(ui::Key::Escape);
  f.click_elsewhere();
  EXPECT_EQ(f.value, 8.0f);

  // A typed value beyond the range is limited to it.
  f.click();
  f.type("1e30");
  // An exponent still makes a plain number, so the limit shows before editing ends; -5*3 below
  // waits for the click and then goes from -15 to 0.
  EXPECT_EQ(f.value, 100.0f);
  f.click_elsewhere();
  f.click();
  f.type("-5*3");
  f.click_elsewhere();
  EXPECT_EQ(f.value, 0.0f);
}

TEST(ValueField, UpDropsAPendingExpressionAndStepsTheValue) {
  Field f(20, {0, 100});
  f.click();
  f.type("10+5");
  f.key(ui::Key::ArrowUp);
  // The step starts from the stored 20, not from the 15 the expression would give, which would end
  // at 16. Leaving the field afterwards must not bring the expression back.
  EXPECT_EQ(f.value, 21.0f);
  f.click_elsewhere();
  EXPECT_EQ(f.value, 21.0f);
}

TEST(ValueField, DragSpeedPerPoint) {
  struct Case {
    Range range;
    float start;
    float per_point;
  };
  for (const Case c : {Case{{0, 100}, 50, 0.5f}, Case{{0, 1}, 0.5f, 0.01f}}) {
    Field f(c.start, c.range);
    const ui::Vec2 p = f.center();
    f.d.settle({move_to(p), press(p)});
    f.d.settle({move_to(p + ui::Vec2{8, 0})});  // past the drag threshold
    // Measuring starts once the threshold is passed, so its size does not enter the result: the
    // next 10 points alone add 5 in the range 0 to 100 and 0.1 in 0 to 1.
    const float before = f.value;
    f.d.settle({move_to(p + ui::Vec2{18, 0})});
    EXPECT_NEAR(f.value - before, 10 * c.per_point, 1e-4) << c.range.max;
    f.d.settle({move_to(p + ui::Vec2{-400, 0})});
    EXPECT_EQ(f.value, c.range.min);  // never below the range
    f.d.settle({release(p + ui::Vec2{-400, 0})});
    // A drag must not end as a click that opens the text editor; focus without an active text
    // field is accepted.
    EXPECT_EQ(f.d.ctx.focused_id().has_value() && f.d.ctx.text_field_focused(), false);
  }
}

TEST(ValueField, ShowsTheFormattedValueAndTheUnit) {
  struct Case {
    float value;
    Range range;
    std::optional<std::uint32_t> decimals;
    const char* want;
  };
  // Without given decimals the wide range shows up to one and the narrow ranges up to two.
  // Trailing zeros go, so 2.54 with three decimals is not 2.540; the tie 0.125 rounds up to 0.13;
  // negative zero loses its sign.
  const Case cases[] = {{12.5f, {0, 100}, std::nullopt, "12.5"}, {3.0f, {0, 100}, std::nullopt, "3"},
                        {12.37f, {0, 100}, std::nullopt, "12.4"}, {0.125f, {0, 1}, std::nullopt, "0.13"},
                        {2.54f, {0, 100}, 3u, "2.54"}, {-0.0f, {-1, 1}, std::nullopt, "0"}};
  for (const Case& c : cases) {
    // Declared before the field so that it outlives the context that is given a pointer to it.
    ui::PaintRecorder rec;
    Field f(c.value, c.range, c.decimals);
    f.d.ctx.set_paint_recorder(&rec);
    f.d.frame();
    std::vector<std::string> texts;
    for (const auto& s : rec.shapes)
      if (s.kind == ui::Shape::Kind::Text) texts.push_back(s.text);
    EXPECT_EQ(texts, (std::vector<std::string>{c.want, "px"})) << c.value;
  }
}

TEST(ValueField, UnitDecimalsTable) {
  const std::pair<const char*, std::uint32_t> table[] = {
      {"in", 3}, {"cm", 2}, {"mm", 2}, {"pica", 2}, {"pt", 1}, {"percent", 1}, {"px", 0}, {"", 0}};
  for (auto [unit, want] : table) EXPECT_EQ(widgets::unit_decimals(unit), want) << unit;
}

TEST(ValueField, FocusFirstFieldGoesToTheFirstFieldDrawnOnly) {
  float a = 1, b = 2;
  ui::Response ra, rb;
  bool first = true;
  Driver d([&](ui::Ui& ui) {
    widgets::focus_first_field(ui.ctx(), first);
    ra = widgets::value_field_box(ui, a, {0, 10}, "", std::nullopt, 60, 24, 0);
    rb = widgets::value_field_box(ui, b, {0, 10}, "", std::nullopt, 60, 24, 0);
    widgets::focus_first_field(ui.ctx(), false);
    // The request is made in the first pass alone, so the focus checked after two frames has also
    // outlasted a pass without one.
    first = false;
  });
  d.frame();
  d.frame();
  EXPECT_EQ(d.ctx.focused_id(), ra.id);
  EXPECT_NE(d.ctx.focused_id(), rb.id);
}

// A keyed field keeps its id, and the text being typed into it, while the layout above it
// moves; a field without a key takes its id from its rectangle, so the same move loses the
// editor and the rest of the typing.
TEST(ValueField, AKeyedFieldKeepsItsIdAndEditorWhenTheLayoutMoves) {
  for (const bool keyed : {true, false}) {
    float value = 1;
    float above = 0;
    ui::Response last;
    std::vector<ui::Id> ids;
    Driver d([&](ui::Ui& ui) {
      ImGui::Dummy(ImVec2(10.0f, above));
      last = keyed ? widgets::value_field_box(ui, "##amount", value, {0, 1000}, "", 0u, 80, 24, 0)
                   : widgets::value_field_box(ui, value, {0, 1000}, "", 0u, 80, 24, 0);
      ids.push_back(last.id);
    });
    d.frame();
    d.frame();
    d.settle(click_at(last.rect.center()));
    d.pause();
    d.settle({ui::driver::text("5")});
    EXPECT_EQ(value, 5.0f) << keyed;
    above = 30;  // an earlier row grew
    // The field is drawn at its new place before the 7 arrives, so without a key its id has
    // already changed by then.
    d.frame();
    d.settle({ui::driver::text("7")});
    if (keyed) {
      EXPECT_EQ(value, 57.0f) << "the editor stayed open across the move";
      EXPECT_EQ(ids.front(), ids.back());
    } else {
      EXPECT_EQ(value, 5.0f) << "the moved field is a new one";
      EXPECT_NE(ids.front(), ids.back());
    }
  }
}

TEST(ValueField, HostileRangesValuesAndTextsStayInRangeAndNeverCrash) {
  // Unordered, infinite, reversed and single-value ranges; in the last one max - min is 6e38,
  // which overflows float to infinity.
  const Range ranges[] = {{nan, nan}, {0, nan}, {-inf, inf}, {inf, -inf}, {10, 0},
                          {5, 5},     {-3e38f, 3e38f}};
  const float values[] = {nan, inf, -inf, 5.0f, -1e30f};
  for (const Range r : ranges)
    for (const float v : values) {
      Field f(v, r);
      f.click();
      f.key(ui::Key::ArrowUp, ui::Modifiers::shift_only());
      f.type("1e38*10");
      f.type("7");
      f.click_elsewhere();
      const ui::Vec2 p = f.center();
      f.d.settle({move_to(p), press(p)});
      f.d.settle({move_to(p + ui::Vec2{300, 0})});
      f.d.settle({release(p + ui::Vec2{300, 0})});
      // NaN bounds and reversed ranges skip these limits. In an ordered range a NaN start has to
      // become a number, because NaN fails both comparisons.
      if (r.min <= r.max) {
        EXPECT_GE(f.value, r.min);
        EXPECT_LE(f.value, r.max);
      }
      if (!std::isnan(v)) {
        EXPECT_FALSE(std::isnan(f.value));
      }
    }
  // 100,000 characters typed: no value, nothing else changes.
  Field f(42, {0, 100});
  f.click();
  f.type(std::string(100000, '9'));
  f.click_elsewhere();
  EXPECT_LE(f.value, 100.0f);
  f.click();
  // Unclosed parentheses this deep could exhaust the stack of a parser that recursed once for
  // each, so getting past this line is part of the check.
  f.type(std::string(50000, '(') + "1");
  f.click_elsewhere();
  EXPECT_LE(f.value, 100.0f);
}

}  // namespace widgets_value_field_test
}  // namespace brevanto::interface
