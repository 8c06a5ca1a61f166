// Every pointer event on a canvas view goes through tool_event: the handler chain of the
// tool modules in its fixed order (ToolInput::handlers), then the tool's own press (a
// command at once, or a Drag with an optional live stroke), its drag steps and its
// release, which hands the finished Drag to finish_gesture. Every command goes through
// BrevantoApp::run. The view calls it only for the active document.
#pragma once

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

void tool_event(BrevantoApp& app, const ToolEvent& e, const Mods& event_mods);

}  // namespace brevanto::interface::canvas
