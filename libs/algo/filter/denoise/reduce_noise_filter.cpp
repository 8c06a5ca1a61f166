// Reduce Noise: its halo, its tile routine (denoise::reduce_noise), its descriptor and the
// settings its record gives.
#include "algo/filter/denoise/reduce_noise_filter.hpp"

#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/denoise/reduce_noise.hpp"
#include "algo/filter/noise/noise.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// The longest chain of steps is the chroma one: 1 pixel for the JPEG grid, 2 * 5 for the luminance
// filter's two box passes and 2 * 9 for the colour filter's, 29 in all. The margin is the same for
// all settings, so larger radii in reduce_noise need it checked again.
Halo reduce_noise_filter_halo(const fk::ReduceNoise&) {
  return margin(35);
}

std::vector<float> reduce_noise_tile(const FilterParams& p, const image::Image& in,
                                     const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::ReduceNoise>();
  return denoise::reduce_noise(in, tile, cx.mode, cx.alpha, k.strength, k.preserveDetails,
                               k.reduceColorNoise, k.sharpenDetails, k.removeJpegArtifact);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::ReduceNoise =
    describe<fk::ReduceNoise, reduce_noise_filter_halo>("denoise::reduce_noise", reduce_noise_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::ReduceNoise ReduceNoiseCmd::settings() const {
  const ReduceNoiseCmd& p = *this;
  return fk::ReduceNoise{clamped(p.strength, 0, 10), clamped(p.preserveDetails, 0, 100),
                         clamped(p.reduceColorNoise, 0, 100), clamped(p.sharpenDetails, 0, 100),
                         p.removeJpegArtifact.value_or(false)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
