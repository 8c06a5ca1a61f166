// Unsharp Mask: its halo, its tile routine (sharpen::unsharp) and its descriptor.
#include "algo/filter/sharpen/unsharp_mask.hpp"

#include <optional>
#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/sharpen/sharpen.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Must cover the blur's reach at the tile's edge, so it grows with the radius: 0.5 gives ceil(1.5)
// + 1 = 3, and 1000 gives 3001.
Halo unsharp_mask_halo(const fk::UnsharpMask& k) {
  return margin(ceil_i(3.0f * nn(k.radius)) + 1);
}

std::vector<float> unsharp_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext& cx) {
  const auto& k = *p.get<fk::UnsharpMask>();
  // Amount goes down in percent and threshold in 0..255 levels; sharpen::unsharp does the scaling,
  // so scaling here as well would apply it twice.
  return sharpen::unsharp(in, tile, cx.alpha, k.amount, k.radius, k.threshold);
}

std::optional<std::vector<float>> unsharp_stop(const FilterParams& p, const image::Image& in,
                                               const Rect& tile, const KernelContext& cx,
                                               const InterruptCheck& should_stop) {
  const auto& k = *p.get<fk::UnsharpMask>();
  // The stop check reaches only the blur, which is the part whose cost grows with the radius;
  // nullopt means no samples were produced.
  return sharpen::unsharp(in, tile, cx.alpha, k.amount, k.radius, k.threshold, should_stop);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::UnsharpMask =
    describe<fk::UnsharpMask, unsharp_mask_halo>("sharpen::unsharp", unsharp_tile, unsharp_stop);

}  // namespace brevanto
