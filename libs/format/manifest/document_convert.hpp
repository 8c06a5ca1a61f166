// Conversion between a whole document and its manifest: doc_m builds the Manifest of a
// document for a save (handing tiles and blobs to the Sink, encoding the preview images);
// Loader::document (declared in convert.hpp) rebuilds the document from its record.
//
// Identifiers on loading. With keep_ids set, the load takes one value `base` from NEXT_ID.
// Of the stored identifiers (the document's, every layer's, every stored smart-object
// contents identifier) only those in [base, 2^60) may be kept: one below base may already
// belong to something else in this process (another open document, the same file opened
// twice, a recovered copy beside its original), and one at or above 2^60 could drive the
// counter towards its wrap. When the largest such identifier M lies at most 10,000,000
// above base, the values base to M are taken from NEXT_ID together with base, in one atomic
// step (take_id_window), so no other thread can be handed one of them, and [base, M + 1)
// becomes the loader's reserved window (Loader::reserve_ids); otherwise every identifier
// is drawn fresh. Each identifier then goes through Loader::assign_id, which keeps a stored
// value only inside the window and only once per load. Without keep_ids every identifier
// is fresh.
//
// References to layers follow their layers: layer comps (their states, by load_ids),
// slices (a slice whose layer was not loaded loses its layer, and a slice that came from a
// layer becomes a user slice) and the layer identifiers of the variable definitions
// (mapped when the layer was loaded, else kept as stored). Link groups are numbers of the
// document and stay.
//
// Failures (FormatError):
//     LimitExceeded  layer groups nested deeper than 100          (save and load)
//     Unsupported    preview: {the encoder's message}             (save)
//     Unsupported    preview: no PNG encoder                      (save, none installed)
//     any failure of the Fetch or of the layer, channel, surface and comp conversions
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/format_error.hpp"
#include "format/manifest/convert.hpp"
#include "format/manifest/document.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::convert {

// A preview image handed to a save: 8-bit RGBA, rows top to bottom, width x height x 4
// bytes.
struct PreviewImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Encodes 8-bit RGBA pixels as a PNG file, or gives the codec's message. The image codecs
// sit above this library, so the caller that asks for previews hands its encoder in.
using PngEncoder = std::expected<std::vector<std::uint8_t>, std::string> (*)(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// The previews of one save; the native export passes a composite reduced to at most 256
// pixels as the thumbnail and one reduced to at most 1024 pixels as the composite, and
// the image codecs' PNG writer as the encoder. A save with a preview and no encoder fails.
struct Previews {
  std::optional<PreviewImage> thumbnail;
  std::optional<PreviewImage> composite;
  PngEncoder encoder = nullptr;
};

// One preview object to store beside the manifest.
struct PreviewObject {
  std::string name;
  std::vector<std::uint8_t> png;
};

inline constexpr std::string_view kThumbnailName = "thumb.png";
inline constexpr std::string_view kCompositeName = "composite/preview.png";

// What a save stores: the manifest record and the encoded previews, thumbnail first.
struct SavedDocument {
  manifest::Manifest manifest;
  std::vector<PreviewObject> previews;
};


// Stored identifiers at or above this are never kept.
inline constexpr std::uint64_t kKeptIdCeiling = std::uint64_t{1} << 60;
// How far above the counter the largest kept identifier may lie.
inline constexpr std::uint64_t kKeptIdLead = 10'000'000;

// The manifest of `doc`: the group-depth guard first, then every record in the order of
// the document record (tiles and blobs to `sink` as they are met), then the previews.
std::expected<SavedDocument, FormatError> doc_m(const Document& doc, const Previews& previews,
                                                Sink& sink);

}  // namespace brevanto::convert
