// Smart Sharpen: the kind's settings (filter_kinds::SmartSharpen) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in smart_sharpen.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct SmartSharpen {
  float amount = 0.0f;
  float radius = 0.0f;
  float reduceNoise = 0.0f;
  bool operator==(const SmartSharpen&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("amount", self.amount);
    v("radius", self.radius);
    v("reduceNoise", self.reduceNoise);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct SmartSharpenCmd {
  static constexpr std::string_view kId = "filter.sharpen.smartSharpen";
  static constexpr std::string_view kLabel = "Smart Sharpen…";
  static constexpr const auto& kMenu = kSharpen;
  static constexpr Param kAmount{.key = "amount", .min = 1, .max = 500};
  static constexpr Param kRadius{.key = "radius", .min = 0.1, .max = 64, .length = true};
  static constexpr Param kReduceNoise{.key = "reduceNoise", .min = 0, .max = 100};
  float amount = 100.0f;
  float radius = 1.0f;
  float reduceNoise = 10.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount).opt(kRadius, self.radius).opt(kReduceNoise, self.reduceNoise);
  }
  fk::SmartSharpen settings() const {
    return fk::SmartSharpen{clamp(amount, kAmount), clamp(radius, kRadius),
                            clamp(reduceNoise, kReduceNoise)};
  }
};

}  // namespace filters::records

}  // namespace brevanto
