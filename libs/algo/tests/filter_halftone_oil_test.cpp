// Color Halftone, Mezzotint, Oil Paint and Extrude: each against a numpy transcription on
// 64 x 64 float fixtures, their edge cases, colour hidden under transparent pixels kept out
// of every mean, halos that hold every read (windows sized exactly by the halo, so a read
// past one is an ASan report), and identical results over random tile sizes, on one thread
// and on all, in every mode.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "algo/filter/pixelate/mezzotint_kernel.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "color/convert.hpp"
#include "color/pixel.hpp"
#include "algo/tests/filter_modes.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_halftone_oil_test {

namespace fk = filter_kinds;
namespace fs = std::filesystem;

image::Image random_image(const Rect& r, std::uint32_t c, unsigned seed) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  image::Image img{std::vector<float>(c * static_cast<std::size_t>(r.width()) * r.height()), r, c};
  for (float& v : img.samples) v = u(rng);
  return img;
}

// Smooth ramps with flat patches and hard steps, so dots, flows and thresholds have
// structure to follow.
image::Image patchy_image(const Rect& r, std::uint32_t c, unsigned seed) {
  image::Image img = random_image(r, c, seed);
  for (std::size_t y = 0; y < img.height(); ++y)
    for (std::size_t x = 0; x < img.width(); ++x)
      for (std::size_t k = 0; k < c; ++k) {
        float& v = img.samples[c * (y * img.width() + x) + k];
        if ((x / 8 + y / 8) % 3 == 0) v = 0.25f * static_cast<float>(k % 4);
        else if ((x / 8 + y / 8) % 3 == 1) v = static_cast<float>((x + 2 * y + 9 * k) % 64) / 63.0f;
      }
  return img;
}

