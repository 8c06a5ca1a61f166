// Solarize: the kind's settings (filter_kinds::Solarize) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in solarize.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Solarize {
  bool operator==(const Solarize&) const = default;
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

}  // namespace filter_kinds

namespace filters::records {

struct SolarizeCmd : Fixed<kSolarizeId, kSolarizeLabel, kStylize> {
  static constexpr bool kPreset = false;
  fk::Solarize settings() const { return fk::Solarize{}; }
};

}  // namespace filters::records

}  // namespace brevanto
