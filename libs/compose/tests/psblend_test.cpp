#include "compose/core/psblend.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "color/convert.hpp"

namespace brevanto {
namespace psblend_test {
using psblend::composite;
using psblend::ScopedFlags;

Px px(float r, float g, float b, float a) { return {r, g, b, a}; }

TEST(PsBlend, ZeroSourceAlphaOrOpacityReturnsBackdropBitForBit) {
  const Px b = px(0.3f, -0.2f, 1.7f, 0.6f);
  for (int m = 0; m < 34; ++m) {
    const auto mode = static_cast<BlendMode>(m);
    EXPECT_EQ(composite(mode, b, px(0.9f, 0.1f, 0.4f, 0.0f), 1.0f), b) << m;
    EXPECT_EQ(composite(mode, b, px(0.9f, 0.1f, 0.4f, 1.0f), 0.0f), b) << m;
  }
}

TEST(PsBlend, OverTransparentGivesSourceColourAndAlpha) {
  const Px r = composite(BlendMode::Normal, px(0, 0, 0, 0), px(0.25f, 0.5f, 0.75f, 0.5f), 1.0f);
  EXPECT_EQ(r, px(0.25f, 0.5f, 0.75f, 0.5f));
}

TEST(PsBlend, EdgeTolerantBurnAndDodge) {
  EXPECT_EQ(psblend::blend_rgb(BlendMode::ColorBurn, {0.99995f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f})[0],
            1.0f);
  // The plain formula gives less than 1 for the same pixel.
  EXPECT_LT(blend::channel(BlendMode::ColorBurn, 0.99995f, 0.5f, 1.0f), 1.0f);
  EXPECT_EQ(psblend::blend_rgb(BlendMode::ColorDodge, {0.00005f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f})[0],
            0.0f);
  EXPECT_GT(blend::channel(BlendMode::ColorDodge, 0.00005f, 0.5f, 1.0f), 0.0f);
}

TEST(PsBlend, HardMixAtHalfFillOverOpaqueBackdrop) {
  const Px b = px(0.8f, 0.3f, 0.55f, 1.0f);
  const Px s = px(0.6f, 0.2f, 0.9f, 1.0f);
  const Px r = psblend::composite_fill(BlendMode::HardMix, b, s, 0.7f, 0.5f, 1.0f);
  for (int k = 0; k < 3; ++k) {
    const float bl = std::clamp((b[k] - 0.5f * (1.0f - s[k])) / 0.5f, 0.0f, 1.0f);
    // Over an opaque backdrop the source keeps the layer opacity 0.7.
    EXPECT_NEAR(r[k], 0.3f * b[k] + 0.7f * bl, 1e-6f) << k;
  }
  EXPECT_EQ(r[3], 1.0f);
}

TEST(PsBlend, LinearDodgeAtZeroFill) {
  const Px opaque = px(0.2f, 0.4f, 0.6f, 1.0f);
  const Px s = px(0.7f, 0.7f, 0.7f, 1.0f);
  const Px r = psblend::composite_fill(BlendMode::LinearDodge, opaque, s, 1.0f, 0.0f, 1.0f);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(r[k], opaque[k]);
  const Px t = psblend::composite_fill(BlendMode::LinearDodge, px(0, 0, 0, 0), s, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(t[3], 0.0f);
}

TEST(PsBlend, LabFlagMixesNormalInLabOnly) {
  const Px b = px(1.0f, 0.0f, 0.0f, 1.0f);
  const Px s = px(0.0f, 0.0f, 1.0f, 1.0f);
  Px lab_mix, plain, multiply_lab;
  {
    const ScopedFlags f(true, false);
    lab_mix = composite(BlendMode::Normal, b, s, 0.5f);
    multiply_lab = composite(BlendMode::Multiply, b, s, 0.5f);
  }
  plain = composite(BlendMode::Normal, b, s, 0.5f);
  EXPECT_EQ(multiply_lab, composite(BlendMode::Multiply, b, s, 0.5f));
  EXPECT_FALSE(psblend::LAB_MIX);  // restored
  EXPECT_EQ(plain, px(0.5f, 0.0f, 0.5f, 1.0f));
  const auto lb = srgb_to_lab(1, 0, 0);
  const auto ls = srgb_to_lab(0, 0, 1);
  const auto want = lab_to_srgb(0.5f * lb[0] + 0.5f * ls[0], 0.5f * lb[1] + 0.5f * ls[1],
                                0.5f * lb[2] + 0.5f * ls[2]);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(lab_mix[k], want[k], 1e-6f);
  EXPECT_NE(lab_mix, plain);
}

TEST(PsBlend, PassThroughAndDissolveBlendLikeNormalWithoutLab) {
  const ScopedFlags f(true, false);
  const Px b = px(0.9f, 0.2f, 0.1f, 1.0f);
  const Px s = px(0.1f, 0.3f, 0.8f, 1.0f);
  for (BlendMode m : {BlendMode::PassThrough, BlendMode::Dissolve}) {
    const Px r = composite(m, b, s, 0.5f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], 0.5f * b[k] + 0.5f * s[k], 1e-6f);
  }
}

TEST(PsBlend, HdrKeepsValuesAboveOne) {
  const Px b = px(0.7f, 0.7f, 0.7f, 1.0f);
  const Px s = px(0.8f, 0.8f, 0.8f, 1.0f);
  {
    const ScopedFlags f(false, true);
    EXPECT_FLOAT_EQ(composite(BlendMode::LinearDodge, b, s, 1.0f)[0], 1.5f);
  }
  EXPECT_FLOAT_EQ(composite(BlendMode::LinearDodge, b, s, 1.0f)[0], 1.0f);
}

TEST(PsBlend, GammaBlendOfOpaqueSourceGivesSource) {
  const Px r = psblend::composite_gamma(BlendMode::Normal, px(0.1f, 0.9f, 0.4f, 1.0f),
                                        px(0.3f, 0.6f, 0.2f, 1.0f), 1.0f, 1.45f);
  EXPECT_NEAR(r[0], 0.3f, 1e-5f);
  EXPECT_NEAR(r[1], 0.6f, 1e-5f);
  EXPECT_NEAR(r[2], 0.2f, 1e-5f);
  EXPECT_EQ(r[3], 1.0f);
}

TEST(PsBlend, TextGammaSettingIsClamped) {
  const float saved = psblend::text_gamma();
  EXPECT_EQ(saved, 1.45f);
  for (auto [in, want] : std::vector<std::pair<float, float>>{
           {0.5f, 1.0f}, {3.0f, 2.2f}, {NAN, 1.45f}, {INFINITY, 1.45f}, {1.8f, 1.8f}}) {
    psblend::set_text_gamma(in);
    EXPECT_EQ(psblend::text_gamma(), want) << in;
  }
  psblend::set_text_gamma(saved);
}

// Porter-Duff source-over on straight alpha, written independently: premultiply,
// co = cs + cb (1 - as), ao = as + ab (1 - as), divide back.
TEST(PsBlend, NormalAgreesWithPorterDuffSourceOver) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < 20000; ++i) {
    const Px b = px(u(rng), u(rng), u(rng), u(rng));
    const Px s = px(u(rng), u(rng), u(rng), u(rng));
    const float op = u(rng);
    const Px r = composite(BlendMode::Normal, b, s, op);
    const double as = double(s[3]) * op;
    const double ao = as + b[3] * (1.0 - as);
    ASSERT_NEAR(r[3], ao, 1e-6);
    if (ao < 1e-3) continue;
    for (int k = 0; k < 3; ++k) {
      const double co = s[k] * as + b[k] * b[3] * (1.0 - as);
      ASSERT_NEAR(r[k], co / ao, 2e-5) << i << " " << k;
    }
  }
}

