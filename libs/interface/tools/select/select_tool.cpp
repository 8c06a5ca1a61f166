// The selection tools' module: the four marquee tools, the three lassos and the Magic Wand,
// and their rows of the options bar.
#include "interface/tools/select/select_tool.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/tools/select/magnetic_lasso_ui.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas/tool_feedback.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/display/canvas_state/drag_preview.hpp"
#include "interface/kit/widgets/readouts.hpp"
#include "interface/tools/select/marquee.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"
#include "engine/prefs/preferences.hpp"
#include "ui/painter.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "interface/tools/select/lasso_ui.hpp"
#include "interface/tools/select/polygon_lasso.hpp"
#include "interface/tools/select/select_finish.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::select_tool {

namespace {

namespace sc = shortcuts;
using panels::selection_mode_buttons;

void select_and_mask(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row) {
  row.rule(ui);
  if (row.button(ui, "Select and Mask…"))
    (void)panels::choose_command(app, ui, "select.selectAndMask", json::Value(json::Object{}));
}

std::string modes_hint(std::string_view lead, std::string_view tail) {
  return std::string(i18n::t(lead)) + sc::pretty("Shift") + std::string(i18n::t(" add  ·  ")) + sc::pretty("Alt") +
         std::string(i18n::t(" subtract  ·  ")) + sc::pretty("Shift+Alt") + std::string(i18n::t(tail));
}

void marquee_row(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  ToolOptions& o = app.ui.tool_options;
  const bool boxed = tool == Tool::RectMarquee || tool == Tool::EllipseMarquee;
  if (!row.pro) {
    row.hint(ui, boxed ? modes_hint("Drag to select  ·  ", " intersect  ·  click to deselect")
                             : modes_hint("Click to select a one-pixel line  ·  ", " intersect"));
    return;
  }
  selection_mode_buttons(app, ui, row);
  row.rule(ui);
  row.label(ui, "Feather");
  (void)row.field(ui, "feather", o.feather, 0.0f, 1000.0f, "px", 62.0f);
  ImGui::BeginDisabled(tool != Tool::EllipseMarquee);
  (void)row.check(ui, o.anti_alias, "Anti-alias");
  ImGui::EndDisabled();
  row.rule(ui);
  ImGui::BeginDisabled(!boxed);
  row.label(ui, "Style");
  static const std::vector<std::pair<std::string, std::string_view>> kStyles{
      {"normal", "Normal"}, {"fixedRatio", "Fixed Ratio"}, {"fixedSize", "Fixed Size"}};
  row.next(24.0f);
  if (!widgets::dropdown_with(ui, "marquee-style", o.marquee_style, kStyles, false, 96.0f).changes.empty())
    o.marquee_width = o.marquee_height = o.marquee_style == "fixedSize" ? 64.0f : 1.0f;
  ImGui::EndDisabled();
  ImGui::BeginDisabled(!boxed || o.marquee_style == "normal");
  const bool size = o.marquee_style == "fixedSize";
  const widgets::Range range = size ? widgets::Range{1.0f, 300000.0f} : widgets::Range{0.001f, 999.0f};
  row.label(ui, "Width");
  (void)row.field(ui, "marquee-width", o.marquee_width, range.min, range.max, size ? "px" : "", 62.0f);
  if (row.icon(ui, "arrow-left-right", false, "Swaps height and width", 22.0f, 11.0f))
    std::swap(o.marquee_width, o.marquee_height);
  row.label(ui, "Height");
  (void)row.field(ui, "marquee-height", o.marquee_height, range.min, range.max, size ? "px" : "", 62.0f);
  ImGui::EndDisabled();
  select_and_mask(app, ui, row);
}

void lasso_row(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  ToolOptions& o = app.ui.tool_options;
  const bool magnetic = tool == Tool::MagneticLasso;
  if (!row.pro) {
    const std::string shift = sc::pretty("Shift"), alt = sc::pretty("Alt");
    row.hint(ui, magnetic ? i18n::fmt(i18n::t("Click, then move along an edge · click to fasten a point · {alt}-click for "
                                           "a straight segment · double-click to close"),
                                   {{"alt", alt}})
                       : i18n::fmt(i18n::t("Drag or click polygon points · hold Alt during lasso for straight segments "
                                           "· {add} add · {sub} before drawing subtracts"),
                                   {{"add", shift}, {"sub", alt}}));
    return;
  }
  selection_mode_buttons(app, ui, row);
  row.rule(ui);
  row.label(ui, "Feather");
  (void)row.field(ui, "feather", o.feather, 0.0f, 1000.0f, "px", 62.0f);
  (void)row.check(ui, o.anti_alias, "Anti-alias");
  row.rule(ui);
  if (magnetic) {
    struct Magnetic {
      std::string_view label, key, unit, tip;
      float* value;
      widgets::Range range;
      float width;
    };
    const Magnetic fields[] = {
        {"Width", "magnetic-width", "px", "Follows only edges this close to the pointer ([ and ] change it)",
         &o.magnetic_width, {1.0f, 256.0f}, 58.0f},
        {"Contrast", "magnetic-contrast", "%",
         "Higher values follow only edges that contrast sharply with their surroundings", &o.magnetic_contrast,
         {1.0f, 100.0f}, 58.0f},
        {"Frequency", "magnetic-frequency", "", "How often fastening points are placed by themselves",
         &o.magnetic_frequency, {0.0f, 100.0f}, 50.0f}};
    for (const Magnetic& f : fields) {
      row.label(ui, f.label);
      (void)row.field(ui, f.key, *f.value, f.range.min, f.range.max, f.unit, f.width);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::t(f.tip)).c_str());
    }
    if (row.icon(ui, "circle-dot", o.magnetic_pressure, "Use tablet pressure to change pen width"))
      o.magnetic_pressure = !o.magnetic_pressure;
    row.rule(ui);
  }
  select_and_mask(app, ui, row);
  // The state of the lasso in progress: straight segments or placed points close the same way.
  const bool placing = tool == Tool::Lasso ? canvas::lasso_ui::in_progress(app) : canvas::polygon_in_progress(app);
  const std::string enter = sc::pretty("Enter");
  if (placing)
    row.hint(ui, i18n::fmt(i18n::t(magnetic ? "Click the first point or press {key} to close · {del} removes a point · "
                                              "Esc cancels"
                                            : "Click the first point or press {key} to close · Esc cancels"),
                           {{"key", enter}, {"del", sc::pretty("Backspace")}}));
  else if (tool == Tool::Lasso)
    row.hint(ui, i18n::t("Hold Alt while drawing for straight segments"));
}

