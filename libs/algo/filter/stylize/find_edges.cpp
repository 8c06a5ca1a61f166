// Find Edges: its halo, its tile routine (stylize::find_edges) and its
// descriptor.
#include "algo/filter/stylize/find_edges.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/stylize/stylize_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo find_edges_halo(const fk::FindEdges&) {
  // One pixel, because the gradient at (x, y) reads the neighbours from x - 1 to x + 1 and y - 1
  // to y + 1. Without it, positions past the tile's rim would read as 0 and draw false edges along
  // the seams.
  return margin(1);
}

std::vector<float> find_edges_tile(const FilterParams&, const image::Image& in, const Rect& tile,
                                   const KernelContext& cx) {
  return stylize::find_edges(in, tile, cx);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::FindEdges =
    describe<fk::FindEdges, find_edges_halo>("stylize::find_edges", find_edges_tile);

}  // namespace brevanto
