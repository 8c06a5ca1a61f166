#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/web_export/web.hpp"

namespace brevanto::codecs::web {

std::expected<Bytes, CodecError> encode_jpeg_rgb8(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgb, std::uint8_t quality,
                                                  bool progressive, bool optimize,
                                                  std::optional<std::span<const std::uint8_t>> icc, float dpi,
                                                  bool write_resolution, std::optional<std::string_view> xmp) {
  if (width > 65535 || height > 65535)
    return std::unexpected(CodecError::encode(Format::Jpeg, "JPEG dimensions are limited to 65535"));
  if (rgb.size() != std::uint64_t{width} * height * 3)
    return std::unexpected(CodecError::invalid("RGB data does not match the size"));
  jpeg::Rgb8Settings s;
  s.width = width;
  s.height = height;
  s.quality = quality == 0 ? 1 : std::min<int>(quality, 100);
  // Below quality 90 the chroma is subsampled, and a baseline file keeps the standard
  // Huffman tables; a progressive file always gets optimised ones.
  s.subsample = quality < 90;
  s.progressive = progressive;
  s.optimize = progressive || (optimize && quality >= 90);
  const bool density = write_resolution && dpi >= 1.0f;
  if (density) {
    // std::round takes halves away from zero; the saturation caps at 65,535 (infinity too).
    const std::uint16_t d = sat_u16(std::round(static_cast<double>(dpi)));
    s.density = std::pair{d, d};
  }
  // No shortening of a long packet here: the encoder refuses an oversized segment.
  Bytes app1;
  if (xmp) {
    app1 = jpeg::xmp_payload(*xmp, density ? std::optional{std::pair{dpi, dpi}} : std::nullopt);
    s.app1 = &app1;
  }
  Bytes profile;
  if (icc) {
    profile.assign(icc->begin(), icc->end());
    s.icc = &profile;
  }
  s.rgb = rgb.data();
  return jpeg::compress_rgb8(s);
}

}  // namespace brevanto::codecs::web
