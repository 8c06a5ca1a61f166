// The stored names of the slice enumerations, for the files that write or read slices.
#pragma once

#include <array>
#include <string_view>

#include "base/record.hpp"
#include "doc/annex/slices.hpp"

template <>
struct brevanto::record::EnumInfo<brevanto::slices::SliceOrigin> {
  static constexpr std::string_view type_name = "SliceOrigin";
  static constexpr std::array<EnumEntry, 3> entries{{{"auto", ""}, {"layer", ""}, {"user", ""}}};
};

template <>
struct brevanto::record::EnumInfo<brevanto::slices::SliceKind> {
  static constexpr std::string_view type_name = "SliceKind";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"image", ""}, {"noImage", ""}, {"table", ""}}};
};
