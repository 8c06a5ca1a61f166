// Writing and reading the stored form of Bezier meshes. BezierMesh's serialize/deserialize
// members are declared in geom/bezier_mesh.hpp without the JSON module and defined in
// bezier_mesh.cpp; this header completes what calling them needs.
#pragma once

#include "base/record.hpp"
#include "geom/bezier_mesh.hpp"
