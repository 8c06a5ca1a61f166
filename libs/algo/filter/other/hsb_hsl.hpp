// HSB/HSL: the kind's settings (filter_kinds::HsbHsl) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in hsb_hsl.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct HsbHsl {
  HsbModel input{};
  HsbModel output{};
  bool operator==(const HsbHsl&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("input", self.input);
    v("output", self.output);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(HsbHslCmd, HsbHsl, "filter.other.hsbHsl", "HSB/HSL", kOther)
  std::string inputMode;
  Given<std::string> rowOrder;  // left out it differs from a text of no known word
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "inputMode", .words = "rgb|hsb|hsl"}, self.inputMode)
        .opt(Param{.key = "rowOrder", .words = "hsb|hsl|rgb"}, self.rowOrder);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
