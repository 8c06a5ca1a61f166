// Flat image files opened as one-layer documents: import_flat decodes (turned upright,
// under the default limits) and image_to_document builds the document, which other
// importers use as their last step too; image_surface fills a tiled layer surface from an
// Image in slices of at most 4 MiB of source rows. A file whose reader hands its rows over
// in bands (a PNG that is not interlaced and holds no EXIF block) is written into the
// layer's tiles band by band instead, at most 4 MiB of rows at a time, and never decoded
// whole: the same document, tile for tile.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codecs/format.hpp"
#include "codecs/image.hpp"
#include "io/records.hpp"
#include "raster/surface.hpp"

namespace brevanto::io {

std::expected<ImportResult, IoError> import_flat(std::string_view name, std::span<const std::uint8_t> bytes);
// The same for bytes whose format the caller has already recognised with `codecs::detect`
// (none: not recognised), so they are not recognised a second time.
std::expected<ImportResult, IoError> import_flat(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 std::optional<codecs::Format> format);
// The same, telling `done_with` of the stretches of `bytes` read in bands that are not read
// again (a PNG's image data), for a caller whose bytes are a mapped file.
std::expected<ImportResult, IoError> import_flat(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 std::optional<codecs::Format> format, const ByteRelease& done_with);
std::expected<ImportResult, IoError> image_to_document(std::string_view name, codecs::Image image);
// `layout` is one with alpha (GrayA, Rgba, CmykA), `sample` one of U8, U16, F32.
std::expected<Surface, IoError> image_surface(const codecs::Image& image, codecs::ChannelLayout layout,
                                              codecs::SampleType sample);

// The bytes opening a flat image file holds at its peak, from its header alone: the
// decoded image and the document's layer (with alpha, at the document's depth) side by
// side, the most any file of that header takes (a PNG read in bands holds the layer and
// one band). None for files that are not flat images or whose header does not tell.
std::optional<std::uint64_t> flat_open_estimate(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::io
