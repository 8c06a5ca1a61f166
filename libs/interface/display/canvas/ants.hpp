// The marching ants of the canvas along integer document segments (selection outlines) and
// along screen lines: a 1-point white line under 1-point black dashes 4 points long every
// 8, moving 10 points a second.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ui/geometry.hpp"

struct ImDrawList;

namespace brevanto::interface::canvas {

struct ViewXform;

// A screen coordinate on the pixel centre: rounded half away from zero, plus 0.5.
float pixel_centre(float v);

// One integer document segment (x0, y0, x1, y1), horizontal or vertical.
using Segment = std::array<std::int32_t, 4>;

// One line of the ants: from, to, white (true) or a black dash.
struct AntLine {
  ui::Vec2 a, b;
  bool white = true;
};
// The black dashes of one ants line from a to b: 4 points every 8, the first starting
// `offset` points before a (modulo 8).
void append_ant_dashes(std::vector<AntLine>& out, ui::Vec2 a, ui::Vec2 b, double offset);
// The lines that draw marching ants along the segments at `time` seconds inside `clip`:
// per segment a white line, then its black dashes (4 points every 8, moving 10 points a
// second, anchored to the segment's start).
std::vector<AntLine> ants_lines(const ViewXform& x, const std::vector<Segment>& segments, double time,
                                const ui::Rect& clip);
void marching_ants_segments(ImDrawList& painter, const ViewXform& x, const std::vector<Segment>& segments,
                            double time);

}  // namespace brevanto::interface::canvas
