// Kernel dispatch: the output samples of one tile for any of the 60 filter kinds.
//
// Every kind reaches its pixel routine through its descriptor (filter_descriptor.hpp; the
// slots are generated from the list of kinds, and kinds may share a routine: Median and
// Dust & Scratches, Minimum and Maximum). A descriptor whose routine is not part of this
// build has none: the driver asks unavailable() before it reads a pixel and refuses the run
// with "<label> is not available in this build", so a missing routine never turns into
// unchanged pixels. kernel() itself does no pixel work; the per-pixel driver of Solarize and
// Invert (stylize::per_pixel) is defined here, their steps in their own files.
//
// A routine is a pure function of (input image, tile, the kind's fields, context) that
// returns a new vector of exactly channels x tile area samples; kernel() is called from
// many pool threads at once and never checks for cancellation (kernel_with_stop does, for
// the kinds that can take minutes on one tile).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/core/filter_params.hpp"
#include "algo/filter/core/image.hpp"
#include "base/interrupt.hpp"

namespace brevanto {

// The name of the routine that computes a kind ("blur::gaussian", "noise::median", ...).
std::string_view routine_name(FilterKind kind);
// The refusal text when the kind's routine is not in this build, else nothing.
std::optional<std::string> unavailable(const FilterParams& params);

// The tile's samples. Precondition: !unavailable(params) ("filter routine missing").
std::vector<float> kernel(const FilterParams& params, const image::Image& in, const Rect& tile,
                          const KernelContext& context);

// kernel() with the run's stop check for the kinds whose routines take one (Unsharp Mask,
// Smart Sharpen and High Pass, whose blur checks it before every row): nothing once it
// answers true. Every other kind is kernel() and never answers nothing.
std::optional<std::vector<float>> kernel_with_stop(const FilterParams& params,
                                                   const image::Image& in, const Rect& tile,
                                                   const KernelContext& context,
                                                   const InterruptCheck& should_stop);

namespace stylize {
// The image cropped to the tile (zeros outside it) with `step` applied to every sample,
// the last (alpha) sample of each pixel left as it is when the alpha flag is set.
std::vector<float> per_pixel(const image::Image& in, const Rect& tile, bool alpha,
                             float (*step)(float));
}  // namespace stylize

}  // namespace brevanto
