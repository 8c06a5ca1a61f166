// The Interface page's rows: the Appearance Mode dropdown and the pair of theme cards, each
// a miniature window painted in its theme's tokens above the radio list of its group with a
// favourite star per theme. The rows edit the dialog's section object only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "interface/files/prefs_sync/appearance.hpp"
#include "interface/core/services.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::prefs_ui {

// The Appearance Mode row and the two cards, editing `section` (the "interface" object of
// the dialog's values). Each card's preview rectangle goes into `rows` as "card.light" /
// "card.dark" for the debug line.
void appearance_rows(ui::Ui& ui, json::Object& section, SystemAppearance system, std::string& rows);

}  // namespace brevanto::interface::prefs_ui