void wand_row(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row) {
  ToolOptions& o = app.ui.tool_options;
  selection_mode_buttons(app, ui, row);
  row.rule(ui);
  row.label(ui, "Tolerance");
  (void)row.field(ui, "wand-tolerance", o.tolerance, 0.0f, 255.0f, "", 58.0f);
  (void)row.check(ui, o.anti_alias, "Anti-alias");
  (void)row.check(ui, o.contiguous, "Contiguous");
  (void)row.check(ui, o.sample_all_layers, "Sample All Layers");
  row.rule(ui);
  if (row.button(ui, "Select Subject"))
    // The smart selection rule: an answer {"changed": false} says nothing was found (also
    // when its job ends); a failure (the command refused or not in this build) shows nothing.
    retouch_ui::report_smart_result(app, app.run("select.subject", json::Value(json::Object{})),
                                    i18n::t("No subject found — try Object Selection or the Lasso"));
  if (row.button(ui, "Select and Mask…"))
    (void)panels::choose_command(app, ui, "select.selectAndMask", json::Value(json::Object{}));
}

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  switch (tool) {
    case Tool::RectMarquee:
    case Tool::EllipseMarquee:
    case Tool::SingleRowMarquee:
    case Tool::SingleColumnMarquee: marquee_row(app, ui, row, tool); return true;
    case Tool::Lasso:
    case Tool::PolygonLasso:
    case Tool::MagneticLasso: lasso_row(app, ui, row, tool); return true;
    case Tool::MagicWand: wand_row(app, ui, row); return true;
    default: return false;
  }
}

constexpr std::array kTools{Tool::RectMarquee, Tool::EllipseMarquee, Tool::SingleRowMarquee,
                            Tool::SingleColumnMarquee, Tool::Lasso, Tool::PolygonLasso,
                            Tool::MagneticLasso, Tool::MagicWand};

