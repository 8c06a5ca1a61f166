// Find Edges: the kind's settings (filter_kinds::FindEdges) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in find_edges.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct FindEdges {
  bool operator==(const FindEdges&) const = default;
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

}  // namespace filter_kinds

namespace filters::records {

// Find Edges and Solarize read nothing, but their labels are the kind's.
struct FindEdgesCmd : Fixed<kFindEdgesId, kFindEdgesLabel, kStylize> {
  static constexpr bool kPreset = false;
  fk::FindEdges settings() const { return fk::FindEdges{}; }
};

}  // namespace filters::records

}  // namespace brevanto
