// The options bar: the strip across the top of the document area that names the current
// tool (its button opens the reset menu) and shows that tool's settings, or the controls of
// a running Free Transform. It writes the interface state's tool options, selection mode
// and views directly, and the brush through "tools.setBrush".
#pragma once

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::panels {

// The bar's height: 36 points in the Pro themes, 42 in the others.
float options_bar_height(bool pro);
// Draws the bar across the top of `free`; answers the height it took.
float options_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free);
// Fills the options-bar seam of the drawing pass.
void install_options_bar(Seams& seams);

}  // namespace brevanto::interface::panels
