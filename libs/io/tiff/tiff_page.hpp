// One page of a TIFF file opened as a document. A flat page becomes a one-layer document,
// turned upright by its Orientation tag. A page that carries PSD layer data (its
// image source data) is mapped into layers by the PSD services' layered-page slot and keeps
// the stored pixel order, so that the layers stay aligned with the composite; when the
// layer data cannot be read (or no PSD services are installed) the page opens flattened,
// as stored, with a warning.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/image.hpp"
#include "io/records.hpp"

namespace brevanto::io {

// Without a page index the file's first full-size image is read.
std::expected<ImportResult, IoError> import_tiff_page(std::string_view name, std::span<const std::uint8_t> bytes,
                                                      std::optional<std::uint32_t> page);

// The first full-size image of bytes the caller has already recognised as TIFF: the same
// as import_tiff_page without a page index, without recognising the bytes again.
std::expected<ImportResult, IoError> import_tiff_first_page(std::string_view name, std::span<const std::uint8_t> bytes);

// A decoded page (as stored) and its Orientation tag turned into the document.
std::expected<ImportResult, IoError> tiff_page_to_document(std::string_view name, codecs::Image page,
                                                           std::uint16_t orientation);

namespace tiff_layers {

// The rules a layered page's PSD assembly follows.

// The page's composite as PSD merged image data: planes in channel order, rows top to
// bottom, big-endian samples; in a CMYK page the colour planes are inverted (255 - v,
// 65,535 - v, 1 - v), the alpha plane is not. F16 samples are written as F32. Reserved
// once through try_buffer.
std::expected<std::vector<std::uint8_t>, IoError> merged_planes(const codecs::Image& page);

// The PSD image resource ResolutionInfo (1005) for resolutions in pixels per inch: each as
// 16.16 fixed point (rounded, negative as 0, at most 4,294,967,295), then 1 (pixels per
// inch) and 1 (inches).
std::vector<std::uint8_t> resolution_resource(std::pair<float, float> resolution);

// Walks the layer records' section-divider kinds from the bottom (0 none, 1 open folder, 2
// closed folder, 3 bounding divider) and refuses groups nested deeper than 100.
std::expected<void, IoError> check_group_nesting(std::span<const std::uint8_t> section_dividers);

}  // namespace tiff_layers

}  // namespace brevanto::io
