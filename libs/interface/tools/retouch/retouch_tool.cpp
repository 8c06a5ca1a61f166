// The retouching tools' module: the rows of the healing, stamp, history, focus and toning
// brushes (the brush lead-in, then the tool's own options) and of the Patch, Content-Aware
// Move and Red Eye tools, which have no brush; the clone source's crosshair over the active
// view; and the canvas's healing trail and patch preview hooks.
#include <algorithm>
#include <array>
#include <cmath>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "interface/core/app.hpp"
#include "interface/core/not_built.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/opacity_keys.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/drag_preview.hpp"
#include "interface/display/canvas/ants.hpp"
#include "interface/kit/tokens.hpp"
#include "engine/session/session.hpp"
#include "doc/model/document.hpp"
#include "ui/painter.hpp"
#include "ui/context.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/tools/paint/paint_rows.hpp"
#include "interface/tools/retouch/clone_overlay.hpp"
#include "interface/tools/retouch/healing_trail.hpp"
#include "interface/tools/retouch/patch_preview.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"
#include "interface/tools/select/select_finish.hpp"
#include "shell/logging/logging.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::retouch_ui {

namespace {

constexpr std::array kTools{Tool::Remove,       Tool::SpotHealing, Tool::Healing,      Tool::Patch,
                            Tool::ContentAwareMove, Tool::RedEye,  Tool::CloneStamp,   Tool::PatternStamp,
                            Tool::HistoryBrush, Tool::Blur,        Tool::Sharpen,      Tool::Smudge,
                            Tool::Dodge,        Tool::Burn,        Tool::Sponge};

// The retouching brushes, each painting a stroke.
constexpr std::array kBrushes{Tool::Remove,   Tool::SpotHealing, Tool::Healing, Tool::CloneStamp, Tool::PatternStamp,
                              Tool::HistoryBrush, Tool::Blur,    Tool::Sharpen, Tool::Smudge,     Tool::Dodge,
                              Tool::Burn,     Tool::Sponge};

// The brushes whose press starts their stroke at once (their stroke is shown live).
constexpr std::array kImmediate{Tool::Healing, Tool::CloneStamp, Tool::HistoryBrush, Tool::Blur, Tool::Sharpen,
                                Tool::Smudge,  Tool::Dodge,      Tool::Burn,         Tool::Sponge};

bool row_of(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (std::ranges::find(kTools, tool) == kTools.end()) return false;
  const bool brushless = tool == Tool::Patch || tool == Tool::ContentAwareMove || tool == Tool::RedEye;
  if (!brushless) paint_tool::brush_lead_in(app, ui, row, tool == Tool::CloneStamp);
  return options_bar(app, ui, row.mid, row.spacing, tool);
}

// The brushes show the painting cursor and the Red Eye tool its circle; the Patch and
// Content-Aware Move tools leave the canvas's crosshair.
bool cursor(const BrevantoApp& app, Tool tool, const canvas::Mods&, bool dragging, canvas::CursorChoice& out) {
  if (tool == Tool::RedEye) {
    out = {ui::CursorIcon::None, canvas::CursorChoice::Drawn::RedEye};
    return true;
  }
  if (std::ranges::find(kBrushes, tool) == kBrushes.end()) return false;
  out = canvas::brush_cursor(app, false, dragging);
  return true;
}

// A Red Eye click runs "paint.redEye" at the pixel under it (logged as the engine gets it, so
// that a run can be replayed from the log); a failure goes to the status line, a command the
// engine does not register as the tool not being built.
bool press(BrevantoApp& app, Tool tool, const canvas::ToolEvent& e, const canvas::Mods&) {
  if (tool != Tool::RedEye) return false;
  const ToolOptions& o = app.ui.tool_options;
  auto clamp = [](float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; };
  json::Value params = json::Object{{"x", std::floor(e.x)},
                                    {"y", std::floor(e.y)},
                                    {"pupilSize", double(clamp(o.red_eye_pupil_size, 1.0f, 100.0f))},
                                    {"darken", double(clamp(o.red_eye_darken, 0.0f, 100.0f))},
                                    {"target", canvas::paint_target(app)}};
  logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs paint.redEye " + json::write_compact(params));
  const CommandResult r = app.run("paint.redEye", std::move(params));
  if (!r) {
    app.ui.status = find("paint.redEye") == nullptr ? not_built(label(tool)) : r.error();
    app.ui.status_is_error = true;
  }
  return true;
}

// A Patch or Content-Aware Move drag that starts inside the selection (a plain drag) patches
// or moves it; any other drag of theirs makes or edits the selection as the Lasso does, and
// then hints at the second step. A brush's stroke runs its one command, which computes the
// stroke afresh; false for the Remove Tool, whose strokes are not built.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d) {
  const auto last = d.last();
  if (d.tool == Tool::Patch || d.tool == Tool::ContentAwareMove) {
    if (patch_drags_selection(app, d.start, d.press)) {
      if (d.tool == Tool::Patch)
        finish_patch(app, d.start, {last[0], last[1]});
      else
        finish_content_aware_move(app, d.start, {last[0], last[1]});
    } else if (select_tool::finish_outline(app, d)) {
      patch_hint(app);
    }
    return true;
  }
  return finish_stroke(app, d.tool, d.points);
}

