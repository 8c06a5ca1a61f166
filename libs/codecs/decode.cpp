#include "codecs/decode.hpp"

#include "codecs/codec.hpp"
#include "codecs/orientation.hpp"
#include "codecs/registry.hpp"
#include "codecs/resolution.hpp"

namespace brevanto::codecs {

DecodeResult decode(std::span<const std::uint8_t> bytes) { return decode_with(bytes, Limits{}); }

DecodeResult decode_with(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const auto format = detect(bytes);
  if (!format) return std::unexpected(CodecError::unrecognized());
  return decode_as_with(*format, bytes, limits);
}

DecodeResult decode_as_with(Format format, std::span<const std::uint8_t> bytes, const Limits& limits) {
  const FormatRow& row = row_of(format);
  if (row.reader.decode == nullptr)
    return std::unexpected(CodecError::unsupported(format, "not handled by image backend"));
  DecodeResult read = row.reader.decode(bytes, limits);
  if (!read) return read;
  Image& img = *read;
  if (!img.metadata.resolution && !row.reader_sets_resolution) {
    if (img.metadata.xmp) img.metadata.resolution = xmp_resolution(*img.metadata.xmp);
    if (!img.metadata.resolution && img.metadata.exif) img.metadata.resolution = exif_resolution(*img.metadata.exif);
  }
  std::uint16_t orientation = 1;
  if (row.orientation != nullptr) orientation = row.orientation(bytes, img);
  else if (img.metadata.exif) orientation = exif_orientation(*img.metadata.exif);
  return finish_decode(std::move(img), orientation, limits);
}

DecodeResult finish_decode(Image image, std::uint16_t orientation, const Limits& limits) {
  if (auto ok = limits.check_bytes(image.width, image.height, image.bytes_per_pixel()); !ok)
    return std::unexpected(ok.error());
  if (limits.keep_orientation) return image;
  if (orientation >= 5 && orientation <= 8)
    if (auto ok = limits.check_bytes(image.height, image.width, image.bytes_per_pixel()); !ok)
      return std::unexpected(ok.error());
  return std::move(image).oriented(orientation);
}

bool fuzz_decode(Format format, std::span<const std::uint8_t> bytes) {
  Limits limits;
  limits.max_width = 2048;
  limits.max_height = 2048;
  limits.max_pixels = 1u << 20;
  limits.max_alloc = 16u << 20;
  if (const Codec* codec = codec_for(format)) (void)codec->info(bytes, limits);
  return decode_as_with(format, bytes, limits).has_value();
}

}  // namespace brevanto::codecs
