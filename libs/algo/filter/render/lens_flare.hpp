// Lens Flare: the kind's settings (filter_kinds::LensFlare) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in lens_flare.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct LensFlare {
  float brightness = 0.0f;
  float centerX = 0.0f;
  float centerY = 0.0f;
  LensType lens{};
  bool operator==(const LensFlare&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("brightness", self.brightness);
    v("centerX", self.centerX);
    v("centerY", self.centerY);
    v("lens", self.lens);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(LensFlareCmd, LensFlare, "filter.render.lensFlare", "Lens Flare…", kRender)
  double brightness = 100, centerX = 0.5, centerY = 0.5;
  std::string lens;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "brightness", .min = 10, .max = 300}, self.brightness)
        .opt(Param{.key = "centerX", .min = 0, .max = 1}, self.centerX)
        .opt(Param{.key = "centerY", .min = 0, .max = 1}, self.centerY)
        .opt(Param{.key = "lens", .words = "zoom|prime35|prime105|moviePrime", .fallback = "zoom"}, self.lens);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
