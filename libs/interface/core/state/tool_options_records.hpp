// The stored names of the tool options' enumerations.
#pragma once

#include <array>
#include <string_view>

#include "base/enum_table.hpp"
#include "interface/core/state/tool_options.hpp"

namespace brevanto::record {

// An entry holds no enumerator, so its position is the only link to one: Inside is 0 and takes the
// first entry, Outside is 2 and takes the third. An enumerator inserted or moved in StrokeAlign
// needs the same change here, or values take a neighbour's name.
template <>
struct EnumInfo<interface::StrokeAlign> {
  static constexpr std::string_view type_name = "StrokeAlign";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"Inside", ""}, {"Center", ""}, {"Outside", ""}}};
};
template <>
struct EnumInfo<interface::StrokeCap> {
  static constexpr std::string_view type_name = "StrokeCap";
  static constexpr std::array<EnumEntry, 3> entries{{{"Butt", ""}, {"Round", ""}, {"Square", ""}}};
};
// Round also stands in the StrokeCap table; the two do not clash, since each table belongs to one
// enum type.
template <>
struct EnumInfo<interface::StrokeJoin> {
  static constexpr std::string_view type_name = "StrokeJoin";
  static constexpr std::array<EnumEntry, 3> entries{{{"Miter", ""}, {"Round", ""}, {"Bevel", ""}}};
};
// These names begin in lower case, unlike those of the stroke tables above: GoldenRatio is stored
// as goldenRatio.
template <>
struct EnumInfo<interface::CropOverlay> {
  static constexpr std::string_view type_name = "CropOverlay";
  static constexpr std::array<EnumEntry, 6> entries{{{"thirds", ""},
                                                     {"grid", ""},
                                                     {"diagonal", ""},
                                                     {"triangle", ""},
                                                     {"goldenRatio", ""},
                                                     {"goldenSpiral", ""}}};
};
template <>
struct EnumInfo<interface::OverlayShow> {
  static constexpr std::string_view type_name = "OverlayShow";
  static constexpr std::array<EnumEntry, 3> entries{{{"auto", ""}, {"always", ""}, {"never", ""}}};
};

}  // namespace brevanto::record