// The W3C Compositing and Blending Level 1 separable blend functions B(cb, cs).
double w3c_blend(BlendMode m, double cb, double cs) {
  auto hard_light = [](double b, double s) {
    return s <= 0.5 ? b * 2 * s : (b + (2 * s - 1) - b * (2 * s - 1));
  };
  switch (m) {
    case BlendMode::Multiply: return cb * cs;
    case BlendMode::Screen: return cb + cs - cb * cs;
    case BlendMode::Overlay: return hard_light(cs, cb);
    case BlendMode::Darken: return std::min(cb, cs);
    case BlendMode::Lighten: return std::max(cb, cs);
    case BlendMode::ColorDodge:
      if (cb == 0) return 0;
      if (cs == 1) return 1;
      return std::min(1.0, cb / (1 - cs));
    case BlendMode::ColorBurn:
      if (cb == 1) return 1;
      if (cs == 0) return 0;
      return 1 - std::min(1.0, (1 - cb) / cs);
    case BlendMode::HardLight: return hard_light(cb, cs);
    case BlendMode::SoftLight: {
      if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
      const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cb + (2 * cs - 1) * (d - cb);
    }
    case BlendMode::Difference: return std::abs(cb - cs);
    case BlendMode::Exclusion: return cb + cs - 2 * cb * cs;
    default: return NAN;
  }
}

