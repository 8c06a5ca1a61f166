// The geometry of a shape layer that every change of the canvas or of its layer shares:
// rendering the shape again, and mapping its path and live shape through a transform.
#pragma once

#include "geom/geom.hpp"

namespace brevanto {

struct Document;
namespace vector {
struct ShapeLayer;
}

namespace vector_cmds {

// Renders the shape again over the canvas of `doc` in its layer pixel format.
void refresh_shape(const Document& doc, vector::ShapeLayer& shape);

// Maps the shape's path through `t`; a live shape follows a positive axis-aligned scale
// (every kind), a mirror or quarter turn (ellipses, rectangles with equal radii, lines)
// and is dropped otherwise; the PSD outline read from a file is dropped. The caller
// renders the shape again.
void transform_shape(vector::ShapeLayer& shape, const Affine& t);

}  // namespace vector_cmds
}  // namespace brevanto
