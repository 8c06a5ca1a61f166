// inpaint::Solver: one level of patch-based completion. It keeps, for every pixel whose
// patch touches the hole, the centre of the source patch that matches it best (the match
// field), measures patch distances, improves the field by randomized patch matching
// (propagation and random search) and rebuilds the hole pixels by a weighted vote of all
// overlapping matched patches. The driver (complete.hpp) builds one per pyramid level.
//
// Pixel flags, one byte per pixel: 0 excluded (never compared, never a source, never
// written), 1 known (compared, not a source), 2 source (may lie in a source patch), 3 hole
// (rewritten by every vote). Arithmetic is f32; channels are all treated alike.
//
// Colour adaptation is off exactly when gain_min = gain_max = 1 and bias = 0; when on, a
// source patch is compared after a per-channel gain (clamped to gain_min..gain_max) and
// offset (clamped to -bias..bias) fitted to the target patch over the first eight channels.
//
// Threads: from 16384 pixels per level on, the cost step and the vote split their work by
// rows and the matching pass by 16-row bands on the shared pool; each band draws from its
// own SplitMix64 generator and no two tasks write one element, so results are the same on
// any number of threads. The matching pass runs a band's rows side by side, each a few
// columns behind the one before it (see pipeline). The cancel check is polled before
// every row or band; a skipped row or band leaves its values as they were, and the driver
// turns a stop into Cancelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/interrupt.hpp"
#include "base/uninit_vector.hpp"

namespace brevanto::inpaint {

// A pixel position (a match field entry: the centre of a source patch). Trivial, so that a
// field of a large level (UninitVector) is allocated without a pass over it; Pos{} is
// (0, 0).
struct Pos {
  std::int32_t x;
  std::int32_t y;
  friend bool operator==(const Pos&, const Pos&) = default;
};

// The bounding box [x0, x1) x [y0, y1) of a level's nonzero target bytes (empty: x1 <=
// x0), rows scanned eight bytes at a time. Only target pixels are measured, matched or
// vote, so every step keeps to it.
struct TargetBox {
  std::size_t x0, x1, y0, y1;
};

TargetBox target_box(std::span<const std::uint8_t> target, std::size_t width, std::size_t height);

// The k-th smallest (counted from 0) of values held in rows: row j's counts[j] values start
// at values[j x stride]; k is below their total, and none is NaN. By bits: the values'
// order keys are counted 11 bits at a time, each count made by rows on the pool, which
// gives the value std::nth_element gives (a zero's sign aside); otherwise the rows are
// gathered and std::nth_element picks it on the calling thread.
float kth_smallest(std::span<const float> values, std::span<const std::size_t> counts, std::size_t stride,
                   std::size_t k, bool by_bits);

struct Solver {
  // Per pixel: a valid source centre (whole patch inside, all flag 2).
  UninitVector<std::uint8_t> valid;
  std::vector<Pos> sources;  // the valid centres in raster order
  // Per pixel: its clipped patch window holds a hole pixel.
  UninitVector<std::uint8_t> target;
  std::span<float> image;  // the level image (borrowed); only hole pixels are written
  std::span<const std::uint8_t> flags;
  InterruptCheck should_stop;
  ProgressSink progress;  // held for the driver; the solver reports nothing
  std::size_t width = 0, height = 0, channels = 1;
  std::int32_t radius = 3;
  float gain_min = 1.0f, gain_max = 1.0f, bias = 0.0f;
  bool full = false;  // no pixel of the level has flag 0
  // patchmatch with colour adaptation sums a whole target patch's own moments once for all
  // its candidates rather than in every distance; the same values either way (tests
  // compare the two).
  bool split_target = true;
  // The vote sums two hole pixels of a row at a time for three or four channels; the same
  // values either way (tests compare the two).
  bool pair_pixels = true;
  // On more than one thread the matching pass runs the rows of its bands as a pipeline,
  // a row following the previous row of its band column by column; off, a band is one
  // task. The same field and costs either way (tests compare the two).
  bool pipeline = true;

  // The targets' box (target_box of target) when the caller has found it; without it
  // every step scans the target map for it.
  std::optional<TargetBox> box;

  bool adapts() const { return !(gain_min == 1.0f && gain_max == 1.0f && bias == 0.0f); }
  TargetBox targets_box() const;

  // Zeroes sums (five f32 per channel: sum t, t^2, s, s^2, ts) and adds, over the first m
  // channels, every patch offset whose target pixel is inside the level and not excluded;
  // returns the number of pixels counted. The source patch lies inside the level.
  std::size_t moments(std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy, float* sums,
                      std::size_t m) const;

  // The patch distance of the target patch at (x, y) and the source patch at (sx, sy):
  // the mean squared difference over the compared samples (or the mean residual of the
  // colour-fitted source); +inf when worse than bound (without colour adaptation) or when
  // nothing is compared.
  float dist(std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy, float bound) const;

  // Recomputes the cost of every target pixel with an unlimited bound; returns the cancel
  // check's answer polled at the end.
  bool costs(std::span<const Pos> field, std::span<float> cost) const;

  // One propagation and random-search pass: bands of 16 rows, each with its generator
  // seeded from seed, its band index and pass; even passes scan forward, odd backward.
  void patchmatch(std::span<Pos> field, std::span<float> cost, std::uint64_t seed, std::uint64_t pass,
                  std::int32_t search_radius) const;

  // Rewrites every hole pixel as the weighted mean, over the target pixels whose patches
  // cover it, of the matched source pixels (weight e^(-cost / (2 x the 75th-percentile
  // cost))); a hole pixel without such a patch keeps its value.
  void vote(std::span<const Pos> field, std::span<const float> cost);
};

}  // namespace brevanto::inpaint
