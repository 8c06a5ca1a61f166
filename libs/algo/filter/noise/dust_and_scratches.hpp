// Dust & Scratches: the kind's settings (filter_kinds::DustAndScratches) and the parameter records
// of the commands that run it. Its halo, tile routine and descriptor are in
// dust_and_scratches.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct DustAndScratches {
  float radius = 0.0f;
  float threshold = 0.0f;
  bool operator==(const DustAndScratches&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("radius", self.radius);
    v("threshold", self.threshold);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct DustAndScratchesCmd {
  static constexpr std::string_view kId = "filter.noise.dustAndScratches";
  static constexpr std::string_view kLabel = "Dust & Scratches…";
  static constexpr const auto& kMenu = kNoise;
  static constexpr Param kRadius{.key = "radius", .min = 1, .max = 500, .length = true};
  static constexpr Param kThreshold{.key = "threshold", .min = 0, .max = 255};
  float radius = 1.0f;
  float threshold = 0.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius).opt(kThreshold, self.threshold);
  }
  fk::DustAndScratches settings() const {
    return fk::DustAndScratches{clamp(radius, kRadius), clamp(threshold, kThreshold)};
  }
};

}  // namespace filters::records

}  // namespace brevanto
