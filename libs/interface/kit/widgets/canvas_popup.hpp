// The behaviour every popup opened on the canvas at a pointer position shares: it stays
// open through the press that opened it and closes on the next press of any button
// outside its rectangle. mark_open records the pass in which the popup opened under its
// identifier (in the context's temporary memory; opening again overwrites it);
// outside_pressed answers, in a later pass, whether a press landed outside the rectangle
// (edges belong to the popup; a pass without a pointer position never reports one).
// The canvas menus draw their rows with menu_row.
#pragma once

#include <array>
#include <string_view>

#include "interface/core/command_result.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas_popup {

// The identifiers of the canvas's own popups.
ui::Id tool_menu_id();
ui::Id layer_menu_id();

void mark_open(ui::Context& ctx, ui::Id popup);
bool outside_pressed(ui::Context& ctx, ui::Id popup, ui::Rect rect);

// Where a popup of `size` opened at `pos` goes: pushed left and up to stay inside
// `content`, never beyond its top-left corner.
ui::Vec2 place(std::array<float, 2> pos, ui::Vec2 size, ui::Rect content);

// A row of a canvas menu: a flat button, filled with the accent colour while hovered,
// drawn selected when `selected`; whether it was activated (clicked, or under the pointer
// at a primary release of this frame).
bool menu_row(ui::Ui& ui, std::string_view label, float width, float height, bool enabled, bool selected);

// A failed command's text becomes the status text with the error mark; true on success.
bool report(BrevantoApp& app, const CommandResult& r);

}  // namespace brevanto::interface::canvas_popup
