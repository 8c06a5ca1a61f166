// Writing and reading the stored forms of adjustments: the stored names of the tone
// spaces, and the debug texts of the shared records. The records' serialize/deserialize members are declared in
// doc/adjust/adjustment.hpp without the JSON module and defined in adjustment.cpp.
#pragma once

#include <array>
#include <string>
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

namespace brevanto::adjust {
// "LevelsChannel { in_black: 0.0, ... }", "HueRange { hue: 0.0, ... }".
void append_debug(std::string& out, const LevelsChannel& c);
void append_debug(std::string& out, const HueRange& h);
}  // namespace brevanto::adjust