// A Polygonal Lasso click places a point; a Magic Wand click selects by colour there.
bool press(BrevantoApp& app, Tool tool, const canvas::ToolEvent& e, const canvas::Mods& m) {
  const ToolOptions& o = app.ui.tool_options;
  switch (tool) {
    case Tool::PolygonLasso: canvas::polygon_click(app, m, e.x, e.y); return true;
    case Tool::MagicWand:
      (void)app.run("select.magicWand", json::Object{{"x", json::Value(std::floor(e.x))},
                                                     {"y", json::Value(std::floor(e.y))},
                                                     {"tolerance", double(o.tolerance)},
                                                     {"contiguous", o.contiguous},
                                                     {"antiAlias", o.anti_alias},
                                                     {"sampleAllLayers", o.sample_all_layers},
                                                     {"mode", canvas::selection_mode(app, m)}});
      return true;
    default: return false;
  }
}

// A secondary click takes back the last point of a polygon being placed (with the Polygonal
// Lasso, or the Lasso's straight edges).
bool secondary_undo(BrevantoApp& app, Tool tool) {
  if (tool == Tool::PolygonLasso) return canvas::polygon_undo_last(app);
  return tool == Tool::Lasso && canvas::lasso_ui::undo_last_vertex(app);
}

// The Magnetic Lasso's live segment follows the pointer's moves without a button.
bool takes_hover(const BrevantoApp& app, Tool tool) {
  return tool == Tool::MagneticLasso && canvas::magnetic_lasso_ui::in_progress(app);
}

// A double click closes the polygon or the magnetic outline being placed.
void double_click(BrevantoApp& app, Tool tool, std::array<double, 2>) {
  if (tool == Tool::PolygonLasso && !app.canvas.popups.polygon.empty()) canvas::commit_polygon(app);
  if (tool == Tool::MagneticLasso)
    if (const canvas::ClickHooks& h = app.canvas.tools.clicks; h.magnetic_close) h.magnetic_close(app);
}

// The Polygonal and Magnetic Lassos' keys, before the frame's clicks.
void frame_keys(BrevantoApp& app, ui::Context& ctx) {
  canvas::polygon_keys(app, ctx);
  (void)canvas::magnetic_lasso_ui::keys(app, ctx);
}

// The magnetic lasso: the frame's moves without a button, replayed as one batch, then traced
// once, and its outline dropped when the tool or the document changed.
void frame_events_done(BrevantoApp& app) {
  canvas::magnetic_lasso_ui::flush(app);
  canvas::magnetic_lasso_ui::frame(app);
}

// The Lasso's frame (modifiers, focus, keys, double click).
void frame_end(BrevantoApp& app, ui::Context& ctx, const canvas::Mods& m, bool double_clicked) {
  canvas::lasso_ui::frame(app, ctx, m, double_clicked);
}

// The one-pixel row or column under a single-line marquee drag's last point, held on the
// canvas; none without a document or a finite point.
bool line_selection(const BrevantoApp& app, const canvas::Drag& d, std::array<double, 4>& out) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || st->doc->width == 0 || st->doc->height == 0) return false;
  const auto l = d.last();
  if (!std::isfinite(l[0]) || !std::isfinite(l[1])) return false;
  const double w = st->doc->width, h = st->doc->height;
  if (d.tool == Tool::SingleColumnMarquee) {
    const double c = std::min(std::max(std::floor(l[0]), 0.0), w - 1.0);
    out = {c, 0.0, c + 1.0, h};
    return true;
  }
  if (d.tool == Tool::SingleRowMarquee) {
    const double r = std::min(std::max(std::floor(l[1]), 0.0), h - 1.0);
    out = {0.0, r, w, r + 1.0};
    return true;
  }
  return false;
}

// The lassos' events: the Lasso's straight segments and the Magnetic Lasso's outline; the
// marquees, the Polygonal Lasso and the wand leave theirs to the canvas (a press, a drag).
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  return canvas::lasso_ui::pointer(app, e, m) || canvas::magnetic_lasso_ui::pointer(app, e, m);
}

// The Lasso's gesture dropped when its document or tool is no longer current, and the
// Magnetic Lasso's double click and drawing.
void install(canvas::CanvasState& cs) {
  canvas::magnetic_lasso_ui::install(cs);
  cs.slots.drop_stale_gesture = canvas::lasso_ui::drop_stale;
}

