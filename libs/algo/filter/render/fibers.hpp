// Fibers: the kind's settings (filter_kinds::Fibers) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in fibers.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Fibers {
  float variance = 0.0f;
  float strength = 0.0f;
  std::uint32_t seed = 0;
  std::array<float, 4> foreground{};
  std::array<float, 4> background{};
  bool operator==(const Fibers&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("variance", self.variance);
    v("strength", self.strength);
    v("seed", self.seed);
    v("foreground", self.foreground);
    v("background", self.background);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(FibersCmd, Fibers, "filter.render.fibers", "Fibers…", kRender)
  // Paints with the session's colours unless the parameters give them: the runner puts them
  // into the parameters (filters::inject_colours), so a smart filter keeps the colours it ran with.
  static constexpr bool kToolColours = true;
  double variance = 16, strength = 4;
  ExtSeed seed;
  json::Value foreground, background;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "variance", .min = 1, .max = 64}, self.variance)
        .opt(Param{.key = "strength", .min = 1, .max = 64}, self.strength)
        .opt("seed", self.seed)
        .opt(Param{.key = "foreground",
                   .takes = record::json_type::string | record::json_type::sequence},
             self.foreground)
        .opt(Param{.key = "background",
                   .takes = record::json_type::string | record::json_type::sequence},
             self.background);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
