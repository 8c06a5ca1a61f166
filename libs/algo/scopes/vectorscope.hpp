// The raw development dialog's vectorscope: straight RGBA float pixels counted on a grid of
// 128 hue rows by 64 saturation columns (HSV hue and saturation of the colour clamped to
// 0..1). A reader takes hue = (index / 64) / 128 and saturation = (index % 64) / 63.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace brevanto::vectorscope {

inline constexpr std::size_t kHueBins = 128, kSatBins = 64, kBins = kHueBins * kSatBins;

struct Vectorscope {
  std::vector<std::uint32_t> bins = std::vector<std::uint32_t>(kBins, 0);  // saturating counts
  std::uint64_t samples = 0;                                                // saturating

  bool operator==(const Vectorscope&) const = default;

  // Skips pixels whose alpha is at or below 0 or with a non-finite component; neutral,
  // black and nearly neutral pixels (max <= 0 or max - min <= 2^-23) land at index 0;
  // otherwise hue bin min(floor(h * 128), 127) and saturation bin
  // min(round((max - min) / max * 63), 63).
  static Vectorscope from_rgba(std::span<const std::array<float, 4>> pixels);

  // The cell of one colour (clamped to 0..1), as from_rgba places it.
  static std::size_t index_of(float r, float g, float b);
};

}  // namespace brevanto::vectorscope
