// Minimum: the kind's settings (filter_kinds::Minimum); the record its command shares with
// Maximum's is in maximum.hpp. Its halo, tile routine and descriptor are in minimum.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Minimum {
  float radius = 0.0f;
  Preserve preserve{};
  bool operator==(const Minimum&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("radius", self.radius);
    v("preserve", self.preserve);
  }
};

}  // namespace filter_kinds

}  // namespace brevanto
