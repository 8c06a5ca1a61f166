// NTSC Colors: the kind's settings (filter_kinds::NtscColors) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in ntsc_colors.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct NtscColors {
  bool operator==(const NtscColors&) const = default;
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(NtscColorsCmd, NtscColors, "filter.video.ntscColors", "NTSC Colors", kVideo)
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

}  // namespace filters::ext_records

}  // namespace brevanto
