// The float image of the filters and the shared pixel routines, at the edges that matter:
// clamped reads, crops half outside, edge modes, bilinear samples with and without alpha
// weighting, un-premultiplying, box passes and the three-box Gaussian, luma.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "algo/filter/blur/radial.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/image_sample.hpp"
#include "base/numeric.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_image_test {

using image::EdgeMode;
using image::Image;

Surface ramp(const Rect& r) {
  Surface s(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  std::vector<float> v;
  for (std::int64_t y = r.y0; y < r.y1; ++y)
    for (std::int64_t x = r.x0; x < r.x1; ++x) v.push_back(float(x) + 100.0f * float(y));
  s.write_region(r, v);
  return s;
}

TEST(FilterImage, ReadClamped) {
  const Surface s = ramp(Rect{0, 0, 20, 20});
  const Rect clip{5, 5, 10, 10};
  // Inside the clip, and missing it entirely, it is a plain read.
  EXPECT_EQ(Image::read_clamped(s, Rect{6, 6, 9, 9}, clip).samples, s.read_region(Rect{6, 6, 9, 9}));
  EXPECT_EQ(Image::read_clamped(s, Rect{12, 12, 15, 15}, clip).samples, s.read_region(Rect{12, 12, 15, 15}));
  // Sticking out: the nearest pixel inside repeats.
  const Image img = Image::read_clamped(s, Rect{3, 8, 7, 12}, clip);
  EXPECT_EQ(img.rect, (Rect{3, 8, 7, 12}));
  EXPECT_EQ(img.channels, 1u);
  EXPECT_EQ(img.samples, (std::vector<float>{805, 805, 805, 806, 905, 905, 905, 906, 905, 905, 905, 906,
                                             905, 905, 905, 906}));
}

TEST(FilterImage, CropAndEdges) {
  const Image img{{1, 2, 3, 4, 5, 6}, Rect{10, 0, 13, 2}, 1};
  EXPECT_EQ(img.crop(Rect{11, 1, 15, 2}), (std::vector<float>{5, 6, 0, 0}));
  EXPECT_TRUE(img.crop(Rect{11, 1, 11, 2}).empty());
  const Rect area = img.rect;
  EXPECT_EQ(img.get_edge(9, 0, 0, EdgeMode::Wrap, area), 3);
  EXPECT_EQ(img.get_edge(9, 0, 0, EdgeMode::Clamp, area), 1);
  EXPECT_EQ(img.get_edge(9, 0, 0, EdgeMode::Zero, area), 0);
  EXPECT_EQ(img.get_edge(14, -1, 0, EdgeMode::Wrap, area), 5);
  EXPECT_EQ(img.get_edge(11, 1, 0, EdgeMode::Zero, Rect{}), 0);
  // Inside the area but outside the image reads 0.
  EXPECT_EQ(img.get_edge(20, 0, 0, EdgeMode::Clamp, Rect{0, 0, 30, 2}), 0);
}

// A crop of every kind of rectangle (the image's own, one it holds, one overlapping an edge,
// one missing it, an empty one) equals the samples read pixel by pixel, 0 outside the image.
TEST(FilterImage, CropsEqualTheirPixels) {
  constexpr std::uint32_t kChannels = 3;
  const Rect own{-4, 7, 13, 19};
  Image img{{}, own, kChannels};
  for (std::size_t i = 0; i < kChannels * img.width() * img.height(); ++i)
    img.samples.push_back(float(i) + 0.25f);
  const Rect cases[] = {own, {-3, 8, 12, 18}, {0, 7, 1, 19}, {-10, 0, 2, 9}, {5, 15, 30, 40}, {20, 20, 25, 22},
                        {2, 10, 2, 12}};
  for (const Rect& r : cases) {
    SCOPED_TRACE(::testing::Message() << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1);
    std::vector<float> want;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x)
        for (std::uint32_t c = 0; c < kChannels; ++c) {
          const std::size_t at = (std::size_t(y - own.y0) * img.width() + std::size_t(x - own.x0)) * kChannels + c;
          want.push_back(own.contains(x, y) ? img.samples[at] : 0.0f);
        }
    EXPECT_EQ(img.crop(r), want);
  }
}

