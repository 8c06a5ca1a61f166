// The appearance: which theme the interface shows, from the appearance mode ("auto" follows
// the desktop, "dark", "light"), the chosen dark and light themes and the desktop's own
// appearance (the host's `system_appearance`; unknown counts as dark). sync_appearance runs
// every frame and applies the resolved theme only when it differs from the shown one; the
// Window › Theme road stores "interface.theme", which the session turns into the mode and
// the matching slot, so both roads agree. The Preferences rows that edit the appearance are
// dialogs/prefs/appearance.hpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "interface/core/services.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::prefs_ui {

// The index of a theme id in kThemes, or `fallback` for an unknown id.
std::uint8_t theme_index(std::string_view id, std::uint8_t fallback);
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

}  // namespace brevanto::interface::prefs_ui
