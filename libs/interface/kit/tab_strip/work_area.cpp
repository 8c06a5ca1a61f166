#include "interface/kit/tab_strip/work_area.hpp"

#include <algorithm>
#include <cmath>

#include "ui/context.hpp"

namespace brevanto::interface::work_area {

ui::Rect visible_rect(ui::Rect content, const ViewportReport& report) {
  if (report.maximized || report.fullscreen || !report.outer || !report.monitor_size) return content;
  const ui::Rect outer = *report.outer;
  const ui::Vec2 monitor = *report.monitor_size;
  for (float v : {outer.min.x, outer.min.y, outer.max.x, outer.max.y, monitor.x, monitor.y})
    if (!std::isfinite(v)) return content;
  if (monitor.x < 1.0f || monitor.y < 1.0f) return content;
  // The top-left corner of the monitor-sized cell holding the window's centre; floor, so a
  // centre left of or above the origin falls into the cell before it.
  const ui::Vec2 centre = outer.center();
  const ui::Vec2 tile{monitor.x * std::floor(centre.x / monitor.x), monitor.y * std::floor(centre.y / monitor.y)};
  const ui::Vec2 origin{tile.x + (content.min.x - outer.min.x), tile.y + (content.min.y - outer.min.y)};
  const ui::Rect cell{origin, {origin.x + monitor.x, origin.y + monitor.y - kBottomReserve}};
  const ui::Rect candidate{{std::max(content.min.x, cell.min.x), std::max(content.min.y, cell.min.y)},
                           {std::min(content.max.x, cell.max.x), std::min(content.max.y, cell.max.y)}};
  const float w = candidate.width(), h = candidate.height();
  if (w > 0.0f && h > 0.0f && w >= std::min(kMinimumSide, content.width()) &&
      h >= std::min(kMinimumSide, content.height()))
    return candidate;
  return content;
}

ui::Rect visible_rect(ui::Context& ctx) {
  const ui::InputState& in = ctx.input();
  const ui::Rect content{{0.0f, 0.0f}, in.screen_size};
  return visible_rect(content, {in.outer_rect, in.monitor_size, in.maximized, in.fullscreen});
}

}  // namespace brevanto::interface::work_area
