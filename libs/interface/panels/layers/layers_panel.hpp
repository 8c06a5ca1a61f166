// The Layers panel body: the kind-filter row (Pro look), the blend-mode and opacity row,
// the lock and fill row, the scrolling layer list and the footer with its buttons and
// menus. Every change the panel makes is a named command: the rows, the list and the
// footer queue (id, parameters) pairs while the body draws, and the body runs them in
// order after the footer, so one frame is drawn from one unchanged document.
#pragma once

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto {
struct Layer;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::panels {

// Draws the Layers panel body into `area` and runs the commands it queued.
void layers(BrevantoApp& app, ui::Ui& ui, ui::Rect area);
// The layer's blend-mode and opacity row and its lock and fill row, as the Layers panel
// shows them for its active layer, their commands run after both rows.
void layer_controls(BrevantoApp& app, ui::Ui& ui, const Layer& layer);

}  // namespace brevanto::interface::panels
