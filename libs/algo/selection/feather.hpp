// Feathering: softens a selection's edges by blurring its coverage mask with a Gaussian
// whose sigma is the feather radius in pixels, everything beyond the mask's rectangle
// counting as unselected (so a selection touching the rectangle's edge fades towards it).
#pragma once

#include <cstdint>
#include <span>

#include "base/uninit_vector.hpp"

namespace brevanto::selection {

// The width x height mask (row-major) blurred by a Gaussian of sigma = radius, reach
// ceil(3 sigma), along rows and then columns. The radius is read as: finite and not
// negative as given, +inf as 100000, anything else (negative, NaN, -inf) as 0; sigma is at
// most 100000. A radius below 0.1, a zero size, a mask whose length is not width * height
// or a mask without a non-zero value comes back as an unchanged copy. Values within 1e-7
// of 0 become exactly 0; nothing else is clamped (the cosine form of long kernels can
// leave values just outside 0..1 near an edge, which the conversion to bytes clamps).
// Every value of the result is written (its storage is not zero-filled first).
UninitVector<float> feather(std::span<const float> mask, std::uint32_t width,
                           std::uint32_t height, float radius);

}  // namespace brevanto::selection
