// The automatic sampling area of content-aware fill: which pixels outside the hole may
// serve as source texture. A thin ring of cells around the hole is clustered into up to
// six typical appearances (smoothed colour and local contrast); a minimum graph cut on a
// reduced grid of at most 384 x 384 cells, with contrast-sensitive neighbour weights,
// keeps the rest of the image where it resembles the ring. The hole's own cells and their
// 8 neighbours are always kept. When the cut keeps less than twice the hole (or 128
// pixels), or nothing usable is found, the answer is everything outside the hole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brevanto::content_aware {

// The reduction factor and grid of a width x height image: f = max(1, ceil(max side /
// 384)), ceil(width / f) x ceil(height / f) cells.
struct SamplingGrid {
  std::size_t factor = 1, width = 0, height = 0;
  friend bool operator==(const SamplingGrid&, const SamplingGrid&) = default;
};
SamplingGrid sampling_grid(std::size_t width, std::size_t height);

// The ring radius in cells of a factor: 6 / f + 1 (f32).
float ring_radius(std::size_t factor);

// The sample mask (width x height bytes, 1 = may be sampled). image holds exactly width x
// height x channels values and hole width x height bytes (bit 0 = hole), asserted. No
// cancel check: the grid bounds the cost.
std::vector<std::uint8_t> auto_sampling(std::size_t width, std::size_t height, std::size_t channels,
                                        std::span<const float> image, std::span<const std::uint8_t> hole);

}  // namespace brevanto::content_aware