TEST(PsBlend, SeparableModesAgreeWithW3cFormulas) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const BlendMode modes[] = {BlendMode::Multiply, BlendMode::Screen,     BlendMode::Overlay,
                             BlendMode::Darken,   BlendMode::Lighten,    BlendMode::ColorDodge,
                             BlendMode::ColorBurn, BlendMode::HardLight, BlendMode::SoftLight,
                             BlendMode::Difference, BlendMode::Exclusion};
  for (BlendMode m : modes) {
    for (int i = 0; i < 5000; ++i) {
      Px b = px(u(rng), u(rng), u(rng), u(rng));
      const Px s = px(u(rng), u(rng), u(rng), u(rng));
      // Keep clear of the edge tolerance of burn and dodge and of the branch W3C adds to
      // soft light for dark backdrops, where the formulas are defined differently.
      for (int k = 0; k < 3; ++k) b[k] = 0.26f + 0.73f * b[k];
      const Px r = composite(m, b, s, 1.0f);
      const double as = s[3], ab = b[3];
      const double ao = as + ab * (1 - as);
      ASSERT_NEAR(r[3], ao, 1e-6);
      if (ao < 1e-3) continue;
      for (int k = 0; k < 3; ++k) {
        const double co = (1 - ab) * s[k] * as + (1 - as) * b[k] * ab + as * ab * w3c_blend(m, b[k], s[k]);
        ASSERT_NEAR(r[k], co / ao, 5e-5) << static_cast<int>(m) << " " << i << " " << k;
      }
    }
  }
}

TEST(PsBlend, SpanKernelMatchesPerPixelForEveryModeAndFlag) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-0.1f, 1.3f);
  std::vector<Px> bs(700), ss(700);
  for (auto& p : bs) p = px(u(rng), u(rng), u(rng), std::clamp(u(rng), 0.0f, 1.0f));
  for (auto& p : ss) p = px(u(rng), u(rng), u(rng), std::clamp(u(rng), -0.1f, 1.0f));
  ss[5][3] = NAN;
  for (bool lab : {false, true})
    for (bool hdr : {false, true}) {
      const ScopedFlags f(lab, hdr);
      for (int m = 0; m < 34; ++m) {
        const auto mode = static_cast<BlendMode>(m);
        std::vector<Px> got = bs;
        psblend::composite_span(mode, got, ss, 0.8f);
        for (std::size_t i = 0; i < bs.size(); ++i) {
          const Px want = ss[i][3] > 0.0f ? composite(mode, bs[i], ss[i], 0.8f) : bs[i];
          for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(got[i][k] == want[k] || (std::isnan(got[i][k]) && std::isnan(want[k])))
                << "mode " << m << " lab " << lab << " hdr " << hdr << " pixel " << i;
        }
      }
    }
}

