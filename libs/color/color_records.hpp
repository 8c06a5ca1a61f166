// Writing and reading the stored forms of the colour model: the stored names and labels of
// colour modes and sample types. PixelFormat's and Color's serialize/deserialize members
// are declared in color/color.hpp without the JSON module and defined in color.cpp.
#pragma once

#include <array>
#include <string_view>

#include "base/record.hpp"
#include "color/color.hpp"

template <>
struct brevanto::record::EnumInfo<brevanto::ColorMode> {
  static constexpr std::string_view type_name = "ColorMode";
  static constexpr std::array<EnumEntry, 8> entries{{
      {"Bitmap", "Bitmap"},
      {"Grayscale", "Grayscale"},
      {"Indexed", "Indexed Color"},
      {"Rgb", "RGB Color"},
      {"Cmyk", "CMYK Color"},
      {"Lab", "Lab Color"},
      {"Multichannel", "Multichannel"},
      {"Duotone", "Duotone"},
  }};
};

template <>
struct brevanto::record::EnumInfo<brevanto::SampleType> {
  static constexpr std::string_view type_name = "SampleType";
  static constexpr std::array<EnumEntry, 3> entries{{
      {"U8", "8 Bits/Channel"},
      {"U16", "16 Bits/Channel"},
      {"F32", "32 Bits/Channel"},
  }};
};
