// The Move Tool's drag: whether a press moves the selected pixels or the layers
// (moves_selected_pixels_with), floating the selected pixels through the engine
// (float_selected), the floating piece's offset as shown (floating_offset), the preview
// of the moved layers while the pointer moves (display_doc, the canvas's Move preview
// slot) and the commit of a layer move on release (finish, one "layer.translate" per
// drag). The lock rules that refuse a move before it starts (move_lock) and the drag
// modifiers (move_mods: the Shift constraint, the Alt duplicate folded with its move into
// one history step, the arrow-key nudges) sit beside them. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "interface/display/canvas_state/slots.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto::ui {
class Context;
}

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
// The document to show for the view of document `slot` while the Move Tool drags layers
// of the active document: a copy with the moved layers shifted by the drag's whole-pixel
// delta, made once per new delta and kept in the Move Tool's record (move_state.hpp), under the preview
// key 2^39 + the number of offsets previewed (the move damage log follows the record).
// None for the document itself: another document, no Move Tool layer drag (the record is
// dropped), a drag still at (0, 0), the bounding-box preference on, or a move that cannot
// be previewed. While a floating piece is live it is shown instead at its offset plus the
// delta of a selection drag in progress (`float_cmds::displayed`), in every frame, with
// its own record.
std::optional<Shown> display_doc(BrevantoApp& app, std::size_t slot);
// Drops the preview record and its damage log (a Move Tool click).
void drop_preview(BrevantoApp& app);
// The end of a layer-moving click: its preview dropped and its drag modifiers reset.
void end_click(BrevantoApp& app);
// The rubber band that selects layers while one runs (started by a Move Tool press on
// nothing): a drag stretches it and a release runs "layer.selectInRect" over it with the
// tool's target ("add" when Shift began it), both taken (true); a press ends it and is not
// taken.
bool box_event(BrevantoApp& app, const ToolEvent& e);
// Commits a layer move: "layer.translate" with the whole-pixel delta (clamped), nothing
// for (0, 0); a failure is discarded without a message. The preview record is retired;
// when it showed exactly this delta, the canvas caches that hold its picture are handed
// to the committed document (their preview key becomes the document's own), so that only
// the translate's damage is drawn again.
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
// Every pointer event of the Move Tool passes here before the tool handlers: a press
// starts the drag state afresh (Alt noted), a move or release of a Move Tool drag gets
// the constrained position. For another tool, or a free transform, the state is cleared
// and the event passes unchanged.
void filter_event(BrevantoApp& app, ToolEvent& e, const Mods& m);
// "layer.duplicate" {"inPlace": true} on the active document: whether it succeeded and
// the document's undo states before it (an error becomes the status message).
std::pair<bool, std::uint64_t> duplicate(BrevantoApp& app);
// The Alt copy of a layer-moving press: the duplicate, with the layers it made, the undo
// states before it and the document's revision after it noted in the drag state for the
// gesture's end to fold; false when it made none.
bool duplicate_at_press(BrevantoApp& app);
// Folds the active document's history back to `before` + 1 undo states, keeping the
// present document, and names the step "Duplicate + Move".
void fold_history(BrevantoApp& app, std::uint64_t before);
// The end of a Move Tool gesture: the drag state is cleared, and a duplicate made for it
// is folded with its move into one history step.
void end_gesture(BrevantoApp& app);
// One nudge: a free transform's box moves (nothing in warp mode); otherwise, with no drag
// in progress, the selected pixels float by (dx, dy), or the layers move, duplicated
// first with `copy` and folded into one step with their move.
void nudge(BrevantoApp& app, bool copy, double dx, double dy);
// The arrow keys of the frame, for the shortcut handler while no widget has the keyboard
// and no dialog is open: nudges (1 pixel, 10 with Shift, a copy with Alt) with the Move
// Tool, with Cmd held as a temporary Move Tool, or in a free transform; otherwise the
// selection tools move the selection outline ("select.transformSelection") or the live
// floating piece ("select.float"). True when a key was taken.
bool arrow_keys(BrevantoApp& app, ui::Context& ctx);

}  // namespace move_mods

}  // namespace brevanto::interface::canvas
