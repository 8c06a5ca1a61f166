// Fibers: its halo, the name of its routine (render::fibers, not in this build), its descriptor
// and the settings its record gives.
#include "algo/filter/render/fibers.hpp"

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo fibers_halo(const fk::Fibers&) {
  return margin(0);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Fibers =
    describe<fk::Fibers, fibers_halo>("render::fibers", nullptr);

namespace filters::ext_records {

using namespace ext_rules;

fk::Fibers FibersCmd::settings() const {
  const FibersCmd& p = *this;
  return fk::Fibers{clamped(p.variance, 1, 64), clamped(p.strength, 1, 64), p.seed, colour_of(p.foreground, kBlack),
                    colour_of(p.background, kWhite)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
