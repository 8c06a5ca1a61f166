// Desaturate: the kind's settings (filter_kinds::Desaturate) and the parameter records of the
// commands that run it (none yet). Its halo, tile routine and descriptor are in desaturate.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Desaturate {
  bool operator==(const Desaturate&) const = default;
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

}  // namespace filter_kinds

}  // namespace brevanto
