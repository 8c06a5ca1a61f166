// The shared encoder for a picture made band by band: the JPEG that `encode` writes for a
// document, with its rows handed over as they are made instead of from the document's
// layers, so that no more than a band of it is ever held.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/jpeg/jpeg.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::file_cmds {

// The bytes and warnings `encode` gives for the opaque 8-bit RGB or Grayscale document
// `doc` at `path`'s name with the quality alone, its pixels (packed colour samples) from
// `rows`; or "{path}: {error}" (a document larger than JPEG holds fails before any row is
// asked for).
std::expected<std::pair<std::vector<std::uint8_t>, std::vector<std::string>>, EngineError> encode_jpeg_rows(
    const Document& doc, std::string_view path, std::optional<double> quality, const codecs::jpeg::RowReader& rows);

}  // namespace brevanto::file_cmds