// Runs of every length from 1 to 9, starting at odd and even pixels, with covered and
// uncovered pixels side by side (the kernels work two pixels at a time and the last of an
// odd run alone): each pixel as the per-pixel function gives it, float and byte sources.
TEST(PsBlend, SpanKernelMatchesPerPixelOnShortAndOddRuns) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-0.1f, 1.3f);
  std::vector<Px> bs(16), ss(16);
  std::vector<std::uint8_t> bytes(4 * ss.size());
  for (auto& p : bs) p = px(u(rng), u(rng), u(rng), std::clamp(u(rng), 0.0f, 1.0f));
  for (std::size_t i = 0; i < ss.size(); ++i) {
    for (std::size_t k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<std::uint8_t>(rng() % 256);
    if (i % 3 == 1) bytes[4 * i + 3] = 0;  // uncovered beside covered
    for (std::size_t k = 0; k < 4; ++k) ss[i][k] = static_cast<float>(bytes[4 * i + k]) / 255.0f;
  }
  for (bool hdr : {false, true}) {
    const ScopedFlags f(false, hdr);
    for (int m = 0; m < 34; ++m) {
      const auto mode = static_cast<BlendMode>(m);
      for (std::size_t start : {0u, 1u})
        for (std::size_t len = 1; len <= 9; ++len) {
          std::vector<Px> got = bs, got_bytes = bs;
          psblend::composite_span(mode, std::span(got).subspan(start, len), std::span(ss).subspan(start, len), 0.7f);
          psblend::composite_span_rgba8(mode, std::span(got_bytes).subspan(start, len),
                                        std::span(bytes).subspan(4 * start, 4 * len), 0.7f);
          for (std::size_t i = 0; i < bs.size(); ++i) {
            const bool inside = i >= start && i < start + len;
            const Px want = inside && ss[i][3] > 0.0f ? composite(mode, bs[i], ss[i], 0.7f) : bs[i];
            for (int k = 0; k < 4; ++k) {
              ASSERT_TRUE(std::bit_cast<std::uint32_t>(got[i][k]) == std::bit_cast<std::uint32_t>(want[k]) ||
                          (std::isnan(got[i][k]) && std::isnan(want[k])))
                  << "mode " << m << " hdr " << hdr << " start " << start << " length " << len << " pixel " << i;
              ASSERT_TRUE(std::bit_cast<std::uint32_t>(got_bytes[i][k]) == std::bit_cast<std::uint32_t>(want[k]) ||
                          (std::isnan(got_bytes[i][k]) && std::isnan(want[k])))
                  << "bytes, mode " << m << " hdr " << hdr << " start " << start << " length " << len << " pixel " << i;
            }
          }
        }
    }
  }
}

// Backdrop and source pixels pairing edge values in every channel and in both alphas:
// zeros of both signs, 1, subnormals, values above 1, the largest float, infinities, NaN.
struct EdgePixels {
  std::vector<Px> bs, ss;
};
EdgePixels edge_pixels() {
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> colour = {0.0f, -0.0f, 1.0f, 0.5f, 1e-4f, 0.9999f, 1e-39f, -1e-39f, 2.5f,
                                     -0.3f, big, inf, -inf, nan, 0.25f, 0.75f};
  const std::vector<float> alpha = {1.0f, 0.5f, 0.0f, -0.0f, 1e-39f, 1e-30f, 1.5f, -0.25f, nan, inf};
  EdgePixels e;
  for (std::size_t i = 0; i < colour.size(); ++i)
    for (std::size_t j = 0; j < colour.size(); ++j)
      for (std::size_t a = 0; a < alpha.size(); ++a) {
        const float cb = colour[i], cs = colour[j];
        e.bs.push_back(px(cb, cs, colour[(i + j) % colour.size()], alpha[a]));
        e.ss.push_back(px(cs, cb, colour[(3 * i + j) % colour.size()], alpha[(a * 7 + i) % alpha.size()]));
      }
  return e;
}

