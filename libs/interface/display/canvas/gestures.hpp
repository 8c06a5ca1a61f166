// Gesture completion: a finished selection drag (a move of the selection's outline or
// pixels) becomes one command run through BrevantoApp::run; a finished tool drag goes to
// the tool module that owns its tool (ToolModule::finish_drag: "select.rect",
// "select.lasso", "paint.gradient", a stroke ...), and a tool whose module finishes
// nothing says it is not built. Numbers that are not finite are sent as null.
#pragma once

#include <array>
#include <optional>

#include "base/json.hpp"
#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

void finish_gesture(BrevantoApp& app, Drag drag);
// The end of a selection-kind drag from (sx, sy) to (ex, ey): the outline moved
// ("select.transformSelection", a click deselects), or the selected pixels (a move floats
// the piece by the drag and drops it into its layer as one "Move" step; a click drops a
// piece still at its place).
void finish_selection_drag(BrevantoApp& app, bool pixels, double sx, double sy, double ex, double ey);
// Escape while a drag of the selected pixels is held cancels it: the drag ends where it
// began as a click there does (a piece still at its place goes back into its layer with
// nothing recorded; one that floated before the press keeps floating where it was), the
// selection stays, and the rest of the gesture and its release do nothing. True when a
// press of Escape (Alt and Shift may be held: they belong to the drag) was taken for it.
bool escape_cancels_pixel_drag(BrevantoApp& app, ui::Context& ctx);
// The row or column of pixels that a drag selects, as its tool's module gives it (the
// single-line marquees); none for any other drag.
std::optional<std::array<double, 4>> single_line_drag_px(const BrevantoApp& app, const Drag& d);

// Rounds half away from zero into a JSON integer; null when not finite or out of range.
json::Value rounded(double v);

}  // namespace brevanto::interface::canvas