TEST(FilterImage, BilinearSamples) {
  const Image img{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f}, Rect{0, 0, 2, 1}, 4};
  std::vector<float> out(4);
  img.sample(EdgeMode::Clamp, img.rect, false, out, 0.5f, 0.5f);
  EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));
  // Between opaque red and transparent green: pure red at half alpha.
  img.sample(EdgeMode::Clamp, img.rect, true, out, 1.0f, 0.5f);
  EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f, 0.0f, 0.5f}));
  img.sample(EdgeMode::Clamp, img.rect, false, out, 1.0f, 0.5f);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, 0.0f, 0.5f}));
}

// The bilinear sample spelled out from get_edge alone (the four taps in order, zero weights
// skipped, colour alpha-weighted when the flag is set, the last slot taking the total).
std::vector<float> sample_by_get_edge(const Image& img, EdgeMode mode, const Rect& area, bool alpha,
                                      std::size_t slots, float x, float y) {
  std::vector<float> out(slots, 0.0f);
  const float xs = x - 0.5f, ys = y - 0.5f;
  const float fx = xs - std::floor(xs), fy = ys - std::floor(ys);
  const std::int32_t ix = sat_i32(std::floor(xs)), iy = sat_i32(std::floor(ys));
  const std::int32_t ix1 = ix == INT32_MAX ? ix : ix + 1, iy1 = iy == INT32_MAX ? iy : iy + 1;
  const std::int32_t tx[4] = {ix, ix1, ix, ix1}, ty[4] = {iy, iy, iy1, iy1};
  const float tw[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  const std::size_t n = std::min<std::size_t>(slots, img.channels);
  const std::size_t last = img.channels - 1;
  float total = 0.0f;
  for (int t = 0; t < 4; ++t) {
    if (!(tw[t] > 0.0f)) continue;
    if (!alpha) {
      for (std::size_t c = 0; c < n; ++c) out[c] += tw[t] * img.get_edge(tx[t], ty[t], c, mode, area);
      continue;
    }
    const float a = img.get_edge(tx[t], ty[t], last, mode, area);
    for (std::size_t c = 0; c < n && c < last; ++c) out[c] += tw[t] * a * img.get_edge(tx[t], ty[t], c, mode, area);
    total += tw[t] * a;
  }
  if (alpha && slots > 0) {
    if (img.channels > 1 && total > 0.0f)
      for (std::size_t c = 0; c < n && c < last; ++c) out[c] /= total;
    out[slots - 1] = total;
  }
  return out;
}

// Positions inside, across the edges of the area and of the image, and far outside, over
// channel counts, slot counts, edge modes and areas smaller and larger than the image, with
// NaN and infinite samples: the sample agrees with the get_edge formula to the bit.
TEST(FilterImage, BilinearSamplesAgreeWithGetEdgeEverywhere) {
  std::mt19937 rng(29);
  testing::UniformFloat value(-0.5f, 1.5f), pos(-4.0f, 16.0f);
  const Rect image_rect{2, 1, 12, 9};
  const Rect areas[] = {image_rect, Rect{4, 3, 9, 7}, Rect{0, 0, 20, 20}, Rect{}};
  const float specials[] = {NAN, INFINITY, 0.0f, -0.0f};
  for (std::uint32_t channels = 1; channels <= 5; ++channels) {
    Image img{{}, image_rect, channels};
    img.samples.resize(channels * img.width() * img.height());
    for (float& v : img.samples) v = value(rng);
    for (std::size_t i = 0; i < 4; ++i) img.samples[(7 + 13 * i) * channels % img.samples.size()] = specials[i];
    for (const Rect& area : areas)
      for (EdgeMode mode : {EdgeMode::Zero, EdgeMode::Clamp, EdgeMode::Wrap})
        for (bool alpha : {false, true})
          for (std::size_t slots : {std::size_t{1}, std::size_t{channels}, std::size_t{channels + 2}})
            for (int k = 0; k < 60; ++k) {
              const float x = k == 0 ? NAN : k < 4 ? 2.0f + float(k) : pos(rng);
              const float y = k == 1 ? INFINITY : k < 4 ? 1.5f + 0.25f * float(k) : pos(rng);
              std::vector<float> got(slots, 7.0f);
              img.sample(mode, area, alpha, got, x, y);
              const std::vector<float> want = sample_by_get_edge(img, mode, area, alpha, slots, x, y);
              for (std::size_t c = 0; c < slots; ++c)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got[c]), std::bit_cast<std::uint32_t>(want[c]))
                    << "channels " << channels << " slot " << c << " at " << x << ", " << y << " alpha " << alpha;
            }
  }
}

