// The debug line of the rows a dialog drew: the Preferences sections and the TIFF and Targa
// Options log where each row landed, and the end-to-end test clicks rows by these
// rectangles.
#pragma once

#include <string>
#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::prefs_ui {

// One drawn row for the rows' debug line: " [path x,y wxh]" in window points.
std::string drawn_row(std::string_view path, const ui::Rect& r);
// Logs the drawn rows at debug level ("preference rows:" and the rows) once they are
// drawn in the same places by two passes in a row; the end-to-end test clicks rows by
// these rectangles. The last pass's rows stay in the context's memory under the salt
// "prefs-rows-drawn", where headless tests read them.
void log_drawn_rows(ui::Context& ctx, const std::string& rows);

}  // namespace brevanto::interface::prefs_ui
