#include "interface/tools/memory/install.hpp"

#include "interface/core/app.hpp"
#include "interface/files/prefs_sync/appearance.hpp"
#include "interface/tools/memory/tool_memory.hpp"

namespace brevanto::interface::tool_memory {

namespace {

// The theme the appearance preferences resolve to, so that the first frame is drawn in
// the theme every later frame keeps (the stored "interface.theme" is only the last theme
// chosen by name; the mode and its dark and light themes decide).
void theme_from_preferences(BrevantoApp& app) { app.ui.theme = prefs_ui::wanted_theme(app); }

}  // namespace

void install(Seams& seams) {
  seams.start_up = [](BrevantoApp& app) {
    theme_from_preferences(app);
    restore(app);
  };
  seams.tool_options_changed = changed_value;
}

}  // namespace brevanto::interface::tool_memory
