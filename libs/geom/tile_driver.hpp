// The tile driver: the data-parallel loop of base/parallel.hpp over the pieces of a tile
// grid (Rect::grid). Pieces are disjoint, so bodies that write only their own piece may
// run at the same time; which thread runs which piece, and in what order, is the pool's
// choice. Loops are isolated and carry the per-thread settings into every task, as every
// loop of the driver does.
#pragma once

#include "base/parallel.hpp"
#include "geom/geom.hpp"

namespace brevanto {

// Calls body(piece) once for every piece of the grid.
void for_each_tile(const TileGrid& grid, parallel::FunctionRef<void(const Rect&)> body);

}  // namespace brevanto
