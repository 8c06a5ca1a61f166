// The shape of a gradient, shared by gradient fills and the gradients of layer effects.
// It belongs with the layer effects; it lives in its own header so that a fill can hold
// one without depending on the effect records.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/record.hpp"

namespace brevanto::effects {

// Stored as the variant name, matched exactly; indices 0 to 4 in this order.
enum class GradientStyle : std::uint8_t {
  Linear,
  Radial,
  Angle,
  Reflected,
  Diamond,
};

}  // namespace brevanto::effects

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
