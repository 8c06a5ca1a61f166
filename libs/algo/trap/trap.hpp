// Print trapping: each of the four process inks of an interleaved float image spreads by
// `trap_width` pixels (a square, in all eight directions) into the neighbouring pixels that
// already carry some ink; bare paper (all four inks at 0.0001 or below) stays bare. Samples
// after the fourth (alpha) are never changed.
//
// The dilated plane of an ink holds, for every pixel, the largest of 0 and that ink within
// the square of radius r clipped at the image's edges. It is separable: a horizontal pass,
// then a vertical one. dilate_channel_direct scans the 2r + 1 samples (widths 1 and 2);
// dilate_channel keeps prefix and suffix maxima over blocks of 2r + 1 (van Herk / Gil-Werman),
// a fixed number of comparisons per sample whatever r is, and lays its plane out column after
// column. Lines shorter than 4 samples, and lines holding a negative zero, are computed
// directly. Rows and columns run on the one parallel driver.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace brevanto::trap {

// Spreads the inks of `samples` (width × height pixels of `channels` floats, inks first) in
// place. Leaves the buffer unchanged when trap_width, width or height is 0, channels is
// below 4, or the buffer's length is not width × height × channels.
void trap(std::span<float> samples, std::size_t width, std::size_t height, std::size_t channels,
          std::size_t trap_width);

// The dilated plane of ink `channel`, row after row.
std::vector<float> dilate_channel_direct(std::span<const float> samples, std::size_t channel,
                                         std::size_t width, std::size_t height,
                                         std::size_t channels, std::size_t r);
// The same values, column after column (index x × height + y).
std::vector<float> dilate_channel(std::span<const float> samples, std::size_t channel,
                                  std::size_t width, std::size_t height, std::size_t channels,
                                  std::size_t r);

// The threshold above which a sample counts as ink.
inline constexpr float kInkThreshold = 0.0001f;

}  // namespace brevanto::trap
