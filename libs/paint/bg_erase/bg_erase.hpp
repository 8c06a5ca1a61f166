// The background eraser: along a brush stroke, the pixels whose colour lies within a
// tolerance of a sampled colour lose alpha in proportion to the brush coverage, other
// colours (and, when protected, the foreground colour) stay. It shares the sampling and
// limit choices and the tolerance rule of colour replacement (paint/replace/replace.hpp)
// but compares the layer's own colour samples (CMYK for a CMYK layer, L, a, b for a Lab
// one) and removes alpha instead of changing colour.
//
// Unlike colour replacement it samples and matches the working pixels, which carry the
// erasing of the stroke's earlier dabs: a "continuous" sample taken where earlier dabs
// erased everything gives no sample, and that dab erases nothing.
#pragma once

#include <array>

#include "geom/geom.hpp"
#include "paint/brush/replace.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::bg_erase {

struct BackgroundEraserOptions {
  std::array<float, 4> foreground{0.0f, 0.0f, 0.0f, 1.0f};  // protected colour; RGB used
  std::array<float, 4> background{1.0f, 1.0f, 1.0f, 1.0f};  // for BackgroundSwatch; RGB used
  float tolerance = 0.5f;  // 0..1, clamped again on use; NaN counts as 0
  replace::Sampling sampling = replace::Sampling::Continuous;
  replace::Limits limits = replace::Limits::Contiguous;
  bool protect_foreground = false;

  bool operator==(const BackgroundEraserOptions&) const = default;
};

// Erases one whole stroke from the surface, through the optional selection `mask`. The
// brush's opacity plays no part (the stroke is laid out and written back at opacity 1)
// and neither does a transparency lock (the caller refuses one). Returns the union of the
// dab rectangles, or the zero rectangle when the surface has no alpha or there are no
// dabs (nothing changes then).
Rect apply_background_eraser(Surface& surface, const paint::Stroke& stroke, const BackgroundEraserOptions& options,
                             const Surface* mask);

}  // namespace brevanto::bg_erase
