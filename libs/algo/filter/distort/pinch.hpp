// Pinch: the kind's settings (filter_kinds::Pinch) and the parameter records of the commands that
// run it. Its halo, tile routine and descriptor are in pinch.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Pinch {
  float amount = 0.0f;
  bool operator==(const Pinch&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("amount", self.amount);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct PinchCmd {
  static constexpr std::string_view kId = "filter.distort.pinch";
  static constexpr std::string_view kLabel = "Pinch…";
  static constexpr const auto& kMenu = kDistort;
  static constexpr Param kAmount{.key = "amount", .min = -100, .max = 100};
  float amount = 50.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount);
  }
  fk::Pinch settings() const { return fk::Pinch{clamp(amount, kAmount)}; }
};

}  // namespace filters::records

}  // namespace brevanto
