// The Remove tool's fill: the hole pixels of an interleaved f32 picture filled by the
// non-local completion (nonlocal/complete.hpp) with the tool's parameters (radius 3, 10
// iterations of 2 passes, texture weight 50, tolerance 0.1 / 255), falling back to the
// membrane (inpaint/membrane.hpp) where the picture offers no source patch.
//
// Long thin holes over a big area are filled tile by tile: when the hole covers less than a
// quarter of its bounding box and the box is more than two tiles long, a grid of tiles of
// max(8 v, 256) pixels (v the hole radius, at most 1048576) over the box is filled in
// raster order, each from a crop grown by max(6 v, 48) pixels, seed + tile number, and
// only the tile's own hole pixels are written back, so later tiles see them as known.
//
// Malformed sizes (an overflowing product, a mask or pixel count that does not fit, no
// channel) and an empty hole give an unchanged copy. A positive cancel poll (before every
// tile and inside the completion and the membrane) gives Cancelled; the caller's pixels
// are never changed in place. Progress fractions go to the caller's sink (per tile mapped
// into the tile's share), from the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/interrupt.hpp"

namespace brevanto::remove {

// The seed the Remove command passes.
inline constexpr std::uint64_t kRemoveSeed = 5432078;

std::expected<std::vector<float>, interrupt::Cancelled> remove_with(std::size_t width, std::size_t height,
                                                                    std::size_t channels, std::span<const float> pixels,
                                                                    std::span<const std::uint8_t> mask,
                                                                    std::uint64_t seed, const Interrupt& callbacks);

// Whether remove_with fills a hole of this mask tile by tile, and the tile side and margin
// it uses (exposed for tests).
struct TilePlan {
  bool tiled = false;
  std::size_t tile = 0, margin = 0;
};
TilePlan tile_plan(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask);

}  // namespace brevanto::remove
