// The registration rows of the document formats: the kinds of file the import and export
// front doors hand to a reader or writer of their own rather than to the flat image
// import and export (codecs/registry.hpp holds the rows of the flat image formats). Each
// format's folder (io/native/, io/openraster/, io/psd/, ...) defines one
// `DocumentFormatRow`: its probe and import, its export extensions and export, its
// capabilities and what the file dialogs offer for it; document_rows.cpp lists the rows
// in the order the import door tries them. The import door (`import`, import.hpp), the
// export door (`export_`, `writes`, export.hpp) and the file dialogs' lists
// (file_kinds.hpp) walk the rows; adding a document format is its folder, its row and its
// line in document_rows.cpp (docs/dev/adding-a-format.md).
//
// Each of those functions also has a form that takes the rows to walk, so that a test can
// add a row of its own; the program only ever walks `document_rows()`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "codecs/format.hpp"
#include "codecs/registry.hpp"
#include "io/records.hpp"

namespace brevanto::io {

struct ImportOptions;

// What a probe looks at: the name the caller gives the file and its bytes. The flat image
// format the bytes hold is recognised at most once per import, when a probe first asks.
class ImportCandidate {
 public:
  ImportCandidate(std::string_view name, std::span<const std::uint8_t> bytes) : name_(name), bytes_(bytes) {}
  std::string_view name() const { return name_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // An exact match of the name's extension, ASCII letters compared without case.
  bool has_extension(std::string_view ext) const;
  // The bytes begin with `signature`.
  bool starts_with(std::string_view signature) const;
  // codecs::detect of the bytes.
  std::optional<codecs::Format> flat() const;

 private:
  std::string_view name_;
  std::span<const std::uint8_t> bytes_;
  mutable std::optional<std::optional<codecs::Format>> flat_;
};

struct DocumentCaps {
  // The import door hands the format's files to `import` (false: the row only claims its
  // extensions for the export door and the dialogs).
  bool reads = false;
  // `export_` writes files in this build: the save dialog offers the row's saved
  // extensions and `writes` answers yes for its export extensions (false: `export_`
  // refuses, telling the user what to save instead).
  bool writes = false;
};

struct DocumentFormatRow {
  // The row's name in tests and messages of the program's own developers ("native", "psd").
  std::string_view id;
  // The import door asks the rows' probes in row order and takes the first that says yes;
  // when none does, the bytes go to the flat image import. Null: the row is not asked.
  bool (*probe)(const ImportCandidate& file) = nullptr;
  // Reads the file the probe accepted (the door polls the cancel check around it).
  std::expected<ImportResult, IoError> (*import)(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 const ImportOptions& options) = nullptr;
  // The bytes opening a file the probe accepted holds at its peak, from what its header
  // and section lengths say, before anything is decoded and without allocating for what
  // they claim (io::open_estimate); none when they do not tell. Null: not estimated.
  std::optional<std::uint64_t> (*open_estimate)(std::span<const std::uint8_t> bytes) = nullptr;
  // The lower-case extensions (no dot) the export door hands to `export_` before any flat
  // format; no two rows share one.
  std::span<const std::string_view> export_extensions{};
  // When set, the row takes its export extensions only when this says yes for the
  // options; otherwise they go on to the flat image export.
  bool (*exports_when)(const ExportOptions& options) = nullptr;
  // Writes the document as the target `ext` (one of the export extensions) names, or
  // refuses with the message the format gives.
  std::expected<ExportResult, IoError> (*export_)(const Document& doc, std::string_view ext,
                                                  const ExportOptions& options) = nullptr;
  // When set, export_'s file handed to `write` in order while it is being made (a large
  // file is then written while its later parts are still being encoded): the same bytes,
  // refusals and warnings. A piece `write` refuses ends it with a failure; the caller,
  // who writes the file, knows the reason.
  std::expected<std::vector<std::string>, IoError> (*export_to)(const Document& doc, std::string_view ext,
                                                                const ExportOptions& options,
                                                                ExportWriter write) = nullptr;
  DocumentCaps caps{};
  // What the file dialogs offer for the format; its extensions are the row's own.
  codecs::DialogOffer dialog{};
};

using DocumentRows = std::span<const DocumentFormatRow* const>;

// The rows, in the order the import door asks them.
DocumentRows document_rows();

// The first row whose probe accepts the file; null: the flat image import reads it.
const DocumentFormatRow* detect_document(DocumentRows rows, const ImportCandidate& file);

// The row the export door hands the target extension (lower case) to with these options;
// null: the flat image export, or an unknown format.
const DocumentFormatRow* export_row(DocumentRows rows, std::string_view ext, const ExportOptions& options);

// The stand-in answer of a reader that is not part of this build: `Unsupported`
// "<what> cannot be opened in this build".
IoError not_built(std::string_view what);

}  // namespace brevanto::io
