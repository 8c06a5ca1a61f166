// Inside the OpenEXR reader only: the scanned headers, the memory stream OpenEXR reads
// from, and one part's pixels as read. Included by the reader's own sources alone, so
// OpenEXR's headers reach no other file.
#pragma once

#include <OpenEXR/ImfIO.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/exr/exr.hpp"

namespace brevanto::codecs::exr {

struct ScannedChannel {
  std::string name;
  std::int32_t pixel_type = 0;  // 0 uint, 1 half, 2 float
  std::int32_t x_sampling = 1, y_sampling = 1;
};

struct ScannedPart {
  ExrPartInfo info;
  std::vector<ScannedChannel> channels;
  std::uint32_t tile_x = 0, tile_y = 0;
  std::optional<std::int32_t> chunk_count;
  std::uint8_t compression = 0;  // OpenEXR's number: 0 none, 1 RLE, 2 ZIPS, 3 ZIP, ... 9 DWAB
};

// The headers of every part and the file's deep-data flag.
struct Meta {
  std::vector<ScannedPart> parts;
  bool deep = false;
  std::size_t table_start = 0;  // where the chunk offset tables begin
};

// Our own scan of the headers, with no limits applied.
std::expected<Meta, CodecError> scan_headers(std::span<const std::uint8_t> bytes);
// The scan checked against the limits, then OpenEXR's reading of the same headers.
std::expected<Meta, CodecError> read_meta(std::span<const std::uint8_t> bytes, const Limits& limits);

// What the file holds of a part's full-resolution image, flat or deep, in chunks (check_fill's
// units): `needed` the chunks of that image (scan-line blocks of its compression's lines
// per chunk, or the tiles of the first level), `held` the distinct entries among the
// part's first `needed` chunk-table entries that point past the tables to a chunk's
// leading fields inside the file, at most as many chunks as the bytes after the tables
// can hold. A file whose table OpenEXR would have to rebuild holds none by this count.
struct ChunkBacking {
  std::uint64_t needed = 0, held = 0;
};
ChunkBacking chunk_backing(const Meta& meta, std::span<const std::uint8_t> bytes, std::size_t index);

// One channel's samples in its own type (2 bytes for half, 4 for float and uint, native
// byte order).
struct LayerChannel {
  std::string name;
  std::int32_t pixel_type = 0;
  std::uint64_t count = 0;
  std::vector<std::uint8_t> samples;
};
struct Layer {
  std::uint32_t width = 0, height = 0;
  std::vector<LayerChannel> channels;
  bool complete = true;  // false: the file lacks some of the part's chunks (read as zero)
  // Rows holding pixels of chunks whose data did not decode (read as zero).
  std::uint32_t undecoded_rows = 0;
};

// The scan lines in one chunk of a scan-line part, by compression (OpenEXR's table); an
// unknown compression, which OpenEXR refuses, counts one.
std::uint64_t lines_per_chunk(std::uint8_t compression);

std::expected<Layer, CodecError> read_layer(std::span<const std::uint8_t> bytes, std::size_t index);
std::expected<Image, CodecError> layer_to_image(const Layer& layer);
// A part of luminance and chroma channels (Y, RY, BY without a prefix, no R, G or B).
bool luminance_chroma(const ExrPartInfo& part);
// Such a part's colour rebuilt as OpenEXR's RGBA reader rebuilds it (the chroma
// interpolated to every pixel, then converted with the file's chromaticities): RGB(A)
// half samples. Only the first part can be read so.
std::expected<Image, CodecError> read_luminance_chroma(std::span<const std::uint8_t> bytes, std::size_t index);
// The first deep part's samples; the largest per-pixel sample count comes back in `most`.
std::expected<deep_exr::DeepImage, CodecError> decode_deep(const Meta& meta, std::span<const std::uint8_t> bytes,
                                                           const Limits& limits, std::uint32_t& most);

// Names in OpenEXR headers are Latin-1 bytes; this gives them as UTF-8.
std::string latin1_text(std::string_view raw);

// OpenEXR's input over bytes in memory; reading past the end throws, as OpenEXR expects.
class MemoryStream final : public Imf::IStream {
 public:
  explicit MemoryStream(std::span<const std::uint8_t> bytes);
  bool isMemoryMapped() const override;
  char* readMemoryMapped(int n) override;
  bool read(char c[], int n) override;
  std::uint64_t tellg() override;
  void seekg(std::uint64_t pos) override;

  // While set, called with the position and the size of each chunk's data before the data
  // is handed over (OpenEXR reads through readMemoryMapped the data of chunks alone, after
  // their fields); it throws to refuse the chunk.
  std::function<void(std::uint64_t at, int size)> check_chunk;

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

}  // namespace brevanto::codecs::exr
