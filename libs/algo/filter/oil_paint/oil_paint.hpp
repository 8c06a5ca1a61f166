// Oil Paint: the kind's settings (filter_kinds::OilPaint) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in oil_paint.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct OilPaint {
  float stylization = 0.0f;
  float cleanliness = 0.0f;
  float scale = 0.0f;
  float bristleDetail = 0.0f;
  bool lighting = false;
  float angle = 0.0f;
  float shine = 0.0f;
  bool operator==(const OilPaint&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("stylization", self.stylization);
    v("cleanliness", self.cleanliness);
    v("scale", self.scale);
    v("bristleDetail", self.bristleDetail);
    v("lighting", self.lighting);
    v("angle", self.angle);
    v("shine", self.shine);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(OilPaintCmd, OilPaint, "filter.stylize.oilPaint", "Oil Paint…", kStylize)
  double stylization = 4, cleanliness = 5, scale = 1, bristleDetail = 5;
  bool lighting = true;
  double angle = -60, shine = 1;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "stylization", .min = 0.1, .max = 10}, self.stylization)
        .opt(Param{.key = "cleanliness", .min = 0, .max = 10}, self.cleanliness)
        .opt(Param{.key = "scale", .min = 0.1, .max = 10}, self.scale)
        .opt(Param{.key = "bristleDetail", .min = 0, .max = 10}, self.bristleDetail)
        .opt("lighting", self.lighting)
        .opt(Param{.key = "angle", .min = -180, .max = 180}, self.angle)
        .opt(Param{.key = "shine", .min = 0, .max = 10}, self.shine);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