Image random_image(const Rect& r, std::uint32_t channels, std::uint32_t seed, bool specials) {
  std::mt19937 rng(seed);
  testing::UniformFloat value(-0.25f, 1.25f);
  Image img{{}, r, channels};
  img.samples.resize(channels * img.width() * img.height());
  for (float& v : img.samples) v = value(rng);
  if (specials && !img.samples.empty()) {
    const float odd[] = {NAN, INFINITY, -INFINITY, 0.0f, -0.0f};
    for (std::size_t i = 0; i < 5; ++i) img.samples[(3 + 17 * i) % img.samples.size()] = odd[i];
  }
  return img;
}

// Images of one pixel, one row or column and odd sizes, at offsets, with NaN and infinite
// samples: Image::sample agrees with the get_edge formula in every edge mode, and the inline
// sampler answers exactly where the whole window is inside the area and the image, with the
// same bits.
TEST(FilterImage, InsideSamplerAgreesWithGetEdgeOnSmallAndOddImages) {
  const Rect rects[] = {{0, 0, 1, 1}, {5, -3, 6, 4}, {-2, 7, 5, 8}, {-3, -1, 6, 6}, {1, 2, 12, 11}};
  std::mt19937 rng(41);
  testing::UniformFloat pos(-6.0f, 16.0f);
  std::uint32_t seed = 1;
  for (const Rect& r : rects)
    for (std::uint32_t channels = 1; channels <= 5; ++channels) {
      const Image img = random_image(r, channels, seed++, true);
      const Rect areas[] = {r, Rect{r.x0 + 1, r.y0, r.x1 + 3, r.y1 - 1}, Rect{-10, -10, 30, 30}};
      for (const Rect& area : areas)
        for (bool alpha : {false, true})
          for (int k = 0; k < 300; ++k) {
            // Half the positions on the quarter-pixel grid, so windows land exactly on edges.
            const float x = k % 2 ? pos(rng) : std::round(pos(rng) * 4.0f) / 4.0f;
            const float y = k % 2 ? pos(rng) : std::round(pos(rng) * 4.0f) / 4.0f;
            for (EdgeMode mode : {EdgeMode::Zero, EdgeMode::Clamp, EdgeMode::Wrap}) {
              std::vector<float> got(channels, 7.0f);
              img.sample(mode, area, alpha, got, x, y);
              const std::vector<float> want = sample_by_get_edge(img, mode, area, alpha, channels, x, y);
              for (std::size_t c = 0; c < channels; ++c)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got[c]), std::bit_cast<std::uint32_t>(want[c]))
                    << "channels " << channels << " at " << x << ", " << y << " mode " << int(mode);
            }
            const std::int64_t ix = std::int64_t(std::floor(x - 0.5f)), iy = std::int64_t(std::floor(y - 0.5f));
            const Rect in = Rect::intersect(area, r);
            const bool inside = !in.is_empty() && ix >= in.x0 && ix + 1 < in.x1 && iy >= in.y0 && iy + 1 < in.y1;
            std::vector<float> fast(channels, 7.0f);
            bool answered = false;
            switch (channels) {
              case 1: answered = image::InsideSampler<1>(img, area).sample(alpha, x, y, fast.data()); break;
              case 2: answered = image::InsideSampler<2>(img, area).sample(alpha, x, y, fast.data()); break;
              case 3: answered = image::InsideSampler<3>(img, area).sample(alpha, x, y, fast.data()); break;
              case 4: answered = image::InsideSampler<4>(img, area).sample(alpha, x, y, fast.data()); break;
              default: answered = image::InsideSampler<5>(img, area).sample(alpha, x, y, fast.data()); break;
            }
            ASSERT_EQ(answered, inside) << x << ", " << y;
            if (!answered) {
              EXPECT_EQ(fast, std::vector<float>(channels, 7.0f));
              continue;
            }
            const std::vector<float> want = sample_by_get_edge(img, EdgeMode::Zero, area, alpha, channels, x, y);
            for (std::size_t c = 0; c < channels; ++c)
              ASSERT_EQ(std::bit_cast<std::uint32_t>(fast[c]), std::bit_cast<std::uint32_t>(want[c]));
          }
    }
}

