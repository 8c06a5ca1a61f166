// The Picture Frame generator: one of 16 ornamental styles along the border of a
// rectangle (vines with leaves, flowers or berries, bamboo, wavy, zigzag, rope and double
// lines, rows of dots, scallops, snowflakes, stars and hearts), as a list of primitives,
// optionally fading toward the picture's centre. Only the vine and bamboo styles draw
// random numbers (one SplitMix64 state per call); the same settings give the same list.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "algo/render_generators/prim.hpp"

namespace brevanto::render2 {

struct FrameSettings {
  std::uint32_t frame = 1;  // 1..16 (0 acts as 1, above 16 as 16)
  float margin = 4;         // % of the shorter side, 0..30
  float size = 50;          // 1..100
  float arrangement = 50;   // 1..100
  std::uint32_t lines = 1;  // 1..5
  float thickness = 30;     // 1..100
  float fade = 0;           // 0..100
  Rgba vineColor{0.25f, 0.4f, 0.15f, 1};
  Rgba flowerColor{0.9f, 0.3f, 0.45f, 1};
  Rgba leafColor{0.3f, 0.6f, 0.2f, 1};
  std::uint32_t seed = 0;
};

inline constexpr std::size_t kFrameStyles = 16;

// The styles' names, frame 1 first.
std::array<std::string_view, kFrameStyles> frame_style_names();

std::vector<Prim> picture_frame(const FrameSettings& settings, const Rect& rect);

// One leaf growing out of (x, y) toward `angle`.
void leaf(std::vector<Prim>& prims, const Rgba& colour, float x, float y, float angle, float size);
// A flower of `petals` petals around a heart at (x, y).
void flower(std::vector<Prim>& prims, int petals, const Rgba& petal, const Rgba& heart, float x, float y, float size,
            float rotation);

}  // namespace brevanto::render2
