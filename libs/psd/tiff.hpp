// The PSD payload of a layered TIFF: the image source data tag (a fixed text header, then
// the layer and mask information and global data as tagged blocks) and the image
// resource tag, read and written in either byte order (little-endian through the
// byte-order transcoder, whose notes come back beside the result).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "psd/layer.hpp"
#include "psd/resources.hpp"
#include "psd/tagged.hpp"

namespace brevanto::psd {

struct PsdFile;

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
  // The layer data of a file for writing: its layer information, global mask, global
  // blocks and trailing bytes; the key its layer information came from, else the one of
  // its depth ("Lr16", "Lr32", "Layr").
  static ImageSourceData from_psd(const PsdFile& file);
  // The header, the layer information block, the "LMsk" block, the blocks (each with its
  // stored padding, else zeros to a multiple of 4) and the tail; with the transcoder's
  // notes (blocks the little-endian form could not hold).
  struct Written;
  Result<Written> to_bytes(bool little_endian) const;
};

struct ImageSourceData::Written {
  Bytes bytes;
  std::vector<std::string> notes;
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
