// The Pen Tool: a Bezier path drawn anchor by anchor on the canvas. The path under
// construction is the PenPath in CanvasState::popups.pen; nothing in the document changes
// while it is drawn, and the vector overlay shows it. Committing it sends one command
// through BrevantoApp::run: "path.set" with {"name": "work", "path": {"subpaths": [the
// subpath]}}, which replaces the work path (Shape mode and a targeted vector mask need
// commands that are not in the program; such a commit is refused on the status line).
// Hit distances are screen points: the anchor radius 6, the close-drag threshold 2.
#pragma once

#include "interface/display/canvas_state/popup_records.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "vector/edit.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::canvas::pen_tool {

// A press: starts a path, closes it on the first anchor (with two or more anchors),
// retracts the newest anchor's outgoing handle when pressed on it, else adds an anchor.
void pen_down(BrevantoApp& app, double x, double y);
// An Alt press: takes the newest anchor's outgoing handle when the press is nearer to it
// than to the anchor and within the radius; false (nothing changed) otherwise.
bool pen_grab_handle(BrevantoApp& app, double x, double y);
// Alt during a drag: from now on only the outgoing handle follows the pointer.
void pen_break_handle(BrevantoApp& app);
// A drag to (x, y): the newest anchor's outgoing handle, and its mirrored incoming one
// unless the pair is broken.
void pen_drag(BrevantoApp& app, double x, double y);
// The release: a path whose newest anchor lies exactly on its first (three anchors or
// more) is committed closed; a click there (no drag) adds no handles.
void pen_up(BrevantoApp& app);
// Backspace / Undo while drawing: drops the newest anchor; true when one was dropped.
bool pen_undo_last_point(BrevantoApp& app);
// Enter: commits the path (nothing when there is none).
void pen_commit(BrevantoApp& app, bool closed);
// Turns the path into its one command; fewer than two anchors send nothing. A last anchor
// exactly on the first folds into it (taking its handles when it has any) and closes the
// subpath. A knot is smooth when it is no corner and has a handle.
void commit_path(BrevantoApp& app, PenPath path, bool closed);
// The subpath of the path as the commands read it: {"closed", "knots": [{"anchor", "in",
// "out", "smooth"}]} (after the closing fold).
json::Value subpath_json(const PenPath& path, bool closed);

// The Curvature Pen. Its path is a PenPath with `curvature` set whose anchors are the
// points clicked; their handles are recomputed after every change so that one smooth curve
// runs through them (corners keep straight handles).
//
// Rewrites the path's handles from its points and corners.
void curvature_refresh(PenPath& path, bool closed);
// The nearest point of the curvature path within the hit radius (the earlier of equally
// near points), none without a curvature path.
std::optional<std::size_t> curvature_hit(const BrevantoApp& app, double x, double y);
// A press: commits a Pen path left open first; on the first point of a path of three or
// more it closes and commits the path; on another point it picks that point to move; else
// it adds a point there, which then follows the pointer.
void curvature_down(BrevantoApp& app, double x, double y);
// A double click on a point turns it from smooth to corner or back.
void curvature_toggle(BrevantoApp& app, std::array<double, 2> p);
// The end of a Freeform Pen drag: the recorded positions fitted within the tool's curve
// fit (closed when the drag ends within the hit radius of its start after more than four
// radii), committed as one path; nothing when no curve can be fitted.
void freeform_finish(BrevantoApp& app, const std::vector<std::array<double, 3>>& positions);

// The path tools' pointer hook asks it last: takes every event while the Pen Tool or the
// Curvature Pen is current.
bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m);
// Once per frame before the tool events: Enter commits, Backspace takes back points, a
// path left by changing tools is committed open; keeps the menus' count of pen points.
void frame(BrevantoApp& app, ui::Context& ctx);
// Enter commits and Backspace (or Delete) takes back points while the Pen Tool draws.
void keys(BrevantoApp& app, ui::Context& ctx);
// The path as drawn so far, for the overlay (one open subpath), or nothing.
std::optional<vector::Path> shown(const BrevantoApp& app);

}  // namespace brevanto::interface::canvas::pen_tool
