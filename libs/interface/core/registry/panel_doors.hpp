// The panels' doors for the floors below them: the display and the dialogs reach a panel's
// function through these and never include the panels' floor.
// interface/program/panel_doors.cpp, which sits above every floor, answers each with the
// panel's own function; the comment on each names it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/tool.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::panel_doors {

// ---- Layers dragged from the Layers panel onto another document (panels/layers/layer_transfer.hpp)
// The pointer while a layer drag is armed: layer_transfer::pointer_if_armed.
std::optional<ui::Vec2> layer_transfer_pointer(const BrevantoApp& app, ui::Context& ctx);
// The drag is over the document tab `tab`: layer_transfer::over_tab.
void layer_transfer_over_tab(BrevantoApp& app, ui::Context& ctx, std::size_t tab);
// The frame's end of the drag: layer_transfer::settle.
void layer_transfer_settle(BrevantoApp& app, ui::Context& ctx);

// ---- The Swatches panel (panels/swatches_panel.hpp) ----------------------------------------
// The Color Picker's "Add to Swatches": swatches_ui::add_from_picker.
void add_swatch_from_picker(BrevantoApp& app, const json::Value& picker);

// ---- The type panels' colour picker (panels/type/color_picker.hpp) -------------------------
// OK of the Color Picker opened for a text style's colour: type_panels::color_picker::apply.
CommandResult apply_text_style_color(BrevantoApp& app, const json::Object& fields);

// ---- The on-canvas brush picker (panels/brush/brush_picker_host.hpp) -----------------------
// A secondary press with `tool` at screen point `pos` opens the picker there; true when it
// opened (a brush tool, Command not held): paint_mouse::open_picker.
bool open_brush_picker(BrevantoApp& app, ui::Context& ctx, Tool tool, bool cmd, std::array<float, 2> pos);
// The live brush follows the brush the current brush tool remembers: paint_mouse::sync_tool_brush.
void sync_tool_brush(BrevantoApp& app);
// Draws the picker while it is open: paint_mouse::show_picker.
void show_brush_picker(BrevantoApp& app, ui::Ui& root);

}  // namespace brevanto::interface::panel_doors
