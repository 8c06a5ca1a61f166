// Polar Coordinates: the kind's settings (filter_kinds::PolarCoordinates) and the parameter
// records of the commands that run it. Its halo, tile routine and descriptor are in
// polar_coordinates.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct PolarCoordinates {
  PolarMode mode{};
  bool operator==(const PolarCoordinates&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("mode", self.mode);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct PolarCoordinatesCmd {
  static constexpr std::string_view kId = "filter.distort.polarCoordinates";
  static constexpr std::string_view kLabel = "Polar Coordinates…";
  static constexpr const auto& kMenu = kDistort;
  static constexpr Param kMode{.key = "mode", .words = "rectangularToPolar|polarToRectangular",
                               .fallback = "rectangularToPolar"};
  std::string mode;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kMode, self.mode);
  }
  fk::PolarCoordinates settings() const {
    return fk::PolarCoordinates{mode == "polarToRectangular" ? PolarMode::PolarToRectangular
                                                             : PolarMode::RectangularToPolar};
  }
};

}  // namespace filters::records

}  // namespace brevanto
