// The stored names of the gradient styles, for the records that write and read them.
#pragma once

#include <array>
#include <string_view>

#include "base/record.hpp"
#include "doc/effects/gradient_style.hpp"

template <>
struct brevanto::record::EnumInfo<brevanto::effects::GradientStyle> {
  static constexpr std::string_view type_name = "GradientStyle";
  static constexpr std::array<EnumEntry, 5> entries{{
      {"Linear", ""},
      {"Radial", ""},
      {"Angle", ""},
      {"Reflected", ""},
      {"Diamond", ""},
  }};
};
