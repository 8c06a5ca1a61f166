// Gaussian Blur: its halo, its tile routine (blur::gaussian), its box passes over the whole
// area above a standard deviation of 4 and its descriptor.
#include "algo/filter/blur/gaussian_blur.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "algo/filter/blur/gaussian.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo gaussian_blur_halo(const fk::GaussianBlur& k) {
  return margin(ceil_i(3.0f * nn(k.radius)) + 1);
}

std::vector<float> gaussian_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                 const KernelContext& cx) {
  return blur::gaussian(in, tile, cx.alpha, p.get<fk::GaussianBlur>()->radius);
}

// The box passes over the whole area, where the radius takes them (blur::box_widths).
std::optional<std::vector<std::uint32_t>> gaussian_blur_box_widths(const FilterParams& p) {
  return blur::box_widths(FilterKind::GaussianBlur, p.get<fk::GaussianBlur>()->radius);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::GaussianBlur = [] {
  FilterDescriptor d = describe<fk::GaussianBlur, gaussian_blur_halo>("blur::gaussian", gaussian_tile);
  d.box_widths = gaussian_blur_box_widths;
  return d;
}();

}  // namespace brevanto
