// ZigZag: the kind's settings (filter_kinds::ZigZag) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in zigzag.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct ZigZag {
  float amount = 0.0f;
  float ridges = 0.0f;
  ZigZagStyle style{};
  bool operator==(const ZigZag&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("amount", self.amount);
    v("ridges", self.ridges);
    v("style", self.style);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(ZigZagCmd, ZigZag, "filter.distort.zigZag", "ZigZag…", kDistort)
  double amount = 10, ridges = 5;
  std::string style;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "amount", .min = -100, .max = 100}, self.amount)
        .opt(Param{.key = "ridges", .min = 0, .max = 20}, self.ridges)
        .opt(Param{.key = "style", .words = "pondRipples|outFromCenter|aroundCenter", .fallback = "pondRipples"},
             self.style);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
