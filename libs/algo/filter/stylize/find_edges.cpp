// Find Edges: its halo, the name of its routine (stylize::find_edges, not in this build) and its
// descriptor.
#include "algo/filter/stylize/find_edges.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo find_edges_halo(const fk::FindEdges&) {
  return margin(1);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::FindEdges =
    describe<fk::FindEdges, find_edges_halo>("stylize::find_edges", nullptr);

}  // namespace brevanto
