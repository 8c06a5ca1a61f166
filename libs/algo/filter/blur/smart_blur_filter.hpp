// Smart Blur: the kind's settings (filter_kinds::SmartBlur) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in smart_blur_filter.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct SmartBlur {
  float radius = 0.0f;
  float threshold = 0.0f;
  BlurQuality quality{};
  SmartBlurMode mode{};
  bool operator==(const SmartBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("radius", self.radius);
    v("threshold", self.threshold);
    v("quality", self.quality);
    v("mode", self.mode);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(SmartBlurCmd, SmartBlur, "filter.blur.smartBlur", "Smart Blur…", kBlur)
  double radius = 3, threshold = 25;
  std::string quality, mode;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "radius", .min = 0.1, .max = 100}, self.radius)
        .opt(Param{.key = "threshold", .min = 0.1, .max = 100}, self.threshold)
        .opt(Param{.key = "quality", .words = "high|medium|low"}, self.quality)
        .opt(Param{.key = "mode", .words = "normal|edgeOnly|overlayEdge"}, self.mode);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
