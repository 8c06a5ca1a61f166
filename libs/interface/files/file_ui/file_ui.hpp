// The File menu's dialogs. invoke() is offered a File-menu command before it goes to the
// engine: called with a non-empty parameter object it declines (the command runs as
// given), otherwise it opens the command's dialog: one of the six generic forms (Package,
// Contact Sheet II, Image Statistics, Create Droplet, Export Paths to File, Script Events
// Manager), Print Settings, Save for Web (Legacy), or the open-file dialog of File ›
// Scripts › Browse…. A dialog is a record on the dialog stack whose visible keys are the
// command's parameters; OK runs the command through BrevantoApp::run.
//
// Two refusals guard what a caller can make the program do:
// - "file.scripts.browse" given parameters would run the given "script" text: it runs only
//   when the automation gate says the session allows scripts from this caller, and is
//   refused while there is no gate (kScriptGateRefusal).
// - Create Droplet's default file is named after the action, whose name can be imported:
//   droplet_file_name() makes it one file-name component (no separators, never "." or
//   ".."), so the default path stays inside the document's folder.
//
// Messages: "record an action in the Actions panel first", "cancelled", "a file dialog is
// already open", "no document", "the file dialog gave an unexpected answer",
// kScriptGateRefusal, and the commands' own texts.
//
// Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/core/services.hpp"

namespace brevanto::ui {
class Ui;
}
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::file_ui {

inline constexpr std::string_view kScriptGateRefusal =
    "running a script given as a parameter is not allowed for this caller";

// Decline (none), fail with a text, or answer {"dialog": id}, {"fileDialog": "open"} or
// the forwarded handler's answer.
std::optional<CommandResult> invoke(BrevantoApp& app, std::string_view id, const json::Value& params);

// Whether the File menu's item of `id` is enabled, for the ids whose dialogs this module
// opens: Print, Print One Copy and Save for Web need an active document, the forms and the
// script pick are always enabled; none for other ids.
std::optional<bool> enabled(const BrevantoApp& app, std::string_view id);
// The ids whose dialogs this module opens (live menu items and shortcuts).
bool handles(std::string_view id);

// Opens a generic form and answers {"dialog": id}.
CommandResult form(BrevantoApp& app, std::string_view id, std::string label, const json::Value& defaults,
                   json::Object choices);

// The dialog's command parameters: every entry whose key does not begin with "__".
json::Object params(const json::Object& dialog);
// Print Settings ("__print") and Save for Web ("__web") are this module's.
bool owns(const json::Object& dialog);
// 900 for "__web", 720 for "__print".
std::optional<float> dialog_width(const json::Object& dialog);
// "Save…" for "__web", "Print" for "__print", translated.
std::optional<std::string> ok_label(const json::Object& dialog);
// The body of an owned dialog; nothing without an active document.
void body(BrevantoApp& app, ui::Ui& ui, json::Object& dialog);
// OK of an owned dialog: the Save for Web or the Print confirmation.
CommandResult confirm(BrevantoApp& app, const json::Object& dialog);

// The context of every invoke: the active document's folder (text before the last "/" or
// "\"; "." without a document, a path or a separator) and base name (name up to its last
// "."; the translated "Untitled" without a document).
std::string document_folder(const BrevantoApp& app);
std::string document_base_name(const BrevantoApp& app);

// The action's name as one file-name component: separators and control characters become
// "_", surrounding spaces go, and a name that is empty, "." or ".." (or only dots) becomes
// "droplet".
std::string droplet_file_name(std::string_view action_name);

// Print Settings: opened from the remembered settings with the defaults under them.
std::uint64_t open_print(BrevantoApp& app);
// Runs "file.print" with the dialog's parameters; the status line says where the page
// went ("Sent to the printer ({spooler})" or "Printed to {pdf}").
CommandResult print_confirm(BrevantoApp& app, const json::Object& dialog);
// The status text of a successful print's result.
std::string print_status_text(const json::Value& result);

// Save for Web (Legacy): opened from the remembered settings less size and destination.
std::uint64_t open_web(BrevantoApp& app);
// The Save for Web OK: the command gates, then at once with "path" or "dir", else the
// save dialog with the suggested name.
CommandResult web_confirm(BrevantoApp& app, const json::Object& dialog);
// The path the save dialog gave for document `doc_id`.
CommandResult web_chosen(BrevantoApp& app, const std::string& path, std::uint64_t doc_id, json::Object params, bool slices,
                         bool html);
// Runs the command; the status line says how many files were written.
CommandResult save_for_web(BrevantoApp& app, json::Value params);

// The picked script file, read: runs "file.scripts.browse" with its text; "Ran script
// {name}" on success.
CommandResult script_picked(BrevantoApp& app, const std::string& name, const std::vector<std::uint8_t>& bytes);
// The script file's text: its bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace brevanto::interface::file_ui
