// Layered TIFF: the flattened document as an ordinary TIFF image that also carries the
// layers in the layered TIFF convention (the PSD layer data as image source data,
// the PSD image resources as a resource block). The PSD conversion comes from the PSD
// services' slot; without it layered TIFF files cannot be written in this build.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "codecs/image.hpp"
#include "io/records.hpp"

namespace brevanto::io {

namespace psd_services {
struct LayeredTiffParts;
}

std::expected<ExportResult, IoError> export_layered_tiff(const Document& doc, const ExportOptions& options);

// The TIFF image of the converted parts: the merged planes interleaved in native order
// (CMYK colour planes inverted back, transparency kept), with the document's profile,
// resolution, text and XMP (unless dropped) and the parts' layer data and resources.
// Warnings are appended.
std::expected<codecs::Image, IoError> layered_tiff_image(const Document& doc,
                                                         const psd_services::LayeredTiffParts& parts,
                                                         const ExportOptions& options,
                                                         std::vector<std::string>& warnings);

}  // namespace brevanto::io
