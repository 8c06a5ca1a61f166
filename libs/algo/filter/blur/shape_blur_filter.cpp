// Shape Blur: its halo, its tile routine (blur2::shape_blur), its run's spans (prepared once
// per run; a tile over one of the size limits, with more than 8 channels or whose buffers
// cannot be had is refused with that reason), its tiles of at most 2048 pixels a side, its
// descriptor and the settings its record gives.
#include "algo/filter/blur/shape_blur_filter.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algo/filter/blur/shape_blur.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo shape_blur_filter_halo(const fk::ShapeBlur& k) {
  if (!std::isfinite(k.radius)) return margin(1);
  return margin(ceil_i(nn(clamp_f(k.radius, 0.0f, 1000.0f))) + 1);
}

std::vector<float> shape_blur_tile(const FilterParams& p, const image::Image& in,
                                   const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::ShapeBlur>();
  return blur2::shape_blur(in, tile, cx.alpha, k.shape, k.radius);
}

class ShapeSpansRun final : public PreparedRun {
 public:
  ShapeSpansRun(shape_blur::Prepared spans, const shape_blur::Limits& limits)
      : spans_(std::move(spans)), limits_(limits) {}
  Outcome run(const image::Image& in, const Rect& tile, bool alpha, const InterruptCheck&,
              std::vector<float>& out, std::string& why) const override {
    auto samples = spans_.checked_run(in, tile, alpha, limits_);
    if (!samples) {
      why = std::move(samples.error());
      return Outcome::Refused;
    }
    out = std::move(*samples);
    return Outcome::Done;
  }

 private:
  shape_blur::Prepared spans_;
  shape_blur::Limits limits_;  // as they were on the thread that started the run
};

std::unique_ptr<PreparedRun> shape_spans(const FilterParams& p, const Rect&, const Rect&, const Interrupt&) {
  const auto& k = *p.get<fk::ShapeBlur>();
  return std::make_unique<ShapeSpansRun>(shape_blur::Prepared::create(k.shape, k.radius),
                                         shape_blur::detail::current_limits());
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::ShapeBlur = [] {
  FilterDescriptor d = describe<fk::ShapeBlur, shape_blur_filter_halo>("blur2::shape_blur", shape_blur_tile);
  d.prepare = shape_spans;
  d.max_tile_edge = 2048;
  return d;
}();

namespace filters::ext_records {

using namespace ext_rules;

fk::ShapeBlur ShapeBlurCmd::settings() const {
  const ShapeBlurCmd& p = *this;
  return fk::ShapeBlur{clamped(p.radius, 5, 1000), word(p.shape, BlurShape::Circle)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
