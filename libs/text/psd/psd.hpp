// Text layers in PSD terms, both ways. The character and paragraph properties of EngineData
// (the `StyleSheetData` of a run, the `Properties` of a paragraph sheet) against the model's
// CharStyle and ParagraphStyle; the type-tool block ("TySh") of a text layer read into a
// TextLayer and built from one; and the document-wide "Txt2" block, which carries each
// run's kerning mode (manual, metrics or optical).
//
// Lengths. EngineData counts run lengths in UTF-16 code units, the model in bytes of its
// UTF-8 text; EngineData sizes are converted to points with 72 / resolution (1 when the
// resolution is not positive): reading multiplies, writing divides.
//
// Every function is pure; nothing reports a message. What cannot be read gives nothing,
// false or the defaults, and the caller decides.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/shared_bytes.hpp"
#include "doc/text/text_layer.hpp"
#include "doc/text/text_model.hpp"
#include "psd/descriptor.hpp"
#include "text/psd/engine_data.hpp"

namespace brevanto::text::psd {

using engine_data::Value;

// ---- Character and paragraph properties -------------------------------------------------

// The run's or sheet's own dictionary `props` over the dictionary it inherits from; `fonts`
// the document's font list (FontSet order); `scale` 72 / resolution.
CharStyle char_style(const Value* base, const Value& props, std::span<const std::string> fonts, float scale);
ParagraphStyle para_style(const Value* base, const Value& props, float scale);
// The 19 character entries, then the OpenType feature flags that are on.
Value style_sheet_data(const CharStyle& style, std::int64_t font, float scale);
// The nine paragraph entries.
Value paragraph_properties(const ParagraphStyle& style, float scale);
// One FontSet entry: Name, Script 0, FontType 1, Synthetic 0.
Value font_entry(const std::string& name);
// The PostScript name that stands for the style's font ("Inter-SemiBoldItalic").
std::string postscript_for(const CharStyle& style);
// The reals and integers of an array, in order; anything else gives an empty list.
std::vector<double> arr_f(const Value* value);
// UTF-16 run lengths as byte lengths of `text`, one per length; the text is walked once,
// a character that needs more units than a run has left ends that run whole.
std::vector<std::uint64_t> utf16_to_byte_lengths(std::string_view text, std::span<const double> lengths);

// ---- Type-tool block --------------------------------------------------------------------

// A parsed type-tool block.
struct TySh {
  brevanto::psd::Descriptor text;
  std::optional<brevanto::psd::Descriptor> warp;
  std::array<double, 6> transform{1, 0, 0, 1, 0, 0};  // xx, xy, yx, yy, tx, ty
  std::array<std::int32_t, 4> bounds{0, 0, 0, 0};     // left, top, right, bottom
};

// Nothing when the block is shorter than 52 bytes or its text descriptor can't be read.
std::optional<TySh> parse_tysh(std::span<const std::uint8_t> bytes);
// The value of the first item with the key as text when it is an enumeration.
std::optional<std::string> enum_value(const std::vector<brevanto::psd::Item>& items, std::string_view key);
// The text descriptor's `boundingBox` (left, top, right, bottom) when usable.
std::optional<std::array<double, 4>> descriptor_rect(const std::vector<brevanto::psd::Item>& items);
// The block's TextIndex when it is a `long` in 0..65535.
std::optional<std::uint16_t> text_index(std::span<const std::uint8_t> bytes);
// Whether the block's EngineData text is empty or only white space (false when unreadable).
bool engine_text_is_blank(std::span<const std::uint8_t> bytes);
// The text layer the block describes at this resolution (pixels per inch); nothing when
// the block can't be read. The layer keeps no block bytes and no pixels.
std::optional<TextLayer> text_layer_from_tysh(std::span<const std::uint8_t> bytes, float resolution);

// The block of a text layer, built over the layer's kept block (whose other items and
// EngineData entries pass through). `ink` the laid-out glyphs' bounds in text space (left,
// top, right, bottom) when known.
std::vector<std::uint8_t> build_tysh(const TextLayer& layer, const std::optional<std::array<float, 4>>& ink,
                                     float resolution);
// The EngineData tree of a layer over a kept root.
Value build_engine_data(const TextLayer& layer, const Value* kept, float resolution);
// The bytes of a block (constant versions; the default warp when there is none).
std::vector<std::uint8_t> write_tysh(const TySh& block);
// The block with its TextIndex set; nothing when it can't be read.
std::optional<std::vector<std::uint8_t>> set_text_index(std::span<const std::uint8_t> bytes, std::int32_t index);
// Whether the kept block still describes the layer: the layer read back from it has the
// same text, runs, shape, transform, warp, anti-aliasing and orientation.
bool tysh_describes(std::span<const std::uint8_t> bytes, const TextLayer& layer, float resolution);

// ---- Txt2 ---------------------------------------------------------------------------------

// The dictionary of a Txt2 payload (entries without the enclosing << >>), or nothing.
std::optional<Value> parse_txt2(std::span<const std::uint8_t> payload);
// The kerning modes of the layer's text object laid onto its character runs; the layer is
// left alone when anything on the way is missing or its text differs.
void apply_txt2(TextLayer& layer, std::span<const std::uint8_t> block, const Value& txt2);
// The Txt2 payload for the document's text layers (text index, layer), over the payload
// kept from the opened file; the kept bytes themselves when nothing changed. The kept
// objects at the `dropped` indexes (layers that are no longer text) become empty.
std::vector<std::uint8_t> build_txt2(std::span<const std::pair<std::uint32_t, const TextLayer*>> layers,
                                     std::optional<std::span<const std::uint8_t>> kept,
                                     std::span<const std::uint32_t> dropped = {});

}  // namespace brevanto::text::psd
