// Crystallize: the kind's settings (filter_kinds::Crystallize) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in crystallize.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Crystallize {
  float cellSize = 0.0f;
  std::uint32_t seed = 0;
  bool operator==(const Crystallize&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("cellSize", self.cellSize);
    v("seed", self.seed);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(CrystallizeCmd, Crystallize, "filter.pixelate.crystallize", "Crystallize…", kPixelate)
  double cellSize = 10;
  ExtSeed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "cellSize", .min = 3, .max = 300}, self.cellSize).opt("seed", self.seed);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
