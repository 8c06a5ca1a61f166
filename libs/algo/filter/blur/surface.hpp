// Surface Blur: every sample the mean of its channel over the (2r + 1)^2 square around the
// pixel, each window sample weighted by max(0, 1 - |v - c| / t) against the centre sample c
// (t = max(threshold, 1) / 255 * 2.5, r = round(radius)); where the weights sum to 0 the
// sample keeps c. Under the alpha flag only pixels inside the image with alpha above 0 (or
// NaN) contribute and alpha is copied; without it a window pixel outside the image counts
// as 0. Three methods give the same result up to float rounding: a sliding 257-bin histogram
// for exact 8-bit levels when the window is larger than the bin scan, a Fenwick tree over the
// sorted values for r >= 10, and the direct sum for the rest. Pure; no stop checks.
#pragma once

#include <vector>

#include "algo/filter/core/image.hpp"

namespace brevanto::blur {

enum class SurfaceMethod { Direct, Histogram, Sorted };

// The method `surface` takes for this call.
SurfaceMethod surface_method(const image::Image& image, const Rect& target, bool alpha,
                             float radius, float threshold);

std::vector<float> surface(const image::Image& image, const Rect& target, bool alpha,
                           float radius, float threshold);
// One method forced, for tests that compare them (Histogram only on exact 8-bit levels).
std::vector<float> surface_with(SurfaceMethod method, const image::Image& image,
                                const Rect& target, bool alpha, float radius, float threshold);

}  // namespace brevanto::blur
