// A smart object's placement in its document, and moving layer content by whole pixels.
//
// The placement is the affine `transform` (x' = a x + c y + e, y' = b x + d y + f) and an
// optional 3 x 3 `perspective` (row by row, (x, y, 1) onto (X, Y, W), taken as (X/W, Y/W));
// with a perspective, `transform` holds its affine approximation at the source origin, from
// which the renderer picks the SVG rasterising scale. Affine numbers within 1e-9 of an
// integer are snapped to it (so whole-pixel moves stay exact); projective terms below
// 1e-12 count as zero.
#pragma once

#include <cstdint>

#include "geom/geom.hpp"
#include "geom/homography.hpp"

namespace brevanto {

struct Layer;
struct SmartObject;

namespace smart_cmds {

inline constexpr double kPlacementSnap = 1e-9;
inline constexpr double kProjectiveZero = 1e-12;

// Stores the matrix as the placement: divided by m8 when |m8| > 1e-12; affine (snapped, the
// perspective removed) when |m6| and |m7| are below 1e-12; else kept as the perspective
// unsnapped, with `transform` its affine approximation at the source origin.
void set_placement(SmartObject& smart, const Homography& m);

// The placement becomes `t` applied after it: T·H through set_placement with a perspective,
// else the affine product, snapped. The rendered pixels are left to the caller.
void transform_placement(SmartObject& smart, const Affine& t);

// Moves the placement, the rendered pixels and the filter mask by (dx, dy).
void shift_smart(SmartObject& smart, std::int32_t dx, std::int32_t dy);

// Moves everything the layer shows by (dx, dy): its mask, vector mask and fill pixels, then
// its content (pixels; every child of a group; a text's translation and pixels; a shape's
// geometry and pixels; a smart object by shift_smart). Nothing at all for (0, 0).
void shift_layer(Layer& layer, std::int32_t dx, std::int32_t dy);

// The content bounds of the layer and its descendants: a surface's content; the union of
// the children's non-empty bounds; the canvas for adjustment and fill layers; the rendered
// pixels' content for text, shape and smart object (empty when none is rendered).
Rect subtree_bounds(const Layer& layer, const Rect& canvas);

}  // namespace smart_cmds
}  // namespace brevanto
