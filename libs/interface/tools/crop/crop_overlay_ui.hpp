// The Crop options bar's overlay button ("grid-3x3") and its menu: the guide kinds, when
// they show, Cycle Overlay and Cycle Orientation. The guides are crop_overlay.hpp's.
#pragma once

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
struct ToolOptions;
}

namespace brevanto::interface::crop_overlay {

// Draws the button and, while open, the menu; edits the three overlay fields in place.
void options_button(ToolOptions& o, ui::Ui& ui);

}  // namespace brevanto::interface::crop_overlay
