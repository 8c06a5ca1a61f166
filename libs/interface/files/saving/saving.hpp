// Saving documents: Save (back to the document's own file), Save As (a given path, or one
// chosen in the save dialog) and the shared tail of every save. Per save it decides
// whether the file written is only a copy (the document keeps its file and stays marked
// as changed: layered content into a flat format), whether the document is written at
// once (the host's exporter, then its writer) or by a background save job, and what is
// recorded afterwards (the document's path, name and clean state, the recorded command
// steps, the status line and the notices). Only `saved_inner` changes a document's
// recorded file and saved state.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/export_settings.hpp"

namespace brevanto {
class Session;
struct Document;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::saving {

// The options of a save: layered TIFF (yes, no, not given) and Targa bits (24, 32, not
// given).
struct SaveOptions {
  std::optional<bool> tiff_layers;
  std::optional<std::uint32_t> tga_bits;
};

// Appends a step to the session's recorded command steps (the oldest dropped past the
// limit).
void record_step(Session& s, std::string id, json::Value params);

// Whether the file written is only a copy; "no document" without an active document.
std::expected<bool, std::string> saves_copy(const BrevantoApp& app, std::string_view path,
                                            std::optional<bool> tiff_layers);

// The export settings of a plain save with the options: layered TIFF unless "no", image
// previews unless fileHandling.imagePreviews is "never".
export_dialog::ExportSettings save_settings(const BrevantoApp& app, const SaveOptions& options);

// "file.save" of a document whose own file can be written back.
CommandResult save_in_place(BrevantoApp& app, const std::string& path);
// "file.save" and "file.saveAs" of the menus: to `path`, or through the save dialog.
CommandResult save_as_with(BrevantoApp& app, const std::optional<std::string>& path,
                           std::optional<std::uint32_t> tga_bits);
// Save As to a known path.
CommandResult save_to(BrevantoApp& app, const std::string& path, std::optional<std::uint32_t> tga_bits);
// "file.saveAs" with a path, recorded in the command steps.
CommandResult save_as_step(BrevantoApp& app, const std::string& path, const SaveOptions& options);
// The writing step of Save and Save As.
CommandResult write_save(BrevantoApp& app, const std::string& path, const SaveOptions& options);
// Exports and writes the active document (or `snapshot`, a state of it taken earlier), or
// starts a save job with the host's save writer when background jobs are on.
CommandResult write_document(BrevantoApp& app, const std::string& path,
                             const export_dialog::ExportSettings& settings, bool copy,
                             std::shared_ptr<const Document> snapshot = nullptr);
// The after-save tail: status, and unless a copy, the document's path, name and clean
// state up to the revision noted before the export.
void saved_inner(BrevantoApp& app, std::uint64_t doc, std::uint64_t revision, const std::string& path,
                 const std::vector<std::string>& warnings, bool copy, bool automation);

// The path a plain save writes back to: the active document's file when it is a PSD, PSB,
// OpenRaster or native file; none otherwise.
std::optional<std::string> replay_save(const BrevantoApp& app);
// The path the Save As dialog suggests for the active document.
std::optional<std::string> suggested_path(const BrevantoApp& app);

// File › Save a Copy… chosen without a path: the save dialog, suggesting `copy_name`, for
// the active document as it is now; "no document" without one.
CommandResult save_a_copy(BrevantoApp& app);
// The name Save a Copy suggests: the document's name cut before its last ".", " copy" and
// the extension Save As would give the document; PSD and PSB, which this build cannot
// write, become the native format, which keeps everything a layered file holds.
std::optional<std::string> copy_name(const BrevantoApp& app);
// Writes `snapshot` to `path` as a copy (the document keeps its file and changed state)
// through the road of every save, with the snapshot's document active meanwhile; a Targa
// path of a colour document goes to the Targa Options prompt instead and answers
// {"path", "pending": "targaOptions"}, nothing written yet. "no document" when the
// document was closed.
CommandResult save_copy_to(BrevantoApp& app, const std::shared_ptr<const Document>& snapshot, const std::string& path);

// The menus' "file.save" and "file.saveAs" with their parameters ("path", "tgaBits").
CommandResult menu_save(BrevantoApp& app, const json::Value& params);
CommandResult menu_save_as(BrevantoApp& app, const json::Value& params);

// Fills the end-of-save slot of the background jobs.
void install(Seams& seams);

}  // namespace brevanto::interface::saving
