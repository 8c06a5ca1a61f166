// The driver's FFT route for Motion Blur: long distances on large areas convolved tile by
// tile with one motion_fft::Plan per run.
//
// apply_inner answers nothing when the route declines; the driver then runs the general
// route, which recomputes the whole area with the direct path (nothing is written before a
// decline). It declines unless the area, the bounds and the clip (which must contain the
// area) pass valid_rect, the area holds at least 4096 pixels, motion_fft::worthwhile says
// yes for the FFT tile edge T (`tile` clamped to 64..512, halved while it exceeds the
// area's smaller side), the plan can be built and the tiles fit a 512 MiB budget (plan's
// shared bytes, 32 bytes per tile, and per worker its output plus the larger of its source
// copies and Plan::worker_bytes). A tile that answers nothing (bad samples, a buffer over
// 128 MiB, a stop) drops its whole batch: Cancelled when the stop check answers true,
// otherwise a decline. Results are written in tile order by the calling thread; progress is
// 0.98 x tiles done / tiles from the pool, then 1.0.
#pragma once

#include <cstdint>
#include <optional>

#include "algo/filter/core/driver.hpp"

namespace brevanto::blur::motion_apply {

// Non-empty, at most 16384 pixels on a side, every coordinate within -16384..16384.
bool valid_rect(const Rect& r);

// The FFT tile edge for a general tile edge and an area.
std::uint32_t fft_tile_edge(std::int32_t tile, const Rect& area);

std::optional<FilterResult> apply_inner(const Surface& source, const FilterParams& params,
                                        const Rect& area, const Rect& bounds,
                                        const Surface* selection, std::int32_t tile,
                                        const std::optional<Rect>& clip,
                                        const Interrupt& interrupt);

namespace detail {
// For tests of the memory caps: while a guard lives, routes started on the calling thread
// budget `bytes` instead of 512 MiB.
class [[nodiscard]] RouteBudget {
 public:
  explicit RouteBudget(std::uint64_t bytes);
  ~RouteBudget();
  RouteBudget(const RouteBudget&) = delete;
  RouteBudget& operator=(const RouteBudget&) = delete;

 private:
  std::uint64_t previous_;
};
}  // namespace detail

}  // namespace brevanto::blur::motion_apply
