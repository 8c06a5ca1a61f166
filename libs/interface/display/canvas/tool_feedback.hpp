// Marching ants along free polylines on the screen (lasso paths, the polygon lasso's rubber
// band, marquee outlines): a 1-point white line under 1-point black dashes 4 points long
// every 8, running on along the polyline and moving 10 points a second.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "interface/display/canvas/ants.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/core/state/tool.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Painter;
}  // namespace brevanto::ui

struct ImDrawList;

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas::tool_feedback {

// The dash phase in points at the frame's input time; asks for a repaint after 100 ms so
// that the ants keep moving.
double ants_phase(ui::Context& ctx);
// The lines of the ants along `points` (closed joins the last point to the first): per
// segment its white line, then its black dashes. Non-finite points are skipped.
std::vector<AntLine> ants(const std::vector<ui::Vec2>& points, bool closed, double phase);
// ants_phase, ants and the lines added to the painter.
void draw_ants(ui::Painter& painter, ui::Context& ctx, const std::vector<ui::Vec2>& points, bool closed);

// The selection-mode badge beside the pointer: what a click with the tool and modifiers
// would do to the selection (none for "replace" and for tools that make no selection), as
// the tool's module answers it (ToolModule::badge). While a gesture runs the canvas passes
// the modifiers its drag captured.
enum class Badge : std::uint8_t { Add, Subtract, Intersect };
std::optional<Badge> badge(const BrevantoApp& app, Tool tool, const Mods& m);
// The badge of the selection mode that Shift (add), Alt (subtract), both (intersect) or
// else the options bar's mode chooses; none for "replace".
std::optional<Badge> mode_badge(const BrevantoApp& app, bool shift, bool alt);
// The glyph's segments about (cx, cy) with half size r: "+", "−" or "×".
std::vector<std::array<ui::Vec2, 2>> badge_glyph(Badge b, float cx, float cy, float r);
// At the pointer, or 30 points right of and 11 below it: the segments 3 points wide in
// black at alpha 200, then 1.2 points wide in white.
void draw_badge(ImDrawList& d, Badge b, bool at_pointer, float px, float py);

}  // namespace brevanto::interface::canvas::tool_feedback
