// Paths sent through a warp: every segment is mapped as one or more cubic pieces, split in
// halves until the mapped control polygon follows the warped curve within 0.1 px at a
// quarter, a half and three quarters of the way, up to a split depth that keeps the
// result near 2^20 pieces whatever the input's size.
#pragma once

#include <cstddef>
#include <expected>

#include "doc/content/vector.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/warp.hpp"

namespace brevanto::path_warp {

// The largest d from 0 to 6 with knots * 2^d <= 2^20.
int split_depth(std::size_t knots);

// The path through the warp, its structure kept (smooth knots inserted where a segment was
// split); Failed "the distortion sends part of the path out of bounds" when a mapped
// coordinate is not finite.
std::expected<vector::Path, EngineError> map_path(const vector::Path& path, const Warp& warp);

}  // namespace brevanto::path_warp
