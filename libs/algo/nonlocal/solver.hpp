// nonlocal::Solver: one pyramid level of the Remove tool's non-local completion. It owns
// the level's feature image (the colour channels of the picture, then two texture
// channels already weighted, complete.hpp), knows which pixels may centre a source patch
// and which cells must be matched, and works on a match field (for every target cell the
// centre of its best source patch so far) with a cost per cell. It is a type of its own,
// distinct from inpaint::Solver: a 0/1 hole mask, no colour adaptation, distances that can
// be restricted to known pixels (onion peeling), and the best-source assignment that the
// seam steps consume.
//
// Conventions: pixel (x, y) has index y width + x; a patch of radius r is the
// (2r + 1)^2 square around its centre. A valid source centre has its whole patch inside
// the level and no hole pixel in it; a target cell is a pixel whose clipped patch holds a
// hole pixel. Arithmetic is f32 unless said; every channel is treated alike.
//
// Threads: from 16384 pixels per level on, cost rows, match bands of 16 rows, the rows of
// the vote and of the best copy, the cells of a peeling step and the half-sweeps of the
// seam fusion run on the shared pool; workers only read shared state and their results are
// written in a fixed order by the calling thread (or into rows only they own), and every
// random state derives from the seed, band, pass, step or cell, so the results do not
// depend on the number of threads. Below 16384 pixels everything runs serially.
//
// Cancel: the solver polls only the cancel check of its callbacks; patchmatch skips a band
// and the vote and the best copy skip a row after a positive poll, and the driver polls
// right after them and abandons the work. The progress sink is the driver's.
//
// Non-finite features (a 32-bit float layer can hold NaN and infinities): a patch distance
// that is NaN counts as +inf (no finite distance known), a proposed source pixel whose
// features are not all finite takes no part in a vote or a peeling fill, and the seam steps
// give such pixels the smallest clamp limit and leave them out of the fusion
// (seams.cpp), so one bad sample never spreads through the hole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "base/parallel.hpp"

namespace brevanto::nonlocal {

// A pixel position: a match field entry, the centre of a source patch.
struct Pos {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};

// The valid source centres of a level: a flag per pixel and the list in raster order.
struct Sources {
  std::vector<std::uint8_t> valid;
  std::vector<Pos> list;
};

// The centres whose (2r + 1)^2 patch lies inside the width x height level and holds no
// hole pixel (a summed-area table of the mask); none unless 2r < width and 2r < height.
Sources valid_sources(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask, std::int32_t r);

// The cells whose patch, clipped to the level, holds a hole pixel: the hole dilated by r.
std::vector<std::uint8_t> target_cells(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                                       std::int32_t r);

// One hole pixel's single best source pixel (copy_best).
struct Assignment {
  std::size_t hole = 0;
  std::size_t source = 0;
  float cost = 0.0f;
  friend bool operator==(const Assignment&, const Assignment&) = default;
};

// Levels of at least this many pixels spread their work over the pool.
inline constexpr std::size_t kParallelLevel = 16384;

struct Solver {
  std::vector<float> features;        // width x height x channels, owned
  std::vector<std::uint8_t> valid;    // per pixel: a valid source centre
  std::vector<Pos> sources;           // the valid centres in raster order
  std::vector<std::uint8_t> target;   // per pixel: a cell to match
  std::span<const std::uint8_t> mask; // the level's hole mask (borrowed)
  const Interrupt* callbacks = nullptr;
  std::size_t width = 0, height = 0;
  std::size_t channels = 3;         // C = c + 2
  std::size_t colour_channels = 1;  // c
  std::int32_t radius = 3;

  bool stopped() const { return callbacks != nullptr && callbacks->cancelled && callbacks->cancelled(); }
  bool inside(std::int32_t x, std::int32_t y) const {
    return x >= 0 && y >= 0 && static_cast<std::size_t>(x) < width && static_cast<std::size_t>(y) < height;
  }
  bool valid_centre(Pos p) const {
    return inside(p.x, p.y) && valid[static_cast<std::size_t>(p.y) * width + static_cast<std::size_t>(p.x)] != 0;
  }

