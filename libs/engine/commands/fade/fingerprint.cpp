/*
 * Mixes the tile count, identities and coordinates into one wrapping 64-bit hash; an empty map
 * gives 0, and different maps can still collide.
 */
#include "engine/commands/fade/fingerprint.hpp"

#include "raster/tile.hpp"

namespace brevanto::edit_menu_cmds {

std::uint64_t crate_fingerprint(const TileMap& tiles) {
  std::uint64_t h = tiles.size();
  for (const auto& [c, tile] : tiles) {
    h ^= static_cast<std::uint64_t>(tile.identity());
    h ^= (std::uint64_t{static_cast<std::uint32_t>(c.x)} << 32) | static_cast<std::uint32_t>(c.y);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace brevanto::edit_menu_cmds
