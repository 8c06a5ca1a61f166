// The export front door: a document turned into the bytes of a file, the writer chosen by
// the target's extension: a document format row's (io/document_format.hpp) when one takes
// the extension, else the flat image export of the codec format the extension names.
// Nothing is written to disk here.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "codecs/format.hpp"
#include "io/records.hpp"

namespace brevanto::io {

struct DocumentFormatRow;

// `name` is a file name, a path or a bare extension ("png"). A name whose extension no row
// and no codec format takes fails with `UnknownFormat` holding the name as given.
std::expected<ExportResult, IoError> export_(const Document& doc, std::string_view name, const ExportOptions& options);
// The same over the given document format rows instead of the program's.
std::expected<ExportResult, IoError> export_(std::span<const DocumentFormatRow* const> rows, const Document& doc,
                                             std::string_view name, const ExportOptions& options);

// export_ for a caller that writes the file itself: the file's bytes handed to `write`
// in order and the warnings returned. Where the target's document row can (the native
// document), the bytes go out while they are being made; `streams` says whether it can.
// Otherwise they go out in one piece once export_ has made them all. A refused piece ends
// it with a failure.
std::expected<std::vector<std::string>, IoError> export_to(const Document& doc, std::string_view name,
                                                           const ExportOptions& options, ExportWriter write);
bool streams(std::string_view name, const ExportOptions& options);

// The lower-cased text after the last '.', '/' or '\' of the name (the whole name when it
// holds none of them).
std::string target_extension(std::string_view name);

// The default target for exporting the document opened from `source` as `format`: the
// same folder and file stem with the extension the format's registration row gives new
// files. When that is the source file itself, " copy" goes before the extension, so that
// a default never overwrites the document's own file; only a path the caller names
// explicitly can.
std::string default_export_path(std::string_view source, codecs::Format format);

// The PNG encoder of the native store's previews (8-bit RGBA through our PNG writer with
// the preview options), which the native export hands to the store with its previews.
std::expected<std::vector<std::uint8_t>, std::string> preview_png(std::uint32_t width, std::uint32_t height,
                                                                  std::span<const std::uint8_t> rgba);

// Whether this build's export door writes files with the extension (lower case, no dot):
// a document format row that takes it and writes (the native store, OpenRaster, PSD and
// PSB), or else a flat format whose writer is built; not the import-only kinds. The save
// dialog offers only these.
bool writes(std::string_view ext);
bool writes(std::span<const DocumentFormatRow* const> rows, std::string_view ext);

}  // namespace brevanto::io
