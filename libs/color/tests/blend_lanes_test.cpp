// The separable blend formulas, now written once as selections over one float or the four
// lanes of a pixel, against the branching formulas they replace, kept below verbatim
// with the C library's fmin and fmax as the reference. Every separable mode, through every
// entry point (one channel, one colour, a row with a ceiling or with rules, a row blended
// in place), over a grid of edge values: both zeros, 1, 1/2 and its neighbours, the
// backdrop edges and Hard Mix's guards and threshold, subnormals, values above 1, the
// largest float, both infinities and NaN.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "color/blend_names.hpp"

namespace brevanto {
namespace blend_lanes_test {

using enum BlendMode;

constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The backdrop edges a reference call uses.
struct Edges {
  float black = 0.0f;
  float white = 1.0f;
  bool vivid = true;
};

unsigned xor_byte(float v) {
  if (!(v >= 0.0f)) return 0;
  if (v > 1.0f) v = 1.0f;
  return static_cast<unsigned>(std::round(v * 255.0f));
}

// The formulas as they were written before, branch by branch.
float reference(BlendMode m, float b, float s, float limit, Edges e) {
  switch (m) {
    case Darken: return std::fmin(b, s);
    case Multiply: return b * s;
    case ColorBurn:
      if (b >= e.white) return 1.0f;
      if (s <= 0.0f) return 0.0f;
      return 1.0f - std::fmin((1.0f - b) / s, 1.0f);
    case LinearBurn: return std::fmax(b + s - 1.0f, 0.0f);
    case Lighten: return std::fmax(b, s);
    case Screen: return b + s - b * s;
    case ColorDodge:
      if (b <= e.black) return 0.0f;
      if (s >= 1.0f) return 1.0f;
      return std::fmin(b / (1.0f - s), 1.0f);
    case LinearDodge: return std::fmin(b + s, limit);
    case Overlay: {
      if (b <= 0.5f) return 2.0f * b * s;
      const float t = 2.0f * b - 1.0f;
      return s + t - s * t;
    }
    case SoftLight:
      if (s <= 0.5f) return 2.0f * b * s + b * b * (1.0f - 2.0f * s);
      return 2.0f * b * (1.0f - s) + std::sqrt(std::fmax(b, 0.0f)) * (2.0f * s - 1.0f);
    case HardLight: {
      if (s <= 0.5f) return 2.0f * b * s;
      const float t = 2.0f * s - 1.0f;
      return b + t - b * t;
    }
    case VividLight: {
      if (s <= 0.0f) return 0.0f;
      if (s >= 1.0f) return 1.0f;
      if (s <= 0.5f) {
        if (e.vivid && b >= e.white) return 1.0f;
        return 1.0f - std::fmin((1.0f - b) / (2.0f * s), 1.0f);
      }
      if (e.vivid && b <= e.black) return 0.0f;
      const float d = 2.0f * (s - 0.5f);
      return std::fmin(b / (1.0f - d), 1.0f);
    }
    case LinearLight: {
      const float r = b + 2.0f * s - 1.0f;
      if (r < 0.0f) return 0.0f;
      if (r > 1.0f) return 1.0f;
      return r;
    }
    case PinLight:
      if (s <= 0.5f) return std::fmin(b, 2.0f * s);
      return std::fmax(b, 2.0f * s - 1.0f);
    case HardMix: {
      float v;
      if (s <= 0.5f) {
        if (b >= 0.9999f)
          v = 1.0f;
        else if (s <= 0.0f)
          v = 0.0f;
        else
          v = 1.0f - std::fmin((1.0f - b) / (2.0f * s), 1.0f);
      } else {
        if (b <= 0.0001f)
          v = 0.0f;
        else if (s >= 1.0f)
          v = 1.0f;
        else
          v = std::fmin(b / ((1.0f - s) * 2.0f), 1.0f);
      }
      return v < 0.499999f ? 0.0f : 1.0f;
    }
    case Difference: return std::fabs(b - s);
    case Exclusion: return b + s - 2.0f * b * s;
    case Subtract: return std::fmax(b - s, 0.0f);
    case Divide:
      if (s <= 0.0f) return b > 0.0f ? 1.0f : 0.0f;
      return std::fmin(b / s, limit);
    case Reflect:
      if (s >= 1.0f) return 1.0f;
      return std::fmin(b * b / (1.0f - s), 1.0f);
    case Glow:
      if (b >= 1.0f) return 1.0f;
      return std::fmin(s * s / (1.0f - b), 1.0f);
    case Negation: return 1.0f - std::fabs(1.0f - b - s);
    case Xor: return static_cast<float>(xor_byte(b) ^ xor_byte(s)) / 255.0f;
    case PaintNetColorBurn:
      if (s <= 0.0f) return 0.0f;
      return std::fmax(1.0f - (1.0f - b) / s, 0.0f);
    case PaintNetColorDodge:
      if (s >= 1.0f) return 1.0f;
      return std::fmin(b / (1.0f - s), 1.0f);
    default: return s;
  }
}

// Equal bits, with two NaNs equal whatever their sign and payload and the two zeros
// equal: which NaN of two and which zero of a +0 and a -0 a formula gives follows the
// operand order the compiler picks for its products, sums and the library's min and max,
// also in the reference. The zeros of min and max are pinned on their own below.
bool same(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
         (std::isnan(a) && std::isnan(b)) || (a == 0.0f && b == 0.0f);
}

std::vector<float> grid() {
  std::vector<float> g = {0.0f,   -0.0f,   1.0f,    0.5f,   0.25f,  0.75f,   1e-4f,  0.9999f, 0.499999f,
                          2.5f,   -0.3f,   -2.0f,   1e10f,  kMax,   -kMax,   kInf,   -kInf,   kNaN,
                          1e-45f, -1e-45f, 1e-39f,  -1e-39f, 0.1f,  0.9f,    3.0f,   1.0f / 255.0f};
  for (float v : {0.0f, 0.5f, 1.0f, 1e-4f, 0.9999f, 0.499999f}) {
    g.push_back(std::nextafter(v, -1.0f));
    g.push_back(std::nextafter(v, 2.0f));
  }
  return g;
}

std::vector<BlendMode> separable_modes() {
  std::vector<BlendMode> out;
  for (std::size_t m = 0; m < kBlendModeCount; ++m)
    if (blend_kind(static_cast<BlendMode>(m)) == BlendKind::Separable) out.push_back(static_cast<BlendMode>(m));
  return out;
}

TEST(BlendLanes, EveryEntryPointMatchesTheBranchingFormulas) {
  const auto g = grid();
  const blend::BlendRules edges{kMax, kMax, 1e-4f, 0.9999f, false};
  const Edges ref_edges{1e-4f, 0.9999f, false};
  const std::vector<BlendMode> modes = separable_modes();
  ASSERT_EQ(modes.size(), 25u);
  for (BlendMode m : modes) {
    SCOPED_TRACE(record::name_of(m));
    std::vector<float> back, src;
    for (float b : g)
      for (float s : g) {
        for (float limit : {1.0f, 2.5f, kMax})
          ASSERT_TRUE(same(blend::channel(m, b, s, limit), reference(m, b, s, limit, {})))
              << b << " " << s << " limit " << limit;
        const blend::Rgb within = blend::blend_rgb_within(m, {b, s, b}, {s, b, s}, kMax);
        ASSERT_TRUE(same(within[0], reference(m, b, s, 1.0f, {}))) << b << " " << s;
        ASSERT_TRUE(same(within[1], reference(m, s, b, 1.0f, {}))) << s << " " << b;
        const blend::Rgb ruled = blend::blend_rgb(m, {b, s, b}, {s, b, s}, edges);
        ASSERT_TRUE(same(ruled[0], reference(m, b, s, kMax, ref_edges))) << b << " " << s;
        // Every lane of a row sees a different pair: the colour channels and the alpha.
        back.insert(back.end(), {b, s, b, s});
        src.insert(src.end(), {s, b, 0.5f, b});
      }
    const std::size_t n = back.size();
    std::vector<float> row(n, -7.0f), ruled_row(n, -7.0f), in_place = back;
    blend::blend_rgba_row(m, back, src, row, 1.0f);
    blend::blend_rgba_row(m, back, src, ruled_row, edges);
    blend::blend_rgba_row(m, in_place, src, in_place, 1.0f);
    for (std::size_t k = 0; k < n; ++k) {
      const float b = back[k], s = src[k];
      if (k % 4 == 3) {
        // Alpha is the caller's: the row leaves it as it was.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(row[k]), std::bit_cast<std::uint32_t>(-7.0f));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(in_place[k]), std::bit_cast<std::uint32_t>(b));
        continue;
      }
      ASSERT_TRUE(same(row[k], reference(m, b, s, 1.0f, {}))) << b << " " << s << " at " << k;
      ASSERT_TRUE(same(in_place[k], row[k])) << b << " " << s << " at " << k;
      ASSERT_TRUE(same(ruled_row[k], reference(m, b, s, kMax, ref_edges))) << b << " " << s << " at " << k;
    }
  }
}

// Where min or max meets a +0 and a -0, each entry point gives the zero it gave when it
// called the C library (whose fmin and fmax give the second operand of two equal ones)
// with the operands in the order the optimised build passed them.
TEST(BlendLanes, ZerosOfMinAndMaxTiesAreKept) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  const std::uint32_t pz = bits(0.0f), nz = bits(-0.0f);
  struct Case {
    BlendMode mode;
    float b, s;
    std::uint32_t channel_and_row, colour;
  };
  const Case cases[] = {
      // Darken and Lighten give the backdrop's zero.
      {Darken, 0.0f, -0.0f, pz, pz},
      {Darken, -0.0f, 0.0f, nz, nz},
      {Lighten, 0.0f, -0.0f, pz, pz},
      {Lighten, -0.0f, 0.0f, nz, nz},
      // Pin Light: the backdrop's zero from a channel or a row, the one of 2s or 2s - 1
      // from a colour.
      {PinLight, 0.0f, -0.0f, pz, nz},
      {PinLight, -0.0f, 0.0f, nz, pz},
      // A clamp at 0: the constant's zero.
      {Subtract, -0.0f, 0.0f, pz, pz},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(record::name_of(c.mode)) + " b " + (std::signbit(c.b) ? "-0" : "+0"));
    EXPECT_EQ(bits(blend::channel(c.mode, c.b, c.s, 1.0f)), c.channel_and_row);
    std::vector<float> out(4, 1.0f);
    blend::blend_rgba_row(c.mode, std::vector<float>{c.b, c.b, c.b, 1.0f}, std::vector<float>{c.s, c.s, c.s, 1.0f},
                          out, 1.0f);
    EXPECT_EQ(bits(out[0]), c.channel_and_row);
    EXPECT_EQ(bits(out[2]), c.channel_and_row);
    EXPECT_EQ(bits(blend::blend_rgb_within(c.mode, {c.b, c.b, c.b}, {c.s, c.s, c.s}, 1.0f)[1]), c.colour);
  }
}

