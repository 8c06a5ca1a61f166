// Field Blur: the kind's settings (filter_kinds::FieldBlur) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in field_blur.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct FieldBlur {
  std::vector<FieldPin> pins{};
  bool operator==(const FieldBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("pins", self.pins);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(FieldBlurCmd, FieldBlur, "filter.blurGallery.fieldBlur", "Field Blur…", kBlurGallery)
  double blur = 15, centerX = 0.5, centerY = 0.5;
  json::Value pins;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "blur", .min = 0, .max = 500}, self.blur)
        .opt(Param{.key = "centerX", .min = 0, .max = 1}, self.centerX)
        .opt(Param{.key = "centerY", .min = 0, .max = 1}, self.centerY)
        .opt(Param{.key = "pins", .takes = record::json_type::sequence}, self.pins);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
