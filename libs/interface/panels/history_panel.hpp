// The History panel: the active document's undo history as a list of states, oldest at the
// top, the current one highlighted and the states that can be redone after it in a faint
// colour. A click on a row runs "edit.undo" or "edit.redo" as many times as the row is away
// from the current state; in the Pro look a footer holds the delete-state, snapshot and
// new-document buttons. Above the list the document row shows the bottom layer's thumbnail
// and the document's name. Nothing is kept between frames but the list's scroll position.
#pragma once

#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::panels {

// Draws the body in `area`, then runs at most one footer command and one step request.
void history(BrevantoApp& app, ui::Ui& ui, ui::Rect area);

// The icon of a state by its label (case-sensitive substring tests, first match wins).
std::string_view history_icon(std::string_view label);

}  // namespace brevanto::interface::panels
