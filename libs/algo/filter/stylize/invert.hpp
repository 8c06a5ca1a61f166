// Invert: the kind's settings (filter_kinds::Invert) and the parameter records of the commands
// that run it (none yet). Its halo, tile routine and descriptor are in invert.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Invert {
  bool operator==(const Invert&) const = default;
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

}  // namespace filter_kinds

}  // namespace brevanto
