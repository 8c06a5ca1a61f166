// Box Blur: its halo, its tile routine (blur::boxed), its box pass over the whole area from
// a rounded radius of 5 and its descriptor.
#include "algo/filter/blur/box_blur.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "algo/filter/blur/box.hpp"
#include "algo/filter/blur/gaussian.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo box_blur_halo(const fk::BoxBlur& k) {
  return margin(ceil_i(nn(k.radius)) + 1);
}

std::vector<float> boxed_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                              const KernelContext& cx) {
  return blur::boxed(in, tile, cx.alpha, p.get<fk::BoxBlur>()->radius);
}

// The box passes over the whole area, where the radius takes them (blur::box_widths).
std::optional<std::vector<std::uint32_t>> box_blur_box_widths(const FilterParams& p) {
  return blur::box_widths(FilterKind::BoxBlur, p.get<fk::BoxBlur>()->radius);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::BoxBlur = [] {
  FilterDescriptor d = describe<fk::BoxBlur, box_blur_halo>("blur::boxed", boxed_tile);
  d.box_widths = box_blur_box_widths;
  return d;
}();

}  // namespace brevanto
