// Spin Blur: the kind's settings (filter_kinds::SpinBlur) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in spin_blur.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct SpinBlur {
  std::vector<SpinPin> pins{};
  bool operator==(const SpinBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("pins", self.pins);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(SpinBlurCmd, SpinBlur, "filter.blurGallery.spinBlur", "Spin Blur…", kBlurGallery)
  double blurAngle = 15, centerX = 0.5, centerY = 0.5, radiusX = 0.3, radiusY = 0.3, angle = 0;
  json::Value pins;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "blurAngle", .min = 0, .max = 360}, self.blurAngle)
        .opt(Param{.key = "centerX", .min = 0, .max = 1}, self.centerX)
        .opt(Param{.key = "centerY", .min = 0, .max = 1}, self.centerY)
        .opt(Param{.key = "radiusX", .min = 0.01, .max = 1}, self.radiusX)
        .opt(Param{.key = "radiusY", .min = 0.01, .max = 1}, self.radiusY)
        .opt(Param{.key = "angle", .min = -180, .max = 180}, self.angle)
        .opt(Param{.key = "pins", .takes = record::json_type::sequence}, self.pins);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
