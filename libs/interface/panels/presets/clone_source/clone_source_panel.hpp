// The Clone Source panel (the floating Clone Source window's body): the five clone-source
// slots the Clone Stamp and Healing Brush sample from, the active slot's source and
// transform (offset, width, height, rotation, flips) and the source overlay. It keeps no
// state of its own: every frame it reads the session's slots, and every change is a
// "cloneSource.*" command run through BrevantoApp::run, a failure shown as the status
// error. The point a stroke samples is tools/retouch/clone_overlay.hpp's clone_sample_point.
// Main thread only.
#pragma once

#include <string>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::preset_panels {

// Draws the panel into the current layout and runs the commands of this frame's changes.
void clone_source_panel(BrevantoApp& app, ui::Ui& ui);

// The tooltip of slot `index` (0..4): how to set it while it has no source, else its
// source point with whole coordinates ("Clone source 2: 120, 340").
std::string clone_slot_tooltip(const BrevantoApp& app, std::size_t index);

}  // namespace brevanto::interface::preset_panels
