// The keys a tool's gesture takes from the frame's input before the command shortcuts see
// them (the pen path's, the lassos' and the Polygonal Lasso's Enter, Escape, Backspace and
// Delete): only presses made without Command or Control, since Alt and Shift belong to the
// gesture.
#pragma once

#include <cstddef>

#include "ui/keys.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::canvas {

// Takes the presses of `key` made without Command or Control from the frame's input (Alt
// and Shift may be held: they belong to the gesture); how many there were.
std::size_t take_plain_presses(ui::Context& ctx, ui::Key key);
// The same for Backspace and Delete together, the keys that take back a point.
std::size_t take_back_presses(ui::Context& ctx);

}  // namespace brevanto::interface::canvas
