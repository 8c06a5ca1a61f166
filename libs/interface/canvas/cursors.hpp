// The pointer's appearance over a canvas view: a system cursor of the toolkit, or a cursor
// drawn on the canvas with the system cursor hidden (crosshairs, brush footprints, the
// pencil's square, the red-eye circle); and the pencil's footprint on screen.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "interface/canvas/rulers.hpp"
#include "interface/canvas/tool_state.hpp"
#include "interface/state/tool.hpp"
#include "ui/geometry.hpp"
#include "ui/output.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// The screen rectangle (x0, y0, x1, y1) of the pixels a pencil of `size` paints at
// document point (x, y), snapped to the display's pixel grid.
std::array<float, 4> pencil_cursor_rect(const ViewXform& v, double x, double y, float size, float ppp);

// The screen box (x0, y0, x1, y1) of the Move Tool's transform controls around the
// active layer, when they show: the Move Tool current with its "show transform controls"
// option, no free transform open, no drag in progress and a target layer with pixels.
std::optional<std::array<float, 4>> transform_controls_rect(const BrevantoApp& app, const ViewXform& x);
// The handle zone under a screen point: the resize cursors of the corners and edge
// middles (within 12 points, in their fixed order), the rotation band between 5 and 18
// points outside the box (the alias arrow, shown as the default arrow), or none.
enum class Handle : std::uint8_t { TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, Rotate };
std::optional<Handle> transform_controls_cursor(const std::array<float, 4>& box, ui::Vec2 p);
ui::CursorIcon handle_cursor(Handle h);
// Draws the box and its eight 7-point handles.
void draw_transform_controls(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);

// What the canvas shows for a tool: the system cursor, or None with a drawn one.
struct CursorChoice {
  ui::CursorIcon icon = ui::CursorIcon::Default;
  enum class Drawn : std::uint8_t { Nothing, Crosshair, PreciseCrosshair, BrushTip, PencilSquare, RedEye, Zoom };
  Drawn drawn = Drawn::Nothing;
};
CursorChoice tool_cursor(const BrevantoApp& app, Tool tool, const Mods& m, bool dragging);
// Over what a drag would move, before the tool's own cursor: the move cursor where the
// selected pixels would move (the Move Tool moving them, a selection tool's Cmd-drag),
// the arrow where a selection tool would move the outline; none otherwise or while a
// drag runs.
std::optional<CursorChoice> over_what_moves(const BrevantoApp& app, const ViewXform& x, Tool tool, const Mods& m,
                                            ui::Vec2 p, bool dragging);

// The same test for the selection tools that drag guides with Cmd (no polygon being
// placed, no Lasso drag, no free transform).
std::optional<GuideHit> command_guide_at(const BrevantoApp& app, Tool tool, const Mods& m, double x, double y);

// The live brush's size in pixels (20 when its settings hold none).
float brush_size(const BrevantoApp& app);

// Sets the frame's cursor and draws the drawn cursor at the pointer.
void show_cursor(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, Tool tool, const Mods& m);

}  // namespace brevanto::interface::canvas
