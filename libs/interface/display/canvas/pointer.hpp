// Canvas pointer routing: within a frame of a canvas view, after its display, decides who
// receives the pointer (navigation, the Alt-click watch, the current tool) and turns the
// frame's raw pointer events into the tool events handed to tool_event: a brush press at
// the instant the button goes down, a marquee press with the modifiers of its press, one
// drag event per pointer movement for the freehand tools (one per frame for the others)
// and the release. Tool events go only to the view of the active document, and the press
// that makes a tiled view active does nothing else.
#pragma once

#include <cstddef>
#include <string_view>

#include "interface/core/ui_state.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

inline constexpr std::string_view kAltClickMessage =
    "Alt-click went to the desktop, which moves windows with Alt-drag. Set its window-move key to Super, or "
    "latch Alt in Window › Modifier Keys.";

// Whether a press of the secondary button with `tool` paints an erasing stroke: the tool's
// module lists it among its secondary-erase tools, Command is not held and the preferences
// set the painting tools' right click to erase. The canvas and the automation road ask it.
bool secondary_button_erases(const BrevantoApp& app, Tool tool, bool command);

// Navigation, pointer routing and tool events of one view for this frame; `v` is the
// frame's View copy, changed by navigation.
void tool_input(BrevantoApp& app, ui::Ui& ui, View& v, const ViewXform& x, std::size_t slot, bool primary);

}  // namespace brevanto::interface::canvas
