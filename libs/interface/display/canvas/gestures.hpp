// Gesture completion: the finished Drag becomes one command ("select.rect",
// "select.lasso", "paint.gradient", a selection move ...) run through BrevantoApp::run, or
// goes to the tool module that owns it. Numbers that are not finite are sent as null.
#pragma once

#include <array>
#include <optional>

#include "base/json.hpp"
#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

void finish_gesture(BrevantoApp& app, Drag drag);
void finish_selection_drag(BrevantoApp& app, bool pixels, double sx, double sy, double ex, double ey);
std::optional<std::array<double, 4>> single_line_drag_px(const BrevantoApp& app, const Drag& d);

// Rounds half away from zero into a JSON integer; null when not finite or out of range.
json::Value rounded(double v);

}  // namespace brevanto::interface::canvas
