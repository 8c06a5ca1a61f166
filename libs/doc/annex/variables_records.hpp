// The stored names of the pixel-replacement settings, for the files that write or read
// variables.
#pragma once

#include <array>
#include <string_view>

#include "base/record.hpp"
#include "doc/annex/variables.hpp"

// Entries stand in the order of the enumerators, so an entry's position equals the enumerator's
// value: FillBounds has the value 1 and entries[1] is "fill". A new enumerator needs its entry at
// the same position.
template <>
struct brevanto::record::EnumInfo<brevanto::variables::PixelMethod> {
  static constexpr std::string_view type_name = "PixelMethod";
  static constexpr std::array<EnumEntry, 4> entries{
      {{"fit", ""}, {"fill", ""}, {"asIs", ""}, {"conform", ""}}};
};

// Row by row, three to a row: Center is row 1, column 1, so 1 * 3 + 1 = 4.
template <>
struct brevanto::record::EnumInfo<brevanto::variables::PixelAlign> {
  static constexpr std::string_view type_name = "PixelAlign";
  static constexpr std::array<EnumEntry, 9> entries{{
      {"topLeft", ""},
      {"topCenter", ""},
      {"topRight", ""},
      {"centerLeft", ""},
      {"center", ""},
      {"centerRight", ""},
      {"bottomLeft", ""},
      {"bottomCenter", ""},
      {"bottomRight", ""},
  }};
};
