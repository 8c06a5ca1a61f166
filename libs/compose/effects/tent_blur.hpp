// The blur behind every soft edge of the layer effects: a tent filter of a given width in
// pixels, made of two passes of a box filter with fractional end weights. Maps are blurred
// with running sums (zeros outside the map), row by row, the vertical pass as a horizontal
// pass over the transposed map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "compose/effects/effect_map.hpp"

namespace brevanto::effects {

struct TentKernel {
  std::int32_t radius = 0;     // weights has 2 * radius + 1 entries
  std::vector<float> weights;  // index radius is the centre; they sum to 1
};

// The tent weights for a blur width in pixels (clamped to [1, 512]; NaN counts as 1).
// Widths up to 1 give radius 0 and the single weight 1.
TentKernel tent_kernel(float width);

// Blurs the map in place; maps with a kernel radius of 0, no values or a size that does
// not match their values are left unchanged.
void tent(Map& map, float width);

// One row through both box passes, with zeros outside the row; writes the first
// min(output length, input length) values.
void tent_fast(std::span<const float> input, std::span<float> output, float width);

// One box pass: output[j] is the average over a box of exactly the blur width centred on
// source index start + j, with zeros outside the source.
void box_line(std::span<const double> source, std::int64_t start, std::span<double> output,
              float width);

using RowOperation = std::function<void(std::span<const float>, std::span<float>)>;

// Runs the operation over every row of row_length values of the input and output; inputs
// of 65,536 values or more run in bands of rows on the data-parallel driver.
void rows_par(std::span<const float> input, std::span<float> output, std::size_t row_length,
              const RowOperation& op);

// The transposition of h rows of w values into w rows of h values, in 32 x 32 blocks.
// The list must hold w * h values.
std::vector<float> transpose_map(std::span<const float> source, std::size_t w, std::size_t h);

}  // namespace brevanto::effects
