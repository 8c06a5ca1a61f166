// The Move Tool's drag: whether a press moves the selected pixels or the layers
// (moves_selected_pixels_with), floating the selected pixels through the engine
// (float_selected), the floating piece's offset as shown (floating_offset) and the
// commit of a layer move on release (finish, one "layer.translate" per drag). The lock
// rules that refuse a move before it starts (move_lock) and the Shift constraint of a
// Move Tool drag (move_mods::constrain) sit beside them. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "interface/canvas/tool_state.hpp"
#include "interface/state/tool.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

namespace move_ui {

// The whole-pixel delta of a drag: the newest point (or the start) minus the start, each
// component rounded half away from zero and clamped to ±10,000,000; 0 when not finite.
std::array<std::int32_t, 2> drag_delta(const Drag& d);
// True only for the Move Tool with an active document that has a selection, at most one
// selected layer, an existing visible active layer, no free transform open, and
// "select.float" enabled now.
bool moves_selected_pixels_with(const BrevantoApp& app, Tool tool);
// With copy and a live floating piece first "select.drop"; then "select.float" with dx,
// dy (non-finite as null) and copy. A failure's text becomes the status message, marked
// as an error, and the result is false.
bool float_selected(BrevantoApp& app, bool copy, double dx, double dy);
// The live floating piece's offset, plus the drag delta while a selection-kind drag is in
// progress; none without a live piece.
std::optional<std::array<std::int32_t, 2>> floating_offset(const BrevantoApp& app);
// Commits a layer move: "layer.translate" with the whole-pixel delta (clamped), nothing
// for (0, 0); a failure is discarded without a message.
void finish(BrevantoApp& app, double dx, double dy);

}  // namespace move_ui

namespace move_lock {

// Whether a press with `tool` at `p` would move locked content (the rules of the move
// lock: moved layers with a position or all lock, the active layer's own locks for a
// Move Tool press over a selection, and floating refused by locked pixels).
bool blocked(const BrevantoApp& app, Tool tool, std::array<double, 2> p, const Mods& m);
// The modal notice "Could not use the move tool because the layer is locked.".
void prompt(BrevantoApp& app);

}  // namespace move_lock

namespace move_mods {

// The Shift constraint of a Move Tool drag: a layer move keeps to 90° steps with a 53°
// hysteresis about the previous direction, a pixel move to 45° steps with 30.5°. `last`
// is the delta handed out at the previous event (none at the first); the result is the
// constrained delta, unchanged when its length is zero or not finite.
std::array<double, 2> constrain(std::array<double, 2> delta, std::optional<std::array<double, 2>> last, bool pixels);

}  // namespace move_mods

}  // namespace brevanto::interface::canvas
