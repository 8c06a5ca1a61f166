/*
 * Checks 8-bit RGB pixels and the web export's options, translates them into the settings of the
 * JPEG compressor and runs it. Optional XMP and ICC data are copied into local buffers that the
 * settings only point to.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "codecs/jpeg/jpeg.hpp"
#include "codecs/orientation.hpp"
#include "codecs/resolution.hpp"
#include "codecs/web/web.hpp"

namespace brevanto::codecs::web {

std::expected<Bytes, CodecError> encode_jpeg_rgb8(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgb, std::uint8_t quality,
                                                  bool progressive, bool optimize,
                                                  std::optional<std::span<const std::uint8_t>> icc, float dpi,
                                                  bool write_resolution, std::optional<std::string_view> xmp) {
  if (width > 65535 || height > 65535)
    return std::unexpected(CodecError::encode(Format::Jpeg, "JPEG dimensions are limited to 65535"));
  // The 64-bit product matters: 65535 x 65535 x 3 does not fit in 32 bits.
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
  // A NaN dpi fails this comparison, so it never reaches the integer cast below.
  const bool density = write_resolution && dpi >= 1.0f;
  if (density) {
    // std::round takes halves away from zero; the cap also covers infinity.
    const double v = std::min(std::round(static_cast<double>(dpi)), 65535.0);
    const auto d = static_cast<std::uint16_t>(v);
    s.density = std::pair{d, d};
  }
  // This buffer and profile live at function scope because the settings keep their addresses until
  // compress_rgb8 has run.
  Bytes app1;
  if (xmp) {
    // When upright_xmp yields nothing, the packet is used as it came. The resolution put into it
    // is the unrounded dpi, unlike the density above.
    std::string packet = upright_xmp(*xmp).value_or(std::string(*xmp));
    if (density)
      if (auto r = xmp_with_resolution(packet, Resolution{dpi, dpi})) packet = std::move(*r);
    // The explicit length keeps the terminating zero byte, which is part of the signature.
    static constexpr std::string_view kSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
    app1.assign(kSignature.begin(), kSignature.end());
    app1.insert(app1.end(), packet.begin(), packet.end());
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
