// The deciders the press handling asks before a gesture starts, and the drag step. Which
// tool an event belongs to (event_tool), whether a Cmd-press with a selection tool moves
// the layer (command_moves_layer), what a drag that starts at a point does to the
// selection (selection_drag_kind), whether the engine refuses a hidden target
// (hidden_target), and tool_move, which grows the Drag by one point. The snapping, move
// lock and lasso code asks the same functions, so that all of them agree on a press.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

// The tool that receives a canvas event: the frame's temporary tool, else the current
// tool unless Cmd turns it into the Move Tool.
Tool event_tool(const BrevantoApp& app, const Mods& m);
// Whether Cmd keeps the tool (the selection, crop, type, view, pen, shape and slice tools
// and the Move Tool itself), also while a free transform is open.
bool cmd_keeps_tool(const BrevantoApp& app, Tool t);
// A polygonal lasso is being built: it has placed at least one point.
bool polygon_in_progress(const BrevantoApp& app);
bool command_moves_layer(const BrevantoApp& app, Tool t, const Mods& m, double x, double y);
DragKind selection_drag_kind(const BrevantoApp& app, Tool t, std::array<double, 2> p, const Mods& m);
std::optional<std::string> hidden_target(const BrevantoApp& app, Tool t);

// The selection mode for the modifiers: Shift adds, Alt subtracts, both intersect, else
// the options bar's; subtract and intersect become "replace" without a selection.
std::string_view selection_mode(const BrevantoApp& app, const Mods& m);

// The integer offset of the active document's live floating selection (a current one,
// float_cmds::current), none without one.
std::optional<std::array<std::int32_t, 2>> live_floating(const BrevantoApp& app);
// The selection coverage of the active document at a pixel (0 without a selection).
float coverage_at(const BrevantoApp& app, double x, double y);
// The view scale of the active document: zoom over the window's pixels per point.
double view_scale(const BrevantoApp& app);

// The drag step of a drag event that no handler took.
void tool_move(BrevantoApp& app, const Mods& m, double x, double y, float pressure);

// [a, b], a point of a command's parameters, built element by element (g++ 12 misreads the
// two-element initialiser list).
json::Value point_param(double a, double b);

// The painting and retouching tools that keep their Shift-line start and leave a stroke end.
bool is_stroke_tool(Tool t);
// The freehand tools, whose every pointer movement of a frame is a drag event of its own.
bool is_freehand_tool(Tool t);

}  // namespace brevanto::interface::canvas
