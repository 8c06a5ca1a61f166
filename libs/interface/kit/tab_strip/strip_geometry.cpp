/*
 * Decides from plain numbers whether a tab can be painted, whether its label was cut and where a
 * dragged tab lands. For a drop, slot turns the pointer's x into a position in the shown row,
 * which insert_before turns into a tab index and insertion_marker into a rectangle. The functions
 * keep no state.
 */
#include "interface/kit/tab_strip/strip_geometry.hpp"

#include <cmath>

namespace brevanto::interface::tab_strip {

bool usable(ui::Rect r) {
  for (float v : {r.min.x, r.min.y, r.max.x, r.max.y})
    if (!std::isfinite(v)) return false;
  const float w = r.width(), h = r.height();
  return w > 0.0f && h > 0.0f && w <= 1.0e6f && h <= 1.0e6f;
}

bool label_shortened(float natural, float shortened_width, float added, float label_space, float tab_width) {
  return natural > shortened_width + added + 0.5f && shortened_width + label_space >= tab_width - 0.5f;
}

bool in_drag_zone(ui::Rect strip, ui::Vec2 p) {
  const float h = strip.height();
  return p.x >= strip.min.x - kDragMarginX && p.x <= strip.max.x + kDragMarginX && p.y >= strip.min.y - h &&
         p.y <= strip.max.y + h;
}

std::size_t slot(Shown rects, float x) {
  std::size_t n = 0;
  for (const auto& [index, r] : rects)
    if (r.center().x < x) ++n;
  return n;
}

std::optional<std::size_t> insert_before(Shown rects, std::size_t at, std::size_t labels) {
  if (at < rects.size()) return rects[at].first;
  if (rects.empty()) return std::nullopt;
  const std::size_t next = rects.back().first + 1;
  // With tabs 0, 1 and 2 shown out of 5 labels, a drop past the end gives 3, so the tab lands
  // before the first one left out.
  if (next < labels) return next;
  return std::nullopt;
}

std::optional<ui::Rect> insertion_marker(Shown rects, std::size_t at) {
  if (rects.empty()) return std::nullopt;
  const bool past = at >= rects.size();
  const ui::Rect& r = past ? rects.back().second : rects[at].second;
  const float x = past ? r.max.x : r.min.x;
  return ui::Rect{{x - 1.0f, r.min.y + 2.0f}, {x + 1.0f, r.max.y - 2.0f}};
}

}  // namespace brevanto::interface::tab_strip
