// The on-canvas brush picker's host and the brush each brush tool remembers.
//
// sync_tool_brush: when the current tool is a brush tool other than the one the live brush
// belongs to (UiState::brush_tool), the live brush is parked under that tool in
// UiState::tool_brushes and the new tool's own brush comes back, keeping the live brush's
// colour, background, erase switch and seed; a tool without a remembered brush keeps the
// live brush with the default smoothing. The picked preset name is cleared. A switch to a
// tool outside the brush tools changes nothing.
//
// open_picker: a secondary click on the canvas with a brush tool (Command not held) opens
// the picker at the pointer. show_picker draws it while it is open: the brush's size and
// hardness, a search field, the presets as cards and their scale; a double click on a card
// sets the brush and closes it, as do Escape and a press outside it.
#pragma once

#include <array>

#include "interface/core/state/tool.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::paint_mouse {

void sync_tool_brush(BrevantoApp& app);

// True when the press opened the picker (the tool is a brush tool and the point is known).
bool open_picker(BrevantoApp& app, ui::Context& ctx, Tool tool, bool cmd, std::array<float, 2> pos);

void show_picker(BrevantoApp& app, ui::Ui& root);

}  // namespace brevanto::interface::paint_mouse
