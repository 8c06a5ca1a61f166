// Image stack combine: several RGBA float images of one pixel grid reduced to one by a
// per-pixel, per-channel statistic (the pixel engine of stack-mode smart objects).
//
// For every pixel p up to the longest image's length, the images (in the order given)
// that reach p and whose alpha there is above 0 contribute their R, G and B values; the
// output alpha is the largest contributing alpha (a NaN alpha is ignored), and a pixel
// nobody contributes to stays (0, 0, 0, 0). Each colour channel is the mode's statistic
// over its samples, in 32-bit float, with population moments (divided by n):
//   Mean, Median (IEEE total order, even counts average the middle two), Maximum and
//   Minimum (NaN ignored, starting from -/+3.4028235e38), Range (their difference),
//   Summation (from -0.0, unclamped), Variance and StandardDeviation (m2 and its root),
//   Skewness (0.5 below sigma 1e-6, else m3/sigma^3 / 4 + 0.5 in 0..1), Kurtosis (0 below
//   m2 1e-12, else m4/m2^2 / 10 in 0..1), Entropy (256 bins of the clamped value,
//   normalised by log2 n; 0 for one sample).
// A pure function: it reads the images, allocates the result and keeps nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace brevanto::stack {

using Rgba = std::array<float, 4>;

// The statistics, in the order and with the numbering of the document model's stack
// modes (the smart-object code converts one into the other by number).
enum class Mode : std::uint8_t {
  Entropy,
  Kurtosis,
  Maximum,
  Mean,
  Median,
  Minimum,
  Range,
  Skewness,
  StandardDeviation,
  Summation,
  Variance,
};

// The combined image, as long as the longest input; empty for no images or only empty ones.
std::vector<Rgba> combine(std::span<const std::span<const Rgba>> images, Mode m);

}  // namespace brevanto::stack
