// Sharpen filters, Add Noise, Median / Dust & Scratches, Minimum / Maximum and Offset:
// worked values, edge rules and alpha handling, with independent oracles: vips median 3,
// scipy.ndimage median/minimum/maximum filters with the footprints written out, numpy
// roll/pad for Offset and vips gaussblur + subtract/linear/add for Unsharp Mask
// (filter_rank_oracle.py). Add Noise is checked for independence of tiling and threads and
// by Kolmogorov-Smirnov statistics against its stated range and deviation.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/blur/gaussian.hpp"
#include "algo/filter/blur/motion.hpp"
#include "algo/filter/blur/radial.hpp"
#include "algo/filter/blur/smart_blur.hpp"
#include "algo/filter/blur/surface.hpp"
#include "algo/filter/denoise/reduce_noise.hpp"
#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "algo/filter/noise/noise.hpp"
#include "algo/filter/other/other.hpp"
#include "algo/filter/sharpen/sharpen.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_sharpen_noise_test {

namespace fs = std::filesystem;
namespace fk = filter_kinds;

constexpr const char* kPython = "/usr/bin/python3";

image::Image random_image(Rect r, std::uint32_t c, unsigned seed, float alpha_lo = 1.0f) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f), a(alpha_lo, 1.0f);
  image::Image img{{}, r, c};
  for (std::int64_t i = 0; i < r.width() * r.height(); ++i)
    for (std::uint32_t k = 0; k < c; ++k) img.samples.push_back(k + 1 == c && c > 1 ? a(rng) : u(rng));
  return img;
}

// Exact 8-bit levels.
image::Image level_image(Rect r, std::uint32_t c, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> u(0, 255);
  image::Image img{{}, r, c};
  for (std::int64_t i = 0; i < r.width() * r.height() * c; ++i)
    img.samples.push_back(static_cast<float>(u(rng)) / 255.0f);
  return img;
}

// Every fourth pixel fully transparent with a colour far from the others under it.
image::Image with_hidden(image::Image img, float hidden) {
  const std::size_t c = img.channels;
  for (std::size_t p = 0, i = 0; p < img.samples.size(); p += c, ++i)
    if (i % 4 == 1) {
      for (std::size_t k = 0; k + 1 < c; ++k) img.samples[p + k] = hidden;
      img.samples[p + c - 1] = 0.0f;
    }
  return img;
}

bool have_oracles() {
  return fs::exists(kPython) && fs::exists("/usr/bin/vips") &&
         testing::python_has("scipy.ndimage");
}

std::vector<float> oracle(const std::string& mode, const image::Image& img, const std::string& param) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  {
    std::ofstream f(src, std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.samples.data()),
            static_cast<std::streamsize>(img.samples.size() * 4));
  }
  const auto run = testing::python_oracle(BREVANTO_FILTER_RANK_ORACLE, {mode, src.string(),
                                      std::to_string(img.width()), std::to_string(img.height()),
                                      std::to_string(img.channels), param, dst.string()});
  if (run.status != 0) {
    ADD_FAILURE() << "oracle " << mode << " " << param << " exited " << run.status;
    return {};
  }
  std::vector<float> out(img.samples.size());
  std::ifstream f(dst, std::ios::binary);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  return out;
}

double max_diff(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  double worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::abs(double{a[i]} - b[i]));
  return worst;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  return true;
}

// The tile cropped out of an image-sized result.
std::vector<float> cut(const std::vector<float>& whole, const Rect& of, std::size_t c, const Rect& r) {
  return image::Image{whole, of, static_cast<std::uint32_t>(c)}.crop(r);
}

// ---- Sharpen ---------------------------------------------------------------------------------

TEST(Sharpen, TheLawOverTheGaussianOfTheSameTile) {
  for (bool alpha : {false, true}) {
    const image::Image img = with_hidden(random_image(Rect{-7, 3, 53, 44}, 4, 21, 0.1f), 0.9f);
    // An odd width leaves a last pixel past the pairs the four-channel rule takes at once.
    for (const Rect& tile : {Rect{0, 10, 40, 30}, Rect{1, 10, 40, 29}})
      for (float radius : {0.7f, 2.0f, 3.5f}) {
        SCOPED_TRACE(::testing::Message()
                     << "alpha " << alpha << " radius " << radius << " width " << tile.width());
        const auto k = blur::gaussian_kernel(radius);
        const auto b = blur::conv_sep(img, tile, k, k, alpha);
        const auto o = img.crop(tile);
        const auto usm = sharpen::unsharp(img, tile, alpha, 80.0f, radius, 10.0f);
        const auto smart = sharpen::smart(img, tile, alpha, 150.0f, radius, 60.0f);
        const auto hp = sharpen::high_pass(img, tile, alpha, radius);
        const float a1 = 80.0f / 100.0f, t = 10.0f / 255.0f, a2 = 150.0f / 100.0f,
                    r2 = 60.0f / 100.0f;
        std::size_t held = 0, kept = 0;
        for (std::size_t p = 0; p < o.size(); p += 4)
          for (std::size_t ch = 0; ch < 4; ++ch) {
            const std::size_t i = p + ch;
            const bool untouched = alpha && (ch == 3 || o[p + 3] <= 0.0f);
            if (untouched) {
              EXPECT_EQ(usm[i], o[i]);
              EXPECT_EQ(smart[i], o[i]);
              EXPECT_EQ(hp[i], o[i]);
              ++held;
              continue;
            }
            const float d = o[i] - b[i];
            const float want_usm =
                std::abs(o[i] - b[i]) + 0.000001f >= t ? o[i] + (o[i] - b[i]) * a1 : o[i];
            if (want_usm == o[i]) ++kept;
            EXPECT_EQ(usm[i], want_usm);
            EXPECT_EQ(smart[i], o[i] + (a2 * d) * (1.0f - r2 * std::exp(std::abs(d) * -40.0f)));
            EXPECT_EQ(hp[i], (o[i] - b[i]) + 0.5f);
          }
        EXPECT_GT(kept, 0u);  // the threshold held some samples back
        if (alpha) {
          EXPECT_GT(held, 0u);
        }
      }
  }
}

TEST(Sharpen, HiddenColourUnderTransparentPixelsNeverLeaks) {
  const image::Image a = with_hidden(random_image(Rect{0, 0, 30, 30}, 4, 5, 0.2f), 0.0f);
  const image::Image b = with_hidden(random_image(Rect{0, 0, 30, 30}, 4, 5, 0.2f), 1000.0f);
  const Rect tile{2, 2, 28, 28};
  const auto differs_only_where_hidden = [&](const std::vector<float>& x, const std::vector<float>& y) {
    const auto o = a.crop(tile);
    for (std::size_t i = 0; i < x.size(); ++i)
      if (o[i / 4 * 4 + 3] > 0.0f && x[i] != y[i]) return false;
    return true;
  };
  EXPECT_TRUE(differs_only_where_hidden(sharpen::unsharp(a, tile, true, 100, 2, 0),
                                        sharpen::unsharp(b, tile, true, 100, 2, 0)));
  EXPECT_TRUE(differs_only_where_hidden(sharpen::smart(a, tile, true, 100, 2, 50),
                                        sharpen::smart(b, tile, true, 100, 2, 50)));
  EXPECT_TRUE(differs_only_where_hidden(sharpen::high_pass(a, tile, true, 2),
                                        sharpen::high_pass(b, tile, true, 2)));
}

TEST(Sharpen, EdgeCases) {
  const image::Image img = random_image(Rect{0, 0, 12, 9}, 3, 8);
  // Radius below 0.05: the blur is the source.
  EXPECT_EQ(sharpen::unsharp(img, img.rect, false, 300, 0.04f, 0), img.samples);
  EXPECT_EQ(sharpen::smart(img, img.rect, false, 300, 0.0f, 0), img.samples);
  EXPECT_EQ(sharpen::high_pass(img, img.rect, false, 0.04f), std::vector<float>(img.samples.size(), 0.5f));
  // High Pass on a flat area is exactly 0.5 (an interior tile out of the edge's reach).
  const image::Image flat{std::vector<float>(3 * 40 * 40, 0.3f), Rect{0, 0, 40, 40}, 3};
  EXPECT_EQ(sharpen::high_pass(flat, Rect{15, 15, 25, 25}, false, 2.0f), std::vector<float>(300, 0.5f));
  // Amount 100 and threshold 0 doubles the difference; a negative amount softens.
  const auto k = blur::gaussian_kernel(1.5f);
  const auto b = blur::conv_sep(img, img.rect, k, k, false);
  const auto doubled = sharpen::unsharp(img, img.rect, false, 100, 1.5f, 0);
  const auto soft = sharpen::unsharp(img, img.rect, false, -50, 1.5f, 0);
  for (std::size_t i = 0; i < b.size(); ++i) {
    EXPECT_EQ(doubled[i], img.samples[i] + (img.samples[i] - b[i]));
    EXPECT_EQ(soft[i], img.samples[i] + (img.samples[i] - b[i]) * -0.5f);
  }
  // Threshold 255 keeps every sample whose difference from the blur is below 1 - 1e-6.
  image::Image spike{std::vector<float>(21 * 21, 0.0f), Rect{0, 0, 21, 21}, 1};
  spike.samples[10 * 21 + 10] = 3.0f;
  const auto th = sharpen::unsharp(spike, spike.rect, false, 100, 1.0f, 255);
  for (std::size_t i = 0; i < th.size(); ++i)
    if (i != 10 * 21 + 10) {
      EXPECT_EQ(th[i], spike.samples[i]);
    }
  EXPECT_GT(th[10 * 21 + 10], 3.0f);
  // Reduce noise above 100 acts as 100, below 0 as 0 (plain unsharp masking).
  EXPECT_EQ(sharpen::smart(img, img.rect, false, 120, 1.5f, 250), sharpen::smart(img, img.rect, false, 120, 1.5f, 100));
  EXPECT_EQ(sharpen::smart(img, img.rect, false, 120, 1.5f, -9), sharpen::unsharp(img, img.rect, false, 120, 1.5f, 0));
}

