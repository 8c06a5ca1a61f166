// Mezzotint: its halo, its tile routine (pixelate::mezzotint), its descriptor and the
// settings its record gives.
#include "algo/filter/pixelate/mezzotint.hpp"

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/pixelate/mezzotint_kernel.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// A pixel's result depends on its own samples and absolute position, not on its neighbours, so no
// margin is needed.
Halo mezzotint_halo(const fk::Mezzotint&) {
  return margin(0);
}

// Layout facts (colour mode, alpha) come from the context, while pattern type and seed come from
// the settings. p must hold fk::Mezzotint, because the pointer from get is dereferenced directly.
std::vector<float> mezzotint_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                  const KernelContext& cx) {
  const auto& k = *p.get<fk::Mezzotint>();
  return pixelate::mezzotint(in, tile, cx.mode, cx.alpha, k.kind, k.seed);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Mezzotint =
    describe<fk::Mezzotint, mezzotint_halo>("pixelate::mezzotint", mezzotint_tile);

namespace filters::ext_records {

using namespace ext_rules;

// The record carries the type as text, and FineDots goes to word along with it.
fk::Mezzotint MezzotintCmd::settings() const {
  const MezzotintCmd& p = *this;
  return fk::Mezzotint{word(p.type, MezzotintType::FineDots), p.seed};
}

}  // namespace filters::ext_records

}  // namespace brevanto
