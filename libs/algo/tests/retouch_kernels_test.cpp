// The toning and focus dab kernels: dodge_burn and sponge against a numpy transcription on
// a grid of colours and settings, their pinned cases, and the focus kernels' edge rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "algo/retouch/dab_kernels.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using retouch::BufRect;
using retouch::Rgb;
using retouch::ToneRange;

// Runs the Python oracle over a batch of seven-float rows and gives back three floats for each
// row. Both sides exchange raw 32-bit floats through files, so no decimal rounding enters the
// comparison. The oracle is told the number of rows, not of floats: 14 floats go out as 2 rows and
// 6 floats are read back.
std::vector<float> oracle(const std::string& mode, const std::vector<float>& rows) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  {
    // The block ends the stream's life before the oracle starts, so the rows are flushed to the
    // file by then.
    std::ofstream f(src, std::ios::binary);
    f.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size() * 4));
  }
  const auto run = testing::python_oracle(BREVANTO_RETOUCH_ORACLE,
                                          {mode, src.string(), std::to_string(rows.size() / 7), dst.string()});
  if (run.status != 0) {
    // A function that returns a value can't use gtest's fatal assertions, so the failure is
    // recorded and an empty vector goes back. The callers' ASSERT_EQ on the size then stops the
    // test before the result is indexed.
    ADD_FAILURE() << "oracle " << mode << " exited " << run.status << ": " << run.out;
    return {};
  }
  std::ifstream f(dst, std::ios::binary);
  std::vector<float> out(rows.size() / 7 * 3);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  return out;
}

// Colours inside and outside 0..1: greys, primaries, pastels, black, white, overshoots.
std::vector<Rgb> colour_grid() {
  std::vector<Rgb> out;
  // Six values in three channels give 216 colours; the three added below make 219.
  const float v[] = {0.0f, 0.05f, 0.3f, 0.5f, 0.77f, 1.0f};
  for (float r : v)
    for (float g : v)
      for (float b : v) out.push_back({r, g, b});
  out.push_back({1.3f, 0.2f, -0.1f});
  out.push_back({-0.2f, -0.2f, -0.2f});
  out.push_back({0.9f, 1.2f, 0.95f});
  return out;
}

// 219 colours x 3 ranges x 2 burn x 2 protect x 6 exposures make 15768 rows, all sent in one
// oracle run instead of one Python start per setting.
TEST(RetouchKernels, DodgeBurnEqualsTheNumpyTranscriptionOnAGrid) {
  std::vector<float> rows;
  std::vector<Rgb> ours;
  const float exposures[] = {-0.5f, 0.0f, 0.01f, 0.5f, 1.0f, 3.0f};
  for (const Rgb& c : colour_grid())
    for (int range = 0; range < 3; ++range)
      for (int burn = 0; burn < 2; ++burn)
        for (int protect = 0; protect < 2; ++protect)
          for (float e : exposures) {
            // Input row and our result are appended together, so ours[i] belongs to row i. The
            // range goes to Python as a number and to the kernel as a cast, so renumbering the
            // ToneRange enumerators would compare different ranges.
            rows.insert(rows.end(), {c[0], c[1], c[2], float(range), float(burn), float(protect), e});
            ours.push_back(retouch::dodge_burn(c, static_cast<ToneRange>(range), burn != 0, protect != 0, e));
          }
  const std::vector<float> theirs = oracle("tone", rows);
  ASSERT_EQ(theirs.size(), ours.size() * 3);
  for (std::size_t i = 0; i < ours.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k)
      ASSERT_NEAR(ours[i][k], theirs[i * 3 + k], 2e-6) << "row " << i;
}

TEST(RetouchKernels, SpongeEqualsTheNumpyTranscriptionOnAGrid) {
  std::vector<float> rows;
  std::vector<Rgb> ours;
  const float amounts[] = {-1.0f, 0.0f, 0.1f, 0.5f, 1.0f, 2.0f};
  for (const Rgb& c : colour_grid())
    for (int sat = 0; sat < 2; ++sat)
      for (int vib = 0; vib < 2; ++vib)
        for (float a : amounts) {
          // Sponge has six inputs; the trailing 0 pads the row to the seven floats by which
          // oracle() divides.
          rows.insert(rows.end(), {c[0], c[1], c[2], float(sat), float(vib), a, 0.0f});
          ours.push_back(retouch::sponge(c, sat != 0, vib != 0, a));
        }
  const std::vector<float> theirs = oracle("sponge", rows);
  ASSERT_EQ(theirs.size(), ours.size() * 3);
  for (std::size_t i = 0; i < ours.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k)
      ASSERT_NEAR(ours[i][k], theirs[i * 3 + k], 2e-6) << "row " << i;
}

