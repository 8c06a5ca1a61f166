/*
 * Renders the drag's new points with the paint stroke renderer and writes the resulting coverage
 * as bytes into the trail's grid. The renderer stays in the trail, so stroke state carries over
 * between calls and t.fed marks where the next one resumes. The rectangles changed by the stroke
 * and by its tail preview select the cells to recompute, and those cells are then added to the
 * trail's dirty rectangle.
 */
#include "interface/tools/retouch/healing_trail.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/stroke_trail.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "paint/render/stroke_renderer.hpp"

namespace brevanto::interface::canvas::healing_trail {

namespace {

constexpr double kFar = 10'000'000.0;

// round(255 * clamp(c, 0, 1)), halves away from zero; 0 for a coverage that is not finite.
std::uint8_t cell_byte(float c) {
  // std::clamp hands a NaN back unchanged and lround has no defined result for it, so it is caught
  // first. A coverage of 0.5 gives 127.5, stored as 128.
  if (!std::isfinite(c)) return 0;
  return static_cast<std::uint8_t>(std::lround(255.0 * std::clamp(static_cast<double>(c), 0.0, 1.0)));
}

}  // namespace

void feed(BrevantoApp& app, stroke_trail::Trail& t, const Drag& d) {
  const std::size_t n = d.points.size();
  if (t.healing && t.fed >= n) return;
  if (!t.healing) {
    // The brush is read once, so a change of brush settings during the drag leaves this trail as
    // it began.
    const brush::BrushSettings settings =
        retouch_cmds::stroke_brush(brush_state(*app.session).brush, json::Value(json::Object{}));
    t.healing = std::make_shared<paint::render::StrokeRenderer>(settings, std::nullopt, 1.0f);
  }
  paint::render::StrokeRenderer& r = *t.healing;
  std::vector<paint::StrokePoint> samples;
  for (std::size_t i = std::min(t.fed, n); i < n; ++i) {
    const auto& p = d.points[i];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || std::abs(p[0]) >= kFar ||
        std::abs(p[1]) >= kFar)
      continue;
    samples.push_back({p[0], p[1], static_cast<float>(p[2]), 0.0f, 0.0f, 0.0f, 0.0, 1.0f});
  }
  // Left-out points count as fed too, so they are not examined again.
  t.fed = n;
  r.push(samples);
  Rect area = r.take_dirty_rect();
  std::optional<paint::render::StrokeRenderer> tail = r.tail_preview();
  if (tail) {
    const Rect more = tail->take_dirty_rect();
    if (!more.is_empty()) area = area.is_empty() ? more : Rect::union_(area, more);
  }
  if (area.is_empty()) return;
  const double s = t.scale;
  // Cells are half-open: at scale 4, pixels 5 to 9 give floor(1.25) = 1 and ceil(2.25) = 3, so
  // cells 1 and 2.
  const auto first = [&](std::int32_t v) { return static_cast<std::int64_t>(std::max(0.0, std::floor(v / s))); };
  const auto last = [&](std::int32_t v, std::uint32_t count) {
    return static_cast<std::int64_t>(std::min(static_cast<double>(count), std::ceil(v / s)));
  };
  const std::int64_t cx0 = first(area.x0), cy0 = first(area.y0);
  const std::int64_t cx1 = last(area.x1, t.cols), cy1 = last(area.y1, t.rows);
  if (cx0 >= cx1 || cy0 >= cy1) return;
  for (std::int64_t cy = cy0; cy < cy1; ++cy)
    for (std::int64_t cx = cx0; cx < cx1; ++cx) {
      const auto px = static_cast<std::int32_t>(std::floor((static_cast<double>(cx) + 0.5) * s));
      const auto py = static_cast<std::int32_t>(std::floor((static_cast<double>(cy) + 0.5) * s));
      float c = r.coverage_at(px, py);
      // The larger coverage wins, so the tail does not add to the stroke where they overlap.
      if (tail) c = std::max(c, tail->coverage_at(px, py));
      const std::size_t at = static_cast<std::size_t>(cy) * t.cols + static_cast<std::size_t>(cx);
      if (at < t.grid.size()) t.grid[at] = cell_byte(c);
    }
  const std::array<std::uint32_t, 4> cells{static_cast<std::uint32_t>(cx0), static_cast<std::uint32_t>(cy0),
                                           static_cast<std::uint32_t>(cx1), static_cast<std::uint32_t>(cy1)};
  // A pending rectangle is widened, not replaced, so cells changed by earlier calls stay marked.
  if (t.is_dirty)
    t.dirty = {std::min(t.dirty[0], cells[0]), std::min(t.dirty[1], cells[1]), std::max(t.dirty[2], cells[2]),
               std::max(t.dirty[3], cells[3])};
  else
    t.dirty = cells;
  t.is_dirty = true;
}

}  // namespace brevanto::interface::canvas::healing_trail
