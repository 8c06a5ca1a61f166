/*
 * Scans the ascending rungs from whichever end makes the first match the nearest one.
 */
#include "interface/display/canvas/zoom_levels.hpp"

#include "interface/display/canvas_state/view_xform.hpp"

namespace brevanto::interface::canvas::zoom_levels {

float step(int direction, std::array<std::uint32_t, 2> doc_size, float zoom) {
  const float z = limit_zoom(zoom, doc_size[0], doc_size[1]);
  float out = z;
  if (direction > 0) {
    // The margin skips a rung z almost equals: 0.9995 gives about 1.0005, so the step lands on 2,
    // not 1.
    const float target = z * 1.001f;
    out = 128.0f;
    for (const float r : kRungs)
      if (r > target) {
        out = r;
        break;
      }
  } else {
    const float target = z * 0.999f;
    // When no rung lies below target, out stays z.
    for (auto it = kRungs.rbegin(); it != kRungs.rend(); ++it)
      if (*it < target) {
        out = *it;
        break;
      }
  }
  return limit_zoom(out, doc_size[0], doc_size[1]);
}

}  // namespace brevanto::interface::canvas::zoom_levels
