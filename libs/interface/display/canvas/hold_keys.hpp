// Temporary hold-key tools: while Space is held the canvas acts with the Hand Tool,
// Cmd+Space with the Zoom Tool zooming in, Alt+Space zooming out, and Cmd alone turns most
// tools into the Move Tool. The current tool never changes and nothing is stored in the
// interface state: the only memory is the latch in the toolkit's temporary memory that
// keeps the temporary tool of a press in force until its release.
#pragma once

#include <optional>

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas::hold_keys {

// What the keys held now ask for.
std::optional<Temporary> held_tool(const BrevantoApp& app, ui::Context& ctx);
// The temporary tool of this frame with the latch applied; `keep` stops the keys from
// changing the tool (a marquee, lasso or shape drag in progress).
std::optional<Temporary> for_frame(const BrevantoApp& app, ui::Context& ctx, bool keep);
// Whether the Hand binding's key is down (its modifiers are not tested).
bool reposition_held(const BrevantoApp& app, ui::Context& ctx);

}  // namespace brevanto::interface::canvas::hold_keys
