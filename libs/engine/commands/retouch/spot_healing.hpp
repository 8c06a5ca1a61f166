// The Spot Healing Brush's choices that do not depend on pixels: the sampling window
// around a stroke's clipped footprint and the patch size of each fill type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geom/geom.hpp"

namespace brevanto::retouch_cmds {

// The fill of the hole: patch-based completion, quilted texture or the best shifted copy.
enum class SpotFill : std::uint8_t { ContentAware = 0, CreateTexture = 1, ProximityMatch = 2 };

// The window the fill samples for the footprint `f` (already clipped to the canvas) on a
// canvas_w x canvas_h canvas: a side of max(round(4 * sqrt(max(w, 50) * max(h, 50))), w)
// along x (h along y), centred on `f` and moved inside the canvas; the whole axis when the
// canvas is not larger than that side.
Rect spot_window(const Rect& f, std::int32_t canvas_w, std::int32_t canvas_h);

// The patch size of a fill for a brush size: the proximity ring (size / 8 within 3..16) or
// the texture tile (size / 4 within 6..32); 0 for the content-aware fill, which has none.
std::size_t spot_patch(SpotFill fill, double brush_size);

}  // namespace brevanto::retouch_cmds
