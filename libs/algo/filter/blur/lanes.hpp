// The inner loops of the blurs over runs of floats, eight lanes at a time (GCC vector
// extensions) with a scalar tail. Each lane does exactly the IEEE operations of the
// scalar loop in the same order (no fused multiply-adds), so results do not depend on
// where a run starts or how long it is.
#pragma once

#include <cstddef>

namespace brevanto::blur::lanes {

// acc[i] = acc[i] + t * x[i]
void madd(float* acc, const float* x, float t, std::size_t n);
// madd(acc, x[k], t[k], n) for k = 0 .. count - 1 in turn, each sum kept in a register
// across the terms instead of stored and reloaded between them: the same values.
void madd_rows(float* acc, const float* const* x, const float* t, std::size_t count, std::size_t n);
// Each of `pixels` pixels of c channels (the last one alpha, left as it is) at p, its colour
// divided by its alpha, or 0 where the alpha is not above 1e-7 (a NaN alpha included), as
// fxutil::unpremul_px does a pixel at a time; four channels go two pixels to a vector.
void unpremultiply(float* p, std::size_t pixels, std::size_t c);
// d[i] = c * s[i]
void scale(float* d, const float* s, float c, std::size_t n);
// s[i] = s[i] + in[i] - out[i]
void slide(float* s, const float* in, const float* out, std::size_t n);
// s[i] = s[i] + x[i]
void add(float* s, const float* x, std::size_t n);

}  // namespace brevanto::blur::lanes
