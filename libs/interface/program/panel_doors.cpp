// The panels' doors (core/registry/panel_doors.hpp), answered by the panels' own functions.
// This file sits above every floor.
#include "interface/core/registry/panel_doors.hpp"

#include "interface/panels/brush/brush_picker_host.hpp"
#include "interface/panels/layers/layer_transfer.hpp"
#include "interface/panels/swatches_panel.hpp"
#include "interface/panels/type/color_picker.hpp"

namespace brevanto::interface::panel_doors {

// The result may be empty, so a caller has to test it before reading a position.
std::optional<ui::Vec2> layer_transfer_pointer(const BrevantoApp& app, ui::Context& ctx) {
  return layer_transfer::pointer_if_armed(app, ctx);
}

void layer_transfer_over_tab(BrevantoApp& app, ui::Context& ctx, std::size_t tab) {
  layer_transfer::over_tab(app, ctx, tab);
}

void layer_transfer_settle(BrevantoApp& app, ui::Context& ctx) { layer_transfer::settle(app, ctx); }

void add_swatch_from_picker(BrevantoApp& app, const json::Value& picker) { swatches_ui::add_from_picker(app, picker); }

// Hands the command's result back untouched, so a failure reaches the caller instead of being
// reported here.
CommandResult apply_text_style_color(BrevantoApp& app, const json::Object& fields) {
  return type_panels::color_picker::apply(app, fields);
}

// This door and the two after it all lead into paint_mouse, so a change to the brush picker there
// must keep the three signatures in step. The bool is passed through as the picker returned it.
bool open_brush_picker(BrevantoApp& app, ui::Context& ctx, Tool tool, bool cmd, std::array<float, 2> pos) {
  return paint_mouse::open_picker(app, ctx, tool, cmd, pos);
}

void sync_tool_brush(BrevantoApp& app) { paint_mouse::sync_tool_brush(app); }

void show_brush_picker(BrevantoApp& app, ui::Ui& root) { paint_mouse::show_picker(app, root); }

}  // namespace brevanto::interface::panel_doors
