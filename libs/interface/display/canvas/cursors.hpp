// The pointer's appearance over a canvas view: a system cursor of the toolkit, or a cursor
// drawn on the canvas with the system cursor hidden (crosshairs, brush footprints, the
// pencil's square, the red-eye circle); and the pencil's footprint on screen.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "interface/display/canvas/rulers.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/core/state/tool.hpp"
#include "ui/geometry.hpp"
#include "ui/output.hpp"

struct ImDrawList;

namespace brevanto::ui {
class Context;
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

// The handle zone of a transform box (the Move Tool's controls, the crop frame) under a
// screen point: the resize cursors of the corners and edge middles (within 12 points, in
// their fixed order), the rotation band between 5 and 18 points outside the box (the alias
// arrow, shown as the default arrow), or none.
enum class Handle : std::uint8_t { TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, Rotate };
std::optional<Handle> transform_controls_cursor(const std::array<float, 4>& box, ui::Vec2 p);
ui::CursorIcon handle_cursor(Handle h);

// An icon cursor of the icon set: the icon, its hot spot (fractions of the size from the
// icon's top-left corner) and its size in points. The pipette's hot spot is its tip (lower
// left), the arrow's its point (upper left).
struct IconCursor {
  std::string_view icon;
  ui::Vec2 hot_spot;
  float size = 20.0f;
  bool operator==(const IconCursor&) const = default;
};
inline constexpr IconCursor kPipetteCursor{"pipette", {3.0f / 24.0f, 21.0f / 24.0f}, 20.0f};
inline constexpr IconCursor kArrowCursor{"mouse-pointer-2", {4.0f / 24.0f, 4.0f / 24.0f}, 20.0f};

// What the canvas shows for a tool: the system cursor, or None with a drawn one, or an
// icon cursor (the window system shows the icon's picture; `icon` is then Image).
struct CursorChoice {
  enum class Drawn : std::uint8_t { Nothing, Crosshair, PreciseCrosshair, BrushTip, PencilSquare, RedEye, Zoom, Turn };
  constexpr CursorChoice() = default;
  constexpr CursorChoice(ui::CursorIcon i, Drawn d, std::optional<IconCursor> c = std::nullopt)
      : icon(i), drawn(d), icon_cursor(c) {}
  ui::CursorIcon icon = ui::CursorIcon::Default;
  Drawn drawn = Drawn::Nothing;
  std::optional<IconCursor> icon_cursor;
  bool operator==(const CursorChoice&) const = default;
};
inline CursorChoice icon_choice(const IconCursor& c) {
  return {ui::CursorIcon::Image, CursorChoice::Drawn::Nothing, c};
}
// Shows a choice: sets the frame's system cursor, or draws the icon cursor at the pointer.
void apply_choice(ui::Context& ctx, const CursorChoice& c, ui::Vec2 pointer);

// The direction of the turn cursor at a screen point: the angle in radians from the
// frame's centre to the point, on screen.
float turn_cursor_dir(const ViewXform& x, const std::array<double, 4>& box, ui::Vec2 p);
// The cursor of a tool where nothing under the pointer chooses one: its module's
// (ToolModule::canvas_cursor), else the canvas's own for the tools whose module leaves it,
// a crosshair by default.
CursorChoice tool_cursor(const BrevantoApp& app, Tool tool, const Mods& m, bool dragging);
// The painting cursor the preferences choose for a brush tool: the system arrow (Standard),
// the precise crosshair (Precise, or while painting with "show only crosshair while
// painting"), else the brush tip, or the pencil's square with `pencil_square`.
CursorChoice brush_cursor(const BrevantoApp& app, bool pencil_square, bool dragging);
// Over what a drag would move, before the tool's own cursor: the move cursor where the
// selected pixels would move (the Move Tool moving them, a selection tool's Cmd-drag),
// the arrow where a selection tool would move the outline; none otherwise or while a
// drag runs.
std::optional<CursorChoice> over_what_moves(const BrevantoApp& app, const ViewXform& x, Tool tool, const Mods& m,
                                            ui::Vec2 p, bool dragging);

// The same test for the selection tools that drag guides with Cmd (no polygon being
// placed, no Lasso drag, no free transform).
std::optional<GuideHit> command_guide_at(const BrevantoApp& app, Tool tool, const Mods& m, double x, double y);

// The size in pixels of the session's brush, the one strokes paint with.
float brush_size(const BrevantoApp& app);

// Sets the frame's cursor and draws the drawn cursor at the pointer.
void show_cursor(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, Tool tool, const Mods& m);

}  // namespace brevanto::interface::canvas