// Radial Blur's tile (every channel count, with and without alpha, Spin and Zoom, points
// running off images of odd and tiny sizes) against its definition written out here: the
// generator's points, each sampled by the get_edge formula, averaged, colour weighted by
// the sampled alpha and divided by its mean.
TEST(FilterImage, RadialTilesEqualTheirDefinitionThroughGetEdge) {
  struct Case {
    Rect image, tile;
    std::uint32_t channels;
    RadialMethod method;
    float amount;
  } cases[] = {
      {{-7, 3, 40, 38}, {-7, 3, 40, 38}, 4, RadialMethod::Spin, 40},
      {{-7, 3, 40, 38}, {0, 10, 21, 23}, 3, RadialMethod::Zoom, 60},
      {{0, 0, 1, 1}, {0, 0, 1, 1}, 4, RadialMethod::Spin, 100},
      {{0, 0, 9, 1}, {0, 0, 9, 1}, 2, RadialMethod::Zoom, 100},
      {{2, 2, 13, 30}, {2, 2, 13, 30}, 1, RadialMethod::Spin, 25},
      {{2, 2, 13, 30}, {2, 2, 13, 30}, 5, RadialMethod::Zoom, 35},
      {{1, 1, 16, 12}, {1, 1, 16, 12}, 6, RadialMethod::Spin, 30},
  };
  for (const Case& cs : cases)
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "channels " << cs.channels << " alpha " << alpha);
      const Image img = random_image(cs.image, cs.channels, cs.channels * 7 + 1, false);
      const auto plan = radial::Plan::for_area(cs.image, cs.method, RadialQuality::Good, cs.tile, nullptr, cs.amount,
                                               0.4f, 0.6f);
      ASSERT_TRUE(plan);
      const std::size_t c = cs.channels, n = c * std::size_t(cs.tile.width()) * std::size_t(cs.tile.height());
      std::vector<float> got(n, 0.0f);
      ASSERT_TRUE(plan->dispatch(img, cs.tile, alpha, nullptr, got));
      const blur::RadialGenerator gen = blur::radial_generator(cs.image, cs.method, RadialQuality::Good, cs.amount, 0.4f, 0.6f);
      const bool has_alpha = alpha && c >= 2;
      std::size_t at = 0;
      for (std::int32_t y = cs.tile.y0; y < cs.tile.y1; ++y)
        for (std::int32_t x = cs.tile.x0; x < cs.tile.x1; ++x, at += c) {
          blur::PointList points;
          gen(float(x) + 0.5f, float(y) + 0.5f, points);
          std::vector<float> acc(c, 0.0f);
          for (const auto& [px, py] : points) {
            const std::vector<float> s = sample_by_get_edge(img, EdgeMode::Zero, img.rect, alpha, c, px, py);
            for (std::size_t k = 0; k < c; ++k) acc[k] += has_alpha && k + 1 < c ? s[c - 1] * s[k] : s[k];
          }
          const float inv = 1.0f / float(points.size());
          std::vector<float> want(c);
          for (std::size_t k = 0; k < c; ++k) want[k] = acc[k] * inv;
          if (has_alpha) fxutil::unpremul_px(want, true);
          for (std::size_t k = 0; k < c; ++k)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[at + k]), std::bit_cast<std::uint32_t>(want[k]))
                << "pixel " << x << ", " << y << " channel " << k;
        }
    }
}

