// Wind: the kind's settings (filter_kinds::Wind) and the parameter records of the commands that
// run it. Its halo, tile routine and descriptor are in wind.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Wind {
  WindMethod method{};
  bool fromRight = false;
  std::uint32_t seed = 0;
  bool operator==(const Wind&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("method", self.method);
    v("fromRight", self.fromRight);
    v("seed", self.seed);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(WindCmd, Wind, "filter.stylize.wind", "Wind…", kStylize)
  std::string method, direction;
  ExtSeed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "method", .words = "wind|blast|stagger", .fallback = "wind"}, self.method)
        .opt(Param{.key = "direction", .words = "fromRight|fromLeft", .fallback = "fromRight"}, self.direction)
        .opt("seed", self.seed);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
