// Relight: its halo (with a non-zero intensity, one that follows the image size), its routine
// (relight::relight, relight_kernel.hpp), its descriptor and the settings its record gives.
#include "algo/filter/relight/relight.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/relight/relight_kernel.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo relight_halo(const fk::Relight& k) {
  return margin(k.intensity == 0.0f ? 0 : 321);
}

// Over an image of `bounds`: the shading's blur of the image size's share, plus its reach.
Halo relight_halo_for(const FilterParams& p, const Rect& bounds) {
  const auto& r = *p.get<fk::Relight>();
  if (r.intensity == 0.0f) return relight_halo(r);
  if (bounds.is_empty()) return margin(321);
  const float s = clamp_f(r.softness, 1.0f, 100.0f);
  const float m = std::max(
      static_cast<float>(std::min(bounds.width(), bounds.height())), 1.0f);
  const float sigma = clamp_f(s / 100.0f * 0.08f * m, 2.0f, 96.0f);
  const std::int64_t rr = std::clamp<std::int64_t>(round_i(sigma), 1, 32);
  const std::int64_t sum = ceil_i(nn(sigma) * 3.0f) + 1 + rr;
  return margin(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

std::vector<float> relight_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext& cx) {
  const auto& k = *p.get<fk::Relight>();
  return relight::relight(in, tile, cx, relight::Settings{k.angle, k.elevation, k.intensity, k.ambient, k.warmth, k.softness});
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::Relight = [] {
  FilterDescriptor d = describe<fk::Relight, relight_halo>("relight::relight", relight_tile);
  d.halo_for = relight_halo_for;
  return d;
}();

namespace filters::ext_records {

using namespace ext_rules;

fk::Relight RelightCmd::settings() const {
  const RelightCmd& p = *this;
  return fk::Relight{clamped(p.angle, -180, 180),  clamped(p.elevation, 0, 90), clamped(p.intensity, 0, 100),
                     clamped(p.ambient, 0, 100),   clamped(p.warmth, -100, 100), clamped(p.softness, 1, 100)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
