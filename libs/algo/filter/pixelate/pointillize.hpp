// Pointillize: the kind's settings (filter_kinds::Pointillize) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in pointillize.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Pointillize {
  float cellSize = 0.0f;
  std::uint32_t seed = 0;
  std::array<float, 4> background{};
  bool operator==(const Pointillize&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("cellSize", self.cellSize);
    v("seed", self.seed);
    v("background", self.background);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(PointillizeCmd, Pointillize, "filter.pixelate.pointillize", "Pointillize…", kPixelate)
  // Paints with the session's colours unless the parameters give them: the runner puts them
  // into the parameters (filters::inject_colours), so a smart filter keeps the colours it ran with.
  static constexpr bool kToolColours = true;
  double cellSize = 5;
  ExtSeed seed;
  json::Value background;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "cellSize", .min = 3, .max = 300}, self.cellSize)
        .opt("seed", self.seed)
        .opt(Param{.key = "background",
                   .takes = record::json_type::string | record::json_type::sequence},
             self.background);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
