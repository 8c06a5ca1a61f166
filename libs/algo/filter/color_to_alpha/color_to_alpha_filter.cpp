// Color to Alpha: its halo, its tile routine (color_to_alpha::color_to_alpha) and its descriptor.
#include "algo/filter/color_to_alpha/color_to_alpha_filter.hpp"

#include <vector>

#include "algo/filter/color_to_alpha/color_to_alpha.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Margin 0 because a pixel's result depends on that pixel alone, so a tile reads no neighbours;
// tile_edge then gives 256, the low end of its clamp.
Halo color_to_alpha_filter_halo(const fk::ColorToAlpha&) {
  return margin(0);
}

std::vector<float> color_to_alpha_tile(const FilterParams& p, const image::Image& in,
                                       const Rect& tile, const KernelContext& cx) {
  // The result of get is dereferenced untested, so p must hold ColorToAlpha settings.
  const auto& k = *p.get<fk::ColorToAlpha>();
  return color_to_alpha::color_to_alpha(in, tile, cx.mode, cx.alpha, k.color,
                                        k.transparencyThreshold, k.opacityThreshold);
}

}  // namespace

// constinit forces initialisation at compile time, so static initialisers elsewhere can't meet it
// half built.
constinit const FilterDescriptor filter_descriptors::ColorToAlpha =
    describe<fk::ColorToAlpha, color_to_alpha_filter_halo>("color_to_alpha::color_to_alpha", color_to_alpha_tile);

}  // namespace brevanto
