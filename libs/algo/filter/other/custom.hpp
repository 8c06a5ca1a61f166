// Custom: the kind's settings (filter_kinds::Custom) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in custom.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Custom {
  std::vector<float> kernel{};
  float scale = 0.0f;
  float offset = 0.0f;
  bool operator==(const Custom&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("kernel", self.kernel);
    v("scale", self.scale);
    v("offset", self.offset);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(CustomCmd, Custom, "filter.other.custom", "Custom…", kOther)
  json::Value kernel;
  double scale = 1, offset = 0;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(json_key("kernel", "int[25]"), self.kernel)
        .opt(Param{.key = "scale", .min = 1, .max = 9999}, self.scale)
        .opt(Param{.key = "offset", .min = -9999, .max = 9999}, self.offset);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
