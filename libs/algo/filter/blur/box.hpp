// Box Blur and the box engine: chains of moving averages along rows, then along columns,
// at a cost per pixel that does not depend on the window.
//
// - box_pass(src, dst, k, r, scratch): one moving average of width 2r + 1 over a line of
//   elements of k floats; destination element j is the mean of source elements j..j + 2r
//   (the running sum is updated by one add and one subtract, multiplied by 1 / (2r + 1)).
// - box_blur(bounds, reader, target, C, alpha, widths, interrupt): the engine. It widens
//   the target by the total reach e (the sum of the radii), reads the rows of that area
//   inside `bounds` through `reader` (beyond `bounds` the edge pixel repeats), runs the
//   row passes in work items of 8 rows and the column passes in strips of at most 64
//   columns aligned to absolute multiples of 64, both in parallel. The reader and the
//   cancel check are called from pool threads at once. Answers the strips left to right,
//   their samples side by side in one buffer (as large as the target's samples, so that it
//   comes from the pool of large blocks and a repeated blur writes into the pages of the
//   one before), or nothing when the cancel check fired (checked per row, per strip and
//   once at the end).
// - box_passes(image, target, alpha, widths): the engine over an in-memory image; it never
//   stops.
// - boxed(image, target, alpha, radius): the Box Blur of one tile: r = the radius rounded
//   (negative and NaN as 0); r >= 5 by box passes of width 2r + 1 (edge pixels repeat),
//   else conv_sep with 2r + 1 taps of 1 / (2r + 1) (zeros outside the image).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/filter/core/image.hpp"
#include "base/interrupt.hpp"
#include "base/parallel.hpp"
#include "base/uninit_vector.hpp"

namespace brevanto::blur {

struct BoxStrip {
  Rect rect;
  std::span<float> samples;  // C x width x height of rect, in BoxStrips::samples
};

// The strips of one run and the buffer that holds their samples (moving it keeps the
// strips' spans valid).
struct BoxStrips {
  UninitVector<float> samples;
  std::vector<BoxStrip> strips;
};

// Fills `out` (cleared first) with the samples of the one-row rectangle.
using RowReader = parallel::FunctionRef<void(const Rect& row, std::vector<float>& out)>;

void box_pass(std::span<const float> src, std::span<float> dst, std::size_t k, std::uint32_t r,
              std::vector<float>& scratch);

std::optional<BoxStrips> box_blur(const Rect& bounds, RowReader reader, const Rect& target,
                                  std::size_t channels, bool alpha,
                                  std::span<const std::uint32_t> widths, const Interrupt& interrupt);

std::vector<float> box_passes(const image::Image& image, const Rect& target, bool alpha,
                              std::span<const std::uint32_t> widths);

std::vector<float> boxed(const image::Image& image, const Rect& target, bool alpha,
                         float radius);

}  // namespace brevanto::blur
