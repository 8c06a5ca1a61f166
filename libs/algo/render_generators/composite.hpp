// Lays a list of primitives onto a layer's surface.
//
// The primitives' boxes (cut to `clip`) are binned into 128 x 128-pixel cells over their
// union; every cell that some primitive reaches is one job on the data-parallel pool, which
// rasterises its primitives in list order into a premultiplied RGBA accumulator (Over, Add
// or Max), and blends the result over the surface's pixels through the mask's first channel
// (0..1) in the surface's colour mode. The jobs only read; their pixels are written into the
// surface afterwards, on the calling thread, in row-major cell order (batch by batch, so
// the finished cells held at once stay a few per thread). The result is equal to
// rasterising the whole list on one thread, whatever the pool does.
#pragma once

#include <span>

#include "algo/render_generators/prim.hpp"
#include "base/interrupt.hpp"
#include "geom/geom.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::render2 {

// The union of the primitives' boxes inside clip, every pixel that may have changed; {0, 0,
// 0, 0} when nothing reaches clip (the surface is then untouched). The interrupt is read
// before each batch and told the share of the cells done after it; once it asks to stop,
// the later batches are left undone and the caller, which reads it after, drops the surface.
Rect composite(Surface& surface, std::span<const Prim> prims, const Rect& clip, const Surface* mask,
               const Interrupt& interrupt = interrupt::never());

// The coverage (0..1) of pixel (x, y) by the primitive and its gradient parameter t, the
// arithmetic composite uses.
struct Coverage {
  float coverage, t;
};
Coverage coverage_at(const Prim& p, std::int32_t x, std::int32_t y);

}  // namespace brevanto::render2
