// The debug lines of the places a dialog drew (the Preferences sections' and the TIFF and
// Targa Options' rows, the New Document and Canvas Size layouts), logged once they stand
// still; the end-to-end tests click by these rectangles.
#pragma once

#include <string>
#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {

// Logs `line` at debug level under `target` once two passes in a row gave it, and again
// when it changes or its window opens anew: the places a dialog logs for the end-to-end
// tests, which click by them.
// The last pass's line stays in the context's memory under the salt `key` + "-drawn",
// where headless tests read it.
void log_settled_line(ui::Context& ctx, std::string_view key, std::string_view target, const std::string& line);

}  // namespace brevanto::interface

namespace brevanto::interface::prefs_ui {

// One drawn row for the rows' debug line: " [path x,y wxh]" in window points.
std::string drawn_row(std::string_view path, const ui::Rect& r);
// Logs the drawn rows ("preference rows:" and the rows) as log_settled_line does, under the
// key "prefs-rows" (so headless tests read the last pass's line at "prefs-rows-drawn").
void log_drawn_rows(ui::Context& ctx, const std::string& rows);

}  // namespace brevanto::interface::prefs_ui
