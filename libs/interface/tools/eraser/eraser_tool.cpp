// The eraser tools' module: the Eraser's row (the brush row with its mode), the Background
// Eraser's (the brush lead-in, then its own options) and the Magic Eraser's.
#include <array>

#include "engine/commands/paint/brush_state.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/opacity_keys.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas_state/drag_preview.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/tools/eraser/eraser_ui.hpp"
#include "interface/tools/paint/brush_commit.hpp"
#include "interface/tools/paint/brush_strokes.hpp"
#include "interface/tools/paint/paint_rows.hpp"
#include "paint/brush/settings.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::eraser_ui {

namespace {

bool row_of(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  switch (tool) {
    case Tool::Eraser: {
      const brush::BrushSettings before = brush_state(*app.session).brush;
      brush::BrushSettings after = before;
      const paint_tool::EraserMode mode{app.ui.tool_options.eraser_mode, mode_dropdown};
      paint_tool::brush_row(app, ui, row, after, &mode);
      paint_tool::commit_brush(app, ui.ctx(), before, after);
      return true;
    }
    case Tool::BackgroundEraser:
      paint_tool::brush_lead_in(app, ui, row, false);
      return options_bar(app, ui, row.mid, row.spacing, tool);
    case Tool::MagicEraser: return options_bar(app, ui, row.mid, row.spacing, tool);
    default: return false;
  }
}

// The Eraser and the Background Eraser show the painting cursor (the Pencil's square for a
// Pencil eraser); the Magic Eraser leaves the canvas's crosshair.
bool cursor(const BrevantoApp& app, Tool tool, const canvas::Mods&, bool dragging, canvas::CursorChoice& out) {
  if (tool == Tool::MagicEraser) return false;
  out = canvas::brush_cursor(app, tool == Tool::Eraser && app.ui.tool_options.eraser_mode == "pencil", dragging);
  return true;
}

// A Magic Eraser click runs its command.
bool press(BrevantoApp& app, Tool tool, const canvas::ToolEvent& e, const canvas::Mods&) {
  return click(app, tool, e.x, e.y);
}

constexpr std::array kTools{Tool::Eraser, Tool::BackgroundEraser, Tool::MagicEraser};

// The Eraser's stroke runs its brush command, taking the live stroke's pixels; the
// Background Eraser's its own.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d) {
  if (d.tool == Tool::Eraser) {
    canvas::commit_brush_stroke(app, d, paint_tool::brush_stroke(app, d));
    return true;
  }
  if (d.tool != Tool::BackgroundEraser) return false;
  (void)finish_stroke(app, d.tool, d.points);
  return true;
}

bool live_stroke(BrevantoApp& app, const canvas::Drag& d, canvas::StrokeCommand& out) {
  if (d.tool != Tool::Eraser) return false;
  out = paint_tool::brush_stroke(app, d);
  return true;
}

// The two erasing brushes paint strokes that start at the press and that a Shift-click
// continues in a line; the Eraser's strokes are shown live (the Background Eraser erases at
// the release), the pen's eraser end and the secondary button's erasing stroke pick it, and
// the digits set its brush opacity (Shift: its flow); the other erasers take none.
ui_tools::ToolTraits traits(Tool tool) {
  using T = opacity_keys::Target;
  const bool brush = tool == Tool::Eraser || tool == Tool::BackgroundEraser;
  const bool eraser = tool == Tool::Eraser;
  return {.stroke = brush,
          .freehand = brush,
          .line_stroke = brush,
          .live_commit = eraser,
          .secondary_erase = eraser,
          .pen_eraser = eraser,
          .immediate_press = brush,
          .opacity = eraser ? ui_tools::OpacityTargets{T::BrushOpacity, T::BrushFlow}
                            : ui_tools::OpacityTargets{T::Nothing, T::Nothing}};
}
// Each of the three erases the active layer.
std::string_view layer_command(const BrevantoApp&, Tool) { return "paint.stroke"; }

// The stroke trail under an erasing drag: the Background Eraser's always, the Eraser's while
// no live stroke shows the erasing itself; the Magic Eraser draws none.
std::optional<ui::Color32> trail_tint(Tool tool, bool live_stroke, ui::Color32) {
  if (tool == Tool::MagicEraser || (live_stroke && tool == Tool::Eraser)) return std::nullopt;
  return ui::Color32{60, 60, 60, 60};
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "eraser_ui", .tools = kTools, .traits = traits,
                                                .press = press, .options_bar = row_of, .canvas_cursor = cursor,
                                                .finish_drag = finish_drag, .live_stroke = live_stroke,
                                                .layer_command = layer_command, .trail_tint = trail_tint};
  return kModule;
}

}  // namespace brevanto::interface::eraser_ui