std::vector<float> oracle(const std::string& kernel_name, const image::Image& img, bool alpha,
                          const std::vector<std::string>& args) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  {
    std::ofstream f(src, std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.samples.data()), static_cast<std::streamsize>(img.samples.size() * 4));
  }
  std::vector<std::string> argv{kernel_name, src.string(), std::to_string(img.width()), std::to_string(img.height()),
                                std::to_string(img.channels), alpha ? "1" : "0", std::to_string(img.rect.x0),
                                std::to_string(img.rect.y0)};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(dst.string());
  const auto run = testing::python_oracle(BREVANTO_FILTER_HALFTONE_OIL_ORACLE, argv);
  if (run.status != 0) {
    ADD_FAILURE() << "oracle " << kernel_name << " exited " << run.status;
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

bool have_numpy() { return testing::python_has("numpy"); }

const float* px(const std::vector<float>& v, std::size_t c, std::size_t width, std::size_t x, std::size_t y) {
  return v.data() + c * (y * width + x);
}

// ---- numpy transcriptions on 64 x 64 float fixtures ----
// Color Halftone, Mezzotint and Extrude, whose order of operations is fixed, bit for bit;
// Oil Paint within 1e-5 (its light's powers and roots may differ in the last bit).

struct OracleCase {
  const char* name;
  FilterParams params;
  const char* kernel;
  std::vector<std::string> args;
  ColorMode mode;
  std::uint32_t channels;
  bool alpha;
  double tolerance;
  Rect rect = Rect{0, 0, 64, 64};
  Rect bounds = Rect{0, 0, 64, 64};
};

TEST(PixelateOilOracle, EveryKernelEqualsItsTranscription) {
  if (!have_numpy()) GTEST_SKIP() << "numpy is not installed";
  const std::array<float, 4> angles{108, 162, 90, 45};
  const std::vector<OracleCase> cases = {
      {"halftone defaults", fk::ColorHalftone{8, angles}, "halftone", {"0", "8", "108,162,90,45", "0", "0", "64", "64"},
       ColorMode::Rgb, 4, true, 0.0},
      {"halftone small, no alpha", fk::ColorHalftone{4, {15, 75, 0, 45}}, "halftone",
       {"0", "4", "15,75,0,45", "0", "0", "64", "64"}, ColorMode::Rgb, 3, false, 0.0},
      {"halftone below 1 in bounds", fk::ColorHalftone{0.3f, {-30, 200, 360, 45}}, "halftone",
       {"0", "0.3", "-30,200,360,45", "5", "9", "50", "61"}, ColorMode::Rgb, 4, true, 0.0, Rect{0, 0, 64, 64},
       Rect{5, 9, 50, 61}},
      {"halftone CMYK", fk::ColorHalftone{6.5f, angles}, "halftone", {"1", "6.5", "108,162,90,45", "-7", "3", "60", "70"},
       ColorMode::Cmyk, 5, true, 0.0, Rect{-10, 0, 54, 64}, Rect{-7, 3, 60, 70}},
      {"halftone gray", fk::ColorHalftone{11, angles}, "halftone", {"0", "11", "108,162,90,45", "0", "0", "64", "64"},
       ColorMode::Grayscale, 2, true, 0.0},
      {"halftone large dots", fk::ColorHalftone{30, {1, 2, 3, 4}}, "halftone", {"0", "30", "1,2,3,4", "0", "0", "64", "64"},
       ColorMode::Rgb, 3, false, 0.0},
      {"oil defaults", fk::OilPaint{4, 5, 1, 5, true, -60, 1}, "oil", {"0", "4", "5", "1", "5", "1", "-60", "1"},
       ColorMode::Rgb, 4, true, 1e-5},
      {"oil unlit, no alpha", fk::OilPaint{7.5f, 2, 3, 0, false, 0, 0}, "oil", {"0", "7.5", "2", "3", "0", "0", "0", "0"},
       ColorMode::Rgb, 3, false, 1e-5},
      {"oil short strokes, steep light", fk::OilPaint{0.1f, 0, 0.1f, 10, true, 90, 10}, "oil",
       {"0", "0.1", "0", "0.1", "10", "1", "90", "10"}, ColorMode::Rgb, 4, true, 1e-5, Rect{-30, -20, 34, 44},
       Rect{-30, -20, 34, 44}},
      {"oil long strokes", fk::OilPaint{10, 10, 10, 3, true, 170, 4}, "oil", {"0", "10", "10", "10", "3", "1", "170", "4"},
       ColorMode::Rgb, 4, true, 1e-5},
      {"oil CMYK", fk::OilPaint{4, 5, 1, 5, true, -60, 1}, "oil", {"1", "4", "5", "1", "5", "1", "-60", "1"},
       ColorMode::Cmyk, 5, true, 1e-5},
      {"extrude blocks random", fk::Extrude{ExtrudeType::Blocks, 9, 60, false, false, false, 3}, "extrude",
       {"0", "9", "60", "0", "0", "0", "3", "0", "0", "64", "64"}, ColorMode::Rgb, 4, true, 0.0},
      {"extrude blocks level, solid, masked", fk::Extrude{ExtrudeType::Blocks, 10, 200, true, true, true, 0}, "extrude",
       {"0", "10", "200", "1", "1", "1", "0", "3", "2", "61", "63"}, ColorMode::Rgb, 4, true, 0.0, Rect{0, 0, 64, 64},
       Rect{3, 2, 61, 63}},
      {"extrude blocks deep, no alpha", fk::Extrude{ExtrudeType::Blocks, 5.5f, 255, false, false, false, 9}, "extrude",
       {"0", "5.5", "255", "0", "0", "0", "9", "0", "0", "64", "64"}, ColorMode::Rgb, 3, false, 0.0},
      {"extrude pyramids", fk::Extrude{ExtrudeType::Pyramids, 12, 90, false, false, false, 5}, "extrude",
       {"1", "12", "90", "0", "0", "0", "5", "0", "0", "64", "64"}, ColorMode::Rgb, 4, true, 0.0},
      {"extrude pyramids level, masked", fk::Extrude{ExtrudeType::Pyramids, 7, 255, true, false, true, 0}, "extrude",
       {"1", "7", "255", "1", "0", "1", "0", "2", "4", "60", "59"}, ColorMode::Rgb, 3, false, 0.0, Rect{0, 0, 64, 64},
       Rect{2, 4, 60, 59}},
  };
  for (const OracleCase& oc : cases) {
    SCOPED_TRACE(oc.name);
    image::Image img = patchy_image(oc.rect, oc.channels, 11);
    // Some clear pixels, so the alpha-weighted means have hidden colour to ignore.
    if (oc.alpha)
      for (std::size_t p = 0; p < img.samples.size(); p += oc.channels)
        if (p / oc.channels % 11 == 0) img.samples[p + oc.channels - 1] = 0.0f;
    const KernelContext cx{oc.bounds, oc.mode, oc.alpha};
    const std::vector<float> got = kernel(oc.params, img, oc.rect, cx);
    const std::vector<float> want = oracle(oc.kernel, img, oc.alpha, oc.args);
    EXPECT_LE(max_diff(got, want), oc.tolerance);
    EXPECT_NE(got, img.samples) << "the filter changes the fixture";
  }
}

// Mezzotint's thresholds are integer hashes: every pattern equals its transcription bit for
// bit, negative coordinates and other seeds included.
TEST(PixelateOilOracle, MezzotintEqualsItsTranscriptionBitForBit) {
  if (!have_numpy()) GTEST_SKIP() << "numpy is not installed";
  for (int type = 0; type < 10; ++type)
    for (const auto& [rect, seed] : {std::pair{Rect{0, 0, 64, 64}, 0u}, std::pair{Rect{-37, -50, 27, 14}, 4000000000u}}) {
      SCOPED_TRACE("type " + std::to_string(type) + " seed " + std::to_string(seed));
      const bool alpha = type % 2 == 0;
      const image::Image img = patchy_image(rect, alpha ? 4 : 3, 17);
      const fk::Mezzotint m{static_cast<MezzotintType>(type), seed};
      const auto got = kernel(m, img, rect, KernelContext{rect, ColorMode::Rgb, alpha});
      const auto want = oracle("mezzotint", img, alpha, {std::to_string(type), std::to_string(seed)});
      EXPECT_EQ(max_diff(got, want), 0.0);
    }
}

// ---- edge cases ----

TEST(PixelateOilKernels, ColorHalftoneEdgeCases) {
  const Rect r{0, 0, 48, 48};
  const KernelContext rgb{r, ColorMode::Rgb, true};
  const auto flat = [&](std::uint32_t c, float v, float a) {
    image::Image img{std::vector<float>(c * 48 * 48, v), r, c};
    for (std::size_t p = 0; p < img.samples.size(); p += c) img.samples[p + c - 1] = a;
    return img;
  };
  // White stays white; alpha is never changed.
  const image::Image white = flat(4, 1.0f, 0.6f);
  EXPECT_EQ(kernel(fk::ColorHalftone{8, {108, 162, 90, 45}}, white, r, rgb), white.samples);
  // All black at angle 0: every dot has radius R. With a pitch of 7.5 the centre of pixel
  // (7, 7) is the cell corner (c, c), at distance R from the four nearest centres: cover 0.5,
  // mid grey, as is every pixel centred on a cell corner. Pixels at least 0.5 inside a dot
  // are black.
  const image::Image black = flat(4, 0.0f, 1.0f);
  const float R = 7.5f / 1.4142135f, c = R * 1.4142135f;
  const auto b = kernel(fk::ColorHalftone{R, {0, 0, 0, 0}}, black, r, rgb);
  EXPECT_NEAR(px(b, 4, 48, 7, 7)[0], 0.5f, 1e-4);
  EXPECT_NEAR(px(b, 4, 48, 22, 37)[0], 0.5f, 1e-4);
  for (std::size_t y = 0; y < 48; ++y)
    for (std::size_t x = 0; x < 48; ++x) {
      const float* p = px(b, 4, 48, x, y);
      const float u = static_cast<float>(x) + 0.5f, v = static_cast<float>(y) + 0.5f;
      const float cu = (std::floor(u / c) + 0.5f) * c, cv = (std::floor(v / c) + 0.5f) * c;
      if (std::hypot(u - cu, v - cv) <= R - 0.5f) ASSERT_EQ(p[0], 0.0f) << x << "," << y;
      ASSERT_EQ(p[3], 1.0f);
    }
  // In CMYK a channel at 0 stays 0.
  image::Image cmyk{std::vector<float>(5 * 48 * 48, 0.0f), r, 5};
  for (std::size_t p = 0; p < cmyk.samples.size(); p += 5) cmyk.samples[p + 1] = 0.7f, cmyk.samples[p + 4] = 1.0f;
  const auto ck = kernel(fk::ColorHalftone{8, {108, 162, 90, 45}}, cmyk, r, KernelContext{r, ColorMode::Cmyk, true});
  bool inked = false;
  for (std::size_t p = 0; p < ck.size(); p += 5) {
    ASSERT_EQ(ck[p], 0.0f);
    ASSERT_EQ(ck[p + 2], 0.0f);
    ASSERT_EQ(ck[p + 3], 0.0f);
    inked = inked || ck[p + 1] == 1.0f;
  }
  EXPECT_TRUE(inked);
  // Grey 0.5: discs of half the cell's area, radius c sqrt(0.5 / pi); the ink covers about
  // half of a large area.
  const Rect wide{0, 0, 160, 160};
  image::Image grey{std::vector<float>(3 * 160 * 160, 0.5f), wide, 3};
  const auto g = kernel(fk::ColorHalftone{20, {0, 0, 0, 0}}, grey, wide, KernelContext{wide, ColorMode::Rgb, false});
  double ink = 0;
  for (std::size_t p = 0; p < g.size(); p += 3) ink += 1.0 - g[p];
  EXPECT_NEAR(ink / (160.0 * 160.0), 0.5, 0.02);
  // The dot at the first cell centre: black within c sqrt(0.5 / pi) - 0.5, white beyond + 0.5.
  const float gc = 20.0f * 1.4142135f, gr = gc * std::sqrt(0.5f / 3.1415927f);
  for (std::size_t y = 0; y < 2 * static_cast<std::size_t>(gc); ++y)
    for (std::size_t x = 0; x < 2 * static_cast<std::size_t>(gc); ++x) {
      const float cu = (std::floor((static_cast<float>(x) + 0.5f) / gc) + 0.5f) * gc;
      const float cv = (std::floor((static_cast<float>(y) + 0.5f) / gc) + 0.5f) * gc;
      const float dist = std::hypot(static_cast<float>(x) + 0.5f - cu, static_cast<float>(y) + 0.5f - cv);
      const float v = px(g, 3, 160, x, y)[0];
      if (dist < gr - 0.51f) ASSERT_EQ(v, 0.0f) << x << "," << y;
      if (dist > gr + 0.51f) ASSERT_EQ(v, 1.0f) << x << "," << y;
    }
  // maxRadius below 1 (and NaN) acts as 1.
  const image::Image img = random_image(r, 4, 5);
  const auto one = kernel(fk::ColorHalftone{1, {10, 20, 30, 40}}, img, r, rgb);
  EXPECT_EQ(kernel(fk::ColorHalftone{0.2f, {10, 20, 30, 40}}, img, r, rgb), one);
  EXPECT_EQ(kernel(fk::ColorHalftone{NAN, {10, 20, 30, 40}}, img, r, rgb), one);
  // Grayscale uses only the first angle; channels from the fourth on all use the fourth.
  const image::Image gray = random_image(r, 2, 6);
  const KernelContext gcx{r, ColorMode::Grayscale, true};
  EXPECT_EQ(kernel(fk::ColorHalftone{6, {33, 1, 2, 3}}, gray, r, gcx), kernel(fk::ColorHalftone{6, {33, 90, 80, 70}}, gray, r, gcx));
  EXPECT_NE(kernel(fk::ColorHalftone{6, {33, 1, 2, 3}}, gray, r, gcx), kernel(fk::ColorHalftone{6, {34, 1, 2, 3}}, gray, r, gcx));
  image::Image six = random_image(r, 6, 7);
  for (std::size_t p = 0; p < six.samples.size(); p += 6) six.samples[p + 4] = six.samples[p + 3];
  const auto multi = kernel(fk::ColorHalftone{6, {10, 20, 30, 40}}, six, r, KernelContext{r, ColorMode::Multichannel, true});
  for (std::size_t p = 0; p < multi.size(); p += 6) {
    ASSERT_EQ(multi[p + 3], multi[p + 4]);  // the same values under the same (fourth) angle
    ASSERT_EQ(multi[p + 5], six.samples[p + 5]);
  }
  // Lab screens the sRGB form with the first three angles and stores the dots as Lab: the
  // same dots as the sRGB picture's, alpha kept.
  {
    const image::Image rgb_src = random_image(r, 4, 13);
    const PixelFormat labf{ColorMode::Lab, SampleType::F32, true};
    image::Image lab_src{std::vector<float>(), r, 4}, rgb_back{std::vector<float>(), r, 4};
    for (std::size_t p = 0; p < rgb_src.samples.size(); p += 4) {
      const auto l = from_rgba(labf, {rgb_src.samples[p], rgb_src.samples[p + 1], rgb_src.samples[p + 2], rgb_src.samples[p + 3]});
      lab_src.samples.insert(lab_src.samples.end(), l.begin(), l.end());
      const auto back = to_rgba(labf, l);
      rgb_back.samples.insert(rgb_back.samples.end(), back.begin(), back.end());
    }
    const fk::ColorHalftone ht{6, {15, 45, 75, 5}};
    const auto lab_out = kernel(ht, lab_src, r, KernelContext{r, ColorMode::Lab, true});
    const auto rgb_out = kernel(ht, rgb_back, r, KernelContext{r, ColorMode::Rgb, true});
    for (std::size_t p = 0; p < lab_out.size(); p += 4) {
      const auto seen = to_rgba(labf, std::span<const float>(lab_out.data() + p, 4));
      for (std::size_t k = 0; k < 3; ++k) ASSERT_NEAR(seen[k], rgb_out[p + k], 2e-3) << p / 4 << " " << k;
      ASSERT_EQ(lab_out[p + 3], lab_src.samples[p + 3]);
    }
  }
  // The cache of dot radii changes no result: a tile of more than 262,144 cells per channel
  // computes every radius afresh, and equals the same pixels computed in small cached tiles.
  const Rect large{-3, 5, 797, 805};
  const image::Image wide_gray = random_image(large, 1, 12);
  const KernelContext lcx{large, ColorMode::Grayscale, false};
  const fk::ColorHalftone fine{1, {30, 0, 0, 0}};
  const auto uncached = kernel(fine, wide_gray, large, lcx);
  for (std::int32_t ty = large.y0; ty < large.y1; ty += 160)
    for (std::int32_t tx = large.x0; tx < large.x1; tx += 100) {
      const Rect t{tx, ty, tx + 100, ty + 160};
      const auto part = kernel(fine, wide_gray, t, lcx);
      for (std::int32_t y = t.y0; y < t.y1; ++y)
        for (std::int32_t x = t.x0; x < t.x1; ++x)
          ASSERT_EQ(part[static_cast<std::size_t>((y - t.y0) * 100 + (x - t.x0))],
                    uncached[static_cast<std::size_t>((y - large.y0) * 800 + (x - large.x0))]) << x << "," << y;
    }
  // A valid window that is empty (bounds away from the source) leaves the tile as it is.
  EXPECT_EQ(kernel(fk::ColorHalftone{8, {1, 2, 3, 4}}, img, r, KernelContext{Rect{100, 100, 120, 120}, ColorMode::Rgb, true}),
            img.samples);
}

TEST(PixelateOilKernels, MezzotintEdgeCases) {
  using pixelate::mezzo_threshold;
  // The comparison is strictly greater: a value of exactly the threshold becomes 0; 1 always
  // becomes 1 and 0 always 0.
  const Rect r{-5, -7, 11, 9};
  for (int type = 0; type < 10; ++type) {
    const auto t = static_cast<MezzotintType>(type);
    image::Image img{std::vector<float>(16 * 16 * 4), r, 4};
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        float* p = img.samples.data() + 4 * (static_cast<std::size_t>(y - r.y0) * 16 + static_cast<std::size_t>(x - r.x0));
        p[0] = mezzo_threshold(t, x, y, 0, 3);
        p[1] = 1.0f;
        p[2] = 0.0f;
        p[3] = 0.5f;
      }
    const auto out = kernel(fk::Mezzotint{t, 3}, img, r, KernelContext{r, ColorMode::Rgb, true});
    for (std::size_t p = 0; p < out.size(); p += 4) {
      ASSERT_EQ(out[p], 0.0f) << type;
      ASSERT_EQ(out[p + 1], 1.0f) << type;
      ASSERT_EQ(out[p + 2], 0.0f) << type;
      ASSERT_EQ(out[p + 3], 0.5f) << type;  // alpha never thresholded
    }
    for (std::int32_t y = -40; y < 40; y += 3)
      for (std::int32_t x = -40; x < 40; x += 5) {
        const float v = mezzo_threshold(t, x, y, 2, 9);
        ASSERT_TRUE(v >= 0.0f && v < 1.0f);
      }
  }
  // mediumDots: the 2 x 2 blocks aligned at even coordinates, -1 and -2 sharing one;
  // coarseDots: 3 x 3 blocks by floor division, -1, -2, -3 sharing one and 0, 1, 2 another.
  const auto same = [](MezzotintType t, std::int32_t x0, std::int32_t x1, std::int32_t y) {
    return mezzo_threshold(t, x0, y, 0, 1) == mezzo_threshold(t, x1, y, 0, 1) &&
           mezzo_threshold(t, y, x0, 0, 1) == mezzo_threshold(t, y, x1, 0, 1);
  };
  EXPECT_TRUE(same(MezzotintType::MediumDots, -1, -2, 5));
  EXPECT_TRUE(same(MezzotintType::MediumDots, 4, 5, -3));
  EXPECT_FALSE(same(MezzotintType::MediumDots, -1, 0, 5));
  EXPECT_TRUE(same(MezzotintType::CoarseDots, -1, -3, 7));
  EXPECT_TRUE(same(MezzotintType::CoarseDots, 0, 2, 7));
  EXPECT_FALSE(same(MezzotintType::CoarseDots, -1, 0, 7));
  EXPECT_FALSE(same(MezzotintType::CoarseDots, 2, 3, 7));
  // Lines are runs along a row: each row has runs of exactly L equal thresholds (but the
  // first and last); strokes run along the diagonals of constant x - y.
  for (const auto& [t, L] : {std::pair{MezzotintType::ShortLines, 6}, std::pair{MezzotintType::MediumLines, 14},
                             std::pair{MezzotintType::LongLines, 32}}) {
    std::int32_t run = 1, longest = 0;
    for (std::int32_t x = -100; x < 100; ++x) {
      run = mezzo_threshold(t, x + 1, 3, 0, 2) == mezzo_threshold(t, x, 3, 0, 2) ? run + 1 : 1;
      longest = std::max(longest, run);
    }
    EXPECT_EQ(longest, L);
  }
  EXPECT_EQ(mezzo_threshold(MezzotintType::LongStrokes, 10, 4, 1, 2), mezzo_threshold(MezzotintType::LongStrokes, 11, 5, 1, 2));
  // A new seed changes every pattern; the same seed repeats it.
  const Rect wide{-20, -20, 60, 60};
  const image::Image img = random_image(wide, 3, 8);
  const KernelContext cx{wide, ColorMode::Rgb, false};
  for (int type = 0; type < 10; ++type) {
    const auto t = static_cast<MezzotintType>(type);
    EXPECT_NE(kernel(fk::Mezzotint{t, 1}, img, wide, cx), kernel(fk::Mezzotint{t, 2}, img, wide, cx)) << type;
    EXPECT_EQ(kernel(fk::Mezzotint{t, 1}, img, wide, cx), kernel(fk::Mezzotint{t, 1}, img, wide, cx)) << type;
  }
  // Lab: a mid-grey pixel becomes one of the eight sRGB corners, stored as Lab.
  std::set<std::vector<float>> corners;
  for (int k = 0; k < 8; ++k) {
    const auto lab = srgb_to_lab(static_cast<float>(k & 1), static_cast<float>((k >> 1) & 1), static_cast<float>((k >> 2) & 1));
    corners.insert({lab[0] / 100.0f, (lab[1] + 128.0f) / 255.0f, (lab[2] + 128.0f) / 255.0f});
  }
  const PixelFormat labf{ColorMode::Lab, SampleType::F32, true};
  const std::vector<float> grey_lab = from_rgba(labf, {0.5f, 0.5f, 0.5f, 0.7f});
  image::Image labimg{std::vector<float>(), wide, 4};
  for (std::size_t i = 0; i < 80 * 80; ++i) labimg.samples.insert(labimg.samples.end(), grey_lab.begin(), grey_lab.end());
  const auto lo = kernel(fk::Mezzotint{MezzotintType::FineDots, 5}, labimg, wide, KernelContext{wide, ColorMode::Lab, true});
  std::set<std::vector<float>> seen;
  for (std::size_t p = 0; p < lo.size(); p += 4) {
    const std::vector<float> v(lo.begin() + static_cast<std::ptrdiff_t>(p), lo.begin() + static_cast<std::ptrdiff_t>(p) + 3);
    ASSERT_TRUE(corners.contains(v));
    ASSERT_EQ(lo[p + 3], grey_lab[3]);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 8u);
  // A layout of only an alpha channel is left as it is.
  const image::Image mask{{0.1f, 0.9f, 0.3f, 0.2f}, Rect{0, 0, 2, 2}, 1};
  EXPECT_EQ(kernel(fk::Mezzotint{MezzotintType::FineDots, 0}, mask, mask.rect, KernelContext{mask.rect, ColorMode::Grayscale, true}),
            mask.samples);
}

