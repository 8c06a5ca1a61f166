/*
 * Works out which part of the window menus and popups may cover, and makes the toolkit keep to it.
 * The geometry overload of visible_rect does the arithmetic on plain values and hands the content
 * back unchanged when it cannot trust or use the report. The context overload feeds it from the
 * last input. PopupsInWorkArea takes that result, moves it into viewport coordinates and lends it
 * to ImGui's main viewport until the scope ends.
 */
#include "interface/kit/tab_strip/work_area.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/context.hpp"

namespace brevanto::interface::work_area {

ui::Rect visible_rect(ui::Rect content, const ViewportReport& report) {
  if (report.maximized || report.fullscreen || !report.outer || !report.monitor_size) return content;
  const ui::Rect outer = *report.outer;
  const ui::Vec2 monitor = *report.monitor_size;
  // NaN fails every comparison, so the size check below would let it through; hence this separate
  // test.
  for (float v : {outer.min.x, outer.min.y, outer.max.x, outer.max.y, monitor.x, monitor.y})
    if (!std::isfinite(v)) return content;
  if (monitor.x < 1.0f || monitor.y < 1.0f) return content;
  // The top-left corner of the monitor-sized cell holding the window's centre; floor, so a
  // centre left of or above the origin falls into the cell before it.
  const ui::Vec2 shift{content.min.x - outer.min.x, content.min.y - outer.min.y};
  ui::Rect cell;
  if (const std::optional<ui::Rect>& w = report.monitor_work_area;
      w && std::isfinite(w->min.x) && std::isfinite(w->min.y) && std::isfinite(w->max.x) && std::isfinite(w->max.y) &&
      w->width() >= 1.0f && w->height() >= 1.0f) {
    cell = {w->min + shift, w->max + shift};
  } else {
    const ui::Vec2 centre = outer.center();
    // With a 1920 by 1080 monitor and a window from (2000, 400) to (2800, 1200), the centre (2400,
    // 800) gives tile (1920, 0). The shift (-2000, -400) makes the origin (-80, -400), so the cell
    // ends at y = 632 and content 800 high is cut to 632.
    const ui::Vec2 tile{monitor.x * std::floor(centre.x / monitor.x), monitor.y * std::floor(centre.y / monitor.y)};
    const ui::Vec2 origin{tile.x + shift.x, tile.y + shift.y};
    cell = {origin, {origin.x + monitor.x, origin.y + monitor.y - kBottomReserve}};
  }
  const ui::Rect candidate{{std::max(content.min.x, cell.min.x), std::max(content.min.y, cell.min.y)},
                           {std::min(content.max.x, cell.max.x), std::min(content.max.y, cell.max.y)}};
  const float w = candidate.width(), h = candidate.height();
  // Content 800 wide needs a candidate of at least 160, content 100 wide needs the full 100.
  if (w > 0.0f && h > 0.0f && w >= std::min(kMinimumSide, content.width()) &&
      h >= std::min(kMinimumSide, content.height()))
    return candidate;
  return content;
}

ui::Rect visible_rect(ui::Context& ctx) {
  const ui::InputState& in = ctx.input();
  const ui::Rect content{{0.0f, 0.0f}, in.screen_size};
  return visible_rect(content, {in.outer_rect, in.monitor_size, in.maximized, in.fullscreen, in.monitor_work_area});
}

PopupsInWorkArea::PopupsInWorkArea(ui::Context& ctx) {
  ImGuiViewport* v = ImGui::GetMainViewport();
  main_ = {{v->Pos.x, v->Pos.y}, {v->Pos.x + v->Size.x, v->Pos.y + v->Size.y}};
  work_ = {{v->WorkPos.x, v->WorkPos.y}, {v->WorkPos.x + v->WorkSize.x, v->WorkPos.y + v->WorkSize.y}};
  const ui::Rect area = visible_rect(ctx);
  // The work area in the viewport's own coordinates (the window's content starts at its
  // origin), and never beyond it.
  const ui::Rect inside{{std::max(area.min.x + main_.min.x, main_.min.x), std::max(area.min.y + main_.min.y, main_.min.y)},
                        {std::min(area.max.x + main_.min.x, main_.max.x), std::min(area.max.y + main_.min.y, main_.max.y)}};
  // Returning here leaves changed_ false, so the destructor writes nothing to the viewport.
  if (!(inside.width() > 0.0f && inside.height() > 0.0f) || inside == main_) return;
  changed_ = true;
  v->Pos = v->WorkPos = ImVec2(inside.min.x, inside.min.y);
  v->Size = v->WorkSize = ImVec2(inside.width(), inside.height());
}

PopupsInWorkArea::~PopupsInWorkArea() {
  if (!changed_) return;
  ImGuiViewport* v = ImGui::GetMainViewport();
  v->Pos = ImVec2(main_.min.x, main_.min.y);
  v->Size = ImVec2(main_.width(), main_.height());
  v->WorkPos = ImVec2(work_.min.x, work_.min.y);
  v->WorkSize = ImVec2(work_.width(), work_.height());
}

}  // namespace brevanto::interface::work_area
