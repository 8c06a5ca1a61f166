// The .pdn row: recognised by its extension or its "PDN3" signature; read only.
#include "io/document_format.hpp"
#include "io/import.hpp"
#include "io/pdn/pdn_import.hpp"

namespace brevanto::io::pdn {

namespace {

constexpr std::string_view kExtensions[] = {"pdn"};

// Either sign is enough: a renamed file is still found by its signature, and a .pdn file without
// it is claimed here and then refused by import.
bool probe(const ImportCandidate& file) { return file.has_extension("pdn") || file.starts_with("PDN3"); }

std::expected<ImportResult, IoError> read(std::string_view name, std::span<const std::uint8_t> bytes,
                                          const ImportOptions& options) {
  return pdn::import(name, bytes, options.interrupt);
}

// Fills the export_ slot of a format that cannot be written; the arguments are ignored and the
// error is returned at once.
std::expected<ExportResult, IoError> refuse(const Document&, std::string_view, const ExportOptions&) {
  return std::unexpected(IoError::text(IoError::Kind::Unsupported,
                                       "PDN is import-only; save as .qvelt to preserve all layers and blend modes"));
}

}  // namespace

// extern is needed because a const at namespace scope otherwise has internal linkage, and code
// elsewhere could not link to it.
extern const DocumentFormatRow row{.id = "pdn",
                                   .probe = probe,
                                   .import = read,
                                   .export_extensions = kExtensions,
                                   .export_ = refuse,
                                   .caps = {.reads = true, .writes = false},
                                   .dialog = {"Paint.NET", kExtensions, 20, 4, 0}};

}  // namespace brevanto::io::pdn
