// Procedural brush tips and the procedural brush texture.
//
// Every generator is a pure function of its arguments: randomness comes only from
// unit_hash with keys derived from the seed (never from a sequential generator), and every
// value is computed in single precision, so the same arguments give the same image on every
// call. A tip is a square GrayTile of side `size` (0 gives an empty 0 × 0 tile, which
// brushes treat as unusable), each value v 0..1 stored as GrayTile::from_f32 stores it.
// None of them fails.
#pragma once

#include <cstdint>

#include "paint/brush/sections.hpp"
#include "paint/brush/tile.hpp"
#include "paint/procedural/hash.hpp"
#include "paint/tile/mips.hpp"

namespace brevanto::paint::procedural {

// A wide flat ellipse of horizontal bristle rows, about a quarter of the rows empty.
tile::GrayTile bristle_tip(std::uint32_t size, std::uint32_t seed);
// A flattened disc with a ragged rim, horizontal grain and speckle.
tile::GrayTile charcoal_tip(std::uint32_t size, std::uint32_t seed);
// A disc with a noisy rim and strong per-pixel grain.
tile::GrayTile chalk_tip(std::uint32_t size, std::uint32_t seed);
// A four-pointed sparkle over a small round glow; no randomness.
tile::GrayTile star_tip(std::uint32_t size);
// A row of round teeth across the tile (0 teeth count as 1), never above 0.9.
tile::GrayTile rake_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t teeth);
// Round droplets spread evenly over a disc of radius 0.38 size; 0 drops give all zero.
tile::GrayTile spatter_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t drops);
// Tapered blades standing on the bottom edge; 0 blades give all zero.
tile::GrayTile grass_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t blades);
// A leaf pointing right, with midrib, side veins and a stem on the left; no randomness.
tile::GrayTile leaf_tip(std::uint32_t size);
// A round blob with a wavy outline and a porous interior.
tile::GrayTile sponge_tip(std::uint32_t size, std::uint32_t seed);

// The procedural texture: a square of side n = min(max(size, 8), 1024) that repeats
// seamlessly. "noise" and "paper" are value noise over whole lattices (paper
// contrast-stretched with per-pixel grain), "canvas" a plain weave of 8-pixel cells,
// "dots" dark dots of radius 2.8 on an 8-pixel grid over white (the seed unused).
tile::PatternImage pattern(brush::PatternStyle style, std::uint32_t size, std::uint32_t seed);

}  // namespace brevanto::paint::procedural
