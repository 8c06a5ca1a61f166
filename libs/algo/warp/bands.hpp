// The banded loop of the interruptible warps: their destination tiles, listed row by row,
// rendered band after band so that a cancel takes effect within a band and the progress
// moves as bands finish.
//
// A band is a run of consecutive tiles that ends where the tile row changes and holds at
// least four times the pool's threads (the last band may hold fewer), so every band still fills
// the pool. Each band runs on the data-parallel driver; between bands, on the calling
// thread, the fraction of tiles done goes to the progress sink and the cancel check is
// read. The check is also handed to the tiles, which may read it from the pool's threads
// (the checks the engine hands in read an atomic flag) and skip the rest of a band.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/interrupt.hpp"
#include "base/parallel.hpp"

namespace brevanto::warp {

// Calls body(begin, end) on disjoint ranges covering [0, n) band by band, where row(i) is
// the tile row of item i (non-decreasing in i). False when the check asked to stop before
// every band had run; the caller then throws its partial results away.
template <class Row, class Body>
bool run_in_bands(std::size_t n, Row&& row, const Interrupt& interrupt, Body&& body) {
  const std::size_t least = std::max<std::size_t>(1, 4 * parallel::concurrency());
  std::size_t begin = 0;
  while (begin < n) {
    if (interrupt.stop_requested()) return false;
    std::size_t end = std::min(n, begin + least);
    while (end < n && row(end) == row(end - 1)) ++end;
    parallel::for_ranges(end - begin, 1, [&](std::size_t b, std::size_t e) { body(begin + b, begin + e); });
    begin = end;
    interrupt.report(static_cast<float>(static_cast<double>(begin) / static_cast<double>(n)));
  }
  return !interrupt.stop_requested();
}

}  // namespace brevanto::warp
