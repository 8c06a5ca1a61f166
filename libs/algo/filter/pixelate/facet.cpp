// Facet: its halo, its tile routine (pixelate::facet), its descriptor
// and the settings its record gives.
#include "algo/filter/pixelate/facet.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/pixelate/pixelate_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo facet_halo(const fk::Facet&) {
  return margin(4);
}

std::vector<float> facet_tile(const FilterParams&, const image::Image& in, const Rect& tile,
                              const KernelContext& cx) {
  return pixelate::facet(in, tile, cx.mode, cx.alpha);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Facet =
    describe<fk::Facet, facet_halo>("pixelate::facet", facet_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::Facet FacetCmd::settings() const { return fk::Facet{}; }

}  // namespace filters::ext_records

}  // namespace brevanto
