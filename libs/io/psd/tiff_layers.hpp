// The PSD mapping's part in layered TIFF files: a TIFF page whose image source data holds
// a PSD layer payload opened as a layered document, with the page's own profile,
// resolution, XMP and EXIF in place of the payload's resources; and a document converted
// into the parts a layered TIFF is written from.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/layered/psd_services.hpp"

namespace brevanto::psd {
struct PsdFile;
}

namespace brevanto::psd {
struct ImageResource;
}

namespace brevanto::io::tiff_layers {

// Removes every resource with the id, then appends one ("8BIM", empty name) holding
// `bytes` when given.
void set_resource(std::vector<psd::ImageResource>& resources, std::uint16_t id,
                  std::optional<std::vector<std::uint8_t>> bytes);

// The page's layer payload mapped into a document; an unreadable payload is
// `unreadable_layer_data` (the page then opens flattened).
std::expected<ImportResult, psd_services::LayeredPageError> map_layered_page(std::string_view name,
                                                                            const codecs::Image& page);

// The document converted as for a PSD file (raw merged image, colour not matted): its
// merged planes, the layer data as image source data (PSB when `psb`), and the image
// resources other than the ICC profile (1039) and XMP (1060), which the TIFF holds in tags
// of its own.
std::expected<psd_services::LayeredTiffParts, IoError> layered_tiff_parts(const Document& doc, bool psb);

// Removes the tagged blocks kept in little-endian layout (signature "MIB8" or "46B8"),
// whose bytes a PSD file cannot hold: each layer record's, then the global ones. One note
// per block, "{context}: {key} block ({n} bytes) kept from a little-endian TIFF cannot be
// written to PSD and was dropped", the context "layer \"{name}\"" or "document".
std::vector<std::string> strip_foreign_order_blocks(psd::PsdFile& file);

}  // namespace brevanto::io::tiff_layers
