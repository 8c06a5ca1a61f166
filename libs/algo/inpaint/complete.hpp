// Patch-based completion of the hole pixels of an interleaved f32 image with texture from
// its source pixels: an image pyramid, the coarsest usable level initialised by onion
// peeling (or by the membrane when it offers no source patch), then on every level from
// coarse to fine a fixed schedule of cost, patch-match and vote steps (solver.hpp), the
// filled image and the match field carried down to the next finer level.
//
// Pixel flags as in solver.hpp: 0 excluded, 1 known, 2 source, 3 hole. Content-aware fill
// passes an atlas of the image and its transformed copies; the healing tools pass a plain
// hole mask through complete_with.
//
// Results: the completed image (equal to the input outside the flag-3 pixels); none when
// the full-resolution level holds no valid source patch (the caller then fills the hole
// with the membrane, membrane.hpp); or Cancelled when the cancel check answered true at
// any poll (before each pyramid level is built, every 32 map rows, before every level and
// every matching pass and around every vote). Random choices come from SplitMix64
// sequences seeded from `seed` with fixed per-level, per-band and per-pass offsets, so a
// call gives bit-identical results for the same inputs on any number of threads.
// Progress: after each solved level, the fraction of all levels' pixels done.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "algo/inpaint/solver.hpp"
#include "base/interrupt.hpp"
#include "base/uninit_vector.hpp"

namespace brevanto::inpaint {

// The tuning of a completion (content-aware fill and spot healing both use the defaults
// but for the seed and the colour limits).
struct CompletionParams {
  unsigned radius = 3;              // patch radius; below 1 counts as 1
  unsigned coarse_iterations = 10;  // iterations on the coarsest level, base of the finer counts
  unsigned min_iterations = 3;      // least number of iterations on a finer level
  unsigned passes = 2;              // matching passes per iteration
  unsigned quick_extent = 192;      // hole extent above which a finer level gets one quick pass
  std::uint64_t seed = 1;
  std::array<float, 2> gain{1.0f, 1.0f};  // gain limits of colour adaptation (min, max)
  float bias = 0.0f;                      // offset limit of colour adaptation
  // The onion peel's search of three- and four-channel levels measures several sources at
  // a time in vector lanes; off, every source one at a time. Both pick the same sources
  // (tests compare the two).
  bool peel_lanes = true;
  // The match field's random entries are drawn by rows on the pool, each row's generator
  // started as many draws ahead as the rows above it take; off, in one pass in raster
  // order. Both draw the same entries (tests compare the two).
  bool seed_rows = true;
  // The copy of the caller's pixels into the result and the finer levels' maps are made
  // beside the coarsest level's first fill (the onion peel or the membrane), on the threads
  // it leaves idle; off, the copy before the pyramid is built and each level's maps when
  // it is solved. Both give the same image (tests compare the two).
  bool beside_first_fill = true;
};

// One level of the pyramid plan: its size, its hole extent and its schedule.
struct LevelPlan {
  std::size_t width = 0, height = 0;
  std::size_t extent = 0;
  unsigned iterations = 0;
  unsigned passes = 0;
  std::int32_t first_radius = 0;  // search radius of iteration 0
  std::int32_t later_radius = 0;  // search radius of the later iterations
  friend bool operator==(const LevelPlan&, const LevelPlan&) = default;
};

// The levels a completion of a width x height image whose hole spans `extent` pixels (the
// larger side of its bounding box) runs, finest first.
std::vector<LevelPlan> plan(std::size_t width, std::size_t height, std::size_t extent, const CompletionParams& params);

// The completed image, written once on the pool (no pass before it fills the buffer).
using Completion = std::expected<std::optional<UninitVector<float>>, interrupt::Cancelled>;

// image holds width x height x channels values, flags width x height bytes (asserted).
Completion complete_masked(std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
                           std::span<const std::uint8_t> flags, const CompletionParams& params,
                           const Interrupt& callbacks);

// The same for a 0/1 hole mask (width x height bytes, asserted): hole pixels get flag 3,
// every other pixel flag 2 (a source).
Completion complete_with(std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
                         std::span<const std::uint8_t> mask, const CompletionParams& params,
                         const Interrupt& callbacks);

// The summed-area table of (width + 1) x (height + 1) entries: entry (x + 1, y + 1) holds
// the sum of bytes over columns 0..x and rows 0..y; row 0 and column 0 are 0.
std::vector<std::int32_t> integral(std::size_t width, std::size_t height, std::span<const std::uint8_t> bytes);

// The per-pixel maps of a level, one byte (0 or 1) a pixel: valid where the (2r + 1)²
// window centred there lies inside the level and holds only source pixels (flag 2),
// target where that window clipped to the level holds a hole pixel (flag 3).
struct LevelMaps {
  UninitVector<std::uint8_t> valid;
  UninitVector<std::uint8_t> target;
};

// The maps of a width x height level of the given patch radius, rows shared on the pool;
// none when the cancel check (polled every 32 rows) answered true.
std::optional<LevelMaps> level_maps(std::size_t width, std::size_t height, std::span<const std::uint8_t> flags,
                                    std::size_t radius, const InterruptCheck& should_stop);

}  // namespace brevanto::inpaint
