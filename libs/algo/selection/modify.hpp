// Changing a selection's shape: expand, contract and border by exact Euclidean distance,
// and smooth by a thresholded box average. Each takes a coverage mask of width x height
// values (row-major) and returns a new one of the same layout; which rectangle is passed,
// and how far it is padded beforehand, is the caller's choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/uninit_vector.hpp"

namespace brevanto::selection {

// max(coverage, clamp(radius + 1 - d, 0, 1)), d the distance to the nearest pixel of
// coverage >= 0.5: pixels within `radius` become selected, the next pixel gets the
// fractional rest, no pixel loses coverage. Empty when the mask is not width * height.
std::vector<float> expand(std::span<const float> values, std::size_t width, std::size_t height,
                          float radius);

// 1 - expand(1 - coverage): pixels within `radius` of a pixel of coverage <= 0.5 become
// unselected and no pixel gains coverage; the edge of the buffer is no edge of the
// selection. Empty when the mask is not width * height.
std::vector<float> contract(std::span<const float> values, std::size_t width, std::size_t height,
                            float radius);

// A band across the selection's edge (the 0.5 threshold): clamp(1 - (d - 1) / width_px, 0, 1)
// with d the distance to the nearest pixel on the other side, so the pixels touching the
// edge on either side are 1 and coverage falls to 0 at width_px + 1. All zeros for
// width_px <= 0, a mask that is not width * height, or a selection without an edge.
std::vector<float> border(std::span<const float> values, std::size_t width, std::size_t height,
                          float width_px);

// The (2r + 1)-square box average of the mask, the rectangle's edge pixels repeated
// outward, thresholded at 0.5 (1 at or above, else 0), r = radius rounded half away from
// zero within 0..2^24 (NaN and -inf give 0, +inf 2^24). Runs in the strip-parallel blur
// frame over the non-zero bounds grown by r + 1. A size that is 0, overflows or does not
// match the mask gives the value-by-value threshold without averaging.
UninitVector<float> smooth(std::span<const float> mask, std::size_t width, std::size_t height,
                          float radius);

}  // namespace brevanto::selection
