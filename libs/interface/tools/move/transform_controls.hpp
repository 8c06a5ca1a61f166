// The Move Tool's transform controls: the box around the active layer, its eight handles
// and their cursors.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// The screen box (x0, y0, x1, y1) of the Move Tool's transform controls around the
// active layer, when they show: the Move Tool current with its "show transform controls"
// option, no free transform open, no drag in progress and a target layer with pixels.
std::optional<std::array<float, 4>> transform_controls_rect(const BrevantoApp& app, const ViewXform& x);
// Draws the box and its eight 7-point handles.
void draw_transform_controls(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);

}  // namespace brevanto::interface::canvas
