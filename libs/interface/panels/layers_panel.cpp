#include "interface/panels/layers_panel.hpp"

namespace brevanto::interface::panels {

// The layer list is not drawn yet: the body stays empty.
void layers(BrevantoApp&, ui::Ui&, ui::Rect) {}

}  // namespace brevanto::interface::panels
