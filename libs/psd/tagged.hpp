// Tagged blocks (additional layer information): the container read with its padding held
// exactly, which keys take 8-byte lengths in PSB files, the section divider and the small
// blocks the library interprets itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "psd/io.hpp"

namespace brevanto::psd {

struct TaggedBlock {
  Code signature{};  // "8BIM" or "8B64" (or their byte-reversed forms) as stored
  Code key{};
  Bytes data;
  // Absent when the bytes after the data were exactly the standard zero padding;
  // otherwise the bytes actually found, possibly none.
  std::optional<Bytes> padding;

  struct Parsed;
  // "luni": the name as a terminated Unicode string.
  static TaggedBlock unicode_name(std::string_view name);
  // "lsct": the type, then "8BIM" and the blend key when given, then the sub type.
  static TaggedBlock section_divider(std::uint32_t type, std::optional<Code> blend, std::optional<std::uint32_t> sub);
  // "lclr": the label code and six zero bytes.
  static TaggedBlock sheet_color(std::uint16_t label);
  // A block holding one big-endian u32 ("lyid", "lspf").
  static TaggedBlock u32(Code key, std::uint32_t value);
  // Absent for keys the library does not interpret; else the value or its read error.
  std::optional<Result<Parsed>> parsed() const;

  bool operator==(const TaggedBlock&) const = default;
};

struct BlockList {
  std::vector<TaggedBlock> blocks;
  Bytes trailing;  // bytes at the end that form no block
};

// Offered each block before it is added (with the count collected so far, and its data
// where it lies in the reader's bytes: `block.data` is filled only when the hook does not
// take it); true takes it.
using BlockHook = std::function<bool(TaggedBlock& block, std::size_t index, std::span<const std::uint8_t> data)>;

// The blocks of a layer record: to the end of the reader, 2-byte alignment.
Result<BlockList> read_blocks(Reader& r, bool psb);
// The global blocks: 4-byte alignment, each offered to `hook` first.
Result<BlockList> read_blocks_with(Reader& r, bool psb, const BlockHook& hook);
bool uses_long_length(bool psb, Code key);
// Each block: signature, key, its length (8 bytes by uses_long_length), the data, then the
// stored padding, or zeros to the next multiple of `align` of the data length.
Result<void> write_blocks(Bytes& out, std::span<const TaggedBlock> blocks, bool psb, unsigned align);

enum class SectionKind : std::uint8_t { Layer, OpenFolder, ClosedFolder, BoundingDivider, Other };

// The 28 blend keys in enumeration order, then Other for any other four bytes.
enum class BlendKind : std::uint8_t {
  PassThrough, Normal, Dissolve, Darken, Multiply, ColorBurn, LinearBurn, DarkerColor, Lighten, Screen,
  ColorDodge, LinearDodge, LighterColor, Overlay, SoftLight, HardLight, VividLight, LinearLight, PinLight,
  HardMix, Difference, Exclusion, Subtract, Divide, Hue, Saturation, Color, Luminosity, Other,
};

// A blend key: its kind from the table and the four bytes as stored (kept for Other).
struct BlendKey {
  BlendKind kind = BlendKind::Normal;
  Code code = psd::code("norm");
  static BlendKey from_code(Code c);
  // The key of one of the 28 known kinds ("norm" for Other).
  static BlendKey of(BlendKind k);
  bool operator==(const BlendKey&) const = default;
};

struct SectionDivider {
  SectionKind kind = SectionKind::Layer;
  std::uint32_t number = 0;            // the stored type number (kept for Other)
  std::optional<BlendKey> blend;       // when the data has at least 12 bytes
  std::optional<std::uint32_t> sub_type;  // when the data has at least 16 bytes
  bool operator==(const SectionDivider&) const = default;
};

Result<SectionDivider> parse_section(std::span<const std::uint8_t> data);

// What TaggedBlock::parsed gives: the kind and the one field it fills.
struct TaggedBlock::Parsed {
  enum class Kind : std::uint8_t {
    UnicodeName, SectionDivider, LayerId, NameSource, BlendClipped, BlendInterior, Knockout,
    TransparencyShapes, LayerMaskAsGlobalMask, VectorMaskAsGlobalMask, Protection, SheetColor,
    FillOpacity, Metadata,
  };
  Kind kind = Kind::UnicodeName;
  std::string text;              // UnicodeName
  psd::SectionDivider section;   // SectionDivider
  std::uint32_t value = 0;       // ids, flags, bytes and booleans (0 or 1)
  Code code{};                   // NameSource
  Bytes data;                    // Metadata
};

}  // namespace brevanto::psd
