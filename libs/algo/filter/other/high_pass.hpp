// High Pass: the kind's settings (filter_kinds::HighPass) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in high_pass.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct HighPass {
  float radius = 0.0f;
  bool operator==(const HighPass&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("radius", self.radius);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct HighPassCmd {
  static constexpr std::string_view kId = "filter.other.highPass";
  static constexpr std::string_view kLabel = "High Pass…";
  static constexpr const auto& kMenu = kOther;
  static constexpr Param kRadius{.key = "radius", .min = 0.1, .max = 1000, .length = true};
  float radius = 10.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius);
  }
  fk::HighPass settings() const { return fk::HighPass{clamp(radius, kRadius)}; }
};

}  // namespace filters::records

}  // namespace brevanto
