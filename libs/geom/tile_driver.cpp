#include "geom/tile_driver.hpp"

namespace brevanto {

void for_each_tile(const TileGrid& grid, parallel::FunctionRef<void(const Rect&)> body) {
  // One piece per task at the finest: a piece is a tile's worth of work.
  parallel::for_ranges(static_cast<std::size_t>(grid.size()), 1,
                       [&](std::size_t begin, std::size_t end) {
                         for (std::size_t i = begin; i != end; ++i) body(grid[i]);
                       });
}

}  // namespace brevanto