TEST(PixelateOilKernels, OilPaintEdgeCases) {
  const Rect r{0, 0, 70, 60};
  const Rect inner{25, 25, 45, 35};
  image::Image flat{std::vector<float>(4 * 70 * 60, 0.4f), r, 4};
  for (std::size_t p = 0; p < flat.samples.size(); p += 4) flat.samples[p + 1] = 0.7f, flat.samples[p + 3] = 1.0f;
  const KernelContext cx{r, ColorMode::Rgb, true};
  // A flat image: the smear leaves the colour as it was; unlit, nothing changes.
  const auto unlit = kernel(fk::OilPaint{4, 5, 1, 5, false, -60, 1}, flat, inner, cx);
  const auto want = flat.crop(inner);
  EXPECT_LE(max_diff(unlit, want), 1e-6);
  // Lit, the bristles raise a fine fixed texture, the same in every run.
  const auto lit = kernel(fk::OilPaint{4, 5, 1, 5, true, -60, 1}, flat, inner, cx);
  EXPECT_GT(max_diff(lit, want), 1e-3);
  EXPECT_EQ(lit, kernel(fk::OilPaint{4, 5, 1, 5, true, -60, 1}, flat, inner, cx));
  // bristleDetail 0 with lighting on a flat image: H is flat, df = 1, s = 0.
  EXPECT_LE(max_diff(kernel(fk::OilPaint{4, 5, 1, 0, true, -60, 1}, flat, inner, cx), want), 1e-6);
  // shine 0 removes the specular term: never brighter than the diffuse-only light allows;
  // more shine only adds.
  const auto dull = kernel(fk::OilPaint{4, 5, 1, 10, true, 30, 0}, flat, inner, cx);
  const auto shiny = kernel(fk::OilPaint{4, 5, 1, 10, true, 30, 10}, flat, inner, cx);
  bool brighter = false;
  for (std::size_t p = 0; p < dull.size(); p += 4) {
    ASSERT_GE(shiny[p], dull[p]);
    brighter = brighter || shiny[p] > dull[p];
  }
  EXPECT_TRUE(brighter);
  // Angle 0 lights from the right: a ramp rising to the right (its relief facing left) is
  // darker than under a light from the left (180).
  image::Image ramp = flat;
  for (std::size_t y = 0; y < 60; ++y)
    for (std::size_t x = 0; x < 70; ++x)
      for (std::size_t k = 0; k < 3; ++k) ramp.samples[4 * (y * 70 + x) + k] = static_cast<float>(x) / 69.0f;
  const auto right = kernel(fk::OilPaint{4, 0, 1, 0, true, 0, 0}, ramp, inner, cx);
  const auto left = kernel(fk::OilPaint{4, 0, 1, 0, true, 180, 0}, ramp, inner, cx);
  const auto top = kernel(fk::OilPaint{4, 0, 1, 0, true, 90, 0}, ramp, inner, cx);
  for (std::size_t p = 0; p < right.size(); p += 4) {
    ASSERT_GT(left[p], right[p]);
    ASSERT_GT(top[p], right[p]);  // a light from above meets the relief side on
    ASSERT_LT(top[p], left[p]);
  }
  // Whole turns of the light's angle change nothing; a non-finite angle lights from the right
  // (0) rather than turning every lit colour into NaN.
  EXPECT_EQ(kernel(fk::OilPaint{4, 0, 1, 5, true, 420, 3}, ramp, inner, cx),
            kernel(fk::OilPaint{4, 0, 1, 5, true, 60, 3}, ramp, inner, cx));
  for (const float angle : {NAN, INFINITY, -INFINITY})
    EXPECT_EQ(kernel(fk::OilPaint{4, 0, 1, 5, true, angle, 3}, ramp, inner, cx),
              kernel(fk::OilPaint{4, 0, 1, 5, true, 0, 3}, ramp, inner, cx));
  // stylization 0.1: L = 1.7, one step of 1 each way; the stroke reaches one pixel.
  image::Image dot = flat;
  dot.samples[4 * (30 * 70 + 35)] = 1.0f;
  const auto s01 = kernel(fk::OilPaint{0.1f, 0, 0.1f, 0, false, 0, 0}, dot, r, cx);
  for (std::size_t y = 0; y < 60; ++y)
    for (std::size_t x = 0; x < 70; ++x)
      if (std::abs(static_cast<int>(x) - 35) > 1 || std::abs(static_cast<int>(y) - 30) > 1)
        ASSERT_NEAR(px(s01, 4, 70, x, y)[0], 0.4f, 1e-6) << x << "," << y;
  EXPECT_GT(px(s01, 4, 70, 35, 30)[0], 0.4f);
  // A fully transparent area keeps alpha 0 and gets colour 0.
  image::Image clear{std::vector<float>(4 * 70 * 60, 0.8f), r, 4};
  for (std::size_t p = 0; p < clear.samples.size(); p += 4) clear.samples[p + 3] = 0.0f;
  for (const bool lighting : {false, true}) {
    const auto o = kernel(fk::OilPaint{4, 5, 1, 5, lighting, -60, 1}, clear, inner, cx);
    for (const float v : o) ASSERT_EQ(v, 0.0f);
  }
  // Lighting in CMYK brightens by removing ink: the relief factors act on 1 - v.
  image::Image ink{std::vector<float>(5 * 70 * 60), r, 5};
  image::Image paper{std::vector<float>(4 * 70 * 60), r, 4};
  const image::Image rnd = random_image(r, 4, 9);
  for (std::size_t i = 0; i < 70 * 60; ++i) {
    for (std::size_t k = 0; k < 3; ++k) paper.samples[4 * i + k] = rnd.samples[4 * i + k], ink.samples[5 * i + k] = 1.0f - rnd.samples[4 * i + k];
    ink.samples[5 * i + 3] = 1.0f - rnd.samples[4 * i + 3];
    paper.samples[4 * i + 3] = ink.samples[5 * i + 4] = 1.0f;
  }
  // The same picture as ink (C, M, Y and a fourth ink channel) and as paper: with the
  // brightness of the three first channels matching, the lit inks are 1 - the lit paper.
  image::Image ink3{std::vector<float>(4 * 70 * 60), r, 4};
  for (std::size_t i = 0; i < 70 * 60; ++i) {
    for (std::size_t k = 0; k < 3; ++k) ink3.samples[4 * i + k] = 1.0f - rnd.samples[4 * i + k];
    ink3.samples[4 * i + 3] = 1.0f;
  }
  const auto lit_paper = kernel(fk::OilPaint{4, 5, 1, 5, true, -60, 1}, paper, inner, cx);
  const auto lit_ink = kernel(fk::OilPaint{4, 5, 1, 5, true, -60, 1}, ink3, inner, KernelContext{r, ColorMode::Cmyk, true});
  for (std::size_t p = 0; p < lit_paper.size(); p += 4)
    for (std::size_t k = 0; k < 3; ++k) ASSERT_NEAR(lit_ink[p + k], 1.0f - lit_paper[p + k], 1e-5);
  // Lab lights only lightness.
  const image::Image lab = random_image(r, 4, 10);
  const KernelContext lcx{r, ColorMode::Lab, true};
  const auto lab_lit = kernel(fk::OilPaint{4, 5, 1, 5, true, -60, 1}, lab, inner, lcx);
  const auto lab_unlit = kernel(fk::OilPaint{4, 5, 1, 5, false, -60, 1}, lab, inner, lcx);
  bool changed = false;
  for (std::size_t p = 0; p < lab_lit.size(); p += 4) {
    changed = changed || lab_lit[p] != lab_unlit[p];
    ASSERT_EQ(lab_lit[p + 1], lab_unlit[p + 1]);
    ASSERT_EQ(lab_lit[p + 2], lab_unlit[p + 2]);
    ASSERT_EQ(lab_lit[p + 3], lab.samples[4 * ((inner.y0 + p / 4 / 20) * 70 + inner.x0 + p / 4 % 20) + 3]);
  }
  EXPECT_TRUE(changed);
}

