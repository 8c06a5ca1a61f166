/*
 * Fills two application hooks: one for start-up, which sets the theme index from the preferences
 * and then restores the tool memory, and one for changed tool options.
 */
#include "interface/state/install.hpp"

#include "engine/prefs/general_interface.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/tool_memory/tool_memory.hpp"

namespace brevanto::interface::state {

namespace {

// The theme the preferences name, as the state's theme index.
void theme_from_preferences(BrevantoApp& app) {
  const std::string_view id = record::name_of(app.session->prefs->interface.theme);
  // A name that matches no entry of kThemes leaves the theme index as it was.
  for (std::size_t i = 0; i < kThemes.size(); ++i)
    if (kThemes[i] == id) app.ui.theme = static_cast<std::uint8_t>(i);
}

}  // namespace

void install(Seams& seams) {
  // Only stored here; the session and its preferences are dereferenced when the hook runs, so they
  // must exist by then.
  seams.start_up = [](BrevantoApp& app) {
    theme_from_preferences(app);
    tool_memory::restore(app);
  };
  seams.tool_options_changed = tool_memory::changed_value;
}

}  // namespace brevanto::interface::state
