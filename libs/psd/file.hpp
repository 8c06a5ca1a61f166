// A whole PSD or PSB file as a structural model of its sections: the header, the colour
// mode data, the image resources, the layer and mask section (layer info, global mask,
// global tagged blocks, trailing bytes) and the merged image data. Everything not
// interpreted is held as the bytes read. Also the layer tree built from the records'
// group markers and the merged image as 8-bit RGBA.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "psd/compression.hpp"
#include "psd/layer.hpp"
#include "psd/resources.hpp"
#include "psd/tagged.hpp"

namespace brevanto::psd {

// The colour mode and its number in the file; numbers outside the table are Unknown and
// kept in `Header::mode_number`.
enum class ColorMode : std::uint8_t { Bitmap, Grayscale, Indexed, Rgb, Cmyk, Multichannel, Duotone, Lab, Unknown };

// "Rgb", "Unknown(5)".
std::string color_mode_name(ColorMode mode, std::uint16_t number);

struct Header {
  ColorMode color_mode = ColorMode::Rgb;
  std::uint16_t mode_number = 3;  // the stored number (meaningful for Unknown)
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::array<std::uint8_t, 6> reserved{};
  std::uint16_t channels = 0;
  std::uint16_t depth = 8;
  bool psb = false;

  // Channels 1..=56, sides 1..=300000, depth 1, 8, 16 or 32.
  Result<void> validate() const;
  bool operator==(const Header&) const = default;
};

struct LayerInfoSource {
  std::optional<Bytes> padding;
  std::uint64_t index = 0;  // global blocks before it
  Code signature{};
  Code key{};
  bool operator==(const LayerInfoSource&) const = default;
};

// A node of the layer tree; records are named by their index in the layer info.
struct LayerNode {
  bool group = false;
  std::optional<std::size_t> divider;  // Group: the bounding divider record that opened it
  std::vector<LayerNode> children;     // Group: file order, bottom first
  std::size_t record = 0;              // the group's folder record, or the leaf's record
  bool operator==(const LayerNode&) const = default;
};

struct RgbaImage {
  std::vector<std::uint8_t> pixels;  // straight RGBA, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PsdFile {
  Header header;
  Bytes color_mode_data;
  std::vector<ImageResource> resources;
  std::optional<LayerInfo> layer_info;
  std::optional<Bytes> global_mask;
  std::vector<TaggedBlock> global_blocks;
  Bytes global_trailing;
  std::optional<LayerInfoSource> layer_info_source;
  ImageData image_data;

  // The whole file in `bytes`; no partial file on failure.
  static Result<PsdFile> from_bytes(std::span<const std::uint8_t> bytes);
  // The same model without copying the layers' channel data (in the section's own layer
  // info or in its "Lr16"/"Lr32" block) or the merged image data: those are views of `bytes`, which
  // must outlive the file. For a reader that decodes the pixels once, straight from a
  // file's bytes, holding no second copy of them.
  // With `check_zip` off, a merged image stored as one ZIP stream is not inflated by the
  // parse to check it: the caller reads it through with a reader that checks it, or checks
  // it with `ImageData::check_zip_stream`, and so inflates it once.
  static Result<PsdFile> from_bytes_borrowed(std::span<const std::uint8_t> bytes, bool check_zip = true);
  // The bytes the file's pixels take decoded, from its header and the lengths and layer
  // records of its sections alone, before any pixel is read: the merged image (the canvas
  // times the channels at the file's depth, a sample of depth 1 as one byte) and the layer
  // channels of the layer info that `from_bytes` would read (LayerInfo::decoded_bytes: the
  // section's own, else the first "Layr"/"Lr16"/"Lr32" global block). Nothing is allocated
  // for what the header or the records claim; a layer info that does not read adds nothing
  // (the merged image is then all that opens). Saturates at the largest 64-bit value. The
  // header's refusals (`Header::validate` among them).
  static Result<std::uint64_t> decoded_bytes(std::span<const std::uint8_t> bytes);
  // Without layer info: the first "Layr"/"Lr16"/"Lr32" global block and its parse error,
  // when it does not parse.
  std::optional<std::pair<const TaggedBlock*, PsdError>> unreadable_layer_block() const;
  // The records grouped by their dividers, nodes deeper than `max_depth` dropped.
  std::vector<LayerNode> layer_tree_max_depth(std::size_t max_depth) const;
  Result<RgbaImage> composite_rgba8() const;
  // composite_rgba8 of the merged image's planes decoded already (decode_planes' bytes of
  // `image_data`), for a reader that holds them and so does not decode them again.
  Result<RgbaImage> composite_rgba8_of(std::span<const std::uint8_t> planes) const;
  // The whole file: header, colour mode data, resources, the layer and mask section (the
  // layer info in its block when `layer_info_source` says so), the merged image data.
  Result<Bytes> to_bytes() const;

