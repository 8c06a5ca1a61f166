// The .af* row: design, photo and publisher documents, recognised by their signature
// or their name, placed through the .af* reader's slot; read only.
#include "io/affinity/affinity_import.hpp"
#include "io/document_format.hpp"

namespace brevanto::io::affinity {

namespace {

constexpr std::string_view kExtensions[] = {"af", "afdesign", "afphoto", "afpub"};

bool probe(const ImportCandidate& file) {
  using namespace std::string_view_literals;
  if (file.starts_with("\x00\xFF\x4B\x41"sv)) return true;
  for (const std::string_view ext : kExtensions)
    if (file.has_extension(ext)) return true;
  return false;
}

// Until the .af* reader is installed its documents cannot be opened.
std::expected<ImportResult, IoError> read(std::string_view name, std::span<const std::uint8_t> bytes,
                                          const ImportOptions&) {
  const Reader* installed = reader();
  if (installed == nullptr) return std::unexpected(not_built("AF documents"));
  return place_with(*installed, name, bytes);
}

std::expected<ExportResult, IoError> refuse(const Document&, std::string_view, const ExportOptions&) {
  return std::unexpected(IoError::text(IoError::Kind::Unsupported,
                                       "Affinity export is not implemented; save a new PSD, PNG or .qvelt copy"));
}

}  // namespace

extern const DocumentFormatRow row{.id = "affinity",
                                   .probe = probe,
                                   .import = read,
                                   .export_extensions = kExtensions,
                                   .export_ = refuse,
                                   .caps = {.reads = true, .writes = false},
                                   .dialog = {"AF documents", kExtensions, 260}};

}  // namespace brevanto::io::affinity
