// Working buffers of the tile pipeline, reused per thread: a layer's content is rendered
// into a buffer taken from the calling thread's small free list and handed back when the
// step ends, so compositing a tile allocates (and page-faults) nothing after warm-up.
// Internal to the compositor.
#pragma once

#include <cstddef>
#include <vector>

#include "compose/core/buffer.hpp"

namespace brevanto::scratch {

// Pixel storage with at least n elements' worth of size n; contents unspecified.
PxVector take(std::size_t n);
// Gives storage back to this thread's free list (dropped when the list is full or the
// storage is very large).
void give(PxVector&& v);

// A buffer over a rectangle, from and back to the free list. Pixels are unspecified
// unless `zero` is set.
class Lease {
 public:
  Lease(const Rect& r, bool zero);
  ~Lease() { give(std::move(buffer.pixels)); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Buffer buffer;
};

}  // namespace brevanto::scratch
