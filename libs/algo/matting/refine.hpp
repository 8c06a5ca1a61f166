// Refine Edge matting: inside a band around a mask's edge the coverage is re-estimated from
// the image with a colour guided filter, Refine Edge brush strokes widen or cut the band and
// pull painted pixels towards a local foreground / background estimate, and the result is
// smoothed, feathered, given contrast and shifted, then delivered as a byte region.
//
// The work region is cut into 256 x 256 tiles processed independently on the pool, each
// reading a halo wide enough that the result does not depend on the tiling. A tile whose
// halo holds one uniform 0 or 1 mask value and no add stroke is filled without reading the
// image. The image source, the mask reader and the brush are read from many threads at
// once and must allow it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "algo/matting/brush.hpp"
#include "algo/segment/sampler.hpp"
#include "algo/selection/wand.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Surface;

namespace matting {

struct RefineParams {
  float radius = 0.0f;      // band width in pixels; 0 or less skips the band step
  float smooth = 0.0f;      // 0..100: 100 is a Gaussian of sigma 4 px
  float feather = 0.0f;     // pixels: a Gaussian of sigma feather / 2
  float contrast = 0.0f;    // 0..100: steepening around coverage 0.5
  float shift_edge = 0.0f;  // -100..100: percent of max(radius, 4) pixels, out or in
  bool smart_radius = false;
  bool operator==(const RefineParams&) const = default;
};

// Coverage 0..1 of every pixel of a rectangle, row-major.
using MaskReader = std::function<std::vector<float>(const Rect&)>;

// The region's bytes / 255 inside its rectangle, 0 elsewhere. The region must outlive the
// reader.
MaskReader region_reader(const selection::Region& region);

// The first channel of a one-channel mask surface (selection::mask_from_surface): its
// default value outside the stored tiles. The surface must outlive the reader.
MaskReader surface_reader(const Surface& surface);

// The refined mask over bounds ∩ clip grown by the parameters' reach (and over the add
// strokes' bounds), trimmed to its non-zero bytes; none when bounds and clip do not meet or
// every byte is 0; the image source's error when it can't be read.
segment::Expected<std::optional<selection::Region>> refine_mask_with(segment::Sampler& image, const MaskReader& mask,
                                                                     const Rect& bounds, const Rect& clip,
                                                                     const RefineParams& params,
                                                                     const brush::EdgeBrush* brush);

// A one-channel 8-bit grey surface without alpha, default 0, holding the region's bytes,
// pruned. No region: an empty surface.
Surface region_surface(const selection::Region* region);

// The local edge width of a guide in pixels: the luma range within the square of radius r
// over the steepest luma gradient there (at least 0.0001).
std::vector<float> edge_width(const segment::RgbImage& guide, std::size_t r);

namespace detail {
// refine_mask_with with tiles of `tile` x `tile` pixels (256 in production): the results do
// not depend on it, which the tests check.
segment::Expected<std::optional<selection::Region>> refine_tiled(segment::Sampler& image, const MaskReader& mask,
                                                                 const Rect& bounds, const Rect& clip,
                                                                 const RefineParams& params,
                                                                 const brush::EdgeBrush* brush, std::int32_t tile);
}  // namespace detail

}  // namespace matting
}  // namespace brevanto
