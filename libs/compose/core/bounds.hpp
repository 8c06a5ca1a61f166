// Where layers draw: the tight extent of a surface's content (each tile's extent kept
// as a note on its block, see raster/tile.hpp), the pixel extent of a layer, everything a
// layer draws including its effects' reach, the frame of a shape layer's path, the
// extent of a layer whose only effects are strokes, and whether a change of a layer can
// reach pixels below it that it does not draw.
#pragma once

#include <optional>

#include "geom/geom.hpp"

namespace brevanto {

class Surface;
struct Layer;

namespace bounds {

// The smallest rectangle holding every pixel whose encoded bytes differ from the
// surface's default pixel (decoded and encoded again); {0, 0, 0, 0} when there is none.
// A tile already scanned against the same default pixel and not written since costs one
// read of its block's note; any other is scanned and noted. Safe from many threads at once.
Rect content_bounds(const Surface& surface);

}  // namespace bounds

// The layer's pixel extent; `area` stands for the whole render area (returned when the
// layer's look is not tied to its pixels).
Rect layer_bounds(const Layer& layer, const Rect& area);

// Everything the layer (a group with its children) draws inside `area`, grown by its
// effects' margin; nothing when it may draw outside any bound.
std::optional<Rect> composite_bounds(const Layer& layer, const Rect& area);

// The whole-pixel frame of a shape layer's path (its control bounds rounded down), when
// that frame has area.
std::optional<Rect> paint_bounds(const Layer& layer);

// The extent of a layer whose only enabled effects are strokes, with transparency
// shapes off and nothing else that would widen it; nothing in every other case.
std::optional<Rect> shapeless_stroke_bounds(const Layer& layer);

namespace change_bounds {

// Whether a change of the layer can alter pixels beyond everything it draws itself: true
// for an adjustment layer that is not clipped (it acts on the whole stack below it) and
// for a pass-through group one of whose children does so, through any number of nested
// pass-through groups; false for every other layer. Walks with a work list, so any depth
// of nesting is answered.
bool reaches_below(const Layer& layer);

}  // namespace change_bounds

}  // namespace brevanto
