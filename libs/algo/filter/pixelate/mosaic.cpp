// Mosaic: its halo, its tile routine (stylize::mosaic), its cell route over the whole area
// (mosaic_apply.hpp) and its descriptor.
#include "algo/filter/pixelate/mosaic.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/pixelate/mosaic_apply.hpp"
#include "algo/filter/stylize/stylize_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo mosaic_halo(const fk::Mosaic& k) {
  return margin(ceil_i(max_c(k.cellSize, 1.0f)) + 1);
}

std::vector<float> mosaic_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::Mosaic>();
  return stylize::mosaic(in, tile, cx, k.cellSize);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Mosaic = [] {
  FilterDescriptor d = describe<fk::Mosaic, mosaic_halo>("stylize::mosaic", mosaic_tile);
  d.whole_route = pixelate::mosaic_apply::apply_cells;
  return d;
}();

}  // namespace brevanto
