// The floating preset windows over the canvas: each open one of Styles, Shapes, Tool
// Presets and Clone Source is drawn once per frame, with a header (its
// title and a close button that clears its flag) over the panel body. Which windows show is
// decided from the flags as they were at the frame's start. Main thread only.
#pragma once

#include <optional>
#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::preset_panels {

// The default position of window i (0 Styles, 1 Shapes, 2 Tool Presets, 3 Clone Source) of
// width w over the canvas area c: x = max(c.max.x - w - 16 - 280 i, c.min.x + r + 8),
// y = c.min.y + r + 40, r being 16 with the rulers shown, else 0.
ui::Vec2 window_place(std::size_t i, float width, ui::Rect canvas, bool rulers);

// Draws the open preset windows.
void windows(BrevantoApp& app, ui::Ui& root);

// Adds the preset windows to the floating panel windows.
void install(Seams& seams);

}  // namespace brevanto::interface::preset_panels
