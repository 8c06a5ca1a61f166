// Quick layer pick: with any tool, a press on the canvas while Ctrl, Alt and the Super key
// (the platform's Cmd) are held selects the layer under the pointer through "layer.pickAt",
// without changing tools; neither the press nor its drag and release reach the tool.
#pragma once

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas::quick_pick {

// Whether the modifiers make a quick pick: Alt, Ctrl and Cmd all held (Shift does not
// matter).
bool wanted(const Mods& m);

// The handler of the canvas chain: a press without another canvas drag going on, with an
// active document and the three keys held, runs "layer.pickAt" {"x", "y", "target":
// "layer", "mode": "replace"} (a refusal is the status error) and is taken; the drag and
// the release of that press are taken too, and the release ends it.
bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m);

}  // namespace brevanto::interface::canvas::quick_pick
