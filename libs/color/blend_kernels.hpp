// The formulas of the separable blend modes, written once over one float or the four
// lanes of a pixel, and the dispatch from a mode to a kernel specialised for it. Included
// by the colour library's blend code and by the compositor's row kernels, which blend and
// composite a pixel in one step with the same operations; nothing else includes it.
//
// Conventions of the formulas below:
// - min and max return the other operand when one is NaN, as std::fmin / std::fmax do
//   (fmin_like / fmax_like below, the same to the bit, written as comparisons);
// - comparisons are exactly those of the definitions, so a NaN operand falls through to
//   the final "else" branch;
// - nothing is clamped unless the formula says so;
// - every product and sum is written in the evaluation order of its definition (the
//   build forbids contraction into fused multiply-adds), so results are exact to the bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "color/blend.hpp"

namespace brevanto::blend::kernels {

template <BlendMode M>
using ModeTag = std::integral_constant<BlendMode, M>;

// Calls f with a ModeTag of the given mode, so the mode is a compile-time constant inside
// f: one switch, then kernels specialised for that mode.
template <class F>
inline decltype(auto) with_mode(BlendMode mode, F&& f) {
  switch (mode) {
    case BlendMode::PassThrough: return f(ModeTag<BlendMode::PassThrough>{});
    case BlendMode::Normal: return f(ModeTag<BlendMode::Normal>{});
    case BlendMode::Dissolve: return f(ModeTag<BlendMode::Dissolve>{});
    case BlendMode::Darken: return f(ModeTag<BlendMode::Darken>{});
    case BlendMode::Multiply: return f(ModeTag<BlendMode::Multiply>{});
    case BlendMode::ColorBurn: return f(ModeTag<BlendMode::ColorBurn>{});
    case BlendMode::LinearBurn: return f(ModeTag<BlendMode::LinearBurn>{});
    case BlendMode::DarkerColor: return f(ModeTag<BlendMode::DarkerColor>{});
    case BlendMode::Lighten: return f(ModeTag<BlendMode::Lighten>{});
    case BlendMode::Screen: return f(ModeTag<BlendMode::Screen>{});
    case BlendMode::ColorDodge: return f(ModeTag<BlendMode::ColorDodge>{});
    case BlendMode::LinearDodge: return f(ModeTag<BlendMode::LinearDodge>{});
    case BlendMode::LighterColor: return f(ModeTag<BlendMode::LighterColor>{});
    case BlendMode::Overlay: return f(ModeTag<BlendMode::Overlay>{});
    case BlendMode::SoftLight: return f(ModeTag<BlendMode::SoftLight>{});
    case BlendMode::HardLight: return f(ModeTag<BlendMode::HardLight>{});
    case BlendMode::VividLight: return f(ModeTag<BlendMode::VividLight>{});
    case BlendMode::LinearLight: return f(ModeTag<BlendMode::LinearLight>{});
    case BlendMode::PinLight: return f(ModeTag<BlendMode::PinLight>{});
    case BlendMode::HardMix: return f(ModeTag<BlendMode::HardMix>{});
    case BlendMode::Difference: return f(ModeTag<BlendMode::Difference>{});
    case BlendMode::Exclusion: return f(ModeTag<BlendMode::Exclusion>{});
    case BlendMode::Subtract: return f(ModeTag<BlendMode::Subtract>{});
    case BlendMode::Divide: return f(ModeTag<BlendMode::Divide>{});
    case BlendMode::Hue: return f(ModeTag<BlendMode::Hue>{});
    case BlendMode::Saturation: return f(ModeTag<BlendMode::Saturation>{});
    case BlendMode::Color: return f(ModeTag<BlendMode::Color>{});
    case BlendMode::Luminosity: return f(ModeTag<BlendMode::Luminosity>{});
    case BlendMode::Reflect: return f(ModeTag<BlendMode::Reflect>{});
    case BlendMode::Glow: return f(ModeTag<BlendMode::Glow>{});
    case BlendMode::Negation: return f(ModeTag<BlendMode::Negation>{});
    case BlendMode::Xor: return f(ModeTag<BlendMode::Xor>{});
    case BlendMode::PaintNetColorBurn: return f(ModeTag<BlendMode::PaintNetColorBurn>{});
    case BlendMode::PaintNetColorDodge: return f(ModeTag<BlendMode::PaintNetColorDodge>{});
  }
  // A value outside the enumeration (only reachable through a bad cast) blends as Normal.
  return f(ModeTag<BlendMode::Normal>{});
}

// A channel value as an 8-bit integer for Xor: clamped to 0..1, scaled by 255 and
// rounded half away from zero. NaN gives 0, as in the saturating conversions.
inline unsigned xor_byte(float v) {
  if (!(v >= 0.0f)) return 0;
  if (v > 1.0f) v = 1.0f;
  return static_cast<unsigned>(std::round(v * 255.0f));
}

// Hard Mix's backdrop guards, the same for every caller.
constexpr float kHardMixBlack = 0.0001f;
constexpr float kHardMixWhite = 0.9999f;

// The kernels read the backdrop edges from E: DefinedEdges, the formulas as defined, or
// the caller's BlendRules. DefinedEdges is an empty type whose edges are constants, so
// the kernels of the colour library's own callers compile to the fixed formulas, with no
// edge value to keep alive across the calls to fmin; the ceilings arrive as arguments.
struct DefinedEdges {
  static constexpr float black_edge = 0.0f;
  static constexpr float white_edge = 1.0f;
  static constexpr bool vivid_edges = true;
  // The ceiling of Linear Dodge and Divide in a whole-colour blend.
  static constexpr float channel_limit = 1.0f;
};
static_assert(DefinedEdges::black_edge == BlendRules{}.black_edge &&
              DefinedEdges::white_edge == BlendRules{}.white_edge &&
              DefinedEdges::vivid_edges == BlendRules{}.vivid_edges &&
              DefinedEdges::channel_limit == within(1.0f).channel_limit);

// The formulas are written once over V, either one float, Lanes (the four samples of an
// RGBA pixel) or Lanes2 (two pixels side by side), GCC's vector extension, which clang
// shares: a row kernel blends one or two pixels per step with every operation on all lanes
// at once, at the build's plain -O2, where the loop vectoriser leaves loops of unknown
// length alone. Every lane operation is the scalar operation on that lane (no contraction
// into fused multiply-adds), so the lanes agree with the scalar form to the bit. The alpha
// lanes are computed too and dropped.
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = std::int32_t __attribute__((vector_size(16)));
using Lanes2 = float __attribute__((vector_size(32)));
using LaneMask2 = std::int32_t __attribute__((vector_size(32)));


// The integer vector of V's width: what a comparison of two V gives.
template <class V>
using MaskOf = std::conditional_t<std::is_same_v<V, Lanes2>, LaneMask2, LaneMask>;

template <class V>
inline V lit(float v) {
  if constexpr (std::is_same_v<V, float>)
    return v;
  else if constexpr (std::is_same_v<V, Lanes>)
    return V{v, v, v, v};
  else
    return V{v, v, v, v, v, v, v, v};
}

// A template for the vector forms, so that only a source that blends pairs instantiates the
// pair form (GCC notes a 32-byte vector passed by value without AVX; see
// libs/compose/CMakeLists.txt).
inline float pick(bool m, float a, float b) { return m ? a : b; }
template <class V>
inline V pick(MaskOf<V> m, V a, V b) {
  return m ? a : b;
}

// fminf and fmaxf of the C library (x86-64 glibc) as comparisons, so that they inline and
// run on lanes: a NaN operand gives the other operand, two NaNs the first, and equal
// operands (a +0 and a -0 among them) the second.
template <class V>
inline V fmin_like(V x, V y) {
  return pick((x < y) | (y != y), x, y);
}
template <class V>
inline V fmax_like(V x, V y) {
  return pick((x > y) | (y != y), x, y);
}

template <class V>
inline V abs_of(V x) {
  if constexpr (std::is_same_v<V, float>)
    return std::fabs(x);
  else
    return reinterpret_cast<V>(reinterpret_cast<MaskOf<V>>(x) & 0x7fffffff);
}

// Square roots are correctly rounded, one lane, four or eight alike.
template <class V>
inline V sqrt_of(V x) {
  if constexpr (std::is_same_v<V, float>) {
    return std::sqrt(x);
  } else if constexpr (std::is_same_v<V, Lanes2>) {
    // Two pixels: each half as four lanes.
    const Lanes lo = sqrt_of(Lanes{x[0], x[1], x[2], x[3]});
    const Lanes hi = sqrt_of(Lanes{x[4], x[5], x[6], x[7]});
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
  } else {
#if defined(__SSE__)
    return reinterpret_cast<Lanes>(_mm_sqrt_ps(reinterpret_cast<__m128>(x)));
#else
    return V{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
  }
}

// Which operand of Pin Light's min and max comes first. The two orders differ only in the
// zero that a +0 and a -0 give (the second operand); the single-channel and row forms
// have always given the one of the swapped order, the per-colour form that of the order
// as written, and each keeps its own.
enum class TieOrder { AsWritten, Swapped };

// One channel (or the lanes of one pixel): limit is the ceiling of Linear Dodge and
// Divide, e the backdrop edges. The edges arrive by value so that, inlined into a row
// loop, they stay in registers. Each guard of a definition ("if c, the value is k") is a
// selection applied after the value it overrides, the first guard applied last, so the
// guards keep their order of precedence, NaN comparisons included; a value computed for a
// guarded input (a division by zero, say) is discarded.
template <BlendMode M, TieOrder Order = TieOrder::AsWritten, class V, class E>
inline V channel_of(V b, V s, float limit, E e) {
  using enum BlendMode;
  [[maybe_unused]] const V zero = lit<V>(0.0f), one = lit<V>(1.0f);
  if constexpr (blend_kind(M) != BlendKind::Separable) {
    return s;
  } else if constexpr (M == Darken) {
    // Darken and Lighten give the backdrop's zero on a tie, as their library calls did.
    return fmin_like(s, b);
  } else if constexpr (M == Multiply) {
    return b * s;
  } else if constexpr (M == ColorBurn) {
    V r = 1.0f - fmin_like((1.0f - b) / s, one);
    r = pick(s <= 0.0f, zero, r);
    return pick(b >= e.white_edge, one, r);
  } else if constexpr (M == LinearBurn) {
    return fmax_like(b + s - 1.0f, zero);
  } else if constexpr (M == Lighten) {
    return fmax_like(s, b);
  } else if constexpr (M == Screen) {
    return b + s - b * s;
  } else if constexpr (M == ColorDodge) {
    V r = fmin_like(b / (1.0f - s), one);
    r = pick(s >= 1.0f, one, r);
    return pick(b <= e.black_edge, zero, r);
  } else if constexpr (M == LinearDodge) {
    return fmin_like(b + s, lit<V>(limit));
  } else if constexpr (M == Overlay) {
    const V t = 2.0f * b - 1.0f;
    return pick(b <= 0.5f, 2.0f * b * s, s + t - s * t);
  } else if constexpr (M == SoftLight) {
    const V low = 2.0f * b * s + b * b * (1.0f - 2.0f * s);
    const V high = 2.0f * b * (1.0f - s) + sqrt_of(fmax_like(b, zero)) * (2.0f * s - 1.0f);
    return pick(s <= 0.5f, low, high);
  } else if constexpr (M == HardLight) {
    const V t = 2.0f * s - 1.0f;
    return pick(s <= 0.5f, 2.0f * b * s, b + t - b * t);
  } else if constexpr (M == VividLight) {
    // The source guards come first, then the backdrop edges when the rules keep them.
    // For 0.5 < s < 1 the divisor 1 - d equals 2 (1 - s) to the bit (both differences
    // are exact there), the form in which the compositor's rule is usually written.
    V low = 1.0f - fmin_like((1.0f - b) / (2.0f * s), one);
    const V d = 2.0f * (s - 0.5f);
    V high = fmin_like(b / (1.0f - d), one);
    if (e.vivid_edges) {
      low = pick(b >= e.white_edge, one, low);
      high = pick(b <= e.black_edge, zero, high);
    }
    V r = pick(s <= 0.5f, low, high);
    r = pick(s >= 1.0f, one, r);
    return pick(s <= 0.0f, zero, r);
  } else if constexpr (M == LinearLight) {
    const V r = b + 2.0f * s - 1.0f;
    return pick(r < 0.0f, zero, pick(r > 1.0f, one, r));
  } else if constexpr (M == PinLight) {
    const V lo = 2.0f * s, hi = 2.0f * s - 1.0f;
    if constexpr (Order == TieOrder::Swapped)
      return pick(s <= 0.5f, fmin_like(lo, b), fmax_like(hi, b));
    else
      return pick(s <= 0.5f, fmin_like(b, lo), fmax_like(b, hi));
  } else if constexpr (M == HardMix) {
    // Vivid Light with guards at 0.9999 and 0.0001 (tested before the guards on s),
    // then thresholded at 0.499999. v is never NaN (each branch ends in a constant or in
    // 1 - min(x, 1) or min(x, 1)), so "below the threshold" and "not at or above it" agree.
    V low = 1.0f - fmin_like((1.0f - b) / (2.0f * s), one);
    low = pick(s <= 0.0f, zero, low);
    low = pick(b >= kHardMixWhite, one, low);
    V high = fmin_like(b / ((1.0f - s) * 2.0f), one);
    high = pick(s >= 1.0f, one, high);
    high = pick(b <= kHardMixBlack, zero, high);
    const V v = pick(s <= 0.5f, low, high);
    return pick(v < 0.499999f, zero, one);
  } else if constexpr (M == Difference) {
    return abs_of(b - s);
  } else if constexpr (M == Exclusion) {
    return b + s - 2.0f * b * s;
  } else if constexpr (M == Subtract) {
    return fmax_like(b - s, zero);
  } else if constexpr (M == Divide) {
    return pick(s <= 0.0f, pick(b > 0.0f, one, zero), fmin_like(b / s, lit<V>(limit)));
  } else if constexpr (M == Reflect) {
    return pick(s >= 1.0f, one, fmin_like(b * b / (1.0f - s), one));
  } else if constexpr (M == Glow) {
    return pick(b >= 1.0f, one, fmin_like(s * s / (1.0f - b), one));
  } else if constexpr (M == Negation) {
    return 1.0f - abs_of(1.0f - b - s);
  } else if constexpr (M == Xor) {
    // Through integers: rows blend it a channel at a time.
    static_assert(std::is_same_v<V, float>);
    return static_cast<float>(xor_byte(b) ^ xor_byte(s)) / 255.0f;
  } else if constexpr (M == PaintNetColorBurn) {
    return pick(s <= 0.0f, zero, fmax_like(1.0f - (1.0f - b) / s, zero));
  } else if constexpr (M == PaintNetColorDodge) {
    return pick(s >= 1.0f, one, fmin_like(b / (1.0f - s), one));
  } else {
    static_assert(M != M, "every separable mode needs a formula");
  }
}

}  // namespace brevanto::blend::kernels
