// The Swatches panel: the session's swatch library as groups of colour chips in the generic
// preset browser (kind "swatches", 22 px chips at first). A click makes a chip's colour the
// foreground colour (the background with Alt, Ctrl or Cmd held), a double click opens its
// name for editing; the browser's edit events become the Swatches commands. Chip colours
// come from a table converted through the working spaces once per change of the library or
// of the working spaces, kept in the toolkit's temporary memory.
#pragma once

#include <string_view>

#include "base/json.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::swatches_ui {

// The panel body drawn into `area` (the dock's Swatches tab).
void panel(BrevantoApp& app, ui::Ui& ui, ui::Rect area);
// A new swatch of the foreground colour (in the selected swatch's group), selected and
// offered for renaming.
void new_swatch(BrevantoApp& app);
// A new group "Group" (made unique), offered for renaming.
void new_group(BrevantoApp& app);
// The named swatch as the foreground colour, or the background colour.
void use_swatch(BrevantoApp& app, std::string_view name, bool background);
// The Color Picker's colour ("__cmyk", "__lab" or "color") added as a swatch.
void add_from_picker(BrevantoApp& app, const json::Value& picker);

}  // namespace brevanto::interface::swatches_ui
