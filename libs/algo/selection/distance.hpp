// The exact Euclidean distance transform of a set / unset mask: for every pixel the
// distance between its centre and the centre of the nearest set pixel, in pixels (not
// squared), in time linear in the pixel count. A vertical pass finds per column the row
// distance to the nearest set pixel above or below; a horizontal pass per row takes the
// lower envelope of the parabolas those distances define (Felzenszwalb and Huttenlocher).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brevanto::selection::distance {

// The distance of every pixel when no pixel is set: finite, so that callers can subtract
// and divide without special cases.
inline constexpr float kNoSetPixel = 1e10f;

// Distances of the width x height mask (row-major, non-zero = set), 0 on set pixels. The
// result is empty when width * height is 0, reaches 2^61 or overflows, when a side
// exceeds 4294967295, or when the mask's length is not width * height. Images of more than
// 65535 pixels spread their columns and 32-row bands over the shared pool; the values are
// the same either way.
std::vector<float> edt(std::span<const std::uint8_t> mask, std::size_t width, std::size_t height);

}  // namespace brevanto::selection::distance
