// The stored names of the symmetry modes, for the files that write or read them.
#pragma once

#include <array>
#include <string_view>

#include "base/enum_table.hpp"
#include "paint/symmetry/symmetry.hpp"

template <>
struct brevanto::record::EnumInfo<brevanto::paint::symmetry::SymmetryMode> {
  static constexpr std::string_view type_name = "SymmetryMode";
  static constexpr std::array<EnumEntry, 4> entries{{
      {"vertical", "Vertical"},
      {"horizontal", "Horizontal"},
      {"dual", "Dual"},
      {"diagonal", "Diagonal"},
  }};
};
