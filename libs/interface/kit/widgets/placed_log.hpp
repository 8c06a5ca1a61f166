// Where a control of the colour dialogs lies on the screen, logged at debug level under
// "brevanto_ui::dialogs" whenever it changes ("<what> at X,Y WxH"): what the end-to-end
// test reads, as the program exports no accessibility tree.
#pragma once

#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::color_dialogs {

void log_place(ui::Context& ctx, std::string_view what, ui::Rect rect);

// The same for an entry of the popup being drawn (a menu's row): logged once the popup
// shows, as its first, hidden pass only measures it at a place it may not keep, and again
// each time the popup opens, even at the place it had before.
void log_popup_place(ui::Context& ctx, std::string_view what, ui::Rect rect);

}  // namespace brevanto::interface::color_dialogs
