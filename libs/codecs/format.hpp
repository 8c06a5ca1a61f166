// The flat image formats the codec layer knows: their names, extensions, signatures and
// what each format's writer can hold. Pure functions; no state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/enum_table.hpp"

namespace brevanto::codecs {

enum class ChannelLayout : std::uint8_t { Gray, GrayA, Rgb, Rgba, Cmyk, CmykA };
enum class SampleType : std::uint8_t { U8, U16, F16, F32 };

// The fifteen flat formats, in their fixed order. The printed name (record name) appears
// in error messages, the display name (record label) in warnings.
enum class Format : std::uint8_t {
  Png, Jpeg, Tiff, WebP, Gif, Bmp, Tga, Ico, Pnm, Qoi, OpenExr, Hdr, Avif, Heif, Fits,
};
inline constexpr std::size_t kFormatCount = 15;

std::string_view printed_name(Format f);
std::string_view display_name(Format f);
std::string_view printed_name(ChannelLayout l);
std::string_view printed_name(SampleType s);

// What a format's writer stores and which metadata the format can carry.
struct Caps {
  std::span<const SampleType> samples;  // first element: the fallback of the fidelity plan
  std::span<const ChannelLayout> layouts;
  bool decode = false;
  bool encode = false;
  bool alpha = false;
  bool icc = false;
  bool exif = false;
  bool xmp = false;
  bool resolution = false;
  bool text = false;
  bool animation = false;
  bool lossy = false;
};

// The format of a bare extension or of a file name or path (the text after the last '.',
// '/' or '\', ASCII letters lower-cased); none when the extension is not known.
std::optional<Format> from_extension(std::string_view name);
// The format recognised from the leading bytes (and, for Targa, the trailing 18 bytes).
std::optional<Format> detect(std::span<const std::uint8_t> bytes);
// Brand tests on an ISO base-media "ftyp" box at the start of the bytes.
bool is_avif_ftyp(std::span<const std::uint8_t> bytes);
bool is_heif_ftyp(std::span<const std::uint8_t> bytes);
const Caps& caps(Format f);

}  // namespace brevanto::codecs

namespace brevanto::record {
template <>
struct EnumInfo<codecs::Format> {
  static constexpr std::string_view type_name = "Format";
  static constexpr std::array<EnumEntry, 15> entries{{
      {"Png", "PNG"}, {"Jpeg", "JPEG"}, {"Tiff", "TIFF"}, {"WebP", "WebP"}, {"Gif", "GIF"},
      {"Bmp", "BMP"}, {"Tga", "TGA"}, {"Ico", "ICO"}, {"Pnm", "Netpbm"}, {"Qoi", "QOI"},
      {"OpenExr", "OpenEXR"}, {"Hdr", "Radiance HDR"}, {"Avif", "AVIF"}, {"Heif", "HEIF"},
      {"Fits", "FITS"},
  }};
};
template <>
struct EnumInfo<codecs::ChannelLayout> {
  static constexpr std::string_view type_name = "ChannelLayout";
  static constexpr std::array<EnumEntry, 6> entries{{
      {"Gray", ""}, {"GrayA", ""}, {"Rgb", ""}, {"Rgba", ""}, {"Cmyk", ""}, {"CmykA", ""},
  }};
};
template <>
struct EnumInfo<codecs::SampleType> {
  static constexpr std::string_view type_name = "SampleType";
  static constexpr std::array<EnumEntry, 4> entries{{{"U8", ""}, {"U16", ""}, {"F16", ""}, {"F32", ""}}};
};
}  // namespace brevanto::record
