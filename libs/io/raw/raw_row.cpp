// The camera raw row: riveza VOZ files go to the VOZ decoder, which is not part of this
// build, so no file is recognised as one yet and the reader answers with the stand-in
// error. The dialogs list the camera raw extensions; files with them that hold a flat
// image (a DNG is a TIFF) open through the flat image import.
#include "io/document_format.hpp"

namespace brevanto::io::raw {

namespace {

constexpr std::string_view kListed[] = {"dng", "cr2", "cr3", "nef", "nrw", "arw", "pef", "orf", "rw2", "raf"};

// The decoder's identify step; without the decoder nothing is a VOZ file.
bool probe(const ImportCandidate&) { return false; }

std::expected<ImportResult, IoError> read(std::string_view, std::span<const std::uint8_t>, const ImportOptions&) {
  return std::unexpected(not_built("riveza voz files"));
}

}  // namespace

extern const DocumentFormatRow row{.id = "raw",
                                   .probe = probe,
                                   .import = read,
                                   .caps = {.reads = true, .writes = false},
                                   .dialog = {"Camera Raw", kListed, 190}};

}  // namespace brevanto::io::raw