TEST(SharpenOracle, UnsharpMaskMatchesVipsGaussblurAndLinear) {
  if (!have_oracles()) BREVANTO_TOOL_MISSING() << "vips or scipy missing";
  // Content inside a zero border wider than the kernel, so both sides read zeros beyond it.
  for (float sigma : {1.0f, 2.5f}) {
    SCOPED_TRACE(sigma);
    const std::int64_t r = static_cast<std::int64_t>(std::ceil(3.0f * sigma));
    const image::Image content = random_image(Rect{0, 0, 40, 30}, 3, 31);
    image::Image img{std::vector<float>(3 * 60 * 50, 0.0f), Rect{0, 0, 60, 50}, 3};
    for (std::size_t y = 0; y < 30; ++y)
      std::copy_n(content.samples.data() + y * 40 * 3, 40 * 3, img.samples.data() + ((y + 10) * 60 + 10) * 3);
    const auto got = sharpen::unsharp(img, img.rect, false, 150, sigma, 0);
    const auto want = oracle("vips-usm", img, std::to_string(sigma) + "," + std::to_string(r) + ",1.5");
    ASSERT_FALSE(want.empty());
    EXPECT_LE(max_diff(got, want), 1e-5);
  }
}

TEST(Sharpen, ThroughTheDriverEqualsTheRoutine) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Surface s = Surface::with_default(f, std::vector<float>{0, 0, 0, 0});
  const image::Image img = random_image(Rect{0, 0, 300, 270}, 4, 3, 0.0f);
  s.write_region(img.rect, img.samples);
  for (const FilterParams& p : {FilterParams(fk::UnsharpMask{120, 3, 4}), FilterParams(fk::SmartSharpen{90, 2, 30}),
                                FilterParams(fk::HighPass{4})}) {
    SCOPED_TRACE(p.label());
    const auto got = apply(s, p, img.rect, img.rect, nullptr);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->read_region(img.rect), kernel(p, img, img.rect, KernelContext{img.rect, ColorMode::Rgb, true}));
  }
}

// ---- Add Noise ---------------------------------------------------------------------------------

TEST(AddNoise, WorkedDraws) {
  const image::Image zero{std::vector<float>(3, 0.0f), Rect{0, 0, 1, 1}, 3};
  EXPECT_EQ(noise::add(zero, zero.rect, false, Distribution::Uniform, false, 0, 100)[0], -0.5f);
  EXPECT_EQ(noise::add(zero, zero.rect, false, Distribution::Uniform, true, 0, 100),
            (std::vector<float>{-0.5f, -0.5f, -0.5f}));
  const image::Image one{std::vector<float>(3, 0.0f), Rect{1, 2, 2, 3}, 3};
  EXPECT_EQ((std::uint32_t{1} * 0x8DA6B343u) ^ (std::uint32_t{2} * 0xD8163841u) ^ 0x9E3779B9u, 0xA3BDBA78u);
  EXPECT_EQ(noise::unit(1, 2, 1, 0), static_cast<float>(0x2BA5A8) / 16777216.0f);
  EXPECT_EQ(noise::unit(1, 2, 1, 1), static_cast<float>(0x048F3E) / 16777216.0f);
  EXPECT_EQ(noise::unit(1, 2, 1, 2), static_cast<float>(0xC9C32D) / 16777216.0f);
  const auto v = noise::add(one, one.rect, false, Distribution::Uniform, false, 1, 100);
  EXPECT_NEAR(v[0], -0.3295035f, 1e-7);
  EXPECT_NEAR(v[1], -0.4821893f, 1e-7);
  EXPECT_NEAR(v[2], 0.2881344f, 1e-7);
  // Amount 0, negative or NaN changes nothing.
  const image::Image img = random_image(Rect{0, 0, 9, 9}, 4, 2);
  for (float amount : {0.0f, -20.0f, NAN})
    EXPECT_EQ(noise::add(img, img.rect, false, Distribution::Gaussian, false, 7, amount), img.samples);
}

TEST(AddNoise, AlphaAndMonochromatic) {
  const image::Image img = with_hidden(random_image(Rect{0, 0, 20, 20}, 4, 4, 0.3f), 0.7f);
  const auto with_flag = noise::add(img, img.rect, true, Distribution::Gaussian, false, 3, 50);
  const auto without = noise::add(img, img.rect, false, Distribution::Gaussian, false, 3, 50);
  std::size_t changed_alpha = 0;
  for (std::size_t p = 0; p < img.samples.size(); p += 4) {
    EXPECT_EQ(with_flag[p + 3], img.samples[p + 3]);
    if (img.samples[p + 3] <= 0.0f) {
      for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(with_flag[p + k], img.samples[p + k]);
    }
    if (without[p + 3] != img.samples[p + 3]) ++changed_alpha;
  }
  EXPECT_GT(changed_alpha, 0u);
  // Monochromatic: one value for all colour channels, equal to channel 0's per-channel draw.
  const image::Image flat{std::vector<float>(4 * 100, 0.5f), Rect{-50, -2, 0, 0}, 4};
  for (Distribution d : {Distribution::Uniform, Distribution::Gaussian}) {
    const auto mono = noise::add(flat, flat.rect, true, d, true, 9, 80);
    const auto per = noise::add(flat, flat.rect, true, d, false, 9, 80);
    for (std::size_t p = 0; p < mono.size(); p += 4) {
      EXPECT_EQ(mono[p], mono[p + 1]);
      EXPECT_EQ(mono[p], mono[p + 2]);
      EXPECT_EQ(mono[p], per[p]);
    }
  }
}

TEST(AddNoise, IndependentOfTilingAndThreads) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Surface s = Surface::with_default(f, std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f});
  const Rect area{-100, -37, 700, 560};
  const FilterParams p = fk::AddNoise{40, Distribution::Gaussian, false, 77};
  std::vector<float> first;
  for (std::int32_t edge : {64, 256, 2048})
    for (int threads : {1, 8}) {
      SCOPED_TRACE(::testing::Message() << "edge " << edge << " threads " << threads);
      std::vector<float> got;
      tbb::task_arena(threads).execute([&] {
        const auto r = apply_tiled(s, p, area, area, nullptr, edge, std::nullopt);
        ASSERT_TRUE(r);
        got = r->read_region(area);
      });
      if (first.empty()) first = got;
      EXPECT_TRUE(same_bits(got, first));
    }
  // And a single pixel alone gets the same value as inside the whole run.
  const image::Image px{std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}, Rect{33, 44, 34, 45}, 4};
  EXPECT_TRUE(same_bits(noise::add(px, px.rect, true, Distribution::Gaussian, false, 77, 40),
                        cut(first, area, 4, px.rect)));
}

// The Kolmogorov-Smirnov statistic of `xs` against the distribution function `cdf`.
template <class Cdf>
double ks(std::vector<double> xs, Cdf cdf) {
  std::sort(xs.begin(), xs.end());
  double d = 0;
  const double n = static_cast<double>(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double f = cdf(xs[i]);
    d = std::max({d, f - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - f});
  }
  return d;
}

TEST(AddNoise, UniformAndGaussianFollowTheirStatedLaws) {
  const Rect r{-150, 20, 150, 220};  // 60 000 pixels
  const image::Image zero{std::vector<float>(static_cast<std::size_t>(r.width() * r.height()) * 2, 0.0f), r, 2};
  const double crit = 1.63 / std::sqrt(static_cast<double>(r.width() * r.height()));  // 1 %
  for (float amount : {10.0f, 100.0f, 250.0f}) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      SCOPED_TRACE(::testing::Message() << "amount " << amount << " channel " << ch);
      const auto u = noise::add(zero, r, false, Distribution::Uniform, false, 12345, amount);
      const auto g = noise::add(zero, r, false, Distribution::Gaussian, false, 12345, amount);
      std::vector<double> us, gs;
      const double half = amount / 200.0, sd = amount / 400.0;
      for (std::size_t i = ch; i < u.size(); i += 2) {
        us.push_back(u[i]);
        gs.push_back(g[i]);
        EXPECT_GE(u[i], -half - 1e-6);
        EXPECT_LT(u[i], half);
      }
      EXPECT_LT(ks(us, [&](double x) { return std::clamp((x + half) / (2 * half), 0.0, 1.0); }), crit);
      EXPECT_LT(ks(gs, [&](double x) { return 0.5 * std::erfc(-x / (sd * std::sqrt(2.0))); }), crit);
    }
  }
}

