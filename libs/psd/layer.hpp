// The layer info body: every layer record (rectangle, channel table, blend key, opacity,
// flags, mask, blending ranges, name, tagged blocks) and the stored channel data of all
// layers, held as read; one channel of a record decoded to a plane on request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "psd/compression.hpp"
#include "psd/tagged.hpp"

namespace brevanto::psd {

// "Layr", "Lr16" or "Lr32": the keys of global blocks that hold a layer info body.
inline bool is_layer_info_key(Code key) { return key == code("Layr") || key == code("Lr16") || key == code("Lr32"); }

struct Rect {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;

  static Result<Rect> read(Reader& r);
  // (width, height): "rectangle has negative size", "layer dimensions exceed 300000".
  Result<std::pair<std::uint32_t, std::uint32_t>> size() const;
  bool operator==(const Rect&) const = default;
};
// Four big-endian i32: top, left, bottom, right.
void write_rect(Bytes& out, const Rect& rect);

struct ChannelData {
  std::int16_t id = 0;  // -1 transparency, -2 user mask, -3 real user mask, 0.. colour
  std::optional<Compression> compression;  // absent when the stored length was 0
  Bytes data;                              // the stored bytes after the method number
  // Read without copying (LayerInfo::read_body with `borrow`): the stored bytes where they
  // lie in the buffer the file was read from, which outlives this record; `data` is then
  // empty.
  std::span<const std::uint8_t> view = {};

  // The stored bytes, wherever they are held.
  std::span<const std::uint8_t> stored() const { return view.empty() ? std::span<const std::uint8_t>(data) : view; }
  Result<Bytes> decode(std::uint32_t width, std::uint32_t height, std::uint16_t depth, bool psb) const;
  // Equal ids, methods and stored bytes, however each holds them.
  bool operator==(const ChannelData& o) const;
};

struct MaskParameters {
  std::uint8_t bits = 0;  // the stored parameter flags byte
  std::optional<std::uint8_t> user_density;
  std::optional<double> user_feather;
  std::optional<std::uint8_t> vector_density;
  std::optional<double> vector_feather;
  bool operator==(const MaskParameters&) const = default;
};

struct RealMask {
  std::uint8_t flags = 0;
  std::uint8_t default_color = 0;
  Rect rect;
  bool operator==(const RealMask&) const = default;
};

struct LayerMask {
  Rect rect;
  std::uint8_t default_color = 0;
  std::uint8_t flags = 0;  // bit 4: parameters follow
  std::optional<MaskParameters> parameters;
  std::optional<RealMask> real;
  bool real_first = false;
  Bytes trailing;

  // Whether a record with both parameters and a real mask stores the real mask first.
  static bool real_before_parameters(std::span<const std::uint8_t> mask);
  bool operator==(const LayerMask&) const = default;
};

// None (stored length 0), Parsed, or Raw: bytes that did not parse, held as read.
struct RawMask {
  Bytes bytes;
  bool operator==(const RawMask&) const = default;
};
using MaskData = std::variant<std::monostate, LayerMask, RawMask>;

// A layer record's fixed part as stored, read without allocating: the rectangle, the
// channel table, the blend key, opacity, clipping, flags and filler, and where the extra
// data (mask, blending ranges, name, tagged blocks) lies. LayerInfo::read_body reads every
// record through it; a reader that needs the records' geometry alone (decoded_bytes) reads
// no further. Refusals: "too many channels in layer" past 64 channels, a channel table
// longer than the bytes left (checked before any of it is read), a blend signature that is
// not "8BIM", and the reads' own.
struct RecordFrame {
  Rect rect;
  std::uint16_t channel_count = 0;
  std::span<const std::uint8_t> channel_table;  // id (i16) and length (4 bytes, 8 in PSB) each
  Code blend{};
  std::uint8_t opacity = 255, clipping = 0, flags = 0, filler = 0;
  std::span<const std::uint8_t> extra;

  static Result<RecordFrame> read(Reader& r, bool psb);
  // Entry `i` (< channel_count) of the table: the channel's id and stored length.
  std::pair<std::int16_t, std::uint64_t> channel(std::size_t i, bool psb) const;
};

struct LayerRecord {
  Rect rect;
  std::vector<ChannelData> channels;
  BlendKey blend;
  std::uint8_t opacity = 255;
  std::uint8_t clipping = 0;
  std::uint8_t flags = 0;
  std::uint8_t filler = 0;
  MaskData mask;
  Bytes blending_ranges;
  // The stored Pascal name bytes; `name()` is the name as text.
  Bytes pascal_name;
  std::vector<TaggedBlock> blocks;
  Bytes trailing;

  // The first "luni" block that parses, else the Pascal name (UTF-8, else ISO 8859-1).
  std::string name() const;
  // The first "lsct" block if it parses, else the first "lsdk" if it parses.
  std::optional<SectionDivider> section_divider() const;
  // The first block with the key, if any.
  const TaggedBlock* block(Code key) const;
  // The first channel with the id decoded over its rectangle (the mask rectangles for -2
  // and -3).
  Result<Bytes> decode_channel(std::int16_t id, std::uint16_t depth, bool psb) const;
  // The record as stored (channel table with the data lengths, not the data itself);
  // "too many channels" at 65536 channels or more.
  Result<void> write(Bytes& out, bool psb) const;
  bool operator==(const LayerRecord&) const = default;
};

struct LayerInfo {
  std::vector<LayerRecord> records;  // bottom of the stack first
  std::optional<Bytes> padding;      // absent when exactly the standard padding
  bool merged_alpha = false;         // the stored count was negative

  // With `borrow` the channel data is not copied: each channel's `view` points into `body`,
  // which must outlive the result.
  static Result<LayerInfo> read_body(std::span<const std::uint8_t> body, bool psb, bool borrow = false);
  // The bytes the records' channels take decoded at `depth` (a sample of depth 1 as one
  // byte), every channel over the rectangle decode_channel decodes it over, a channel whose
  // rectangle does not give a size counted as nothing; read from the records' fixed parts
  // and mask data alone (no channel data, no tagged block), allocating nothing whatever the
  // records claim, and saturating at the largest 64-bit value. The refusals of read_body's
  // records.
  static Result<std::uint64_t> decoded_bytes(std::span<const std::uint8_t> body, bool psb, std::uint16_t depth);
  // The count (negative with merged alpha), the records, the channel data, then the
  // padding as stored or one zero byte after a body of odd length; "more than 32767 layers".
  Result<void> write_body(Bytes& out, bool psb) const;
  // The body's length without its padding, saturating.
  Result<std::uint64_t> unpadded_len(bool psb) const;
  // Zero padding that brings the body to a multiple of `multiple` (1 below 2); on error
  // the padding is left as it was.
  Result<void> pad_to(bool psb, std::uint64_t multiple);
  bool operator==(const LayerInfo&) const = default;
};

}  // namespace brevanto::psd