  // The distance of the patch at the target pixel (x, y) and the patch at the valid centre
  // (sx, sy): the mean squared difference of all channels over the target pixels inside
  // the level (and known, when known flags are given); +inf when nothing is compared, when
  // the result is NaN, or (without known flags) as soon as a finished row pushes the sum
  // above bound x C x (2r + 1)^2.
  float dist(std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy, const std::uint8_t* known,
             float bound) const;

  // cost[i] = dist of the match of every target cell, unbounded; +inf elsewhere.
  void refresh_costs(std::span<const Pos> field, std::span<float> costs) const;

  // One propagation and random-search pass over the target cells: bands of 16 rows, each
  // with its own SplitMix64 state from seed, band and pass; forward passes top to bottom
  // and left to right, reverse passes the other way; propagation never crosses a band.
  void patchmatch(std::span<Pos> field, std::span<float> costs, std::uint64_t seed, std::uint64_t pass,
                  bool reverse, std::int32_t reach) const;

  // Rewrites every hole pixel as the mean of what the matched patches around it propose,
  // weighted by exp(-cost / (2 s^2)) (s^2 the 75th percentile of the finite costs), or
  // uniformly; returns the mean absolute change of the colour channels.
  float vote(std::span<const Pos> field, std::span<const float> costs, bool uniform);

  // Gives every hole pixel the source pixel of its cheapest overlapping match (the first
  // in neighbourhood order on equal costs), copies it, and returns the assignment in
  // raster order.
  std::vector<Assignment> copy_best(std::span<const Pos> field, std::span<const float> costs);

  // The first fill and match field of the coarsest level, ring by ring from the hole's
  // border inwards (onion_peel.cpp). known: 1 for non-hole pixels; has_match all 0;
  // step_costs all +inf; seed the completion seed xor 0x0C104E00.
  std::expected<void, interrupt::Cancelled> onion_peel(std::span<Pos> field, std::span<std::uint8_t> known,
                                                       std::span<std::uint8_t> has_match,
                                                       std::span<float> step_costs, std::uint64_t seed);

  // The seam steps on the assigned hole pixels of the finest level (seams.cpp); s is the
  // square root of the texture weight.
  void blend_seams(std::span<const Assignment> list, float s);
  void fuse_seams(std::span<const Assignment> list, float s);

  // Runs f(x, y) -> std::optional<T> for every hole pixel, row by row (a row yields nothing
  // after a positive cancel poll), and returns the present results as (index, value) in
  // raster order; rows on the pool from kParallelLevel pixels on.
  template <class T, class F>
  std::vector<std::pair<std::size_t, T>> per_hole_cell(F&& f) const {
    std::vector<std::vector<std::pair<std::size_t, T>>> rows(height);
    auto row = [&](std::size_t y) {
      if (stopped()) return;
      auto& out = rows[y];
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t i = y * width + x;
        if (mask[i] == 0) continue;
        std::optional<T> r = f(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        if (r) out.emplace_back(i, std::move(*r));
      }
    };
    if (width * height >= kParallelLevel) {
      parallel::for_each_index(height, 1, row);
    } else {
      for (std::size_t y = 0; y < height; ++y) row(y);
    }
    std::vector<std::pair<std::size_t, T>> all;
    for (auto& r : rows) all.insert(all.end(), std::make_move_iterator(r.begin()), std::make_move_iterator(r.end()));
    return all;
  }
};

// The 75th-percentile element of the values (position min(n 3 / 4, n - 1) in ascending
// order), raised to at least 1e-6; 1 when there are none.
float upper_quartile(std::vector<float> values);

// True when the n floats are all finite.
bool all_finite(const float* v, std::size_t n);

}  // namespace brevanto::nonlocal