// The result as it shows: the colour of pixels left fully transparent cleared.
std::vector<float> visible(std::vector<float> v, std::size_t c) {
  for (std::size_t p = 0; p + c <= v.size(); p += c)
    if (v[p + c - 1] == 0.0f) std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(p), c - 1, 0.0f);
  return v;
}

// Colour under fully transparent pixels never reaches a visible pixel: Oil Paint smears
// premultiplied colour, Color Halftone sizes its dots by an area mean of its samples.
TEST(PixelateOilKernels, HiddenColourUnderTransparentPixelsDoesNotLeak) {
  const Rect r{0, 0, 60, 60};
  image::Image a = random_image(r, 4, 21), b = a;
  for (std::size_t p = 0; p < a.samples.size(); p += 4)
    if ((p / 4) % 5 == 0 || (p / 4) / 60 < 9) {
      a.samples[p + 3] = b.samples[p + 3] = 0.0f;
      b.samples[p] = 1.0f - a.samples[p];
      b.samples[p + 1] = 0.0f;
      b.samples[p + 2] = 1.0f;
    }
  const KernelContext cx{r, ColorMode::Rgb, true};
  for (const FilterParams& p : {FilterParams{fk::OilPaint{4, 5, 1, 5, true, -60, 1}},
                                FilterParams{fk::OilPaint{9, 0, 3, 0, false, 0, 0}},
                                FilterParams{fk::ColorHalftone{8, {108, 162, 90, 45}}},
                                FilterParams{fk::ColorHalftone{4, {0, 45, 90, 0}}}}) {
    EXPECT_EQ(visible(kernel(p, a, r, cx), 4), visible(kernel(p, b, r, cx), 4)) << p.label();
    // Without the flag the hidden channels are colour like any other, and they show.
    EXPECT_NE(kernel(p, a, r, KernelContext{r, ColorMode::Rgb, false}),
              kernel(p, b, r, KernelContext{r, ColorMode::Rgb, false})) << p.label();
  }
}

