// The Crop tool on the canvas: the automatic frame, the six drags of the frame (draw, move,
// resize, rotate, and in the image-moves mode move and rotate the image under a fixed
// frame), the straighten line, the keys (arrows, X, H, P, O, I, Enter, Escape), the commands
// held back while a crop is pending, the commit as "image.crop" and the cancel. The frame
// is pending interface state (CropState, crop_state.hpp); nothing reaches the
// document before the commit. The arithmetic is crop_geometry.hpp's.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "interface/tools/crop/crop_state.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::crop_ui {

using Point = std::array<double, 2>;

// The handle tolerance: 8 screen points in document pixels.
double tolerance(const BrevantoApp& app);
// The ratio the ratio choice imposes (the target size's in "whr" mode), positive and finite.
std::optional<double> preset_ratio(const BrevantoApp& app);
// The point lies outside a valid frame while the Crop tool is current (a press rotates).
bool turns_at(const BrevantoApp& app, Point p);
// The painted rotate cursor's document direction at p: with no drag, outside a valid frame
// while no straighten line is drawn, armed or held for; during a rotate drag, always;
// none otherwise or without the Crop tool.
std::optional<Point> turn_cursor_dir(const BrevantoApp& app, Point p);
// Shrinks the frame to the imposed ratio; a target size makes even the untouched frame a
// pending crop.
void fit_frame(BrevantoApp& app);
// After the ratio choice changed (no drag): the default frame, the fit and the view sync.
void apply_ratio(BrevantoApp& app);
// Key X: the frame's (or the ratio's) orientation exchanged; false when nothing to swap.
bool swap_orientation(BrevantoApp& app);
// Every frame: the automatic frame kept in step with the active document and the tool.
void frame(BrevantoApp& app);

// One pointer event; true whenever the Crop tool is current.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);
// The drag in progress follows the pointer.
void update(BrevantoApp& app, Point p, const canvas::Mods& m);
// The arrow nudges and X; true when a key was used.
bool keys(BrevantoApp& app, ui::Context& ctx);
// One nudge: the frame (classic mode) or the image under it moves by a screen step.
bool nudge(BrevantoApp& app, double dx, double dy);
// Escape: the pending crop abandoned (a fresh automatic frame follows).
void cancel(BrevantoApp& app);
// A double click at the point commits.
bool commits_at(const BrevantoApp& app, Point p);
// The pending crop committed as "image.crop" (see display/canvas/gestures.hpp); a refused crop
// shows the engine's text as the status message with the error flag and keeps the frame.
// Answers the command's result (an empty object when there was nothing to crop).
CommandResult commit(BrevantoApp& app);
// A frame the user made or edited is pending for the active document with the Crop tool
// current ("image.crop" from a menu then commits it).
bool pending(const BrevantoApp& app);
// A crop pending for a document that is no longer the active one is dropped, and so is one
// whose document's canvas another command resized; answers whether.
bool reset_stale(BrevantoApp& app);
// Whether a command is held back while a crop the user edited is pending.
bool blocks(const BrevantoApp& app, std::string_view id);
// Enter and Escape, the shield's H and P, the overlay's O and Shift+O and Front Image's I:
// the pending crop's keys that reach it whatever widget has the keyboard focus (a text
// field keeps them); true when one was used.
bool pending_keys(BrevantoApp& app, ui::Context& ctx);
// pending_keys(), then keys(): the Crop tool's keys in their order; true when one was used.
// The caller sets CropState::space_held beforehand from the hold keys.
bool all_keys(BrevantoApp& app, ui::Context& ctx);

}  // namespace brevanto::interface::crop_ui

namespace brevanto::interface::crop_mode {

// The view's rotation brought in line with the mode, keeping `pivot` on its screen place.
void sync(BrevantoApp& app, std::optional<crop_ui::Point> pivot);
// sync about the frame's centre.
void sync_frame(BrevantoApp& app);
// The view centred on the frame (image-moves mode with Auto Center Preview).
void auto_center(BrevantoApp& app);
// Frame and view centre moved together by -delta.
void shift_image(BrevantoApp& app, crop_ui::Point delta);

}  // namespace brevanto::interface::crop_mode