// ---- Median and Dust & Scratches --------------------------------------------------------------

TEST(Median, WindowsAndWorkedValues) {
  image::Image block{{0, 1, 2, 3, 4, 5, 6, 7, 8}, Rect{0, 0, 3, 3}, 1};
  EXPECT_EQ(noise::median(block, Rect{1, 1, 2, 2}, false, 1, 0), std::vector<float>{4});
  EXPECT_EQ(noise::median(block, block.rect, false, 0.4f, 0), block.samples);
  EXPECT_EQ(noise::median(block, block.rect, false, 0.5f, 0), noise::median(block, block.rect, false, 1.0f, 0));
  // Window sizes: a single 1 in zeros survives the median only where fewer than half the
  // window is zero, so count with a field of ones: N(r) is the number of ones that a single
  // zero... simpler: a window of all ones but one zero at the centre keeps the median 1.
  // Rank check: k ones among zeros; the median is 1 exactly when k > N/2.
  for (auto [r, n] : {std::pair{2, 21}, std::pair{3, 37}}) {
    image::Image img{std::vector<float>(15 * 15, 0.0f), Rect{0, 0, 15, 15}, 1};
    const std::vector<float> want_one = noise::median(img, Rect{7, 7, 8, 8}, false, float(r), 0);
    EXPECT_EQ(want_one, std::vector<float>{0});
    // Fill the window of the centre row by row with ones; count how many it holds.
    int inside = 0;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (dx * dx + dy * dy <= r * (r + 1)) ++inside;
    EXPECT_EQ(inside, n);
    // Ones at (n / 2 + 1) window places make the median 1; one fewer leaves 0.
    int placed = 0;
    for (int dy = -r; dy <= r && placed <= n / 2; ++dy)
      for (int dx = -r; dx <= r && placed <= n / 2; ++dx)
        if (dx * dx + dy * dy <= r * (r + 1)) {
          img.samples[static_cast<std::size_t>((7 + dy) * 15 + 7 + dx)] = 1.0f;
          ++placed;
          const float got = noise::median(img, Rect{7, 7, 8, 8}, false, float(r), 0)[0];
          EXPECT_EQ(got, placed > n / 2 ? 1.0f : 0.0f) << placed;
        }
  }
}

TEST(Median, RankedEqualsDirectForLevelsFloatsAndNaNs) {
  image::Image floats = random_image(Rect{-5, 2, 35, 30}, 2, 14);
  floats.samples[37] = NAN;
  floats.samples[100] = -NAN;
  floats.samples[101] = INFINITY;
  floats.samples[300] = -0.0f;
  const image::Image levels = level_image(Rect{-5, 2, 35, 30}, 2, 15);
  const Rect tile{-8, 0, 30, 31};  // reaches past the image on three sides
  for (const image::Image* img : {static_cast<const image::Image*>(&floats), &levels})
    for (std::int32_t r : {1, 2, 3, 5})
      for (bool dust : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "levels " << (img == &levels) << " r " << r << " dust " << dust);
        EXPECT_TRUE(same_bits(noise::median_ranked(*img, tile, dust, r, 20),
                              noise::median_direct(*img, tile, dust, r, 20)));
      }
}

// The fast paths select the direct path's element bit for bit: the 3 x 3 network of sorted
// columns (8-bit ranks on exact levels, order keys otherwise; 1 to 5 channels so that the
// lane tails differ; NaN, infinities and -0, which makes level data take the keys) and the
// histogram walk over more than 4096 ranks and over 8-bit levels at r 10.
TEST(Median, FastPathsEqualTheDirectSelection) {
  struct Case {
    std::uint32_t channels;
    bool levels, minus_zero;
    std::int32_t r;
    Rect area, tile;
  } cases[] = {
      {1, true, false, 1, {-3, 5, 67, 62}, {-5, 3, 70, 60}},  {3, true, false, 1, {0, 0, 37, 21}, {-1, -1, 38, 22}},
      {4, true, false, 1, {0, 0, 41, 30}, {2, 2, 39, 29}},    {5, true, false, 1, {0, 0, 19, 17}, {-2, 0, 21, 17}},
      {2, true, true, 1, {0, 0, 33, 20}, {0, 0, 33, 20}},     {1, false, false, 1, {-3, 5, 67, 62}, {-5, 3, 70, 60}},
      {2, false, true, 1, {0, 0, 35, 24}, {-1, 0, 36, 26}},   {3, false, false, 1, {0, 0, 23, 19}, {0, 0, 23, 19}},
      {4, false, true, 1, {0, 0, 30, 22}, {-3, -3, 33, 25}},  {1, false, true, 3, {0, 0, 100, 80}, {-6, -2, 104, 83}},
      {1, false, false, 6, {0, 0, 100, 80}, {10, 10, 90, 70}}, {4, true, false, 10, {0, 0, 60, 50}, {-4, -4, 64, 54}},
      {2, false, true, 2, {0, 0, 40, 31}, {-2, -2, 42, 33}},
  };
  for (const Case& k : cases) {
    image::Image img = k.levels ? level_image(k.area, k.channels, 40 + k.channels)
                                : random_image(k.area, k.channels, 50 + k.channels);
    if (!k.levels) {
      img.samples[11] = NAN;
      img.samples[12] = -NAN;
      img.samples[200] = INFINITY;
      img.samples[201] = -INFINITY;
    }
    if (k.minus_zero)
      for (std::size_t i = 5; i < img.samples.size(); i += 7) img.samples[i] = -0.0f;
    for (bool dust : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "channels " << k.channels << " levels " << k.levels << " -0 "
                                        << k.minus_zero << " r " << k.r << " dust " << dust);
      EXPECT_TRUE(same_bits(noise::median(img, k.tile, dust, float(k.r), 20),
                            noise::median_direct(img, k.tile, dust, k.r, 20)));
    }
  }
}

TEST(Median, DustAndScratchesRule) {
  // A 1 x 1 tile on a 3 x 3 block whose median is 0.5: (centre, threshold) -> result.
  struct Case {
    float centre, threshold, want;
  } cases[] = {
      {0.5f, 0, 0.5f},        // equal to the median: kept at threshold 0
      {0.52f, 0, 0.5f},       // any difference at threshold 0 is replaced
      {0.52f, 10, 0.52f},     // 0.02 <= 10/255
      {0.9f, 10, 0.5f},       // 0.4 > 10/255
      {0.9f, 102, 0.9f},      // 0.4 <= 0.4 (102/255 = 0.4)
      {1.5f, 255, 0.5f},      // 1.0 <= 1: kept? 1.5 - 0.5 = 1.0 <= 1.0
      {1.6f, 255, 0.5f},      // 1.1 > 1
      {NAN, 255, 0.5f},       // a NaN difference gives the median
  };
  cases[5].want = 1.5f;
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.centre << " " << k.threshold);
    image::Image img{{0.1f, 0.5f, 0.5f, 0.2f, k.centre, 0.5f, 0.5f, 0.9f, 0.95f}, Rect{0, 0, 3, 3}, 1};
    const float got = noise::median(img, Rect{1, 1, 2, 2}, true, 1, k.threshold)[0];
    EXPECT_EQ(got, k.want);
  }
  // Through the dispatch: the Median kind ignores the threshold.
  image::Image img{{0.1f, 0.5f, 0.5f, 0.2f, 0.52f, 0.5f, 0.5f, 0.9f, 0.95f}, Rect{0, 0, 3, 3}, 1};
  const KernelContext cx{img.rect, ColorMode::Grayscale, false};
  EXPECT_EQ(kernel(fk::DustAndScratches{1, 10}, img, Rect{1, 1, 2, 2}, cx), std::vector<float>{0.52f});
  EXPECT_EQ(kernel(fk::Median{1}, img, Rect{1, 1, 2, 2}, cx), std::vector<float>{0.5f});
}

TEST(MedianOracle, VipsAndScipy) {
  if (!have_oracles()) BREVANTO_TOOL_MISSING() << "vips or scipy missing";
  const image::Image img = random_image(Rect{0, 0, 47, 39}, 2, 77);
  const image::Image lv = level_image(Rect{0, 0, 47, 39}, 2, 78);
  EXPECT_TRUE(same_bits(noise::median(img, img.rect, false, 1, 0), oracle("vips-median3", img, "")));
  for (std::int32_t r : {1, 2, 3, 6})
    for (const image::Image* im : {&img, &lv}) {
      SCOPED_TRACE(::testing::Message() << "r " << r << " levels " << (im == &lv));
      EXPECT_TRUE(same_bits(noise::median(*im, im->rect, false, float(r), 0), oracle("median", *im, std::to_string(r))));
    }
}

