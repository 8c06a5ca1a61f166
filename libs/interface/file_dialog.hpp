// The file dialogs of the interface, asynchronous and one at a time: a request answers at
// once with {"fileDialog": "save"}, a second request while one is pending fails with "a
// file dialog is already open", and the answer reaches its continuation on the main thread
// in a later frame (the logic pass's file-dialog step).
#pragma once

#include <string>
#include <string_view>

#include "interface/command_result.hpp"
#include "interface/services.hpp"

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::file_dialog {

using Continuation = std::function<CommandResult(BrevantoApp&, FileAnswer)>;

// Asks the host's save dialog for a path, starting at `default_path`; "cancelled" when
// the host has no save dialog.
CommandResult pick_save(BrevantoApp& app, const std::string& default_path, Continuation then);
// Takes the host's answer, if any, and runs the continuation; its failure goes to the
// status line.
void poll(BrevantoApp& app);
// The path with its extension in lower case when `lowercase` is set; unchanged otherwise.
std::string lowercased_extension(std::string_view path, bool lowercase);
// Fills the file-dialog step of the logic pass.
void install(Seams& seams);

}  // namespace brevanto::interface::file_dialog
