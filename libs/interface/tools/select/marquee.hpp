// The marquee tools' outlines while dragging (which document rectangle a drag describes
// under the marquee style and the Shift and Alt keys, and the screen points of its
// outline); the canvas draws them with its marching ants (display/canvas/ants.hpp).
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "interface/display/canvas/ants.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "ui/geometry.hpp"

namespace brevanto::interface {
struct ToolOptions;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// Two opposite document corners of the drag's marquee, not ordered.
std::array<std::array<double, 2>, 2> marquee_corners(const ToolOptions& o, const Drag& d,
                                                      std::array<double, 2> current);
// The whole-pixel rectangle (x0, y0, x1, y1) of a Rectangular or Elliptical Marquee drag
// once a point has left the 3-point click radius; none before, or when it is empty.
std::optional<std::array<double, 4>> marquee_preview_px(const ToolOptions& o, const Drag& d, double scale);
// The screen points of the closed outline of the marquee between corners a and b.
std::vector<ui::Vec2> marquee_ants(const ViewXform& x, Tool tool, std::array<double, 2> a, std::array<double, 2> b);

}  // namespace brevanto::interface::canvas
