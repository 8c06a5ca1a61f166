// The byte-order transcoder of layered-TIFF PSD data: tagged blocks and image resources
// converted between the big-endian layout the PSD reader and writer use and the
// little-endian layout of a little-endian TIFF, in which every number, code and signature
// is byte-reversed ("MIB8" for "8BIM"). The bytes are walked structure by structure, never
// into a document: every known field is copied with its width swapped and every length
// is written again from what was written. A block whose layout is unknown or that fails
// to convert is kept in its stored little-endian layout (behind "MIB8" or "46B8") on the
// way to big-endian, and dropped on the way to little-endian; each such block leaves a
// note. Blocks nest at most 64 levels deep, descriptors too (one shared counter).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "psd/error.hpp"
#include "psd/io.hpp"

namespace brevanto::psd::tiff::transcode {

struct Converted {
  Bytes bytes;
  std::vector<std::string> notes;
};

// A run of tagged blocks (the payload after its 36-byte header); `psb` for the payload
// whose long keys carry 8-byte lengths. Bytes after the last block are copied as they are.
Result<Converted> transcode_blocks(std::span<const std::uint8_t> data, bool psb, bool input_little_endian,
                                   bool output_little_endian);

// A run of image resources (the TIFF's image-resource tag).
Result<Converted> transcode_resources(std::span<const std::uint8_t> data, bool input_little_endian,
                                      bool output_little_endian);

// Fuzz entry point: the bytes converted as blocks and as resources in both directions
// (PSD and PSB rules), and each big-endian result back again. Never crashes, whatever the
// bytes; true when some conversion succeeded.
bool fuzz(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::psd::tiff::transcode
