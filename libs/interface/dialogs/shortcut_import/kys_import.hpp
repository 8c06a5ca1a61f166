// The import of another editor's keyboard shortcut set (a ".kys" file) into the Keyboard
// Shortcuts dialog: the set is matched against this editor's commands by label and its
// shortcuts become the dialog's pending overrides, with a message saying how many were
// taken; the preferences change only when the user keeps them with OK.
//
// Messages (every failure comes before the dialog changes, apart from its opening):
//   {name}: not a keyboard shortcut set (.kys): larger than 4 MiB
//   {name}: not a keyboard shortcut set (.kys): not UTF-8
//   {name}: {the reader's message}                      (engine/commands/shortcut_sets/kys.hpp)
//   the Keyboard Shortcuts dialog is gone
//   a file dialog is already open, cancelled            (import_dialog, file_dialog.hpp)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/commands/shortcut_sets/kys.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::kys_import {

// The set matched against the menu items that something handles (menu order, separators
// skipped), then the registry's candidates, each with the interface's default shortcut.
kys::Plan plan(const BrevantoApp& app, std::span<const kys::KysCommand> commands);

// A file's bytes: the size and UTF-8 checks, then import_text.
CommandResult open_bytes(BrevantoApp& app, std::string_view name, std::span<const std::uint8_t> bytes);

// Parses and matches the set and writes it into the Keyboard Shortcuts dialog (opened on
// its first tab when none is open): the overrides (an entry equal to the default removes
// the override), tab 0, no selection, no capture and the message. Answers {"alternates",
// "dialog", "imported", "name", "set", "toolKeys", "unknown", "unreadable"}.
CommandResult import_text(BrevantoApp& app, std::string_view name, std::string_view text);

// Asks the host for a .kys file to import: {"fileDialog": "open"}, or the file dialog's
// refusal.
CommandResult import_dialog(BrevantoApp& app);

}  // namespace brevanto::interface::kys_import
