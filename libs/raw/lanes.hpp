// Float and integer operations on N lanes at once (N = 4 or 8), for the lane routes of
// demosaicing and development, written once over the lane count with the compiler's vector
// types. A loop written with them becomes SSE2 code in a function compiled for the baseline
// and AVX2 code in a function marked [[gnu::target("avx2")]], so the two routes are one
// source: each route's entry function calls the loop, which is always inlined into it. Only
// SSE2 intrinsics appear here (eight-lane values are split into halves where one is needed),
// because an intrinsic of a wider set cannot be inlined into the shared loop.
//
// Every operation gives, lane by lane, the bits of the scalar expression named beside it,
// signed zeros and NaN included, so a loop written with them equals its one-pixel-at-a-time
// form operation for operation (no multiply-add is fused: the build forbids contraction).
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Eight-lane values are returned from functions compiled for the baseline, which GCC and
// clang warn of (the ABI of such calls differs with AVX); the functions are always inlined
// into the AVX2 route's entry function, so no such call is made, and the files that use
// them compile with -Wno-psabi (raw/CMakeLists.txt).

namespace brevanto::raw::lanes {

template <int N>
struct Lanes {
  static_assert(N == 4 || N == 8);
  static constexpr std::size_t n = N;
  using F [[gnu::vector_size(4 * N)]] = float;
  using I [[gnu::vector_size(4 * N)]] = std::int32_t;  // also the masks: -1 for true, 0 for false
};

#define BREVANTO_LANES_INLINE [[gnu::always_inline]] inline

template <class V>
BREVANTO_LANES_INLINE V load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
BREVANTO_LANES_INLINE void store(float* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}
template <class V>
BREVANTO_LANES_INLINE V splat(float x) {
  return V{} + x;
}
// The mask type of a float vector type: integer lanes of the same width.
template <class F>
using MaskOf = decltype(F{} < F{});
template <class F>
BREVANTO_LANES_INLINE MaskOf<F> bits(const F& v) {  // the integer lanes holding v's bits
  return std::bit_cast<MaskOf<F>>(v);
}

// x < y ? x : y and x > y ? x : y, each lane. Four lanes take SSE's minimum and maximum,
// which are these expressions exactly (GCC does not always find them in the selection).
template <class F>
BREVANTO_LANES_INLINE F lesser(const F& x, const F& y) {
  if constexpr (sizeof(F) == 16) return F(_mm_min_ps(__m128(x), __m128(y)));
  else return x < y ? x : y;
}
template <class F>
BREVANTO_LANES_INLINE F greater(const F& x, const F& y) {
  if constexpr (sizeof(F) == 16) return F(_mm_max_ps(__m128(x), __m128(y)));
  else return x > y ? x : y;
}
template <class F>
BREVANTO_LANES_INLINE F min_of(const F& a, const F& b) {  // std::min(a, b)
  return lesser(b, a);
}
template <class F>
BREVANTO_LANES_INLINE F max_of(const F& a, const F& b) {  // std::max(a, b)
  return greater(b, a);
}
// std::clamp(v, lo, hi) where lo <= hi or either bound is NaN: the upper bound first, then
// the lower, each keeping v unless the bound wins a strict comparison.
template <class F>
BREVANTO_LANES_INLINE F clamp_of(const F& v, const F& lo, const F& hi) {
  return greater(lo, lesser(hi, v));
}
// m ? a : b lane by lane, for masks made by comparisons.
template <class I, class F>
BREVANTO_LANES_INLINE F select(const I& m, const F& a, const F& b) {
  return m ? a : b;
}
// v where the mask holds, +0 elsewhere.
template <class I, class F>
BREVANTO_LANES_INLINE F keep(const F& v, const I& m) {
  return std::bit_cast<F>(bits(v) & m);
}
template <class F>
BREVANTO_LANES_INLINE F abs_of(const F& v) {  // std::fabs(v)
  return std::bit_cast<F>(bits(v) & 0x7FFFFFFF);
}
// The integer part of each lane, truncated toward zero (every lane must lie within the range
// of int32), and integer lanes as floats.
template <class F>
BREVANTO_LANES_INLINE auto truncated(const F& v) {
  return __builtin_convertvector(v, decltype(bits(v)));
}
template <class F, class I>
BREVANTO_LANES_INLINE F to_float(const I& i) {
  return __builtin_convertvector(i, F);
}
template <class I>
BREVANTO_LANES_INLINE I min_int(const I& a, const I& b) {  // std::min(a, b)
  return b < a ? b : a;
}

// std::sqrt(v) lane by lane (the correctly rounded square root).
template <class F>
BREVANTO_LANES_INLINE F sqrt_of(const F& v) {
  if constexpr (sizeof(F) == 16) {
    return F(_mm_sqrt_ps(__m128(v)));
  } else {
    const __m128 lo = _mm_sqrt_ps(__builtin_shufflevector(v, v, 0, 1, 2, 3));
    const __m128 hi = _mm_sqrt_ps(__builtin_shufflevector(v, v, 4, 5, 6, 7));
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
  }
}

// Bit l set where lane l of the mask is true.
template <class I>
BREVANTO_LANES_INLINE int mask_bits(const I& m) {
  using F4 [[gnu::vector_size(16)]] = float;
  if constexpr (sizeof(I) == 16) {
    return _mm_movemask_ps(std::bit_cast<F4>(m));
  } else {
    const F4 lo = std::bit_cast<F4>(__builtin_shufflevector(m, m, 0, 1, 2, 3));
    const F4 hi = std::bit_cast<F4>(__builtin_shufflevector(m, m, 4, 5, 6, 7));
    return _mm_movemask_ps(lo) | _mm_movemask_ps(hi) << 4;
  }
}

// T[i] and T[i + 1] at each lane's index i: each pair read as one 64-bit load rather than as
// two floats, which is faster than gathering on the processors at hand.
template <class F, class I>
BREVANTO_LANES_INLINE void table_pairs(const float* T, const I& i, F& t0, F& t1) {
  const auto pairs = [&](int a, int b) {  // T[i[a]], T[i[a] + 1], T[i[b]], T[i[b] + 1]
    return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(T + i[a])),
                        reinterpret_cast<const __m64*>(T + i[b]));
  };
  const __m128 p01 = pairs(0, 1), p23 = pairs(2, 3);
  if constexpr (sizeof(F) == 16) {
    t0 = __builtin_shufflevector(p01, p23, 0, 2, 4, 6);
    t1 = __builtin_shufflevector(p01, p23, 1, 3, 5, 7);
  } else {
    const __m128 p45 = pairs(4, 5), p67 = pairs(6, 7);
    const __m128 a0 = __builtin_shufflevector(p01, p23, 0, 2, 4, 6), a1 = __builtin_shufflevector(p01, p23, 1, 3, 5, 7);
    const __m128 b0 = __builtin_shufflevector(p45, p67, 0, 2, 4, 6), b1 = __builtin_shufflevector(p45, p67, 1, 3, 5, 7);
    t0 = __builtin_shufflevector(a0, b0, 0, 1, 2, 3, 4, 5, 6, 7);
    t1 = __builtin_shufflevector(a1, b1, 0, 1, 2, 3, 4, 5, 6, 7);
  }
}

