// Flat image files opened as one-layer documents: import_flat decodes (turned upright,
// under the default limits) and image_to_document builds the document, which other
// importers use as their last step too; image_surface fills a tiled layer surface from an
// Image in slices of at most 4 MiB of source rows.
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
std::expected<ImportResult, IoError> image_to_document(std::string_view name, codecs::Image image);
// `layout` is one with alpha (GrayA, Rgba, CmykA), `sample` one of U8, U16, F32.
std::expected<Surface, IoError> image_surface(const codecs::Image& image, codecs::ChannelLayout layout,
                                              codecs::SampleType sample);

// The bytes opening a flat image file holds at its peak, from its header alone: the
// decoded image and the document's layer (with alpha, at the document's depth) side by
// side. None for files that are not flat images or whose header does not tell.
std::optional<std::uint64_t> flat_open_estimate(std::span<const std::uint8_t> bytes);
// The refusal of an open whose estimate passes `limit_mib` (the preferences' memory usage,
// in MiB), before anything large is read or allocated; none when it fits or is unknown.
std::optional<std::string> open_memory_refusal(std::string_view name, std::span<const std::uint8_t> bytes,
                                               std::uint32_t limit_mib);

}  // namespace brevanto::io
