// The Crop options bar's Straighten button: while it is on, a drag on the canvas draws the
// straighten line (crop_ui.cpp) instead of editing the frame.
#pragma once

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::crop_straighten {

// The "ruler" button, shown selected while armed; a click toggles it and drops a line
// being drawn.
void options_button(BrevantoApp& app, ui::Ui& ui);

}  // namespace brevanto::interface::crop_straighten
