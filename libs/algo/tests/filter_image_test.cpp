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

#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/image.hpp"
#include "base/numeric.hpp"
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
  std::uniform_real_distribution<float> value(-0.5f, 1.5f), pos(-4.0f, 16.0f);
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
