// The turn cursor that the canvas and Free Transform show beside a frame's corner: a curved
// double arrow across a direction, centred at the pointer.
#pragma once

#include "ui/geometry.hpp"

struct ImDrawList;

namespace brevanto::interface::canvas {

// Draws the cursor at `p` across the direction `dir` (radians, from the frame towards the
// pointer).
void draw_turn_cursor(ImDrawList& d, ui::Vec2 p, float dir);

}  // namespace brevanto::interface::canvas