 private:
  static Result<PsdFile> read(std::span<const std::uint8_t> bytes, bool borrow, bool check_zip);
};

// composite_rgba8 a band of rows at a time, for a reader that puts each band where it
// belongs instead of holding the whole image beside it: each raw or RLE plane the
// composite needs is read by a PlaneRows of its own. A ZIP stream, which cannot seek, is
// inflated once by one reader: at the first band it keeps the stored rows of the planes
// the composite uses before its last one, taking room for them as they inflate (at most
// the whole decode's bytes, which MAX_DECODED_BYTES bounds), then reads the last one band
// by band beside them and drops what it kept after the last row. The bytes are
// composite_rgba8's; an RGB composite with transparency (which composite_rgba8 un-mattes)
// is refused, as are the modes it refuses. `file` must outlive the reader.
class CompositeRows {
 public:
  CompositeRows();
  CompositeRows(CompositeRows&&) noexcept;
  CompositeRows& operator=(CompositeRows&&) noexcept;
  ~CompositeRows();

  static Result<CompositeRows> open(const PsdFile& file);
  // The same composite read plane after plane by one reader of the whole merged image, for
  // a reader that puts each band where it belongs and so can take the transparency after
  // the colour: a ZIP stream is then inflated once for all its planes. The colour comes
  // first (`next`, with alpha 255), then the transparency (`next_alpha`). Only a composite
  // of one colour plane (Bitmap, Grayscale, Indexed, Duotone) is read so: the colour of the
  // others mixes planes, and they are refused.
  static Result<CompositeRows> open_plane_by_plane(const PsdFile& file);
  // The next `count` rows as straight RGBA, four bytes a pixel; rows past the last are
  // refused. Read plane by plane, the colour's rows with alpha 255.
  Result<Bytes> next(std::uint64_t count);
  // Read plane by plane, whether the composite has transparency to read after its colour.
  bool has_alpha() const { return plane_by_plane_ && alpha_; }
  // Read plane by plane, once every colour row is read: the next `count` rows of the
  // transparency, one byte a pixel; refused before the colour is read, without
  // transparency and past the last row.
  Result<Bytes> next_alpha(std::uint64_t count);
  // After the last row (of the transparency too, read plane by plane): every plane of the
  // merged image, the ones the composite does not use too, decoded to its end and dropped,
  // so that data that fails decode_planes fails here as well.
  Result<void> finish();

 private:
  const PsdFile* file_ = nullptr;
  // The colour planes, then the transparency when used, a reader each over raw and RLE
  // data; plane by plane or over a ZIP stream, one reader of the whole image.
  std::vector<PlaneRows> planes_;
  bool plane_by_plane_ = false;
  bool alpha_ = false;  // plane by plane: the plane after the colour is the transparency
  // Row by row over a ZIP stream: one reader, and the stored rows it kept of the planes
  // before the last one the composite uses, once the first band is read.
  bool one_stream_ = false;
  bool held_read_ = false;
  unsigned used_ = 0;  // row by row: the planes the composite uses
  Bytes held_;
  std::uint64_t row_ = 0;
  std::uint64_t alpha_row_ = 0;  // plane by plane: transparency rows read
};

// One plane as 8-bit samples (depth 1 black/white, 16 rounded, 32 clamped floats).
Result<Bytes> plane_to_u8(std::span<const std::uint8_t> plane, std::uint16_t depth, std::uint64_t width,
                          std::uint64_t height);
// One byte (0 or 1) per pixel, most significant bit first, rows padded to whole bytes.
Bytes unpack_bits(std::span<const std::uint8_t> bytes, std::uint64_t width, std::uint64_t rows);
// 8-bit colour planes (and alpha) of a mode interleaved as RGBA.
Result<Bytes> interleave(ColorMode mode, std::span<const std::span<const std::uint8_t>> planes,
                         std::optional<std::span<const std::uint8_t>> alpha, std::span<const std::uint8_t> palette,
                         std::uint64_t pixels);

}  // namespace brevanto::psd