// ---- Minimum, Maximum, Offset -------------------------------------------------------------

TEST(RunningExtreme, Cases) {
  const std::vector<float> x{3, 1, 4, 1, 5, 9, 2, 6, NAN, 5};
  std::vector<float> out;
  other::running_extreme(x, 1, true, out);
  EXPECT_TRUE(same_bits(out, x));
  out.clear();
  other::running_extreme(x, 3, true, out);
  EXPECT_EQ(out, (std::vector<float>{4, 4, 5, 9, 9, 9, 6, 6}));
  out.clear();
  other::running_extreme(x, 3, false, out);
  EXPECT_EQ(out, (std::vector<float>{1, 1, 1, 1, 2, 2, 2, 5}));
  out.clear();
  other::running_extreme(x, 10, true, out);
  EXPECT_EQ(out, std::vector<float>{9});
  out.clear();
  other::running_extreme(x, 11, true, out);
  EXPECT_TRUE(out.empty());
}

std::size_t count_lit(const std::vector<float>& v) {
  return static_cast<std::size_t>(std::count(v.begin(), v.end(), 1.0f));
}

TEST(MinMax, FootprintsAndRadii) {
  image::Image dot{std::vector<float>(11 * 11, 0.0f), Rect{0, 0, 11, 11}, 1};
  dot.samples[5 * 11 + 5] = 1.0f;
  const auto mx = [&](Preserve p, float r) { return other::min_max_preserve(dot, dot.rect, true, p, r); };
  EXPECT_EQ(count_lit(mx(Preserve::Squareness, 2)), 25u);
  EXPECT_EQ(count_lit(mx(Preserve::Roundness, 2)), 13u);
  EXPECT_EQ(count_lit(mx(Preserve::Roundness, 1)), 5u);
  EXPECT_EQ(count_lit(mx(Preserve::Roundness, 1.5f)), 9u);
  EXPECT_EQ(count_lit(mx(Preserve::Squareness, 0.5f)), 9u);
  EXPECT_EQ(mx(Preserve::Squareness, 0.4f), dot.samples);
  EXPECT_EQ(mx(Preserve::Roundness, 0.9f), dot.samples);
  EXPECT_EQ(mx(Preserve::Roundness, NAN), dot.samples);
  EXPECT_EQ(mx(Preserve::Squareness, -3), dot.samples);
  // Outside counts as 0: Minimum of a field of ones falls to 0 along the edge.
  const image::Image ones{std::vector<float>(6 * 6, 1.0f), Rect{0, 0, 6, 6}, 1};
  const auto mn = other::min_max_preserve(ones, ones.rect, false, Preserve::Squareness, 1);
  EXPECT_EQ(mn[0], 0.0f);
  EXPECT_EQ(mn[2 * 6 + 2], 1.0f);
}

TEST(MinMaxOracle, ScipyFilters) {
  if (!have_oracles()) BREVANTO_TOOL_MISSING() << "vips or scipy missing";
  const image::Image img = random_image(Rect{0, 0, 41, 33}, 2, 5);
  for (bool maximum : {false, true}) {
    for (float n : {1.0f, 2.0f, 4.0f}) {
      SCOPED_TRACE(::testing::Message() << "square " << n << " max " << maximum);
      EXPECT_TRUE(same_bits(other::min_max_preserve(img, img.rect, maximum, Preserve::Squareness, n),
                            oracle(maximum ? "maximum" : "minimum", img, "square," + std::to_string(int(n)))));
    }
    for (float m : {1.0f, 1.5f, 2.0f, 3.7f, 6.0f}) {
      SCOPED_TRACE(::testing::Message() << "round " << m << " max " << maximum);
      EXPECT_TRUE(same_bits(other::min_max_preserve(img, img.rect, maximum, Preserve::Roundness, m),
                            oracle(maximum ? "maximum" : "minimum", img, "round," + std::to_string(m))));
    }
  }
}

TEST(OffsetOracle, RollAndPad) {
  if (!have_oracles()) BREVANTO_TOOL_MISSING() << "vips or scipy missing";
  const image::Image img = random_image(Rect{0, 0, 23, 17}, 2, 6);
  const KernelContext cx{img.rect, ColorMode::Rgb, true};
  const struct {
    UndefinedAreas u;
    const char* name;
  } fills[] = {{UndefinedAreas::Wrap, "wrap"}, {UndefinedAreas::Repeat, "repeat"},
               {UndefinedAreas::Transparent, "transparent"}};
  for (const auto& f : fills)
    for (auto [dx, dy] : {std::pair{0, 0}, std::pair{5, -3}, std::pair{-11, 7}, std::pair{30, 2}}) {
      if (f.u != UndefinedAreas::Wrap && (std::abs(dx) > 23 || std::abs(dy) > 17)) continue;
      SCOPED_TRACE(::testing::Message() << f.name << " " << dx << "," << dy);
      EXPECT_TRUE(same_bits(kernel(fk::Offset{dx, dy, f.u}, img, img.rect, cx),
                            oracle("offset", img, std::to_string(dx) + "," + std::to_string(dy) + "," + f.name)));
    }
  // A full-width shift with wrap is the identity.
  EXPECT_EQ(other::offset(img, img.rect, cx, 23, 0, UndefinedAreas::Wrap), img.samples);
}

}  // namespace filter_sharpen_noise_test
}  // namespace brevanto

namespace brevanto {
namespace filter_motion_test {

namespace fk = filter_kinds;
using blur::MotionTap;

TEST(MotionBlur, WorkedLineKernels) {
  EXPECT_EQ(blur::motion_taps(0, 1), (std::vector<MotionTap>{{-1, 0, 0.25f}, {0, 0, 0.5f}, {1, 0, 0.25f}}));
  const float third = 1.0f / 3.0f;
  EXPECT_EQ(blur::motion_taps(0, 2), (std::vector<MotionTap>{{-1, 0, third}, {0, 0, third}, {1, 0, third}}));
  EXPECT_EQ(blur::motion_taps(0, 0.5f), (std::vector<MotionTap>{{-1, 0, 0.125f}, {0, 0, 0.75f}, {1, 0, 0.125f}}));
  EXPECT_TRUE(blur::motion_taps(0, 0.4f).empty());
  EXPECT_TRUE(blur::motion_taps(NAN, 10).empty());
  // 90 degrees points up the screen (y down): the taps run along y.
  for (const MotionTap& t : blur::motion_taps(90, 6)) EXPECT_EQ(t.dx == 0 || t.dx == -1 || t.dx == 1, true);
  double sum = 0;
  for (const MotionTap& t : blur::motion_taps(33, 57)) sum += t.weight;
  EXPECT_NEAR(sum, 1.0, 1e-5);
}

TEST(MotionBlur, DirectPathAgainstAPlainSum) {
  const image::Image img = filter_sharpen_noise_test::with_hidden(
      filter_sharpen_noise_test::random_image(Rect{-10, -10, 50, 40}, 4, 3, 0.0f), 5.0f);
  EXPECT_EQ(blur::motion(img, Rect{0, 0, 30, 20}, true, 10, 0.4f), img.crop(Rect{0, 0, 30, 20}));
  EXPECT_EQ(blur::motion(img, Rect{0, 0, 30, 20}, true, 10, -0.4f), img.crop(Rect{0, 0, 30, 20}));
  for (bool alpha : {false, true})
    for (auto [angle, dist] : {std::pair{0.0f, 7.0f}, std::pair{37.0f, 12.5f}, std::pair{-120.0f, 21.0f}}) {
      SCOPED_TRACE(::testing::Message() << alpha << " " << angle << " " << dist);
      const Rect tile{-5, 2, 40, 31};
      const auto got = blur::motion(img, tile, alpha, angle, dist);
      const auto taps = blur::motion_taps(angle, dist);
      // The sum in double precision, per pixel, straight from the definition.
      double worst = 0;
      std::size_t k = 0;
      for (std::int32_t y = tile.y0; y < tile.y1; ++y)
        for (std::int32_t x = tile.x0; x < tile.x1; ++x, k += 4) {
          double s[4] = {0, 0, 0, 0};
          for (const MotionTap& t : taps) {
            const double a = alpha ? img.get_edge(x + t.dx, y + t.dy, 3, image::EdgeMode::Zero, img.rect) : 1.0;
            for (std::size_t ch = 0; ch < 4; ++ch) {
              const double v = img.get_edge(x + t.dx, y + t.dy, ch, image::EdgeMode::Zero, img.rect);
              s[ch] += t.weight * (alpha && ch < 3 ? v * a : v);
            }
          }
          for (std::size_t ch = 0; ch < 4; ++ch) {
            double want = s[ch];
            if (alpha && ch < 3) want = s[3] > 1e-7 ? s[ch] / s[3] : 0.0;
            if (alpha && ch < 3 && s[3] < 0.01) continue;  // tiny alphas divide rounding noise
            worst = std::max(worst, std::abs(want - got[k + ch]));
          }
        }
      EXPECT_LT(worst, 2e-5);
    }
}

TEST(MotionBlur, ThroughTheDriver) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Surface s = Surface::with_default(f, std::vector<float>{0, 0, 0, 0});
  const image::Image img = filter_sharpen_noise_test::random_image(Rect{0, 0, 300, 200}, 4, 3, 0.0f);
  s.write_region(img.rect, img.samples);
  const FilterParams p = fk::MotionBlur{25, 40};
  const auto got = apply(s, p, img.rect, img.rect, nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->read_region(img.rect), blur::motion(img, img.rect, true, 25, 40));
}

}  // namespace filter_motion_test
}  // namespace brevanto

