// Export As and Quick Export: the active document, or one of its layers, written as a flat
// image in a chosen format, quality, size and metadata. The Export As dialog is a record
// on the dialog stack ("__export") drawn by the dialog host with `body`; its OK asks for a
// path through the save dialog and writes the file through the host's exporter (the export
// front door, libs/io) and writer. Quick Export takes the format and the place from the
// preferences and asks only where it has to: it never writes over an existing file, the
// document's own least of all, without the save dialog.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/export_settings.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::prefs {
struct Preferences;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::export_dialog {

ExportSettings settings(const json::Object& record);

// The key's string value; empty when missing or not a string.
std::string s(const json::Object& record, std::string_view key);

// The layer the record exports alone ("__layer"), none for the whole document.
std::optional<LayerId> layer_of(const json::Object& record);

// The largest side and the most bytes (of the flattened image, four channels at the
// document's depth) an export may have: beyond them the resize is refused before it
// allocates anything.
inline constexpr std::uint64_t kMaxExportSide = 300000;
inline constexpr std::uint64_t kMaxExportBytes = std::uint64_t{4} << 30;

// Opens the Export As dialog for the active document, on the format of the document's own
// file when the dialog offers it (PNG otherwise): the new dialog's id, or "no document".
std::expected<std::uint64_t, std::string> open(BrevantoApp& app);
// The same for a layer, exported alone, on PNG.
std::expected<std::uint64_t, std::string> open_layer(BrevantoApp& app, LayerId layer);

// Whether the export keeps its transparency: not for JPEG, nor with Transparency off, which
// flatten the image onto white first.
bool keeps_transparency(const json::Object& record);

// The document the record exports: its layer's one-layer document, or the active
// document itself.
std::expected<std::shared_ptr<const Document>, std::string> source_document(const BrevantoApp& app,
                                                                           const json::Object& record);
// The document resized by the record's scale (with a limit on the longer side, the
// preview's) and flattened when transparency is off or the format is JPEG.
std::expected<Document, std::string> export_document(const Document& doc, const json::Object& record,
                                                     std::optional<std::uint32_t> limit);

// The bytes and warnings of the document written for `path` (the format from its
// extension) with the settings, through the export front door.
std::expected<Encoded, std::string> encode(const Document& doc, const std::string& path, const ExportSettings& s);

// The dialog's OK: asks for the path ({"fileDialog": "save"}); the answer writes the file.
CommandResult confirm(BrevantoApp& app, const json::Object& record);

// Quick Export of the active document, of a layer, and the engine's "file.export.quickExport"
// run with its parameters through the command road (status "Exported <path>"): the engine
// writes the document's file, the layer's goes through Export As's save flow.
CommandResult quick_export_png(BrevantoApp& app);
CommandResult quick_export_layer_png(BrevantoApp& app, LayerId layer);
CommandResult quick_export(BrevantoApp& app, const json::Value& params);

// The dialog's body: the settings column (format and its options, metadata, scale and the
// output size) and the preview column (the exported picture and the estimated file size);
// nothing without an active document. Edits the record in place.
void body(BrevantoApp& app, ui::Ui& ui, json::Object& record);

// The Format drop-down's (value, label) entries: PNG, JPG, WebP, TIFF and TGA, each only
// when the codec layer has a writer for it.
const std::vector<std::pair<std::string, std::string>>& format_choices();

// The output size the dialog shows: "__w" and "__h" (else the active document's size) by
// the scale, each rounded half away from zero and at least 1.
struct OutputSize {
  std::uint64_t width = 1, height = 1;
  bool operator==(const OutputSize&) const = default;
};
OutputSize output_size(const BrevantoApp& app, const json::Object& record);

// A format picked in the dialog: WebP takes the WebP quality and lossless preferences,
// JPG the JPEG quality.
void choose_format(json::Object& record, std::string_view format, const prefs::Preferences& p);

// What the preview was made from: the export keys as they read, one after another.
std::string signature(const json::Object& record);

// The file size the export would have, from an encoding of a copy reduced to 512 pixels on
// its longer side scaled up by the pixel-count ratio; none without the host's exporter or
// when any step fails.
std::optional<std::uint64_t> estimate_bytes(BrevantoApp& app, const json::Object& record);

// "PNG  ≈ 12K", or "PNG  ≈ —" without an estimate.
std::string preview_caption(std::string_view format, std::optional<std::uint64_t> estimate);

// "1K", "12.5M", "1.25G": a byte count as the export messages show it.
std::string size_text(std::uint64_t bytes);

}  // namespace brevanto::interface::export_dialog
