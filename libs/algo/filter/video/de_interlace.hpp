// De-Interlace: the kind's settings (filter_kinds::DeInterlace) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in de_interlace.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct DeInterlace {
  bool eliminateEven = false;
  bool interpolate = false;
  bool operator==(const DeInterlace&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("eliminateEven", self.eliminateEven);
    v("interpolate", self.interpolate);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(DeInterlaceCmd, DeInterlace, "filter.video.deInterlace", "De-Interlace…", kVideo)
  std::string eliminate, createBy;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "eliminate", .words = "oddFields|evenFields", .fallback = "oddFields"}, self.eliminate)
        .opt(Param{.key = "createBy", .words = "interpolation|duplication", .fallback = "interpolation"},
             self.createBy);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
