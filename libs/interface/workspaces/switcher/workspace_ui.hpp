// Saved workspaces and the shell dialogs. A workspace is a named arrangement of the panels
// kept in the preferences' "workspaces" map, with the user's keyboard shortcuts, menu and
// toolbar customisation when asked; six names are built in and belong to the menus. The
// shell dialogs are one slot for one small dialog at a time (New Workspace, Delete
// Workspace, Save Pixel Aspect Ratio, Show Extras Options, 32-bit Preview Options); a
// dialog edits a JSON state and its confirmation runs one command through the menu command
// path. The View dialogs' commands and the Modifier Keys window live here too.
//
// Every command comes through the menu command path as a row of command_rows(); a failing
// one changes nothing and answers its error text:
//   "pass `name`", "no workspace \"{name}\"", "a workspace needs a name",
//   "\"{name}\" is a built-in workspace", "no saved workspace \"{name}\"",
//   "\"{name}\" is the current workspace; switch to another first", "no dialog is open",
//   "unknown dialog `{kind}`", "no custom pixel aspect ratio \"{name}\"", "pass `ratio`",
//   "the ratio must be between 0.100 and 10.000", "unknown Show item `{key}` ({keys})",
//   "`name` is longer than 255 characters" (a workspace or pixel aspect ratio name).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/registry/commands.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::workspace_ui {

// The built-in names, exact and case-sensitive.
bool built_in(std::string_view name);

// "window.workspace.select": {"name"} → {"workspace": name}.
CommandResult select(BrevantoApp& app, const json::Value& params);
// "window.workspace.newWorkspace" with {"name", "keyboardShortcuts", "menus", "toolbar"} →
// {"workspace": name, "replaced": bool}.
CommandResult new_workspace(BrevantoApp& app, const json::Value& params);
// "window.workspace.deleteWorkspace" with {"name"} → {"deleted": name}.
CommandResult delete_workspace(BrevantoApp& app, const json::Value& params);
// "window.workspace.lockWorkspace": {"on"} or a toggle → {"locked": bool}.
CommandResult lock(BrevantoApp& app, const json::Value& params);
// Applies the saved workspace named by the current workspace name: the dock reset and the
// workspace's arrangement applied (dock::apply), then its shortcuts, menus and toolbar
// where it carries readable ones. False, changing nothing, when none is saved by the name.
bool apply_custom(BrevantoApp& app);

// "view.pixelAspectRatio.custom" with {"delete"}, {"select"} or {"name", "ratio"}.
CommandResult custom_par(BrevantoApp& app, const json::Value& params);
// "view.show.showExtrasOptions" with Show keys and bools → the thirteen-key Show object.
CommandResult show_extras(BrevantoApp& app, const json::Value& params);
// The thirteen Show toggles as their JSON object.
json::Object show_object(const BrevantoApp& app);
// "window.panel.modifierKeys": {"show", "shift", "command", "alt"} → the four flags.
CommandResult modifier_keys(BrevantoApp& app, const json::Value& params);

// Opens a shell dialog (replacing an open one) → {"dialog": kind}.
CommandResult open(BrevantoApp& app, std::string_view kind, const json::Value& state);
// What the dialog of the kind would run with the state: the command and its parameters.
std::optional<std::pair<std::string, json::Value>> dialog_command(std::string_view kind, const json::Object& state);
// Runs the open dialog's command through the menu command path: emptied on success, kept
// with the entries on failure.
CommandResult confirm(BrevantoApp& app, ui::Context& ctx);

// The command entry: none for an id this module does not serve (also
// "view.thirtyTwoBitPreviewOptions" with parameters or without a document, which goes on to
// the engine), else the answer.
std::optional<CommandResult> menu(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params);
std::span<const ui_commands::CommandRow> command_rows();

// Draws the Modifier Keys window and the open shell dialog; once per frame.
void windows(BrevantoApp& app, ui::Ui& ui);

// Adds the windows to the frame and the saved workspaces to the menus' workspace applying.
void install(Seams& seams);

}  // namespace brevanto::interface::workspace_ui
