// The settings of an adjustment layer. The adjustments component gives this record its
// seventeen kinds with their settings; until then an adjustment layer holds an
// adjustment without settings, copied by value and equal to any other.
#pragma once

namespace brevanto {

struct Adjustment {
  bool operator==(const Adjustment&) const = default;
};

}  // namespace brevanto
