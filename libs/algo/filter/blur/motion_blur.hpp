// Motion Blur: the kind's settings (filter_kinds::MotionBlur) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in motion_blur.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct MotionBlur {
  float angle = 0.0f;
  float distance = 0.0f;
  bool operator==(const MotionBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("angle", self.angle);
    v("distance", self.distance);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct MotionBlurCmd {
  static constexpr std::string_view kId = "filter.blur.motionBlur";
  static constexpr std::string_view kLabel = "Motion Blur…";
  static constexpr const auto& kMenu = kBlur;
  static constexpr Param kAngle{.key = "angle", .min = -360, .max = 360};
  static constexpr Param kDistance{.key = "distance", .min = 1, .max = 2000, .length = true};
  float angle = 0.0f;
  float distance = 10.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAngle, self.angle).opt(kDistance, self.distance);
  }
  // The angle is not clamped: only validation bounds it.
  fk::MotionBlur settings() const { return fk::MotionBlur{angle, clamp(distance, kDistance)}; }
};

}  // namespace filters::records

}  // namespace brevanto
