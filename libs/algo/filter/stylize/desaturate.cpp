// Desaturate: its halo, its tile routine (stylize::desaturate) and its
// descriptor.
#include "algo/filter/stylize/desaturate.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/stylize/stylize_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo desaturate_halo(const fk::Desaturate&) {
  // No margin, as an output pixel needs no neighbours.
  return margin(0);
}

// The parameters stay unnamed because the kind has no settings to read.
std::vector<float> desaturate_tile(const FilterParams&, const image::Image& in, const Rect& tile,
                                   const KernelContext& cx) {
  return stylize::desaturate(in, tile, cx);
}

}  // namespace

// Registered without a stop routine, unlike the sharpen filters, which pass a third argument.
constinit const FilterDescriptor filter_descriptors::Desaturate =
    describe<fk::Desaturate, desaturate_halo>("stylize::desaturate", desaturate_tile);

}  // namespace brevanto
