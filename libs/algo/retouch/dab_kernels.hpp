// The pixel kernels of the toning and focus dab tools. dodge_burn and sponge map one RGB
// colour to another; local_blur and local_sharpen filter one rectangle of an interleaved
// float buffer, reading the whole buffer around it. They know nothing of brushes or
// coverage: the dab commands blend their results through each dab's coverage.
//
// All arithmetic is single precision; max and min ignore a NaN operand when the other is a
// number. Inputs are not clamped beforehand. Nothing here fails: dodge_burn and sponge
// return the colour unchanged for an exposure or amount at or below 0. The focus kernels
// require (and their callers guarantee) a rectangle inside the buffer, a buffer of at
// least width x height x channels samples, a width and height of at least 1 and an alpha
// index below the channel count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brevanto::retouch {

using Rgb = std::array<float, 3>;

enum class ToneRange : std::uint8_t { Shadows = 0, Midtones = 1, Highlights = 2 };

// A rectangle of buffer pixels, half-open.
struct BufRect {
  std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::size_t width() const { return x1 > x0 ? x1 - x0 : 0; }
  std::size_t height() const { return y1 > y0 ? y1 - y0 : 0; }
};

// The colour towards lighter (dodge) or darker (burn) tones of the range; the exposure is
// held at most 1. With `protect_tones` the curve acts on the luma and the colour is scaled
// to it, then compressed into gamut towards it; otherwise each channel is mapped alone and
// the result is not clamped.
Rgb dodge_burn(const Rgb& c, ToneRange range, bool burn, bool protect_tones, float exposure);

// The colour with its saturation raised or lowered by `amount` (held to 0..1) around its
// luma, then compressed into gamut towards the luma. With `vibrance` saturated colours
// change less when saturating and more when desaturating.
Rgb sponge(const Rgb& c, bool saturate, bool vibrance, float amount);

// The rectangle blurred by a separable Gaussian of standard deviation `sigma` with a reach
// of max(ceil(3 sigma), 1) pixels, edge pixels repeated; with an alpha channel the colour is
// blurred premultiplied and a pixel whose blurred alpha is not above 1e-6 keeps its source
// colour. Row-major over the rectangle, `channels` samples a pixel.
std::vector<float> local_blur(std::span<const float> buf, std::size_t width, std::size_t height,
                              std::size_t channels, std::optional<std::size_t> alpha, const BufRect& r,
                              float sigma);

// The rectangle unsharp-masked against local_blur of sigma 1 by `amount`; alpha copied
// from the source. With `protect_detail` every value stays within the same sample's range
// over the source's 3 x 3 neighbourhood.
std::vector<float> local_sharpen(std::span<const float> buf, std::size_t width, std::size_t height,
                                 std::size_t channels, std::optional<std::size_t> alpha, const BufRect& r,
                                 float amount, bool protect_detail);

}  // namespace brevanto::retouch
