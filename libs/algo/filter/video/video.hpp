// The video filters.
//
// - deinterlace(image, tile, context, eliminate_even, interpolate): every other row of the
//   image's bounds (rows counted from bounds.y0: the odd ones with eliminate_even, the even
//   ones without) is replaced by the row above (the row below for the top row) or, with
//   interpolate, by the mean of the rows above and below (one of them at the edges);
//   premultiplied under the alpha flag and divided by the summed alpha after (colour 0
//   where it is <= 1e-7). Outside the bounds nothing changes; a one-row image stays.
// - ntsc(image, tile, mode, alpha): each colour is taken to YIQ and its chroma scaled down
//   just enough that Y + C <= 45/37 and Y - C >= -11/37 (the composite signal's range),
//   keeping Y. Other modes than RGB go through to_rgba / from_rgba_into. Not clamped.
// Pure functions over 32-bit floats in the order of their formulas; neither can fail.
// At most 8 channels per pixel are handled (the pixel formats have at most 5).
#pragma once

#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/image.hpp"

namespace brevanto::video {

std::vector<float> deinterlace(const image::Image& image, const Rect& tile,
                               const KernelContext& context, bool eliminate_even,
                               bool interpolate);

std::vector<float> ntsc(const image::Image& image, const Rect& tile, ColorMode mode, bool alpha);

}  // namespace brevanto::video
