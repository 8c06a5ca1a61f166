// What the type tools draw over the canvas while a session is open, through the painter the
// tests record: the tint of a type mask, the text box with its handles (or, with Command
// held or during a text-box drag, the transform frame with its pivot), the baselines, the
// underline of an input-method composition, and the caret (blinking 530 ms on, 530 ms off
// on the interface clock, steady while a selection is dragged) or the selection. It also
// hands the input method the screen area around the caret, every frame.
#pragma once

#include <array>
#include <cstddef>

namespace brevanto::ui {
class Ui;
}
namespace brevanto::interface {
class BrevantoApp;
}
namespace brevanto::interface::canvas {
struct ViewXform;
}

namespace brevanto::interface::type_tool {

// The overlay of the session's layer for the view of document `slot`.
void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot);

}  // namespace brevanto::interface::type_tool
