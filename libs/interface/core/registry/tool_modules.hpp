// The tool modules: each tool folder gives one module that names the tools it owns and
// holds their hooks: the canvas's pointer handlers, clicks and cursors, the drawing over the
// active document's view, the options bar's row and floating windows. The canvas, the
// options bar and the frame's drawing pass ask the modules (joined in
// interface/program/tool_rows.cpp) without naming the folder. An empty hook answers nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "interface/core/state/tool.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Painter;
class Ui;
enum class CursorIcon : std::uint8_t;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct CanvasState;
struct CursorChoice;
struct Drag;
struct DragPreviewFrame;
struct Mods;
struct SnapPress;
struct StrokeCommand;
struct ToolEvent;
struct ViewXform;
namespace tool_feedback {
enum class Badge : std::uint8_t;
}
}  // namespace canvas
namespace opacity_keys {
enum class Target : std::uint8_t;
}
namespace panels {
struct BarRow;
}
}  // namespace brevanto::interface

namespace brevanto::interface::ui_tools {

// What the opacity number keys change while a tool is current, without Shift and with it.
struct OpacityTargets {
  opacity_keys::Target plain;
  opacity_keys::Target shift;
};

// The traits of one tool that the canvas asks instead of naming the tool: a module's `traits`
// hook answers the record of each of its tools, and each trait has this one spelling.
struct ToolTraits {
  // Painting
  // Paints a stroke along its drag from the stylus's points (the painting, erasing and
  // retouching brushes).
  bool stroke = false;
  // Follows the pointer freehand: its drag keeps every point (the lassos, Patch, the brushes).
  bool freehand = false;
  // A Shift-click continues its stroke in a straight line from the last stroke's end (the
  // canvas shows that line under the pointer while Shift is held).
  bool line_stroke = false;
  // Its finished stroke takes the live stroke's pixels (the canvas drops the live stroke of
  // any other drag before the drag finishes).
  bool live_commit = false;
  // Its stroke trail comes from the healing stroke's coverage (the canvas's healing_trail hook).
  bool healing_trail = false;
  // The secondary button paints an erasing stroke with it (when the preferences set the
  // painting tools' right click to erase).
  bool secondary_erase = false;
  // The pen's eraser end picks it while the pen is turned.
  bool pen_eraser = false;
  // Selecting
  // A Command-drag with it outside the selection moves the layer, and Command over a guide
  // takes the guide (the marquees, the lassos and the wand).
  bool command_moves_layer = false;
  // Its drag inside the selection moves the selection's outline or pixels (the rectangular
  // and elliptical marquees, the Lasso).
  bool drag_selection = false;
  // Makes its selection by clicks, whose drag inside the selection moves the pixels only
  // while no polygon is in progress (the Polygonal Lasso, the Magic Wand).
  bool click_selection = false;
  // Its selection-mode badge sits at the pointer rather than beside it.
  bool badge_at_pointer = false;
  // Its rubber band between placed points keeps to 45-degree steps with Shift.
  bool angle_band = false;
  // Moving and snapping
  // Moves the layers: its press snaps as their bounds and takes a guide under the pointer; a
  // Command drag of another tool moves layers as it does, and the Move hold key picks it.
  bool moves_layers = false;
  // Command held does not swap it for the tool that moves the layers.
  bool command_keeps = false;
  // Its new selection, box, frame, point or shape snaps as a point.
  bool point_snap = false;
  // Its points round to whole pixels when the preferences snap vector tools to the pixel grid.
  bool pixel_grid = false;
  // Shift keeps its drag to 45° steps about the drag's start.
  bool angle_steps = false;
  // The view
  // Pans the view with its drag (the Hand tool; the Space key holds it).
  bool pans_view = false;
  // Turns the view with its drag (the Rotate View tool).
  bool rotates_view = false;
  // Zooms the view with its click and drag (the Zoom tool; the zoom keys hold it).
  bool zooms_view = false;
  // A drag of the middle button works as it.
  bool middle_drag = false;
  // Samples colours: the canvas shows the sampling ring and the pipette over the view.
  bool samples_color = false;
  // The secondary click's menu
  // Opens the canvas's selection menu (the marquees, lassos, the wand and the Object Selection).
  bool selection_menu = false;
  // Opens the canvas's path menu (the Pen).
  bool path_menu = false;
  // Opens the canvas's view menu (the Hand and the Zoom).
  bool view_menu = false;
  // Pointer routing
  // Its press goes to the canvas at once, before the pointer moves (a stroke, a marquee, a
  // ruler's end), so that a drag shorter than the drag threshold still counts.
  bool immediate_press = false;
  // Its drag in progress keeps its tool while a hold key is down.
  bool hold_keeps = false;
  // The canvas watches for its Alt-click, to say so when the system took it.
  bool alt_click = false;
  // What the opacity number keys change while it is current; none leaves the active layer's
  // opacity (Shift: its fill).
  std::optional<OpacityTargets> opacity = std::nullopt;
};

struct ToolModule {
  std::string_view name;
  // The tools it owns: each tool has one owner at most (module_of answers it).
  std::span<const Tool> tools = {};
  // The traits of one of its tools (ToolTraits); none gives every tool the empty record.
  ToolTraits (*traits)(Tool) = nullptr;
  // Puts its previews and drag hooks into the canvas state's slots, when the canvas is made.
  void (*install)(canvas::CanvasState&) = nullptr;
  // The canvas's press, drag and release on the active view while one of its tools is the
  // current one (and, as drags, the pointer's moves without a button while takes_hover asks
  // for them): the canvas asks the current tool's module after the cross-tool gestures
  // (canvas::Handler, the guides) and before its own press, drag and release. True when it
  // took the event; false leaves the event to the canvas (a stroke, a selection, a move and
  // the finish_drag of its tool).
  bool (*pointer)(BrevantoApp&, const canvas::ToolEvent&, const canvas::Mods&) = nullptr;
  // A press with one of its tools where no drag of the canvas begins (a selection or guide
  // drag, the tool's own handler): a click tool runs its command; true when it took the press,
  // false leaves it to the canvas's stroke.
  bool (*press)(BrevantoApp&, Tool, const canvas::ToolEvent&, const canvas::Mods&) = nullptr;
  // Draws over the active document's view, after the other tools' overlays.
  void (*overlay)(BrevantoApp&, ui::Painter&, const canvas::ViewXform&) = nullptr;
  // Draws the options bar's row of the current tool; true when the tool is one of its own.
  bool (*options_bar)(BrevantoApp&, ui::Ui&, const panels::BarRow&, Tool) = nullptr;
  // Its floating windows and dialogs, once a frame.
  void (*windows)(BrevantoApp&, ui::Ui& root) = nullptr;
  // The mouse cursor over a document point of the active view while `tool` is current;
  // none leaves the choice to the canvas.
  std::optional<ui::CursorIcon> (*cursor)(const BrevantoApp&, Tool, std::array<double, 2> doc_point) = nullptr;
  // The canvas cursor of one of its tools where nothing under the pointer chooses one (the
  // system cursor, or what the canvas paints at the pointer: a brush tip, a crosshair, …),
  // with the held modifiers and whether a drag of it lasts; true when it chose `out`, false
  // leaves the canvas's crosshair.
  bool (*canvas_cursor)(const BrevantoApp&, Tool, const canvas::Mods&, bool dragging, canvas::CursorChoice& out) =
      nullptr;
  // The cursor of one of its tools over what it keeps on the active view (a pending frame),
  // at the screen point `screen` of the view `x`; asked before the canvas's cursors over what
  // a drag moves. True when it chose `out`, false leaves the choice to the canvas.
  bool (*view_cursor)(const BrevantoApp&, Tool, const canvas::ViewXform&, std::array<float, 2> screen,
                      canvas::CursorChoice& out) = nullptr;
  // A double (or triple) click of the primary button with one of its tools at a document
  // point, where no transform runs: what the click finishes (a pending crop commits).
  void (*double_click)(BrevantoApp&, Tool, std::array<double, 2> doc_point) = nullptr;
  // How the snapping takes a press of one of its tools at a document point: `out` names what
  // snaps (nothing, the point or a box that moves with the drag); false leaves the choice to
  // the canvas.
  bool (*snap_press)(const BrevantoApp&, Tool, std::array<double, 2> doc_point, canvas::SnapPress& out) = nullptr;
  // Whether a press of one of its tools at a document point keeps the point where it is (a
  // handle that snaps itself during the drag).
  bool (*press_keeps_point)(const BrevantoApp&, Tool, std::array<double, 2> doc_point) = nullptr;
  // Whether a drag of one of its tools snaps itself now, so the canvas passes its points on
  // unsnapped.
  bool (*drag_snaps_itself)(const BrevantoApp&, Tool) = nullptr;
  // Stroke and event hooks
  // Ends a drag of one of its tools with its command (a stroke, a selection, a move, a shape);
  // true when it finished the drag, false leaves the canvas to say the tool is not built.
  bool (*finish_drag)(BrevantoApp&, const canvas::Drag&) = nullptr;
  // The engine command and parameters that show a stroke of one of its tools live while it is
  // dragged; false when the stroke has no live form.
  bool (*live_stroke)(BrevantoApp&, const canvas::Drag&, canvas::StrokeCommand& out) = nullptr;
  // The tool a stroke press of one of its tools paints with under the held modifiers.
  Tool (*stroke_tool)(Tool, const canvas::Mods&) = nullptr;
  // A press of one of its tools that sets what its strokes sample (the clone source), asked
  // before the press can start a drag; true when it took the press.
  bool (*source_press)(BrevantoApp&, Tool, const canvas::ToolEvent&, const canvas::Mods&) = nullptr;
  // A secondary click with one of its tools that takes back the last point it placed; true
  // when it took one back (no menu opens then).
  bool (*secondary_undo)(BrevantoApp&, Tool) = nullptr;
  // Whether the pointer's moves without a button go to one of its tools now.
  bool (*takes_hover)(const BrevantoApp&, Tool) = nullptr;
  // Once a frame before the active view's tool events: its keys and its upkeep.
  void (*frame_keys)(BrevantoApp&, ui::Context&) = nullptr;
  // Once a frame after the active view's tool events.
  void (*frame_events_done)(BrevantoApp&) = nullptr;
  // Once a frame after the active view's double click, with the frame's modifiers.
  void (*frame_end)(BrevantoApp&, ui::Context&, const canvas::Mods&, bool double_clicked) = nullptr;
  // The row or column of pixels that a drag of one of its tools selects, as x0, y0, x1, y1
  // (the single-line marquees); false when the drag selects none.
  bool (*line_selection)(const BrevantoApp&, const canvas::Drag&, std::array<double, 4>& out) = nullptr;

