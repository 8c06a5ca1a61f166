// Radial Blur: its halo, its tile routine (blur::radial), its run's plan (radial::Plan, the
// point offsets tabulated once; each tile bit for bit the direct path, which takes a tile
// whose plan declines) and its descriptor.
#include "algo/filter/blur/radial_blur.hpp"

#include <memory>
#include <string>
#include <vector>

#include "algo/filter/blur/radial.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo radial_blur_halo(const fk::RadialBlur&) {
  return kWhole;
}

std::vector<float> radial_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::RadialBlur>();
  return blur::radial(in, tile, cx, k.method, k.quality, k.amount, k.centerX, k.centerY);
}

class RadialPlanRun final : public PreparedRun {
 public:
  explicit RadialPlanRun(radial::Plan plan) : plan_(std::move(plan)) {}
  Outcome run(const image::Image& in, const Rect& tile, bool alpha, const InterruptCheck& cancelled,
              std::vector<float>& out, std::string&) const override {
    out.assign(in.channels * static_cast<std::size_t>(tile.width()) * static_cast<std::size_t>(tile.height()), 0.0f);
    return plan_.dispatch(in, tile, alpha, cancelled, out) ? Outcome::Done : Outcome::Declined;
  }

 private:
  radial::Plan plan_;
};

// The plan of a run, unless it cannot be made or takes no tile (the direct path then runs
// every tile).
std::unique_ptr<PreparedRun> radial_plan(const FilterParams& p, const Rect& bounds, const Rect& area,
                                         const Interrupt& interrupt) {
  const auto& k = *p.get<fk::RadialBlur>();
  auto plan = radial::Plan::for_area(bounds, k.method, k.quality, area, interrupt.cancelled, k.amount,
                                     k.centerX, k.centerY);
  if (!plan || !plan->direct) return nullptr;
  return std::make_unique<RadialPlanRun>(std::move(*plan));
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::RadialBlur = [] {
  FilterDescriptor d = describe<fk::RadialBlur, radial_blur_halo>("blur::radial", radial_tile);
  d.prepare = radial_plan;
  return d;
}();

}  // namespace brevanto
