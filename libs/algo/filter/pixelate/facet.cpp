// Facet: its halo, the name of its routine (pixelate::facet, not in this build), its descriptor
// and the settings its record gives.
#include "algo/filter/pixelate/facet.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo facet_halo(const fk::Facet&) {
  return margin(4);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Facet =
    describe<fk::Facet, facet_halo>("pixelate::facet", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::Facet FacetCmd::settings() const { return fk::Facet{}; }

}  // namespace filters::ext_records

}  // namespace brevanto
