// Offset: its halo, its tile routine (other::offset) and its descriptor.
#include "algo/filter/other/offset.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/other/other.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// The shift may be any 32-bit number of pixels, and wrapping can bring in pixels from the far
// side, so no fixed margin around the tile would do.
Halo offset_halo(const fk::Offset&) {
  return kWhole;
}

std::vector<float> offset_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::Offset>();
  // Takes the whole context rather than just its alpha flag, unlike the Custom and High Pass
  // routines.
  return other::offset(in, tile, cx, k.horizontal, k.vertical, k.undefined);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Offset =
    describe<fk::Offset, offset_halo>("other::offset", offset_tile);

}  // namespace brevanto
