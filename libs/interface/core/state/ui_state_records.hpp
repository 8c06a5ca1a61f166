// The stored names of the interface state's enumerations.
#pragma once

#include <array>
#include <string_view>

#include "base/enum_table.hpp"
#include "interface/core/ui_state.hpp"

namespace brevanto::record {

// The names stand in enumerator order, their only link to the values. A session whose made is
// absent is written with null, so no third name is needed for that case.
template <>
struct EnumInfo<interface::MadeLayer> {
  static constexpr std::string_view type_name = "MadeLayer";
  static constexpr std::array<EnumEntry, 2> entries{{{"copy", ""}, {"place", ""}}};
};
template <>
struct EnumInfo<interface::TransformMode> {
  static constexpr std::string_view type_name = "TransformMode";
  static constexpr std::array<EnumEntry, 4> entries{
      {{"free", ""}, {"skew", ""}, {"distort", ""}, {"perspective", ""}}};
};
// Capitalised, unlike the two tables above. A kind added to DialogKind needs its entry at the same
// position and a larger array size.
template <>
struct EnumInfo<interface::DialogKind> {
  static constexpr std::string_view type_name = "DialogKind";
  static constexpr std::array<EnumEntry, 5> entries{{{"NewDocument", ""},
                                                     {"About", ""},
                                                     {"Command", ""},
                                                     {"Error", ""},
                                                     {"LayerStyle", ""}}};
};

}  // namespace brevanto::record
