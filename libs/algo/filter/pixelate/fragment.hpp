// Fragment: the kind's settings (filter_kinds::Fragment) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in fragment.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Fragment {
  bool operator==(const Fragment&) const = default;
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(FragmentCmd, Fragment, "filter.pixelate.fragment", "Fragment", kPixelate)
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

}  // namespace filters::ext_records

}  // namespace brevanto
