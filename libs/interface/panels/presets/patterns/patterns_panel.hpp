// The Patterns panel (the dock's Patterns tab): the pattern groups of the preset library on
// the generic preset browser, each pattern as a thumbnail: a click makes it the current pattern, a double click or a drop on the canvas
// makes a Pattern Fill layer of it, and every other browser event is the group edit of
// "pattern.presets". The thumbnails are kit/thumbnails/pattern_texture.hpp's, shared with the
// fill dialogs' pattern picker (dialogs/colors/pattern_choice.hpp). Main thread only.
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

namespace brevanto::interface::preset_panels {

// The dock's Patterns tab.
void patterns_panel(BrevantoApp& app, ui::Ui& ui, ui::Rect area);
// This folder's dock panels (the Patterns tab), joined with the others in panel_rows.cpp.
std::span<const ui_panels::PanelDescriptor> panel_descriptors();

}  // namespace brevanto::interface::preset_panels
