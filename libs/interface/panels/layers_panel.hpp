// The Layers panel: the body of the Layers tab of the dock's layers group.
#pragma once

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::panels {

// Draws the Layers panel's body into `area`.
void layers(BrevantoApp& app, ui::Ui& ui, ui::Rect area);

}  // namespace brevanto::interface::panels
