// The crop shield's options popup in the Crop options bar (the mode switches, the shield,
// its colour, opacity and Auto Adjust), the Color Picker for a custom shield colour and
// the colour it answers. The shield's colour itself is crop_shield.hpp's.
#pragma once

#include <string_view>

#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct CropShield;
}  // namespace brevanto::interface

namespace brevanto::interface::crop_shield {

// The "settings" button and its popup; true when the user asked for the Color Picker.
bool options_button(CropShield& o, ui::Ui& ui);
// Opens the Color Picker for the target "cropShield", starting from the custom colour.
void pick_custom_color(BrevantoApp& app);
// The Color Picker's answer: each channel clamped to 0..1, times 255 and rounded into the
// custom colour, which becomes the shield's; "not a colour: <text>" changes nothing.
CommandResult set_custom_color(BrevantoApp& app, std::string_view text);

}  // namespace brevanto::interface::crop_shield
