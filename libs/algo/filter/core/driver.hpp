// The filter driver: the one way a filter reaches pixels. It applies a FilterParams to a
// rectangle (the area) of a source surface and returns a new surface that shares every
// tile the area does not touch with the source and holds the filtered pixels inside it,
// each blended with the unfiltered ones through an optional selection (mix_selection).
//
// Routes, chosen by the kind's descriptor (filter_descriptor.hpp): Gaussian Blur above a
// standard deviation of 4 and Box Blur from radius 5 run as box passes over vertical strips
// of the whole area (box_widths); every other kind runs on square tiles, each read with its
// halo (or from one whole-image read for kinds that need the whole image), computed by
// kernel() on the data-parallel pool a batch at a time and written back in tile order by
// the calling thread. Radial Blur builds
// one plan per run (radial::Plan, its point offsets tabulated) and computes each tile
// through it, bit for bit the direct path, which takes over for a tile whose plan declines;
// a stop while the plan is built cancels the run. Long Motion Blurs on large areas take the
// FFT route (blur/motion_apply.hpp), other Motion Blurs on 8-bit surfaces a route that
// decodes and encodes row by row (blur/motion_bytes.hpp); each either finishes the run or
// declines before it writes anything, the tiles then running through kernel(). Shape Blur prepares its spans
// once per run and runs every tile through them; a tile over one of its size limits, with
// more than 8 channels or whose buffers cannot be had is Refused with that reason.
//
// Answers: the surface, or a FilterError: Cancelled when the cancel check answers true at
// the start, before or after any batch or strip, or inside the box engine (work written so
// far is dropped: never a half-written surface); Refused with its reason when the kind's
// routine is not in this build or a routine gave a tile of the wrong size (callers report
// it as a failure; no entry point turns it into unchanged pixels); OutOfMemory when a tile
// buffer, an image read or a surface write cannot be had. Memory: a batch holds as many
// tiles as fit 256 MiB counting each tile's read area (tile grown by the margin) and its
// output, at least one, and no more than the heaps of the loop's threads keep from batch to
// batch (tiles_the_heaps_keep); a box strip is sized alike.
//
// Progress: 0.98 x finished tiles (strips) / total after each one, from any thread, then
// exactly 1.0 from the calling thread when the run completes (no report for an empty area
// or a run that fails). The cancel check and progress sink must be thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/filter_params.hpp"
#include "base/interrupt.hpp"
#include "raster/surface.hpp"

namespace brevanto {

using FilterResult = std::expected<Surface, FilterError>;

// The source rectangle that filtering `target` reads: `bounds` for whole-image filters,
// else the target grown by the halo's margin (saturating; the zero rectangle for an empty
// target), then intersected with the clip when one is given (the zero rectangle when they
// do not meet).
Rect output_area(const FilterParams& params, const Rect& target, const Rect& bounds,
                 const std::optional<Rect>& clip);

// The tile edge of a run: 256 for whole-image filters, else twice the margin rounded up to
// a multiple of 64, clamped to 256..2048.
std::int32_t tile_edge(const FilterParams& params, const Rect& bounds);

// Tiles per batch of the general route: 256 MiB over what one tile holds (its read area,
// the tile grown by the margin unless the whole image is read once, and its output, as
// floats of `channels` samples), at least 1.
std::uint64_t tiles_per_batch(std::int32_t edge, const Halo& halo, std::size_t channels);

// Tiles per batch whose outputs the threads of a loop started here (its arena's, within the
// process's limit) hold within half of what their heaps keep of freed memory
// (heap_retention::applied().trim_bytes each), counting each tile's output as floats of
// `channels` samples, at least two tiles a thread. Outputs beyond what a heap keeps go back
// to the system when the batch is written and come back as fresh pages in the next batch
// and the next run.
std::uint64_t tiles_the_heaps_keep(std::int32_t edge, std::size_t channels);

namespace detail {
// For tests of runs with many batches or strips on small pictures: while a guard lives,
// runs started on the calling thread size their batches and box strips to `bytes` instead
// of 256 MiB.
class [[nodiscard]] BatchBudget {
 public:
  explicit BatchBudget(std::uint64_t bytes);
  ~BatchBudget();
  BatchBudget(const BatchBudget&) = delete;
  BatchBudget& operator=(const BatchBudget&) = delete;

 private:
  std::uint64_t previous_;
};
}  // namespace detail

// The driver proper. `tile` is the tile edge; reads never leave `clip` when one is given
// (outside it the nearest pixel inside repeats).
FilterResult apply_tiled_with(const Surface& source, const FilterParams& params, const Rect& area,
                              const Rect& bounds, const Surface* selection, std::int32_t tile,
                              const std::optional<Rect>& clip, const Interrupt& interrupt);
// apply_tiled_with without cancel check or progress.
FilterResult apply_tiled(const Surface& source, const FilterParams& params, const Rect& area,
                         const Rect& bounds, const Surface* selection, std::int32_t tile,
                         const std::optional<Rect>& clip);
// The area cut to the clip (the zero rectangle when they do not meet), with the tile edge
// of the parameters; reads are limited to the clip. The entry of cancellable jobs.
FilterResult apply_in_with(const Surface& source, const FilterParams& params, const Rect& area,
                           const Rect& bounds, const Surface* selection, const Rect& clip,
                           const Interrupt& interrupt);
FilterResult apply_in(const Surface& source, const FilterParams& params, const Rect& area,
                      const Rect& bounds, const Surface* selection, const Rect& clip);
// Without a clip: the area as given, reads not limited.
FilterResult apply(const Surface& source, const FilterParams& params, const Rect& area,
                   const Rect& bounds, const Surface* selection);

}  // namespace brevanto
