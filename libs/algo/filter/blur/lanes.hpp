// The inner loops of the blurs over runs of floats, eight lanes at a time (GCC vector
// extensions) with a scalar tail. Each lane does exactly the IEEE operations of the
// scalar loop in the same order (no fused multiply-adds), so results do not depend on
// where a run starts or how long it is.
#pragma once

#include <cstddef>

namespace brevanto::blur::lanes {

// acc[i] = acc[i] + t * x[i]
void madd(float* acc, const float* x, float t, std::size_t n);
// d[i] = c * s[i]
void scale(float* d, const float* s, float c, std::size_t n);
// s[i] = s[i] + in[i] - out[i]
void slide(float* s, const float* in, const float* out, std::size_t n);
// s[i] = s[i] + x[i]
void add(float* s, const float* x, std::size_t n);

}  // namespace brevanto::blur::lanes
