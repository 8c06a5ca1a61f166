// An item of an open popup menu, described to accessibility like the other widgets.
#pragma once

#include <string_view>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::widgets {

// Draws the item in the current popup; whether it was chosen.
bool menu_item(ui::Ui& ui, std::string_view label, bool enabled = true);

}  // namespace brevanto::interface::widgets
