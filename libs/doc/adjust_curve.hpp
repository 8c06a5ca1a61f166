// A point of an adjustment curve, as the duotone inks keep their transfer curves.
#pragma once

#include "base/record.hpp"

namespace brevanto::adjust {

struct CurvePoint {
  float input = 0.0f;
  float output = 0.0f;

  // Both values compared as floats (NaN equals nothing, 0 equals -0).
  bool operator==(const CurvePoint&) const = default;

  // {"input": x, "output": y}; on reading both keys are required.
  void serialize(Sink& s) const;
  static record::Result<CurvePoint> deserialize(const json::Value& v);
};

}  // namespace brevanto::adjust
