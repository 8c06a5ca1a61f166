// A projective transform of the plane, as a smart object's four-corner placement holds it.
#pragma once

#include <array>

#include "base/record_fwd.hpp"

namespace brevanto {

// A 3 x 3 projective matrix of 64-bit floats, row by row: a point (x, y) maps to
// ((m0 x + m1 y + m2) / w, (m3 x + m4 y + m5) / w) with w = m6 x + m7 y + m8.
// A plain value: copies are whole, equality compares the nine floats by IEEE rules.
struct Homography {
  std::array<double, 9> m{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

  bool operator==(const Homography&) const = default;

  // The nine numbers as an array, row by row (geom/geom_records.hpp); reading wants
  // exactly nine.
  void serialize(Sink& s) const;
  static record::Result<Homography> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
};

}  // namespace brevanto
