// The visible rectangle that keeps popups on the monitor: the identities (maximized, full
// screen, a report without sizes), the bottom reserve, a second monitor, the minimum side
// and negative coordinates.
#include <gtest/gtest.h>

#include <limits>

#include "interface/kit/tab_strip/work_area.hpp"

namespace brevanto::interface::work_area {
namespace {

TEST(WorkArea, VisibleRectKeepsPopupsOnTheWindowsMonitor) {
  const ui::Rect content{{0, 0}, {1200, 900}};
  const ui::Vec2 monitor{1920, 1080};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    ViewportReport report;
    ui::Rect content;
    ui::Rect want;
  };
  const Case cases[] = {
      {"maximized: the whole content", {ui::Rect{{100, 300}, {1300, 1200}}, monitor, true, false}, content, content},
      {"full screen", {ui::Rect{{100, 300}, {1300, 1200}}, monitor, false, true}, content, content},
      {"no monitor size", {ui::Rect{{100, 300}, {1300, 1200}}, std::nullopt}, content, content},
      {"no outer rectangle", {std::nullopt, monitor}, content, content},
      {"a monitor below one point", {ui::Rect{{0, 0}, {1200, 900}}, ui::Vec2{0.5f, 1080}}, content, content},
      {"a value that is not finite", {ui::Rect{{nan, 0}, {1200, 900}}, monitor}, content, content},
      // Wholly on one monitor, 300 down: the content less what lies below 1080 - 48.
      {"the bottom reserve", {ui::Rect{{100, 300}, {1300, 1200}}, monitor}, content, ui::Rect{{0, 0}, {1200, 732}}},
      // Centre on the second monitor to the right: the part of the content on it.
      {"a second monitor", {ui::Rect{{1500, 0}, {2700, 900}}, monitor}, content, ui::Rect{{420, 0}, {1200, 900}}},
      // Centre on the second monitor: the part of the content from that monitor's left edge.
      {"the centre's monitor", {ui::Rect{{1820, 0}, {3020, 900}}, monitor}, content, ui::Rect{{100, 0}, {1200, 900}}},
      {"narrower than 160 on a narrow monitor", {ui::Rect{{0, 0}, {1200, 900}}, ui::Vec2{100, 1080}}, content, content},
      // Left of the origin: floor puts the centre into the cell at -1920.
      {"negative coordinates", {ui::Rect{{-1300, 0}, {-100, 900}}, monitor}, content, ui::Rect{{0, 0}, {1200, 900}}},
      {"negative, across the edge", {ui::Rect{{-1000, 0}, {200, 900}}, monitor}, content, ui::Rect{{0, 0}, {1000, 900}}},
      // The monitor's work area as the window system reports it: no bottom guessed away. A
      // window framed at (0, 27) on a 1280 x 800 monitor without a panel keeps its whole
      // 773-point content; one with a 30-point panel at the bottom loses what lies under it.
      {"the reported work area, no panel", {ui::Rect{{0, 27}, {1280, 800}}, ui::Vec2{1280, 800}, false, false,
                                            ui::Rect{{0, 0}, {1280, 800}}},
       ui::Rect{{0, 0}, {1280, 773}}, ui::Rect{{0, 0}, {1280, 773}}},
      {"the reported work area, a bottom panel", {ui::Rect{{0, 27}, {1280, 800}}, ui::Vec2{1280, 800}, false, false,
                                                  ui::Rect{{0, 0}, {1280, 770}}},
       ui::Rect{{0, 0}, {1280, 773}}, ui::Rect{{0, 0}, {1280, 743}}},
      {"the reported work area, a left panel", {ui::Rect{{0, 0}, {1200, 900}}, monitor, false, false,
                                                ui::Rect{{64, 0}, {1920, 1080}}},
       content, ui::Rect{{64, 0}, {1200, 900}}},
      {"a reported work area that is not finite", {ui::Rect{{100, 300}, {1300, 1200}}, monitor, false, false,
                                                   ui::Rect{{0, 0}, {nan, 1080}}},
       content, ui::Rect{{0, 0}, {1200, 732}}},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_rect(c.content, c.report), c.want) << c.what;
  // A small content keeps a candidate as small as itself.
  const ui::Rect small{{0, 0}, {120, 100}};
  EXPECT_EQ(visible_rect(small, {ui::Rect{{0, 0}, {120, 100}}, monitor}), small);
}

}  // namespace
}  // namespace brevanto::interface::work_area
