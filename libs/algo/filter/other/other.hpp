// Minimum, Maximum and Offset: filters that rank or move samples without weighting them.
//
// - running_extreme(x, w, maximum, out): appends the sliding-window maximum (minimum) of x
//   for every window lying fully inside it, n - w + 1 values (van Herk / Gil-Werman: three
//   comparisons per sample whatever w is); w < 2 appends x itself, n < w nothing. The
//   comparisons are IEEE maxNum / minNum, so a NaN never wins against a number.
// - min_max_preserve(image, rect, maximum, preserve, radius): every sample replaced by the
//   extreme of its channel over a square of half-width round(radius) ("squareness") or the
//   disc |dx| <= floor(sqrt(M*M - dy*dy) + 0.0001), |dy| <= floor(M) ("roundness"); a
//   radius that gives 0 returns the tile unchanged. Outside the image counts as 0. Every
//   channel, alpha included, is ranked alike.
// - offset(image, rect, context, horizontal, vertical, undefined): the image moved by whole
//   pixels; positions outside the context's bounds wrap, repeat the edge or read 0.
// Pure functions; they return the tile's interleaved samples and cannot fail on valid input.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"

namespace brevanto::other {

void running_extreme(std::span<const float> x, std::size_t w, bool maximum,
                     std::vector<float>& out);

std::vector<float> min_max_preserve(const image::Image& image, const Rect& rect, bool maximum,
                                    Preserve preserve, float radius);

std::vector<float> offset(const image::Image& image, const Rect& rect, const KernelContext& context,
                          std::int32_t horizontal, std::int32_t vertical, UndefinedAreas undefined);

}  // namespace brevanto::other
