#include "color/blend.hpp"

#include <cmath>
#include <ostream>
#include <type_traits>

#include "base/assert.hpp"
#include "color/blend_names.hpp"

// Conventions of the formulas below:
// - min and max return the other operand when one is NaN, hence std::fmin / std::fmax;
// - comparisons are exactly those of the definitions, so a NaN operand falls through to
//   the final "else" branch;
// - nothing is clamped unless the formula says so;
// - every product and sum is written in the evaluation order of its definition (the
//   build forbids contraction into fused multiply-adds), so results are exact to the bit.

namespace brevanto {

std::string_view label(BlendMode m) { return record::label_of(m); }

std::ostream& operator<<(std::ostream& os, BlendMode m) { return os << record::name_of(m); }

namespace blend {
namespace {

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

// One channel: limit is the ceiling of Linear Dodge and Divide, e the backdrop edges. The
// edges arrive by value so that, inlined into a row loop, they stay in registers instead
// of being reloaded past every store.
template <BlendMode M, class E>
inline float channel_of(float b, float s, float limit, E e) {
  using enum BlendMode;
  if constexpr (blend_kind(M) != BlendKind::Separable) {
    return s;
  } else if constexpr (M == Darken) {
    return std::fmin(b, s);
  } else if constexpr (M == Multiply) {
    return b * s;
  } else if constexpr (M == ColorBurn) {
    if (b >= e.white_edge) return 1.0f;
    if (s <= 0.0f) return 0.0f;
    return 1.0f - std::fmin((1.0f - b) / s, 1.0f);
  } else if constexpr (M == LinearBurn) {
    return std::fmax(b + s - 1.0f, 0.0f);
  } else if constexpr (M == Lighten) {
    return std::fmax(b, s);
  } else if constexpr (M == Screen) {
    return b + s - b * s;
  } else if constexpr (M == ColorDodge) {
    if (b <= e.black_edge) return 0.0f;
    if (s >= 1.0f) return 1.0f;
    return std::fmin(b / (1.0f - s), 1.0f);
  } else if constexpr (M == LinearDodge) {
    return std::fmin(b + s, limit);
  } else if constexpr (M == Overlay) {
    if (b <= 0.5f) return 2.0f * b * s;
    const float t = 2.0f * b - 1.0f;
    return s + t - s * t;
  } else if constexpr (M == SoftLight) {
    if (s <= 0.5f) return 2.0f * b * s + b * b * (1.0f - 2.0f * s);
    return 2.0f * b * (1.0f - s) + std::sqrt(std::fmax(b, 0.0f)) * (2.0f * s - 1.0f);
  } else if constexpr (M == HardLight) {
    if (s <= 0.5f) return 2.0f * b * s;
    const float t = 2.0f * s - 1.0f;
    return b + t - b * t;
  } else if constexpr (M == VividLight) {
    // The source guards come first, then the backdrop edges when the rules keep them.
    // For 0.5 < s < 1 the divisor 1 - d equals 2 (1 - s) to the bit (both differences
    // are exact there), the form in which the compositor's rule is usually written.
    if (s <= 0.0f) return 0.0f;
    if (s >= 1.0f) return 1.0f;
    if (s <= 0.5f) {
      if (e.vivid_edges && b >= e.white_edge) return 1.0f;
      return 1.0f - std::fmin((1.0f - b) / (2.0f * s), 1.0f);
    }
    if (e.vivid_edges && b <= e.black_edge) return 0.0f;
    const float d = 2.0f * (s - 0.5f);
    return std::fmin(b / (1.0f - d), 1.0f);
  } else if constexpr (M == LinearLight) {
    const float r = b + 2.0f * s - 1.0f;
    if (r < 0.0f) return 0.0f;
    if (r > 1.0f) return 1.0f;
    return r;
  } else if constexpr (M == PinLight) {
    if (s <= 0.5f) return std::fmin(b, 2.0f * s);
    return std::fmax(b, 2.0f * s - 1.0f);
  } else if constexpr (M == HardMix) {
    // Vivid Light with guards at 0.9999 and 0.0001 (tested before the guards on s),
    // then thresholded at 0.499999. v is never NaN (each branch ends in a constant or in
    // 1 - min(x, 1) or min(x, 1)), so "below the threshold" and "not at or above it" agree.
    float v;
    if (s <= 0.5f) {
      if (b >= kHardMixWhite)
        v = 1.0f;
      else if (s <= 0.0f)
        v = 0.0f;
      else
        v = 1.0f - std::fmin((1.0f - b) / (2.0f * s), 1.0f);
    } else {
      if (b <= kHardMixBlack)
        v = 0.0f;
      else if (s >= 1.0f)
        v = 1.0f;
      else
        v = std::fmin(b / ((1.0f - s) * 2.0f), 1.0f);
    }
    return v < 0.499999f ? 0.0f : 1.0f;
  } else if constexpr (M == Difference) {
    return std::fabs(b - s);
  } else if constexpr (M == Exclusion) {
    return b + s - 2.0f * b * s;
  } else if constexpr (M == Subtract) {
    return std::fmax(b - s, 0.0f);
  } else if constexpr (M == Divide) {
    if (s <= 0.0f) return b > 0.0f ? 1.0f : 0.0f;
    return std::fmin(b / s, limit);
  } else if constexpr (M == Reflect) {
    if (s >= 1.0f) return 1.0f;
    return std::fmin(b * b / (1.0f - s), 1.0f);
  } else if constexpr (M == Glow) {
    if (b >= 1.0f) return 1.0f;
    return std::fmin(s * s / (1.0f - b), 1.0f);
  } else if constexpr (M == Negation) {
    return 1.0f - std::fabs(1.0f - b - s);
  } else if constexpr (M == Xor) {
    return static_cast<float>(xor_byte(b) ^ xor_byte(s)) / 255.0f;
  } else if constexpr (M == PaintNetColorBurn) {
    if (s <= 0.0f) return 0.0f;
    return std::fmax(1.0f - (1.0f - b) / s, 0.0f);
  } else if constexpr (M == PaintNetColorDodge) {
    if (s >= 1.0f) return 1.0f;
    return std::fmin(b / (1.0f - s), 1.0f);
  } else {
    static_assert(M != M, "every separable mode needs a formula");
  }
}

// Luminosity, evaluated left to right in 32-bit floats.
inline float lum(const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

inline float sat(const Rgb& c) {
  return std::fmax(std::fmax(c[0], c[1]), c[2]) - std::fmin(std::fmin(c[0], c[1]), c[2]);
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
  const float n = std::fmin(std::fmin(r[0], r[1]), r[2]);
  const float x = std::fmax(std::fmax(r[0], r[1]), r[2]);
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

template <BlendMode M, class E>
void blend_row_of(const float* b, const float* s, float* out, std::size_t pixels, float limit,
                  E e) {
  for (std::size_t i = 0; i < pixels; ++i) {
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
    return channel_of<decltype(tag)::value>(b, s, limit, DefinedEdges{});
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

}  // namespace blend
}  // namespace brevanto
