// Iris Blur: the kind's settings (filter_kinds::IrisBlur) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in iris_blur.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct IrisBlur {
  std::vector<IrisPin> pins{};
  bool operator==(const IrisBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("pins", self.pins);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(IrisBlurCmd, IrisBlur, "filter.blurGallery.irisBlur", "Iris Blur…", kBlurGallery)
  double blur = 15, centerX = 0.5, centerY = 0.5, radiusX = 0.35, radiusY = 0.25, angle = 0, roundness = 0,
        feather = 0.5;
  json::Value pins;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "blur", .min = 0, .max = 500}, self.blur)
        .opt(Param{.key = "centerX", .min = 0, .max = 1}, self.centerX)
        .opt(Param{.key = "centerY", .min = 0, .max = 1}, self.centerY)
        .opt(Param{.key = "radiusX", .min = 0.01, .max = 1}, self.radiusX)
        .opt(Param{.key = "radiusY", .min = 0.01, .max = 1}, self.radiusY)
        .opt(Param{.key = "angle", .min = -180, .max = 180}, self.angle)
        .opt(Param{.key = "roundness", .min = 0, .max = 100}, self.roundness)
        .opt(Param{.key = "feather", .min = 0, .max = 0.99}, self.feather)
        .opt(Param{.key = "pins", .takes = record::json_type::sequence}, self.pins);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
