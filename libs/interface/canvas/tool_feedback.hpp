// Marching ants along free polylines on the screen (lasso paths, the polygon lasso's rubber
// band, marquee outlines): a 1-point white line under 1-point black dashes 4 points long
// every 8, running on along the polyline and moving 10 points a second.
#pragma once

#include <vector>

#include "interface/canvas/marquee.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Painter;
}  // namespace brevanto::ui

namespace brevanto::interface::canvas::tool_feedback {

// The dash phase in points at the frame's input time; asks for a repaint after 100 ms so
// that the ants keep moving.
double ants_phase(ui::Context& ctx);
// The lines of the ants along `points` (closed joins the last point to the first): per
// segment its white line, then its black dashes. Non-finite points are skipped.
std::vector<AntLine> ants(const std::vector<ui::Vec2>& points, bool closed, double phase);
// ants_phase, ants and the lines added to the painter.
void draw_ants(ui::Painter& painter, ui::Context& ctx, const std::vector<ui::Vec2>& points, bool closed);

}  // namespace brevanto::interface::canvas::tool_feedback
