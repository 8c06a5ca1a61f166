// Emboss: its halo, its tile routine (stylize::emboss) and its
// descriptor.
#include "algo/filter/stylize/emboss.hpp"

#include <cmath>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/stylize/stylize_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo emboss_halo(const fk::Emboss& k) {
  // The sign of the height only turns the direction, so its magnitude sets the reach: 3 and -3
  // both give 3 + 2 = 5.
  return margin(ceil_i(std::fabs(k.height)) + 2);
}

std::vector<float> emboss_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::Emboss>();
  // The angle can be outside -180..180 here, since EmbossCmd::settings clamps only height and
  // amount.
  return stylize::emboss(in, tile, cx, k.angle, k.height, k.amount);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Emboss =
    describe<fk::Emboss, emboss_halo>("stylize::emboss", emboss_tile);

}  // namespace brevanto
