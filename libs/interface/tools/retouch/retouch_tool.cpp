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
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/tools/paint/paint_rows.hpp"
#include "interface/tools/retouch/healing_trail.hpp"
#include "interface/tools/retouch/patch_preview.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"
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

void source_marker(BrevantoApp& app, ui::Painter& painter, const canvas::ViewXform& x) {
  draw_source_marker(app, painter, x);
}

// The Spot Healing trail through the healing stroke's own coverage, and the Patch Tool's
// preview and the patch drag's hooks.
void install(canvas::CanvasState& cs) {
  cs.drag_hooks.healing_trail = canvas::healing_trail::feed;
  patch_preview::install(cs);
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "retouch_tool", .tools = kTools, .install = install,
                                                .press = press, .overlay = source_marker, .options_bar = row_of,
                                                .canvas_cursor = cursor, .line_stroke_tools = kBrushes};
  return kModule;
}

}  // namespace brevanto::interface::retouch_ui
