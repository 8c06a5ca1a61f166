// Gaussian Blur and the separable convolution behind it and Box Blur.
//
// - box_widths(kind, radius): whether a blur kind takes the box engine (box.hpp) and with
//   which odd full widths. Gaussian Blur above a standard deviation of 4 (strictly) takes
//   three boxes (narrower first); Box Blur from a rounded radius of 5 takes one box of
//   2r + 1; every other kind and every smaller radius answers nothing.
// - gaussian_kernel(sigma): the sampled, normalised Gaussian of reach R = ceil(3 sigma),
//   2R + 1 taps summed in single precision; below 0.05 the single tap 1.
// - conv_sep(image, target, kx, ky, alpha): rows by kx, then columns by ky, over the target
//   grown by the kernels' reach in which everything outside the image is 0; with the alpha
//   flag colour is premultiplied before and divided by alpha after (colour 0 where alpha
//   <= 1e-7). Rows of each pass run on the pool (each row's sum in tap order, so the bits do
//   not depend on the threads), and spans of zeros are skipped, which changes no bit: a
//   long kernel over a tile reaching far past the image costs only what overlaps it. The
//   form with a stop check calls it before every row of both passes and answers nothing
//   once it is true (the Sharpen filters' large radii run for minutes without it).
// - gaussian(image, target, alpha, radius): the Gaussian Blur of one tile, by box passes
//   when box_widths answers, else by conv_sep with the sampled kernel in both directions.
// Pure functions on float buffers; they report no progress and, but for that form of
// conv_sep, check for no stop.
// Buffers are allocated with new vectors (std::bad_alloc reaches the caller).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/filter/core/filter_params.hpp"
#include "algo/filter/core/image.hpp"
#include "base/interrupt.hpp"

namespace brevanto::blur {

std::optional<std::vector<std::uint32_t>> box_widths(FilterKind kind, float radius);

std::vector<float> gaussian_kernel(float sigma);

std::vector<float> conv_sep(const image::Image& image, const Rect& target,
                            std::span<const float> kx, std::span<const float> ky, bool alpha);
std::optional<std::vector<float>> conv_sep(const image::Image& image, const Rect& target,
                                           std::span<const float> kx, std::span<const float> ky,
                                           bool alpha, const InterruptCheck& should_stop);

std::vector<float> gaussian(const image::Image& image, const Rect& target, bool alpha,
                            float radius);

}  // namespace brevanto::blur
