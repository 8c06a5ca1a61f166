// The Preferences family of modal dialogs: each member is an ordinary Command dialog on the
// dialog stack whose private key "__prefsui" names it ("prefs", "shortcuts", "presets",
// "presetsIO", "mismatch"). The dialog host asks this module whether it owns a dialog
// (owns), how wide it is (width), to draw its body (body) and what OK and Apply do
// (confirm, apply); the menu road asks invoke before handing a command on.
//
// The Preferences dialog ("prefs") opens on one of the 18 sections with the section map of
// the current preferences ("values") and each section's field order ("__order"). Its OK
// sends one "prefs.set" through BrevantoApp::run with exactly the paths whose values the
// user changed (nothing when none changed); Apply does the same and keeps the dialog open
// with the values as stored.
//
// The other members draw and confirm in their own files: the shortcut editor
// (shortcuts_ui.hpp, opened by "edit.keyboardShortcuts", "edit.menus", "edit.toolbar"),
// the preset dialogs (presets_ui.hpp) and the profile prompt (mismatch.hpp, opened after
// an open whose colour report asks).
//
// Messages: "unknown dialog", "no dialog {id}", "Apply is only available for Preferences",
// and the commands' own texts unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/dialogs/prompts/mismatch/dialog_record.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::dialogs {
struct Owner;
}

namespace brevanto::interface::prefs_ui {

// Whether the fields hold "__prefsui", whatever its value.
bool owns(const json::Object& fields);
// The window width for `available` points: "prefs" 380..1040, "shortcuts" 720, any other
// member 460; none for a dialog not of the family.
std::optional<float> width(const json::Object& fields, float available);
// The menu commands that open a member, and the parameter dialogs of the Edit menu's Color
// Settings, Content-Aware Fill and Scale, Fade, Auto-Align and Auto-Blend Layers, Define
// Brush Preset and Custom Shape and Find and Replace Text (the generic form of their
// registry rows, adjusted): none when not handled here (parameters given, another id,
// Content-Aware Scale without a document), else {"dialog": id} or the refusal: "not
// available" (no registry row to build the dialog from), "Content-Aware Fill needs a
// selection on a pixel layer", "{label} is not available right now".
std::optional<CommandResult> invoke(BrevantoApp& app, std::string_view id, const json::Value& params);
// A new Preferences dialog on `section` ("general" for an id not in the table).
std::uint64_t open_preferences(BrevantoApp& app, std::string_view section);
// Draws the member's body and edits its fields in place.
void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);
// OK.
CommandResult confirm(BrevantoApp& app, const json::Object& fields);
// Apply of a Preferences dialog, which stays open.
CommandResult apply(BrevantoApp& app, std::uint64_t dialog);

// The family's body for the dialog host.
dialogs::Owner owner();

}  // namespace brevanto::interface::prefs_ui