namespace brevanto {
namespace filter_surface_test {

using blur::SurfaceMethod;
using filter_sharpen_noise_test::level_image;
using filter_sharpen_noise_test::random_image;
using filter_sharpen_noise_test::with_hidden;

double worst(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  double w = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) w = std::max(w, std::abs(double{a[i]} - b[i]));
  return w;
}

TEST(SurfaceBlur, MethodChoice) {
  const image::Image lv = level_image(Rect{0, 0, 40, 40}, 3, 1);
  const Rect t{15, 15, 25, 25};
  const auto method = [&](const image::Image& im, float r, float th) { return blur::surface_method(im, t, false, r, th); };
  EXPECT_EQ(method(lv, 5, 15), SurfaceMethod::Direct);
  for (auto [th, r] : {std::pair{1.0f, 3.0f}, std::pair{15.0f, 6.0f}, std::pair{50.0f, 9.0f}, std::pair{102.0f, 12.0f}}) {
    EXPECT_EQ(method(lv, r, th), SurfaceMethod::Histogram) << th;
    EXPECT_EQ(method(lv, r - 1, th), r - 1 >= 10 ? SurfaceMethod::Sorted : SurfaceMethod::Direct) << th;
  }
  EXPECT_EQ(method(lv, 12, 255), SurfaceMethod::Histogram);
  image::Image half = lv;
  half.samples[(20 * 40 + 20) * 3] = 0.5f;
  EXPECT_EQ(method(half, 12, 255), SurfaceMethod::Sorted);
  half.samples[(20 * 40 + 20) * 3] = NAN;
  EXPECT_EQ(method(half, 12, 255), SurfaceMethod::Direct);
}

TEST(SurfaceBlur, TheThreeMethodsAgree) {
  for (bool alpha : {false, true}) {
    const image::Image lv = with_hidden(level_image(Rect{0, 0, 48, 40}, 4, 2), 1.0f);
    const image::Image fl = with_hidden(random_image(Rect{0, 0, 48, 40}, 4, 3, 0.2f), 0.25f);
    const Rect t{0, 0, 48, 40};  // windows reach past the image everywhere near the edge
    for (float r : {2.0f, 4.0f, 11.0f})
      for (float th : {0.0f, 20.0f, 120.0f}) {
        SCOPED_TRACE(::testing::Message() << "alpha " << alpha << " r " << r << " th " << th);
        const auto d8 = blur::surface_with(SurfaceMethod::Direct, lv, t, alpha, r, th);
        EXPECT_LE(worst(blur::surface_with(SurfaceMethod::Histogram, lv, t, alpha, r, th), d8), 2e-5);
        EXPECT_LE(worst(blur::surface_with(SurfaceMethod::Sorted, lv, t, alpha, r, th), d8), 2e-5);
        const auto df = blur::surface_with(SurfaceMethod::Direct, fl, t, alpha, r, th);
        EXPECT_LE(worst(blur::surface_with(SurfaceMethod::Sorted, fl, t, alpha, r, th), df), 2e-5);
      }
  }
}

TEST(SurfaceBlur, EdgesAndAlpha) {
  const image::Image img = random_image(Rect{0, 0, 20, 20}, 3, 4);
  for (float r : {0.0f, -2.0f, NAN}) EXPECT_EQ(blur::surface(img, img.rect, false, r, 30), img.samples);
  // A step of 3 levels at threshold 1 (t = 2.5 levels) stays sharp; a uniform area stays.
  image::Image step{std::vector<float>(20 * 20), Rect{0, 0, 20, 20}, 1};
  for (std::size_t i = 0; i < step.samples.size(); ++i) step.samples[i] = (i % 20 < 10 ? 100.0f : 103.0f) / 255.0f;
  for (float th : {0.0f, -4.0f, NAN, 1.0f})
    EXPECT_EQ(blur::surface(step, Rect{3, 3, 17, 17}, false, 3, th), step.crop(Rect{3, 3, 17, 17}));
  // Hidden colour under transparent pixels never reaches opaque ones; alpha is copied.
  const image::Image a = with_hidden(random_image(Rect{0, 0, 30, 30}, 4, 5, 0.2f), 0.0f);
  const image::Image b = with_hidden(random_image(Rect{0, 0, 30, 30}, 4, 5, 0.2f), 0.9f);
  for (float r : {3.0f, 12.0f}) {
    const auto ra = blur::surface(a, Rect{5, 5, 25, 25}, true, r, 255);
    const auto rb = blur::surface(b, Rect{5, 5, 25, 25}, true, r, 255);
    const auto o = a.crop(Rect{5, 5, 25, 25});
    for (std::size_t i = 0; i < ra.size(); ++i) {
      if (i % 4 == 3) {
        EXPECT_EQ(ra[i], o[i]);
      } else if (o[i / 4 * 4 + 3] > 0.0f) {
        EXPECT_EQ(ra[i], rb[i]) << i;
      }
    }
  }
}

// The direct method against the window sum written out pixel by pixel (each window read
// row by row, left to right; transparent and outside pixels as the alpha flag says), to the
// bit: targets narrower and wider than a vector step, sticking out of the image, with NaN,
// infinite and negative samples.
std::vector<float> surface_by_pixel(const image::Image& im, const Rect& target, bool alpha, float radius, float threshold) {
  const std::int64_t r = sat_i32(std::round(static_cast<double>(radius > 0.0f ? radius : 0.0f)));
  const float t = std::fmax(threshold, 1.0f) / 255.0f * 2.5f;
  const std::size_t c = im.channels;
  const bool a = alpha && c > 1;
  const auto in = [&](std::int64_t x, std::int64_t y) { return x >= im.rect.x0 && x < im.rect.x1 && y >= im.rect.y0 && y < im.rect.y1; };
  const auto at = [&](std::int64_t x, std::int64_t y, std::size_t k) {
    return in(x, y) ? im.samples[(static_cast<std::size_t>(y - im.rect.y0) * im.width() + static_cast<std::size_t>(x - im.rect.x0)) * c + k] : 0.0f;
  };
  std::vector<float> out;
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x) {
      for (std::size_t k = 0; k < (a ? c - 1 : c); ++k) {
        const float cv = at(x, y, k);
        float sw = 0.0f, svw = 0.0f;
        for (std::int64_t wy = y - r; wy <= y + r; ++wy)
          for (std::int64_t wx = x - r; wx <= x + r; ++wx) {
            if (a && !(in(wx, wy) && !(at(wx, wy, c - 1) <= 0.0f))) continue;
            const float v = at(wx, wy, k);
            const float w = std::fmax(0.0f, 1.0f - std::abs(v - cv) / t);
            sw += w;
            svw += w * v;
          }
        out.push_back(sw > 0.0f ? svw / sw : cv);
      }
      if (a) out.push_back(at(x, y, c - 1));
    }
  return out;
}

TEST(SurfaceBlur, DirectMatchesThePixelByPixelSumToTheBit) {
  image::Image img = with_hidden(random_image(Rect{0, 0, 37, 23}, 4, 8, 0.2f), 0.0f);
  img.samples[5 * 4] = NAN;
  img.samples[90 * 4 + 1] = INFINITY;
  img.samples[200 * 4 + 2] = -0.75f;
  img.samples[300 * 4 + 3] = NAN;
  for (bool alpha : {false, true})
    for (const Rect& t : {Rect{0, 0, 37, 23}, Rect{-3, 4, 2, 9}, Rect{10, -2, 35, 25}, Rect{30, 5, 40, 6}})
      for (float r : {1.0f, 4.0f, 9.0f})
        for (float th : {2.0f, 60.0f}) {
          const std::vector<float> got = blur::surface_with(SurfaceMethod::Direct, img, t, alpha, r, th);
          const std::vector<float> want = surface_by_pixel(img, t, alpha, r, th);
          ASSERT_EQ(got.size(), want.size());
          for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
                << "alpha " << alpha << " r " << r << " th " << th << " at " << i;
        }
}

}  // namespace filter_surface_test
}  // namespace brevanto

