// The Tool Presets panel, the floating Tool Presets window's body: the session's tool
// presets as a flat list of rows (the tool's icon and the preset's name), optionally only
// those of the current tool; a click applies a preset, the row menu renames or deletes it,
// the footer filters, creates a preset from the current tool and its options, and deletes
// the selected one. Selection and renaming are PresetUi's, under the kind "toolPresets".
// Main thread only.
#pragma once

#include <string_view>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::preset_panels {

void tool_presets_panel(BrevantoApp& app, ui::Ui& ui);

// Applies the tool preset of that name ("tool.presets.select"): its tool becomes the current
// tool and its brush the brush, and its "toolOptions" members replace the current options'
// members of the same names (all or none: options that do not read leave them unchanged).
// A failed command is the status error.
void select_tool_preset(BrevantoApp& app, std::string_view name);

}  // namespace brevanto::interface::preset_panels
