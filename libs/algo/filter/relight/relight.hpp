// Relight: the kind's settings (filter_kinds::Relight) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in relight.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Relight {
  float angle = 0.0f;
  float elevation = 0.0f;
  float intensity = 0.0f;
  float ambient = 0.0f;
  float warmth = 0.0f;
  float softness = 0.0f;
  bool operator==(const Relight&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("angle", self.angle);
    v("elevation", self.elevation);
    v("intensity", self.intensity);
    v("ambient", self.ambient);
    v("warmth", self.warmth);
    v("softness", self.softness);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(RelightCmd, Relight, "filter.render.relight", "Relight…", kRender)
  // Its row checks every number against its range before the runner (filters_ext::run_relight)
  // and refuses a locked layer in its enable test (filters_ext::relight_enabled).
  static constexpr bool kChecksItsNumbers = true;
  double angle = 45, elevation = 40, intensity = 40, ambient = 55, warmth = 0, softness = 25;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "angle", .min = -180, .max = 180}, self.angle)
        .opt(Param{.key = "elevation", .min = 0, .max = 90}, self.elevation)
        .opt(Param{.key = "intensity", .min = 0, .max = 100}, self.intensity)
        .opt(Param{.key = "ambient", .min = 0, .max = 100}, self.ambient)
        .opt(Param{.key = "warmth", .min = -100, .max = 100}, self.warmth)
        .opt(Param{.key = "softness", .min = 1, .max = 100}, self.softness);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