// A secondary click of each opens the selection menu. Command keeps the two-dimensional
// marquees, the Lasso, the Polygonal Lasso and the wand (a Command-drag outside the selection
// moves the layer); the marquees' new selection snaps as a point and their presses go to the
// canvas at once (they take the modifiers of their press); the two-dimensional marquees' and
// the Lasso's drags keep their tool under a hold key; the Polygonal Lasso's rubber band keeps
// to 45-degree steps with Shift.
ui_tools::ToolTraits traits(Tool tool) {
  const bool marquee = tool == Tool::RectMarquee || tool == Tool::EllipseMarquee ||
                       tool == Tool::SingleRowMarquee || tool == Tool::SingleColumnMarquee;
  const bool drags = tool == Tool::RectMarquee || tool == Tool::EllipseMarquee || tool == Tool::Lasso;
  const bool clicks = tool == Tool::PolygonLasso || tool == Tool::MagicWand;
  return {.freehand = tool == Tool::Lasso || tool == Tool::MagneticLasso,
          .command_moves_layer = drags || clicks,
          .drag_selection = drags,
          .click_selection = clicks,
          .angle_band = tool == Tool::PolygonLasso,
          .command_keeps = drags || clicks,
          .point_snap = marquee,
          .selection_menu = true,
          .immediate_press = marquee,
          .hold_keeps = drags};
}

// The marquee's ants (with its size readout when the preferences show transformation
// values), the single row's or column's ants and the Lasso's path.
bool drag_preview(BrevantoApp& app, const canvas::DragPreviewFrame& f) {
  const canvas::Drag& d = f.drag;
  switch (d.tool) {
    case Tool::RectMarquee:
    case Tool::EllipseMarquee: {
      const auto marquee = canvas::marquee_preview_px(app.ui.tool_options, d, canvas::view_scale(app));
      if (!marquee) return true;
      if (app.session->prefs->tools.show_transformation_values) {
        const auto [w, h] = canvas::size_readout(app, *marquee);
        const auto cur = d.last();
        static constexpr std::string_view kLabels[] = {"W:", "H:"};
        const std::string values[] = {w, h};
        canvas::draw_readout(f.ui, "marquee-readout", kLabels, values, canvas::preview_on_screen(f.x, cur[0], cur[1]));
      }
      canvas::tool_feedback::draw_ants(
          f.painter, f.ctx,
          canvas::marquee_ants(f.x, d.tool, {(*marquee)[0], (*marquee)[1]}, {(*marquee)[2], (*marquee)[3]}), true);
      return true;
    }
    case Tool::SingleRowMarquee:
    case Tool::SingleColumnMarquee:
      if (const auto r = canvas::single_line_drag_px(app, d))
        canvas::tool_feedback::draw_ants(f.painter, f.ctx,
                                         canvas::marquee_ants(f.x, d.tool, {(*r)[0], (*r)[1]}, {(*r)[2], (*r)[3]}), true);
      return true;
    case Tool::Lasso: canvas::lasso_ants(f.painter, f.ctx, f.x, d); return true;
    default: return false;
  }
}

// A lasso being drawn, or the Lasso's drag.
bool gesture_running(const BrevantoApp& app) {
  return canvas::lasso_ui::in_progress(app) || (app.canvas.tools.drag && app.canvas.tools.drag->tool == Tool::Lasso);
}

// The selection mode a click would apply; a Lasso's Alt subtracts only from a selection,
// and a running Lasso drag keeps the modifiers of its press.
std::optional<canvas::tool_feedback::Badge> badge(const BrevantoApp& app, Tool tool, const canvas::Mods& m) {
  const auto& drag = app.canvas.tools.drag;
  if (!drag) {
    if (m.command) return std::nullopt;
    bool alt = m.alt;
    if (tool == Tool::Lasso || tool == Tool::PolygonLasso) {
      const DocState* st = app.session->active_state();
      alt = alt && st != nullptr && st->doc->selection;
    }
    return canvas::tool_feedback::mode_badge(app, m.shift, alt);
  }
  if (drag->tool == Tool::Lasso && app.ui.tool == Tool::Lasso)
    return canvas::tool_feedback::mode_badge(app, drag->press.shift, drag->press.alt);
  return canvas::tool_feedback::mode_badge(app, m.shift, m.alt);
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "select_tool", .tools = kTools, .traits = traits,
                                                .install = install, .pointer = pointer, .press = press,
                                                .options_bar = options_bar,
                                                .double_click = double_click, .finish_drag = finish_drag,
                                                .secondary_undo = secondary_undo, .takes_hover = takes_hover,
                                                .frame_keys = frame_keys,
                                                .frame_events_done = frame_events_done,
                                                .frame_end = frame_end, .line_selection = line_selection,
                                                .badge = badge, .gesture_running = gesture_running,
                                                .drag_preview = drag_preview};
  return kModule;
}

}  // namespace brevanto::interface::select_tool
