// The services of the PSD file library and the PSD document mapping that the front end
// uses beside the PSD import itself: preparing imported text layers, mapping a TIFF page
// that carries PSD layer data, converting a document into the parts of a layered
// TIFF, and reading and writing .pat pattern files. The entries of this build are listed in one place (psd_services.cpp),
// which that library fills when it lands; an empty entry means the service is not part of
// this build, and each caller says what it does then.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/stand_in.hpp"
#include "io/records.hpp"

namespace brevanto::codecs {
struct Image;
}

namespace brevanto::io::psd_services {

// A layered page's mapping failed because its layer data could not be read (the page then
// opens flattened), or failed outright.
struct LayeredPageError {
  bool unreadable_layer_data = false;
  std::string layer_data_error;  // when unreadable_layer_data
  IoError error;                 // otherwise
};

// What the PSD mapping gives a layered TIFF: its merged image (planes in channel order,
// big-endian samples of the document's depth), the header's channel count, whether the
// merged image carries a transparency channel, the serialised layer data and image
// resource block (ICC and XMP resources left out), and the mapping's warnings in order.
struct LayeredTiffParts {
  std::vector<std::uint8_t> merged;
  std::uint32_t header_channels = 0;
  bool merged_transparency = false;
  std::vector<std::uint8_t> layer_data;
  std::vector<std::uint8_t> resources;
  std::vector<std::string> warnings;
};

struct Services {
  // Prepares the text layers of an imported document; run after the PSD and .af* imports.
  void (*prepare_text)(ImportResult& result) = nullptr;
  // A TIFF page with layer data (its `image_source_data`), decoded as stored, mapped into
  // a layered document with the page's resources, profile, resolution and metadata.
  std::expected<ImportResult, LayeredPageError> (*map_layered_page)(std::string_view name,
                                                                    const codecs::Image& page) = nullptr;
  // The document converted as a layered TIFF's PSD parts (PSB when `psb`).
  std::expected<LayeredTiffParts, IoError> (*layered_tiff_parts)(const Document& doc, bool psb) = nullptr;
  // The patterns of a .pat file's bytes, in file order, each with an id; or the message
  // "not a readable .pat file: {reason}".
  std::expected<std::vector<pattern::Pattern>, std::string> (*read_pat)(std::span<const std::uint8_t> bytes) =
      nullptr;
  // The bytes of a .pat file holding the patterns in order, or the PSD library's message.
  std::expected<std::vector<std::uint8_t>, std::string> (*write_pat)(std::span<const pattern::Pattern> patterns) =
      nullptr;
};

// The services of this build, or on a thread inside a ServicesScope the scope's.
const Services& services();

// For tests standing in for the PSD library: a copy of the services replaces this
// build's on the calling thread while the scope lives (base/stand_in.hpp).
struct ServicesTag;
using ServicesScope = StandIn<Services, ServicesTag>::Scope;

}  // namespace brevanto::io::psd_services
