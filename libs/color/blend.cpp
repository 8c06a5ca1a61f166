#include "color/blend.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <type_traits>

#include "base/assert.hpp"
#include "base/cpu_clones.hpp"
#include "color/blend_kernels.hpp"
#include "color/blend_names.hpp"

// The formulas follow the conventions stated in color/blend_kernels.hpp.

namespace brevanto {

std::string_view label(BlendMode m) { return record::label_of(m); }

std::ostream& operator<<(std::ostream& os, BlendMode m) { return os << record::name_of(m); }

namespace blend {
namespace {

using namespace kernels;

// The non-separable modes take min and max as the comparisons too. Which of two NaNs a
// product or sum of two NaNs gives follows the operand order the compiler picks for each
// inlined copy, before as now; every other result is the same to the bit.

// Luminosity, evaluated left to right in 32-bit floats.
inline float lum(const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

inline float sat(const Rgb& c) {
  return fmax_like(fmax_like(c[0], c[1]), c[2]) - fmin_like(fmin_like(c[0], c[1]), c[2]);
}

// The colour with saturation v, its channels keeping their ranks. Among equal values the
// channel with the higher index ranks higher.
inline Rgb set_sat(const Rgb& c, float v) {
  int hi = 1, lo = 0;
  if (!(c[1] >= c[0])) {
    hi = 0;
    lo = 1;
  }
  int mx, md, mn;
  if (c[2] >= c[hi]) {
    mx = 2, md = hi, mn = lo;
  } else if (c[2] >= c[lo]) {
    mx = hi, md = 2, mn = lo;
  } else {
    mx = hi, md = lo, mn = 2;
  }
  Rgb out{};
  if (c[mx] > c[mn]) {
    out[md] = v * (c[md] - c[mn]) / (c[mx] - c[mn]);
    out[mx] = v;
  }
  return out;
}

inline Rgb set_lum(const Rgb& c, float l, float limit) {
  const float d = l - lum(c);
  Rgb r{c[0] + d, c[1] + d, c[2] + d};
  const float L = lum(r);
  const float n = fmin_like(fmin_like(r[0], r[1]), r[2]);
  const float x = fmax_like(fmax_like(r[0], r[1]), r[2]);
  if (n < 0.0f) {
    if (L <= 0.0f || L - n <= 0.0f) {
      r = {L, L, L};
    } else {
      for (float& v : r) v = L + L * (v - L) / (L - n);
    }
  }
  if (x > limit) {
    if (L >= limit || x - L <= 0.0f) {
      r = {L, L, L};
    } else {
      for (float& v : r) v = L + (limit - L) * (v - L) / (x - L);
    }
  }
  return r;
}

// The blended colour: limit is the ceiling of the whole-colour and non-separable modes,
// e.channel_limit that of Linear Dodge and Divide.
template <BlendMode M, class E>
inline Rgb blend_of(const Rgb& b, const Rgb& s, float limit, E e) {
  using enum BlendMode;
  if constexpr (M == DarkerColor) {
    return lum(b) > lum(s) ? s : b;
  } else if constexpr (M == LighterColor) {
    return lum(s) > lum(b) ? s : b;
  } else if constexpr (M == Hue) {
    return set_lum(set_sat(s, sat(b)), lum(b), limit);
  } else if constexpr (M == Saturation) {
    return set_lum(set_sat(b, sat(s)), lum(b), limit);
  } else if constexpr (M == Color) {
    return set_lum(s, lum(b), limit);
  } else if constexpr (M == Luminosity) {
    return set_lum(b, lum(s), limit);
  } else {
    return {channel_of<M>(b[0], s[0], e.channel_limit, e),
            channel_of<M>(b[1], s[1], e.channel_limit, e),
            channel_of<M>(b[2], s[2], e.channel_limit, e)};
  }
}

// The whole-colour and non-separable modes on the lanes of four or eight pixels at once
// (V is Lanes or Lanes2): lane i of r, g and b holds pixel i's channel. Every selection
// below is a comparison of the per-colour formulas above (lum, sat, set_sat, set_lum,
// blend_of), made on all lanes and applied to the values both branches would compute, so
// each lane gives the per-colour result to the bit (a NaN or a division by zero computed
// for a branch not taken is discarded). The helpers are always inlined: a copy the
// compiler left out of line would be built for the baseline machine, outside the AVX2
// form of the row kernel that calls it.
template <class V>
struct RgbOf {
  V r, g, b;
};

template <class V>
[[gnu::always_inline]] inline V lum_lanes(const RgbOf<V>& c) {
  return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

template <class V>
[[gnu::always_inline]] inline V sat_lanes(const RgbOf<V>& c) {
  return fmax_like(fmax_like(c.r, c.g), c.b) - fmin_like(fmin_like(c.r, c.g), c.b);
}

// set_sat: the channel ranks as set_sat finds them (ties to the higher index), the middle
// channel scaled between the lowest and the highest, and all three 0 unless the highest
// is above the lowest.
template <class V>
[[gnu::always_inline]] inline RgbOf<V> set_sat_lanes(const RgbOf<V>& c, V v) {
  using M = MaskOf<V>;
  const V zero = lit<V>(0.0f);
  // hi = 1, lo = 0 where g >= r; else hi = 0, lo = 1.
  const M g_high = c.g >= c.r;
  const V c_hi = pick(g_high, c.g, c.r), c_lo = pick(g_high, c.r, c.g);
  // The blue channel's rank: highest, middle, or (neither) lowest.
  const M b_max = c.b >= c_hi;
  const M b_mid = ~b_max & (c.b >= c_lo);
  const M b_min = ~b_max & ~b_mid;
  const V c_max = pick(b_max, c.b, c_hi);
  const V c_mid = pick(b_max, c_hi, pick(b_mid, c.b, c_lo));
  const V c_min = pick(b_min, c.b, c_lo);
  const V mid = v * (c_mid - c_min) / (c_max - c_min);
  // What hi, lo and blue become: hi is the middle channel when blue is highest, else the
  // highest; lo is the middle channel when blue is lowest, else the lowest.
  const V to_hi = pick(b_max, mid, v);
  const V to_lo = pick(b_min, mid, zero);
  const V to_b = pick(b_max, v, pick(b_mid, mid, zero));
  const M spread = c_max > c_min;
  return {pick(spread, pick(g_high, to_lo, to_hi), zero),
          pick(spread, pick(g_high, to_hi, to_lo), zero), pick(spread, to_b, zero)};
}

template <class V>
[[gnu::always_inline]] inline RgbOf<V> set_lum_lanes(const RgbOf<V>& c, V l, float limit_value) {
  using M = MaskOf<V>;
  const V limit = lit<V>(limit_value);
  const V d = l - lum_lanes(c);
  RgbOf<V> r{c.r + d, c.g + d, c.b + d};
  const V L = lum_lanes(r);
  const V n = fmin_like(fmin_like(r.r, r.g), r.b);
  const V x = fmax_like(fmax_like(r.r, r.g), r.b);
  // Below 0: the colour pulled toward L until its lowest channel is 0, or grey L.
  {
    const M grey = (L <= 0.0f) | (L - n <= 0.0f);
    const M low = n < 0.0f;
    const V span = L - n;
    const auto step = [&](V v) { return pick(low, pick(grey, L, L + L * (v - L) / span), v); };
    r = {step(r.r), step(r.g), step(r.b)};
  }
  // Above the limit (x as it was before the step above, as in set_lum).
  {
    const M grey = (L >= limit) | (x - L <= 0.0f);
    const M high = x > limit;
    const V room = limit - L, span = x - L;
    const auto step = [&](V v) { return pick(high, pick(grey, L, L + room * (v - L) / span), v); };
    r = {step(r.r), step(r.g), step(r.b)};
  }
  return r;
}

template <BlendMode M, class V>
[[gnu::always_inline]] inline RgbOf<V> blend_lanes(const RgbOf<V>& b, const RgbOf<V>& s,
                                                   float limit) {
  using enum BlendMode;
  if constexpr (M == DarkerColor || M == LighterColor) {
    const V lb = lum_lanes(b), ls = lum_lanes(s);
    MaskOf<V> take_s;
    if constexpr (M == DarkerColor)
      take_s = lb > ls;
    else
      take_s = ls > lb;
    return {pick(take_s, s.r, b.r), pick(take_s, s.g, b.g), pick(take_s, s.b, b.b)};
  } else if constexpr (M == Hue) {
    return set_lum_lanes(set_sat_lanes(s, sat_lanes(b)), lum_lanes(b), limit);
  } else if constexpr (M == Saturation) {
    return set_lum_lanes(set_sat_lanes(b, sat_lanes(s)), lum_lanes(b), limit);
  } else if constexpr (M == Color) {
    return set_lum_lanes(s, lum_lanes(b), limit);
  } else {
    static_assert(M == Luminosity);
    return set_lum_lanes(b, lum_lanes(s), limit);
  }
}

// Four RGBA pixels from p as the lanes of their colour channels (the alpha is dropped).
[[gnu::always_inline]] inline RgbOf<Lanes> load_rgb4(const float* p) {
  Lanes p0, p1, p2, p3;
  std::memcpy(&p0, p, sizeof p0);
  std::memcpy(&p1, p + 4, sizeof p1);
  std::memcpy(&p2, p + 8, sizeof p2);
  std::memcpy(&p3, p + 12, sizeof p3);
  const Lanes rg01 = __builtin_shufflevector(p0, p1, 0, 4, 1, 5);
  const Lanes rg23 = __builtin_shufflevector(p2, p3, 0, 4, 1, 5);
  const Lanes ba01 = __builtin_shufflevector(p0, p1, 2, 6, 3, 7);
  const Lanes ba23 = __builtin_shufflevector(p2, p3, 2, 6, 3, 7);
  return {__builtin_shufflevector(rg01, rg23, 0, 1, 4, 5),
          __builtin_shufflevector(rg01, rg23, 2, 3, 6, 7),
          __builtin_shufflevector(ba01, ba23, 0, 1, 4, 5)};
}

// Eight RGBA pixels from p: pixels 0-3 in lanes 0-3, pixels 4-7 in lanes 4-7.
[[gnu::always_inline]] inline RgbOf<Lanes2> load_rgb8(const float* p) {
  const RgbOf<Lanes> lo = load_rgb4(p), hi = load_rgb4(p + 16);
  return {__builtin_shufflevector(lo.r, hi.r, 0, 1, 2, 3, 4, 5, 6, 7),
          __builtin_shufflevector(lo.g, hi.g, 0, 1, 2, 3, 4, 5, 6, 7),
          __builtin_shufflevector(lo.b, hi.b, 0, 1, 2, 3, 4, 5, 6, 7)};
}

// Lanes K..K+3 of an eight-lane vector.
template <int K>
[[gnu::always_inline]] inline Lanes half_of(Lanes2 v) {
  return __builtin_shufflevector(v, v, K, K + 1, K + 2, K + 3);
}

// Writes the colour lanes of four pixels into the RGBA pixels at out, each pixel's alpha
// kept as out holds it (read here, after every read of the backdrop and the source).
[[gnu::always_inline]] inline void store_rgb4(float* out, const RgbOf<Lanes>& c) {
  constexpr LaneMask alpha{0, 0, 0, -1};
  const Lanes rg01 = __builtin_shufflevector(c.r, c.g, 0, 4, 1, 5);
  const Lanes rg23 = __builtin_shufflevector(c.r, c.g, 2, 6, 3, 7);
  const Lanes px[4] = {__builtin_shufflevector(rg01, c.b, 0, 1, 4, 4),
                       __builtin_shufflevector(rg01, c.b, 2, 3, 5, 5),
                       __builtin_shufflevector(rg23, c.b, 0, 1, 6, 6),
                       __builtin_shufflevector(rg23, c.b, 2, 3, 7, 7)};
  for (int j = 0; j < 4; ++j) {
    Lanes o;
    std::memcpy(&o, out + 4 * j, sizeof o);
    const Lanes v = alpha ? o : px[j];
    std::memcpy(out + 4 * j, &v, sizeof v);
  }
}

// The row kernels are compiled twice, for AVX2 machines and for the rest, and the loader
// picks one. The AVX2 form gains the three-operand encoding, single-instruction selections
// and, for the whole-colour and non-separable modes, eight pixels per step in 256-bit
// registers. Both do the same IEEE operations in the same order (no contraction into fused
// multiply-adds), so they agree to the bit.
template <BlendMode M, class E>
BREVANTO_CPU_CLONES_TEMPLATE void blend_row_of(const float* b, const float* s, float* out,
                                            std::size_t pixels, float limit, E e) {
  if constexpr (blend_kind(M) == BlendKind::Separable && M != BlendMode::Xor) {
    // A pixel per step on lanes. The three colour lanes are stored one by one, which
    // leaves out's alpha as it is also where out is the backdrop or the source.
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::size_t k = 4 * i;
      Lanes bl, sl;
      std::memcpy(&bl, b + k, sizeof bl);
      std::memcpy(&sl, s + k, sizeof sl);
      const Lanes r = channel_of<M, TieOrder::Swapped>(bl, sl, e.channel_limit, e);
      out[k] = r[0];
      out[k + 1] = r[1];
      out[k + 2] = r[2];
    }
    return;
  }
  std::size_t first = 0;
  if constexpr (blend_kind(M) == BlendKind::WholeColor || blend_kind(M) == BlendKind::NonSeparable) {
    // Eight pixels per step, then four, every lane a pixel; the rest one by one below.
    // All the pixels of a step are read before any is written, as out may be the
    // backdrop or the source.
    for (; first + 8 <= pixels; first += 8) {
      const std::size_t k = 4 * first;
      const RgbOf<Lanes2> r = blend_lanes<M>(load_rgb8(b + k), load_rgb8(s + k), limit);
      const RgbOf<Lanes> lo{half_of<0>(r.r), half_of<0>(r.g), half_of<0>(r.b)};
      const RgbOf<Lanes> hi{half_of<4>(r.r), half_of<4>(r.g), half_of<4>(r.b)};
      store_rgb4(out + k, lo);
      store_rgb4(out + k + 16, hi);
    }
    for (; first + 4 <= pixels; first += 4) {
      const std::size_t k = 4 * first;
      store_rgb4(out + k, blend_lanes<M>(load_rgb4(b + k), load_rgb4(s + k), limit));
    }
  }
  for (std::size_t i = first; i < pixels; ++i) {
    const std::size_t k = 4 * i;
    const Rgb r = blend_of<M>({b[k], b[k + 1], b[k + 2]}, {s[k], s[k + 1], s[k + 2]}, limit, e);
    out[k] = r[0];
    out[k + 1] = r[1];
    out[k + 2] = r[2];
  }
}

}  // namespace

// Each public form dispatches on its own: the forms without BlendRules with
// DefinedEdges, so that their kernels keep the edges as constants and cost no call
// beyond the dispatch.

float channel(BlendMode mode, float b, float s, float limit) {
  return with_mode(mode, [&](auto tag) {
    return channel_of<decltype(tag)::value, TieOrder::Swapped>(b, s, limit, DefinedEdges{});
  });
}

Rgb blend_rgb_within(BlendMode mode, const Rgb& backdrop, const Rgb& source, float limit) {
  return with_mode(mode, [&](auto tag) {
    return blend_of<decltype(tag)::value>(backdrop, source, limit, DefinedEdges{});
  });
}

Rgb blend_rgb(BlendMode mode, const Rgb& backdrop, const Rgb& source, const BlendRules& rules) {
  return with_mode(mode, [&](auto tag) {
    return blend_of<decltype(tag)::value>(backdrop, source, rules.colour_limit, rules);
  });
}

Rgb set_lum_within(const Rgb& colour, float lum, float limit) {
  return set_lum(colour, lum, limit);
}

void blend_rgba_row(BlendMode mode, std::span<const float> backdrop,
                    std::span<const float> source, std::span<float> out, float limit) {
  BREVANTO_ASSERT(backdrop.size() == source.size() && backdrop.size() == out.size(),
                  "blend_rgba_row: backdrop, source and output rows differ in length");
  BREVANTO_ASSERT(out.size() % 4 == 0, "blend_rgba_row: row length is not whole RGBA pixels");
  const std::size_t pixels = out.size() / 4;
  with_mode(mode, [&](auto tag) {
    blend_row_of<decltype(tag)::value>(backdrop.data(), source.data(), out.data(), pixels,
                                       limit, DefinedEdges{});
  });
}

void blend_rgba_row(BlendMode mode, std::span<const float> backdrop,
                    std::span<const float> source, std::span<float> out, const BlendRules& rules) {
  BREVANTO_ASSERT(backdrop.size() == source.size() && backdrop.size() == out.size(),
                  "blend_rgba_row: backdrop, source and output rows differ in length");
  BREVANTO_ASSERT(out.size() % 4 == 0, "blend_rgba_row: row length is not whole RGBA pixels");
  const std::size_t pixels = out.size() / 4;
  const BlendRules r = rules;
  with_mode(mode, [&](auto tag) {
    blend_row_of<decltype(tag)::value>(backdrop.data(), source.data(), out.data(), pixels,
                                       r.colour_limit, r);
  });
}

namespace {
std::atomic<float> g_text_gamma{kDefaultTextGamma};
}  // namespace

float text_gamma() { return g_text_gamma.load(std::memory_order_relaxed); }

void set_text_gamma(float value) {
  float g = value;
  if (!std::isfinite(g))
    g = kDefaultTextGamma;
  else if (g < 1.0f)
    g = 1.0f;
  else if (g > 2.2f)
    g = 2.2f;
  g_text_gamma.store(g, std::memory_order_relaxed);
}

}  // namespace blend
}  // namespace brevanto

#undef BREVANTO_CPU_CLONES
#undef BREVANTO_CPU_CLONES_TEMPLATE
