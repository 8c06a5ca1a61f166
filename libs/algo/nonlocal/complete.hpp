// The non-local completion of the Remove tool: the hole pixels of an interleaved f32
// picture filled from similar patches found anywhere in the rest of it.
//
// The colours get two texture channels (the local mean absolute grey difference to the
// right and below, weighted by the square root of texture_weight); a pyramid of feature
// images is built as deep as the hole is wide (remove::hole_radius); the coarsest level is
// filled by onion peeling, every level from coarse to fine is refined by patch matching
// and voting (nonlocal::Solver), and the finest level finally takes single best source
// pixels whose seams are blended and fused.
//
// Results: the completed picture (equal to the input outside the hole pixels, same layout
// and length); an unchanged copy for malformed sizes, an empty picture or a mask without
// hole pixels; none when the level being solved has no (2r + 1)^2 patch inside it without
// a hole pixel (the caller then fills with the membrane); Cancelled after a positive poll
// of the cancel check (between all steps and in every band and row), with nothing
// returned. Progress: one report per level, rising, the last one 1, from the calling
// thread. Random choices come from SplitMix64 states derived from `seed` with fixed
// per-level, per-iteration, per-band, per-pass and per-cell offsets, so equal inputs give
// bit-identical results on any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "base/interrupt.hpp"

namespace brevanto::nonlocal {

// The tuning of a completion; the Remove tool's values are the defaults.
struct NonlocalParams {
  unsigned radius = 3;        // patch radius; below 1 counts as 1
  unsigned iterations = 10;   // most matching-and-voting iterations per level; below 1 counts as 1
  unsigned passes = 2;        // patch-match passes per iteration; below 1 counts as 1
  std::uint64_t seed = 5432078;
  float texture_weight = 50.0f;     // negative counts as 0
  float tolerance = 0.1f / 255.0f;  // a level stops iterating once the vote changes less
};

// One pyramid level: index 0 is full resolution.
struct Level {
  std::vector<float> features;      // width x height x (c + 2)
  std::vector<std::uint8_t> mask;   // the level's hole mask
  std::size_t width = 0, height = 0;
};

using Completion = std::expected<std::optional<std::vector<float>>, interrupt::Cancelled>;

Completion complete_with(std::size_t width, std::size_t height, std::size_t channels, std::span<const float> pixels,
                         std::span<const std::uint8_t> mask, const NonlocalParams& params, const Interrupt& callbacks);

// The texture feature of one pixel offset (1, 0) or (0, 1): for every non-hole pixel the
// mean of |grey(q + offset) - grey(q)| over the pixels q of the (2 (window / 2) + 1)^2 box
// around it whose pair lies inside, holds no hole pixel and is finite; 0 for hole pixels
// and where no pair counts. grey and mask are width x height.
std::vector<float> texture_features(std::size_t width, std::size_t height, std::span<const float> grey,
                                    std::span<const std::uint8_t> mask, std::size_t window, std::int32_t dx,
                                    std::int32_t dy);

// The number of levels a completion plans for a hole of radius hole_radius (limited to
// 1048576) in a width x height picture with patch radius r.
std::size_t planned_levels(std::size_t width, std::size_t height, std::uint32_t hole_radius, std::int32_t r);

}  // namespace brevanto::nonlocal
