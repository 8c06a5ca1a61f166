// Diffuse: its halo, its tile routine (stylize2::diffuse), its
// descriptor and the settings its record gives.
#include "algo/filter/stylize/diffuse.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/stylize/stylize2_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo diffuse_halo(const fk::Diffuse&) {
  return margin(2);
}

std::vector<float> diffuse_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext& cx) {
  const auto& k = *p.get<fk::Diffuse>();
  return stylize2::diffuse(in, tile, cx, k.mode, k.seed);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Diffuse =
    describe<fk::Diffuse, diffuse_halo>("stylize2::diffuse", diffuse_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::Diffuse DiffuseCmd::settings() const {
  const DiffuseCmd& p = *this;
  return fk::Diffuse{word(p.mode, DiffuseMode::Normal), p.seed};
}

}  // namespace filters::ext_records

}  // namespace brevanto
