// The Contour Editor's drawing: the preset list, the curve area (points added, dragged and
// removed with the shared curve handling), the Input and Output fields and the Corner box of
// the selected point, OK, Cancel, Load… and Save… (contour preset files through the file
// dialogs), in a modal window over the Layer Style dialog while "contourEditor" is set;
// Escape or a press beside the window cancels, Enter confirms.
#pragma once

#include "base/json.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::layer_style::contour {

void editor(BrevantoApp& app, ui::Ui& ui, json::Object& fields);

}  // namespace brevanto::interface::layer_style::contour
