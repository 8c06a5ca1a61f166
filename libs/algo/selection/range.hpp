// Color Range's pixel mathematics: the coverage of Lab pixels by a box of accepted Lab
// colours with a fuzziness fall-off and optional clusters around eyedropper points, the
// box's shrinking by a subtracted sample, tonal bands and hue bands. Each returns one
// coverage value in 0..1 per input pixel, in input order.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace brevanto::selection {

// L in 0..100, a and b in -128..127; min <= max on every channel.
struct LabRange {
  std::array<float, 3> min{};
  std::array<float, 3> max{};
  bool operator==(const LabRange&) const = default;

  // The range shrunk by a subtracted sample (L, a, b): a sample inside the box cuts it at
  // the sample (the nearer bound moves; a tie moves max); one outside within five fifths
  // of the fall-off width is put the next whole fifth beyond its distance; farther ones,
  // and every sample with fuzziness 0, change nothing. A negative or non-finite fuzziness
  // counts as 0.
  static LabRange subtract(const LabRange& range, const std::array<float, 3>& sample, float fuzziness);
};

// Eyedropper positions (pixels of the same image) and the radius of their clusters.
struct RangeClusters {
  float radius = 0.0f;
  std::vector<std::array<float, 2>> points;
};

// Lab pixels (L, a, b, alpha per pixel), `width` a row (0 counts as 1): 0 for alpha <= 0;
// else by the distance d to the box (lightness on a 0..255 scale, chroma three times as
// heavy) an S-shaped fall-off over one fuzziness * 256 / 255 width, quantised to 8-bit
// steps; with fuzziness <= 0 (or NaN) 1 within half a unit of the box, else 0. With
// clusters, the coverage is weighted by the nearest point's 1 - distance / max(radius, 1)
// (0 without points). `eight_bit` rounds the chroma distances for 8-bit Lab steps.
std::vector<float> color_range_lab(std::span<const std::array<float, 4>> pixels, std::size_t width,
                                   const LabRange& range, bool eight_bit,
                                   const std::optional<RangeClusters>& clusters, float fuzziness);

// RGBA pixels: the luma level v (0..255) inside [low, high] gives 1, a linear ramp one
// fuzziness wide (at least 0.001) on each side, alpha <= 0 gives 0.
std::vector<float> tone_range(std::span<const std::array<float, 4>> pixels, float low, float high,
                              float fuzziness);

// RGBA pixels: the chroma times a triangle 120 degrees wide around `hue` (degrees).
std::vector<float> hue_range(std::span<const std::array<float, 4>> pixels, float hue);

}  // namespace brevanto::selection
