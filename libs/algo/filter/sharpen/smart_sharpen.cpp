// Smart Sharpen: its halo, its tile routine (sharpen::smart) and its descriptor.
#include "algo/filter/sharpen/smart_sharpen.hpp"

#include <optional>
#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/sharpen/sharpen.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// The blur reads three radii around a sample, rounded up, and one more is added: radius 1 gives a
// margin of 4, and the command's top radius of 64 gives 193.
Halo smart_sharpen_halo(const fk::SmartSharpen& k) {
  return margin(ceil_i(3.0f * nn(k.radius)) + 1);
}

std::vector<float> smart_sharpen_tile(const FilterParams& p, const image::Image& in,
                                      const Rect& tile, const KernelContext& cx) {
  // The result of get is dereferenced with no test, so p must hold SmartSharpen settings.
  const auto& k = *p.get<fk::SmartSharpen>();
  return sharpen::smart(in, tile, cx.alpha, k.amount, k.radius, k.reduceNoise);
}

// Gives nullopt when should_stop turns true during the blur. The loop that then combines source
// and blur makes no further checks.
std::optional<std::vector<float>> smart_sharpen_stop(const FilterParams& p, const image::Image& in,
                                                     const Rect& tile, const KernelContext& cx,
                                                     const InterruptCheck& should_stop) {
  const auto& k = *p.get<fk::SmartSharpen>();
  return sharpen::smart(in, tile, cx.alpha, k.amount, k.radius, k.reduceNoise, should_stop);
}

}  // namespace

// constinit forces initialisation at compile time, so other static initialisers can read the
// descriptor in any order.
constinit const FilterDescriptor filter_descriptors::SmartSharpen =
    describe<fk::SmartSharpen, smart_sharpen_halo>("sharpen::smart", smart_sharpen_tile, smart_sharpen_stop);

}  // namespace brevanto
