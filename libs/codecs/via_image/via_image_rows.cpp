// The rows of the formats read and written through the generic route: GIF, BMP, Targa,
// ICO, QOI and Radiance HDR. Their writers take an image already converted to the
// fidelity plan, converted here once when it is not.
#include "codecs/byte_order.hpp"
#include "codecs/registry.hpp"
#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::via_image {

namespace {

using S = SampleType;
using L = ChannelLayout;
constexpr S kU8[] = {S::U8};
constexpr S kF32[] = {S::F32};
constexpr L kRgba[] = {L::Rgba};
constexpr L kRgb[] = {L::Rgb};
constexpr L kRgbRgba[] = {L::Rgb, L::Rgba};
constexpr L kGrayRgbAlpha[] = {L::Gray, L::GrayA, L::Rgb, L::Rgba};

constexpr std::string_view kGifExtensions[] = {"gif"};
constexpr std::string_view kBmpExtensions[] = {"bmp", "dib"};
constexpr std::string_view kTgaExtensions[] = {"tga", "icb", "vda", "vst"};
constexpr std::string_view kIcoExtensions[] = {"ico"};
constexpr std::string_view kQoiExtensions[] = {"qoi"};
constexpr std::string_view kHdrExtensions[] = {"hdr"};

template <Format F>
std::expected<ImageInfo, CodecError> generic_info(std::span<const std::uint8_t> bytes,
                                                  const Limits& limits) {
  return info(F, bytes, limits);
}
template <Format F>
std::expected<Image, CodecError> generic_decode(std::span<const std::uint8_t> bytes,
                                                const Limits& limits) {
  return decode(F, bytes, limits);
}
template <Format F>
std::expected<std::vector<std::uint8_t>, CodecError> generic_write(const Image& image,
                                                                   SampleType sample,
                                                                   ChannelLayout layout,
                                                                   const EncodeOptions&) {
  if (image.sample == sample && image.layout == layout) return encode(F, image);
  return encode(F, image.convert(layout, sample));
}
// A generic-route row: the backend's header pass and decode, the EXIF orientation and
// resolution of the finishing step, and the generic writer.
template <Format F>
constexpr FormatRow generic_row(std::span<const std::string_view> extensions,
                                std::string_view file_extension, std::uint8_t probe_rank,
                                bool (*probe)(std::span<const std::uint8_t>), Caps caps,
                                DialogOffer dialog) {
  return FormatRow{F,          extensions, file_extension,
                   probe_rank, probe,      Codec{F, generic_info<F>, generic_decode<F>},
                   nullptr,    nullptr,    false,
                   generic_write<F>,       caps,
                   dialog};
}

bool gif_signature(std::span<const std::uint8_t> b) {
  return bytes_at(b, 0, "GIF87a") || bytes_at(b, 0, "GIF89a");
}
bool bmp_signature(std::span<const std::uint8_t> b) {
  return b.size() >= 14 && bytes_at(b, 0, "BM");
}
bool ico_signature(std::span<const std::uint8_t> b) {
  return b.size() >= 6 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0 &&
         byte_order::rd16(b.data() + 4, false) != 0;
}
bool qoi_signature(std::span<const std::uint8_t> b) {
  return bytes_at(b, 0, "qoif");
}
bool hdr_signature(std::span<const std::uint8_t> b) {
  return bytes_at(b, 0, "#?RADIANCE") || bytes_at(b, 0, "#?RGBE");
}

// The Targa header fields at bytes 0..18, checked for a combination a Targa writer makes.
// A colour map may come with a true-colour or grey image too, which does not use it.
bool tga_header_plausible(std::span<const std::uint8_t> b) {
  const auto le16 = [&](std::size_t at) -> unsigned {
    return byte_order::rd16(b.data() + at, false);
  };
  const unsigned map_type = b[1], type = b[2], map_len = le16(5), entry = b[7];
  const unsigned width = le16(12), height = le16(14), depth = b[16], desc = b[17];
  if (map_type == 1) {
    if (map_len == 0) return false;
    if (!(entry == 15 || entry == 16 || entry == 24 || entry == 32)) return false;
  } else if (map_type == 0) {
    if (map_len != 0 || entry != 0 || type == 1 || type == 9) return false;
  } else {
    return false;
  }
  if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)) return false;
  if (width == 0 || height == 0 || desc >= 64) return false;
  switch (type) {
    case 1:
    case 9:
      return depth == 8;
    case 3:
    case 11:
      return depth == 8 || depth == 16;
    default:
      return depth == 15 || depth == 16 || depth == 24 || depth == 32;
  }
}

// Targa has no leading signature: the Targa 2.0 footer in the last 18 bytes, or a
// plausible 18-byte header. Probed last of all formats.
bool tga_signature(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  const std::size_t n = b.size();
  if (n < 18) return false;
  if (n >= 26 && bytes_at(b, n - 18, "TRUEVISION-XFILE.\0"sv)) return true;
  return tga_header_plausible(b);
}

}  // namespace

// clang-format off
extern const FormatRow gif_row = generic_row<Format::Gif>(kGifExtensions, "gif", 50, gif_signature, make_caps(kU8, kRgba, "1110000011"), {"GIF", kGifExtensions, 90});
extern const FormatRow bmp_row = generic_row<Format::Bmp>(kBmpExtensions, "bmp", 110, bmp_signature, make_caps(kU8, kRgbRgba, "1110000000"), {"BMP", std::span<const std::string_view>(kBmpExtensions).first(1), 100});
extern const FormatRow tga_row = generic_row<Format::Tga>(kTgaExtensions, "tga", 150, tga_signature, make_caps(kU8, kGrayRgbAlpha, "1110000000"), {"Targa", std::span<const std::string_view>(kTgaExtensions).first(1), 110, 0, 8, std::span<const std::string_view>(kTgaExtensions).first(1), 5, "tga", "TGA"});
extern const FormatRow ico_row = generic_row<Format::Ico>(kIcoExtensions, "ico", 120, ico_signature, make_caps(kU8, kRgba, "1110000000"), {"ICO", kIcoExtensions, 120});
extern const FormatRow qoi_row = generic_row<Format::Qoi>(kQoiExtensions, "qoi", 60, qoi_signature, make_caps(kU8, kRgbRgba, "1110000000"), {"QOI", kQoiExtensions, 130});
extern const FormatRow hdr_row = generic_row<Format::Hdr>(kHdrExtensions, "hdr", 80, hdr_signature, make_caps(kF32, kRgb, "1100000001"), {"Radiance HDR", kHdrExtensions, 150});
// clang-format on

}  // namespace brevanto::codecs::via_image
