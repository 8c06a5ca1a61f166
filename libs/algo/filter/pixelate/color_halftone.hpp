// Color Halftone: the kind's settings (filter_kinds::ColorHalftone) and the parameter records of
// the commands that run it. Its halo, tile routine and descriptor are in color_halftone.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct ColorHalftone {
  float maxRadius = 0.0f;
  std::array<float, 4> angles{};
  bool operator==(const ColorHalftone&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("maxRadius", self.maxRadius);
    v("angles", self.angles);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(ColorHalftoneCmd, ColorHalftone, "filter.pixelate.colorHalftone", "Color Halftone…", kPixelate)
  double maxRadius = 8, channel1 = 108, channel2 = 162, channel3 = 90, channel4 = 45;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "maxRadius", .min = 4, .max = 127}, self.maxRadius)
        .opt(Param{.key = "channel1", .min = -360, .max = 360}, self.channel1)
        .opt(Param{.key = "channel2", .min = -360, .max = 360}, self.channel2)
        .opt(Param{.key = "channel3", .min = -360, .max = 360}, self.channel3)
        .opt(Param{.key = "channel4", .min = -360, .max = 360}, self.channel4);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
