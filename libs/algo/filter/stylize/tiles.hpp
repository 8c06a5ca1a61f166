// Tiles: the kind's settings (filter_kinds::Tiles) and the parameter records of the commands that
// run it. Its halo, tile routine and descriptor are in tiles.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Tiles {
  std::uint32_t count = 0;
  float maxOffset = 0.0f;
  TileFill fill{};
  std::array<float, 4> foreground{};
  std::array<float, 4> background{};
  std::uint32_t seed = 0;
  bool operator==(const Tiles&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("count", self.count);
    v("maxOffset", self.maxOffset);
    v("fill", self.fill);
    v("foreground", self.foreground);
    v("background", self.background);
    v("seed", self.seed);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(TilesCmd, Tiles, "filter.stylize.tiles", "Tiles…", kStylize)
  // Paints with the session's colours unless the parameters give them: the runner puts them
  // into the parameters (filters::inject_colours), so a smart filter keeps the colours it ran with.
  static constexpr bool kToolColours = true;
  double count = 10, maxOffset = 10;
  std::string fill;
  ExtSeed seed;
  json::Value foreground, background;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "count", .min = 1, .max = 99}, self.count)
        .opt(Param{.key = "maxOffset", .min = 1, .max = 99}, self.maxOffset)
        .opt(Param{.key = "fill",
                   .words = "background|foreground|inverse|unaltered",
                   .fallback = "background"},
             self.fill)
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
