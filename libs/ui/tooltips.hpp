// Where the toolkit showed a tooltip in the last pass, for the program's per-pass debug log.
#pragma once

#include <optional>

#include "ui/geometry.hpp"

namespace brevanto::ui {

class Context;

// The rectangle of the tooltip the last pass showed (window points), or nothing when it
// showed none; a tooltip that the pass only measured, hidden, does not count.
std::optional<Rect> shown_tooltip(const Context& ctx);

}  // namespace brevanto::ui
