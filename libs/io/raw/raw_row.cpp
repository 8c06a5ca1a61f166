// The camera raw row: files the raw decoder identifies as one of the riveza VOZ families
// open through the raw front end (developed into one 16-bit ProPhoto RGB layer, or the
// camera's embedded JPEG preview when the raw data is not decoded); the dialogs list the
// camera raw extensions.
#include <algorithm>
#include <iterator>

#include "codecs/tiff/tiff_ifd.hpp"
#include "io/document_format.hpp"
#include "io/raw/raw_import.hpp"
#include "raw/error.hpp"
#include "raw/identify.hpp"

namespace brevanto::io::raw {

namespace {

constexpr std::string_view kListed[] = {"dng", "cr2", "cr3", "nef", "nrw", "arw", "pef", "orf", "rw2", "raf"};

// A file named as a camera raw whose TIFF structure is cut or damaged before the raw
// decoder can tell its family (the first image directory does not read) stays the raw
// reader's to refuse: the flat TIFF reader would answer for it in a flat image's terms.
bool damaged_raw(const ImportCandidate& file) {
  if (std::none_of(std::begin(kListed), std::end(kListed),
                   [&](std::string_view e) { return file.has_extension(e); }))
    return false;
  const auto tiff = codecs::tiff_ifd::File::open(file.bytes());
  return tiff && !tiff->ifd(tiff->first_ifd);
}

bool probe(const ImportCandidate& file) {
  return brevanto::raw::identify(file.bytes()) != brevanto::raw::kNotRaw || damaged_raw(file);
}

std::expected<ImportResult, IoError> read(std::string_view name, std::span<const std::uint8_t> bytes, const ImportOptions&) {
  if (brevanto::raw::identify(bytes) == brevanto::raw::kNotRaw)
    return std::unexpected(IoError::text(
        IoError::Kind::Raw,
        brevanto::raw::RawError::malformed("the first image directory is cut off or damaged")
            .message()));
  return import_raw_with(name, bytes, default_options());
}

}  // namespace

extern const DocumentFormatRow row{.id = "raw",
                                   .probe = probe,
                                   .import = read,
                                   .caps = {.reads = true, .writes = false},
                                   .dialog = {"Raw camera files", kListed, 190}};

}  // namespace brevanto::io::raw
