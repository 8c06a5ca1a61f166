// The vector records that documents and layers hold (paths, clipping path, vector masks,
// shape-layer contents) are declared in doc/vector.hpp; this header forwards to it.
#pragma once

#include "doc/content/vector.hpp"
