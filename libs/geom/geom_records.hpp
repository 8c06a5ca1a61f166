// Writing and reading the stored forms of the geometric value types (Rect, Point, Size,
// Affine, Homography). Their serialize/deserialize members are declared in geom/geom.hpp without the
// JSON module and defined in geom.cpp; this header completes what calling them needs.
#pragma once

#include "base/record.hpp"
#include "geom/geom.hpp"
#include "geom/homography.hpp"
