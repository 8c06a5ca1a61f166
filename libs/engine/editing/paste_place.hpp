// Where pasted content lands: the offset that places a clip's content, and a surface moved
// by it. Shared by every paste that takes the session clipboard.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/json.hpp"
#include "geom/geom.hpp"

namespace brevanto {

struct Clip;
class Surface;

namespace edit_cmds {

// The offset (dx, dy) for the clip's content: (0, 0) when pasting in place, or when the
// content lies wholly inside the canvas and no centre is asked for; otherwise the
// difference between the target centre (`center`, else the canvas centre) and the
// content's centre, rounded half away from zero and saturated to 32 bits.
std::array<std::int32_t, 2> paste_offset(const Clip& clip, const Rect& canvas,
                                         const std::optional<std::array<double, 2>>& center,
                                         bool in_place);

// The paste's placement centre as the "center" parameter asks: nothing when it is left
// out; the first two elements of an array of at least two (other elements count as 0);
// the canvas centre for any other value, null included.
std::optional<std::array<double, 2>> paste_center(const std::optional<json::Value>& center,
                                                  const Rect& canvas);

// A copy of the surface moved by the offset: pixel (x + dx, y + dy) of the result is
// pixel (x, y) of the surface.
Surface shifted(const Surface& surface, std::int32_t dx, std::int32_t dy);

// The mask Paste Outside pastes through: a surface whose default pixel shows everything,
// holding 1 - v over the selection's bounds clipped to the canvas, v being the selection's
// coverage there.
Surface outside_mask(const Surface& selection, const Rect& canvas);

}  // namespace edit_cmds
}  // namespace brevanto
