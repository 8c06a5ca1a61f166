// FITS reading: the header cards of an HDU, the keyword accessors, and the flat-image
// branch of decoding (the primary image, else the first IMAGE extension; BSCALE, BZERO
// and BLANK applied; planar bottom-up rows made interleaved and upright); and writing one
// primary image with its text entries as cards. Our own parser
// over the bytes in memory: no file name is ever interpreted. (The namespace is not
// plain `fits`: that name is the range check of codecs/byte_order.hpp.)
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs {
struct EncodeOptions;
}

namespace brevanto::codecs::fits_codec {

// A header card, and the block that header and data units fill up to.
inline constexpr std::size_t kCard = 80;
inline constexpr std::size_t kBlock = 2880;

struct Card {
  enum class Value : std::uint8_t { String, Literal, None };
  std::string keyword;
  Value kind = Value::None;
  std::string value;    // the string without quotes (doubled quotes made single), or the literal
  std::string comment;  // the comment, or the commentary text of a card without a value
  bool hierarch = false;
};

struct Header {
  std::vector<Card> cards;
  std::uint64_t data_start = 0;  // the header end rounded up to a multiple of 2880

  std::optional<std::int64_t> int_(std::string_view keyword) const;
  std::optional<double> float_(std::string_view keyword) const;
  // The trimmed quoted value of the keyword (ROWORDER).
  std::optional<std::string> string(std::string_view keyword) const;
  const Card* find(std::string_view keyword) const;  // the first non-HIERARCH card
};

std::expected<Header, CodecError> parse_header(std::span<const std::uint8_t> bytes, std::uint64_t offset);
std::expected<std::vector<std::uint64_t>, CodecError> axes(const Header& header);
std::expected<std::uint64_t, CodecError> data_len(const Header& header, std::int64_t bitpix);
bool is_naxis(std::string_view keyword);
// The keywords that describe the data unit itself (SIMPLE, BITPIX, NAXIS…, BZERO, …): the
// reader leaves them out of the metadata and the writer never writes an entry under one.
bool is_structural(std::string_view keyword);

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

// The growing file: each card adds exactly 80 bytes.
struct Writer {
  std::vector<std::uint8_t> bytes;
  // `ascii`(text) cut or padded to 80 characters.
  void card(std::string_view text);
  // KEYWORD = value: a literal right-justified to column 30, any other text quoted from
  // column 11.
  void value(std::string_view keyword, std::string_view text);
  // KEYWORD followed by the text in pieces of 72 characters, one card each (one card with
  // the keyword alone for an empty text).
  void commentary(std::string_view keyword, std::string_view text);
};
// Every character outside printable ASCII (a whole UTF-8 sequence counts once) as "?".
std::string ascii(std::string_view text);
// T, F, or a finite decimal number spelt with digits, signs, ".", E or D only.
bool literal(std::string_view text);
// The FITS string of `ascii`(text): quotes doubled, at least 8 characters inside the
// quotes, the text cut so that the whole stays within `limit` (when it is 10 or more).
std::string quoted(std::string_view text, std::size_t limit);

// Writes the image as one primary HDU: converted to `layout` (Gray or Rgb) and `sample`
// (U8, U16 with BZERO 32768, or F32 with its DATAMIN and DATAMAX) when it differs, the
// planes bottom row first; with `metadata` the image's text entries as cards.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, ChannelLayout layout, SampleType sample,
                                                            bool metadata);
// The registry's writer: `encode` with the options' `keep_metadata`.
std::expected<std::vector<std::uint8_t>, CodecError> write_row(const Image& image, SampleType sample,
                                                               ChannelLayout layout, const EncodeOptions& options);

}  // namespace brevanto::codecs::fits_codec
