// Trace Contour: the kind's settings (filter_kinds::TraceContour) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in trace_contour.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct TraceContour {
  float level = 0.0f;
  bool upper = false;
  bool operator==(const TraceContour&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("level", self.level);
    v("upper", self.upper);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(TraceContourCmd, TraceContour, "filter.stylize.traceContour", "Trace Contour…", kStylize)
  double level = 128;
  std::string edge;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "level", .min = 0, .max = 255}, self.level)
        .opt(Param{.key = "edge", .words = "lower|upper", .fallback = "lower"}, self.edge);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
