// The Lasso Tool: a freehand drag that becomes a polygon lasso while Alt is held. With
// Alt held the release keeps the lasso open and every further click adds a straight
// edge; letting go of Alt with the button up, a click on the first or last point, a
// double click or Enter closes it (finish_gesture sends "select.lasso"); Escape, a change
// of tool or document and the window losing focus discard it; Backspace removes the last
// point. The gesture is the tool input's Drag with CanvasState::popups.lasso beside it.
#pragma once

#include <array>

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::canvas::lasso_ui {

bool in_progress(const BrevantoApp& app);
// Discards a lasso in progress once the tool is no longer the Lasso or another document
// (or none) is active; a drag of another tool is left alone.
void drop_stale(BrevantoApp& app);
// The Lasso's events, which the selection tools' pointer hook asks first.
bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m);
// Modifier changes during a lasso (Alt let go with the button up ends it).
void modifiers(BrevantoApp& app, const Mods& m);
void append(Drag& d, std::array<double, 2> p);
void commit(BrevantoApp& app);
bool undo_last_vertex(BrevantoApp& app);
bool waiting_for_vertex(const BrevantoApp& app);
// Per frame for the active view: the modifiers, focus loss, Enter, Escape and Backspace,
// and a double click of the canvas.
void frame(BrevantoApp& app, ui::Context& ctx, const Mods& m, bool double_clicked);
// Escape, Enter and Backspace (or Delete) while the straight edges wait for a vertex.
void keys(BrevantoApp& app, ui::Context& ctx);

}  // namespace brevanto::interface::canvas::lasso_ui
