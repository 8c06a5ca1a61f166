// The three floating windows of the type panels: Type Styles, Glyphs and Check Spelling,
// drawn each frame while their flags say so, with the placement and header rows they share.
#pragma once

#include <cstdint>

#include "interface/core/command_result.hpp"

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

// Reads the misspellings again for the open session (nothing while it is closed).
void refresh_spelling(BrevantoApp& app);

// What a press in the Check Spelling window asks for.
enum class SpellAction : std::uint8_t { Done, Relist, Ignore, IgnoreAll, Change, ChangeAll, Add };
// Carries out one action on the open session.
void spell_action(BrevantoApp& app, SpellAction action);

}  // namespace brevanto::interface::type_panels