namespace brevanto {
namespace filter_smart_blur_test {

std::vector<float> run(const image::Image& im, bool alpha, BlurQuality q, SmartBlurMode m, float r, float t) {
  return blur2::smart_blur(im, im.rect, alpha ? ColorMode::Rgb : ColorMode::Grayscale, alpha, q, m, r, t);
}

TEST(SmartBlur, NormalModeCases) {
  // (0.2, 0.21, 0.9) in a row, radius 1: the centre takes itself and its left neighbour
  // (outside reads 0, too far; 0.9 too far).
  const image::Image row{{0.2f, 0.21f, 0.9f}, Rect{0, 0, 3, 1}, 1};
  const auto got = run(row, false, BlurQuality::High, SmartBlurMode::Normal, 1, 10);
  EXPECT_EQ(got[1], (0.21f + 0.2f) / 2.0f);
  EXPECT_EQ(got[2], 0.9f);  // alone
  // Radius 5 at low quality skips (0, 0): a pixel far from all its sampled neighbours keeps
  // its value; a flat area stays flat.
  image::Image dot{std::vector<float>(21 * 21, 0.5f), Rect{0, 0, 21, 21}, 1};
  dot.samples[10 * 21 + 10] = 0.9f;
  const auto d = run(dot, false, BlurQuality::Low, SmartBlurMode::Normal, 5, 20);
  EXPECT_EQ(d[10 * 21 + 10], 0.9f);
  EXPECT_EQ(d[3 * 21 + 3], 0.5f);
  // Threshold never above 100 levels: 0.0 and 0.45 are never averaged together.
  image::Image two{{0.0f, 0.45f, 0.0f, 0.45f}, Rect{0, 0, 4, 1}, 1};
  EXPECT_EQ(run(two, false, BlurQuality::High, SmartBlurMode::Normal, 1, 1000), two.samples);
  // Alpha: a transparent neighbour adds no colour but lowers the averaged alpha.
  const image::Image rgba{{0.4f, 0.4f, 0.4f, 1.0f, 0.4f, 0.4f, 0.4f, 0.0f}, Rect{0, 0, 2, 1}, 4};
  const auto a = run(rgba, true, BlurQuality::High, SmartBlurMode::Normal, 1, 10);
  EXPECT_EQ(a[3], 0.5f);
  EXPECT_EQ(a[0], (0.4f / 2.0f) / 0.5f);
}

TEST(SmartBlur, EdgeModes) {
  image::Image flat{std::vector<float>(4 * 9 * 9), Rect{0, 0, 9, 9}, 4};
  for (std::size_t p = 0; p < flat.samples.size(); p += 4)
    flat.samples[p] = 0.3f, flat.samples[p + 1] = 0.6f, flat.samples[p + 2] = 0.2f, flat.samples[p + 3] = 0.7f;
  // edgeOnly: inside a flat area black (the image's own border is an edge: outside reads 0).
  const auto e = run(flat, true, BlurQuality::High, SmartBlurMode::EdgeOnly, 3, 10);
  const std::size_t mid = (4 * 9 + 4) * 4;
  EXPECT_EQ((std::vector<float>(e.begin() + mid, e.begin() + mid + 4)), (std::vector<float>{0, 0, 0, 0.7f}));
  EXPECT_EQ(e[0], 1.0f);  // corner: white
  // A one-pixel vertical line: white with its 4-connected neighbours, black elsewhere.
  image::Image line = flat;
  for (std::size_t y = 0; y < 9; ++y) line.samples[(y * 9 + 4) * 4] = 0.9f;
  const auto l = run(line, true, BlurQuality::High, SmartBlurMode::EdgeOnly, 3, 10);
  const auto overlay = run(line, true, BlurQuality::High, SmartBlurMode::OverlayEdge, 3, 10);
  for (std::size_t x = 1; x < 8; ++x) {
    const std::size_t p = (4 * 9 + x) * 4;
    const bool edge = x >= 3 && x <= 5;
    EXPECT_EQ(l[p], edge ? 1.0f : 0.0f) << x;
    EXPECT_EQ(l[p + 3], 0.7f);
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_EQ(overlay[p + k], edge ? (k == 3 ? 0.7f : 1.0f) : line.samples[p + k]) << x;
  }
}

}  // namespace filter_smart_blur_test
}  // namespace brevanto

namespace brevanto {
namespace filter_reduce_noise_test {

using filter_sharpen_noise_test::random_image;

TEST(ReduceNoiseOracle, GuidedFilterMatchesNumpy) {
  if (!filter_sharpen_noise_test::have_oracles()) BREVANTO_TOOL_MISSING() << "vips or scipy missing";
  const image::Image ip = random_image(Rect{0, 0, 57, 43}, 2, 9);
  std::vector<float> guide, input;
  for (std::size_t i = 0; i < ip.samples.size(); i += 2) guide.push_back(ip.samples[i]), input.push_back(ip.samples[i + 1]);
  for (auto [r, eps] : {std::pair{1u, 0.01f}, std::pair{3u, 0.0004f}, std::pair{5u, 0.2f}, std::pair{9u, 0.0036f}}) {
    SCOPED_TRACE(r);
    for (bool self : {false, true}) {
      image::Image in = ip;
      if (self)
        for (std::size_t i = 0; i < in.samples.size(); i += 2) in.samples[i + 1] = in.samples[i];
      const auto want = filter_sharpen_noise_test::oracle("guided", in, std::to_string(r) + "," + std::to_string(eps));
      ASSERT_FALSE(want.empty());
      const auto q = denoise::guided(guide, self ? guide : input, 57, 43, r, eps);
      double worst = 0;
      for (std::size_t i = 0; i < q.size(); ++i) worst = std::max(worst, std::abs(double{q[i]} - want[2 * i]));
      EXPECT_LE(worst, 1e-4);
    }
  }
}

TEST(ReduceNoise, StepsAndChannels) {
  const image::Image rgba = random_image(Rect{3, 5, 43, 35}, 4, 10, 0.3f);
  const Rect tile{3, 5, 43, 35};
  // Nothing asked: the input bit for bit.
  EXPECT_EQ(denoise::reduce_noise(rgba, tile, ColorMode::Rgb, true, 0, 50, 0, 0, false), rgba.samples);
  // Alpha never changes; a grey pixel stays grey.
  const auto out = denoise::reduce_noise(rgba, tile, ColorMode::Rgb, true, 6, 30, 70, 40, true);
  for (std::size_t p = 0; p < out.size(); p += 4) EXPECT_EQ(out[p + 3], rgba.samples[p + 3]);
  image::Image grey = rgba;
  for (std::size_t p = 0; p < grey.samples.size(); p += 4) grey.samples[p + 1] = grey.samples[p + 2] = grey.samples[p];
  const auto g = denoise::reduce_noise(grey, tile, ColorMode::Rgb, true, 6, 30, 70, 40, false);
  for (std::size_t p = 0; p < g.size(); p += 4) {
    EXPECT_NEAR(g[p], g[p + 1], 1e-5);
    EXPECT_NEAR(g[p], g[p + 2], 1e-5);
  }
  // Grayscale: strength 10 is the full guided result of radius 5 with the luminance epsilon;
  // only channel 0 changes, and colour noise does nothing.
  const image::Image ga = random_image(Rect{0, 0, 30, 30}, 2, 11);
  std::vector<float> yv;
  for (std::size_t i = 0; i < ga.samples.size(); i += 2) yv.push_back(ga.samples[i]);
  const float e = 1.0f * 0.05f + 0.004f;
  const auto q = denoise::guided(yv, yv, 30, 30, 5, (e * e) * (1.05f - 0.2f));
  const auto r10 = denoise::reduce_noise(ga, ga.rect, ColorMode::Grayscale, true, 10, 20, 0, 0, false);
  for (std::size_t i = 0; i < yv.size(); ++i) {
    EXPECT_EQ(r10[2 * i], yv[i] + 1.0f * (q[i] - yv[i]));
    EXPECT_EQ(r10[2 * i + 1], ga.samples[2 * i + 1]);
  }
  EXPECT_EQ(denoise::reduce_noise(ga, ga.rect, ColorMode::Grayscale, true, 10, 20, 100, 0, false), r10);
  // JPEG grid alone: x or y = 7 or 8 (mod 8) softened, (3, 3) not, the outermost ring never.
  image::Image bumpy = random_image(Rect{0, 0, 20, 20}, 1, 12);
  const auto j = denoise::reduce_noise(bumpy, bumpy.rect, ColorMode::Grayscale, false, 0, 0, 0, 0, true);
  const auto at = [&](const std::vector<float>& v, int x, int y) { return v[static_cast<std::size_t>(y * 20 + x)]; };
  EXPECT_EQ(at(j, 3, 3), at(bumpy.samples, 3, 3));
  EXPECT_NE(at(j, 7, 3), at(bumpy.samples, 7, 3));
  EXPECT_NE(at(j, 3, 8), at(bumpy.samples, 3, 8));
  EXPECT_EQ(at(j, 0, 8), at(bumpy.samples, 0, 8));
  EXPECT_EQ(at(j, 8, 19), at(bumpy.samples, 8, 19));
}

}  // namespace filter_reduce_noise_test
}  // namespace brevanto

