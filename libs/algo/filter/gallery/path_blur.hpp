// Path Blur: the kind's settings (filter_kinds::PathBlur) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in path_blur.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct PathBlur {
  std::vector<BlurPath> paths{};
  bool operator==(const PathBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("paths", self.paths);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(PathBlurCmd, PathBlur, "filter.blurGallery.pathBlur", "Path Blur…", kBlurGallery)
  double speed = 50, taper = 0, startX = 0.2, startY = 0.5, endX = 0.8, endY = 0.5;
  json::Value paths;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "speed", .min = 0, .max = 500}, self.speed)
        .opt(Param{.key = "taper", .min = 0, .max = 100}, self.taper)
        .opt(Param{.key = "startX", .min = 0, .max = 1}, self.startX)
        .opt(Param{.key = "startY", .min = 0, .max = 1}, self.startY)
        .opt(Param{.key = "endX", .min = 0, .max = 1}, self.endX)
        .opt(Param{.key = "endY", .min = 0, .max = 1}, self.endY)
        .opt(Param{.key = "paths", .takes = record::json_type::sequence}, self.paths);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
