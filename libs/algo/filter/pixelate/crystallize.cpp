// Crystallize: its halo, the name of its routine (pixelate::crystallize), its
// descriptor and the settings its record gives.
#include "algo/filter/pixelate/crystallize.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/pixelate/cell_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo crystallize_halo(const fk::Crystallize& k) {
  return margin(ceil_i(nn(3.0f * max_c(k.cellSize, 1.0f))) + 1);
}

std::vector<float> crystallize_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                    const KernelContext& cx) {
  const auto& k = *p.get<fk::Crystallize>();
  return pixelate::crystallize(in, tile, cx, k.seed, k.cellSize);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Crystallize =
    describe<fk::Crystallize, crystallize_halo>("pixelate::crystallize", crystallize_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::Crystallize CrystallizeCmd::settings() const {
  const CrystallizeCmd& p = *this;
  return fk::Crystallize{clamped(p.cellSize, 3, 300), p.seed};
}

}  // namespace filters::ext_records

}  // namespace brevanto
