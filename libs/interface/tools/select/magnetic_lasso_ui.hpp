// The Magnetic Lasso Tool: a click starts an outline, and as the pointer moves a live
// segment traced along the strongest edges follows it, fastening anchors by itself at a
// spacing set by the Frequency option. A click fastens the path up to the pointer,
// Alt-click adds a straight vertex and Alt-drag draws freehand; Backspace or Delete takes
// back the last anchor (one per frame); a click near the start, a double click or Enter
// closes the outline (Alt+Enter with a straight closing edge) and sends it as one
// "select.magneticLasso" with "trace": false; Escape, another tool or another document
// discards it. The outline lives in its record (magnetic_lasso_state.hpp); the edge source
// the tracing uses is the session's cached one (magnetic_cmds::cached_source), rebuilt
// whenever it stops being current.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/core/registry/commands.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Painter;
}  // namespace brevanto::ui

namespace brevanto::interface::canvas {
struct CanvasState;
struct ViewXform;
}  // namespace brevanto::interface::canvas

namespace brevanto::interface::canvas::magnetic_lasso_ui {

// An outline is being built.
bool in_progress(const BrevantoApp& app);
// The selection tools' pointer hook asks it: presses, moves (Drag events, with or without
// the button) and releases while the effective tool is the Magnetic Lasso; true exactly then.
bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m);
// The tool's keys (Enter, Alt+Enter, Escape, Backspace, Delete, [ and ]); true when one
// was taken. Nothing is taken while Command or Control is held.
bool keys(BrevantoApp& app, ui::Context& ctx);
// Closes and commits; `straight` closes with a straight edge.
void close(BrevantoApp& app, bool straight);
// Discards an outline once the tool or the active document changed.
void frame(BrevantoApp& app);
// Traces the samples recorded while a frame's pointer input was replayed.
void flush(BrevantoApp& app);
// The outline as open marching ants, its anchors, and the close hint at the pointer.
void draw(BrevantoApp& app, ui::Painter& p, ui::Context& ctx, const ViewXform& x, std::optional<ui::Vec2> hover);
// The tool's interface row: "select.magneticLasso" without "points" while an outline is
// being built closes that outline (a traced closing edge); otherwise the command goes on
// to the engine as given.
std::span<const ui_commands::CommandRow> command_rows();
// Fills the tool's canvas slots (the double click and the drag preview).
void install(CanvasState& cs);

}  // namespace brevanto::interface::canvas::magnetic_lasso_ui
