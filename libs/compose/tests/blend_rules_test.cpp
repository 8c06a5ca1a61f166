// The blend formulas that the colour library and the compositor share, checked to the
// bit against the formulas each of them had for itself before, kept below verbatim as
// the reference: Color Burn, Color Dodge, Vivid Light and Hard Mix with each caller's
// backdrop edges, Linear Dodge and Divide with each caller's ceiling, over a grid of
// values that holds 0, -0, 1, tiny and subnormal values, the values on both sides of
// every edge and threshold, values above 1, huge values, NaN and both infinities.
#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/fnv1a.hpp"
#include "color/blend.hpp"
#include "color/blend_names.hpp"
#include "compose/core/psblend.hpp"

namespace brevanto {
namespace blend_rules_test {

using blend::Rgb;

constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- The reference: each caller's formulas as they were -------------------------------

// The colour library's channel(mode, b, s, limit).
namespace colour_reference {

float color_burn(float b, float s) {
  if (b >= 1.0f) return 1.0f;
  if (s <= 0.0f) return 0.0f;
  return 1.0f - std::fmin((1.0f - b) / s, 1.0f);
}

float color_dodge(float b, float s) {
  if (b <= 0.0f) return 0.0f;
  if (s >= 1.0f) return 1.0f;
  return std::fmin(b / (1.0f - s), 1.0f);
}

float linear_dodge(float b, float s, float limit) { return std::fmin(b + s, limit); }

float vivid_light(float b, float s) {
  if (s <= 0.0f) return 0.0f;
  if (s >= 1.0f) return 1.0f;
  if (s <= 0.5f) {
    if (b >= 1.0f) return 1.0f;
    return 1.0f - std::fmin((1.0f - b) / (2.0f * s), 1.0f);
  }
  if (b <= 0.0f) return 0.0f;
  const float d = 2.0f * (s - 0.5f);
  return std::fmin(b / (1.0f - d), 1.0f);
}

float hard_mix(float b, float s) {
  // Vivid Light with guards at 0.9999 and 0.0001 (tested before the guards on s),
  // then thresholded at 0.499999.
  float r;
  if (s <= 0.5f) {
    if (b >= 0.9999f)
      r = 1.0f;
    else if (s <= 0.0f)
      r = 0.0f;
    else
      r = 1.0f - std::fmin((1.0f - b) / (2.0f * s), 1.0f);
  } else {
    if (b <= 0.0001f)
      r = 0.0f;
    else if (s >= 1.0f)
      r = 1.0f;
    else
      r = std::fmin(b / ((1.0f - s) * 2.0f), 1.0f);
  }
  return r < 0.499999f ? 0.0f : 1.0f;
}

float divide(float b, float s, float limit) {
  if (s <= 0.0f) return b > 0.0f ? 1.0f : 0.0f;
  return std::fmin(b / s, limit);
}

// The modes whose formulas read the edges or the ceiling.
constexpr BlendMode kModes[] = {BlendMode::ColorBurn, BlendMode::ColorDodge, BlendMode::LinearDodge,
                                BlendMode::VividLight, BlendMode::HardMix,  BlendMode::Divide};

float channel(BlendMode mode, float b, float s, float limit) {
  switch (mode) {
    case BlendMode::ColorBurn: return color_burn(b, s);
    case BlendMode::ColorDodge: return color_dodge(b, s);
    case BlendMode::LinearDodge: return linear_dodge(b, s, limit);
    case BlendMode::VividLight: return vivid_light(b, s);
    case BlendMode::HardMix: return hard_mix(b, s);
    case BlendMode::Divide: return divide(b, s, limit);
    default: return kNaN;
  }
}

}  // namespace colour_reference

// The compositor's blend_rgb, the HDR flag passed in.
namespace compositor_reference {

constexpr float EDGE = 1e-4f;
constexpr float ONE_MINUS_EDGE = 0.9999f;
constexpr float kMaxFloat = std::numeric_limits<float>::max();

// Colour Burn with the backdrop edge: a backdrop within EDGE of white stays white.
inline float burn_edge(float cb, float cs) {
  if (cb >= ONE_MINUS_EDGE) return 1.0f;
  if (cs <= 0.0f) return 0.0f;
  return 1.0f - std::fmin((1.0f - cb) / cs, 1.0f);
}

// Colour Dodge with the backdrop edge: a backdrop within EDGE of black stays black.
inline float dodge_edge(float cb, float cs) {
  if (cb <= EDGE) return 0.0f;
  if (cs >= 1.0f) return 1.0f;
  return std::fmin(cb / (1.0f - cs), 1.0f);
}

inline float vivid(float cb, float cs) {
  if (cs <= 0.5f) {
    if (cs <= 0.0f) return 0.0f;
    return 1.0f - std::fmin((1.0f - cb) / (2.0f * cs), 1.0f);
  }
  if (cs >= 1.0f) return 1.0f;
  return std::fmin(cb / (2.0f * (1.0f - cs)), 1.0f);
}

inline float hard_mix(float cb, float cs) {
  float v;
  if (cs <= 0.5f) {
    if (cb >= ONE_MINUS_EDGE)
      v = 1.0f;
    else if (cs <= 0.0f)
      v = 0.0f;
    else
      v = 1.0f - std::fmin((1.0f - cb) / (2.0f * cs), 1.0f);
  } else {
    if (cb <= EDGE)
      v = 0.0f;
    else if (cs >= 1.0f)
      v = 1.0f;
    else
      v = std::fmin(cb / (2.0f * (1.0f - cs)), 1.0f);
  }
  return v >= 0.499999f ? 1.0f : 0.0f;
}

template <class F>
inline Rgb per_channel(const Rgb& cb, const Rgb& cs, F f) {
  return {f(cb[0], cs[0]), f(cb[1], cs[1]), f(cb[2], cs[2])};
}

Rgb blend_rgb(BlendMode mode, const Rgb& cb, const Rgb& cs, bool HDR) {
  switch (mode) {
    case BlendMode::ColorBurn:
      return per_channel(cb, cs, burn_edge);
    case BlendMode::ColorDodge:
      return per_channel(cb, cs, dodge_edge);
    case BlendMode::VividLight:
      return per_channel(cb, cs, vivid);
    case BlendMode::HardMix:
      return per_channel(cb, cs, hard_mix);
    default:
      break;
  }
  if (!HDR) return blend::blend_rgb_within(mode, cb, cs, 1.0f);
  switch (blend_kind(mode)) {
    case BlendKind::WholeColor:
    case BlendKind::NonSeparable:
      return blend::blend_rgb_within(mode, cb, cs, kMaxFloat);
    default:
      return per_channel(cb, cs,
                         [mode](float b, float s) { return blend::channel(mode, b, s, kMaxFloat); });
  }
}

}  // namespace compositor_reference

// ---- Values -------------------------------------------------------------------------------

// The same value: equal bits, or both NaN (a NaN's sign and payload follow operand order).
bool same(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

// Each value and its two neighbours.
void with_neighbours(std::vector<float>& out, float v) {
  out.push_back(std::nextafter(v, -kInf));
  out.push_back(v);
  out.push_back(std::nextafter(v, kInf));
}

// The grid: the special values, every edge and threshold of the formulas with its
// neighbours (0.0001 and 0.9999 are the compositor's EDGE and its complement, 0.499999
// Hard Mix's threshold), and multiples of 1/64 from -0.5 to 2.
std::vector<float> grid() {
  std::vector<float> g{0.0f,  -0.0f, kNaN,  -kNaN, kInf,   -kInf,   kMax,   -kMax,
                       1e30f, 1e-30f, -1e-30f, 1e-7f, 0.1f, 0.3f, 0.7f, 0.9f,
                       1.5f,  3.0f,  10.0f, -1.0f, -0.5f,  -2.0f};
  for (float v : {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), 0.0001f,
                  0.9999f, 0.499999f, 0.5f, 0.25f, 0.75f, 1.0f, 2.0f})
    with_neighbours(g, v);
  for (int k = -32; k <= 128; ++k) g.push_back(static_cast<float>(k) / 64.0f);
  return g;
}

// Floats drawn uniformly from all bit patterns, so every exponent shows up.
std::vector<float> any_floats(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<float> out(n);
  for (float& v : out) v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
  return out;
}

// Pairs (b, s): every pair of the grid, then pairs of random floats.
std::vector<std::pair<float, float>> pairs() {
  const auto g = grid();
  std::vector<std::pair<float, float>> out;
  for (float b : g)
    for (float s : g) out.emplace_back(b, s);
  const auto r = any_floats(40000, 5);
  for (std::size_t i = 0; i + 1 < r.size(); i += 2) out.emplace_back(r[i], r[i + 1]);
  return out;
}

// ---- The colour library's callers ----------------------------------------------------------

TEST(BlendRules, ColourLibraryFormulasKeepTheirBits) {
  const auto ps = pairs();
  for (BlendMode mode : colour_reference::kModes) {
    SCOPED_TRACE(record::name_of(mode));
    for (float limit : {1.0f, 2.5f, kMax}) {
      // channel takes the ceiling; blend_rgb_within and the row cap the separable modes at
      // 1 whatever the limit.
      std::vector<float> back, src;
      for (const auto& [b, s] : ps) {
        const float want = colour_reference::channel(mode, b, s, limit);
        ASSERT_TRUE(same(blend::channel(mode, b, s, limit), want)) << b << " " << s << " limit " << limit;
        const float capped = colour_reference::channel(mode, b, s, 1.0f);
        const Rgb got = blend::blend_rgb_within(mode, {b, s, b}, {s, b, s}, limit);
        ASSERT_TRUE(same(got[0], capped)) << b << " " << s << " limit " << limit;
        ASSERT_TRUE(same(got[1], colour_reference::channel(mode, s, b, 1.0f))) << b << " " << s;
        back.insert(back.end(), {b, s, b, 1.0f});
        src.insert(src.end(), {s, b, s, 1.0f});
      }
      std::vector<float> out(back.size());
      blend::blend_rgba_row(mode, back, src, out, limit);
      for (std::size_t p = 0; p < ps.size(); ++p)
        ASSERT_TRUE(same(out[4 * p], colour_reference::channel(mode, back[4 * p], src[4 * p], 1.0f)))
            << back[4 * p] << " " << src[4 * p] << " limit " << limit;
    }
  }
}

// ---- The compositor's callers ----------------------------------------------------------------

TEST(BlendRules, CompositorFormulasKeepTheirBits) {
  const auto ps = pairs();
  const auto third = any_floats(ps.size(), 9);
  for (bool hdr : {false, true}) {
    const psblend::ScopedFlags flags(false, hdr);
    for (std::size_t m = 0; m < kBlendModeCount; ++m) {
      const auto mode = static_cast<BlendMode>(m);
      SCOPED_TRACE(std::string(record::name_of(mode)) + (hdr ? " HDR" : ""));
      for (std::size_t i = 0; i < ps.size(); ++i) {
        const auto [b, s] = ps[i];
        // The first channel walks the pairs; the others mix them with random values for
        // the modes that work on the whole colour.
        const Rgb cb{b, s, third[i]}, cs{s, third[i], b};
        const Rgb got = psblend::blend_rgb(mode, cb, cs);
        const Rgb want = compositor_reference::blend_rgb(mode, cb, cs, hdr);
        for (int k = 0; k < 3; ++k)
          ASSERT_TRUE(same(got[k], want[k])) << "channel " << k << " of " << b << " " << s << " " << third[i];
      }
    }
  }
}

// The row kernel of the compositor blends the same as its per-pixel function, also for
// the modes it once left to the per-pixel path (the edge modes, and in HDR the two with
// an unbounded ceiling).
TEST(BlendRules, CompositorRowsEqualItsPixels) {
  const auto ps = pairs();
  const float alphas[] = {1.0f, 0.5f, 0.0f, -0.0f, 1e-30f, 1.5f, kNaN, -0.25f};
  std::vector<Px> back, src;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const auto [b, s] = ps[i];
    back.push_back(Px{b, s, 0.5f, alphas[i % 8]});
    src.push_back(Px{s, b, 0.25f, alphas[(i / 8) % 8]});
  }
  for (bool hdr : {false, true}) {
    const psblend::ScopedFlags flags(false, hdr);
    for (const BlendMode mode : {BlendMode::ColorBurn, BlendMode::ColorDodge, BlendMode::VividLight,
                                 BlendMode::HardMix, BlendMode::LinearDodge, BlendMode::Divide}) {
      SCOPED_TRACE(std::string(record::name_of(mode)) + (hdr ? " HDR" : ""));
      for (float opacity : {1.0f, 0.6f}) {
        std::vector<Px> got = back;
        psblend::composite_span(mode, got, src, opacity);
        for (std::size_t i = 0; i < back.size(); ++i) {
          const Px want = src[i][3] > 0.0f ? psblend::composite(mode, back[i], src[i], opacity) : back[i];
          for (int k = 0; k < 4; ++k) ASSERT_TRUE(same(got[i][k], want[k])) << "pixel " << i << " opacity " << opacity;
        }
      }
    }
  }
}

// Vivid Light's dodge half divides by 1 - 2 (s - 0.5) where the compositor's formula
// wrote 2 (1 - s): the two agree to the bit for every float 0.5 < s < 1.
TEST(BlendRules, VividLightDivisorsAgreeForEverySource) {
  std::uint64_t differing = 0;
  for (float s = std::nextafter(0.5f, 1.0f); s < 1.0f; s = std::nextafter(s, 1.0f)) {
    const float d = 2.0f * (s - 0.5f);
    differing += std::bit_cast<std::uint32_t>(1.0f - d) != std::bit_cast<std::uint32_t>(2.0f * (1.0f - s));
  }
  EXPECT_EQ(differing, 0u);
}

// ---- Every caller's results, pinned ------------------------------------------------------

// FNV-1a of the bits of the values, with every NaN counted as one NaN and both zeros as
// +0. A NaN's sign and payload follow operand order, and so does the zero that min and
// max give for a +0 and a -0: the compiler treats them as commutative and picks the
// order kernel by kernel, so those signs differ between optimisation levels even for
// unchanged code. The expected values below hold for the optimised and the sanitizer
// build alike.
class BitsHash {
 public:
  void add(float v) {
    h_.update_u32_le(std::isnan(v) ? 0x7fc00000u : v == 0.0f ? 0u : std::bit_cast<std::uint32_t>(v));
  }
  void add(const Rgb& c) {
    for (float v : c) add(v);
  }
  void add(const Px& p) {
    for (float v : p) add(v);
  }
  std::uint64_t value() const { return h_.value(); }