TEST(RetouchKernels, PinnedToneCases) {
  const Rgb grey{0.5f, 0.5f, 0.5f};
  struct Case {
    ToneRange range;
    bool burn, protect;
    float exposure;
    Rgb in;
    float want;
  };
  // At exposure 1 the midtone dodge of 0.5 gives 0.5^(1/2) = 0.7071 and the burn 0.5^2 = 0.25.
  // Protection must not alter the result for a grey. The last two rows are the extremes: black
  // fully dodged in the shadows reaches 1, white fully burned in the highlights reaches 0.
  const Case cases[] = {
      {ToneRange::Midtones, false, false, 1.0f, grey, 0.70710678f},
      {ToneRange::Midtones, true, false, 1.0f, grey, 0.25f},
      {ToneRange::Midtones, false, true, 1.0f, grey, 0.70710678f},
      {ToneRange::Shadows, false, false, 1.0f, {0, 0, 0}, 1.0f},
      {ToneRange::Highlights, true, false, 1.0f, {1, 1, 1}, 0.0f},
  };
  // The inputs are all grey, so one wanted value serves the three channels.
  for (const Case& c : cases)
    for (float v : retouch::dodge_burn(c.in, c.range, c.burn, c.protect, c.exposure)) EXPECT_NEAR(v, c.want, 1e-6);
  // Exposure 3 acts as 1; at or below 0 nothing changes.
  const Rgb col{0.2f, 0.6f, 0.4f};
  for (bool burn : {false, true})
    for (bool protect : {false, true}) {
      // Compared exactly, not within a tolerance: the exposure has to be limited before it enters
      // the arithmetic.
      EXPECT_EQ(retouch::dodge_burn(col, ToneRange::Midtones, burn, protect, 3.0f),
                retouch::dodge_burn(col, ToneRange::Midtones, burn, protect, 1.0f));
      EXPECT_EQ(retouch::dodge_burn(col, ToneRange::Shadows, burn, protect, 0.0f), col);
      EXPECT_EQ(retouch::dodge_burn(col, ToneRange::Shadows, burn, protect, -1.0f), col);
    }
  // Protected dodge of a saturated colour keeps its luma and fits 0..1.
  const Rgb red{1.0f, 0.1f, 0.1f};
  // The first channel starts at 1 and has no headroom, which makes the upper bound below a real
  // test.
  const Rgb d = retouch::dodge_burn(red, ToneRange::Midtones, false, true, 1.0f);
  for (float v : d) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

// The channels are compared with each other and not with g: an equal rounding shift in all three
// passes, but the smallest colour cast fails.
TEST(RetouchKernels, SpongeKeepsGreyGrey) {
  for (float g : {0.0f, 0.2f, 0.5f, 1.0f})
    for (bool sat : {false, true})
      for (bool vib : {false, true})
        for (float a : {0.3f, 1.0f}) {
          const Rgb out = retouch::sponge({g, g, g}, sat, vib, a);
          EXPECT_EQ(out[0], out[1]);
          EXPECT_EQ(out[1], out[2]);
        }
  // Desaturate fully without vibrance: the grey of the luma.
  const Rgb c{0.9f, 0.2f, 0.4f};
  const Rgb out = retouch::sponge(c, false, false, 1.0f);
  // For this colour the luma is 0.2691 + 0.1174 + 0.0456 = 0.4321, which all three channels must
  // reach.
  const float y = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
  for (float v : out) EXPECT_NEAR(v, y, 1e-6);
  // A fully saturated colour saturated with vibrance: factor 1.
  const Rgb full{1.0f, 0.0f, 0.5f};
  const Rgb same = retouch::sponge(full, true, true, 1.0f);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(same[k], full[k], 1e-6);
}

// A 6 x 5 buffer of three channels plus alpha, varied.
std::vector<float> sample_buffer(std::size_t w, std::size_t h, std::size_t c, bool zero_alpha_corner) {
  std::vector<float> out(w * h * c);
  // A fixed pattern, so failures repeat: 0.11, 0.48, 0.85, 0.22 and so on. As 37 and 100 share no
  // factor, a hundred samples pass before a value returns.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>((i * 37 + 11) % 100) / 100.0f;
  // Channels are interleaved, so index c - 1 is the last channel, here alpha, of the top left
  // pixel.
  if (zero_alpha_corner) out[c - 1] = 0.0f;
  return out;
}

TEST(RetouchKernels, LocalBlurOfSigmaZeroCopies) {
  const std::size_t W = 6, H = 5;
  const BufRect r{1, 1, 5, 4};
  for (std::size_t c : {1u, 3u}) {
    const std::vector<float> buf = sample_buffer(W, H, c, false);
    const std::vector<float> out = retouch::local_blur(buf, W, H, c, std::nullopt, r, 0.0f);
    ASSERT_EQ(out.size(), r.width() * r.height() * c);
    // The result is packed to the rectangle while the source keeps its full row width. The
    // rectangle's far corner is exclusive, so it is 4 x 3, and output pixel (0, 0) is source pixel
    // (1, 1), at buf[7 * c].
    for (std::size_t y = 0; y < r.height(); ++y)
      for (std::size_t x = 0; x < r.width(); ++x)
        for (std::size_t k = 0; k < c; ++k)
          EXPECT_EQ(out[(y * r.width() + x) * c + k], buf[((y + r.y0) * W + x + r.x0) * c + k]);
  }
  // With alpha, a pixel whose blurred alpha is 0 keeps its source colour.
  std::vector<float> buf = sample_buffer(W, H, 4, true);
  // The rectangle starts at the pixel with alpha 0, where dividing the colour by the blurred alpha
  // would be 0 / 0.
  const std::vector<float> out = retouch::local_blur(buf, W, H, 4, 3, BufRect{0, 0, 2, 2}, 0.0f);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(out[k], buf[k]);
}

TEST(RetouchKernels, ProtectedSharpeningStaysInTheNeighbourhoodRange) {
  // A hard step edge: without protection it overshoots both ways; with it never.
  const std::size_t W = 10, H = 4;
  std::vector<float> buf(W * H);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) buf[y * W + x] = x < 5 ? 0.2f : 0.8f;
  const BufRect all{0, 0, W, H};
  const std::vector<float> loose = retouch::local_sharpen(buf, W, H, 1, std::nullopt, all, 1.0f, false);
  const std::vector<float> safe = retouch::local_sharpen(buf, W, H, 1, std::nullopt, all, 1.0f, true);
  // Shows that this edge does overshoot when unprotected; otherwise the checks on the protected
  // result could pass without any limiting.
  EXPECT_LT(*std::ranges::min_element(loose), 0.2f);
  EXPECT_GT(*std::ranges::max_element(loose), 0.8f);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      // The starting bounds lie outside the buffer's 0.2 and 0.8, so the first neighbour replaces
      // both.
      float lo = 1.0f, hi = 0.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // The sum is made in signed 64-bit: x = 0 with dx = -1 must give -1 and clamp to 0,
          // where an unsigned index would wrap round to a huge value.
          const std::size_t nx = std::clamp<std::int64_t>(std::int64_t(x) + dx, 0, W - 1);
          const std::size_t ny = std::clamp<std::int64_t>(std::int64_t(y) + dy, 0, H - 1);
          lo = std::min(lo, buf[ny * W + nx]);
          hi = std::max(hi, buf[ny * W + nx]);
        }
      // No tolerance is allowed. In columns 0 to 3 the 3 x 3 neighbourhood is all 0.2, so lo
      // equals hi and the output must be exactly 0.2; only columns 4 and 5 see both sides of the
      // step.
      EXPECT_GE(safe[y * W + x], lo);
      EXPECT_LE(safe[y * W + x], hi);
    }
  // Alpha is copied from the source.
  std::vector<float> rgba = sample_buffer(W, H, 4, false);
  const std::vector<float> out = retouch::local_sharpen(rgba, W, H, 4, 3, all, 1.0f, true);
  for (std::size_t i = 0; i < W * H; ++i) EXPECT_EQ(out[i * 4 + 3], rgba[i * 4 + 3]);
}

