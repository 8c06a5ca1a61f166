#include "codecs/format.hpp"

#include <algorithm>
#include <cstring>

#include "codecs/byte_order.hpp"

namespace brevanto::codecs {

std::string_view printed_name(Format f) { return record::name_of(f); }
std::string_view display_name(Format f) { return record::label_of(f); }
std::string_view printed_name(ChannelLayout l) { return record::name_of(l); }
std::string_view printed_name(SampleType s) { return record::name_of(s); }

namespace {

struct ExtensionRow {
  std::string_view ext;
  Format format;
};
constexpr ExtensionRow kExtensions[] = {
    {"png", Format::Png},    {"apng", Format::Png},   {"jpg", Format::Jpeg},    {"jpeg", Format::Jpeg},
    {"jpe", Format::Jpeg},   {"jfif", Format::Jpeg},  {"tif", Format::Tiff},    {"tiff", Format::Tiff},
    {"webp", Format::WebP},  {"gif", Format::Gif},    {"bmp", Format::Bmp},     {"dib", Format::Bmp},
    {"tga", Format::Tga},    {"icb", Format::Tga},    {"vda", Format::Tga},     {"vst", Format::Tga},
    {"ico", Format::Ico},    {"pnm", Format::Pnm},    {"pbm", Format::Pnm},     {"pgm", Format::Pnm},
    {"ppm", Format::Pnm},    {"pam", Format::Pnm},    {"pfm", Format::Pnm},     {"qoi", Format::Qoi},
    {"exr", Format::OpenExr}, {"hdr", Format::Hdr},   {"avif", Format::Avif},   {"heic", Format::Heif},
    {"heif", Format::Heif},  {"hif", Format::Heif},   {"fits", Format::Fits},   {"fit", Format::Fits},
    {"fts", Format::Fits},
};

bool starts_with_bytes(std::span<const std::uint8_t> b, std::size_t at, std::string_view s) {
  return b.size() >= at + s.size() && std::memcmp(b.data() + at, s.data(), s.size()) == 0;
}

std::uint16_t le16_at(std::span<const std::uint8_t> b, std::size_t at) { return byte_order::rd16(b.data() + at, false); }

// The brands of the ftyp box: the major brand and the compatible brands up to byte 64
// (the minor version at bytes 12..16 is skipped). Calls f for each; stops when f says so.
template <class F>
bool any_brand(std::span<const std::uint8_t> b, F&& f) {
  if (b.size() < 12) return false;
  const std::uint32_t size = byte_order::rd32(b.data(), true);
  std::size_t extent = size < 12 ? 12 : std::min<std::size_t>({size, b.size(), 64});
  extent &= ~std::size_t{3};
  for (std::size_t at = 8; at + 4 <= extent; at += 4) {
    if (at == 12) continue;
    if (f(std::string_view(reinterpret_cast<const char*>(b.data() + at), 4))) return true;
  }
  return false;
}

bool tga_header_plausible(std::span<const std::uint8_t> b) {
  const unsigned map_type = b[1], type = b[2], map_len = le16_at(b, 5), entry = b[7];
  const unsigned width = le16_at(b, 12), height = le16_at(b, 14), depth = b[16], desc = b[17];
  if (map_type == 1) {
    if (!(type == 1 || type == 9) || map_len == 0) return false;
    if (!(entry == 15 || entry == 16 || entry == 24 || entry == 32)) return false;
  } else if (map_type == 0) {
    if (map_len != 0 || entry != 0 || type == 1 || type == 9) return false;
  } else {
    return false;
  }
  if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)) return false;
  if (width == 0 || height == 0 || desc >= 64) return false;
  switch (type) {
    case 1: case 9: return depth == 8;
    case 3: case 11: return depth == 8 || depth == 16;
    default: return depth == 15 || depth == 16 || depth == 24 || depth == 32;
  }
}

}  // namespace

std::optional<Format> from_extension(std::string_view name) {
  const std::size_t cut = name.find_last_of("./\\");
  std::string_view piece = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (piece.empty() || piece.size() > 8) return std::nullopt;
  char lower[8];
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view ext(lower, piece.size());
  for (const ExtensionRow& row : kExtensions)
    if (row.ext == ext) return row.format;
  return std::nullopt;
}

bool is_avif_ftyp(std::span<const std::uint8_t> bytes) {
  return any_brand(bytes, [](std::string_view s) { return s == "avif" || s == "avis"; });
}

bool is_heif_ftyp(std::span<const std::uint8_t> bytes) {
  return any_brand(bytes, [](std::string_view s) {
    return s == "heic" || s == "heix" || s == "heim" || s == "heis" || s == "hevc" ||
           s == "hevx" || s == "mif1" || s == "msf1" || s == "miaf";
  });
}

