// Writing and reading the stored forms of warps: the stored names of the warp styles and
// the reader of a stored style. Warp's serialize/deserialize members are declared in
// geom/warp.hpp without the JSON module and defined in warp.cpp.
#pragma once

#include <array>
#include <string_view>

#include "base/record.hpp"
#include "geom/warp.hpp"

namespace brevanto {

// Reads a stored style: its identifier exactly (case-sensitive) or {"identifier": null}.
// Other kinds of value are refused as "expected variant identifier".
record::Result<WarpStyle> read_warp_style(const json::Value& v);

}  // namespace brevanto

template <>
struct brevanto::record::EnumInfo<brevanto::WarpStyle> {
  static constexpr std::string_view type_name = "WarpStyle";
  static constexpr std::array<EnumEntry, 17> entries{{
      {"none", ""},
      {"custom", ""},
      {"arc", ""},
      {"arcLower", ""},
      {"arcUpper", ""},
      {"arch", ""},
      {"bulge", ""},
      {"shellLower", ""},
      {"shellUpper", ""},
      {"flag", ""},
      {"wave", ""},
      {"fish", ""},
      {"rise", ""},
      {"fisheye", ""},
      {"inflate", ""},
      {"squeeze", ""},
      {"twist", ""},
  }};
};
