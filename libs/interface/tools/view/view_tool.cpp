// The view tools' module (the Hand, Rotate View and Zoom tools) and their row of the options
// bar: the hand's 100%, Fit Screen and Fill Screen, the view's angle and Reset View, Scrubby
// Zoom.
#include "interface/tools/view/view_tool.hpp"

#include <array>
#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/widgets/placed_fields.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::view_tool {

namespace {

namespace sc = shortcuts;

// The active document's view, or null without a document.
View* active_view(BrevantoApp& app) {
  const std::size_t i = app.session->active.value_or(app.ui.views.size());
  return app.session->active_state() != nullptr && i < app.ui.views.size() ? &app.ui.views[i] : nullptr;
}

void view_row(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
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
          app, panels::choose_command(app, ui, "view.rotateView",
                             json::Value(json::Object{{"angle", std::isfinite(angle) ? json::Value(double(angle))
                                                                                    : json::Value(0.0)}})));
    if (row.button(ui, "Reset View"))
      (void)canvas_popup::report(app, panels::choose_command(app, ui, "view.resetView", json::Value(json::Object{})));
  } else {
    (void)row.check(ui, app.ui.tool_options.zoom_scrubby, "Scrubby Zoom");
    row.hint(ui, i18n::fmt(i18n::t("Click to zoom in  ·  {key}-click to zoom out  ·  drag right/left to zoom in/out"),
                        {{"key", sc::pretty("Alt")}}));
    if (row.button(ui, "Fit Screen") && v != nullptr) v->fit_pending = true;
    if (row.button(ui, "100%") && v != nullptr) v->zoom = 1.0f;
  }
}

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (tool != Tool::Hand && tool != Tool::RotateView && tool != Tool::Zoom) return false;
  view_row(app, ui, row, tool);
  return true;
}

constexpr std::array kTools{Tool::Hand, Tool::RotateView, Tool::Zoom};

// The open hand (closed while dragging) for the Hand and Rotate View; the painted
// magnifier for the Zoom.
bool cursor(const BrevantoApp&, Tool tool, const canvas::Mods&, bool dragging, canvas::CursorChoice& out) {
  using D = canvas::CursorChoice::Drawn;
  out = tool == Tool::Zoom ? canvas::CursorChoice{ui::CursorIcon::None, D::Zoom}
                           : canvas::CursorChoice{dragging ? ui::CursorIcon::Grabbing : ui::CursorIcon::Grab, D::Nothing};
  return true;
}

// Command keeps the view tools; the Hand pans, the Rotate View turns and the Zoom zooms the
// view, and a secondary click of the Hand or the Zoom opens the view menu. The Zoom tool's
// Alt-click zooms out; a middle-button drag pans as the Hand does.
ui_tools::ToolTraits traits(Tool tool) {
  const bool hand = tool == Tool::Hand, zoom = tool == Tool::Zoom;
  return {.command_keeps = true,
          .pans_view = hand,
          .rotates_view = tool == Tool::RotateView,
          .zooms_view = zoom,
          .middle_drag = hand,
          .view_menu = hand || zoom,
          .alt_click = zoom};
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "view_tool", .tools = kTools, .traits = traits,
                                                .options_bar = options_bar, .canvas_cursor = cursor};
  return kModule;
}

}  // namespace brevanto::interface::view_tool
