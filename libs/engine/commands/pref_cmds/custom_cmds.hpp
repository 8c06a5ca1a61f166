// The keyboard-shortcut, menu and toolbar customisation commands: "edit.keyboardShortcuts",
// "edit.menus" and "edit.toolbar".
//
// "edit.keyboardShortcuts" works on a copy of the preferences: the reset, the import of a
// .kys set, the "set" entries and the removal of the conflicts they create all go into the
// copy, which replaces the session's preferences only when the whole call succeeds, so a
// failing call changes nothing. Its failures (invalid parameters of the command):
//   `importKys` is the text of a .kys file
//   the .kys reader's message (engine/commands/shortcut_sets/kys.hpp)
//   unknown command `{id}`                    (without "allowUnknown": true)
//   `{text}` is not a valid shortcut, shortcut for `{id}` must be a string
// "edit.menus" fails only with
//   unknown colour `{value}` (none|red|orange|yellow|green|blue|violet|gray)
// and "edit.toolbar" never fails.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace prefs {

// A command whose shortcut the user can bind.
struct Bindable {
  std::string_view id;
  std::string_view label;
  std::span<const std::string_view> menu;
  std::optional<std::string_view> shortcut;  // the default
  bool hold = false;                         // a temporary tool held down by its key
};

// Every registry entry in registry order, then the three temporary tools
// ("tools.temporary.hand", "tools.temporary.zoomIn", "tools.temporary.zoomOut").
std::vector<Bindable> bindable();
// The three temporary tools alone, held down by their keys.
std::span<const Bindable> hold_keys();

struct ShortcutsParams;
struct MenusParams;
struct ToolbarParams;

// The handlers of the customisation commands; their records are in custom_records.hpp.
std::expected<json::Value, EngineError> keyboard_shortcuts(Session& s, const ShortcutsParams& p);
std::expected<json::Value, EngineError> menus(Session& s, const MenusParams& p);
std::expected<json::Value, EngineError> toolbar(Session& s, const ToolbarParams& p);

}  // namespace prefs
}  // namespace brevanto
