// Tilt-Shift: the kind's settings (filter_kinds::TiltShift) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in tilt_shift.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct TiltShift {
  float blur = 0.0f;
  float centerX = 0.0f;
  float centerY = 0.0f;
  float angle = 0.0f;
  float focus = 0.0f;
  float transition = 0.0f;
  bool operator==(const TiltShift&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("blur", self.blur);
    v("centerX", self.centerX);
    v("centerY", self.centerY);
    v("angle", self.angle);
    v("focus", self.focus);
    v("transition", self.transition);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(TiltShiftCmd, TiltShift, "filter.blurGallery.tiltShift", "Tilt-Shift…", kBlurGallery)
  double blur = 15, centerX = 0.5, centerY = 0.5, angle = 0, focus = 0.1, transition = 0.15;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "blur", .min = 0, .max = 500}, self.blur)
        .opt(Param{.key = "centerX", .min = 0, .max = 1}, self.centerX)
        .opt(Param{.key = "centerY", .min = 0, .max = 1}, self.centerY)
        .opt(Param{.key = "angle", .min = -90, .max = 90}, self.angle)
        .opt(Param{.key = "focus", .min = 0, .max = 1}, self.focus)
        .opt(Param{.key = "transition", .min = 0.01, .max = 1}, self.transition);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