// The whole-colour and non-separable modes blend rows four pixels at a time, one pixel
// per lane; each pixel must equal the per-colour formula to the bit. The colours are
// every triple of awkward channel values (zeros of both signs, 1, 1/2, a subnormal,
// values above 1 as in 32-bit documents, the largest float, a negative value), so equal
// channels, ties of rank, greys, zero saturation and both clips of set_lum all occur, on
// every lane position and in the tail of a row that is not a multiple of four.
TEST(BlendLanes, ColourModeRowsMatchThePerColourFormulas) {
  const float values[] = {0.0f, -0.0f, 1.0f, 0.5f, 1e-45f, 2.5f, kMax, -0.25f};
  std::vector<blend::Rgb> colours;
  for (float r : values)
    for (float g : values)
      for (float b : values) colours.push_back({r, g, b});
  // Backdrop i meets source (i * 7 + i / n) % n: every pairing of ranks occurs without
  // the full square of pairs.
  const std::size_t n = colours.size();
  const std::size_t pixels = n * 9 + 3;
  std::vector<float> back, src;
  for (std::size_t i = 0; i < pixels; ++i) {
    const blend::Rgb& b = colours[i % n];
    const blend::Rgb& s = colours[(i * 7 + i / n) % n];
    back.insert(back.end(), {b[0], b[1], b[2], 0.25f});
    src.insert(src.end(), {s[0], s[1], s[2], 0.75f});
  }
  const auto exact = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
  };
  const blend::BlendRules rules{kMax, 1.0f, 1e-4f, 0.9999f, false};
  for (BlendMode m : {DarkerColor, LighterColor, Hue, Saturation, Color, Luminosity}) {
    SCOPED_TRACE(record::name_of(m));
    for (float limit : {1.0f, 2.5f, kMax}) {
      std::vector<float> row(back.size(), -7.0f), in_place = src;
      blend::blend_rgba_row(m, back, src, row, limit);
      blend::blend_rgba_row(m, back, in_place, in_place, limit);
      std::vector<float> ruled(back.size(), -7.0f);
      blend::blend_rgba_row(m, back, src, ruled, rules);
      for (std::size_t p = 0; p < pixels; ++p) {
        const std::size_t k = 4 * p;
        const blend::Rgb b{back[k], back[k + 1], back[k + 2]}, s{src[k], src[k + 1], src[k + 2]};
        const blend::Rgb want = blend::blend_rgb_within(m, b, s, limit);
        const blend::Rgb want_ruled = blend::blend_rgb(m, b, s, rules);
        for (std::size_t c = 0; c < 3; ++c) {
          ASSERT_TRUE(exact(row[k + c], want[c]))
              << "pixel " << p << " channel " << c << " limit " << limit << ": " << row[k + c]
              << " against " << want[c];
          ASSERT_TRUE(exact(in_place[k + c], want[c])) << "pixel " << p << " in place";
          ASSERT_TRUE(exact(ruled[k + c], want_ruled[c])) << "pixel " << p << " with rules";
        }
        ASSERT_EQ(row[k + 3], -7.0f) << "alpha is the caller's";
        ASSERT_EQ(in_place[k + 3], 0.75f);
      }
    }
  }
}

