// The start screen the document area shows with no document open (or after Home): the
// product name, New document… and Open…, how else a document arrives, up to six recent
// files that open with one click (each with its remove button and a menu to remove it or
// clear the list), the contact button and the web links. Drawn fresh every frame; it
// keeps no state of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::document_area {

// The card's height for the number of recent files shown (at most 6 of them count).
float start_screen_height(std::size_t recent);
// The card centred in `area`: 460 wide, start_screen_height tall.
ui::Rect start_screen_rect(ui::Rect area, std::size_t recent);

// Draws the start screen into `region` (see start_screen_rect).
void start_screen(BrevantoApp& app, ui::Ui& ui, ui::Rect region);
// The "Recent" heading and one row per path from the layout cursor, then this frame's
// requests: clear the list (a remove is then ignored), else remove a path; then open a
// path, whose failure posts "Couldn't open {name}: {reason}".
void home_recent(BrevantoApp& app, ui::Ui& ui, const std::vector<std::string>& paths);

// The folder part of a path (without its last component; empty for a single component).
std::string folder_text(const std::string& path);

}  // namespace brevanto::interface::document_area
