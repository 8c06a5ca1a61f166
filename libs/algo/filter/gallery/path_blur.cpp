// Path Blur: its halo, its tile routine (gallery::path), its descriptor and the settings its
// record gives.
#include "algo/filter/gallery/path_blur.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/gallery/motion_gallery.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// Half the largest speed is enough because the samples are centred on the pixel, and a length
// blended from the paths' speeds can't exceed the largest. A top speed of 50 gives 50 * 0.5 + 1 =
// 26, so the margin is 27.
Halo path_blur_halo(const fk::PathBlur& k) {
  if (k.paths.empty()) return margin(2);
  float m = 0.0f;
  // Speeds count by magnitude, and a NaN speed fails the comparison and leaves m as it was.
  for (const auto& p : k.paths)
    if (std::fabs(p.speed) > m) m = std::fabs(p.speed);
  return margin(ceil_i(nn(m * 0.5f + 1.0f)) + 1);
}

std::vector<float> path_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                             const KernelContext& cx) {
  return gallery::path(in, tile, cx, p.get<fk::PathBlur>()->paths);
}

}  // namespace

// constinit demands constant initialisation, so the descriptor is ready before any dynamic
// initialiser runs.
constinit const FilterDescriptor filter_descriptors::PathBlur =
    describe<fk::PathBlur, path_blur_halo>("gallery::path", path_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::PathBlur PathBlurCmd::settings() const {
  const PathBlurCmd& p = *this;
  // A list in "paths" takes precedence: the record's own speed, taper and end points are then
  // ignored, and of the listed values just the speed is limited here.
  if (auto paths = list_of<BlurPath>(p.paths)) {
    for (BlurPath& path : *paths) path.speed = std::clamp(path.speed, 0.0f, 500.0f);
    return fk::PathBlur{std::move(*paths)};
  }
  BlurPath one;
  one.points = {{num(p.startX), num(p.startY)}, {num(p.endX), num(p.endY)}};
  one.speed = clamped(p.speed, 0, 500);
  one.taper = clamped(p.taper, 0, 100);
  return fk::PathBlur{{std::move(one)}};
}

}  // namespace filters::ext_records

}  // namespace brevanto
