// The layered TIFF row: TIFF files opened as documents (their first page, with the layers
// a layered TIFF stores in it when they can be read), and TIFF targets written with their
// layers when the options ask for layered TIFF. The dialogs offer TIFF through the TIFF
// format's own row.
#include "doc/model/layer.hpp"
#include "io/document_format.hpp"
#include "io/flat/flat_export.hpp"
#include "io/tiff/layered_tiff.hpp"
#include "io/tiff/tiff_page.hpp"

namespace brevanto::io::layered_tiff {

namespace {

constexpr std::string_view kExtensions[] = {"tif", "tiff"};

bool probe(const ImportCandidate& file) { return file.flat() == codecs::Format::Tiff; }

std::expected<ImportResult, IoError> read(std::string_view name, std::span<const std::uint8_t> bytes,
                                          const ImportOptions&) {
  return import_tiff_first_page(name, bytes);
}

bool asked(const ExportOptions& options) { return options.layered_tiff; }

// A background-only document, an empty one and the Lab and Multichannel modes (which the
// layer data cannot carry) are written as a flat TIFF.
std::expected<ExportResult, IoError> write(const Document& doc, std::string_view, const ExportOptions& options) {
  const Surface* single = single_layer(doc);
  const bool background = single && doc.layers.front().locks.transparency;
  const bool flat_mode = doc.mode == ColorMode::Lab || doc.mode == ColorMode::Multichannel;
  if (!background && !doc.layers.empty() && !flat_mode) return export_layered_tiff(doc, options);
  auto r = export_flat(doc, codecs::Format::Tiff, options);
  if (r && !background && !doc.layers.empty())
    r->warnings.push_back(std::string(doc.mode == ColorMode::Lab ? "Lab" : "Multichannel") +
                          " documents are saved as a flat TIFF: their layers are not kept");
  return r;
}

}  // namespace

extern const DocumentFormatRow row{.id = "layered-tiff",
                                   .probe = probe,
                                   .import = read,
                                   .export_extensions = kExtensions,
                                   .exports_when = asked,
                                   .export_ = write,
                                   .caps = {.reads = true, .writes = true}};

}  // namespace brevanto::io::layered_tiff