// ---- halos and tiling ----

const std::vector<FilterParams>& kinds() {
  static const std::vector<FilterParams> all = {
      fk::ColorHalftone{8, {108, 162, 90, 45}}, fk::ColorHalftone{4, {-30, 0, 300, 7}},
      fk::ColorHalftone{17.5f, {1, 2, 3, 4}}, fk::Mezzotint{MezzotintType::GrainyDots, 3},
      fk::Mezzotint{MezzotintType::LongLines, 0}, fk::Mezzotint{MezzotintType::MediumStrokes, 77},
      fk::OilPaint{4, 5, 1, 5, true, -60, 1}, fk::OilPaint{10, 10, 10, 10, true, 120, 10},
      fk::OilPaint{0.1f, 0, 0.1f, 2, false, 0, 0}};
  return all;
}

// A tile computed from a window of exactly the tile grown by the halo equals the tile
// computed from the whole image: the halo holds every read, and a read past the exact window
// is outside its samples (an ASan report).
TEST(PixelateOilKernels, HalosHoldEveryRead) {
  const Rect whole{-20, -10, 130, 120};
  const image::Image img = patchy_image(whole, 4, 31);
  const KernelContext cx{Rect{-18, -9, 128, 117}, ColorMode::Rgb, true};
  for (const FilterParams& p : kinds()) {
    const Halo h = descriptor_of(p.kind()).halo(p);
    ASSERT_FALSE(h.whole);
    for (const Rect tile : {Rect{20, 25, 53, 50}, Rect{-20, -10, 5, 3}, Rect{80, 90, 130, 120}}) {
      const auto m = static_cast<std::int32_t>(h.margin);
      const Rect grown = Rect::intersect(Rect{tile.x0 - m, tile.y0 - m, tile.x1 + m, tile.y1 + m}, whole);
      const image::Image window{img.crop(grown), grown, 4};
      EXPECT_EQ(kernel(p, window, tile, cx), kernel(p, img, tile, cx)) << p.label();
    }
  }
  // The halos are the formulas: Color Halftone ceil(3 maxRadius) + 1, Mezzotint 0, Oil Paint
  // ceil(2 S + 1.5 + 3 (0.6 C + 0.8) + 7.5 + 4) + 1 with S and C limited to 0.1..10.
  EXPECT_EQ(descriptor_of(FilterKind::ColorHalftone).halo(fk::ColorHalftone{8, {}}).margin, 25u);
  EXPECT_EQ(descriptor_of(FilterKind::ColorHalftone).halo(fk::ColorHalftone{4.1f, {}}).margin, 14u);
  EXPECT_EQ(descriptor_of(FilterKind::Mezzotint).halo(fk::Mezzotint{}).margin, 0u);
  EXPECT_EQ(descriptor_of(FilterKind::OilPaint).halo(fk::OilPaint{4, 5, 1, 5, true, -60, 1}).margin, 27u);
  EXPECT_EQ(descriptor_of(FilterKind::OilPaint).halo(fk::OilPaint{40, 5, 0, 5, true, -60, 1}).margin, 37u);
  // Extrude: ceil(3 clamp(size, 2, 255) + 0.25 clamp(depth, 2, 255) + 1) + 1, the depth
  // limited from 2 as the size is.
  struct ExtrudeHalo {
    float size, depth;
    std::uint32_t margin;
  };
  const ExtrudeHalo extrude_halos[] = {
      {30, 30, 100}, {30, 2, 93}, {30, 1, 93}, {30, 0, 93}, {30, -50, 93}, {30, 6, 94},
      {30, 7, 94},   {30, 255, 156}, {30, 1000, 156}, {0, 0, 9}, {1, 1, 9}, {2, 2, 9},
  };
  for (const ExtrudeHalo& e : extrude_halos)
    EXPECT_EQ(descriptor_of(FilterKind::Extrude)
                  .halo(fk::Extrude{ExtrudeType::Blocks, e.size, e.depth, false, false, false, 0})
                  .margin,
              e.margin)
        << e.size << " " << e.depth;
}

