// The Keyboard Shortcuts and Menus dialog ("__prefsui" "shortcuts"): the shortcut of any
// command changed by a captured key press, menu items hidden or given a colour label, and
// tools hidden from the tools bar, on three tabs. Every edit lives in the dialog's values
// ("tab", "filter", "overrides", "hidden", "colors", "toolbarHidden", "selected", "capture",
// "message") until OK, which stores them through "edit.keyboardShortcuts" (one revision,
// conflicts resolved here) and then "prefs.set" for the menus and the toolbar.
//
// Values are read tolerantly every frame and written back well-formed, except a malformed
// "overrides", which is shown as empty and left as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "ui/keys.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::prefs_ui {

// One row of the list.
struct ShortcutItem {
  std::string id;
  std::string label;                            // English
  std::vector<std::string> path;                // top menu first; may be empty
  std::optional<std::string> default_shortcut;  // portable form
  bool operator==(const ShortcutItem&) const = default;
};

// The rows in display order: the menu items (first occurrence of an id), then the
// registry's other commands with a default shortcut (the "layer." ones after the Layer
// menu's rows, the "tools." and fill ones in a Tools group at the end), then the three
// temporary tools.
std::vector<ShortcutItem> shortcut_items(const BrevantoApp& app);
// The portable text of a press ("Cmd" for the command modifier, "Ctrl" for Super, "Alt",
// "Shift", then the key), normalised; none when the normaliser refuses it.
std::optional<std::string> shortcut_text(ui::Key key, ui::Modifiers mods);
// Opens the dialog on `tab` (0 Keyboard Shortcuts, 1 Menus, 2 Toolbar) with the current
// preferences' overrides, hidden items, colours and hidden tools; answers its id.
std::uint64_t open_shortcuts(BrevantoApp& app, unsigned tab);
// Draws the body and edits the values in place.
void shortcuts_body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);
// Whether the top dialog is this editor waiting for a key press (tab 0, "capture" on, a
// row selected): the key handler then leaves every key, the zoom keys included, to the
// body, which draws after it.
bool capturing_key(const BrevantoApp& app);
// OK: "edit.keyboardShortcuts" with the overrides (conflicts cleared), then "prefs.set"
// with the menus' and the toolbar's hidden lists and the colours.
CommandResult confirm_shortcuts(BrevantoApp& app, const json::Object& fields);

}  // namespace brevanto::interface::prefs_ui
