#include "interface/window/bars/options_bar.hpp"
#include "interface/kit/widgets/placed_fields.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/commands/paint/brush_state.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/tools/select/lasso_ui.hpp"
#include "interface/dialogs/colors/eyedropper_options.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/panels/brush_controls.hpp"
#include "interface/panels/shared_ops.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/eraser/eraser_ui.hpp"
#include "interface/tools/vector/vector_ui.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/tools/type/options_bar.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/perspective/perspective_ui.hpp"
#include "interface/workspaces/puppet/puppet_ui.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "paint/brush/settings.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

namespace {

namespace sc = shortcuts;

void select_and_mask(BrevantoApp& app, ui::Ui& ui, const BarRow& row) {
  row.rule(ui);
  if (row.button(ui, "Select and Mask…"))
    (void)menus::invoke(app, ui.ctx(), "select.selectAndMask", json::Value(json::Object{}));
}

// The active document's view, or null without a document.
View* active_view(BrevantoApp& app) {
  const std::size_t i = app.session->active.value_or(app.ui.views.size());
  return app.session->active_state() != nullptr && i < app.ui.views.size() ? &app.ui.views[i] : nullptr;
}

void leading_group(BrevantoApp& app, ui::Ui& ui, const BarRow& row) {
  const Tokens tk = Tokens::get(ui.ctx());
  if (row.pro) {
    if (icons::button_with_icon_size(ui, "house", app.ui.home_shown, "Home", 26.0f, 14.0f).clicked) {
      app.ui.home_shown = true;
      app.ui.home_doc_count = app.session->docs.size();
    }
    row.separator(ui);
    row.next(26.0f);
  }
  const float size = row.pro ? 26.0f : 28.0f;
  const ui::Response r = icons::button_with_icon_size(ui, icons::tool_icon(app.ui.tool), !row.pro,
                                                      label(app.ui.tool), size, std::round(size * 0.52f));
  if (r.secondary_clicked) ImGui::OpenPopup("tool-reset-menu");
  if (ImGui::BeginPopup("tool-reset-menu")) {
    const char* chosen = nullptr;
    if (ui.button(i18n::t("Reset Tool")).clicked) chosen = "tool.reset";
    if (ui.button(i18n::t("Reset All Tools")).clicked) chosen = "tool.resetAll";
    if (chosen != nullptr) {
      ImGui::CloseCurrentPopup();
      (void)canvas_popup::report(app, menus::invoke(app, ui.ctx(), chosen, json::Value(json::Object{})));
    }
    ImGui::EndPopup();
  }
  if (row.pro) {
    row.next(20.0f);
    const ui::Response cell = ui.allocate({10.0f, 20.0f}, ui::Sense::hover());
    ui::Painter p = ui.paint();
    icons::paint(p, cell.rect, "chevron-down", tk.text_faint, 10.0f);
  }
  row.separator(ui);
}

void move_row(BrevantoApp& app, ui::Ui& ui, const BarRow& row) {
  ToolOptions& o = app.ui.tool_options;
  (void)row.check(ui, o.move_auto_select, "Auto-Select:");
  if (!row.pro) {
    row.hint(ui, i18n::t("Drag to move the active layer"));
    return;
  }
  static const std::vector<std::pair<std::string, std::string_view>> kTargets{{"layer", "Layer"}, {"group", "Group"}};
  row.next(24.0f);
  (void)widgets::dropdown(ui, "move-target", o.move_target, kTargets, 76.0f);
  row.rule(ui);
  (void)row.check(ui, o.move_show_transform, "Show Transform Controls");
  row.rule(ui);
  static constexpr std::array<std::array<std::string_view, 3>, 3> kAlign{
      {{"panels-top-left", "Align left edges", "layer.align.leftEdges"},
       {"app-window", "Align horizontal centers", "layer.align.horizontalCenters"},
       {"panel-right", "Align right edges", "layer.align.rightEdges"}}};
  BarRow tight = row;
  tight.spacing = 0.0f;
  for (const auto& [name, tip, id] : kAlign) {
    ImGui::BeginDisabled(!app.session->is_enabled(id));
    if ((name == kAlign[0][0] ? row : tight).icon(ui, name, false, tip))
      (void)canvas_popup::report(app, app.run(id, json::Value(json::Object{})));
    ImGui::EndDisabled();
  }
  BarRow gap = row;
  gap.spacing = 6.0f;
  if (gap.icon(ui, "ellipsis", false, "Align and distribute")) ImGui::OpenPopup("align-distribute-menu");
  if (!ImGui::BeginPopup("align-distribute-menu")) return;
  const Tokens tk = Tokens::get(ui.ctx());
  for (const std::string_view prefix : {std::string_view("layer.align."), std::string_view("layer.distribute.")}) {
    if (prefix != "layer.align.") ImGui::Separator();
    widgets::text_item(ui, i18n::t(prefix == "layer.align." ? "Align" : "Distribute"), ImGui::GetFontSize(),
                       tk.text_secondary);
    for (const CommandSpec& spec : registry().specs) {
      if (!spec.id.starts_with(prefix)) continue;
      ImGui::BeginDisabled(app.session->disabled_reason_with(spec.id, json::Value(json::Object{})).has_value());
      ImGui::PushID(int(std::hash<std::string_view>{}(spec.id)));
      const bool clicked = widgets::secondary_button(ui, spec.label, 200.0f).clicked;
      ImGui::PopID();
      ImGui::EndDisabled();
      if (clicked) {
        (void)canvas_popup::report(app, app.run(spec.id, json::Value(json::Object{})));
        ImGui::CloseCurrentPopup();
      }
    }
  }
  ImGui::EndPopup();
}

std::string modes_hint(std::string_view lead, std::string_view tail) {
  return std::string(i18n::t(lead)) + sc::pretty("Shift") + std::string(i18n::t(" add  ·  ")) + sc::pretty("Alt") +
         std::string(i18n::t(" subtract  ·  ")) + sc::pretty("Shift+Alt") + std::string(i18n::t(tail));
}

void marquee_row(BrevantoApp& app, ui::Ui& ui, const BarRow& row, Tool tool) {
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

void lasso_row(BrevantoApp& app, ui::Ui& ui, const BarRow& row, Tool tool) {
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

void wand_row(BrevantoApp& app, ui::Ui& ui, const BarRow& row) {
  ToolOptions& o = app.ui.tool_options;
  selection_mode_buttons(app, ui, row);
  row.rule(ui);
  row.label(ui, "Tolerance");
  (void)row.field(ui, "wand-tolerance", o.tolerance, 0.0f, 255.0f, "", 58.0f);
  (void)row.check(ui, o.anti_alias, "Anti-alias");
  (void)row.check(ui, o.contiguous, "Contiguous");
  (void)row.check(ui, o.sample_all_layers, "Sample All Layers");
  row.rule(ui);
  if (row.button(ui, "Select Subject")) {
    // The smart selection rule: an answer {"changed": false} says nothing was found; a
    // failure (the command refused or not in this build) shows nothing.
    const CommandResult r = app.run("select.subject", json::Value(json::Object{}));
    const json::Value* changed = r ? r->find("changed") : nullptr;
    if (changed != nullptr && changed->if_bool() != nullptr && !*changed->if_bool()) {
      app.ui.status = i18n::t("No subject found — try Object Selection or the Lasso");
      app.ui.status_is_error = false;
    }
  }
  if (row.button(ui, "Select and Mask…"))
    (void)menus::invoke(app, ui.ctx(), "select.selectAndMask", json::Value(json::Object{}));
}

void view_row(BrevantoApp& app, ui::Ui& ui, const BarRow& row, Tool tool) {
  View* v = active_view(app);
  if (tool == Tool::Hand) {
    row.hint(ui, i18n::t("Drag to pan  ·  hold Space with any tool"));
    if (row.button(ui, "100%") && v != nullptr) v->zoom = 1.0f, v->fit_pending = v->fill_pending = false;
    if (row.button(ui, "Fit Screen") && v != nullptr) v->fit_pending = true, v->fill_pending = false;
    if (row.button(ui, "Fill Screen") && v != nullptr) v->fill_pending = true, v->fit_pending = false;
  } else if (tool == Tool::RotateView) {
    row.hint(ui, i18n::t("Drag around the centre to rotate the view  ·  Shift constrains to 15°"));
    if (v == nullptr) return;
    row.label(ui, "Angle");
    float angle = v->rotation;
    // The field and the button go through the view commands, as the menus and scripts do.
    row.next(24.0f);
    const ui::Response field = widgets::value_field_box(ui, "rotate-view-angle", angle, {-180.0f, 180.0f}, "°",
                                                        std::nullopt, 56.0f, 24.0f, 0.0f);
    widgets::place_field(ui.ctx(), "Angle", field.rect);
    if (field.changed)
      (void)canvas_popup::report(
          app, menus::invoke(app, ui.ctx(), "view.rotateView",
                             json::Value(json::Object{{"angle", std::isfinite(angle) ? json::Value(double(angle))
                                                                                    : json::Value(0.0)}})));
    if (row.button(ui, "Reset View"))
      (void)canvas_popup::report(app, menus::invoke(app, ui.ctx(), "view.resetView", json::Value(json::Object{})));
  } else {
    (void)row.check(ui, app.ui.tool_options.zoom_scrubby, "Scrubby Zoom");
    row.hint(ui, i18n::fmt(i18n::t("Click to zoom in  ·  {key}-click to zoom out  ·  drag right/left to zoom in/out"),
                        {{"key", sc::pretty("Alt")}}));
    if (row.button(ui, "Fit Screen") && v != nullptr) v->fit_pending = true;
    if (row.button(ui, "100%") && v != nullptr) v->zoom = 1.0f;
  }
}

// The row of the current tool after the leading group.
void tool_row(BrevantoApp& app, ui::Ui& ui, BarRow& row) {
  const Tool tool = app.ui.tool;
  if (retouch_lead_in(app, ui, row, tool)) {
    if (!eraser_ui::options_bar(app, ui, row.mid, row.spacing, tool))
      (void)retouch_ui::options_bar(app, ui, row.mid, row.spacing, tool);
    return;
  }
  // The retouching tools without a brush (Patch, Content-Aware Move, Red Eye): their rows alone.
  if (tool == Tool::Patch || tool == Tool::ContentAwareMove || tool == Tool::RedEye) {
    (void)retouch_ui::options_bar(app, ui, row.mid, row.spacing, tool);
    return;
  }
  if (eraser_ui::options_bar(app, ui, row.mid, row.spacing, tool)) return;
  for (const ui_tools::ToolModule& m : ui_tools::tool_modules())
    if (m.options_bar != nullptr && m.options_bar(app, ui, row, tool)) return;
  if (vector_ui::options_bar(app, ui, row.mid, row.spacing, tool)) return;
  const brush::BrushSettings before = brush_state(*app.session).brush;
  brush::BrushSettings after = before;
  switch (tool) {
    case Tool::Move: move_row(app, ui, row); break;
    case Tool::RectMarquee:
    case Tool::EllipseMarquee:
    case Tool::SingleRowMarquee:
    case Tool::SingleColumnMarquee: marquee_row(app, ui, row, tool); break;
    case Tool::Lasso:
    case Tool::PolygonLasso:
    case Tool::MagneticLasso: lasso_row(app, ui, row, tool); break;
    case Tool::MagicWand: wand_row(app, ui, row); break;
    case Tool::Hand:
    case Tool::RotateView:
    case Tool::Zoom: view_row(app, ui, row, tool); break;
    case Tool::Eyedropper: eyedropper_ui::options(app, ui, row.mid, row.spacing); break;
    case Tool::Type:
    case Tool::VerticalType:
    case Tool::HorizontalTypeMask:
    case Tool::VerticalTypeMask: type_tool::options_bar(app, ui, row.mid, row.spacing, type_tool::session_hooks()); break;
    default: (void)paint_row(app, ui, row, tool, after); break;
  }
  commit_brush(app, ui.ctx(), before, after);
}

// The percent fields and buttons drawn, logged at debug level whenever they differ from the
// last line.
void log_fields(ui::Context& ctx) {
  ui::Memory& mem = ctx.memory();
  std::vector<widgets::PlacedField>& placed = widgets::placed_fields(ctx);
  std::string line = "options bar fields:";
  for (const widgets::PlacedField& f : placed) {
    char at[80];
    std::snprintf(at, sizeof at, " %d,%d %dx%d]", int(std::lround(f.rect.min.x)), int(std::lround(f.rect.min.y)),
                  int(std::lround(f.rect.width())), int(std::lround(f.rect.height())));
    line += " [" + f.label + at;
  }
  placed.clear();
  std::string& last = mem.temp_or_default<std::string>(ui::Id::from_salt("options-bar-fields").with("logged"));
  if (line == last) return;
  logging::log(logging::Level::Debug, "brevanto_ui::options_bar", line);
  last = std::move(line);
}

}  // namespace

float options_bar_height(bool pro) { return pro ? 36.0f : 42.0f; }

float options_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free) {
  const Tokens tk = Tokens::get(ui.ctx());
  const bool pro = tk.pro != 0;
  const float h = options_bar_height(pro);
  const ui::Rect bar{free.min, {free.max.x, free.min.y + h}};
  ui.paint().rect_filled(bar, 0.0f, tk.window);
  ImGui::PushClipRect(ImVec2(bar.min.x, bar.min.y), ImVec2(bar.max.x, bar.max.y), true);
  ImGui::PushID("options-bar");
  BarRow row{bar.min.y + h * 0.5f, 8.0f, pro, bar.max.x};
  ImGui::SetCursorScreenPos(ImVec2(bar.min.x + 10.0f, std::round(row.mid - (pro ? 13.0f : 14.0f))));
  leading_group(app, ui, row);
  if (app.distort.perspective) {
    ImGui::SameLine(0.0f, 0.0f);
    perspective_ui::options_bar(app, ui, ImGui::GetCursorScreenPos().x, row.mid);
  } else if (app.ui.transform) {
    ImGui::SameLine(0.0f, 0.0f);
    (void)transform_tool::options_bar(app, ui, {{ImGui::GetCursorScreenPos().x, bar.min.y}, bar.max});
  } else if (app.distort.puppet) {
    ImGui::SameLine(0.0f, 0.0f);
    (void)puppet_ui::options_bar(app, ui, ImGui::GetCursorScreenPos().x, row.mid);
  } else {
    tool_row(app, ui, row);
  }
  ImGui::PopID();
  ImGui::PopClipRect();
  log_fields(ui.ctx());
  // Back to the top-left corner, so that the layout of the pieces after the bar is unchanged.
  ImGui::SetCursorScreenPos(ImVec2(free.min.x, free.min.y));
  return h;
}

void install_options_bar(Seams& seams) { seams.options_bar = options_bar; }

}  // namespace brevanto::interface::panels
