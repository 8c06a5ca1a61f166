// Where a control of the type panels lies on the screen and what a window shows, logged at
// debug level under "brevanto_ui::type_panels" whenever it changes ("<what> at X,Y WxH"):
// what the end-to-end test reads, as the program exports no accessibility tree. Nothing
// is formatted while that level is off.
#pragma once

#include <string>
#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::type_panels {

// Whether the lines below are written at all.
bool placing();

// "<what> at X,Y WxH", written when it differs from the last line for `what`.
void log_place(ui::Context& ctx, std::string_view what, ui::Rect rect);

// " [X,Y WxH]" of a rectangle, for lines that list several places.
std::string place_text(ui::Rect rect);

// `line` as it is, written when it differs from the last line kept under `key`.
void log_line(ui::Context& ctx, std::string_view key, const std::string& line);

}  // namespace brevanto::interface::type_panels
