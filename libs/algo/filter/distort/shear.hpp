// Shear: the kind's settings (filter_kinds::Shear) and the parameter records of the commands that
// run it. Its halo, tile routine and descriptor are in shear.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Shear {
  std::vector<std::array<float, 2>> points{};
  UndefinedAreas undefined{};
  bool operator==(const Shear&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("points", self.points);
    v("undefined", self.undefined);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(ShearCmd, Shear, "filter.distort.shear", "Shear…", kDistort)
  double amount = 0;
  Given<std::string> undefinedAreas;  // a text given, even of no known word, is read
  json::Value points;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "amount", .min = -100, .max = 100}, self.amount)
        .opt(Param{.key = "undefinedAreas", .words = "wrap|repeat", .fallback = "wrap"},
             self.undefinedAreas)
        .opt(Param{.key = "points", .takes = record::json_type::sequence}, self.points);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
