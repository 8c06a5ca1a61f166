// The preset lists of the store's kill test: round r's list, which the test tool writes
// back into a store folder and the test expects to find there, whole, after a kill.
//
// Six groups of user presets follow the built-ins. Group k changes in round r when
// (r + k) % 3 == 0 (its presets' sizes and its tile follow the round it last changed in);
// group 5 exists only in even rounds, so its file is written and removed in turn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "paint/brush/preset.hpp"
#include "paint/presets/builtin.hpp"

namespace brevanto::preset_store::rounds {

inline constexpr int kGroups = 6;

// The round in which group k last changed, at round r.
inline int changed_in(int k, int r) {
  while (r > 0 && (r + k) % 3 != 0) --r;
  return r;
}

inline bool present(int k, int r) { return k != 5 || r % 2 == 0; }

inline tile::GrayTile tile_of(int k, int c) {
  const std::uint32_t side = 16 + static_cast<std::uint32_t>((k * 7 + c) % 23);
  tile::GrayTile t{side, side, std::vector<std::uint16_t>(std::size_t{side} * side)};
  std::uint32_t x = static_cast<std::uint32_t>(k * 1000 + c) * 2654435761u + 1;
  for (auto& v : t.data) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<std::uint16_t>(x >> 16);
  }
  return t;
}

// Group k's presets at round r.
inline std::vector<brush::BrushPreset> group(int k, int r) {
  std::vector<brush::BrushPreset> out;
  if (!present(k, r)) return out;
  const int c = changed_in(k, r);
  for (int i = 0; i < 3; ++i) {
    brush::BrushPreset p;
    p.name = "G" + std::to_string(k) + " p" + std::to_string(i);
    p.group = "G" + std::to_string(k);
    p.brush.size = static_cast<float>(1 + c % 97 + i);
    if (i == 0) p.brush.tip.value = brush::TipShape::Sampled{std::make_shared<const tile::GrayTile>(tile_of(k, c))};
    out.push_back(std::move(p));
  }
  return out;
}

inline std::vector<brush::BrushPreset> list(int r) {
  std::vector<brush::BrushPreset> all = paint::presets::builtin();
  for (int k = 0; k < kGroups; ++k)
    for (auto& p : group(k, r)) all.push_back(std::move(p));
  return all;
}

}  // namespace brevanto::preset_store::rounds
