#include "algo/filter/blur/lanes.hpp"

#include <cstring>

#include "base/cpu_clones.hpp"

namespace brevanto::blur::lanes {

namespace {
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