  // Drawing and feedback hooks
  // The command a drag of one of its tools runs on the active layer, which a hidden layer refuses.
  std::string_view (*layer_command)(const BrevantoApp&, Tool) = nullptr;
  // The selection-mode badge beside the pointer for one of its tools and the held modifiers.
  std::optional<canvas::tool_feedback::Badge> (*badge)(const BrevantoApp&, Tool, const canvas::Mods&) = nullptr;
  // Its cursor over what a press would take at a screen point of the view (handles, a text box).
  std::optional<ui::CursorIcon> (*hover_cursor)(BrevantoApp&, Tool, const canvas::ViewXform&,
                                                std::array<float, 2> screen, const canvas::Mods&) = nullptr;
  // Whether a drag of one of its tools now moves the selected pixels (floats them).
  bool (*moves_selected_pixels)(const BrevantoApp&, Tool) = nullptr;
  // Whether a gesture of its own still runs on the view (a lasso being drawn).
  bool (*gesture_running)(const BrevantoApp&) = nullptr;
  // Draws the drag of one of its tools in progress (ants, a box, a line); false leaves the stroke trail.
  bool (*drag_preview)(BrevantoApp&, const canvas::DragPreviewFrame&) = nullptr;
  // The tint of the stroke trail of one of its tools' drags (none: no trail), `danger` the theme's.
  std::optional<ui::Color32> (*trail_tint)(Tool, bool live_stroke, ui::Color32 danger) = nullptr;
};

// Every folder's tool modules (interface/program/tool_rows.cpp lists the folders).
std::span<const ToolModule> tool_modules();
// The module that owns `tool`, or null while no module does.
const ToolModule* module_of(Tool tool);
// The traits of `tool` as its module gives them; the empty record while no module owns it.
ToolTraits traits(Tool tool);
// The first tool, in the modules' order, that has `trait` (the Hand for pans_view).
std::optional<Tool> tool_with(bool ToolTraits::* trait);
// Whether the module that owns `tool` says a drag of it now moves the selected pixels.
inline bool moves_selected_pixels(const BrevantoApp& app, Tool tool) {
  const ToolModule* owner = module_of(tool);
  return owner != nullptr && owner->moves_selected_pixels != nullptr && owner->moves_selected_pixels(app, tool);
}

}  // namespace brevanto::interface::ui_tools
