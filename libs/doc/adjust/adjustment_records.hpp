// Writing and reading the stored forms of adjustments: the stored names of the tone
// spaces. The records' serialize/deserialize members are declared in
// doc/adjust/adjustment.hpp without the JSON module and defined in adjustment.cpp.
#pragma once

#include <array>
#include <string_view>

#include "base/record.hpp"
#include "doc/adjust/adjustment.hpp"

namespace brevanto::record {
template <>
struct EnumInfo<adjust::ToneSpace> {
  static constexpr std::string_view type_name = "ToneSpace";
  static constexpr std::array<EnumEntry, 3> entries{{{"Rgb", "RGB"}, {"Cmyk", "CMYK"}, {"Lab", "Lab"}}};
};
}  // namespace brevanto::record
