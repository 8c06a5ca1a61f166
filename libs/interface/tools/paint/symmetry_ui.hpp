// The painting symmetry's interface: the options-bar button and menu of the Brush, Pencil
// and Eraser tools (Symmetry Off, the four preset modes, Transform Symmetry), the guide lines
// over the canvas, and the on-canvas symmetry transform, in which the centre of a preset
// symmetry is dragged and its axes turned (Shift: 15° steps) on a private copy until Enter
// sends it as "paint.setSymmetry"; Escape, an edit or undo of the document, another tool,
// document or symmetry, an open dialog or free transform, or a job on the document drop it
// without a command. While a transform is open every canvas pointer event is its own.
#pragma once

#include <optional>
#include <string>

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {
struct ViewXform;
}

namespace brevanto::interface::symmetry_ui {

// The options-bar control.
void menu(BrevantoApp& app, ui::Ui& ui);
// Whether a symmetry transform may start: a Brush, Pencil or Eraser tool, no canvas
// gesture, an active document with a preset symmetry, no free transform or dialog, no job
// on the document in view.
bool can_transform(const BrevantoApp& app);
// Starts a transform: "no preset symmetry available to transform" when can_transform fails.
std::optional<std::string> begin(BrevantoApp& app);
// The canvas handler (Handler::Symmetry).
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);
// Every frame: drops an invalid transform; Escape cancels, Enter commits.
void track(BrevantoApp& app, ui::Context& ctx);
// Ends the transform and sends it.
void commit(BrevantoApp& app);
// The guides and, during a transform, its handles.
void draw(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& view);

// The candidate rotation of a Rotate drag: start + (angle now - angle at the press) in
// degrees, rounded to 15° steps with Shift (halves away from zero), stored in 0..360.
double rotation_of(double start_rotation, double press_angle, double angle_now, bool shift);
// A candidate taken: finite, centre within ±1,000,000.
bool acceptable(double x, double y, double rotation);
// The rotation stored: remainder(r, 360), plus 360 when negative.
double stored_rotation(double r);

// The menu layer's enabling rule of "ui.symmetryTransform" and the row that starts it.
std::optional<bool> is_enabled(const BrevantoApp& app, std::string_view id);

}  // namespace brevanto::interface::symmetry_ui
