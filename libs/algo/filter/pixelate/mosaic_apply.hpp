// The driver's cell route for Mosaic: each cell's mean is summed once, straight from the
// source's tile bytes, encoded once, and written into the result's tiles, with no float
// window or float tile between them. Its pixels and tiles are those of the tiled route
// (stylize::mosaic on every tile's window, written back by the driver) bit for bit:
//   - a cell's sums are the doubles the tiled route adds, in its order (rows top to bottom,
//     each left to right, colour times alpha with the alpha flag), each sample decoded as
//     the surface decodes it; a pixel outside the clip reads the nearest one inside it, an
//     unstored tile the default pixel;
//   - 8-bit cells of fewer than 2^22 pixels without alpha, or whose alpha samples are all
//     255 or all 0, are summed in integers: every decoded 8-bit sample k / 255 is a multiple
//     of 2^-31 no larger than 1, so each double partial sum of such a cell is exact, and the
//     integer sum of the samples times 2^31 (or 0 where alpha is 0) is the same number;
//   - the mean of the sums is stylize::mosaic_mean's, encoded as the surface encodes;
//   - every result tile the area meets is rewritten (its part outside the area keeps the
//     source's bytes) and left out of the result when all of it is the default pixel; tiles
//     the area does not meet stay the source's blocks.
//
// apply_cells answers nothing, having written nothing, when the settings are not Mosaic's,
// the run has a selection, a clip does not hold the area, the format has more than five
// channels, or a detail::TiledRoute guard lives on the calling thread; the driver then takes
// its tiled route. Otherwise it works band by band: a band is whole rows of the area's
// tiles (or a run of one row's tiles) whose cells' encoded means fit a 32 MiB table; the
// band's means are computed on the pool (one task per cell row, at most 2048 pixels of it),
// then its tiles are written on the pool (one task per tile, each into a block of its own
// from the pool of released blocks or the heap), then put into the result by the calling
// thread. A cell reaching over a band's edge is summed again by the next band.
//
// Answers: the surface; Cancelled when the cancel check answers true before or after a
// band's phase, or in any task (the result is dropped); OutOfMemory when the table or a
// block cannot be had. Progress: 0.98 x tasks done / tasks, from any thread, then 1.0 from
// the calling thread when the run completes.
#pragma once

#include <cstdint>
#include <optional>

#include "algo/filter/core/driver.hpp"

namespace brevanto::pixelate::mosaic_apply {

std::optional<FilterResult> apply_cells(const Surface& source, const FilterParams& params,
                                        const Rect& area, const Rect& bounds,
                                        const Surface* selection, std::int32_t tile,
                                        const std::optional<Rect>& clip,
                                        const Interrupt& interrupt);

namespace detail {
// For tests against the tiled route: while a guard lives, runs started on the calling
// thread decline the cell route.
class [[nodiscard]] TiledRoute {
 public:
  TiledRoute();
  ~TiledRoute();
  TiledRoute(const TiledRoute&) = delete;
  TiledRoute& operator=(const TiledRoute&) = delete;

 private:
  bool previous_;
};

// For tests of runs of many bands on small pictures: while a guard lives, runs started on
// the calling thread size their tables to `bytes` instead of 32 MiB.
class [[nodiscard]] TableBudget {
 public:
  explicit TableBudget(std::uint64_t bytes);
  ~TableBudget();
  TableBudget(const TableBudget&) = delete;
  TableBudget& operator=(const TableBudget&) = delete;

 private:
  std::uint64_t previous_;
};
}  // namespace detail

}  // namespace brevanto::pixelate::mosaic_apply
