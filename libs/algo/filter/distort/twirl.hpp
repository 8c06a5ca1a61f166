// Twirl: the kind's settings (filter_kinds::Twirl) and the parameter records of the commands that
// run it. Its halo, tile routine and descriptor are in twirl.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Twirl {
  float angle = 0.0f;
  bool operator==(const Twirl&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("angle", self.angle);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct TwirlCmd {
  static constexpr std::string_view kId = "filter.distort.twirl";
  static constexpr std::string_view kLabel = "Twirl…";
  static constexpr const auto& kMenu = kDistort;
  static constexpr Param kAngle{.key = "angle", .min = -999, .max = 999};
  float angle = 50.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAngle, self.angle);
  }
  fk::Twirl settings() const { return fk::Twirl{clamp(angle, kAngle)}; }
};

}  // namespace filters::records

}  // namespace brevanto
