// The Preset Manager ("__prefsui" "presets") and Export/Import Presets ("presetsIO")
// dialogs. The manager lists a kind's presets by name, asked of the session every frame
// through "edit.presets.presetManager", and renames or deletes the selected one at once
// (for brushes "Load…" opens the Open dialog); its OK runs nothing. Export/Import only
// collects the action and the two kinds; its OK exports to a file chosen in the save
// dialog, or imports a chosen file, through "edit.presets.exportImportPresets".
//
// Fields: "kind" (text, "brushes"), "selected" (position, 0), "newName" (text); "action"
// ("export"), "brushes" and "customShapes" (true). A missing or mistyped field reads as
// its default and is written back in its proper form.
#pragma once

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::prefs_ui {

void presets_body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);
void presets_io_body(ui::Ui& ui, json::Object& fields);
// OK of Export/Import Presets: {"fileDialog": "open" | "save"} once the dialog is asked
// for, or the refusal; the export or import runs when the host answers.
CommandResult confirm_presets_io(BrevantoApp& app, const json::Object& fields);

}  // namespace brevanto::interface::prefs_ui
