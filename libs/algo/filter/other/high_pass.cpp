// High Pass: its halo, its tile routine (sharpen::high_pass) and its descriptor.
#include "algo/filter/other/high_pass.hpp"

#include <optional>
#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/sharpen/sharpen.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// The margin follows three times the radius plus one pixel: a value of 10 from nn gives 30 + 1 =
// 31. It has to grow with the reach of sharpen::high_pass.
Halo high_pass_halo(const fk::HighPass& k) {
  return margin(ceil_i(3.0f * nn(k.radius)) + 1);
}

std::vector<float> high_pass_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                  const KernelContext& cx) {
  return sharpen::high_pass(in, tile, cx.alpha, p.get<fk::HighPass>()->radius);
}

// Makes the same call as high_pass_tile with should_stop added; the optional result leaves room
// for a run that ends without pixels. An argument changed in one routine has to change in the
// other, since the descriptor holds both.
std::optional<std::vector<float>> high_pass_stop(const FilterParams& p, const image::Image& in,
                                                 const Rect& tile, const KernelContext& cx,
                                                 const InterruptCheck& should_stop) {
  return sharpen::high_pass(in, tile, cx.alpha, p.get<fk::HighPass>()->radius, should_stop);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::HighPass =
    describe<fk::HighPass, high_pass_halo>("sharpen::high_pass", high_pass_tile, high_pass_stop);

}  // namespace brevanto
