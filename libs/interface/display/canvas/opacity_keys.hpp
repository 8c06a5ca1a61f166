// The opacity number keys: 1 gives 10 %, 5 gives 50 %, 0 gives 100 %, two digits typed
// within 800 ms give any whole percentage (4 then 5: 40 % then 45 %), and Shift switches to
// the second value of the pair. What the digits change follows the current tool: the brush's
// opacity (Shift: flow, at least 1 %) for the Brush and Eraser, its opacity alone for the
// Pencil, the shared opacity option of the Gradient and Paint Bucket tools, nothing for the
// other painting and retouching tools, and the active layer's opacity (Shift: fill) for every
// other tool; the locked Background (a raster layer named "Background", transparency locked,
// bottom-most of the top-level list) keeps its values.
//
// handle is called by the shortcut dispatcher once per frame after the tool letters, when
// none of them was pressed. It takes every press of a digit key without Alt, Ctrl or the
// super key out of the frame's events (the physical key first, else the logical one, so a
// layout whose digit keys type other symbols still works); auto-repeats are swallowed.
// Each digit runs at most one command ("tools.setBrush" or "layer.setProps"); their
// results are dropped.
#pragma once

#include <cstdint>
#include <optional>

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::opacity_keys {

// What the digits change: nothing, the brush's opacity or flow, the tool's own opacity
// option, or the active layer's opacity or fill (the tool's module chooses,
// ui_tools::ToolModule::opacity_target).
enum class Target : std::uint8_t { Nothing, BrushOpacity, BrushFlow, ToolOpacity, LayerOpacity, LayerFill };

// The digit waiting for a second one (kept in the canvas's tool input).
using Pending = canvas::OpacityDigit;

// Milliseconds since the first reading of the process (monotonic).
double now_ms();

// The frame's digits at the clock's reading `now` (now_ms() by default).
void handle(BrevantoApp& app, ui::Context& ctx);
void handle(BrevantoApp& app, ui::Context& ctx, double now);

// The percentage a digit gives after `pending` (which it replaces or clears).
int percentage(std::optional<Pending>& pending, bool shift, std::uint8_t digit, double now);

}  // namespace brevanto::interface::opacity_keys
