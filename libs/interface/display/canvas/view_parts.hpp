// The canvas view's own parts of a canvas state being made: the tablet's stylus feed and the
// pen that reads it, and the slots of the view's own drawing (the live stroke's preview, the
// mode rendering, the drag preview, the snap guides, the canvas menus and the layer edges).
// The canvas's features (program/canvas_rows.cpp) put them in first, before the other
// floors' slots, so that a feature may wrap one of them.
#pragma once

namespace brevanto::interface::canvas {

struct CanvasState;

void install_view_parts(CanvasState& cs);

}  // namespace brevanto::interface::canvas
