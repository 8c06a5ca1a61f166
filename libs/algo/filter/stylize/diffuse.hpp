// Diffuse: the kind's settings (filter_kinds::Diffuse) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in diffuse.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Diffuse {
  DiffuseMode mode{};
  std::uint32_t seed = 0;
  bool operator==(const Diffuse&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("mode", self.mode);
    v("seed", self.seed);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(DiffuseCmd, Diffuse, "filter.stylize.diffuse", "Diffuse…", kStylize)
  std::string mode;
  ExtSeed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "mode", .words = "normal|darkenOnly|lightenOnly|anisotropic", .fallback = "normal"}, self.mode)
        .opt("seed", self.seed);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
