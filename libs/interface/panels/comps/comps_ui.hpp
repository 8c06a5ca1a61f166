// The Layer Comps panel: a "Last Document State" row, one row per comp of the active
// document (check column, warning for deleted layers, name, the three capture toggles) and
// a footer with previous, next, update, new and delete. It never changes the document
// itself: each control writes one command into the frame's slot (comps_model.hpp), run
// through BrevantoApp::run after drawing. The only state it keeps is the application's
// selected comp.
#pragma once

#include <span>

#include "interface/core/registry/panels.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::comps_ui {

void panel(BrevantoApp& app, ui::Ui& ui, ui::Rect area);

// The panel's descriptor: "layerComps", under the History group's toggle.
std::span<const ui_panels::PanelDescriptor> panel_descriptors();

}  // namespace brevanto::interface::comps_ui
