// Motion Blur, direct path: every pixel the weighted sum of the image along a segment of
// `distance` pixels centred on it, pointing at `angle` degrees (counter-clockwise on screen,
// y down). The segment becomes a line kernel: ceil(d) + 1 points, each of weight
// 1 / (ceil(d) + 1), spread bilinearly onto integer offsets (taps, in order of first
// appearance, each offset once). The tile is the sum over the taps in list order of weight x
// the source at the offset, a whole row at a time, over a copy padded by the kernel radius
// (0 outside the image; premultiplied under the alpha flag and divided by the summed alpha
// after, colour 0 where it is <= 1e-7).
// A distance below 0.5 (or NaN) returns the tile unchanged; distances above 2000 act as 2000
// (the commands' limit). Pure; no stop checks.
#pragma once

#include <cstdint>
#include <vector>

#include "algo/filter/core/image.hpp"

namespace brevanto::blur {

struct MotionTap {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  float weight = 0.0f;
  bool operator==(const MotionTap&) const = default;
};

// The line kernel; empty when |distance| < 0.5 or NaN, or the angle is not finite.
std::vector<MotionTap> motion_taps(float angle, float distance);

std::vector<float> motion(const image::Image& image, const Rect& tile, bool alpha, float angle,
                          float distance);

namespace detail {
// For tests of both vector widths on one machine: while a guard lives, `motion` on the
// calling thread sums its taps and divides by the summed alpha eight lanes a vector even
// where sixteen are available.
class [[nodiscard]] NarrowLanes {
 public:
  NarrowLanes();
  ~NarrowLanes();
  NarrowLanes(const NarrowLanes&) = delete;
  NarrowLanes& operator=(const NarrowLanes&) = delete;

 private:
  bool previous_;
};
}  // namespace detail

}  // namespace brevanto::blur
