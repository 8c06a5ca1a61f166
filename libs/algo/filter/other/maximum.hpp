// Maximum: the kind's settings (filter_kinds::Maximum) and the parameter record that its
// command and Minimum's share (MinMaxCmd<true> and MinMaxCmd<false>). Its halo, tile routine and descriptor are in maximum.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"
#include "algo/filter/other/minimum.hpp"

namespace brevanto {

namespace filter_kinds {

struct Maximum {
  float radius = 0.0f;
  Preserve preserve{};
  bool operator==(const Maximum&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("radius", self.radius);
    v("preserve", self.preserve);
  }
};

}  // namespace filter_kinds

namespace filters::records {

// Minimum and Maximum share their record; the kind decides the settings.
template <bool Max>
struct MinMaxCmd {
  static constexpr std::string_view kId = Max ? "filter.other.maximum" : "filter.other.minimum";
  static constexpr std::string_view kLabel = Max ? "Maximum…" : "Minimum…";
  static constexpr const auto& kMenu = kOther;
  static constexpr Param kRadius{.key = "radius", .min = 0.2, .max = 500, .length = true};
  static constexpr Param kPreserve{.key = "preserve", .words = "squareness|roundness"};
  float radius = 1.0f;
  std::string preserve;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius).opt(kPreserve, self.preserve);
  }
  auto settings() const {
    const Preserve p = preserve == "roundness" ? Preserve::Roundness : Preserve::Squareness;
    if constexpr (Max) return fk::Maximum{clamp(radius, kRadius), p};
    else return fk::Minimum{clamp(radius, kRadius), p};
  }
};

}  // namespace filters::records

}  // namespace brevanto
