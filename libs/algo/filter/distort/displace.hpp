// Displace: the kind's settings (filter_kinds::Displace) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in displace.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Displace {
  float horizontal = 0.0f;
  float vertical = 0.0f;
  bool stretch = false;
  UndefinedAreas undefined{};
  std::shared_ptr<const image::Image> map{};  // not written; shared by copies
  bool operator==(const Displace&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("horizontal", self.horizontal);
    v("vertical", self.vertical);
    v("stretch", self.stretch);
    v("undefined", self.undefined);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(DisplaceCmd, Displace, "filter.distort.displace", "Displace…", kDistort)
  double horizontal = 10, vertical = 10;
  std::string fit;
  Given<std::string> undefinedAreas;  // a text given, even of no known word, is read
  json::Value mapDocument, mapPath, mapLayer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "horizontal", .min = -999, .max = 999}, self.horizontal)
        .opt(Param{.key = "vertical", .min = -999, .max = 999}, self.vertical)
        .opt(Param{.key = "fit", .words = "stretch|tile", .fallback = "stretch"}, self.fit)
        .opt(Param{.key = "undefinedAreas", .words = "repeat|wrap", .fallback = "repeat"},
             self.undefinedAreas)
        .opt(json_key("mapDocument", "doc"), self.mapDocument)
        .opt(json_key("mapPath", "text", record::json_type::string), self.mapPath)
        .opt("mapLayer", self.mapLayer);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
