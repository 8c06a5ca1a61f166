// The tools bar along the left edge of the main window (the right edge right to left): the
// 21 tool slots in five sections, each slot a button showing one tool of its group with a
// flyout listing them all (press-and-hold or a secondary click), the colour chips under
// them and, in the Pro look, the one/two-column header, "Edit Toolbar…", Quick Mask and
// screen-mode buttons. Choosing a tool writes the interface state's current tool, as the
// tool letters do; everything else goes through named commands.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "interface/core/state/tool.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Tokens;
}  // namespace brevanto::interface

namespace brevanto::interface::panels {

// One slot of the constant slot table: its section (1 to 5) and its tools in slot order.
struct ToolSlot {
  int section = 0;
  std::span<const Tool> tools;
};
// The 21 slots; a slot's index in this list names its remembered tool and its flyout.
std::span<const ToolSlot> tool_slots();

// A slot as the bar draws it: its index and its tools that are not hidden.
struct VisibleSlot {
  std::size_t index = 0;
  std::vector<Tool> tools;
};
// The sections with their visible slots; `hidden` names tools (Tool::from_name, unknown
// names ignored). Empty slots and sections are left out.
std::vector<std::vector<VisibleSlot>> visible_layout(const std::vector<std::string>& hidden);

// The bar's width: one column 40 (Pro) or 50, two columns that plus a button and 2.
float toolbar_width(bool pro, bool two_columns);

// Draws the bar at the leading edge of `free` (the trailing edge right to left); returns
// its width.
float toolbar(BrevantoApp& app, ui::Ui& ui, ui::Rect free);

// Draws one slot's button at the area's cursor, and its flyout when open; B is the button
// size.
void tool_slot(BrevantoApp& app, ui::Ui& ui, const VisibleSlot& slot, const Tokens& tk, float b);

// The small triangle in the bottom corner of a button that has a flyout.
void paint_toolbar_flyout_indicator(ui::Painter& p, ui::Rect button, const Tokens& tk);

// The hold-marker reset: drops the marker when this frame holds a press of any pointer
// button. Called once per frame before any slot is drawn.
void reset_tool_hold(ui::Ui& ui);

}  // namespace brevanto::interface::panels