std::optional<Format> detect(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  static constexpr std::uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return Format::Png;
  if (n < 3) return std::nullopt;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::Jpeg;
  if (n >= 4) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(b, 0, "II*\0"sv) || starts_with_bytes(b, 0, "MM\0*"sv) ||
        starts_with_bytes(b, 0, "II+\0"sv) || starts_with_bytes(b, 0, "MM\0+"sv))
      return Format::Tiff;
  }
  if (n >= 12 && starts_with_bytes(b, 0, "RIFF") && starts_with_bytes(b, 8, "WEBP")) return Format::WebP;
  if (n >= 6 && (starts_with_bytes(b, 0, "GIF87a") || starts_with_bytes(b, 0, "GIF89a"))) return Format::Gif;
  if (n >= 4 && starts_with_bytes(b, 0, "qoif")) return Format::Qoi;
  if (n >= 4 && b[0] == 0x76 && b[1] == 0x2F && b[2] == 0x31 && b[3] == 0x01) return Format::OpenExr;
  if ((n >= 10 && starts_with_bytes(b, 0, "#?RADIANCE")) || (n >= 6 && starts_with_bytes(b, 0, "#?RGBE")))
    return Format::Hdr;
  if (n >= 12 && starts_with_bytes(b, 4, "ftyp")) {
    if (is_avif_ftyp(b)) return Format::Avif;
    if (is_heif_ftyp(b)) return Format::Heif;
  }
  if (n >= 14 && b[0] == 'B' && b[1] == 'M') return Format::Bmp;
  if (n >= 6 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0 && le16_at(b, 4) != 0) return Format::Ico;
  if (b[0] == 'P' && ((b[1] >= '1' && b[1] <= '7') || b[1] == 'F' || b[1] == 'f') &&
      (b[2] == '\t' || b[2] == '\n' || b[2] == '\f' || b[2] == '\r' || b[2] == ' '))
    return Format::Pnm;
  if (n <= 8) return std::nullopt;
  if (starts_with_bytes(b, 0, "SIMPLE  =")) return Format::Fits;
  if (n <= 17) return std::nullopt;
  using namespace std::string_view_literals;
  if (n >= 26 && starts_with_bytes(b, n - 18, "TRUEVISION-XFILE.\0"sv)) return Format::Tga;
  if (tga_header_plausible(b)) return Format::Tga;
  return std::nullopt;
}

namespace {

using S = SampleType;
using L = ChannelLayout;
constexpr S kU8[] = {S::U8};
constexpr S kU8U16[] = {S::U8, S::U16};
constexpr S kU8U16F32[] = {S::U8, S::U16, S::F32};
constexpr S kF16F32[] = {S::F16, S::F32};
constexpr S kF32[] = {S::F32};
constexpr L kGrayRgbAlpha[] = {L::Gray, L::GrayA, L::Rgb, L::Rgba};
constexpr L kGrayRgbCmyk[] = {L::Gray, L::Rgb, L::Cmyk};
constexpr L kAll[] = {L::Gray, L::GrayA, L::Rgb, L::Rgba, L::Cmyk, L::CmykA};
constexpr L kRgbRgba[] = {L::Rgb, L::Rgba};
constexpr L kRgba[] = {L::Rgba};
constexpr L kRgb[] = {L::Rgb};
constexpr L kGrayRgb[] = {L::Gray, L::Rgb};

// Flags in the order decode, encode, alpha, icc, exif, xmp, resolution, text, animation, lossy.
constexpr Caps make_caps(std::span<const S> s, std::span<const L> l, const char (&f)[11]) {
  return Caps{s, l, f[0] == '1', f[1] == '1', f[2] == '1', f[3] == '1', f[4] == '1',
              f[5] == '1', f[6] == '1', f[7] == '1', f[8] == '1', f[9] == '1'};
}

constexpr Caps kCaps[kFormatCount] = {
    make_caps(kU8U16, kGrayRgbAlpha, "1111111110"),      // Png
    make_caps(kU8, kGrayRgbCmyk, "1101111001"),          // Jpeg
    make_caps(kU8U16F32, kAll, "1111011100"),            // Tiff
    make_caps(kU8, kRgbRgba, "1111110010"),              // WebP
    make_caps(kU8, kRgba, "1110000011"),                 // Gif
    make_caps(kU8, kRgbRgba, "1110000000"),              // Bmp
    make_caps(kU8, kGrayRgbAlpha, "1110000000"),         // Tga
    make_caps(kU8, kRgba, "1110000000"),                 // Ico
    make_caps(kU8U16F32, kAll, "1110000000"),            // Pnm
    make_caps(kU8, kRgbRgba, "1110000000"),              // Qoi
    make_caps(kF16F32, kGrayRgbAlpha, "1110000000"),     // OpenExr
    make_caps(kF32, kRgb, "1100000001"),                 // Hdr
    make_caps(kU8, kRgbRgba, "0010000001"),              // Avif
    make_caps(kU8U16, kRgbRgba, "1011110001"),           // Heif
    make_caps(kU8U16F32, kGrayRgb, "1100000100"),        // Fits
};

}  // namespace

const Caps& caps(Format f) { return kCaps[static_cast<std::size_t>(f)]; }

}  // namespace brevanto::codecs
