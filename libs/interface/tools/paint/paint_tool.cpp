#include "interface/tools/paint/paint_tool.hpp"

#include <algorithm>
#include <array>

#include "engine/commands/paint/brush_state.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/opacity_keys.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas_state/drag_preview.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/tools/paint/brush_commit.hpp"
#include "interface/tools/paint/brush_resize.hpp"
#include "interface/tools/paint/brush_strokes.hpp"
#include "interface/tools/paint/paint_rows.hpp"
#include "interface/tools/paint/symmetry_ui.hpp"
#include "paint/brush/settings.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::paint_tool {

namespace {

using panels::BarRow;

void pencil_row(BrevantoApp& app, ui::Ui& ui, const BarRow& row, brush::BrushSettings& b) {
  chip(app, ui, row, b);
  row.separator(ui);
  if (!row.pro) {
    size_field(ui, row, b, 5000.0f);
    row.separator(ui);
  }
  mode_dropdown(ui, row, "pencil-mode", b.mode);
  percent(ui, row, "Opacity", b.opacity, {0.0f, 100.0f}, row.pro ? 62.0f : 66.0f);
  smoothing(ui, row, b, row.pro ? 58.0f : 66.0f);
  row.separator(ui);
  (void)row.check(ui, app.ui.tool_options.pencil_auto_erase, "Auto Erase");
  row.next(24.0f);
  symmetry_ui::menu(app, ui);
}

void mixer_row(BrevantoApp& app, ui::Ui& ui, const BarRow& row, brush::BrushSettings& b) {
  chip(app, ui, row, b);
  row.separator(ui);
  percent(ui, row, "Wet", b.mixer.wet, {0.0f, 100.0f}, 62.0f);
  percent(ui, row, "Load", b.mixer.load, {0.0f, 100.0f}, 62.0f);
  percent(ui, row, "Mix", b.mixer.mix, {0.0f, 100.0f}, 62.0f);
  percent(ui, row, "Flow", b.mixer.flow, {0.0f, 100.0f}, 62.0f);
  row.separator(ui);
  (void)row.check(ui, b.mixer.sample_all_layers, "Sample All Layers");
}

bool options_bar(BrevantoApp& app, ui::Ui& ui, const BarRow& row, Tool tool) {
  if (tool == Tool::ColorReplacement) {
    // Its row is the brush lead-in alone.
    brush_lead_in(app, ui, row, false);
    return true;
  }
  if (tool != Tool::Brush && tool != Tool::Pencil && tool != Tool::MixerBrush) return false;
  const brush::BrushSettings before = brush_state(*app.session).brush;
  brush::BrushSettings after = before;
  if (tool == Tool::Brush) brush_row(app, ui, row, after, nullptr);
  else if (tool == Tool::Pencil) pencil_row(app, ui, row, after);
  else mixer_row(app, ui, row, after);
  commit_brush(app, ui.ctx(), before, after);
  return true;
}

// The on-canvas brush resize's gesture, and the painting symmetry's transform, which takes
// the pointer first.
void install(canvas::CanvasState& cs) {
  cs.tools.handlers[std::size_t(canvas::Handler::BrushResize)] = brush_resize::pointer;
  cs.tools.handlers[std::size_t(canvas::Handler::Symmetry)] = symmetry_ui::pointer;
  cs.tools.pointer.brush_resize_for = brush_resize::resizes_for;
}

// Alt with the Brush or the Pencil samples a colour (the pipette); else the painting cursor,
// the Pencil's square for the Pencil.
bool cursor(const BrevantoApp& app, Tool tool, const canvas::Mods& m, bool dragging, canvas::CursorChoice& out) {
  if ((tool == Tool::Brush || tool == Tool::Pencil) && m.alt && !m.ctrl) out = canvas::icon_choice(canvas::kPipetteCursor);
  else out = canvas::brush_cursor(app, tool == Tool::Pencil, dragging);
  return true;
}

constexpr std::array kTools{Tool::Brush, Tool::Pencil, Tool::MixerBrush, Tool::ColorReplacement};
// The tools whose strokes are shown live; the Mixer Brush paints at the release.
constexpr std::array kLiveTools{Tool::Brush, Tool::Pencil, Tool::ColorReplacement};

// A finished stroke runs its command, taking the live stroke's pixels.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d) {
  canvas::commit_brush_stroke(app, d, brush_stroke(app, d));
  return true;
}

bool live_stroke(BrevantoApp& app, const canvas::Drag& d, canvas::StrokeCommand& out) {
  if (std::ranges::find(kLiveTools, d.tool) == kLiveTools.end()) return false;
  out = brush_stroke(app, d);
  return true;
}

// Every painting tool paints a stroke along its drag that a Shift-click continues in a line;
// the live ones start it at the press. The Brush's and the Pencil's Alt-click samples a
// colour; the Brush paints the secondary button's erasing stroke. The digits set the brush's
// opacity (Shift: the Brush's flow); the Mixer Brush and Color Replacement take none.
ui_tools::ToolTraits traits(Tool tool) {
  using T = opacity_keys::Target;
  const bool live = std::ranges::find(kLiveTools, tool) != kLiveTools.end();
  const ui_tools::OpacityTargets opacity = tool == Tool::Brush    ? ui_tools::OpacityTargets{T::BrushOpacity, T::BrushFlow}
                                           : tool == Tool::Pencil ? ui_tools::OpacityTargets{T::BrushOpacity, T::Nothing}
                                                                  : ui_tools::OpacityTargets{T::Nothing, T::Nothing};
  return {.stroke = true,
          .freehand = true,
          .line_stroke = true,
          .live_commit = live,
          .secondary_erase = tool == Tool::Brush,
          .immediate_press = live,
          .alt_click = tool == Tool::Brush || tool == Tool::Pencil,
          .opacity = opacity};
}
// Every painting tool paints the active layer.
std::string_view layer_command(const BrevantoApp&, Tool) { return "paint.stroke"; }

// The stroke trail under a drag: the Mixer Brush's always, the others' while no live stroke
// shows the paint itself.
std::optional<ui::Color32> trail_tint(Tool tool, bool live_stroke, ui::Color32) {
  if (live_stroke && tool != Tool::MixerBrush) return std::nullopt;
  return ui::Color32{60, 60, 60, 60};
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "paint_tool", .tools = kTools, .traits = traits,
                                                .install = install, .options_bar = options_bar,
                                                .canvas_cursor = cursor, .finish_drag = finish_drag,
                                                .live_stroke = live_stroke, .layer_command = layer_command,
                                                .trail_tint = trail_tint};
  return kModule;
}

}  // namespace brevanto::interface::paint_tool