namespace brevanto {
namespace filter_radial_test {

// A linear ramp a x + b y + c over pixel centres: bilinear samples of it are exact inside.
image::Image ramp(Rect r) {
  image::Image img{{}, r, 1};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) img.samples.push_back(0.002f * (x + 0.5f) + 0.003f * (y + 0.5f) + 0.1f);
  return img;
}

TEST(RadialBlur, PointsAndCaps) {
  blur::PointList pts;
  const auto spin = blur::radial_generator(Rect{0, 0, 2000, 2000}, RadialMethod::Spin, RadialQuality::Draft, 100, 0.5f, 0.5f);
  spin(1000.0f + 1000.0f, 1000.0f, pts);
  EXPECT_EQ(pts.size(), 65u);  // 1745 steps capped at 64
  pts.clear();
  spin(1000.0f, 1000.0f, pts);  // at the centre: two points there
  EXPECT_EQ(pts, (blur::PointList{{1000.0f, 1000.0f}, {1000.0f, 1000.0f}}));
  pts.clear();
  const auto zoom = blur::radial_generator(Rect{0, 0, 200, 200}, RadialMethod::Zoom, RadialQuality::Best, 100, 0, 0);
  zoom(100.0f, 0.0f, pts);
  EXPECT_EQ(pts.size(), 51u);  // 100 * 0.5 steps
  EXPECT_EQ(pts.front(), (std::pair{100.0f, 0.0f}));
  EXPECT_EQ(pts.back(), (std::pair{50.0f, 0.0f}));  // halfway to the centre
}

TEST(RadialBlur, MeansOfARampAlongTheSegmentAndTheArc) {
  const Rect all{0, 0, 120, 100};
  const image::Image img = ramp(all);
  const KernelContext cx{all, ColorMode::Grayscale, false};
  // Amount 0 is the identity.
  EXPECT_EQ(blur::radial(img, all, cx, RadialMethod::Spin, RadialQuality::Good, 0, 0.5f, 0.5f), img.samples);
  const Rect tile{40, 35, 80, 65};  // points stay inside the image
  const float ccx = 60.0f, ccy = 50.0f;
  for (float amount : {10.0f, 40.0f}) {
    const auto z = blur::radial(img, tile, cx, RadialMethod::Zoom, RadialQuality::Best, amount, 0.5f, 0.5f);
    const auto s = blur::radial(img, tile, cx, RadialMethod::Spin, RadialQuality::Best, amount, 0.5f, 0.5f);
    const double kz = amount / 200.0, ks = amount * 0.017453292;
    std::size_t i = 0;
    for (std::int32_t y = tile.y0; y < tile.y1; ++y)
      for (std::int32_t x = tile.x0; x < tile.x1; ++x, ++i) {
        const double h = x + 0.5 - ccx, j = y + 0.5 - ccy;
        const auto f = [](double px, double py) { return 0.002 * px + 0.003 * py + 0.1; };
        // Zoom: the mean of 1 - K j / M over j = 0..M is 1 - K / 2.
        EXPECT_NEAR(z[i], f(ccx + h * (1 - kz / 2), ccy + j * (1 - kz / 2)), 2e-5);
        // Spin: the sines cancel; the cosines' mean scales the offset.
        const double l = std::sqrt(h * h + j * j);
        const int m = static_cast<int>(std::clamp(std::ceil(l * ks), 1.0, 4096.0));
        double mc = 0;
        for (int t = 0; t <= m; ++t) mc += std::cos(ks * (double(t) / m - 0.5));
        mc /= m + 1;
        EXPECT_NEAR(s[i], f(ccx + h * mc, ccy + j * mc), 2e-5);
      }
  }
}

TEST(RadialBlur, AlphaAndThroughTheDriver) {
  // Transparent samples add to the alpha average only; hidden colours never show.
  const image::Image a = filter_sharpen_noise_test::with_hidden(filter_sharpen_noise_test::random_image(Rect{0, 0, 40, 40}, 4, 6, 0.2f), 0.0f);
  const image::Image b = filter_sharpen_noise_test::with_hidden(filter_sharpen_noise_test::random_image(Rect{0, 0, 40, 40}, 4, 6, 0.2f), 50.0f);
  const KernelContext cx{a.rect, ColorMode::Rgb, true};
  EXPECT_EQ(blur::radial(a, a.rect, cx, RadialMethod::Spin, RadialQuality::Good, 30, 0.3f, 0.6f),
            blur::radial(b, b.rect, cx, RadialMethod::Spin, RadialQuality::Good, 30, 0.3f, 0.6f));
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Surface s = Surface::with_default(f, std::vector<float>{0, 0, 0, 0});
  const image::Image img = filter_sharpen_noise_test::random_image(Rect{0, 0, 300, 280}, 4, 8, 0.0f);
  s.write_region(img.rect, img.samples);
  const FilterParams p = filter_kinds::RadialBlur{20, RadialMethod::Zoom, RadialQuality::Good, 0.4f, 0.6f};
  const auto got = apply(s, p, img.rect, img.rect, nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->read_region(img.rect), blur::radial(img, img.rect, KernelContext{img.rect, ColorMode::Rgb, true},
                                                     RadialMethod::Zoom, RadialQuality::Good, 20, 0.4f, 0.6f));
}

}  // namespace filter_radial_test
}  // namespace brevanto

namespace brevanto {
namespace filter_radial_plan_test {

TEST(RadialPlan, EqualsTheDirectPathBitForBit) {
  const image::Image img = filter_sharpen_noise_test::random_image(Rect{-20, 10, 180, 170}, 4, 13, 0.0f);
  const Rect bounds{-20, 10, 180, 170};
  for (RadialMethod m : {RadialMethod::Spin, RadialMethod::Zoom})
    for (RadialQuality q : {RadialQuality::Draft, RadialQuality::Good, RadialQuality::Best})
      for (bool alpha : {false, true}) {
        SCOPED_TRACE(::testing::Message() << int(m) << " " << int(q) << " " << alpha);
        const Rect tile{0, 20, 150, 160};
        const auto plan = radial::Plan::for_area(bounds, m, q, tile, nullptr, 35, 0.3f, 0.55f);
        ASSERT_TRUE(plan);
        std::vector<float> got(4 * 150 * 140, 0.0f);
        ASSERT_TRUE(plan->dispatch(img, tile, alpha, nullptr, got));
        const auto want = blur::radial(img, tile, KernelContext{bounds, ColorMode::Rgb, alpha}, m, q, 35, 0.3f, 0.55f);
        EXPECT_TRUE(filter_sharpen_noise_test::same_bits(got, want));
      }
  // Sizes: a 1 x 1 area at distance 10, Best, Spin 100: 18 step counts, 189 pairs.
  const auto small = radial::Plan::for_area(Rect{0, 0, 20, 20}, RadialMethod::Spin, RadialQuality::Best,
                                                  Rect{0, 10, 1, 11}, nullptr, 100, 0.525f, 0.525f);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->g, 18u);
  EXPECT_EQ(small->offsets.size(), 189u);
  EXPECT_FALSE(radial::Plan::for_area(bounds, RadialMethod::Spin, RadialQuality::Good, bounds, nullptr, NAN, 0.5f, 0.5f));
  EXPECT_FALSE(radial::Plan::for_area(bounds, RadialMethod::Spin, RadialQuality::Good, bounds, [] { return true; }, 10, 0.5f, 0.5f));
}

TEST(RadialPlan, TheDriverRunsThePlanAndCancelsWhileBuildingIt) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Surface s = Surface::with_default(f, std::vector<float>{0, 0, 0, 0});
  const image::Image img = filter_sharpen_noise_test::random_image(Rect{0, 0, 400, 300}, 4, 2, 0.0f);
  s.write_region(img.rect, img.samples);
  const FilterParams p = filter_kinds::RadialBlur{60, RadialMethod::Spin, RadialQuality::Best, 0.2f, 0.7f};
  const auto got = apply(s, p, img.rect, img.rect, nullptr);
  ASSERT_TRUE(got);
  EXPECT_TRUE(filter_sharpen_noise_test::same_bits(
      got->read_region(img.rect), blur::radial(img, img.rect, KernelContext{img.rect, ColorMode::Rgb, true},
                                               RadialMethod::Spin, RadialQuality::Best, 60, 0.2f, 0.7f)));
  // A stop from the fourth check on: the run ends cancelled, never with a partial result.
  std::atomic<int> calls{0};
  const Interrupt stop_in_plan{[&] { return ++calls > 3; }, nullptr};
  const auto cancelled = apply_in_with(s, p, img.rect, img.rect, nullptr, img.rect, stop_in_plan);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, FilterError::Kind::Cancelled);
}

}  // namespace filter_radial_plan_test
}  // namespace brevanto

