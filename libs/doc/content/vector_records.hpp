// Writing and reading the stored forms of the vector records: the stored names of the path
// operations, fill rules, stroke alignments, line caps and line joins. The records'
// serialize/deserialize members are declared in doc/content/vector.hpp without the JSON
// module and defined in vector.cpp.
#pragma once

#include <array>
#include <string_view>

#include "base/record.hpp"
#include "doc/content/vector.hpp"

namespace brevanto {
namespace record {

template <>
struct EnumInfo<vector::PathOp> {
  static constexpr std::string_view type_name = "PathOp";
  static constexpr std::array<EnumEntry, 5> entries{
      {{"Combine", ""}, {"Subtract", ""}, {"Intersect", ""}, {"Exclude", ""}, {"Join", ""}}};
};
template <>
struct EnumInfo<vector::FillRule> {
  static constexpr std::string_view type_name = "FillRule";
  static constexpr std::array<EnumEntry, 2> entries{{{"NonZero", ""}, {"EvenOdd", ""}}};
};
template <>
struct EnumInfo<vector::StrokeAlign> {
  static constexpr std::string_view type_name = "StrokeAlign";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"Inside", ""}, {"Center", ""}, {"Outside", ""}}};
};
template <>
struct EnumInfo<vector::LineCap> {
  static constexpr std::string_view type_name = "LineCap";
  static constexpr std::array<EnumEntry, 3> entries{{{"Butt", ""}, {"Round", ""}, {"Square", ""}}};
};
template <>
struct EnumInfo<vector::LineJoin> {
  static constexpr std::string_view type_name = "LineJoin";
  static constexpr std::array<EnumEntry, 3> entries{{{"Miter", ""}, {"Round", ""}, {"Bevel", ""}}};
};

}  // namespace record
}  // namespace brevanto