TEST(FilterImage, PremultiplyAndBack) {
  std::vector<float> px{0.25f, 0.5f, 0.0f, 0.5f};
  fxutil::unpremul_px(px, true);
  EXPECT_EQ(px, (std::vector<float>{0.5f, 1.0f, 0.0f, 0.5f}));
  std::vector<float> clear{0.25f, 0.5f, 0.0f, 0.0f};
  fxutil::unpremul_px(clear, true);
  EXPECT_EQ(clear, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
  std::vector<float> nan{0.25f, NAN};
  fxutil::unpremul_px(nan, true);
  EXPECT_EQ(nan[0], 0.0f);
  std::vector<float> two{0.5f, 0.5f, 1.0f, 0.25f};
  image::premultiply(two, 2, true);
  EXPECT_EQ(two, (std::vector<float>{0.25f, 0.5f, 0.25f, 0.25f}));
  const Image img{{0.5f, 0.5f}, Rect{0, 0, 1, 1}, 2};
  EXPECT_EQ(fxutil::premul_window(img, Rect{0, 0, 2, 1}, true), (std::vector<float>{0.25f, 0.5f, 0.0f, 0.0f}));
}

TEST(FilterImage, BoxPassesAndThreeBoxGaussian) {
  std::vector<float> row{1, 5, 2, 8, 3};
  std::vector<float> scratch;
  std::vector<float> same = row;
  fxutil::box_rows_n(same, 5, 1, 0, scratch);
  EXPECT_EQ(same, row);
  std::vector<float> flat(3 * 6 * 4, 0.7f);
  fxutil::box_blur_n(flat, 6, 4, 3, 2);
  for (float v : flat) EXPECT_NEAR(v, 0.7f, 1e-6);
  // Against the definition: the edge repeats, the divisor is always 2r + 1.
  std::vector<float> r1 = row;
  fxutil::box_rows_n(r1, 5, 1, 1, scratch);
  EXPECT_NEAR(r1[0], (1 + 1 + 5) / 3.0, 1e-6);
  EXPECT_NEAR(r1[2], (5 + 2 + 8) / 3.0, 1e-6);
  EXPECT_NEAR(r1[4], (8 + 3 + 3) / 3.0, 1e-6);
  // sigma 0.29 does nothing; sigma 0.3 makes all three radii 0, so the first becomes 1.
  std::vector<float> g = row;
  fxutil::gauss_blur_n(g, 5, 1, 1, 0.29f);
  EXPECT_EQ(g, row);
  fxutil::gauss_blur_n(g, 5, 1, 1, 0.3f);
  EXPECT_EQ(g, r1);
  // sigma 1: radii 0, 0, 1 per direction.
  std::vector<float> g1 = row;
  fxutil::gauss_blur_n(g1, 5, 1, 1, 1.0f);
  EXPECT_EQ(g1, r1);
}

TEST(FilterImage, Luma) {
  EXPECT_NEAR(fxutil::luma(ColorMode::Rgb, false, std::vector<float>{1, 1, 1}), 1.0f, 1e-6);
  EXPECT_EQ(fxutil::luma(ColorMode::Lab, true, std::vector<float>{0.4f, 0.5f, 0.5f, 1.0f}), 0.4f);
  EXPECT_NEAR(fxutil::luma(ColorMode::Multichannel, false, std::vector<float>{0, 1, 0}), 0.587f, 1e-6);
}

TEST(FilterImage, AddSamplePremul) {
  const Image img{{1.0f, 1.0f, 0.0f, 0.0f}, Rect{0, 0, 2, 1}, 2};
  std::vector<float> acc(2, 0.0f);
  fxutil::add_sample_premul(img, img.rect, true, acc, 1.0f, 0.5f);
  EXPECT_EQ(acc, (std::vector<float>{0.5f, 0.5f}));
  fxutil::add_sample_premul(img, img.rect, true, acc, NAN, 0.5f);
  EXPECT_EQ(acc, (std::vector<float>{0.5f, 0.5f}));
}

}  // namespace filter_image_test
}  // namespace brevanto
