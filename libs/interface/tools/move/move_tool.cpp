// The Move tool's module and its row of the options bar: Auto-Select and its target, Show
// Transform Controls, the three align buttons and the align and distribute menu.
#include "interface/tools/move/move_tool.hpp"

#include <imgui.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/tools/move/layer_pick.hpp"
#include "interface/tools/move/move_ui.hpp"
#include "interface/tools/move/move_hover.hpp"
#include "interface/display/canvas/snap_ui.hpp"
#include "interface/tools/move/transform_controls.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas_state/drag_preview.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "engine/prefs/preferences.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/tools/move/move_state.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::move_tool {

namespace {

void move_row(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row) {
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
  panels::BarRow tight = row;
  tight.spacing = 0.0f;
  for (const auto& [name, tip, id] : kAlign) {
    ImGui::BeginDisabled(!app.session->is_enabled(id));
    if ((name == kAlign[0][0] ? row : tight).icon(ui, name, false, tip))
      (void)canvas_popup::report(app, app.run(id, json::Value(json::Object{})));
    ImGui::EndDisabled();
  }
  panels::BarRow gap = row;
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

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (tool != Tool::Move) return false;
  move_row(app, ui, row);
  return true;
}

constexpr std::array kTools{Tool::Move};

// A Move Tool double click edits the text there.
void double_click(BrevantoApp& app, Tool, std::array<double, 2> p) {
  const canvas::ClickHooks& h = app.canvas.tools.clicks;
  if (h.type_edit_at) h.type_edit_at(app, p);
}

// A finished Move drag moves by its offset in whole pixels.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d) {
  const auto last = d.last();
  canvas::move_ui::finish(app, std::round(last[0] - d.start[0]), std::round(last[1] - d.start[1]));
  return true;
}

// Whether no layer has content under the point: "layer.pickAt" with "list" lists the
// layers there; a failed command counts as not empty.
bool empty_at(BrevantoApp& app, double x, double y) {
  const CommandResult r = app.run("layer.pickAt", json::Object{{"x", x}, {"y", y}, {"list", true}});
  if (!r) return false;
  const json::Array* list = r->if_array();
  if (list == nullptr)
    if (const json::Value* v = r->find("layers")) list = v->if_array();
  return list != nullptr && list->empty();
}

// The Move Tool's press before it moves anything: auto-select picks the layer under the
// point (Cmd inverts the option), and a press on nothing starts the rubber band that
// selects layers. True when the press ends there. (Guides belong to the rulers module.)
bool pick_press(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  const ToolOptions& o = app.ui.tool_options;
  if (canvas::move_ui::moves_selected_pixels_with(app, Tool::Move) || o.move_auto_select == m.command) return false;
  const DocState* st = app.session->active_state();
  const std::vector<LayerId> selected = st != nullptr ? st->selected_layers() : std::vector<LayerId>{};
  const CommandResult r = app.run("layer.pickAt", json::Object{{"x", e.x},
                                                               {"y", e.y},
                                                               {"target", o.move_target},
                                                               {"mode", m.shift ? "add" : "replace"}});
  if (!r) return false;
  const json::Value* layer = r->find("layer");
  if ((layer == nullptr || layer->is_null()) && empty_at(app, e.x, e.y)) {
    canvas::MoveBox& box = canvas::move_ui::state_of(app.canvas.tools).box;
    box.start = box.current = {e.x, e.y};
    box.state = m.shift ? 1 : 0;
    app.canvas.tools.snap.active.reset();
    return true;
  }
  // Snapping leaves out the layers that move: a new choice of layers starts it again.
  st = app.session->active_state();
  if (st != nullptr && st->selected_layers() != selected) canvas::snap_ui::begin(app, {e.x, e.y}, m);
  return false;
}

// The canvas's Move Tool: its preview of the moved layers and the outline of the layer
// under the pointer, and the parts of it that the canvas's presses and releases ask with
// any tool (the move lock, the selected pixels' float, the Alt copy, the drag's filter).
void install(canvas::CanvasState& cs) {
  canvas::MoveHooks& mv = cs.tools.moves;
  mv.blocked = canvas::move_lock::blocked;
  mv.prompt = canvas::move_lock::prompt;
  mv.moves_selected_pixels_with = canvas::move_ui::moves_selected_pixels_with;
  mv.float_selected = canvas::move_ui::float_selected;
  mv.pick_press = pick_press;
  mv.box_event = canvas::move_ui::box_event;
  mv.duplicate = canvas::move_mods::duplicate_at_press;
  mv.filter_event = canvas::move_mods::filter_event;
  mv.end_gesture = canvas::move_mods::end_gesture;
  mv.end_click = canvas::move_ui::end_click;
  cs.slots.previews[std::size_t(canvas::Preview::Move)] = canvas::move_ui::display_doc;
  cs.slots.overlays[std::size_t(canvas::Overlay::MoveHover)] = canvas::move_hover::draw;
  // The layer pick menu of a layer-moving (or Command) secondary press.
  cs.slots.menus.open_layer_pick = layer_pick_ui::open;
  cs.slots.menus.show_layer_pick = layer_pick_ui::show;
}

// The move cursor (the crosshair with the precise cursors of the preferences).
bool cursor(const BrevantoApp& app, Tool, const canvas::Mods&, bool, canvas::CursorChoice& out) {
  const bool precise = app.session->prefs->cursors.other == prefs::OtherCursor::Precise;
  out = precise ? canvas::CursorChoice{ui::CursorIcon::None, canvas::CursorChoice::Drawn::Crosshair}
                : canvas::CursorChoice{ui::CursorIcon::Move, canvas::CursorChoice::Drawn::Nothing};
  return true;
}

// The resize cursors over the transform controls' handles.
std::optional<ui::CursorIcon> hover_cursor(BrevantoApp& app, Tool, const canvas::ViewXform& x,
                                           std::array<float, 2> s, const canvas::Mods&) {
  const auto box = canvas::transform_controls_rect(app, x);
  if (!box) return std::nullopt;
  const auto h = canvas::transform_controls_cursor(*box, ui::Vec2{s[0], s[1]});
  if (!h) return std::nullopt;
  return canvas::handle_cursor(*h);
}

// The moved layers as the move preview shows them, else an arrow from the press to the pointer.
bool drag_preview(BrevantoApp& app, const canvas::DragPreviewFrame& f) {
  const auto cur = f.drag.last();
  const ui::Vec2 a = canvas::preview_on_screen(f.x, f.drag.start[0], f.drag.start[1]);
  const ui::Vec2 b = canvas::preview_on_screen(f.x, cur[0], cur[1]);
  const canvas::PreviewFn& moving = app.canvas.slots.previews[std::size_t(canvas::Preview::Move)];
  if (!(moving && moving(app, f.slot))) canvas::move_arrow(f.painter, a, b, Tokens::get(f.ctx).accent);
  return true;
}

// The Move Tool moves the layers (a hidden layer refuses "layer.translate").
ui_tools::ToolTraits traits(Tool) { return {.moves_layers = true, .command_keeps = true}; }
std::string_view layer_command(const BrevantoApp&, Tool) { return "layer.translate"; }

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "move_tool", .tools = kTools, .traits = traits,
                                                .install = install,
                                                .options_bar = options_bar, .canvas_cursor = cursor,
                                                .double_click = double_click, .finish_drag = finish_drag,
                                                .layer_command = layer_command, .hover_cursor = hover_cursor,
                                                .moves_selected_pixels = canvas::move_ui::moves_selected_pixels_with,
                                                .drag_preview = drag_preview};
  return kModule;
}

}  // namespace brevanto::interface::move_tool
