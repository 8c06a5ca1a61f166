// Replaying one smart-filter step (a command id and its stored parameters) on a surface:
// the one place that knows how every kind of step is applied again. The families whose
// steps need their own code (distortions, lens corrections, plug-in runs) answer through
// their descriptor's apply_step hook first; then adjustments ("image.adjustments.<kind>",
// Shadows/Highlights by its own reader) over the whole surface; then every filter that
// filters::params_for reads, limited to the surface's content grown by the filter's halo and
// to the mask's bounds. A step replays from its stored parameters alone: Displace runs
// without a displacement map and Lens Blur without a layer-mask depth map, which only the
// filter runner attaches.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::filters {

// The new surface (sharing unchanged tiles with `surface`, which is not changed), or nothing
// when no family knows the step or its parameters can't be read. `area` is the part of the
// image the filter must produce, `image` the frame of the whole image.
std::optional<Surface> apply_filter_to_surface(std::string_view id, const json::Value& params, const Surface& surface,
                                               const Rect& area, const Surface* mask, const Rect& image);

}  // namespace brevanto::filters
