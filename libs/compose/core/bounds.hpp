// Where layers draw: the tight extent of a surface's content (with a process-wide cache
// of per-tile results keyed by tile identity), the pixel extent of a layer, everything a
// layer draws including its effects' reach, the frame of a shape layer's path, and the
// extent of a layer whose only effects are strokes.
#pragma once

#include <optional>

#include "geom/geom.hpp"

namespace brevanto {

class Surface;
struct Layer;

namespace bounds {

// The smallest rectangle holding every pixel whose encoded bytes differ from the
// surface's default pixel (decoded and encoded again); {0, 0, 0, 0} when there is none.
// Tiles already scanned against the same default pixel cost one cache lookup each.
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

}  // namespace brevanto
