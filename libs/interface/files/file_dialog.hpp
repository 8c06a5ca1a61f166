// The file dialogs of the interface, asynchronous and one at a time. An operation that
// needs a file from the user files a request with a continuation and answers at once with
// {"fileDialog": "open"} or {"fileDialog": "save"}; a second request while one is pending
// fails with "a file dialog is already open" and leaves the first alone. The logic pass
// hands the request to the host's dialog service and, in a later frame, runs the
// continuation with the answer on the main thread. Without a dialog service every request
// fails with "cancelled" at once (a text never shown).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/commands/smart_objects/link_stamp.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/file_dialog_records.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::file_dialog {

// Files one request: "cancelled" without a dialog service, "a file dialog is already
// open" while one is pending; otherwise {"fileDialog": "open"} for a pick and
// {"fileDialog": "save"} for a save.
CommandResult file_request(BrevantoApp& app, FileDialogRequest request, Continuation then);

// The Open dialog: several files, starting in the folder of the most recent file; the
// chosen paths open as one batch (file_open::open_paths), contents through open_contents.
CommandResult open_dialog_file(BrevantoApp& app);

// A picked file as read: its name (the path read, or the name the host gave with the
// contents), its bytes and, for a file read from a path, its stamp (size, modification
// time) taken before the read, which a linked smart object made from the bytes hands to the
// linked-file watch.
struct PickedFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::optional<link_watch::Stamp> stamp;
};

// One file, read, handed to the callback; `extensions` filters the dialog (none: all files).
using PickedCallback = std::function<CommandResult(BrevantoApp&, PickedFile file)>;
CommandResult pick_file(BrevantoApp& app, PickedCallback callback,
                        std::optional<std::vector<std::string>> extensions = std::nullopt);

// pick_file for a callback that takes the file's name and bytes.
using BytesCallback =
    std::function<CommandResult(BrevantoApp&, const std::string& name, std::vector<std::uint8_t> bytes)>;
CommandResult pick_file_bytes(BrevantoApp& app, BytesCallback callback,
                              std::optional<std::vector<std::string>> extensions = std::nullopt);

using PathCallback = std::function<CommandResult(BrevantoApp&, const std::string& path)>;
// The path of one file to open, for a command that reads the file itself; `extensions`
// filters the dialog (none: all files) and `title` names it (none: "Open"). A host that
// hands over contents instead of a path gets "the file dialog gave no path to read".
CommandResult pick_open_path(BrevantoApp& app, PathCallback callback,
                             std::optional<std::vector<std::string>> extensions = std::nullopt,
                             std::optional<std::string> title = std::nullopt);

// A save path. A bare suggested name goes into the folder remembered for the active
// document (save_dirs), else into its file's folder. The chosen path has its extension
// lowered per fileHandling.lowercaseExtension and its folder remembered for the document
// that was active when the dialog was asked for.
// With `own_kind` the bytes written are in the suggested name's format whatever is chosen:
// the dialog offers that kind alone, and a chosen name with another extension (or none)
// gets the suggested one appended ("contents.png" for PSB contents becomes
// "contents.png.psb"), so the file's name never claims another format.
CommandResult pick_save(BrevantoApp& app, const std::string& suggested, PathCallback callback,
                        bool own_kind = false);

// Once per frame: hands a filed request to the host, takes an arrived answer and runs the
// continuation; a failure other than "cancelled" goes to the status line as an error.
void poll(BrevantoApp& app, ui::Context& ctx);

// Opens each (name, bytes) pair as a document, in natural name order; failures are
// reported one by one ("Couldn't open {}: {}").
void open_contents(BrevantoApp& app, std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files);

// The active document's identifier, or "no document".
std::expected<std::uint64_t, std::string> active_doc_id(const BrevantoApp& app);

// The path with its extension's ASCII letters lowered when `lowercase` is set: Photo.JPG
// becomes Photo.jpg; Photo, .JPG and a folder's dots stay as they are.
std::string lowercased_extension(std::string_view path, bool lowercase);

// The folder of the most recent file, where an Open dialog starts; none for an empty
// list, a bare file name or a root.
std::optional<std::string> last_used_dir(const std::vector<std::string>& recent);

// The one file an open answer names: the first path read whole (stamped first), or the
// contents given (without a stamp).
std::expected<PickedFile, std::string> read_picked(FileDialogAnswer answer);

// Fills the file-dialog step of the logic pass.
void install(Seams& seams);

}  // namespace brevanto::interface::file_dialog
