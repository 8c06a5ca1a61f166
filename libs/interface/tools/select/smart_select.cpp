// The smart selection tools' module: Quick Selection and Object Selection, their rows of
// the options bar and the Quick Selection stroke.
#include "interface/tools/select/smart_select.hpp"

#include <imgui.h>

#include <cmath>
#include <string>
#include <string_view>

#include "engine/commands/paint/brush_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/tool_feedback.hpp"
#include "interface/display/canvas_state/drag_preview.hpp"
#include "interface/tools/select/marquee.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/tools/paint/paint_rows.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"
#include "shell/logging/logging.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::smart_select {

namespace {

json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// A caption of the row: the text as it is (already translated), in the secondary text
// colour at type size 12, without a colon.
void caption(ui::Ui& ui, const panels::BarRow& row, std::string_view shown) {
  row.next(ImGui::GetTextLineHeight());
  widgets::text_item(ui, shown, 12.0f, Tokens::get(ui.ctx()).text_secondary);
}

// The Select Subject button: "select.subject" on the whole picture; an answer that found
// nothing shows the tool's message (`nothing`, English), a failure shows nothing.
void select_subject(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, std::string_view nothing) {
  if (!row.button(ui, "Select Subject")) return;
  retouch_ui::report_smart_result(app, app.run("select.subject", json::Value(json::Object{})), i18n::t(nothing));
}

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  ToolOptions& o = app.ui.tool_options;
  switch (tool) {
    case Tool::QuickSelection:
      paint_tool::brush_lead_in(app, ui, row, false);
      // New, Add and Subtract: the stroke never intersects.
      panels::selection_mode_buttons(app, ui, row, 3);
      row.separator(ui);
      (void)row.check(ui, o.sample_all_layers, "Sample All Layers");
      (void)row.check(ui, o.enhance_edge, "Enhance Edge");
      caption(ui, row, i18n::fmt(i18n::t("{key} to subtract"), {{"key", shortcuts::platform_text("Alt")}}));
      row.separator(ui);
      select_subject(app, ui, row, "No subject found — try Object Selection or the Lasso");
      return true;
    case Tool::ObjectSelection:
      (void)row.check(ui, o.sample_all_layers, "Sample All Layers");
      caption(ui, row, i18n::t("Drag a rectangle around the object"));
      row.separator(ui);
      select_subject(app, ui, row, "No subject found — try a rectangle around the object");
      return true;
    default:
      return false;
  }
}

constexpr std::array kTools{Tool::QuickSelection, Tool::ObjectSelection};

// The Quick Selection brushes its selection freehand, its badge at the pointer; the Object
// Selection's rectangle snaps as a point and its secondary click opens the selection menu.
// The Object Selection's drag keeps its tool under a hold key.
ui_tools::ToolTraits traits(Tool tool) {
  if (tool == Tool::QuickSelection) return {.freehand = true, .badge_at_pointer = true};
  return {.point_snap = true, .selection_menu = true, .hold_keeps = true};
}

// The Quick Selection adds (Alt subtracts); the Object Selection replaces unless Shift adds
// or Alt subtracts. Command shows none before a drag.
std::optional<canvas::tool_feedback::Badge> badge(const BrevantoApp& app, Tool tool, const canvas::Mods& m) {
  using canvas::tool_feedback::Badge;
  if (!app.canvas.tools.drag && m.command) return std::nullopt;
  if (tool == Tool::QuickSelection) return m.alt ? Badge::Subtract : Badge::Add;
  if (m.alt) return Badge::Subtract;
  return m.shift ? std::optional(Badge::Add) : std::nullopt;
}

// The Object Selection's rectangle as ants.
bool drag_preview(BrevantoApp&, const canvas::DragPreviewFrame& f) {
  if (f.drag.tool != Tool::ObjectSelection) return false;
  const auto cur = f.drag.last();
  canvas::tool_feedback::draw_ants(f.painter, f.ctx, canvas::marquee_ants(f.x, f.drag.tool, f.drag.start, {cur[0], cur[1]}),
                                   true);
  return true;
}

// The Quick Selection's brushed trail.
std::optional<ui::Color32> trail_tint(Tool tool, bool, ui::Color32) {
  if (tool != Tool::QuickSelection) return std::nullopt;
  return ui::Color32{40, 40, 40, 40};
}

// The Quick Selection shows the painting cursor; the Object Selection the crosshair.
bool cursor(const BrevantoApp& app, Tool tool, const canvas::Mods&, bool dragging, canvas::CursorChoice& out) {
  if (tool != Tool::QuickSelection) return false;
  out = canvas::brush_cursor(app, false, dragging);
  return true;
}

}  // namespace

std::string_view quick_mode(const BrevantoApp& app, const canvas::Mods& press) {
  if (press.alt || app.ui.selection_mode == 2) return "subtract";
  if (app.ui.selection_mode == 0) {
    const DocState* st = app.session->active_state();
    if (st != nullptr && st->doc->selection) return "replace";
  }
  return "add";
}

json::Value quick_params(const BrevantoApp& app, std::span<const std::array<double, 3>> points,
                         const canvas::Mods& press) {
  const ToolOptions& o = app.ui.tool_options;
  json::Array pts;
  pts.reserve(points.size());
  for (const auto& p : points) {
    json::Array xy;
    xy.reserve(2);
    xy.push_back(number(p[0]));
    xy.push_back(number(p[1]));
    pts.emplace_back(std::move(xy));
  }
  return json::Value(json::Object{{"points", json::Value(std::move(pts))},
                                  {"size", number(brush_state(*app.session).brush.size)},
                                  {"mode", quick_mode(app, press)},
                                  {"enhanceEdge", o.enhance_edge},
                                  {"sampleAllLayers", o.sample_all_layers}});
}

void finish_stroke(BrevantoApp& app, std::span<const std::array<double, 3>> points, const canvas::Mods& press) {
  json::Value p = quick_params(app, points, press);
  // The stroke as the engine gets it, so that a run can be replayed from the log.
  logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs select.quick " + json::write_compact(p));
  const bool in_new_mode = !press.alt && app.ui.selection_mode == 0;
  const CommandResult result = app.run("select.quick", std::move(p));
  retouch_ui::report_smart_result(app, result, i18n::t("Quick Selection found nothing there"));
  // A stroke in New mode that selected something started the selection; the strokes after
  // it add to it.
  const json::Value* changed = result ? result->find("changed") : nullptr;
  if (in_new_mode && changed != nullptr && changed->if_bool() != nullptr && *changed->if_bool())
    app.ui.selection_mode = 1;
}

namespace {

// A Quick Selection stroke or an Object Selection rectangle, with the press's modifiers.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d) {
  const auto last = d.last();
  if (d.tool == Tool::QuickSelection)
    finish_stroke(app, d.points, d.press);
  else
    retouch_ui::finish_object_selection(app, d.start, {last[0], last[1]}, d.press);
  return true;
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "smart_select", .tools = kTools, .traits = traits,
                                                .options_bar = options_bar, .canvas_cursor = cursor,
                                                .finish_drag = finish_drag, .badge = badge, .drag_preview = drag_preview,
                                                .trail_tint = trail_tint};
  return kModule;
}

}  // namespace brevanto::interface::smart_select
