// Motion Blur's route over the whole area of an 8-bit surface: the general route's pixels,
// bit for bit, without its whole-tile passes over memory. Each task computes one surface
// tile's part of the area: every source row the tap window reads is decoded from the tile
// bytes straight into the window's ring (k / 255 as the surface decodes it, premultiplied
// as blur::motion premultiplies), and every output row is mixed through the selection and
// encoded into the result tile as soon as its taps are summed, so no float copy of a tile
// and its margin is made before the sums, and no float tile after them. Reads outside the
// clip repeat the nearest pixel inside it, as the general route's clamped reads do.
//
// apply answers nothing (the general route then runs) unless the surface holds 8-bit
// samples, the kernel has taps, the area lies within -2^30..2^30 and inside the clip when
// one is given. Otherwise it finishes the run: the result (each tile it writes pruned when
// all of it is the default pixel), Cancelled when the stop check answers true before or
// after any tile (no half-written surface is returned), OutOfMemory when a result tile
// cannot be had. Progress: 0.98 x tiles done / tiles from the pool, then 1.0.
#pragma once

#include <cstdint>
#include <optional>

#include "algo/filter/core/driver.hpp"

namespace brevanto::blur::motion_bytes {

std::optional<FilterResult> apply(const Surface& source, const FilterParams& params, const Rect& area,
                                  const Surface* selection, const std::optional<Rect>& clip,
                                  const Interrupt& interrupt);

// Decodes n 8-bit samples as k / 255 in float, correctly rounded (the surface's decode).
void decode_row(const std::uint8_t* src, std::size_t n, float* dst);
// Encodes n samples as encode_sample_u8 does (the surface's encode).
void encode_row(const float* src, std::size_t n, std::uint8_t* dst);

namespace detail {
// For tests that compare the route with the float tiles: while a guard lives, runs started
// on the calling thread decline it.
class [[nodiscard]] FloatTilesOnly {
 public:
  FloatTilesOnly();
  ~FloatTilesOnly();
  FloatTilesOnly(const FloatTilesOnly&) = delete;
  FloatTilesOnly& operator=(const FloatTilesOnly&) = delete;

 private:
  bool previous_;
};
}  // namespace detail

}  // namespace brevanto::blur::motion_bytes
