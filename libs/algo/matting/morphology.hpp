// Grey-level dilation (local maximum) and erosion (local minimum) of float masks with an
// octagonal structuring element: radius r is r passes alternating the 3 x 3 square (even
// passes) and the five-point cross (odd passes), which is the Minkowski sum of a square of
// half-size ceil(r/2) and a city-block diamond of radius floor(r/2); its reach along rows
// and columns is r. The window is cut at the image border: samples outside are ignored,
// never replicated or zero. Samples combine by IEEE maxNum / minNum (one NaN operand gives
// the other).
//
// Strategies of `morph`, all giving the same values on masks without NaN or negative zero:
// - direct: r ping-pong passes of the square and the cross (radius 1 or 2, or a NaN or -0
//   present, where only the direct passes keep the maxNum rule exact);
// - dense: a separable van Herk / Gil-Werman running extreme for the square part and
//   O(log r) doubling cross passes for the diamond part; rows, columns and cross passes go
//   to the pool from 2^18 samples;
// - tiled (from 2^20 samples, at least 256 columns and 128 rows, r <= 64): 128 x 256
//   tiles, each read with a halo of r; a constant halo block fills its tile without work,
//   any other runs dense on its own halo block.
// Pure: inputs are borrowed and unchanged; `cross` and `running_extreme` write into buffers
// the caller provides.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace brevanto::matting {

// The morphology of the first width x height samples of `mask` with radius r: maximum
// (dilation) when `max` is set, minimum otherwise. The empty vector when width x height
// overflows or the slice is shorter; a copy of the slice when r is 0 or the image is
// empty; otherwise `mask.size()` samples, the trailing ones copied unchanged.
std::vector<float> morph(std::span<const float> mask, std::size_t width, std::size_t height, std::size_t r,
                         bool max);

// The extreme over the square window of side 2a + 1 around every pixel, cut at the border:
// width x height samples. The slice must hold at least width x height samples.
std::vector<float> max_square(std::span<const float> mask, std::size_t width, std::size_t height, std::size_t a,
                              bool max);

// For each j in 0..n the extreme of input[max(0, j - r) ..= min(n - 1, j + r)], written to
// output[j] (output holds n samples). `forward` and `backward` are scratch lines the
// caller owns and reuses; they grow to the padded length when a longer line comes.
void running_extreme(std::span<const float> input, std::span<float> output, std::size_t r, bool max,
                     std::vector<float>& forward, std::vector<float>& backward);

namespace morphology {

// The square-then-diamond decomposition over exactly width x height samples; r >= 1 and a
// non-empty image.
std::vector<float> dense(std::span<const float> mask, std::size_t width, std::size_t height, std::size_t r,
                         bool max);

// One five-point cross pass of step s >= 1 from src into dst (both width x height): the
// extreme of (x, y) and its neighbours s away along each axis, clamped to the border.
void cross(std::span<const float> src, std::span<float> dst, std::size_t width, std::size_t height, std::size_t s,
           bool max);

// The r direct passes over exactly width x height samples (any r, any values).
std::vector<float> direct(std::span<const float> mask, std::size_t width, std::size_t height, std::size_t r,
                          bool max);

// The tiled strategy over exactly width x height samples, 1 <= r <= 64; any size (the
// size thresholds are morph's choice, not a requirement here).
std::vector<float> tiled(std::span<const float> mask, std::size_t width, std::size_t height, std::size_t r,
                         bool max);

}  // namespace morphology
}  // namespace brevanto::matting
