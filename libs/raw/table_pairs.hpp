// Reading a table of floats at eight indices and the entries after them, for the AVX2 routes
// of demosaicing and development that interpolate in a table.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace brevanto::raw {

// T[i] and T[i + 1] for eight indices i, the pairs read as 64-bit loads rather than
// gathered one float at a time, which is faster on the processors at hand.
[[gnu::target("avx2"), gnu::always_inline]] inline void table_pairs(const float* T, __m256i i, __m256& t0, __m256& t1) {
  alignas(32) std::int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), i);
  const auto pair = [&](__m128 v, int l, bool high) {
    return high ? _mm_loadh_pi(v, reinterpret_cast<const __m64*>(T + at[l])) : _mm_loadl_pi(v, reinterpret_cast<const __m64*>(T + at[l]));
  };
  const __m128 z = _mm_setzero_ps();
  const __m128 a = pair(pair(z, 0, false), 1, true), b = pair(pair(z, 2, false), 3, true);
  const __m128 c = pair(pair(z, 4, false), 5, true), d = pair(pair(z, 6, false), 7, true);
  const __m256 lo = _mm256_set_m128(c, a), hi = _mm256_set_m128(d, b);  // pairs 0 1 4 5 and 2 3 6 7
  t0 = _mm256_shuffle_ps(lo, hi, 0x88), t1 = _mm256_shuffle_ps(lo, hi, 0xDD);
}

}  // namespace brevanto::raw
