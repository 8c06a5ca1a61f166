// The Crop tool on the canvas: its cursors over the pending frame, the commit, and the hooks
// of its module: the cursor, the pending frame drawn over the view, the double click that
// commits, and how the snapping takes its presses and drags (a press inside an upright
// frame moves the frame's box, a handle snaps itself while it is resized).
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "interface/core/state/tool.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct CursorChoice;
struct SnapPress;
struct ViewXform;
}  // namespace canvas
}  // namespace brevanto::interface

namespace brevanto::interface::canvas {

// The Crop tool's cursor over its pending frame (the frame's document box x0, y0, x1, y1
// turned by `angle` degrees about its centre): the resize cursors over the eight handles
// (the transform controls' zones), the move cursor inside, and outside the turn cursor,
// drawn (system cursor hidden) with the direction turn_cursor_dir gives.
CursorChoice crop_cursor(const ViewXform& x, const std::array<double, 4>& box, double angle, ui::Vec2 p);
// The Crop tool's cursor with a frame pending: during a drag the drag's own (crosshair
// while drawing, move, the painted rotate cursor, the resize cursor of the dragged handle
// turned with the frame and the view); a crosshair while a straighten line is drawn,
// armed or held for; otherwise crop_cursor.
CursorChoice crop_tool_cursor(const BrevantoApp& app, const ViewXform& x, ui::Vec2 p);

// Paints the Crop tool's rotate cursor at `at`, pointing along the screen vector `dir`.
void draw_crop_turn_cursor(ImDrawList& d, ui::Vec2 at, ui::Vec2 dir);
// The Crop tool's rotate cursor at the screen point `at` of the view `x`, pointing from the
// pointer towards the frame (the canvas's turn_cursor slot).
void draw_crop_turn(const BrevantoApp& app, ImDrawList& d, const ViewXform& x, ui::Vec2 at);
// The pending crop box sent as "image.crop" (crop_ui::commit).
void commit_crop(BrevantoApp& app);
// A crop frame or crop drag pending for a document that is no longer the active one is
// reset (with the Crop tool current, the active view's rotation back to 0); the crop state
// then belongs to the active document. Answers whether it reset.
bool reset_stale_crop(BrevantoApp& app);

}  // namespace brevanto::interface::canvas

namespace brevanto::interface::crop_ui {

// The cursor of the Crop tool over its frame pending for the active document.
bool view_cursor(const BrevantoApp& app, Tool tool, const canvas::ViewXform& x, std::array<float, 2> screen,
                 canvas::CursorChoice& out);
// The pending crop frame on the view of document slot `slot` (the canvas's drag preview
// draws it before the drag in progress).
void pending_frame(BrevantoApp& app, ui::Ui& ui, ui::Painter& painter, const canvas::ViewXform& x, std::size_t slot,
                   std::optional<ui::Vec2> pointer);
// A double click with the Crop tool commits the pending crop where the click hook allows it.
void double_click(BrevantoApp& app, Tool tool, std::array<double, 2> p);
// What a press of the Crop tool at p snaps; false leaves the choice to the canvas.
bool snap_press(const BrevantoApp& app, Tool tool, std::array<double, 2> p, canvas::SnapPress& out);
// A press on a handle of the frame keeps its point: the handle snaps during the drag.
bool press_keeps_point(const BrevantoApp& app, Tool tool, std::array<double, 2> p);
// The resize drag snaps the handle itself as the frame is rebuilt (update).
bool drag_snaps_itself(const BrevantoApp& app, Tool tool);

}  // namespace brevanto::interface::crop_ui
