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

// The roles of a tool that the canvas asks instead of naming the tool: a module's `roles`
// hook answers the bits of each of its tools.
enum ToolRole : std::uint32_t {
  // Paints a stroke along its drag from the stylus's points (the painting, erasing and
  // retouching brushes).
  kStrokeRole = 1u << 0,
  // Follows the pointer freehand: its drag keeps every point (the lassos, Patch, the brushes).
  kFreehandRole = 1u << 1,
  // A Command-drag with it outside the selection moves the layer, and Command over a guide
  // takes the guide (the marquees, the lassos and the wand).
  kCommandMovesLayerRole = 1u << 2,
  // Its drag inside the selection moves the selection's outline or pixels (the rectangular and
  // elliptical marquees, the Lasso).
  kDragSelectionRole = 1u << 3,
  // Makes its selection by clicks, whose drag inside the selection moves the pixels only while
  // no polygon is in progress (the Polygonal Lasso, the Magic Wand).
  kClickSelectionRole = 1u << 4,
  // Moves the layers: its press snaps as their bounds and takes a guide under the pointer.
  kMovesLayersRole = 1u << 5,
  // Its points round to whole pixels when the preferences snap vector tools to the pixel grid.
  kPixelGridRole = 1u << 6,
  // Its selection-mode badge sits at the pointer rather than beside it.
  kBadgeAtPointerRole = 1u << 7,
  // Samples colours: the canvas shows the sampling ring and the pipette over the view.
  kSamplesColorRole = 1u << 8,
  // Command held does not swap it for the Move tool (as command_keeps_tools).
  kCommandKeepsRole = 1u << 9,
  // Its new selection, box, point or shape snaps as a point (as point_snap_tools).
  kPointSnapRole = 1u << 10,
  // Pans the view with its drag (the Hand tool; the Space key holds it).
  kPansViewRole = 1u << 11,
  // Turns the view with its drag (the Rotate View tool).
  kRotatesViewRole = 1u << 12,
  // Zooms the view with its click and drag (the Zoom tool; the zoom keys hold it).
  kZoomsViewRole = 1u << 13,
  // Its secondary click opens the canvas's selection menu (the marquees, lassos, the wand and
  // the Object Selection).
  kSelectionMenuRole = 1u << 14,
  // Its secondary click opens the canvas's path menu (the Pen).
  kPathMenuRole = 1u << 15,
  // Its secondary click opens the canvas's view menu (the Hand and the Zoom).
  kViewMenuRole = 1u << 16,
};

struct ToolModule {
  std::string_view name;
  // The tools it owns: each tool has one owner at most (module_of answers it).
  std::span<const Tool> tools = {};
  // Puts its pointer handlers into the canvas's handler table, and its previews and drag
  // hooks into the canvas state's slots, when the canvas is made.
  void (*install)(canvas::CanvasState&) = nullptr;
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
  // Its tools whose new frame, box or point snaps as a point.
  std::span<const Tool> point_snap_tools = {};
  // Its tools that Command held does not swap for the Move tool.
  std::span<const Tool> command_keeps_tools = {};
  // Its tools whose stroke a Shift-click continues in a straight line from the last stroke's
  // end (the canvas shows that line under the pointer while Shift is held).
  std::span<const Tool> line_stroke_tools = {};
  // Stroke and event hooks
  // Ends a drag of one of its tools with its command (a stroke, a selection, a move, a shape);
  // true when it finished the drag, false leaves the canvas to say the tool is not built.
  bool (*finish_drag)(BrevantoApp&, const canvas::Drag&) = nullptr;
  // The engine command and parameters that show a stroke of one of its tools live while it is
  // dragged; false when the stroke has no live form.
  bool (*live_stroke)(BrevantoApp&, const canvas::Drag&, canvas::StrokeCommand& out) = nullptr;
  // Its tools whose finished stroke takes the live stroke's pixels (the canvas drops the live
  // stroke of any other drag before the drag finishes).
  std::span<const Tool> live_commit_tools = {};
  // The tool a stroke press of one of its tools paints with under the held modifiers.
  Tool (*stroke_tool)(Tool, const canvas::Mods&) = nullptr;
  // A press of one of its tools that sets what its strokes sample (the clone source), asked
  // before the press can start a drag; true when it took the press.
  bool (*source_press)(BrevantoApp&, Tool, const canvas::ToolEvent&, const canvas::Mods&) = nullptr;
  // What the opacity number keys change while one of its tools is current, with Shift held
  // or not; false leaves the active layer's opacity (Shift: its fill).
  bool (*opacity_target)(Tool, bool shift, opacity_keys::Target& out) = nullptr;
  // Its tools whose drag Shift keeps to 45° steps about the drag's start.
  std::span<const Tool> angle_step_tools = {};
  // Its tool that the pen's eraser end picks while the pen is turned.
  std::span<const Tool> pen_eraser_tools = {};
  // Its tool whose press moves layers; a Command drag of another tool moves them as it does.
  std::span<const Tool> layer_move_tools = {};
  // Its tools whose press goes to the canvas at once, before the pointer moves (a stroke, a
  // marquee, a ruler's end), so that a drag shorter than the drag threshold still counts.
  std::span<const Tool> immediate_press_tools = {};
  // Its tools whose drag in progress keeps its tool while a hold key is down.
  std::span<const Tool> hold_keeps_tools = {};
  // Its tools that the secondary button paints an erasing stroke with (when the preferences
  // set the painting tools' right click to erase).
  std::span<const Tool> secondary_erase_tools = {};
  // Its tools whose Alt-click the canvas watches for, to say so when the system took it.
  std::span<const Tool> alt_click_tools = {};
  // Its tool that a drag of the middle button works as.
  std::span<const Tool> middle_drag_tools = {};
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
  // The roles of one of its tools (ToolRole bits; 0 for none).
  std::uint32_t (*roles)(Tool) = nullptr;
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
  // Its tools whose rubber band between placed points keeps to 45-degree steps with Shift.
  std::span<const Tool> angle_band_tools = {};
  // Its tools whose stroke trail comes from the healing stroke's coverage (the canvas's healing_trail hook).
  std::span<const Tool> healing_trail_tools = {};
};

// Every folder's tool modules (interface/program/tool_rows.cpp lists the folders).
std::span<const ToolModule> tool_modules();
// The module that owns `tool`, or null while no module does.
const ToolModule* module_of(Tool tool);
// Whether the module that owns `tool` gives it `role`.
inline bool has_role(Tool tool, ToolRole role) {
  const ToolModule* owner = module_of(tool);
  return owner != nullptr && owner->roles != nullptr && (owner->roles(tool) & role) != 0;
}
// The first tool, in the modules' order, that plays `role` (the Hand for kPansViewRole).
std::optional<Tool> tool_with_role(ToolRole role);
// Whether the module that owns `tool` says a drag of it now moves the selected pixels.
inline bool moves_selected_pixels(const BrevantoApp& app, Tool tool) {
  const ToolModule* owner = module_of(tool);
  return owner != nullptr && owner->moves_selected_pixels != nullptr && owner->moves_selected_pixels(app, tool);
}
// Whether the module that owns `tool` lists it in `list` (point_snap_tools, …).
inline bool module_lists(Tool tool, std::span<const Tool> ToolModule::* list) {
  const ToolModule* owner = module_of(tool);
  if (owner == nullptr) return false;
  for (const Tool t : owner->*list)
    if (t == tool) return true;
  return false;
}

}  // namespace brevanto::interface::ui_tools