// The row kernel against the per-pixel function over edge values in every channel and
// in both alphas (zeros, 1, subnormals, values above 1, the largest float, infinities and
// NaN), for every mode, flag and a few opacities: the same bits, a NaN for a NaN, and a
// zero for a zero (Pin Light's row has always taken the other zero of a min or max tie).
TEST(PsBlend, SpanKernelMatchesPerPixelOnEdgeValues) {
  const auto [bs, ss] = edge_pixels();
  for (bool lab : {false, true})
    for (bool hdr : {false, true}) {
      const ScopedFlags f(lab, hdr);
      for (int m = 0; m < 34; ++m) {
        const auto mode = static_cast<BlendMode>(m);
        for (float opacity : {1.0f, 0.6f, 1.25f}) {
          std::vector<Px> got = bs;
          psblend::composite_span(mode, got, ss, opacity);
          for (std::size_t i = 0; i < bs.size(); ++i) {
            const Px want = ss[i][3] > 0.0f ? composite(mode, bs[i], ss[i], opacity) : bs[i];
            for (int k = 0; k < 4; ++k)
              ASSERT_TRUE(std::bit_cast<std::uint32_t>(got[i][k]) == std::bit_cast<std::uint32_t>(want[k]) ||
                          (std::isnan(got[i][k]) && std::isnan(want[k])) ||
                          (got[i][k] == 0.0f && want[k] == 0.0f))
                  << "mode " << m << " lab " << lab << " hdr " << hdr << " opacity " << opacity
                  << " pixel " << i << " channel " << k;
          }
        }
      }
    }
}

// 8-bit sources decode inside the kernel: every byte value in every channel and in
// alpha (0 and 255 among them), over backdrops with edge values, for every mode and flag,
// across more than one stretch of the kernel's work, must give the bits composite_span
// gives for the same pixels decoded as k / 255 beforehand.
TEST(PsBlend, ByteSpanMatchesTheSpanOfDecodedPixels) {
  const std::vector<float> colour = {0.0f, 1.0f, 0.5f, 1e-39f, 2.5f, -0.3f, 0.25f, 0.9999f};
  const std::vector<float> alpha = {1.0f, 0.5f, 0.0f, 1e-30f, 0.8f};
  const std::size_t n = 256 * 3 + 5;
  std::vector<std::uint8_t> bytes(4 * n);
  std::vector<Px> decoded(n), bs(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      // Each channel walks all 256 values at its own stride.
      bytes[4 * i + k] = static_cast<std::uint8_t>((i * (2 * k + 1) + 17 * k) % 256);
      decoded[i][k] = static_cast<float>(bytes[4 * i + k]) / 255.0f;
    }
    bs[i] = px(colour[i % colour.size()], colour[(i / 3) % colour.size()],
               colour[(i * 5 + 1) % colour.size()], alpha[(i / 7) % alpha.size()]);
  }
  for (bool lab : {false, true})
    for (bool hdr : {false, true}) {
      const ScopedFlags f(lab, hdr);
      for (int m = 0; m < 34; ++m) {
        const auto mode = static_cast<BlendMode>(m);
        for (float opacity : {1.0f, 0.6f}) {
          std::vector<Px> want = bs, got = bs;
          psblend::composite_span(mode, want, decoded, opacity);
          psblend::composite_span_rgba8(mode, got, bytes, opacity);
          for (std::size_t i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k)
              ASSERT_TRUE(std::bit_cast<std::uint32_t>(got[i][k]) == std::bit_cast<std::uint32_t>(want[i][k]) ||
                          (std::isnan(got[i][k]) && std::isnan(want[i][k])))
                  << "mode " << m << " lab " << lab << " hdr " << hdr << " opacity " << opacity
                  << " pixel " << i << " channel " << k;
        }
      }
    }
  // A byte span shorter than the buffer, or with a partial pixel, covers its whole pixels.
  std::vector<Px> got = bs, want = bs;
  psblend::composite_span_rgba8(BlendMode::Multiply, got, std::span(bytes).first(4 * 10 + 3), 1.0f);
  psblend::composite_span(BlendMode::Multiply, want, std::span(decoded).first(10), 1.0f);
  EXPECT_EQ(got, want);
}

