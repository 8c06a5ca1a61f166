#include "engine/editing/smart_place.hpp"

#include "compose/core/bounds.hpp"
#include "doc/content/smart_object.hpp"

namespace brevanto::smart_cmds {

namespace {

// The homography of `t` applied after `h` (row-major 3 x 3, points as columns).
Homography after(const Homography& h, const Affine& t) {
  const auto& a = t.m;  // x' = a0 x + a2 y + a4, y' = a1 x + a3 y + a5
  const std::array<double, 9> m{a[0], a[2], a[4], a[1], a[3], a[5], 0.0, 0.0, 1.0};
  Homography out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0.0;
      for (int k = 0; k < 3; ++k) v += m[r * 3 + k] * h.m[k * 3 + c];
      out.m[r * 3 + c] = v;
    }
  return out;
}

}  // namespace

void transform_placement(SmartObject& smart, const Affine& t) {
  smart.transform = smart.transform.then(t);
  if (smart.perspective) smart.perspective = after(*smart.perspective, t);
}

void shift_smart(SmartObject& smart, std::int32_t dx, std::int32_t dy) {
  transform_placement(smart, Affine::translate(dx, dy));
  if (smart.cache) smart.cache = smart.cache->translated(dx, dy, bounds::content_bounds(*smart.cache));
}

}  // namespace brevanto::smart_cmds