namespace brevanto {
namespace filter_sharpen_cost_test {

using filter_sharpen_noise_test::random_image;
using filter_sharpen_noise_test::same_bits;

// The separable convolution as written in its contract, plainly: a padded premultiplied copy
// (zeros outside the image), every row by every tap in order, then every column.
std::vector<float> plain_conv_sep(const image::Image& img, const Rect& t, const std::vector<float>& kx,
                                  const std::vector<float>& ky, bool alpha) {
  const std::size_t c = img.channels, w = std::size_t(t.width()), h = std::size_t(t.height());
  const std::size_t hx = kx.size() / 2, hy = ky.size() / 2, pw = w + 2 * hx, ph = h + 2 * hy;
  const Rect g{t.x0 - std::int32_t(hx), t.y0 - std::int32_t(hy), t.x1 + std::int32_t(hx), t.y1 + std::int32_t(hy)};
  std::vector<float> p = img.crop(g);
  image::premultiply(p, c, alpha);
  std::vector<float> mid(ph * w * c, 0.0f), out(h * w * c, 0.0f);
  for (std::size_t r = 0; r < ph; ++r)
    for (std::size_t k = 0; k < kx.size(); ++k)
      for (std::size_t i = 0; i < w * c; ++i) mid[r * w * c + i] = mid[r * w * c + i] + kx[k] * p[(r * pw + k) * c + i];
  for (std::size_t j = 0; j < h; ++j)
    for (std::size_t k = 0; k < ky.size(); ++k)
      for (std::size_t i = 0; i < w * c; ++i) out[j * w * c + i] = out[j * w * c + i] + ky[k] * mid[(j + k) * w * c + i];
  if (alpha && c > 1)
    for (std::size_t q = 0; q < out.size(); q += c) {
      const float a = out[q + c - 1];
      for (std::size_t k = 0; k + 1 < c; ++k) out[q + k] = a > 1e-7f ? out[q + k] / a : 0.0f;
    }
  return out;
}

// Equal bits, except that a NaN equals any NaN: where a NaN sample meets the NaN of an
// infinite tap times zero, which of the two an addition keeps depends on the order its
// compiler put the operands in (the library and this test need not share one).
bool same_bits_any_nan(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
      return false;
  return true;
}

TEST(ConvSep, SkippingZerosAndRowsOnThePoolChangeNoBit) {
  // Tiles inside, across and far past the image's edges (whole rows and columns of zeros),
  // with NaN, infinity and -0 samples, with and without alpha; an infinite tap turns the
  // skipping off (inf x 0 is NaN).
  image::Image img = random_image(Rect{0, 0, 60, 40}, 4, 21, 0.0f);
  img.samples[4 * (10 * 60 + 10)] = NAN;
  img.samples[4 * (20 * 60 + 30) + 1] = INFINITY;
  img.samples[4 * (5 * 60 + 50) + 2] = -0.0f;
  for (std::size_t q = 3; q < img.samples.size(); q += 4 * 7) img.samples[q] = 0.0f;
  const std::vector<float> k5 = blur::gaussian_kernel(1.5f), k19 = blur::gaussian_kernel(3.0f);
  std::vector<float> odd = k5;
  odd[1] = INFINITY;
  // The odd width leaves a tail of samples past the last eight and a last pixel past the
  // last pair.
  for (const Rect& t : {Rect{8, 8, 40, 30}, Rect{-20, -12, 20, 16}, Rect{50, 30, 90, 70}, Rect{-50, -50, -30, -30},
                        Rect{3, 5, 36, 22}})
    for (bool alpha : {false, true})
      for (const std::vector<float>* k : {&k5, &k19, static_cast<const std::vector<float>*>(&odd)}) {
        SCOPED_TRACE(::testing::Message() << t.x0 << "," << t.y0 << " alpha " << alpha << " taps " << k->size());
        EXPECT_TRUE(same_bits_any_nan(blur::conv_sep(img, t, *k, k19, alpha), plain_conv_sep(img, t, *k, k19, alpha)));
      }
}

TEST(ConvSep, TheStopCheckEndsBothPassesWithinARow) {
  const image::Image img = random_image(Rect{0, 0, 200, 120}, 4, 5, 0.5f);
  const std::vector<float> k = blur::gaussian_kernel(8.0f);
  const Rect t{0, 0, 200, 120};
  std::atomic<int> calls{0};
  ASSERT_TRUE(blur::conv_sep(img, t, k, k, true, [&] { ++calls; return false; }));
  // One check per row of each pass: the grown rows, then the output rows.
  EXPECT_EQ(calls.load(), int(120 + 2 * (k.size() / 2)) + 120);
  const int rows = calls.load();
  for (int at : {1, rows / 3, rows - 1}) {
    std::atomic<int> n{0};
    EXPECT_FALSE(blur::conv_sep(img, t, k, k, true, [&] { return ++n >= at; })) << at;
    // Once a check has answered true no row starts: at most the rows already in flight
    // ask again (one per pool thread).
    EXPECT_LE(n.load(), at + int(parallel::concurrency())) << at;
  }
}

TEST(SharpenCost, LargeRadiiCancelThroughTheDriverAndKeepTheLaw) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Surface s = Surface::with_default(f, std::vector<float>{0, 0, 0, 0});
  const image::Image img = random_image(Rect{0, 0, 300, 200}, 4, 9, 0.2f);
  s.write_region(img.rect, img.samples);
  // Radius 300: 1801 taps, a 901-pixel margin, most of it past this image, so it costs
  // what overlaps the image and gives the law's bits.
  const FilterParams usm = filter_kinds::UnsharpMask{120, 300, 0};
  const auto got = apply(s, usm, img.rect, img.rect, nullptr);
  ASSERT_TRUE(got);
  const Rect grown{-901, -901, 1201, 1101};
  const image::Image wide{s.read_region(grown), grown, 4};
  EXPECT_TRUE(same_bits(got->read_region(img.rect), sharpen::unsharp(wide, img.rect, true, 120, 300, 0)));
  // A stop inside the first tile's blur: Cancelled, for each of the three kinds.
  for (const FilterParams& p : {FilterParams{filter_kinds::UnsharpMask{120, 300, 0}},
                                FilterParams{filter_kinds::SmartSharpen{100, 300, 10}},
                                FilterParams{filter_kinds::HighPass{300}}}) {
    std::atomic<int> n{0};
    const Interrupt stop{[&] { return ++n >= 40; }, {}};
    const auto r = apply_tiled_with(s, p, img.rect, img.rect, nullptr, tile_edge(p, img.rect), std::nullopt, stop);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, FilterError::Kind::Cancelled);
    EXPECT_LE(n.load(), 40 + int(parallel::concurrency()) + 4);
  }
}

}  // namespace filter_sharpen_cost_test
}  // namespace brevanto

namespace brevanto {
namespace filter_reduce_noise_modes_test {

// Every colour mode's row of Reduce Noise (straight channels, or through RGBA and back): a
// flat colour stays that colour, alpha never changes, and noise on a flat colour shrinks.
TEST(ReduceNoise, EveryColourModeKeepsAFlatColourAndSmoothsNoise) {
  for (ColorMode mode : {ColorMode::Grayscale, ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab,
                         ColorMode::Multichannel, ColorMode::Duotone, ColorMode::Indexed}) {
    const PixelFormat f{mode, SampleType::F32, true};
    const std::size_t c = f.channels();
    std::vector<float> px(c);
    from_rgba_into(f, {0.6f, 0.35f, 0.2f, 0.8f}, px);
    const Rect r{0, 0, 24, 20};
    image::Image flat{{}, r, static_cast<std::uint32_t>(c)};
    for (int i = 0; i < 24 * 20; ++i) flat.samples.insert(flat.samples.end(), px.begin(), px.end());
    const auto out = denoise::reduce_noise(flat, r, mode, true, 8, 20, 60, 0, false);
    ASSERT_EQ(out.size(), flat.samples.size()) << static_cast<int>(mode);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], flat.samples[i], 2e-4) << static_cast<int>(mode) << " " << i;
    // Noise: the spread of the first channel falls.
    image::Image noisy = flat;
    std::mt19937 rng(static_cast<unsigned>(mode));
    testing::UniformFloat u(-0.05f, 0.05f);
    for (std::size_t p = 0; p < noisy.samples.size(); p += c) noisy.samples[p] += u(rng);
    const auto smooth = denoise::reduce_noise(noisy, r, mode, true, 10, 0, 0, 0, false);
    const auto spread = [&](const std::vector<float>& s) {
      double m = 0, q = 0;
      for (std::size_t p = 0; p < s.size(); p += c) m += s[p];
      m /= double(s.size() / c);
      for (std::size_t p = 0; p < s.size(); p += c) q += (s[p] - m) * (s[p] - m);
      return std::sqrt(q / double(s.size() / c));
    };
    EXPECT_LT(spread(smooth), spread(noisy.samples)) << static_cast<int>(mode);
    for (std::size_t p = c - 1; p < smooth.size(); p += c) EXPECT_EQ(smooth[p], noisy.samples[p]);
  }
}

}  // namespace filter_reduce_noise_modes_test
}  // namespace brevanto