using filter_modes::kModes;
using filter_modes::Mode;
using filter_modes::surface_of;

// Every kernel in every mode: the whole-area result equals runs over random tile sizes and
// on one thread, bit for bit, and a repeated run agrees.
TEST(PixelateOilKernels, TilesAndThreadsAgreeInEveryMode) {
  const Rect area{0, 0, 150, 110};
  const Rect bounds{3, 2, 147, 109};
  std::mt19937 rng(41);
  std::uniform_int_distribution<std::int32_t> edge(16, 2048);
  // Under a reduced BREVANTO_TEST_SCALE each mode runs a share of the cases, shifted from
  // mode to mode so that every case still runs in some mode, one with alpha among them.
  for (std::size_t mi = 0; mi < std::size(kModes); ++mi) {
    const Mode& mode = kModes[mi];
    const Surface src = surface_of(mode.format, area, 51);
    for (std::size_t ci = 0; ci < kinds().size(); ++ci) {
      if (!testing::keep_case(ci, mi)) continue;
      const FilterParams& p = kinds()[ci];
      SCOPED_TRACE(std::string(mode.name) + " " + std::string(p.label()));
      const auto whole = apply_tiled(src, p, area, bounds, nullptr, 4096, std::nullopt);
      ASSERT_TRUE(whole) << whole.error().message();
      const std::vector<float> want = whole->read_region(area);
      EXPECT_NE(want, src.read_region(area)) << "the filter changes the fixture";
      const auto again = apply(src, p, area, bounds, nullptr);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->read_region(area), want);
      for (int run = 0; run < 2; ++run) {
        const std::int32_t t = run == 0 ? 16 + static_cast<std::int32_t>(rng() % 48) : edge(rng);
        const auto tiled = apply_tiled(src, p, area, bounds, nullptr, t, std::nullopt);
        ASSERT_TRUE(tiled);
        EXPECT_EQ(tiled->read_region(area), want) << "tile " << t;
      }
      tbb::task_arena single(1);
      single.execute([&] {
        const auto one = apply_tiled(src, p, area, bounds, nullptr, 32, std::nullopt);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->read_region(area), want);
      });
    }
  }
}

}  // namespace filter_halftone_oil_test
}  // namespace brevanto
