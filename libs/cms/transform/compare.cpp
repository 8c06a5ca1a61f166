// Profile comparison: equal bytes, or the same L*a*b* for every sample of a device grid.
#include <cmath>

#include "cms/builtin/builtin.hpp"
#include "cms/transform/transform.hpp"

namespace brevanto::profile {

// Equal content hashes settle the question at once. Otherwise both profiles are transformed to Lab
// over the same device grid, and the first sample that differs too much ends the search. A
// transform that cannot be built counts as different.
bool Profile::same_colors(const Profile& other) const {
  if (content_hash() == other.content_hash()) return true;
  if (color_space != other.color_space) return false;
  const std::size_t c = color_space.channels();
  if (c < 1 || c > 4) return false;
  const Profile& lab = builtin::profile(builtin::Builtin::LabD50);
  const transform::TransformOptions opts{Intent::RelativeColorimetric, false, true};
  auto ta = transform::Transform::with_options(*this, lab, opts);
  if (!ta) return false;
  auto tb = transform::Transform::with_options(other, lab, opts);
  if (!tb) return false;
  // The steps reach exactly 1.0: 16 * 1/16 or 8 * 1/8. Three channels take 17^3 = 4913 samples,
  // four take 9^4 = 6561.
  const std::size_t r = c < 4 ? 17 : 9;
  const float step = c < 4 ? 1.0f / 16.0f : 1.0f / 8.0f;
  std::size_t total = 1;
  for (std::size_t i = 0; i < c; ++i) total *= r;
  std::array<float, 16> in{}, oa{}, ob{};
  for (std::size_t i = 0; i < total; ++i) {
    std::size_t rest = i;
    // The digits of i in base r are the grid coordinates: i = 20 with r = 17 gives 3/16, 1/16, 0.
    for (std::size_t ch = 0; ch < c; ++ch, rest /= r) in[ch] = static_cast<float>(rest % r) * step;
    ta->pipeline.eval(std::span<const float>(in.data(), c), std::span<float>(oa.data(), 3));
    tb->pipeline.eval(std::span<const float>(in.data(), c), std::span<float>(ob.data(), 3));
    const double dl = (static_cast<double>(oa[0]) - ob[0]) * 100.0;
    const double da = (static_cast<double>(oa[1]) * 255.0 - 128.0) - (static_cast<double>(ob[1]) * 255.0 - 128.0);
    const double db = (static_cast<double>(oa[2]) * 255.0 - 128.0) - (static_cast<double>(ob[2]) * 255.0 - 128.0);
    const double d = std::sqrt(dl * dl + da * da + db * db);
    // Written as a negation so that a NaN distance also counts as different.
    if (!(d <= 0.5)) return false;
  }
  return true;
}

}  // namespace brevanto::profile
