// The TIFF Options and Targa Options prompts. A TIFF save of a layered document (while
// fileHandling.askBeforeSavingLayeredTiff is on) and a Targa save of a document that is
// not Grayscale, both without explicit options, are not written at once: the save path
// parks them here and answers {"path", "warnings": []}, and a modal prompt on the dialog
// stack asks the question on the following frames. A parked save is the prompt's record
// ("__saveOptions" "tiff" or "targa", the path, the document's id and the user's choices),
// so "a save is parked" and "a prompt is open" are one state.
//
// A Save a Copy parked here answers {"path", "pending": "targaOptions"} instead and leaves
// its snapshot in the application (parked_copy): OK writes the document as it was when the
// command was chosen, Cancel drops it.
//
// OK takes the parked save out and writes the parked document through the one save road
// (saving::write_document: the exporter and writer, or a background save job through
// jobs_ui::start_save), appends its "file.saveAs" step ("path" with "tiffLayers" or
// "tgaBits") and continues a close sequence that waited for the document. Cancel, Escape
// and a click on the backdrop drop the save: nothing is written.
//
// TIFF Options: "Discard Layers and Save a Copy" (a flat TIFF written as a copy; the
// document keeps its file) and "Don't show again" (turns askBeforeSavingLayeredTiff off at
// OK only). Targa Options: "24 bits/pixel" or "32 bits/pixel", 32 first when the document
// has an alpha channel that is not a spot colour.
//
// Messages: "no document", "Answer TIFF or Targa Options before starting another save",
// "Save failed: {error}" (OK after the document closed, or a failed write; the error
// mark set), "Save cancelled".
//
// Main thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/files/saving/save_params.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::dialogs {
struct Owner;
}

namespace brevanto::interface::tiff_options_ui {

// Parks a TIFF save of the active document; "no document" without one. A TIFF save that is
// parked already takes the new path and document, both boxes cleared.
std::optional<std::string> park(BrevantoApp& app, const std::string& path);

}  // namespace brevanto::interface::tiff_options_ui

namespace brevanto::interface::targa_options_ui {

// Parks a Targa save of the active document; refused while any TIFF or Targa save is
// parked, and "no document" without an active one.
std::optional<std::string> park(BrevantoApp& app, const std::string& path, bool as_copy);

}  // namespace brevanto::interface::targa_options_ui

namespace brevanto::interface::save_options {

// Whether a TIFF or Targa save is parked.
bool holds_save(const BrevantoApp& app);
// Whether the dialog record is a TIFF or Targa Options prompt.
bool owns(const json::Object& record);
// The window width: 420 points for TIFF Options, 340 for Targa Options; none otherwise.
std::optional<float> width(const json::Object& record);
// The prompt's rows, edited in place; Cancel when the backdrop was clicked.
bool body(ui::Ui& ui, json::Object& record, bool is_top);
// OK: writes the parked save. The record leaves the stack first, so a failed write does
// not keep the prompt; its text is "Save failed: …".
CommandResult confirm(BrevantoApp& app, const json::Object& record);
// Cancel: the parked save is dropped; the status line says "Save cancelled".
void cancelled(BrevantoApp& app);

// The prompts' body for the dialog host.
dialogs::Owner owner();
// Fills the save path's parking and state slots.
void install(Seams& seams);

}  // namespace brevanto::interface::save_options
