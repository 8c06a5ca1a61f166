// Gesture completion: the finished Drag becomes one command ("select.rect",
// "select.lasso", "paint.gradient", a selection move ...) run through BrevantoApp::run, or
// goes to the tool module that owns it. commit_crop turns the pending crop box into
// "image.crop". Numbers that are not finite are sent as null.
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
void commit_crop(BrevantoApp& app);
// A crop frame or crop drag pending for a document that is no longer the active one is
// reset (with the Crop tool current, the active view's rotation back to 0); the crop state
// then belongs to the active document. Answers whether it reset.
bool reset_stale_crop(BrevantoApp& app);

// Rounds half away from zero into a JSON integer; null when not finite or out of range.
json::Value rounded(double v);

}  // namespace brevanto::interface::canvas
