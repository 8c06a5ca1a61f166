// The view's rotation: the rule that keeps the angle in (-180, 180], the interface commands
// "view.rotateView" {"angle", "delta", "reset"} and "view.resetView", and the compass shown
// in the canvas's top right corner while the view is turned (a click on it turns it back).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Painter;
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct View;
}

namespace brevanto::interface::rotate_view {

// The angle in (-180, 180]: the remainder of the division by 360 (in double precision, with
// the value's sign), less 360 above 180, plus 360 at -180 and below; not finite gives 0.
float wrap(double degrees);

// The turn of this frame's multi-finger rotate gesture in degrees, wrapped; nothing while
// `enabled` (the preference "enhancedControls.rotateViewWithTrackpad") is off, or when the
// frame's rotation (radians) is 0 or not finite.
std::optional<float> trackpad_delta(float gesture_radians, bool enabled);

// The new angle that "view.rotateView" parameters give from `current`, or the refusal:
// "params must be an object", "unknown field `k`", "reset must be a boolean", "angle must
// be a finite number", "delta must be a finite number", "expected angle, delta, or reset",
// "delta overflowed the angle". A true "reset" gives 0.
std::expected<float, std::string> apply_params(const json::Value& params, float current);

// "view.rotateView": the active view turned; {"rotation": angle}, or "no document open".
CommandResult command(BrevantoApp& app, const json::Value& params);
// "view.resetView": the active view's rotation back to 0; {"rotation": 0, "zoom", "center"}.
CommandResult reset(BrevantoApp& app);

// The compass's 36-point square in the canvas rectangle: 10 points in from its top right.
ui::Rect compass_rect(ui::Rect canvas);
// Draws the compass while the view is turned by more than 0.05 degrees: its needle points
// where the document's top lies. `hovered` fills it in the highlight colour.
void draw_compass(ui::Painter& p, ui::Rect canvas, const View& v, bool flipped, bool hovered, ui::Color32 background,
                  ui::Color32 highlight, ui::Color32 ring, ui::Color32 accent, ui::Color32 dim);

// One frame of the compass of the document view `slot` over the canvas rectangle: drawn as
// above in the theme's colours, and a primary click that presses and releases inside its
// square (with any tool) turns the view back to 0.
void compass(BrevantoApp& app, ui::Ui& ui, ui::Rect canvas, std::size_t slot, bool flipped);

}  // namespace brevanto::interface::rotate_view
