// The type tools' pointer on the canvas: a press enters existing text or places the caret
// (Shift extends the selection), a drag selects or resizes the text box by a handle (each
// edge stopping 4 units short of the other), a press outside the edited text commits, and
// a click or drag on empty canvas makes new point text or, dragged at least 4 points both
// ways, paragraph text in a box. Every change goes out at once as a type command with the
// session's coalesce key. Points are document pixels.
#pragma once

#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/tools/type/type_state.hpp"

namespace brevanto::interface::canvas {
struct CanvasState;
}

namespace brevanto::interface::type_tool {

// A primary press with a type tool; true when the session took it (no canvas gesture).
bool pointer_down(BrevantoApp& app, bool shift, double x, double y);
// A pointer move while the button is down.
void pointer_move(BrevantoApp& app, double x, double y);
// The end of a gesture that pointer_down did not take: new text from its press and release.
void pointer_up(BrevantoApp& app, Pt start, Pt end);
// A double click: selects the word around the caret.
void select_word(BrevantoApp& app);

// The canvas handler of the type tools (ToolInput::handlers): every event of a type tool's
// gesture, the text-box transform's with Command held included.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);
// Fills the canvas's type slots: the handler, the double-click hooks, the transform
// preview.
void install(canvas::CanvasState& cs);

}  // namespace brevanto::interface::type_tool
