// Ripple: the kind's settings (filter_kinds::Ripple) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in ripple.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Ripple {
  float amount = 0.0f;
  RippleSize size{};
  bool operator==(const Ripple&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("amount", self.amount);
    v("size", self.size);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct RippleCmd {
  static constexpr std::string_view kId = "filter.distort.ripple";
  static constexpr std::string_view kLabel = "Ripple…";
  static constexpr const auto& kMenu = kDistort;
  static constexpr Param kAmount{.key = "amount", .min = -999, .max = 999};
  static constexpr Param kSize{.key = "size", .words = "small|medium|large", .fallback = "medium"};
  float amount = 100.0f;
  std::string size;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount).opt(kSize, self.size);
  }
  fk::Ripple settings() const {
    const RippleSize s = size == "small"   ? RippleSize::Small
                         : size == "large" ? RippleSize::Large
                                           : RippleSize::Medium;
    return fk::Ripple{clamp(amount, kAmount), s};
  }
};

}  // namespace filters::records

}  // namespace brevanto
