// The canvas's features from the floors above the display: the previews, overlays, pointer
// handlers and drag hooks that the dialogs, the workspaces and the tools put into the
// canvas state's slots (display/canvas_state/slots.hpp, tool_state.hpp). The canvas state
// asks for them when it is made, after its own slots and before the tool modules' install
// hooks; interface/program/canvas_rows.cpp, which sits above every floor, puts them in, in
// the order that their chained slots (the warp preview, the tool overlays) need.
#pragma once

namespace brevanto::interface::canvas {

struct CanvasState;

// Fills the slots of the canvas's features in `cs`.
void install_features(CanvasState& cs);

}  // namespace brevanto::interface::canvas
