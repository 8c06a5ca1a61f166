// Surface Blur: the kind's settings (filter_kinds::SurfaceBlur) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in surface_blur.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct SurfaceBlur {
  float radius = 0.0f;
  float threshold = 0.0f;
  bool operator==(const SurfaceBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("radius", self.radius);
    v("threshold", self.threshold);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct SurfaceBlurCmd {
  static constexpr std::string_view kId = "filter.blur.surfaceBlur";
  static constexpr std::string_view kLabel = "Surface Blur…";
  static constexpr const auto& kMenu = kBlur;
  static constexpr Param kRadius{.key = "radius", .min = 1, .max = 100, .length = true};
  static constexpr Param kThreshold{.key = "threshold", .min = 2, .max = 255};
  float radius = 5.0f;
  float threshold = 15.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius).opt(kThreshold, self.threshold);
  }
  fk::SurfaceBlur settings() const {
    return fk::SurfaceBlur{clamp(radius, kRadius), clamp(threshold, kThreshold)};
  }
};

struct DespeckleCmd : Fixed<kDespeckleId, kDespeckleLabel, kNoise> {
  fk::SurfaceBlur settings() const { return fk::SurfaceBlur{2.0f, 12.0f}; }
};

}  // namespace filters::records

}  // namespace brevanto
