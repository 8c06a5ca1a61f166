// The six shape tools (Rectangle, Ellipse, Triangle, Polygon, Line and Custom Shape): one
// pointer drag becomes one new shape layer through "shape.create". The preview drawn while
// the button is held and the committed shape come from the same `shape_geometry`, so they
// never differ. A click without a drag opens the Create Shape dialog (shape_dialog.hpp) for
// the Rectangle, Ellipse, Triangle and Polygon tools instead.
//
// Geometry objects, by tool ("rect" is [x, y, w, h] in document pixels, rounded half away
// from zero): {"kind": "rect"} or {"kind": "roundedRect", "radii": [r, r, r, r]} when the
// corner radius is above 0; {"kind": "ellipse"}; {"kind": "polygon", "sides": 3} for the
// triangle and max(sides, 3) for the polygon; {"kind": "line", "from", "to", "weight":
// max(weight, 1)} for the line (not rounded; a weight that is not finite is null).
#pragma once

#include <array>
#include <optional>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/tool_options.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Painter;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {
struct ViewXform;
}

namespace brevanto::interface::shape_tools {

using Pt = std::array<double, 2>;

// Whether the tool is one of the six shape tools.
bool is_shape_tool(Tool t);

// The shape a drag from `press` to `current` makes with the tool: Shift squares the box
// (or snaps a line to 45 degrees), Alt draws it from its centre. None when a side is under
// 1 pixel after rounding, a line is shorter than 1 pixel, or the tool makes no shape.
std::optional<json::Value> shape_geometry(const ToolOptions& o, Tool tool, const canvas::Mods& m, Pt press,
                                          Pt current);

// The stroke of new shapes: null when the stroke width is not above 0; otherwise the
// stroke options' parameters with "width" (null when not finite) and "color" (the
// background colour).
json::Value stroke_param(const BrevantoApp& app);
// The fill of new shapes: the foreground colour as [r, g, b, a] while "Fill" is on, null
// otherwise.
json::Value fill_param(const BrevantoApp& app);

// Runs "shape.create" with the geometry and the tools' fill and stroke ("fill" and
// "stroke" replaced); the command's result.
CommandResult create_shape(BrevantoApp& app, json::Value geometry);

// The end of a shape drag from `press` to `end`: the shape made, the custom shape placed
// through the shapes panel, or nothing for a shape too small. A refusal is the status
// error.
void finish_shape(BrevantoApp& app, Tool tool, Pt press, Pt end, const canvas::Mods& m);

// Whether a gesture is a click: no recorded position farther than 3 / max(zoom, 0.01)
// document pixels from the press.
bool is_click(const BrevantoApp& app, const canvas::Drag& d);

// The gesture's end as the canvas hands it over: a click opens the Create Shape dialog
// (when the tool has one), anything else finishes the shape.
void finish_gesture(BrevantoApp& app, const canvas::Drag& d);

// The shape a drag would make, in screen points: the path through the view, the tools' fill
// (the foreground colour) and stroke (the background colour, its width times the view's
// scale).
vector::ShapeLayer preview_shape(const BrevantoApp& app, const vector::Path& doc_path, const canvas::ViewXform& x);

// The live preview of a drag: the shape the release would make rendered as its layer will
// look, and its outline in two tones over the accent colour.
void draw_shape_preview(BrevantoApp& app, ui::Painter& p, ui::Context& ctx, const canvas::ViewXform& x, Tool tool,
                        Pt press, Pt current, const canvas::Mods& m, ui::Color32 accent);

}  // namespace brevanto::interface::shape_tools
