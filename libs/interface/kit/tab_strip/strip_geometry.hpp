// The arithmetic of a row of tabs that needs no toolkit: whether a tab's rectangle can be
// used, whether its label was shortened, the zone a dragged tab may leave the row through,
// and where a tab released in that zone goes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "ui/geometry.hpp"

namespace brevanto::interface::tab_strip {

// A dragged tab stays in its row while the pointer is within this many points left or
// right of the strip, and within one strip height above or below it.
inline constexpr float kDragMarginX = 24.0f;

// All four coordinates finite, width and height above 0 and at most 1,000,000 points.
bool usable(ui::Rect r);

// The label counts as shortened when its natural width (label plus `added`) is more than
// the shortened text's width plus `added` plus 0.5, and the shortened text plus
// `label_space` fills the tab to within 0.5 points.
bool label_shortened(float natural, float shortened_width, float added, float label_space, float tab_width);

// The strip widened by kDragMarginX left and right and by its height above and below;
// edges count as inside.
bool in_drag_zone(ui::Rect strip, ui::Vec2 pointer);

// The tabs shown, left to right: the tab index and its rectangle.
using Shown = std::span<const std::pair<std::size_t, ui::Rect>>;

// The number of shown tabs whose horizontal centre lies strictly left of x.
std::size_t slot(Shown rects, float x);

// Where a tab released at `slot` goes: before the shown tab at the slot; past the last
// shown tab, before the tab after it when that is one of the `labels` tabs (a tab left out
// of the row), else to the end of the row (none).
std::optional<std::size_t> insert_before(Shown rects, std::size_t slot, std::size_t labels);

// The insertion marker while a tab is dragged over the row: 2 points wide, at the left
// edge of the shown tab at the slot (the right edge of the last when the slot is past the
// end), 2 points in from its top and bottom. None without shown tabs.
std::optional<ui::Rect> insertion_marker(Shown rects, std::size_t slot);

}  // namespace brevanto::interface::tab_strip
