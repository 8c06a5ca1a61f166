#include "codecs/tiff/tiff.hpp"

#include "codecs/orientation.hpp"

namespace brevanto::codecs::tiff {

std::expected<Image, CodecError> decode_page(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t>,
                                             const Limits&) {
  const bool header = bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 0x2A || bytes[2] == 0x2B) && bytes[3] == 0) ||
                                            (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 0x2A || bytes[3] == 0x2B)));
  if (!header) return std::unexpected(CodecError::malformed(Format::Tiff, "not a TIFF or BigTIFF header"));
  return std::unexpected(CodecError::unsupported(Format::Tiff, "decoding is not available in this build"));
}

std::uint16_t orientation(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> page) {
  if (page && *page != 0) return 1;
  // A file's first directory is the one the page reader takes when no page is named.
  return exif_orientation(bytes);
}

}  // namespace brevanto::codecs::tiff
