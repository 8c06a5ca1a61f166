// The camera raw row: files the raw decoder identifies as one of the riveza VOZ families
// open through the raw front end (developed into one 16-bit ProPhoto RGB layer, or the
// camera's embedded JPEG preview when the raw data is not decoded); the dialogs list the
// camera raw extensions.
#include "io/document_format.hpp"
#include "io/raw/raw_import.hpp"
#include "raw/error.hpp"
#include "raw/identify.hpp"

namespace brevanto::io::raw {

namespace {

constexpr std::string_view kListed[] = {"dng", "cr2", "cr3", "nef", "nrw", "arw", "pef", "orf", "rw2", "raf"};

bool probe(const ImportCandidate& file) { return brevanto::raw::identify(file.bytes()) != brevanto::raw::kNotRaw; }

std::expected<ImportResult, IoError> read(std::string_view name, std::span<const std::uint8_t> bytes, const ImportOptions&) {
  return import_raw_with(name, bytes, default_options());
}

}  // namespace

extern const DocumentFormatRow row{.id = "raw",
                                   .probe = probe,
                                   .import = read,
                                   .caps = {.reads = true, .writes = false},
                                   .dialog = {"Raw camera files", kListed, 190}};

}  // namespace brevanto::io::raw
