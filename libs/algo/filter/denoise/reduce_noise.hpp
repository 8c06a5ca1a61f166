// Reduce Noise: the image split into a luminance plane Y and, for modes with colour, two
// chroma planes (B - Y, R - Y; Lab's a and b), smoothed by the guided filter (He et al.:
// box means of radius r, a = cov(I, p) / (var(I) + eps), q = mean(a) I + mean(b)) with
// Y guiding itself for luminance noise and the chroma planes, optionally the 8-pixel JPEG
// grid softened and details sharpened against a Gaussian, then recombined into the layer's
// own channels (Indexed, CMYK and Multichannel through RGBA). Parameters are clamped:
// strength 0..10, the three percentages 0..100. Alpha and channels the mode does not
// write keep their values. Pure; it cannot fail for valid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "algo/filter/core/image.hpp"
#include "color/color.hpp"

namespace brevanto::denoise {

// The guided filter of plane p by guide I (w x h floats each), box radius r, epsilon eps.
std::vector<float> guided(const std::vector<float>& guide, const std::vector<float>& input,
                          std::size_t width, std::size_t height, std::uint32_t radius,
                          float eps);

std::vector<float> reduce_noise(const image::Image& image, const Rect& rect, ColorMode mode,
                                bool alpha, float strength, float preserve_details,
                                float reduce_color_noise, float sharpen_details,
                                bool remove_jpeg_artifact);

}  // namespace brevanto::denoise
