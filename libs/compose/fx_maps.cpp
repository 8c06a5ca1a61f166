/*
 * Copies the part of a row-major float map, stored over one rectangle, that falls inside another,
 * leaving the fill value wherever the two do not overlap.
 */
#include "compose/fx_maps.hpp"

#include <algorithm>
#include <cstring>

namespace brevanto::effects {

std::vector<float> FxMaps::crop_vec(std::span<const float> list, const Rect& target,
                                    float fill) const {
  if (target.is_empty()) return {};
  const std::size_t tw = static_cast<std::size_t>(target.width());
  std::vector<float> out(tw * static_cast<std::size_t>(target.height()), fill);
  const Rect common = Rect::intersect(target, rect);
  if (common.is_empty()) return out;
  const std::size_t sw = static_cast<std::size_t>(rect.width());
  const std::size_t run = static_cast<std::size_t>(common.width());
  for (std::int64_t y = common.y0; y < common.y1; ++y) {
    // Each index counts from its own rectangle's corner: with rect x 0..4 and target x 2..6, the
    // overlap is 2..4, so a row reads from column 2, writes from column 0 and copies two floats.
    const std::size_t src = static_cast<std::size_t>(y - rect.y0) * sw +
                            static_cast<std::size_t>(common.x0 - rect.x0);
    const std::size_t dst = static_cast<std::size_t>(y - target.y0) * tw +
                            static_cast<std::size_t>(common.x0 - target.x0);
    // A list shorter than the area (a missing or empty map) contributes what it has.
    if (src >= list.size()) break;
    const std::size_t n = std::min(run, list.size() - src);
    std::memcpy(out.data() + dst, list.data() + src, n * sizeof(float));
  }
  return out;
}

}  // namespace brevanto::effects