// The three channels of N interleaved triples src[0..3N).
template <class F>
BREVANTO_LANES_INLINE void deinterleave3(const float* src, F& c0, F& c1, F& c2) {
  constexpr std::size_t n = sizeof(F) / sizeof(float);
  const F a = load<F>(src), b = load<F>(src + n), c = load<F>(src + 2 * n);
  if constexpr (sizeof(F) == 16) {
    // a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3
    const F xy = __builtin_shufflevector(a, b, 0, 3, 6, 7);  // x0 x1 x2 y2
    c0 = __builtin_shufflevector(xy, c, 0, 1, 2, 5);
    const F yz = __builtin_shufflevector(a, b, 1, 4, 7, 5);  // y0 y1 y2 z1
    c1 = __builtin_shufflevector(yz, c, 0, 1, 2, 6);
    const F zz = __builtin_shufflevector(a, b, 2, 5, 5, 5);  // z0 z1
    c2 = __builtin_shufflevector(zz, c, 0, 1, 4, 7);
  } else {
    const F x = __builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0);
    c0 = __builtin_shufflevector(x, c, 0, 1, 2, 3, 4, 5, 10, 13);
    const F y = __builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0);
    c1 = __builtin_shufflevector(y, c, 0, 1, 2, 3, 4, 8, 11, 14);
    const F z = __builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0);
    c2 = __builtin_shufflevector(z, c, 0, 1, 2, 3, 4, 9, 12, 15);
  }
}

#undef BREVANTO_LANES_INLINE

}  // namespace brevanto::raw::lanes
