// Lens Blur: its halo, its tile routine (blur2::lens_blur), its descriptor and the settings its
// record gives.
#include "algo/filter/blur/lens_blur_filter.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/filter/blur/lens_blur.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Must cover the ceil(radius) offsets that the largest iris reaches each way. Input missing around
// a tile would count as 0 in the means and show at tile edges.
Halo lens_blur_filter_halo(const fk::LensBlur& k) {
  return margin(ceil_i(nn(k.radius)) + 1);
}

// p must hold LensBlur settings, as the pointer is dereferenced without a test.
std::vector<float> lens_blur_tile(const FilterParams& p, const image::Image& in,
                                  const Rect& tile, const KernelContext& cx) {
  return blur2::lens_blur(in, tile, cx.mode, cx.alpha, *p.get<fk::LensBlur>());
}

}  // namespace

// constinit has this built at compile time, so other static initialisers can use it whatever their
// order.
constinit const FilterDescriptor filter_descriptors::LensBlur =
    describe<fk::LensBlur, lens_blur_filter_halo>("blur2::lens_blur", lens_blur_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::LensBlur LensBlurCmd::settings() const {
  const LensBlurCmd& p = *this;
  static constexpr std::pair<std::string_view, std::uint32_t> kIris[] = {
      {"triangle", 3}, {"square", 4}, {"pentagon", 5}, {"hexagon", 6}, {"heptagon", 7}, {"octagon", 8}};
  // An empty or unknown shape matches no entry and keeps six blades.
  std::uint32_t blades = 6;
  for (const auto& [name, n] : kIris)
    if (p.shape == name) blades = n;
  // The values are positional and must follow the field order of fk::LensBlur; swapping two
  // neighbouring floats would still compile. The map starts null, and while it stays so, LayerMask
  // depth blurs at the full radius.
  return fk::LensBlur{clamped(p.radius, 0, 100),
                      blades,
                      clamped(p.bladeCurvature, 0, 100),
                      num(p.rotation),
                      word(p.depthMap, DepthSource::None),
                      clamped(p.focalDistance, 0, 255),
                      p.invert.value_or(false),
                      clamped(p.brightness, 0, 100),
                      clamped(p.threshold, 0, 255),
                      clamped(p.noise, 0, 100),
                      word(p.distribution, Distribution::Uniform),
                      p.monochromatic.value_or(false),
                      p.seed,
                      nullptr};
}

}  // namespace filters::ext_records

}  // namespace brevanto
