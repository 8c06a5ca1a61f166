// A fingerprint of a surface's stored tiles that recognises unchanged content without
// reading pixels: equal for two surfaces sharing the same tiles at the same places.
#pragma once

#include <cstdint>

namespace brevanto {

class TileMap;

namespace edit_menu_cmds {

// From the number of stored tiles, for each tile in coordinate order: XOR in the tile's
// identity and its coordinate (x in the high 32 bits, y in the low 32), then multiply by
// 1099511628211.
std::uint64_t crate_fingerprint(const TileMap& tiles);

}  // namespace edit_menu_cmds
}  // namespace brevanto
