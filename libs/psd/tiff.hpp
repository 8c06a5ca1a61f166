// The PSD payload of a layered TIFF: the image source data tag (a fixed text header, then
// the layer and mask information and global data as tagged blocks) and the image
// resource tag. Big-endian payloads are read; little-endian ones need the byte-order
// transcoder, which is not part of this build, and are refused with an Unsupported error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "psd/layer.hpp"
#include "psd/resources.hpp"
#include "psd/tagged.hpp"

namespace brevanto::psd {

struct ImageSourceData {
  std::vector<TaggedBlock> blocks;  // without the layer information and "LMsk" blocks
  Bytes tail;
  std::optional<LayerInfo> layer_info;
  std::optional<Bytes> global_mask;
  Code layer_key = code("Layr");
  bool psb = false;
  bool little_endian = false;

  // The record and the transcoder's notes (none for big-endian input).
  struct Read;
  static Result<Read> from_bytes(std::span<const std::uint8_t> bytes);
};

struct ImageSourceData::Read {
  ImageSourceData data;
  std::vector<std::string> notes;
};

struct ResourcesRead {
  std::vector<ImageResource> resources;
  std::vector<std::string> notes;
};
Result<ResourcesRead> resources_from_bytes(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::psd
