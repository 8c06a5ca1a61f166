// The Color Picker's body, drawn by the dialog host every frame inside the picker's frame:
// the 280 x 280 colour field with its channel slider, "Only Web Colors", the screen
// colour picker's button, the new/current swatches with their restore click, the gamut
// and web-colour warnings with their suggestions, OK, Cancel and "Add to Swatches", and
// the numeric HSB, RGB, Lab and CMYK fields with the hexadecimal field. Every change is
// written into the record at once through color_picker_ui::set_rgb; nothing is cached
// between frames.
#pragma once

#include <optional>
#include <string_view>

#include "ui/id.hpp"

#include "base/json.hpp"
#include "interface/core/registry/dialog_owner.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::color_picker_ui {

// This frame's outcome: OK, Cancel or none.
dialogs::Outcome body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);
// The radio of a channel row (14 x 14); true when clicked this frame.
bool radio(ui::Ui& ui, bool checked, std::string_view label, ui::Id id);

}  // namespace brevanto::interface::color_picker_ui
