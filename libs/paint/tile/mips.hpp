// The float forms the tip rasterizer reads: the mip pyramid of a sampled tip (Mips) and a
// brush texture's grid (PatternImage). Both are built once per brush context, never changed
// afterwards, and shared between copies of the context through shared_ptr<const ...>.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace brevanto::tile {

struct GrayTile;

// One level of a tip's pyramid: values 0..1, row-major, width × height of them.
struct MipLevel {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<float> values;

  bool operator==(const MipLevel&) const = default;
};

// The levels of one tip image, level 0 (the tile itself) first, down to 1 × 1.
struct Mips {
  std::vector<MipLevel> levels;

  bool operator==(const Mips&) const = default;

  // Level 0 holds sample / 65535. Each further level has ceil(w / 2) × ceil(h / 2) pixels,
  // pixel (X, Y) the mean of the pixels (2X + a, 2Y + b), a, b in {0, 1}, that lie inside
  // the level above (4, 2 or 1 of them at odd edges); the last level is 1 × 1, so a W × H
  // tile has 1 + ceil(log2(max(W, H))) levels. The tile must be usable (GrayTile::usable);
  // an unusable one aborts with "Mips of an unusable tile".
  static Mips create(const GrayTile& tile);
};

using SharedMips = std::shared_ptr<const Mips>;

// A brush texture: values 0..1, row-major, width × height of them (each side at least 1 in
// every image a brush context holds). Made by procedural::pattern or from a texture tile.
struct PatternImage {
  std::vector<float> values;
  std::size_t width = 0;
  std::size_t height = 0;

  bool operator==(const PatternImage&) const = default;
};

using SharedPatternImage = std::shared_ptr<const PatternImage>;

}  // namespace brevanto::tile