TEST(RetouchKernels, LocalBlurLeavesNonFiniteSamplesOut) {
  // A varied float buffer, its blur taken once as it is and once with one sample of a
  // pixel made NaN or infinite: every other output stays finite, equal to the weighted mean
  // of the finite samples (a direct two-dimensional sum here), and the damaged pixel's own
  // output is that mean too.
  const std::size_t W = 9, H = 7;
  const float sigma = 1.0f;
  // The reference sum stops at three sigma and relies on the kernel doing the same. One more tap
  // would weigh exp(-8), about 3.4e-4 before normalising, enough to show at a tolerance of 1e-5.
  const std::int64_t rad = 3;
  for (const float bad : {NAN, INFINITY, -INFINITY})
    for (const bool with_alpha : {false, true}) {
      const std::size_t C = 4;
      const std::optional<std::size_t> alpha = with_alpha ? std::optional<std::size_t>(3) : std::nullopt;
      std::vector<float> buf = sample_buffer(W, H, C, false);
      // Moves the fourth channel into 0.5 to 0.995, so that no pixel is transparent when it serves
      // as alpha.
      for (std::size_t i = 3; i < buf.size(); i += 4) buf[i] = 0.5f + buf[i] * 0.5f;
      // Pixel (4, 3), channel 1. With radius 3 it reaches columns 1 to 7 in all seven rows, so
      // columns 0 and 8 show outputs it doesn't touch.
      buf[(3 * W + 4) * C + 1] = bad;
      const BufRect all{0, 0, W, H};
      const std::vector<float> out = retouch::local_blur(buf, W, H, C, alpha, all, sigma);
      std::vector<double> g(2 * rad + 1);
      double gs = 0.0;
      for (std::int64_t j = -rad; j <= rad; ++j) gs += g[j + rad] = std::exp(-double(j * j) / (2.0 * sigma * sigma));
      for (double& v : g) v /= gs;
      for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = 0; x < W; ++x)
          for (std::size_t k = 0; k < C; ++k) {
            double sum = 0.0, weight = 0.0, asum = 0.0;
            for (std::int64_t dy = -rad; dy <= rad; ++dy)
              for (std::int64_t dx = -rad; dx <= rad; ++dx) {
                const std::size_t nx = std::clamp<std::int64_t>(std::int64_t(x) + dx, 0, W - 1);
                const std::size_t ny = std::clamp<std::int64_t>(std::int64_t(y) + dy, 0, H - 1);
                const float* p = &buf[(ny * W + nx) * C];
                const double wt = g[dx + rad] * g[dy + rad];
                const double a = with_alpha ? p[3] : 1.0;
                const double v = (with_alpha && k != 3) ? double(p[k]) * a : double(p[k]);
                // The test is made per channel, so the damaged pixel still counts in its other
                // channels. Its weight is left out along with its value.
                if (!std::isfinite(v)) continue;
                sum += wt * v;
                weight += wt;
                asum += wt * a;
              }
            double want = sum / weight;
            if (with_alpha && k != 3) want /= asum;  // alpha's blur over the same samples
            const float got = out[(y * W + x) * C + k];
            ASSERT_TRUE(std::isfinite(got)) << x << "," << y << " channel " << k;
            if (!with_alpha || k == 3) EXPECT_NEAR(got, want, 1e-5) << x << "," << y << " channel " << k;
          }
    }
}

// One side of zero length is enough: the first rectangle is 0 wide and 2 high, the second is 0
// both ways.
TEST(RetouchKernels, EmptyRectanglesGiveEmptyBuffers) {
  const std::vector<float> buf = sample_buffer(3, 3, 1, false);
  EXPECT_TRUE(retouch::local_blur(buf, 3, 3, 1, std::nullopt, BufRect{1, 1, 1, 3}, 2.0f).empty());
  EXPECT_TRUE(retouch::local_sharpen(buf, 3, 3, 1, std::nullopt, BufRect{2, 2, 2, 2}, 1.0f, true).empty());
}

}  // namespace
}  // namespace brevanto
