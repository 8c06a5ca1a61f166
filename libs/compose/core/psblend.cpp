#include "compose/core/psblend.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "base/cpu_clones.hpp"
#include "base/parallel.hpp"
#include "color/blend_kernels.hpp"
#include "color/convert.hpp"
#include "color/srgb_curve.hpp"

// Every product and sum below is written in the evaluation order of its formula; the
// build forbids contraction into fused multiply-adds, so results are exact to the bit and
// the row kernel agrees with the per-pixel functions.

namespace brevanto::psblend {

constinit thread_local bool HDR = false;
constinit thread_local bool LAB_MIX = false;

namespace {

// Both flags follow the work into the tasks of data-parallel loops, so a tile or row
// composited on a pool thread blends as it would on the thread that started the loop.
[[maybe_unused]] const bool kFlagsCarried = parallel::carry_thread_setting(
    {[] {
       return parallel::CarriedValue{(HDR ? 1u : 0u) | (LAB_MIX ? 2u : 0u), nullptr};
     },
     [](const parallel::CarriedValue& v) {
       HDR = (v.word & 1u) != 0;
       LAB_MIX = (v.word & 2u) != 0;
     }});

constexpr float kMaxFloat = std::numeric_limits<float>::max();

// One pixel as four lanes (GCC's vector extension, which clang shares), so that the row
// kernels composite R, G and B at once at the build's plain -O2. Each lane operation is
// the scalar operation of the per-pixel functions, in the same order and without
// contraction, so the lanes agree with them to the bit; the alpha lane's colour result
// is replaced by the composite alpha. The vector helpers below are always inlined: a copy
// the compiler left out of line would be built for the baseline machine, outside the AVX2
// form of the kernel that calls it, and would pass its vectors through memory.
using PxLanes = float __attribute__((vector_size(16)));

// composite_blended() on lanes: backdrop b, source s at coverage x, blended colour m.
[[gnu::always_inline]] inline PxLanes composite_blended_lanes(PxLanes b, PxLanes s, float x,
                                                              PxLanes m) {
  const float c = b[3] * (1.0f - x);
  const float e = x + c;
  PxLanes r{};
  if (e > 0.0f) {
    const float sw = 1.0f - b[3];
    r = (b * c + s * sw * x + m * b[3] * x) / e;
    r[3] = e;
  }
  return r;
}

// Two pixels side by side as eight lanes, pixel i in lanes 0-3 and pixel i + 1 in lanes 4-7:
// where a machine has 256-bit registers, every operation of the row kernels then serves two
// pixels. Each lane still computes exactly what the one-pixel form computes on it.
using PairLanes = blend::kernels::Lanes2;
using PairMask = blend::kernels::LaneMask2;

// Lane K of each pixel, spread over that pixel's four lanes.
template <int K>
[[gnu::always_inline]] inline PairLanes spread(PairLanes v) {
  return __builtin_shufflevector(v, v, K, K, K, K, K + 4, K + 4, K + 4, K + 4);
}

// The alpha lanes of a pair.
constexpr PairMask kPairAlpha{0, 0, 0, -1, 0, 0, 0, -1};

// composite_blended_lanes() of two pixels at once, x spread over each pixel's lanes.
[[gnu::always_inline]] inline PairLanes composite_blended_pair(PairLanes b, PairLanes s,
                                                               PairLanes x, PairLanes m) {
  const PairLanes b3 = spread<3>(b);
  const PairLanes c = b3 * (1.0f - x);
  const PairLanes e = x + c;
  const PairLanes sw = 1.0f - b3;
  const PairLanes r = (b * c + s * sw * x + m * b3 * x) / e;
  return e > 0.0f ? (kPairAlpha ? e : r) : PairLanes{};
}

// The pixels of a pair that a composite writes: those whose source alpha is above 0 and
// whose coverage x is not at or below 0 (a NaN coverage is written, as the one-pixel form
// writes it); the others keep their backdrop.
[[gnu::always_inline]] inline PairMask pair_written(PairLanes s, PairLanes x) {
  return (spread<3>(s) > 0.0f) & ~(x <= 0.0f);
}

// True when every lane of v is finite.
[[gnu::always_inline]] inline bool all_finite(PairLanes v) {
  using Quads = std::uint64_t __attribute__((vector_size(32)));
  const Quads q = reinterpret_cast<Quads>((v - v) == 0.0f);
  return (q[0] & q[1] & q[2] & q[3]) == ~std::uint64_t{0};
}

[[gnu::always_inline]] inline PairLanes load_pair(const Px* p) {
  PairLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The compositor's blend rules: Color Burn and Color Dodge keep a backdrop within EDGE
// of white or black as it is, Vivid Light has no backdrop guards (the division alone
// decides), and with the HDR flag the ceiling is the largest float, so values above 1
// survive in 32-bit documents.
inline blend::BlendRules compositor_rules(bool hdr) {
  const float limit = hdr ? kMaxFloat : 1.0f;
  return blend::BlendRules{limit, limit, EDGE, ONE_MINUS_EDGE, false};
}

// True for the modes whose colour depends on the compositor's rules: the four with
// backdrop edges, and in HDR the two separable modes whose ceiling is the largest float.
// Every other mode blends by the colour library's formulas as defined, through the same
// calls as always: min and max of a +0 and a -0 may give either zero, and which one is a
// property of each form of the formulas, so keeping the calls keeps the bits.
constexpr bool by_compositor_rules(BlendMode mode, bool hdr) {
  switch (mode) {
    case BlendMode::ColorBurn:
    case BlendMode::ColorDodge:
    case BlendMode::VividLight:
    case BlendMode::HardMix:
      return true;
    case BlendMode::LinearDodge:
    case BlendMode::Divide:
      return hdr;
    default:
      return false;
  }
}

template <class F>
inline Rgb per_channel(const Rgb& cb, const Rgb& cs, F f) {
  return {f(cb[0], cs[0]), f(cb[1], cs[1]), f(cb[2], cs[2])};
}

// The gamma blend's curves: the sRGB curve unclamped (its inputs are raised to 0 here, and
// values above 1 must survive).
inline float enc(float v, float inv_gamma) {
  return std::pow(srgb_decode_unclamped(std::fmax(v, 0.0f)), inv_gamma);
}
inline float dec(float s, float gamma) {
  return srgb_encode_unclamped(std::pow(std::fmax(s, 0.0f), gamma));
}

// composite() for every mode but Normal, with the blended colour already known.
inline Px composite_blended(const Px& b, const Px& s, float x, const Rgb& bl) {
  const float c = b[3] * (1.0f - x);
  const float e = x + c;
  if (!(e > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
  const float sw = 1.0f - b[3];
  Px out;
  for (int k = 0; k < 3; ++k)
    out[k] = (b[k] * c + s[k] * sw * x + bl[k] * b[3] * x) / e;
  out[3] = e;
  return out;
}

inline Px composite_normal(const Px& b, const Px& s, float x, bool lab) {
  const float c = b[3] * (1.0f - x);
  const float e = x + c;
  if (!(e > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
  if (lab && b[3] > 0.0f) {
    const auto lb = srgb_to_lab(b[0], b[1], b[2]);
    const auto ls = srgb_to_lab(s[0], s[1], s[2]);
    const float wb = c / e;
    const float ws = x / e;
    const auto rgb = lab_to_srgb(lb[0] * wb + ls[0] * ws, lb[1] * wb + ls[1] * ws,
                                 lb[2] * wb + ls[2] * ws);
    return {rgb[0], rgb[1], rgb[2], e};
  }
  return {(b[0] * c + s[0] * x) / e, (b[1] * c + s[1] * x) / e, (b[2] * c + s[2] * x) / e, e};
}

}  // namespace

bool is_fill_special(BlendMode mode) {
  switch (mode) {
    case BlendMode::ColorBurn:
    case BlendMode::LinearBurn:
    case BlendMode::ColorDodge:
    case BlendMode::LinearDodge:
    case BlendMode::VividLight:
    case BlendMode::LinearLight:
    case BlendMode::HardMix:
    case BlendMode::Difference:
      return true;
    default:
      return false;
  }
}

Rgb blend_rgb(BlendMode mode, const Rgb& cb, const Rgb& cs) {
  const bool hdr = HDR;
  if (by_compositor_rules(mode, hdr)) return blend::blend_rgb(mode, cb, cs, compositor_rules(hdr));
  if (!hdr) return blend::blend_rgb_within(mode, cb, cs, 1.0f);
  switch (blend_kind(mode)) {
    case BlendKind::WholeColor:
    case BlendKind::NonSeparable:
      return blend::blend_rgb_within(mode, cb, cs, kMaxFloat);
    default:
      return per_channel(cb, cs,
                         [mode](float b, float s) { return blend::channel(mode, b, s, kMaxFloat); });
  }
}

Rgb blend_rgb_fill(BlendMode mode, const Rgb& cb, const Rgb& cs, float fill) {
  const float f = clamp01(fill);
  if (f >= 1.0f) return blend_rgb(mode, cb, cs);
  Rgb s = cs;
  switch (mode) {
    case BlendMode::ColorDodge:
    case BlendMode::LinearDodge:
    case BlendMode::Difference:
      for (float& v : s) v = v * f;
      break;
    case BlendMode::VividLight:
    case BlendMode::LinearLight:
      for (float& v : s) v = 0.5f + (v - 0.5f) * f;
      break;
    case BlendMode::ColorBurn:
    case BlendMode::LinearBurn:
      for (float& v : s) v = 1.0f + (v - 1.0f) * f;
      break;
    case BlendMode::HardMix:
      return per_channel(cb, cs, [f](float b, float c) {
        return clamp01((b - f * (1.0f - c)) / (1.0f - f));
      });
    default:
      break;
  }
  return blend_rgb(mode, cb, s);
}

Px composite(BlendMode mode, const Px& b, const Px& s, float opacity) {
  const float x = s[3] * opacity;
  if (x <= 0.0f) return b;
  if (mode == BlendMode::Normal) return composite_normal(b, s, x, LAB_MIX);
  const Rgb bl = blend_rgb(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
  return composite_blended(b, s, x, bl);
}

Px composite_gamma(BlendMode mode, const Px& b, const Px& s, float opacity, float gamma) {
  if (gamma == 1.0f) return composite(mode, b, s, opacity);
  const float h = s[3] * opacity;
  if (h <= 0.0f) return b;
  const float m = b[3] * (1.0f - h);
  const float o = h + m;
  if (!(o > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
  const Rgb bl = blend_rgb(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
  const float wb = m / o;
  const float ws = h * (1.0f - b[3]) / o;
  const float wbs = b[3] * h / o;
  const float inv = 1.0f / gamma;
  Px out;
  for (int k = 0; k < 3; ++k) {
    const float v = wb * enc(b[k], inv) + ws * enc(s[k], inv) + wbs * enc(bl[k], inv);
    out[k] = dec(v, gamma);
  }
  out[3] = o;
  return out;
}

Px composite_fill(BlendMode mode, const Px& b, const Px& s, float opacity, float fill,
                  float gamma) {
  if (!(fill < 1.0f) || !is_fill_special(mode))
    return composite_gamma(mode, b, s, clamp01(fill) * opacity, gamma);
  const float over = s[3] * opacity;
  if (over <= 0.0f) return b;
  const float f = clamp01(fill);
  const float alone = over * f;
  const float ao = b[3] + (1.0f - b[3]) * alone;
  if (!(ao > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
  const Rgb bl = blend_rgb_fill(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]}, fill);
  const float wb = b[3] * (1.0f - over) / ao;
  const float wbs = b[3] * over / ao;
  const float ws = (1.0f - b[3]) * alone / ao;
  Px out;
  if (gamma == 1.0f) {
    for (int k = 0; k < 3; ++k) out[k] = wb * b[k] + wbs * bl[k] + ws * s[k];
  } else {
    const float inv = 1.0f / gamma;
    for (int k = 0; k < 3; ++k)
      out[k] = dec(wb * enc(b[k], inv) + wbs * enc(bl[k], inv) + ws * enc(s[k], inv), gamma);
  }
  out[3] = ao;
  return out;
}

namespace {

// Where the span kernels read their source pixels: straight RGBA floats, or 8-bit RGBA
// samples decoded where they are used. A byte k decodes to k / 255 in 32-bit floats (one
// correctly rounded division, the value the surfaces' sample table holds), so blending
// the decoded bytes gives what blending the surface's float pixels gives.
struct FloatPixels {
  const Px* p;
  [[gnu::always_inline]] PxLanes lanes(std::size_t i) const {
    PxLanes v;
    std::memcpy(&v, &p[i], sizeof v);
    return v;
  }
  // Pixels i and i + 1.
  [[gnu::always_inline]] PairLanes pair(std::size_t i) const { return load_pair(p + i); }
  [[gnu::always_inline]] bool covers(std::size_t i) const { return p[i][3] > 0.0f; }
  [[gnu::always_inline]] bool covers_pair(std::size_t i) const {
    return covers(i) || covers(i + 1);
  }
  // Float sources take no shortcut for opaque pixels (a -0 or a NaN colour would not
  // survive it).
  [[gnu::always_inline]] static bool opaque_pair(std::size_t) { return false; }
  // The source pixels [start, start + len) as floats: here, where they are.
  [[gnu::always_inline]] const float* floats(std::size_t start, std::size_t, float*) const {
    return reinterpret_cast<const float*>(p + start);
  }
};

// k / 255 for every byte k without a division. k / 255 = k * 65793 / (2^24 - 1), and
// with x = k * 65793 (below 2^24, so exact as a float, and the byte k repeated in the
// three low bytes of a word) and q = x * 2^-24 (exact), q + q * 2^-24 is the correctly
// rounded quotient for each of the 256 values (checked at compile time below): the one
// rounding of the sum is that of the division, which costs several multiplications and
// which the kernels already need once a pixel for the composite.
constexpr float kByteScale = 0x1p-24f;
constexpr float byte_value(float x) {
  const float q = x * kByteScale;
  return q + q * kByteScale;
}
constexpr bool byte_value_is_exact() {
  for (int k = 0; k < 256; ++k)
    if (byte_value(static_cast<float>(k * 65793)) != static_cast<float>(k) / 255.0f) return false;
  return true;
}
static_assert(byte_value_is_exact(), "the byte decode must give k / 255.0f for every byte k");

struct BytePixels {
  const std::uint8_t* p;
  using Words = std::int32_t __attribute__((vector_size(16)));
  using Words2 = std::int32_t __attribute__((vector_size(32)));
  using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
  using Quads = std::uint64_t __attribute__((vector_size(32)));
  [[gnu::always_inline]] PxLanes lanes(std::size_t i) const {
    std::uint32_t v;
    std::memcpy(&v, p + 4 * i, sizeof v);
    const Words w{static_cast<std::int32_t>((v & 255u) * 65793u),
                  static_cast<std::int32_t>(((v >> 8) & 255u) * 65793u),
                  static_cast<std::int32_t>(((v >> 16) & 255u) * 65793u),
                  static_cast<std::int32_t>((v >> 24) * 65793u)};
    const PxLanes x = __builtin_convertvector(w, PxLanes);
    const PxLanes q = x * kByteScale;
    return q + q * kByteScale;
  }
  // Pixels i and i + 1, each lane decoded as lanes() decodes it. Each of the eight bytes
  // is copied into the three low bytes of its 32-bit lane (k * 65793) by a byte shuffle
  // within each half of the register (one instruction where the machine has AVX2) and a
  // mask, rather than one by one.
  [[gnu::always_inline]] PairLanes pair(std::size_t i) const {
    std::uint64_t v;
    std::memcpy(&v, p + 4 * i, sizeof v);
    const Bytes32 b = reinterpret_cast<Bytes32>(Quads{v, v, v, v});
    const Bytes32 spread =
        __builtin_shufflevector(b, b, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 20, 20, 20,
                                20, 21, 21, 21, 21, 22, 22, 22, 22, 23, 23, 23, 23);
    const Words2 w = reinterpret_cast<Words2>(spread) & 0x00FFFFFF;
    const PairLanes x = __builtin_convertvector(w, PairLanes);
    const PairLanes q = x * kByteScale;
    return q + q * kByteScale;
  }
  // Alpha k / 255 is above 0 exactly when k is.
  [[gnu::always_inline]] bool covers(std::size_t i) const { return p[4 * i + 3] != 0; }
  // Pixel i or i + 1 has an alpha above 0: both alpha bytes tested in one word.
  [[gnu::always_inline]] bool covers_pair(std::size_t i) const {
    std::uint64_t v;
    std::memcpy(&v, p + 4 * i, sizeof v);
    return (v & 0xFF000000FF000000u) != 0;
  }
  // Both alphas of pixels i and i + 1 are 255.
  [[gnu::always_inline]] bool opaque_pair(std::size_t i) const {
    std::uint64_t v;
    std::memcpy(&v, p + 4 * i, sizeof v);
    constexpr std::uint64_t kAlphas = 0xFF000000FF000000u;
    return (v & kAlphas) == kAlphas;
  }
  // The source pixels [start, start + len) decoded into room (len pixels).
  [[gnu::always_inline]] const float* floats(std::size_t start, std::size_t len,
                                             float* room) const {
    std::size_t j = 0;
    for (; j + 2 <= len; j += 2) {
      const PairLanes v = pair(start + j);
      std::memcpy(room + 4 * j, &v, sizeof v);
    }
    for (; j < len; ++j) {
      const PxLanes v = lanes(start + j);
      std::memcpy(room + 4 * j, &v, sizeof v);
    }
    return room;
  }
};

// One colour with an alpha of its own for every pixel (colour lanes 0-2, the alpha list
// in lane 3): the source of the effects' colour fills.
struct ColourPixels {
  PxLanes colour;  // lane 3 unused
  const float* a;
  [[gnu::always_inline]] PxLanes lanes(std::size_t i) const {
    PxLanes v = colour;
    v[3] = a[i];
    return v;
  }
  [[gnu::always_inline]] PairLanes pair(std::size_t i) const {
    PairLanes v = __builtin_shufflevector(colour, colour, 0, 1, 2, 3, 0, 1, 2, 3);
    v[3] = a[i];
    v[7] = a[i + 1];
    return v;
  }
  [[gnu::always_inline]] bool covers(std::size_t i) const { return a[i] > 0.0f; }
  [[gnu::always_inline]] bool covers_pair(std::size_t i) const {
    return covers(i) || covers(i + 1);
  }
  // No shortcut for opaque pixels, as for float sources.
  [[gnu::always_inline]] static bool opaque_pair(std::size_t) { return false; }
  [[gnu::always_inline]] const float* floats(std::size_t start, std::size_t len,
                                             float* room) const {
    for (std::size_t j = 0; j < len; ++j) {
      const PxLanes v = lanes(start + j);
      std::memcpy(room + 4 * j, &v, sizeof v);
    }
    return room;
  }
};

// composite() of every covered source pixel over buf for a separable mode M (not Xor,
// which blends through integers): the blend and the compositing of a pixel in one step,
// its blended colour never leaving the registers. The blend is the colour library's row
// formula on the pixel's lanes, with its rules E (the compositor's, or the formulas as
// defined with separable modes capped at 1), exactly as blend_rgba_row computes it; the
// alpha lane of the blend is computed too and replaced by the composite alpha.
template <BlendMode M, blend::kernels::TieOrder Order, class Source, class E>
BREVANTO_CPU_CLONES_TEMPLATE void composite_separable(Px* buf, Source src, std::size_t n, float opacity,
                                             E rules) {
  // Two pixels per step, each lane computing what the one-pixel step below computes on it;
  // a pixel that step would skip keeps its backdrop. The last pixel of an odd run alone.
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    if (!src.covers_pair(i)) continue;
    const PairLanes s = src.pair(i);
    const PairLanes x = spread<3>(s) * opacity;
    const PairLanes b = load_pair(&buf[i]);
    const PairLanes m =
        blend::kernels::channel_of<M, Order>(b, s, rules.channel_limit, rules);
    const PairLanes r = pair_written(s, x) ? composite_blended_pair(b, s, x, m) : b;
    std::memcpy(&buf[i], &r, sizeof r);
  }
  for (; i < n; ++i) {
    if (!src.covers(i)) continue;
    const PxLanes s = src.lanes(i);
    const float x = s[3] * opacity;
    if (x <= 0.0f) continue;
    PxLanes b;
    std::memcpy(&b, &buf[i], sizeof b);
    const PxLanes m =
        blend::kernels::channel_of<M, Order>(b, s, rules.channel_limit, rules);
    const PxLanes r = composite_blended_lanes(b, s, x, m);
    std::memcpy(&buf[i], &r, sizeof r);
  }
}

// Which zero a span gives where Pin Light's min or max meets a +0 and a -0: the one the
// row kernels have always given (the swapped order, composite_span's), or the one of the
// per-pixel function, which blends through the per-colour formulas (the order as
// written) except with the HDR flag, where it blends channel by channel (swapped). The
// other modes give the same zero either way.
enum class Ties { Row, PerPixel };

// composite() of every covered source pixel over buf, the mode dispatched once. Compiled
// for AVX2 machines and for the rest, as the colour library's row forms are: the same
// operations in the same order either way, so the same bits.
template <Ties T, class Source>
BREVANTO_CPU_CLONES_TEMPLATE void composite_run(BlendMode mode, Px* buf, Source src, std::size_t n,
                                       float opacity) {
  if (mode == BlendMode::Normal) {
    const bool lab = LAB_MIX;
    std::size_t i = 0;
    // Two pixels per step outside Lab mixing, as in composite_separable.
    //
    // Two opaque byte pixels at opacity 1 over a finite backdrop are the result as they
    // stand: x is exactly 1 (255 / 255 times 1), so c = b_a * 0 is a zero and e = 1; each
    // colour lane is (b * c + s * 1) / 1, a zero added to s, which is s (a decoded byte is
    // never -0), and the alpha is e = 1, the source's. A non-finite backdrop lane takes
    // the general way.
    const bool whole = opacity == 1.0f;
    if (!lab)
      for (; i + 2 <= n; i += 2) {
        if (whole && src.opaque_pair(i)) {
          const PairLanes s = src.pair(i);
          if (all_finite(load_pair(&buf[i]))) {
            std::memcpy(&buf[i], &s, sizeof s);
            continue;
          }
        }
        if (!src.covers_pair(i)) continue;
        const PairLanes s = src.pair(i);
        const PairLanes x = spread<3>(s) * opacity;
        const PairLanes b = load_pair(&buf[i]);
        const PairLanes c = spread<3>(b) * (1.0f - x);
        const PairLanes e = x + c;
        const PairLanes r = e > 0.0f ? (kPairAlpha ? e : (b * c + s * x) / e) : PairLanes{};
        const PairLanes out = pair_written(s, x) ? r : b;
        std::memcpy(&buf[i], &out, sizeof out);
      }
    for (; i < n; ++i) {
      if (!src.covers(i)) continue;
      const PxLanes s = src.lanes(i);
      const float x = s[3] * opacity;
      if (x <= 0.0f) continue;
      if (lab) {
        buf[i] = composite_normal(buf[i], {s[0], s[1], s[2], s[3]}, x, true);
        continue;
      }
      PxLanes b;
      std::memcpy(&b, &buf[i], sizeof b);
      const float c = b[3] * (1.0f - x);
      const float e = x + c;
      PxLanes r{};
      if (e > 0.0f) {
        r = (b * c + s * x) / e;
        r[3] = e;
      }
      std::memcpy(&buf[i], &r, sizeof r);
    }
    return;
  }
  // The blend follows the same rules as blend_rgb: the compositor's where they matter,
  // else the formulas as defined, whose separable modes cap at 1 (blend_rgb's result for
  // every mode that does not use the compositor's rules).
  const bool hdr = HDR;
  const bool by_rules = by_compositor_rules(mode, hdr);
  const blend::BlendRules rules = compositor_rules(hdr);
  const float limit = hdr ? kMaxFloat : 1.0f;
  if (blend_kind(mode) == BlendKind::Separable && mode != BlendMode::Xor) {
    blend::kernels::with_mode(mode, [&](auto tag) {
      constexpr BlendMode M = decltype(tag)::value;
      if constexpr (blend_kind(M) == BlendKind::Separable && M != BlendMode::Xor) {
        // Only the modes by_compositor_rules names (with or without the HDR flag) can need
        // the compositor's rules; the others are compiled with the defined edges alone.
        constexpr bool can_need_rules = by_compositor_rules(M, true) || by_compositor_rules(M, false);
        using blend::kernels::TieOrder;
        if constexpr (can_need_rules) {
          if (by_rules) {
            composite_separable<M, TieOrder::Swapped>(buf, src, n, opacity, rules);
            return;
          }
        }
        if constexpr (T == Ties::PerPixel && M == BlendMode::PinLight) {
          static_assert(!can_need_rules);
          if (!hdr) {
            composite_separable<M, TieOrder::AsWritten>(buf, src, n, opacity,
                                                        blend::kernels::DefinedEdges{});
            return;
          }
        }
        composite_separable<M, TieOrder::Swapped>(buf, src, n, opacity, blend::kernels::DefinedEdges{});
      }
    });
    return;
  }
  // The other modes: the colour library blends a row with the mode dispatched once,
  // reading the pixels where they are (a Px is four packed floats; 8-bit sources are
  // decoded a stretch at a time), and writes the blended colours of the stretch to a
  // small buffer, which the compositing then reads while it is still in cache.
  constexpr std::size_t kChunk = 256;
  alignas(16) float bl[kChunk * 4] = {};  // the alpha lanes stay 0
  alignas(16) float decoded[kChunk * 4];
  const float* back = reinterpret_cast<const float*>(buf);
  for (std::size_t start = 0; start < n; start += kChunk) {
    const std::size_t len = std::min(kChunk, n - start);
    const float* source = src.floats(start, len, decoded);
    const std::span<const float> b_row(back + 4 * start, 4 * len), s_row(source, 4 * len);
    if (by_rules)
      blend::blend_rgba_row(mode, b_row, s_row, std::span<float>(bl, 4 * len), rules);
    else
      blend::blend_rgba_row(mode, b_row, s_row, std::span<float>(bl, 4 * len), limit);
    // Two pixels per step, as in composite_separable; the last of an odd stretch alone.
    std::size_t j = 0;
    for (; j + 2 <= len; j += 2) {
      if (!(source[4 * j + 3] > 0.0f) && !(source[4 * j + 7] > 0.0f)) continue;
      PairLanes s, m;
      std::memcpy(&s, source + 4 * j, sizeof s);
      std::memcpy(&m, &bl[4 * j], sizeof m);
      const PairLanes x = spread<3>(s) * opacity;
      const PairLanes b = load_pair(&buf[start + j]);
      const PairLanes r = pair_written(s, x) ? composite_blended_pair(b, s, x, m) : b;
      std::memcpy(&buf[start + j], &r, sizeof r);
    }
    for (; j < len; ++j) {
      const std::size_t i = start + j;
      const float sa = source[4 * j + 3];
      if (!(sa > 0.0f)) continue;
      const float x = sa * opacity;
      if (x <= 0.0f) continue;
      PxLanes b, s, m;
      std::memcpy(&b, &buf[i], sizeof b);
      std::memcpy(&s, source + 4 * j, sizeof s);
      std::memcpy(&m, &bl[4 * j], sizeof m);
      const PxLanes r = composite_blended_lanes(b, s, x, m);
      std::memcpy(&buf[i], &r, sizeof r);
    }
  }
}

}  // namespace

void composite_span(BlendMode mode, std::span<Px> buf, std::span<const Px> src, float opacity) {
  const std::size_t n = std::min(buf.size(), src.size());
  composite_run<Ties::Row>(mode, buf.data(), FloatPixels{src.data()}, n, opacity);
}

void composite_span_rgba8(BlendMode mode, std::span<Px> buf, std::span<const std::uint8_t> src,
                          float opacity) {
  const std::size_t n = std::min(buf.size(), src.size() / 4);
  composite_run<Ties::Row>(mode, buf.data(), BytePixels{src.data()}, n, opacity);
}

void composite_span_per_pixel(BlendMode mode, std::span<Px> buf, std::span<const Px> src,
                              float opacity) {
  const std::size_t n = std::min(buf.size(), src.size());
  composite_run<Ties::PerPixel>(mode, buf.data(), FloatPixels{src.data()}, n, opacity);
}

void composite_colour_span(BlendMode mode, std::span<Px> buf, const Rgb& colour,
                           std::span<const float> alpha) {
  const std::size_t n = std::min(buf.size(), alpha.size());
  const PxLanes c{colour[0], colour[1], colour[2], 0.0f};
  composite_run<Ties::PerPixel>(mode, buf.data(), ColourPixels{c, alpha.data()}, n, 1.0f);
}

}  // namespace brevanto::psblend