// The Clone Stamp, the Healing Brush, the History Brush and the six dab tools are shown live
// from the parameters of their committed command.
bool live_stroke(BrevantoApp& app, const canvas::Drag& d, canvas::StrokeCommand& out) {
  if (d.tool != Tool::CloneStamp && d.tool != Tool::Healing && d.tool != Tool::HistoryBrush && !dab_params(app, d.tool))
    return false;
  auto command = stroke_command(app, d.tool, d.points);
  if (!command) return false;
  out = {std::string(command->first), std::move(command->second)};
  return true;
}

// Alt swaps Dodge and Burn, and Blur and Sharpen, for the stroke.
Tool stroke_tool(Tool tool, const canvas::Mods& m) {
  if (!m.alt) return tool;
  switch (tool) {
    case Tool::Dodge: return Tool::Burn;
    case Tool::Burn: return Tool::Dodge;
    case Tool::Blur: return Tool::Sharpen;
    case Tool::Sharpen: return Tool::Blur;
    default: return tool;
  }
}

// An Alt-click with the Clone Stamp or Healing Brush sets the clone source and paints
// nothing; so does a Cmd-click (Ctrl here), for window managers that take Alt+click.
bool source_press(BrevantoApp& app, Tool tool, const canvas::ToolEvent& e, const canvas::Mods& m) {
  if ((tool != Tool::Healing && tool != Tool::CloneStamp) || !(m.alt || m.command)) return false;
  set_source(app, e.x, e.y);
  return true;
}

void source_marker(BrevantoApp& app, ui::Painter& painter, const canvas::ViewXform& x) {
  draw_source_marker(app, painter, x);
}

// The Clone Stamp's source overlay under the brush (its slot among the canvas's overlays)
// with the engine's clone preview, the Spot Healing trail through the healing stroke's own
// coverage, and the Patch Tool's preview and the patch drag's hooks.
void install(canvas::CanvasState& cs) {
  cs.slots.overlays[std::size_t(canvas::Overlay::CloneAndEyedropper)] = canvas::clone_overlay_slot;
  canvas::clone_overlay_of(cs.tools).preview = canvas::engine_clone_preview;
  cs.drag_hooks.healing_trail = canvas::healing_trail::feed;
  patch_preview::install(cs);
}

