// A point of a curve: adjustment curves, layer-effect contours and duotone ink curves all
// keep their curves as lists of these points and store them in the same form, written and
// read with doc/adjust/adjust_curve_records.hpp.
#pragma once

#include "base/record_fwd.hpp"

namespace brevanto::adjust {

struct CurvePoint {
  float input = 0.0f;   // fraction 0..1 of full scale
  float output = 0.0f;  // fraction 0..1 of full scale

  // Both values compared as floats (NaN equals nothing, 0 equals -0).
  bool operator==(const CurvePoint&) const = default;

  // {"input": x, "output": y}; on reading both keys are required, other keys skipped, and
  // the array form [x, y] is accepted too.
  void serialize(Sink& s) const;
  static record::Result<CurvePoint> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::adjust
