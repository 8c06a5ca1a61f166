#include "io/document_format.hpp"

#include <algorithm>

#include "io/import.hpp"

namespace brevanto::io {

// Each row is defined in its format's folder.
// clang-format off
namespace native { extern const DocumentFormatRow row; }
namespace psd_format { extern const DocumentFormatRow row; }
namespace affinity { extern const DocumentFormatRow row; }
namespace ora { extern const DocumentFormatRow row; }
namespace pdn { extern const DocumentFormatRow row; }
namespace raw { extern const DocumentFormatRow row; }
namespace svg { extern const DocumentFormatRow row; }
namespace layered_tiff { extern const DocumentFormatRow row; }
// clang-format on

namespace {

// The import door's order: the native bundle by name or content; PSD, the .af* files and
// OpenRaster by signature (the .af* files by name too, and OpenRaster after its signature by
// name); the .pdn format; the VOZ decoder's identify step; SVG (which asks whether the bytes
// hold a flat image, so it comes after every other signature); TIFF, the one flat format
// opened as a document of its own.
constexpr const DocumentFormatRow* kRows[] = {
    &native::row, &psd_format::row, &affinity::row, &ora::row, &pdn::row, &raw::row, &svg::row, &layered_tiff::row,
};

}  // namespace

bool ImportCandidate::has_extension(std::string_view ext) const { return io::has_extension(name_, ext); }

bool ImportCandidate::starts_with(std::string_view signature) const {
  return bytes_.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes_.begin(),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

std::optional<codecs::Format> ImportCandidate::flat() const {
  if (!flat_) flat_ = codecs::detect(bytes_);
  return *flat_;
}

DocumentRows document_rows() { return kRows; }

const DocumentFormatRow* detect_document(DocumentRows rows, const ImportCandidate& file) {
  for (const DocumentFormatRow* row : rows)
    if (row->probe != nullptr && row->import != nullptr && row->probe(file)) return row;
  return nullptr;
}

const DocumentFormatRow* export_row(DocumentRows rows, std::string_view ext, const ExportOptions& options) {
  for (const DocumentFormatRow* row : rows) {
    if (row->export_ == nullptr || std::ranges::find(row->export_extensions, ext) == row->export_extensions.end())
      continue;
    if (row->exports_when == nullptr || row->exports_when(options)) return row;
  }
  return nullptr;
}

IoError not_built(std::string_view what) {
  return IoError::text(IoError::Kind::Unsupported, std::string(what) + " cannot be opened in this build");
}

}  // namespace brevanto::io
