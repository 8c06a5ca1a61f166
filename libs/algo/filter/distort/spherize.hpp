// Spherize: the kind's settings (filter_kinds::Spherize) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in spherize.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Spherize {
  float amount = 0.0f;
  SpherizeMode mode{};
  bool operator==(const Spherize&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("amount", self.amount);
    v("mode", self.mode);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct SpherizeCmd {
  static constexpr std::string_view kId = "filter.distort.spherize";
  static constexpr std::string_view kLabel = "Spherize…";
  static constexpr const auto& kMenu = kDistort;
  static constexpr Param kAmount{.key = "amount", .min = -100, .max = 100};
  static constexpr Param kMode{.key = "mode", .words = "normal|horizontalOnly|verticalOnly",
                               .fallback = "normal"};
  float amount = 100.0f;
  std::string mode;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount).opt(kMode, self.mode);
  }
  fk::Spherize settings() const {
    const SpherizeMode m = mode == "horizontalOnly" ? SpherizeMode::HorizontalOnly
                           : mode == "verticalOnly" ? SpherizeMode::VerticalOnly
                                                    : SpherizeMode::Normal;
    return fk::Spherize{clamp(amount, kAmount), m};
  }
};

}  // namespace filters::records

}  // namespace brevanto
