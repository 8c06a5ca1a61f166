// Shape Blur: the kind's settings (filter_kinds::ShapeBlur) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in shape_blur_filter.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct ShapeBlur {
  float radius = 0.0f;
  BlurShape shape{};
  bool operator==(const ShapeBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("radius", self.radius);
    v("shape", self.shape);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(ShapeBlurCmd, ShapeBlur, "filter.blur.shapeBlur", "Shape Blur…", kBlur)
  double radius = 10;
  std::string shape;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "radius", .min = 5, .max = 1000}, self.radius)
        .opt(Param{.key = "shape", .words = "circle|ring|square|diamond|triangle|hexagon|star|heart|cross"}, self.shape);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
