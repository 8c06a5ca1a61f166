// Box Blur: the kind's settings (filter_kinds::BoxBlur) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in box_blur.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct BoxBlur {
  float radius = 0.0f;
  bool operator==(const BoxBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("radius", self.radius);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct BoxBlurCmd {
  static constexpr std::string_view kId = "filter.blur.boxBlur";
  static constexpr std::string_view kLabel = "Box Blur…";
  static constexpr const auto& kMenu = kBlur;
  static constexpr Param kRadius{.key = "radius", .min = 1, .max = 2000, .length = true};
  float radius = 1.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius);
  }
  fk::BoxBlur settings() const { return fk::BoxBlur{clamp(radius, kRadius)}; }
};

}  // namespace filters::records

}  // namespace brevanto
