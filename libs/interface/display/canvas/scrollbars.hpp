// The canvas scrollbars along the bottom and right edges of a view: their drags and page
// clicks move the view centre over a range that always holds the document and what is in
// view (widened for overscroll). Extents are measured along the unrotated canvas axes.
#pragma once

#include <array>

#include "interface/core/ui_state.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::canvas::scrollbars {

inline constexpr float kThickness = 12.0f;
inline constexpr float kMinThumb = 24.0f;

// One bar's numbers along its axis, in document pixels: what is in view and the range.
struct Axis {
  float view_lo = 0.0f, view_hi = 0.0f, range_lo = 0.0f, range_hi = 0.0f;
};
// The axis of a centre `c` (already mirrored), visible extent `visible` and document extent E.
Axis axis_of(float c, float visible, float extent, bool overscroll);
// The thumb's length and position (points from the bar's start) on a track.
std::array<float, 2> thumb(const Axis& a, float track);
// The centre after a click at `p` points along the bar: a page back or forward, or `c`.
float page(const Axis& a, float track, float c, float p);

// Draws and handles both bars of one view for this frame; true when the pointer is over
// a bar or a bar is dragged.
bool show(ui::Ui& ui, const ui::Rect& rect, View& v, bool flip, bool overscroll, ui::Id id, float aspect, float ppp);

}  // namespace brevanto::interface::canvas::scrollbars
