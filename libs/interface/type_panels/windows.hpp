// The three floating windows of the type panels: Type Styles, Glyphs and Check Spelling,
// drawn each frame while their flags say so, with the placement and header rows they share.
#pragma once

#include "interface/command_result.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::type_panels {

// Draws the open windows.
void windows(BrevantoApp& app, ui::Ui& root);

// Starts (or restarts) the Check Spelling session over every text layer or the active one:
// {"dialog": "checkSpelling", "misspellings": [...]}, or the engine's refusal, in which case
// the window stays as it was.
CommandResult open_spelling(BrevantoApp& app, bool all_layers);

}  // namespace brevanto::interface::type_panels
