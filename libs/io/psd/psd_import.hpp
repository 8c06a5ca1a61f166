// The PSD document mapping on import: a parsed PSD or PSB file becomes a document with
// its warnings. It never fails on content: what it cannot read or represent becomes a
// plain-language warning and is imported in the nearest form (tagged blocks and image
// resources it does not interpret are kept byte for byte on the document and its layers);
// the only failure is cancellation.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/blending.hpp"
#include "io/records.hpp"

namespace brevanto::psd {
struct PsdFile;
}

namespace brevanto::io::psd_import {

// `done_with`, when set, is told of the stretches of channel data that were decoded.
std::expected<ImportResult, IoError> psd_to_document_with(psd::PsdFile file, const Interrupt& interrupt,
                                                          const ByteRelease& done_with = {});

// The blend-if ranges of a layer record's blending-ranges bytes (whole 8-byte entries,
// default entries dropped from the end).
blend_if::BlendIf blend_if_from_ranges(std::span<const std::uint8_t> bytes);

// The names of resource 1045 (alpha channel names), as far as they are complete.
std::vector<std::string> unicode_names(std::span<const std::uint8_t> data);

// Refuses layer groups nested deeper than 100, measured over the records' dividers.
std::expected<void, IoError> check_group_nesting(const psd::PsdFile& file);

// The front end's PSD branch: parse, refuse groups nested deeper than 100, progress 0.05,
// the mapping, the document named `name`. The layers' pixels are decoded from `bytes`
// without a copy of the file's channel data, and `done_with` told of each stretch read.
std::expected<ImportResult, IoError> import_psd(std::string_view name, std::span<const std::uint8_t> bytes,
                                                const Interrupt& interrupt, const ByteRelease& done_with = {});

}  // namespace brevanto::io::psd_import
