// The PSD document mapping on export: a document becomes a PSD or PSB file structure and
// the plain-language warnings of everything it could not carry over. What PSD cannot hold
// is written in the nearest form; only a merged image beyond the memory there is fails. Data kept from an opened PSD file
// (image resources, global blocks, the blocks of each layer) is written back.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/records.hpp"
#include "psd/file.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::io::psd_export {

// Reads an outside file a linked smart object names, whole, or gives the reason it can't.
using LinkedReader = std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::string_view path)>;

struct PsdExportOptions {
  psd::Compression compression = psd::Compression::Rle;  // of the merged image
  bool force_psb = false;
  bool matte_merged = true;  // the merged colour laid over white where it is transparent
  // The reader of linked smart objects' files (the session's bounded reader with its read
  // roots); unset: the bounded reader of named files, without roots.
  LinkedReader read_linked{};
};

// The file and the warnings in the order they arose. `depth` counts nested documents. The
// one failure: the merged image's planes do not fit in the memory budget or cannot be
// reserved ("not enough memory for a N MB image", "image too large"), checked before
// they are allocated.
std::expected<std::pair<psd::PsdFile, std::vector<std::string>>, IoError> document_to_psd_nested(
    const Document& doc, const PsdExportOptions& options, unsigned depth);

// The legacy (Pascal) bytes of a name: one byte per Unicode scalar value, the character
// itself when it is printable ASCII, "?" otherwise; at most the first 255.
psd::Bytes legacy_name(std::string_view name);

// Whether the generous estimate of the encoded size exceeds 2 GiB (or overflows).
bool psd_size_exceeds_limit(const Document& doc);

}  // namespace brevanto::io::psd_export
