// The mask operations of the Remove tool: how wide a hole is, the square dilation of a
// mask, and the closing of a stroke's loops.
//
// Masks are width x height bytes, row-major; a byte other than 0 is set (a hole or stroke
// pixel). Malformed sizes (a product that overflows, a mask of another length) are not an
// error: hole_radius answers 0, dilate and close_loops a copy of the mask. All three are
// linear in the number of pixels and run on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brevanto::remove {

// The largest distance from a set pixel to the nearest unset pixel, counted in
// 8-connected steps (a single set pixel has radius 1); 0 without set pixels; the largest
// 32-bit value when every pixel is set. Two raster passes of a saturating chamfer.
std::uint32_t hole_radius(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask);

// The mask dilated by the square of side 2 radius + 1 (0/1 bytes), clipped to the
// picture: a running sum along every row, then along every column. Radius 0 gives a copy.
std::vector<std::uint8_t> dilate(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                                 std::size_t radius);

// The stroke plus everything it encloses (0/1 bytes): every unset pixel that no
// 4-connected path of unset pixels joins to the picture's border. A diagonal step between
// two stroke pixels does not let the outside through; a one-pixel gap does.
std::vector<std::uint8_t> close_loops(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask);

}  // namespace brevanto::remove
