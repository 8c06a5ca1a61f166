// Fragment: its halo, its tile routine (pixelate::fragment), its
// descriptor and the settings its record gives.
#include "algo/filter/pixelate/fragment.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/pixelate/pixelate_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo fragment_halo(const fk::Fragment&) {
  return margin(5);
}

std::vector<float> fragment_tile(const FilterParams&, const image::Image& in, const Rect& tile,
                                 const KernelContext& cx) {
  return pixelate::fragment(in, tile, cx.alpha);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Fragment =
    describe<fk::Fragment, fragment_halo>("pixelate::fragment", fragment_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::Fragment FragmentCmd::settings() const { return fk::Fragment{}; }

}  // namespace filters::ext_records

}  // namespace brevanto
