// Emboss: the kind's settings (filter_kinds::Emboss) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in emboss.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Emboss {
  float angle = 0.0f;
  float height = 0.0f;
  float amount = 0.0f;
  bool operator==(const Emboss&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("angle", self.angle);
    v("height", self.height);
    v("amount", self.amount);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct EmbossCmd {
  static constexpr std::string_view kId = "filter.stylize.emboss";
  static constexpr std::string_view kLabel = "Emboss…";
  static constexpr const auto& kMenu = kStylize;
  static constexpr Param kAngle{.key = "angle", .min = -180, .max = 180};
  static constexpr Param kHeight{.key = "height", .min = 1, .max = 100, .length = true};
  static constexpr Param kAmount{.key = "amount", .min = 1, .max = 500};
  float angle = 135.0f;
  float height = 3.0f;
  float amount = 100.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAngle, self.angle).opt(kHeight, self.height).opt(kAmount, self.amount);
  }
  // The angle is not clamped: only validation bounds it.
  fk::Emboss settings() const {
    return fk::Emboss{angle, clamp(height, kHeight), clamp(amount, kAmount)};
  }
};

}  // namespace filters::records

}  // namespace brevanto
