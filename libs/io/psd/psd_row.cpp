// The PSD and PSB row: "8BPS" files opened through the PSD mapping, and written by it
// with RLE compression (PSB for the psb extension or when the options force it).
#include "io/document_format.hpp"
#include "io/import.hpp"
#include "io/psd/psd_export.hpp"
#include "io/psd/psd_import.hpp"
#include "io/psd/tiff_layers.hpp"
#include "psd/file.hpp"

namespace brevanto::io::psd_format {

namespace {

// The dialogs also list psdt, which the export door does not write.
constexpr std::string_view kListed[] = {"psd", "psb", "psdt"};
constexpr std::span<const std::string_view> kWritten = std::span(kListed).first(2);

bool probe(const ImportCandidate& file) { return file.starts_with("8BPS"); }

std::expected<ImportResult, IoError> read(std::string_view name, std::span<const std::uint8_t> bytes,
                                          const ImportOptions& options) {
  return psd_import::import_psd(name, bytes, options.interrupt, options.done_with);
}

// The channels the header and the layer records describe, decoded: the layers' pixels and
// the merged image beside them, the most an open of the file holds.
std::optional<std::uint64_t> estimate(std::span<const std::uint8_t> bytes) {
  auto n = psd::PsdFile::decoded_bytes(bytes);
  if (!n) return std::nullopt;
  return *n;
}

std::expected<ExportResult, IoError> write(const Document& doc, std::string_view ext, const ExportOptions& options) {
  const bool psb = ext == "psb" || options.force_psb;
  auto mapped = psd_export::document_to_psd_nested(doc, {psd::Compression::Rle, psb, true, options.read_linked}, 0);
  if (!mapped) return std::unexpected(std::move(mapped.error()));
  auto& [file, warnings] = *mapped;
  // Blocks kept from a little-endian layered TIFF are in the wrong byte order for PSD.
  for (std::string& note : tiff_layers::strip_foreign_order_blocks(file)) warnings.push_back(std::move(note));
  auto bytes = file.to_bytes();
  if (!bytes) return std::unexpected(IoError::text(IoError::Kind::Psd, bytes.error().message()));
  return ExportResult{std::move(*bytes), std::move(warnings)};
}

}  // namespace

extern const DocumentFormatRow row{.id = "psd",
                                   .probe = probe,
                                   .import = read,
                                   .open_estimate = estimate,
                                   .export_extensions = kWritten,
                                   .export_ = write,
                                   .caps = {.reads = true, .writes = true},
                                   .dialog = {"PSD Document", kListed, 40, 0, 1, kWritten}};

}  // namespace brevanto::io::psd_format
