// Moving and transforming a smart object's placement in the document together with the
// pixels it has rendered there.
#pragma once

#include <cstdint>

#include "geom/geom.hpp"

namespace brevanto {

struct SmartObject;

namespace smart_cmds {

// Moves the placement (its affine and its perspective quad) and the rendered pixels by
// (dx, dy).
void shift_smart(SmartObject& smart, std::int32_t dx, std::int32_t dy);

// Composes `t` after the placement: the affine becomes t after it, the perspective
// homography too. The rendered pixels are left to the caller.
void transform_placement(SmartObject& smart, const Affine& t);

}  // namespace smart_cmds
}  // namespace brevanto