// The brushes paint strokes that a Shift-click continues in a line, and the digits change
// nothing while one is current (the Patch, Content-Aware Move and Red Eye tools leave them to
// the active layer); Patch and Content-Aware Move draw their area freehand. Cmd-click
// (Alt-click too) sets the clone source of the Healing Brush and the Clone Stamp, so Command
// keeps them. The Spot Healing's trail comes from the healing stroke's own coverage.
ui_tools::ToolTraits traits(Tool tool) {
  const bool brush = std::ranges::find(kBrushes, tool) != kBrushes.end();
  const bool clone = tool == Tool::Healing || tool == Tool::CloneStamp;
  using T = opacity_keys::Target;
  return {.stroke = brush,
          .freehand = brush || tool == Tool::Patch || tool == Tool::ContentAwareMove,
          .line_stroke = brush,
          .healing_trail = tool == Tool::SpotHealing,
          .command_keeps = clone,
          .immediate_press = std::ranges::find(kImmediate, tool) != kImmediate.end(),
          .alt_click = clone,
          .opacity = brush ? std::optional<ui_tools::OpacityTargets>({T::Nothing, T::Nothing}) : std::nullopt};
}

// A brush's stroke paints the active layer.
std::string_view layer_command(const BrevantoApp&, Tool tool) {
  return std::ranges::find(kBrushes, tool) != kBrushes.end() ? "paint.stroke" : "";
}

// The stroke trail under a drag: the Pattern Stamp's and the Spot Healing's always, the
// other brushes' while no live stroke shows the paint itself; the Remove tool's in the
// theme's danger colour at 45 percent.
std::optional<ui::Color32> trail_tint(Tool tool, bool live_stroke, ui::Color32 danger) {
  constexpr ui::Color32 kTrail{60, 60, 60, 60};
  switch (tool) {
    case Tool::Healing: case Tool::CloneStamp: case Tool::HistoryBrush: case Tool::Blur: case Tool::Sharpen:
    case Tool::Smudge: case Tool::Dodge: case Tool::Burn: case Tool::Sponge:
      if (live_stroke) return std::nullopt;
      return kTrail;
    case Tool::PatternStamp: case Tool::SpotHealing: return kTrail;
    case Tool::Remove: {
      auto at = [](std::uint8_t c) { return std::uint8_t(std::min(255L, std::lround(double(c) * 0.45))); };
      return ui::Color32{at(danger.r), at(danger.g), at(danger.b), at(danger.a)};
    }
    default: return std::nullopt;
  }
}

// A Patch or Content-Aware Move drag that moves the selection shows the selection's ants
// moved with it; else the lasso's ants of the area it draws.
bool drag_preview(BrevantoApp& app, const canvas::DragPreviewFrame& f) {
  const canvas::Drag& d = f.drag;
  if (d.tool != Tool::Patch && d.tool != Tool::ContentAwareMove) return false;
  const canvas::DragHooks& hooks = app.canvas.drag_hooks;
  const auto cur = d.last();
  if (hooks.patch_drags_selection && hooks.patch_drags_selection(app, d.start, d.press)) {
    const auto& outline = app.canvas.outline;
    const DocState* st = app.session->active_state();
    if (!outline || !outline->segments || st == nullptr || outline->doc != st->doc->id.value) return true;
    const auto off = hooks.patch_offset ? hooks.patch_offset(app, d.start, {cur[0], cur[1]})
                                        : std::array<std::int32_t, 2>{0, 0};
    std::vector<canvas::Segment> moved = *outline->segments;
    for (canvas::Segment& s : moved) s = {s[0] + off[0], s[1] + off[1], s[2] + off[0], s[3] + off[1]};
    const auto lines = canvas::ants_lines(f.x, moved, f.ctx.input().time, f.painter.clip());
    for (const canvas::AntLine& l : lines)
      f.painter.line(l.a, l.b, 1.0f, l.white ? canvas::kPreviewWhite : canvas::kPreviewBlack);
    return true;
  }
  canvas::lasso_ants(f.painter, f.ctx, f.x, d);
  return true;
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "retouch_ui", .tools = kTools, .traits = traits,
                                                .install = install, .press = press, .overlay = source_marker,
                                                .options_bar = row_of, .canvas_cursor = cursor,
                                                .finish_drag = finish_drag, .live_stroke = live_stroke,
                                                .stroke_tool = stroke_tool, .source_press = source_press,
                                                .layer_command = layer_command, .drag_preview = drag_preview,
                                                .trail_tint = trail_tint};
  return kModule;
}

}  // namespace brevanto::interface::retouch_ui
