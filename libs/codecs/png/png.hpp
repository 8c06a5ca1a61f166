// PNG decoding: the pixels, iCCP, eXIf and pHYs through libpng (text chunks skipped), the
// tEXt, zTXt and iTXt chunks and the XMP packet read here under one byte budget.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "codecs/codec.hpp"
#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs::png {

// A failure reported by libpng: its text, and whether it was its memory limit.
struct DecoderError {
  std::string text;
  bool memory_limit = false;
};

// The header's size and the layout after expansion (palette to RGB, low depths to 8 bits,
// tRNS to alpha), checked against the limits at 8 bytes per pixel as decode does.
std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits);
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

// Walks the chunks of bytes (from the signature on) and moves the text chunks into
// `meta.text` (all tEXt, then zTXt, then iTXt, each in file order) and the keyword
// "XML:com.adobe.xmp" into `meta.xmp`, failing when the decoded texts exceed `budget`.
std::expected<void, CodecError> read_text_metadata(std::span<const std::uint8_t> bytes, std::uint64_t budget,
                                                   Metadata& meta);
// One text as UTF-8: nullopt when it is dropped (bad stream, invalid UTF-8), the limit
// error when it is longer than `limit` bytes of UTF-8.
std::expected<std::optional<std::string>, CodecError> bounded_text(std::span<const std::uint8_t> data,
                                                                    bool compressed, bool latin1,
                                                                    std::uint64_t limit);
CodecError text_limit();
CodecError map_png_err(const DecoderError& e);

}  // namespace brevanto::codecs::png
