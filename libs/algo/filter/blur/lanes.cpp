/*
 * Steps through float runs in blocks of eight, then finishes the remainder one float at a time
 * with the same expression, so a run of 19 takes two blocks and three single steps. The functions
 * share no state and work entirely in the caller's buffers; unpremultiply counts pixels where the
 * others count floats.
 */
#include "algo/filter/blur/lanes.hpp"

#include <cstdint>
#include <cstring>

#include "base/cpu_clones.hpp"

namespace brevanto::blur::lanes {

namespace {
// Eight floats. Going through memcpy also lifts any alignment demand: a run may start at any
// float, while dereferencing a V8 pointer would assume 32-byte alignment.
typedef float V8 __attribute__((vector_size(32)));
// Loads and stores by memcpy, spelled out in place (no function passes a vector by value,
// whose ABI would differ between the two clones).
#define BREVANTO_LOAD(v, p) \
  V8 v;                     \
  std::memcpy(&v, (p), sizeof v)
#define BREVANTO_STORE(p, v) std::memcpy((p), &(v), sizeof(v))
}  // namespace

BREVANTO_CPU_CLONES
void madd(float* acc, const float* x, float t, std::size_t n) {
  std::size_t i = 0;
  const V8 tv = V8{} + t;
  for (; i + 8 <= n; i += 8) {
    BREVANTO_LOAD(a, acc + i);
    BREVANTO_LOAD(b, x + i);
    const V8 r = a + tv * b;
    BREVANTO_STORE(acc + i, r);
  }
  for (; i < n; ++i) acc[i] = acc[i] + t * x[i];
}

BREVANTO_CPU_CLONES
void madd_rows(float* acc, const float* const* x, const float* t, std::size_t count, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    BREVANTO_LOAD(a, acc + i);
    // acc is written back once all count terms are in, so the rows in x must not overlap it; a
    // count of 0 leaves acc unchanged.
    for (std::size_t k = 0; k < count; ++k) {
      BREVANTO_LOAD(b, x[k] + i);
      a = a + (V8{} + t[k]) * b;
    }
    BREVANTO_STORE(acc + i, a);
  }
  for (; i < n; ++i) {
    float a = acc[i];
    for (std::size_t k = 0; k < count; ++k) a = a + t[k] * x[k][i];
    acc[i] = a;
  }
}

BREVANTO_CPU_CLONES
void unpremultiply(float* p, std::size_t pixels, std::size_t c) {
  if (c < 2) return;
  std::size_t k = 0;
  if (c == 4) {
    typedef std::int32_t I8 __attribute__((vector_size(32)));
    const V8 zero{}, tiny = zero + 1e-7f;
    const I8 alpha_lane{0, 0, 0, -1, 0, 0, 0, -1};
    for (; k + 2 <= pixels; k += 2, p += 8) {
      BREVANTO_LOAD(v, p);
      const V8 a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
      // Divides before testing: a zero alpha may give infinities or NaN here, which the selection
      // below replaces with 0.
      const V8 q = v / a;
      V8 r = a > tiny ? q : zero;
      r = alpha_lane != 0 ? v : r;
      BREVANTO_STORE(p, r);
    }
  }
  // p has moved along with k, so this picks up at the first pixel not yet done: an odd last one
  // for four channels, all of them for other counts.
  for (; k < pixels; ++k, p += c) {
    const float a = p[c - 1];
    const bool keep = a > 1e-7f;
    for (std::size_t i = 0; i + 1 < c; ++i) p[i] = keep ? p[i] / a : 0.0f;
  }
}

BREVANTO_CPU_CLONES
void scale(float* d, const float* s, float c, std::size_t n) {
  std::size_t i = 0;
  const V8 cv = V8{} + c;
  for (; i + 8 <= n; i += 8) {
    BREVANTO_LOAD(a, s + i);
    const V8 r = cv * a;
    BREVANTO_STORE(d + i, r);
  }
  for (; i < n; ++i) d[i] = c * s[i];
}

BREVANTO_CPU_CLONES
void slide(float* s, const float* in, const float* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    BREVANTO_LOAD(a, s + i);
    BREVANTO_LOAD(b, in + i);
    BREVANTO_LOAD(c, out + i);
    // Grouped as (a + b) - c, like the scalar tail; regrouping would round differently.
    const V8 r = a + b - c;
    BREVANTO_STORE(s + i, r);
  }
  for (; i < n; ++i) s[i] = s[i] + in[i] - out[i];
}

BREVANTO_CPU_CLONES
void add(float* s, const float* x, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    BREVANTO_LOAD(a, s + i);
    BREVANTO_LOAD(b, x + i);
    const V8 r = a + b;
    BREVANTO_STORE(s + i, r);
  }
  for (; i < n; ++i) s[i] = s[i] + x[i];
}

#undef BREVANTO_LOAD
#undef BREVANTO_STORE

}  // namespace brevanto::blur::lanes
