// The appearance: which theme the interface shows, from the appearance mode ("auto" follows
// the desktop, "dark", "light"), the chosen dark and light themes and the desktop's own
// appearance (the host's `system_appearance`; unknown counts as dark). sync_appearance runs
// every frame and applies the resolved theme only when it differs from the shown one; the
// Window › Theme road stores "interface.theme", which the session turns into the mode and
// the matching slot, so both roads agree.
//
// The Interface page's rows: the Appearance Mode dropdown and the pair of theme cards, each
// a miniature window painted in its theme's tokens above the radio list of its group with a
// favourite star per theme. The rows edit the dialog's section object only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "interface/services.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::prefs_ui {

// The host's answer when it gives a definite one, else Unknown.
SystemAppearance system_appearance(const BrevantoApp& app);
// The theme (an index into kThemes) for a mode id, the dark and light theme ids and the
// desktop's appearance.
std::uint8_t resolved_theme(std::string_view mode, std::string_view dark, std::string_view light,
                            SystemAppearance system);
// The theme the stored preferences and the desktop ask for: the one rule for the shown
// theme, used at start-up and by every frame.
std::uint8_t wanted_theme(const BrevantoApp& app);
// Applies the resolved theme when it differs from the shown one.
void sync_appearance(BrevantoApp& app, ui::Context& ctx);
// auto → light → dark → auto, stored with "prefs.set", then applied; a refusal goes to the
// status line.
void cycle_appearance(BrevantoApp& app, ui::Context& ctx);

// The Appearance Mode row and the two cards, editing `section` (the "interface" object of
// the dialog's values). Each card's preview rectangle goes into `rows` as "card.light" /
// "card.dark" for the debug line.
void appearance_rows(ui::Ui& ui, json::Object& section, SystemAppearance system, std::string& rows);

}  // namespace brevanto::interface::prefs_ui