// The colour-mode rows take eight pixels a step, then four, then one: rows of every
// length from 1 to 21 starting at every offset up to 3, over random colours with awkward
// values mixed in, must give each pixel the per-colour formula's bits in each part of the
// row, written out or in place, and leave every alpha and every pixel outside the row as
// it was.
TEST(BlendLanes, ColourModeRowsOfEveryLengthMatchThePerColourFormulas) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> u(-0.2f, 1.4f);
  const float odd[] = {0.0f, -0.0f, 1.0f, 0.5f, 1e-45f, kMax, kInf, kNaN};
  constexpr std::size_t kPixels = 24;
  std::vector<float> back(4 * kPixels), src(4 * kPixels);
  for (std::size_t k = 0; k < back.size(); ++k) {
    back[k] = rng() % 7 == 0 ? odd[rng() % 8] : u(rng);
    src[k] = rng() % 7 == 0 ? odd[rng() % 8] : u(rng);
  }
  const auto exact = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
  };
  const blend::BlendRules rules{kMax, 1.0f, 1e-4f, 0.9999f, false};
  for (BlendMode m : {DarkerColor, LighterColor, Hue, Saturation, Color, Luminosity})
    for (float limit : {1.0f, kMax})
      for (std::size_t start = 0; start < 4; ++start)
        for (std::size_t len = 1; start + len <= 21; ++len) {
          SCOPED_TRACE(std::string(record::name_of(m)) + " start " + std::to_string(start) +
                       " length " + std::to_string(len) + " limit " + std::to_string(limit));
          const auto part = [&](const std::vector<float>& v) {
            return std::span<const float>(v).subspan(4 * start, 4 * len);
          };
          std::vector<float> row(back.size(), -7.0f), ruled(back.size(), -7.0f), in_place = back;
          blend::blend_rgba_row(m, part(back), part(src),
                                std::span<float>(row).subspan(4 * start, 4 * len), limit);
          blend::blend_rgba_row(m, part(back), part(src),
                                std::span<float>(ruled).subspan(4 * start, 4 * len), rules);
          blend::blend_rgba_row(m, part(in_place), part(src),
                                std::span<float>(in_place).subspan(4 * start, 4 * len), limit);
          for (std::size_t p = 0; p < kPixels; ++p) {
            const std::size_t k = 4 * p;
            const bool inside = p >= start && p < start + len;
            const blend::Rgb b{back[k], back[k + 1], back[k + 2]},
                s{src[k], src[k + 1], src[k + 2]};
            const blend::Rgb want = blend::blend_rgb_within(m, b, s, limit);
            const blend::Rgb want_ruled = blend::blend_rgb(m, b, s, rules);
            for (std::size_t c = 0; c < 3; ++c) {
              ASSERT_TRUE(exact(row[k + c], inside ? want[c] : -7.0f))
                  << "pixel " << p << " channel " << c;
              ASSERT_TRUE(exact(ruled[k + c], inside ? want_ruled[c] : -7.0f))
                  << "pixel " << p << " with rules";
              ASSERT_TRUE(exact(in_place[k + c], inside ? want[c] : back[k + c]))
                  << "pixel " << p << " in place";
            }
            ASSERT_EQ(std::bit_cast<std::uint32_t>(row[k + 3]), std::bit_cast<std::uint32_t>(-7.0f))
                << p;
            ASSERT_TRUE(exact(in_place[k + 3], back[k + 3]))
                << "pixel " << p << ": alpha is the caller's";
          }
        }
}

}  // namespace blend_lanes_test
}  // namespace brevanto
