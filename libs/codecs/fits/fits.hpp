// FITS reading: the header cards of an HDU, the keyword accessors, and the flat-image
// branch of decoding (the primary image, else the first IMAGE extension; BSCALE, BZERO
// and BLANK applied; planar bottom-up rows made interleaved and upright). Our own parser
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

namespace brevanto::codecs::fits_codec {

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

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

}  // namespace brevanto::codecs::fits_codec
