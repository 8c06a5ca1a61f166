// The rectangle a transform of a layer acts on by default, which the move and snapping
// code measures layers with.
#pragma once

#include "geom/geom.hpp"

namespace brevanto {

struct Document;
struct Layer;

namespace transform_cmds {

// A group: the union of its children's bounds (empty ones skipped), falling back to its
// mask when that union is empty. Another layer: the content bounds of its own pixels (a
// pixel layer's surface, the rendering of a text, shape or smart-object layer), else of
// its mask, else empty. Pixel, adjustment and fill layers asked about directly are clipped
// to the document's selection; a group's children are not (the group moves them whole).
// Deep trees are walked without recursion.
Rect transform_bounds(const Document& doc, const Layer& layer);

}  // namespace transform_cmds
}  // namespace brevanto
