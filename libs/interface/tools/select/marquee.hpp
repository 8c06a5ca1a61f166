// The marquee tools' outlines while dragging (which document rectangle a drag describes
// under the marquee style and the Shift and Alt keys, and the screen points of its
// outline) and the marching ants along integer document segments.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "interface/display/canvas_state/tool_state.hpp"
#include "ui/geometry.hpp"

struct ImDrawList;

namespace brevanto::interface {
struct ToolOptions;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// A screen coordinate on the pixel centre: rounded half away from zero, plus 0.5.
float pixel_centre(float v);

// Two opposite document corners of the drag's marquee, not ordered.
std::array<std::array<double, 2>, 2> marquee_corners(const ToolOptions& o, const Drag& d,
                                                      std::array<double, 2> current);
// The whole-pixel rectangle (x0, y0, x1, y1) of a Rectangular or Elliptical Marquee drag
// once a point has left the 3-point click radius; none before, or when it is empty.
std::optional<std::array<double, 4>> marquee_preview_px(const ToolOptions& o, const Drag& d, double scale);
// The screen points of the closed outline of the marquee between corners a and b.
std::vector<ui::Vec2> marquee_ants(const ViewXform& x, Tool tool, std::array<double, 2> a, std::array<double, 2> b);

// One integer document segment (x0, y0, x1, y1), horizontal or vertical.
using Segment = std::array<std::int32_t, 4>;

// One line of the ants: from, to, white (true) or a black dash.
struct AntLine {
  ui::Vec2 a, b;
  bool white = true;
};
// The lines that draw marching ants along the segments at `time` seconds inside `clip`:
// per segment a white line, then its black dashes (4 points every 8, moving 10 points a
// second, anchored to the segment's start).
// The black dashes of one ants line from a to b: 4 points every 8, the first starting
// `offset` points before a (modulo 8).
void append_ant_dashes(std::vector<AntLine>& out, ui::Vec2 a, ui::Vec2 b, double offset);
std::vector<AntLine> ants_lines(const ViewXform& x, const std::vector<Segment>& segments, double time,
                                const ui::Rect& clip);
void marching_ants_segments(ImDrawList& painter, const ViewXform& x, const std::vector<Segment>& segments,
                            double time);

}  // namespace brevanto::interface::canvas