 private:
  fnv1a::Hasher64 h_;
};

std::string hex(std::uint64_t v) {
  char s[32];
  std::snprintf(s, sizeof s, "0x%016" PRIx64, v);
  return s;
}

// The grid of the pinned results: the special values and edges of grid(), with multiples
// of 1/16 from -0.5 to 2 in place of the finer lattice.
std::vector<float> coarse_grid() {
  std::vector<float> g;
  for (float v : grid())
    if (std::isnan(v) || std::isinf(v) || v != std::round(v * 64.0f) / 64.0f || v == std::round(v * 16.0f) / 16.0f)
      g.push_back(v);
  return g;
}

// Every blend function of the colour library and of the compositor, in every mode and
// with each HDR flag, over the coarse grid (every pair of values in the first channel,
// other values mixed into the others), hashed per function. The expected values were
// recorded from the colour library and psblend as they were before their formulas were
// shared, so each caller keeps its results to the bit.
TEST(BlendRules, EveryCallerKeepsItsBits) {
  const auto g = coarse_grid();
  const std::size_t n = g.size();
  struct Input {
    Rgb b, s;
    float ab, as;
  };
  const float alphas[] = {1.0f, 0.5f, 0.0f, 1e-30f, 1.5f, kNaN, -0.25f};
  std::vector<Input> in;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      in.push_back({{g[i], g[j], g[(7 * i + j) % n]}, {g[j], g[(i + 3 * j) % n], g[i]}, alphas[i % 7],
                    alphas[j % 7]});
  std::vector<float> back, src;
  std::vector<Px> back_px, src_px;
  for (const Input& x : in) {
    back.insert(back.end(), {x.b[0], x.b[1], x.b[2], 1.0f});
    src.insert(src.end(), {x.s[0], x.s[1], x.s[2], 1.0f});
    back_px.push_back({x.b[0], x.b[1], x.b[2], x.ab});
    src_px.push_back({x.s[0], x.s[1], x.s[2], x.as});
  }

  struct Form {
    const char* name;
    std::function<void(BlendMode, BitsHash&)> run;
    std::uint64_t want;
  };
  auto channel = [&](float limit) {
    return [&, limit](BlendMode m, BitsHash& h) {
      for (const Input& x : in) h.add(blend::channel(m, x.b[0], x.s[0], limit));
    };
  };
  auto within = [&](float limit) {
    return [&, limit](BlendMode m, BitsHash& h) {
      for (const Input& x : in) h.add(blend::blend_rgb_within(m, x.b, x.s, limit));
    };
  };
  auto row = [&](float limit) {
    return [&, limit](BlendMode m, BitsHash& h) {
      std::vector<float> out(back.size(), 0.0f);
      blend::blend_rgba_row(m, back, src, out, limit);
      for (float v : out) h.add(v);
    };
  };
  auto flagged = [](bool hdr, std::function<void(BlendMode, BitsHash&)> f) {
    return [hdr, f](BlendMode m, BitsHash& h) {
      const psblend::ScopedFlags flags(false, hdr);
      f(m, h);
    };
  };
  auto compositor_rgb = [&](BlendMode m, BitsHash& h) {
    for (const Input& x : in) h.add(psblend::blend_rgb(m, x.b, x.s));
  };
  auto compositor_pixel = [&](BlendMode m, BitsHash& h) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      h.add(psblend::composite(m, back_px[i], src_px[i], 0.6f));
      h.add(psblend::composite_fill(m, back_px[i], src_px[i], 0.9f, 0.5f, 1.0f));
    }
  };
  auto compositor_span = [&](BlendMode m, BitsHash& h) {
    std::vector<Px> out = back_px;
    psblend::composite_span(m, out, src_px, 0.6f);
    for (const Px& p : out) h.add(p);
  };
  const Form forms[] = {
      {"blend::channel, limit 1", channel(1.0f), 0xa2fb41132b1263e8u},
      {"blend::channel, limit max", channel(kMax), 0xccfd75cb40474aa0u},
      {"blend::blend_rgb_within, limit 1", within(1.0f), 0x1290cc081dde9884u},
      {"blend::blend_rgb_within, limit max", within(kMax), 0xe035fde7df11e732u},
      {"blend::blend_rgba_row, limit 1", row(1.0f), 0xf5a5177ef0168024u},
      {"blend::blend_rgba_row, limit max", row(kMax), 0xba8a8e3b160098c2u},
      {"psblend::blend_rgb", flagged(false, compositor_rgb), 0xa25be921bf45474fu},
      {"psblend::blend_rgb, HDR", flagged(true, compositor_rgb), 0xdebcb26c51f15895u},
      {"psblend::composite and composite_fill", flagged(false, compositor_pixel), 0xd2142cdfe3640651u},
      {"psblend::composite and composite_fill, HDR", flagged(true, compositor_pixel), 0x912fffc7496d3595u},
      {"psblend::composite_span", flagged(false, compositor_span), 0xa2d6618e1d5c19edu},
      {"psblend::composite_span, HDR", flagged(true, compositor_span), 0x180b9af9e347b6c1u},
  };
  for (const Form& f : forms) {
    BitsHash h;
    for (std::size_t m = 0; m < kBlendModeCount; ++m) f.run(static_cast<BlendMode>(m), h);
    EXPECT_EQ(hex(h.value()), hex(f.want)) << f.name;
  }
}

}  // namespace blend_rules_test
}  // namespace brevanto
