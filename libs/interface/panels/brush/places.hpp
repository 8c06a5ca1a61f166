// Where the Brush Settings window's controls lie, logged at debug level ("brevanto_ui::brushes")
// whenever one moves, as "<what> at x,y wxh" in window points, so that a run can be followed
// and driven from outside: the tabs, the section rows, the preview strip and the slider rows.
#pragma once

#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::brush_places {

void log_place(ui::Context& ctx, std::string_view what, const ui::Rect& r);

}  // namespace brevanto::interface::brush_places