// Tiles of 8-bit sources as layers hold them: rows of random bytes broken by runs of
// opaque pixels (alpha 255, where Normal at opacity 1 takes a shortcut), runs of clear
// ones (alpha 0) and alphas of 1 and 254, over backdrops that are random, opaque, clear or
// (a few) not finite. Every mode and flag, at opacity 1 and below, every row through the
// byte kernel: each pixel must be the per-pixel composite of the decoded pixel to the bit,
// and a clear one the backdrop.
TEST(PsBlend, ByteTilesWithOpaqueAndClearRunsMatchThePerPixelComposite) {
  std::mt19937 rng(47);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  constexpr std::size_t kW = 64, kRows = 6, kN = kW * kRows;
  std::vector<std::uint8_t> bytes(4 * kN);
  std::vector<Px> decoded(kN), bs(kN);
  for (std::size_t i = 0; i < kN; ++i) {
    for (std::size_t k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<std::uint8_t>(rng() % 256);
    // Runs of eleven pixels: opaque, clear, random, and alphas next to the ends.
    switch ((i / 11) % 5) {
      case 0:
        bytes[4 * i + 3] = 255;
        break;
      case 1:
        bytes[4 * i + 3] = 0;
        break;
      case 2:
        bytes[4 * i + 3] = (i % 2 == 0) ? 255 : 254;
        break;
      case 3:
        bytes[4 * i + 3] = (i % 3 == 0) ? 1 : 255;
        break;
      default:
        break;
    }
    for (std::size_t k = 0; k < 4; ++k)
      decoded[i][k] = static_cast<float>(bytes[4 * i + k]) / 255.0f;
    const float a = i % 4 == 0 ? 1.0f : (i % 4 == 1 ? 0.0f : u(rng));
    bs[i] = px(u(rng), u(rng), u(rng), a);
  }
  const float inf = std::numeric_limits<float>::infinity();
  bs[0][0] = NAN;  // under an opaque run
  bs[3][3] = inf;
  bs[8][1] = -inf;
  bs[kW + 1][2] = NAN;
  for (bool hdr : {false, true}) {
    const ScopedFlags f(false, hdr);
    for (int m = 0; m < 34; ++m) {
      const auto mode = static_cast<BlendMode>(m);
      for (float opacity : {1.0f, 0.7f}) {
        std::vector<Px> got = bs;
        for (std::size_t row = 0; row < kRows; ++row)
          psblend::composite_span_rgba8(mode, std::span(got).subspan(row * kW, kW),
                                        std::span(bytes).subspan(4 * row * kW, 4 * kW), opacity);
        for (std::size_t i = 0; i < kN; ++i) {
          const Px want =
              decoded[i][3] > 0.0f ? composite(mode, bs[i], decoded[i], opacity) : bs[i];
          for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(std::bit_cast<std::uint32_t>(got[i][k]) ==
                            std::bit_cast<std::uint32_t>(want[k]) ||
                        (std::isnan(got[i][k]) && std::isnan(want[k])))
                << "mode " << m << " hdr " << hdr << " opacity " << opacity << " pixel " << i
                << " channel " << k << ": " << got[i][k] << " against " << want[k];
        }
      }
    }
  }
}

// The two spans the effects composite through, against the per-pixel function with no
// zero let off: composite_span_per_pixel and composite_colour_span give composite()'s bits
// for every mode, flag and opacity (0, partial, 1 and above), over edge values in every
// channel and in both alphas (signed zeros among them, where Pin Light's ties differ
// between the row kernels and the per-pixel function), on runs of every length from 1 to
// 9 at odd and even starts and across more than one stretch of the kernels' work.
TEST(PsBlend, PerPixelSpansGiveTheCompositeOfEveryPixelZerosIncluded) {
  const auto [bs, ss] = edge_pixels();
  std::vector<float> as(ss.size());
  for (std::size_t i = 0; i < ss.size(); ++i) as[i] = ss[i][3];
  // Two colours for the colour span: one with a -0 and one of plain values.
  const std::vector<psblend::Rgb> fills = {{-0.0f, 0.5f, 0.0f}, {0.2f, 0.7f, 1.0f}};
  auto same = [](const Px& got, const Px& want) {
    for (int k = 0; k < 4; ++k)
      if (std::bit_cast<std::uint32_t>(got[k]) != std::bit_cast<std::uint32_t>(want[k]) &&
          !(std::isnan(got[k]) && std::isnan(want[k])))
        return false;
    return true;
  };
  // The runs: the whole list (several stretches of the kernels' work) and short ones.
  std::vector<std::pair<std::size_t, std::size_t>> runs = {{0, bs.size()}};
  for (std::size_t start : {0u, 1u})
    for (std::size_t len = 1; len <= 9; ++len) runs.emplace_back(start, len);
  for (bool lab : {false, true})
    for (bool hdr : {false, true}) {
      const ScopedFlags f(lab, hdr);
      for (int m = 0; m < 34; ++m) {
        const auto mode = static_cast<BlendMode>(m);
        for (const auto& [start, len] : runs) {
          const bool whole = len == bs.size();
          for (float opacity : {0.0f, 0.6f, 1.0f, 1.25f}) {
            std::vector<Px> got = bs;
            psblend::composite_span_per_pixel(mode, std::span(got).subspan(start, len),
                                              std::span(ss).subspan(start, len), opacity);
            for (std::size_t i = 0; i < bs.size(); ++i) {
              const bool inside = i >= start && i < start + len;
              const Px want = inside && ss[i][3] > 0.0f ? composite(mode, bs[i], ss[i], opacity) : bs[i];
              ASSERT_TRUE(same(got[i], want))
                  << "pixels: mode " << m << " lab " << lab << " hdr " << hdr << " opacity " << opacity
                  << " run " << start << "+" << len << " pixel " << i;
            }
            if (!whole) break;  // the short runs at one opacity
          }
          for (const psblend::Rgb& c : fills) {
            std::vector<Px> got = bs;
            psblend::composite_colour_span(mode, std::span(got).subspan(start, len), c,
                                           std::span<const float>(as).subspan(start, len));
            for (std::size_t i = 0; i < bs.size(); ++i) {
              const bool inside = i >= start && i < start + len;
              const Px want = inside && as[i] > 0.0f ? composite(mode, bs[i], px(c[0], c[1], c[2], as[i]), 1.0f)
                                                     : bs[i];
              ASSERT_TRUE(same(got[i], want))
                  << "colour: mode " << m << " lab " << lab << " hdr " << hdr << " run " << start << "+"
                  << len << " pixel " << i;
            }
          }
        }
      }
    }
  // Spans of different lengths run over the shorter.
  std::vector<Px> got(bs.begin(), bs.begin() + 5);
  psblend::composite_colour_span(BlendMode::Multiply, got, fills[1], std::span<const float>(as).first(3));
  EXPECT_TRUE(same(got[3], bs[3]) && same(got[4], bs[4]));
}

}  // namespace
}  // namespace brevanto
