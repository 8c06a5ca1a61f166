// Wind: its halo, its tile routine (stylize2::wind), its descriptor and
// the settings its record gives.
#include "algo/filter/stylize/wind.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/stylize/stylize2_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Feeds the wind kernel from a command record, with a halo that depends on the chosen method,
// since the three methods ask for different margins.
Halo wind_halo(const fk::Wind& k) {
  switch (k.method) {
    case WindMethod::Wind: return margin(17);
    case WindMethod::Blast: return margin(41);
    case WindMethod::Stagger: return margin(13);
  }
  // Reached only by a value outside the three cases, which then gets the Wind margin.
  return margin(17);
}

std::vector<float> wind_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                             const KernelContext& cx) {
  const auto& k = *p.get<fk::Wind>();
  return stylize2::wind(in, tile, cx, k.method, k.fromRight, k.seed);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Wind =
    describe<fk::Wind, wind_halo>("stylize2::wind", wind_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::Wind WindCmd::settings() const {
  const WindCmd& p = *this;
  // Only the exact word "fromLeft" clears fromRight, so an empty direction means from the right,
  // matching the fallback the record declares.
  return fk::Wind{word(p.method, WindMethod::Wind), p.direction != "fromLeft", p.seed};
}

}  // namespace filters::ext_records

}  // namespace brevanto
