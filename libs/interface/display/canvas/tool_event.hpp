// Every pointer event on a canvas view goes through tool_event: the short chain of the
// gestures that cut across the tools (ToolInput::handlers, in Handler's order; the Move
// Tool's event filter; the Command guide drag), then the current tool's module (its pointer
// hook), then the canvas's own press (a command at once, or a Drag with an optional live
// stroke), its drag steps and its release, which hands the finished Drag to finish_gesture.
// Every command goes through BrevantoApp::run. The view calls it only for the active
// document.
#pragma once

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

void tool_event(BrevantoApp& app, const ToolEvent& e, const Mods& event_mods);

}  // namespace brevanto::interface::canvas
