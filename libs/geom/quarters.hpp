// A rectangle handed out whole or in quarters: for work whose cost grows with what a piece
// reaches (a source window read for a block of pixels) and that must stay bounded, the
// piece is offered first, and a piece the worker refuses is offered again as its four
// quarters, and so on down to single pixels.
#pragma once

#include <atomic>
#include <cstddef>

#include "base/assert.hpp"
#include "geom/geom.hpp"

namespace brevanto {

// The bound on the source window a worker reads for a piece, and the largest window it
// read: a hook for tests, which lower the bound to see pieces split on a small image.
struct WindowBound {
  std::size_t pixels = 0;
  std::atomic<std::size_t> largest{0};

  // Keeps `size` as the largest when it is; safe from several threads at once.
  void note(std::size_t size) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (seen < size && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
  }
};

// Calls take(piece, whole) for `r` (whole true), then, for every piece that take refuses
// (returns false, having done nothing with it), for that piece's four quarters (whole
// false), split at the middle of each side so that a side of one pixel is not cut. The
// pieces taken are disjoint and cover r. take must accept a single pixel, which cannot be
// split. Depth first, the top-left quarter first; at most three pieces wait per level, and
// a side of at most 2^31 pixels halves 32 times, so the waiting list has a fixed size.
template <class Take>
void take_in_quarters(const Rect& r, Take&& take) {
  if (r.is_empty()) return;
  Rect pending[3 * 32 + 1];
  std::size_t waiting = 0;
  pending[waiting++] = r;
  while (waiting > 0) {
    const Rect piece = pending[--waiting];
    if (take(piece, piece == r)) continue;
    BREVANTO_ASSERT(piece.width() > 1 || piece.height() > 1, "a single pixel must be taken");
    const auto xm = static_cast<std::int32_t>(piece.x0 + piece.width() / 2);
    const auto ym = static_cast<std::int32_t>(piece.y0 + piece.height() / 2);
    for (const Rect quarter : {Rect{xm, ym, piece.x1, piece.y1}, Rect{piece.x0, ym, xm, piece.y1},
                               Rect{xm, piece.y0, piece.x1, ym}, Rect{piece.x0, piece.y0, xm, ym}})
      if (!quarter.is_empty()) pending[waiting++] = quarter;
  }
}

}  // namespace brevanto
