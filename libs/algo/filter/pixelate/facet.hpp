// Facet: the kind's settings (filter_kinds::Facet) and the parameter records of the commands that
// run it. Its halo, tile routine and descriptor are in facet.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Facet {
  bool operator==(const Facet&) const = default;
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(FacetCmd, Facet, "filter.pixelate.facet", "Facet", kPixelate)
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

}  // namespace filters::ext_records

}  // namespace brevanto
