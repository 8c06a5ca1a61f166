// The OpenRaster row: recognised by its ZIP signature or its extension, read and written
// by the OpenRaster reader and writer.
#include "io/document_format.hpp"
#include "io/import.hpp"
#include "io/openraster/openraster.hpp"

namespace brevanto::io::ora {

namespace {

// Three fields of the row below share this list, the export extensions and two slots of the dialog
// entry, while probe spells out its own copy of the extension.
constexpr std::string_view kExtensions[] = {"ora"};

// Either test is enough: a file with the signature is accepted whatever its name, and the
// extension is consulted only when the signature is not found.
bool probe(const ImportCandidate& file) {
  return has_openraster_signature(file.bytes()) || file.has_extension("ora");
}

std::expected<ImportResult, IoError> read(std::string_view name, std::span<const std::uint8_t> bytes,
                                          const ImportOptions& options) {
  return ora::import_(name, bytes, options.interrupt);
}

std::expected<ExportResult, IoError> write(const Document& doc, std::string_view, const ExportOptions&) {
  return ora::export_(doc);
}

}  // namespace

// A const at namespace scope has internal linkage by default; extern lets other translation units
// refer to the row.
extern const DocumentFormatRow row{.id = "openraster",
                                   .probe = probe,
                                   .import = read,
                                   .export_extensions = kExtensions,
                                   .export_ = write,
                                   .caps = {.reads = true, .writes = true},
                                   .dialog = {"OpenRaster", kExtensions, 30, 2, 3, kExtensions}};

}  // namespace brevanto::io::ora
