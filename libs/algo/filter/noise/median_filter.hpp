// Median: the kind's settings (filter_kinds::Median) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in median_filter.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Median {
  float radius = 0.0f;
  bool operator==(const Median&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("radius", self.radius);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct MedianCmd {
  static constexpr std::string_view kId = "filter.noise.median";
  static constexpr std::string_view kLabel = "Median…";
  static constexpr const auto& kMenu = kNoise;
  static constexpr Param kRadius{.key = "radius", .min = 1, .max = 500, .length = true};
  float radius = 1.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius);
  }
  fk::Median settings() const { return fk::Median{clamp(radius, kRadius)}; }
};

}  // namespace filters::records

}  // namespace brevanto
