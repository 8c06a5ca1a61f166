// The pixel code of the stylize kernels that rewrite values in place: Desaturate, Find Edges,
// Emboss, Mosaic (stylize::) and Trace Contour (stylize2::). Each starts from a copy of the
// tile (colour channels it leaves alone keep the source), reads the source window only, a
// position outside the window reading 0 in every channel, and returns channels x tile area
// samples. Colour channels are all but the last when the alpha flag is set.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "algo/filter/core/image.hpp"
#include "color/color.hpp"

namespace brevanto {

struct KernelContext;

namespace stylize {
// Every pixel rewritten with the grey of its luminance (0.299 R + 0.587 G + 0.114 B of its
// RGBA conversion), converted back to the mode with the pixel's own alpha.
std::vector<float> desaturate(const image::Image& in, const Rect& tile, const KernelContext& cx);
// Per colour channel 1 - 0.25 |Sobel gradient|, clamped to 0..1; nothing changes for an
// alpha-only image.
std::vector<float> find_edges(const image::Image& in, const Rect& tile, const KernelContext& cx);
// The grey amount/100 (L(p + d) - L(p - d)) + 0.5 with d the rounded offset of `height` along
// `angle` (degrees), clamped to 0..1, keeping the pixel's alpha.
std::vector<float> emboss(const image::Image& in, const Rect& tile, const KernelContext& cx,
                          float angle, float height, float amount);
// The area mean of each square cell of round(cellSize) pixels of a grid anchored at the top
// left of `bounds`, over the cell's part inside `bounds` (alpha-weighted colour).
std::vector<float> mosaic(const image::Image& in, const Rect& tile, const KernelContext& cx,
                          float cell_size);
// Mosaic's cell side for a cell size: rounded (halves away from zero), at least 1 (also for
// NaN), at most 2^30.
std::int64_t mosaic_side(float cell_size);
// A cell's mean from its sums over its width x height pixels inside bounds: each sum
// divided by the count in double and rounded to float; with the alpha flag the last sum is
// alpha's and each colour's rounded mean is divided by the alpha mean (0 where that is at
// most 1e-7). `sums` holds min(channels, 8) sums, `mean` one value per channel.
void mosaic_mean(std::span<const double> sums, std::int64_t width, std::int64_t height, bool alpha,
                 std::span<float> mean);
}  // namespace stylize

namespace stylize2 {
// Black where a colour channel crosses `level` (0..255) between a pixel on the traced side
// (above with `upper`, else not above) and one of its four neighbours, white elsewhere.
std::vector<float> trace_contour(const image::Image& in, const Rect& tile,
                                 const KernelContext& cx, float level, bool upper);
}  // namespace stylize2

}  // namespace brevanto
