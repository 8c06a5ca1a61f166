// The tab strip's arithmetic: usable rectangles, shortened labels, the drag zone around
// the strip, the slot a pointer falls into and where a released tab goes, the insertion
// marker; and the shortening of labels with an ellipsis.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "interface/kit/tab_strip/strip_geometry.hpp"

namespace brevanto::interface::tab_strip {
namespace {

TEST(TabStripGeometry, UsableRectanglesAreFiniteAndOfSaneSize) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const std::pair<ui::Rect, bool> cases[] = {
      {{{0, 0}, {10, 10}}, true},        {{{0, 0}, {0, 10}}, false},         {{{0, 0}, {10, 0}}, false},
      {{{5, 0}, {4, 10}}, false},        {{{0, 0}, {1.0e6f, 1}}, true},      {{{0, 0}, {1.0e6f + 64, 1}}, false},
      {{{nan, 0}, {10, 10}}, false},     {{{0, 0}, {inf, 10}}, false},       {{{-inf, 0}, {10, 10}}, false},
  };
  for (const auto& [r, want] : cases) EXPECT_EQ(usable(r), want) << r.min.x << " " << r.max.x;
}

TEST(TabStripGeometry, ALabelCountsAsShortenedOnlyWhenCutAndFillingItsTab) {
  struct Case {
    float natural, shortened, tab;
    bool want;
  };
  // Pill style: 20 points added, 20/3 of label space.
  const Case cases[] = {
      {80.0f, 60.0f, 80.0f, false},   // the whole label fits
      {100.0f, 60.0f, 67.0f, true},   // cut, and the cut text fills the tab
      {100.0f, 60.0f, 80.0f, false},  // shorter text but room left: not shortened
      {80.5f, 60.0f, 66.0f, false},   // natural exactly shown + added + 0.5
      {80.6f, 60.0f, 66.0f, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(label_shortened(c.natural, c.shortened, 20.0f, 20.0f / 3.0f, c.tab), c.want) << c.natural << " " << c.tab;
}

TEST(TabStripGeometry, TheDragZoneReaches24PointsSidewaysAndOneHeightUpAndDown) {
  const ui::Rect strip{{100, 50}, {300, 72}};  // 22 high
  const std::pair<ui::Vec2, bool> cases[] = {
      {{76, 60}, true},  {{75, 60}, false}, {{324, 60}, true}, {{325, 60}, false},
      {{200, 28}, true}, {{200, 27.9f}, false}, {{200, 94}, true}, {{200, 94.1f}, false},
  };
  for (const auto& [p, want] : cases) EXPECT_EQ(in_drag_zone(strip, p), want) << p.x << "," << p.y;
}

TEST(TabStripGeometry, AReleasedTabGoesBeforeTheTabAtItsSlot) {
  // Tabs 2, 3, 4 of six shown (0, 1 and 5 left out), 40 points each from x = 0.
  const std::vector<std::pair<std::size_t, ui::Rect>> some{
      {2, {{0, 0}, {40, 20}}}, {3, {{40, 0}, {80, 20}}}, {4, {{80, 0}, {120, 20}}}};
  struct Case {
    float x;
    std::size_t labels;
    std::size_t slot;
    std::optional<std::size_t> before;
  };
  const Case cases[] = {
      {5, 6, 0, 2}, {20, 6, 0, 2},  {20.1f, 6, 1, 3}, {70, 6, 2, 4},
      {119, 6, 3, 5},                 // right of every centre with a tab left out after: that tab
      {119, 5, 3, std::nullopt},      // every tab after shown: the end of the row
  };
  for (const Case& c : cases) {
    const std::size_t s = slot(some, c.x);
    EXPECT_EQ(s, c.slot) << c.x;
    EXPECT_EQ(insert_before(some, s, c.labels), c.before) << c.x;
  }
  EXPECT_EQ(insert_before({}, 0, 3), std::nullopt);
}

TEST(TabStripGeometry, TheInsertionMarkerStandsAtTheSlotsEdge) {
  const std::vector<std::pair<std::size_t, ui::Rect>> row{{0, {{10, 0}, {50, 24}}}, {1, {{50, 0}, {90, 24}}}};
  EXPECT_EQ(insertion_marker(row, 0), (ui::Rect{{9, 2}, {11, 22}}));
  EXPECT_EQ(insertion_marker(row, 1), (ui::Rect{{49, 2}, {51, 22}}));
  EXPECT_EQ(insertion_marker(row, 2), (ui::Rect{{89, 2}, {91, 22}})) << "past the end: the last tab's right edge";
  EXPECT_EQ(insertion_marker({}, 0), std::nullopt);
}

}  // namespace
}  // namespace brevanto::interface::tab_strip
