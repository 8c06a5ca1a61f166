// OK and Cancel of every modal dialog: dialogs::confirm and dialogs::cancel, addressed by
// the dialog's id. confirm asks the owner modules in a fixed order whether the dialog is
// theirs (by its private keys) and hands it to the first that claims it; a Command dialog
// no built owner claims is a plain parameter form, whose visible fields become the
// parameters of its "__command", run through the one command road, BrevantoApp::run.
// cancel removes a dialog together with the nested colour pickers that belong to it.
//
// A dialog stays on the stack until what its OK runs has succeeded: when the command or
// the owner refuses, the record keeps the user's entries and takes the error under
// "__error" (the body shows it), and the error comes back to the caller (the host puts it
// on the status line); Cancel still closes it. Dialogs that have nothing to run (About,
// Error, a Command dialog without a command) close on OK.
//
// The filter preview on the canvas: after a plain form's command succeeded it is held while
// the job the command started on the active document runs (until the job's result replaces
// it), else dropped; Cancel and "dialog has no command" drop it. Cancel also empties the
// Color Range dialog's preview slot.
//
// Messages: "no dialog <id>", "dialog has no command", "confirm or cancel the Layer Style
// color picker first", "confirm or cancel the guide color picker first", and the owners' or
// commands' own texts unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::interface {
class BrevantoApp;
struct Dialog;
}

namespace brevanto::interface::dialogs {

// An owner of Command dialogs on the confirmation road, in the fixed order of
// confirm_owners(). A row whose module is not built yet has no confirm: a record it would
// own falls through to the plain parameter form.
struct ConfirmOwner {
  std::string_view module;
  bool (*owns)(const json::Object& fields) = nullptr;
  CommandResult (*confirm)(BrevantoApp& app, const json::Object& fields) = nullptr;
};
// guide layout, fill, pattern fill, stroke, create shape, delete layer, rasterize, tool
// reset, crop presets, variables, file dialogs (web, print), colour picker, Color Range,
// Preferences family, Export As, Image Size and Canvas Size, the GPU fallback window, the
// TIFF and Targa Options, the Dudivavoz Ezada form.
std::span<const ConfirmOwner> confirm_owners();

// The key under which a refused confirmation leaves its error in the dialog's fields.
inline constexpr std::string_view kErrorKey = "__error";

CommandResult confirm(BrevantoApp& app, std::uint64_t id);
std::expected<void, std::string> cancel(BrevantoApp& app, std::uint64_t id);

// Whether `value` names dialog `id`: a JSON number holding exactly that unsigned integer
// (a negative, fractional or text reference names no dialog).
bool names_dialog(const json::Value* value, std::uint64_t id);

}  // namespace brevanto::interface::dialogs
