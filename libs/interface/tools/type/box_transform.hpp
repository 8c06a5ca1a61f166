// The text-box transform: with Command held while text is edited, the text's box becomes a
// transform frame (the Free Transform box of tools/transform/box.hpp): a corner scales the
// text, proportionally unless Shift is held, an edge skews it, the inside moves it, the
// pivot moves the pivot and a drag just outside the frame turns it. The canvas shows a
// re-rendered copy of the document while the drag runs; the release sends one "type.edit"
// with the new "transform", merged into the edit session's undo step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "geom/geom.hpp"
#include "interface/tools/type/type_state.hpp"
#include "ui/output.hpp"

namespace brevanto::interface {
class BrevantoApp;
}
namespace brevanto::interface::canvas {
struct Shown;
struct ViewXform;
}  // namespace brevanto::interface::canvas

namespace brevanto::interface::type_tool {

// The drag's frame, or the frame built from the edited layer: its rectangle in layer
// coordinates, its corners in document pixels, its pivot. None without a session, for a
// hidden, locked or missing layer, or a layout without a usable transform.
std::optional<TransformSession> frame(BrevantoApp& app);
// The part of the frame under a document point (kind, index): the transform box's hit
// test with a 12-point radius; "outside" only within 28 points of a side.
std::optional<std::pair<std::int64_t, std::uint64_t>> frame_hit(const BrevantoApp& app, const TransformSession& f,
                                                                 double x, double y);
// The resize cursor for a screen direction (dx, dy) along a handle.
ui::CursorIcon resize_cursor(bool flipped, double dx, double dy);

// The hover cursor of the type tools over the edited text: with Command held (or while a
// text-box drag runs) over the transform frame a resize cursor along a corner's diagonal or
// an edge, the move cursor inside; without Command over a handle of a paragraph text box
// the resize cursor along the handle. None elsewhere, and without a session.
std::optional<ui::CursorIcon> hover_cursor(BrevantoApp& app, const canvas::ViewXform& view, double x, double y,
                                           bool command);

// Starts a drag at a press (Command held, a session open, no drag running): true when the
// press hit the frame and the drag runs.
bool start_drag(BrevantoApp& app, double x, double y);
// Follows the pointer: Alt and Shift as held, Command for edge drags only.
void update(BrevantoApp& app, Pt pointer, bool alt, bool shift);
// The transform the dragged frame stands for: the base when the quad is the start quad;
// none for a degenerate, flat (below 0.05), huge (above 2^26 in area) or non-finite frame.
std::optional<Affine> box_affine(const TextBoxDrag& drag);
// Ends the drag and sends its transform when it changed by 1e-9 or more.
void finish(BrevantoApp& app);
// Ends the drag without sending anything.
void cancel_drag(BrevantoApp& app);
// Drops a drag that no longer fits the document (and the session when its document or
// layer is gone).
void cancel_stale(BrevantoApp& app);
// The document the canvas shows for `slot` while a drag runs (the text-box transform
// preview slot).
std::optional<canvas::Shown> display_doc(BrevantoApp& app, std::size_t slot);

}  // namespace brevanto::interface::type_tool
