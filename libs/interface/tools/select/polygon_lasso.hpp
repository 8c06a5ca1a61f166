// The Polygonal Lasso: every click adds a vertex (Shift snaps the edge from the last
// vertex to the nearest 45 degrees); a click within 8 screen points of the first vertex
// of a polygon of three or more, a double click or Enter closes it and sends one
// "select.lasso" through BrevantoApp::run; Escape drops it and Backspace removes the last
// vertex. The vertices and the selection mode fixed at the first one live in
// CanvasState::popups.
#pragma once

#include <cstddef>

#include "interface/display/canvas/gesture_keys.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "ui/keys.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::canvas {

void polygon_click(BrevantoApp& app, const Mods& m, double x, double y);
void commit_polygon(BrevantoApp& app);
// Removes the last placed vertex (the polygon is dropped with its last one); false when
// none is placed.
bool polygon_undo_last(BrevantoApp& app);
// Enter, Escape and Backspace (or Delete) of this frame while a polygon is being built
// (taken from the frame's input); nothing while a text field has the keyboard.
void polygon_keys(BrevantoApp& app, ui::Context& ctx);
// The keys of the path and selection tools at work (the pen path being drawn, the Lasso's
// straight edges, the Polygonal Lasso's points), taken by the keyboard handler before the
// command shortcuts: Backspace and Delete are also the keys of commands.
void tool_keys(BrevantoApp& app, ui::Context& ctx);

}  // namespace brevanto::interface::canvas
