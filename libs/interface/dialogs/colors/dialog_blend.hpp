// The Blending section that the Fill and Stroke dialogs end with: Mode (the 27 modes from
// Normal to Luminosity, stored as the mode's variant name with a lower-case first letter),
// Opacity (0..100 %, stored as a whole floating-point number) and Preserve Transparency,
// over the fields "mode", "opacity" and "preserveTransparency"; the right-aligned row
// labels both dialogs use; and the test a remembered value of those keys passes before a
// new dialog reuses it. The section keeps no state: it writes a field in the frame the
// user changes it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::dialog_blend_ui {

// (value, label) of the Mode dropdown, in mode order.
const std::vector<std::pair<std::string, std::string>>& modes();

// `prefix` names the Mode dropdown: prefix + "-mode".
void body(ui::Ui& ui, json::Object& fields, std::string_view prefix);
// A 112 x 22 row label, right-aligned 6 points short of its right edge; empty draws
// nothing and keeps the cell.
void label(ui::Ui& ui, std::string_view text);
// Whether a remembered "mode", "opacity" or "preserveTransparency" may be reused.
bool valid(std::string_view key, const json::Value& value);

}  // namespace brevanto::interface::dialog_blend_ui
