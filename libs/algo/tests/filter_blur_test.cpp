// Gaussian and Box blur: the planner's widths, the sampled kernel, the separable
// convolution's edges, the box engine's strips and stopping, and the results against
// independent oracles: vips gaussblur with the same taps (and premultiply/unpremultiply
// for variable alpha) through the driver on float, 8-bit and 16-bit surfaces; scipy
// uniform_filter passes for the box route, over the image with its edge repeated once by
// the total reach (the engine repeats the edge once, before the first pass, not before
// each pass); uniform_filter with zero fill for small Box radii; and vips's true Gaussian
// on a step edge for the accuracy of the box route.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <span>
#include <vector>

#include "algo/filter/blur/box.hpp"
#include "algo/filter/blur/gaussian.hpp"
#include "algo/filter/core/driver.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_blur_test {

namespace fs = std::filesystem;
namespace fk = filter_kinds;
using blur::box_widths;
using Widths = std::vector<std::uint32_t>;

constexpr const char* kPython = "/usr/bin/python3";

TEST(BoxWidths, WorkedLists) {
  EXPECT_EQ(box_widths(FilterKind::GaussianBlur, std::nextafter(4.0f, 5.0f)), (Widths{7, 9, 9}));
  EXPECT_EQ(box_widths(FilterKind::GaussianBlur, 4.5f), (Widths{9, 9, 9}));
  EXPECT_EQ(box_widths(FilterKind::GaussianBlur, 5.0f), (Widths{9, 9, 11}));
  EXPECT_EQ(box_widths(FilterKind::GaussianBlur, 6.0f), (Widths{11, 11, 13}));
  EXPECT_EQ(box_widths(FilterKind::GaussianBlur, 10.0f), (Widths{19, 19, 21}));
  EXPECT_EQ(box_widths(FilterKind::GaussianBlur, 100.0f), (Widths{199, 199, 201}));
  EXPECT_EQ(box_widths(FilterKind::GaussianBlur, 4.0f), std::nullopt);
  EXPECT_EQ(box_widths(FilterKind::GaussianBlur, NAN), std::nullopt);
  EXPECT_EQ(box_widths(FilterKind::BoxBlur, 4.4f), std::nullopt);
  EXPECT_EQ(box_widths(FilterKind::BoxBlur, 4.5f), (Widths{11}));
  EXPECT_EQ(box_widths(FilterKind::BoxBlur, -7.0f), std::nullopt);
  EXPECT_EQ(box_widths(FilterKind::BoxBlur, NAN), std::nullopt);
  EXPECT_EQ(box_widths(FilterKind::HighPass, 50.0f), std::nullopt);
}

TEST(GaussianKernel, TapsAndNormalisation) {
  const auto k4 = blur::gaussian_kernel(4.0f);
  ASSERT_EQ(k4.size(), 25u);
  double sum = 0;
  for (float t : k4) sum += t;
  EXPECT_NEAR(sum, 1.0, 1e-6);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(k4[i], k4[24 - i]);
  // Against the formula in double precision.
  double norm = 0;
  for (int i = -12; i <= 12; ++i) norm += std::exp(-(i * i) / 32.0);
  for (int i = -12; i <= 12; ++i) EXPECT_NEAR(k4[i + 12], std::exp(-(i * i) / 32.0) / norm, 1e-7);
  EXPECT_EQ(blur::gaussian_kernel(1.0f).size(), 7u);
  EXPECT_EQ(blur::gaussian_kernel(0.05f), (std::vector<float>{0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(blur::gaussian_kernel(0.04f), (std::vector<float>{1.0f}));
  EXPECT_EQ(blur::gaussian_kernel(NAN), (std::vector<float>{1.0f}));
}

image::Image random_image(Rect r, std::uint32_t c, unsigned seed, float alpha_lo = 1.0f) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f), a(alpha_lo, 1.0f);
  image::Image img{{}, r, c};
  for (std::int64_t i = 0; i < r.width() * r.height(); ++i)
    for (std::uint32_t k = 0; k < c; ++k) img.samples.push_back(k + 1 == c && c > 1 ? a(rng) : u(rng));
  return img;
}

TEST(ConvSep, EdgesAndAlpha) {
  // A tiny radius is the identity, except colour under alpha <= 1e-7.
  image::Image img{{0.3f, 0.6f, 0.5f, 0.0f, 0.9f, 0.2f, 0.8f, 1e-8f}, Rect{5, 5, 7, 6}, 4};
  EXPECT_EQ(blur::gaussian(img, img.rect, false, 0.01f), img.samples);
  EXPECT_EQ(blur::gaussian(img, img.rect, true, 0.01f),
            (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1e-8f}));
  // A uniform opaque image darkens toward the zeros outside it without the flag and keeps
  // its colour with it (the alpha falls instead).
  image::Image flat{std::vector<float>(4 * 20 * 20), Rect{0, 0, 20, 20}, 4};
  for (std::size_t i = 0; i < flat.samples.size(); i += 4) {
    flat.samples[i] = 0.5f, flat.samples[i + 1] = 0.25f, flat.samples[i + 2] = 1.0f;
    flat.samples[i + 3] = 1.0f;
  }
  const auto plain = blur::gaussian(flat, Rect{0, 0, 20, 20}, false, 2.0f);
  const auto kept = blur::gaussian(flat, Rect{0, 0, 20, 20}, true, 2.0f);
  EXPECT_LT(plain[0], 0.4f);
  EXPECT_LT(kept[3], 0.9f);
  EXPECT_NEAR(kept[0], 0.5f, 1e-6);
  EXPECT_NEAR(kept[1], 0.25f, 1e-6);
  // The centre is untouched by the edge.
  const std::size_t mid = (10 * 20 + 10) * 4;
  EXPECT_NEAR(plain[mid], 0.5f, 1e-6);
  // One channel with the flag is plain coverage.
  image::Image grey{{0.0f, 1.0f, 0.0f}, Rect{0, 0, 3, 1}, 1};
  EXPECT_EQ(blur::gaussian(grey, grey.rect, true, 1.0f), blur::gaussian(grey, grey.rect, false, 1.0f));
}

TEST(BoxEngine, StripsOnMultiplesOf64) {
  const image::Image img = random_image(Rect{-200, 0, 400, 10}, 2, 3);
  auto reader = [&](const Rect& row, std::vector<float>& out) { out = img.crop(row); };
  const Widths w{11};
  auto strips = blur::box_blur(img.rect, reader, Rect{100, 2, 300, 8}, 2, false, w, interrupt::never());
  ASSERT_TRUE(strips);
  std::vector<std::pair<int, int>> xs;
  for (const auto& s : strips->strips) xs.emplace_back(s.rect.x0, s.rect.x1);
  EXPECT_EQ(xs, (std::vector<std::pair<int, int>>{{100, 128}, {128, 192}, {192, 256}, {256, 300}}));
  strips = blur::box_blur(img.rect, reader, Rect{-70, 2, 10, 8}, 2, false, w, interrupt::never());
  ASSERT_TRUE(strips);
  xs.clear();
  for (const auto& s : strips->strips) xs.emplace_back(s.rect.x0, s.rect.x1);
  EXPECT_EQ(xs, (std::vector<std::pair<int, int>>{{-70, -64}, {-64, 0}, {0, 10}}));
  // A target that the grown reach does not bring to the bounds reads nothing: zeros.
  bool read = false;
  auto spy = [&](const Rect&, std::vector<float>& out) { read = true, out.clear(); };
  strips = blur::box_blur(Rect{0, 0, 10, 10}, spy, Rect{1000, 0, 1010, 5}, 2, false, w, interrupt::never());
  ASSERT_TRUE(strips);
  EXPECT_FALSE(read);
  ASSERT_EQ(strips->strips.size(), 1u);
  const std::span<const float> zeros = strips->strips[0].samples;
  EXPECT_EQ(std::vector<float>(zeros.begin(), zeros.end()), std::vector<float>(2 * 10 * 5, 0.0f));
}

TEST(BoxEngine, UniformStaysUniformAndStopsWhenAsked) {
  image::Image flat{std::vector<float>(3 * 50 * 40, 0.375f), Rect{0, 0, 50, 40}, 3};
  const Widths w{9, 9, 11};
  const auto out = blur::box_passes(flat, flat.rect, false, w);
  for (float v : out) ASSERT_NEAR(v, 0.375f, 1e-6);
  // A check that turns true part way: nothing comes back, even if every strip finished
  // (40 row checks, one strip check, then the final one: call 41).
  for (int after : {0, 5, 40, 41}) {
    std::atomic<int> calls{0};
    Interrupt stop{[&] { return calls.fetch_add(1) >= after; }, nullptr};
    auto reader = [&](const Rect& row, std::vector<float>& o) { o = flat.crop(row); };
    EXPECT_FALSE(blur::box_blur(flat.rect, reader, flat.rect, 3, false, w, stop)) << after;
  }
}

TEST(BoxBlur, SmallAndLargeRadii) {
  const image::Image img = random_image(Rect{0, 0, 30, 20}, 1, 9);
  // Radius 0 (and any negative one) is the identity.
  EXPECT_EQ(blur::boxed(img, img.rect, false, 0.0f), img.samples);
  EXPECT_EQ(blur::boxed(img, img.rect, false, -3.0f), img.samples);
  // 4.4 is a 9-tap kernel with zeros outside; 4.5 is the engine with one width 11.
  const std::vector<float> k(9, 1.0f / 9.0f);
  EXPECT_EQ(blur::boxed(img, img.rect, false, 4.4f), blur::conv_sep(img, img.rect, k, k, false));
  EXPECT_EQ(blur::boxed(img, img.rect, false, 4.5f), blur::box_passes(img, img.rect, false, Widths{11}));
}

// ---- Oracles --------------------------------------------------------------------------------

fs::path oracle_script() { return fs::path(BREVANTO_FILTER_BLUR_ORACLE); }

bool have_oracles() {
  return fs::exists(kPython) && fs::exists("/usr/bin/vips") &&
         testing::python_has("scipy.ndimage");
}

// The oracle's answer for an image (w x h pixels of c channels), or empty on failure.
std::vector<float> oracle(const std::string& mode, const std::vector<float>& in, std::size_t w,
                          std::size_t h, std::size_t c, bool alpha, const std::string& param) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  {
    std::ofstream f(src, std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * 4));
  }
  const auto run = testing::python_oracle(oracle_script().string(), {mode, src.string(),
                                      std::to_string(w), std::to_string(h), std::to_string(c),
                                      alpha ? "1" : "0", param, dst.string()});
  if (run.status != 0) {
    ADD_FAILURE() << "oracle " << mode << " " << param << " exited " << run.status;
    return {};
  }
  std::vector<float> out(w * h * c);
  std::ifstream f(dst, std::ios::binary);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  return out;
}

// Largest difference, colour counted only where the reference alpha exceeds `min_alpha`
// (below it both sides divide tiny numbers by tiny alphas).
double max_diff(const std::vector<float>& a, const std::vector<float>& b, std::size_t c,
                bool alpha, float min_alpha = 0.05f) {
  EXPECT_EQ(a.size(), b.size());
  double worst = 0;
  for (std::size_t p = 0; p + c <= std::min(a.size(), b.size()); p += c)
    for (std::size_t k = 0; k < c; ++k) {
      if (alpha && c > 1 && k + 1 < c && !(b[p + c - 1] > min_alpha)) continue;
      worst = std::max(worst, std::abs(double{a[p + k]} - b[p + k]));
    }
  return worst;
}

struct Content {
  Surface surface;
  std::vector<float> floats;  // the padded image as normalised floats, for the oracle
  Rect rect;                  // the padded image
};

// A w x h RGBA picture inside a transparent (or, with opaque, black opaque) border of
// `border` pixels, stored in a surface of the sample type.
Content picture(SampleType st, std::size_t w, std::size_t h, std::size_t border, bool opaque,
                unsigned seed) {
  const PixelFormat f{ColorMode::Rgb, st, true};
  const std::vector<float> def{0.0f, 0.0f, 0.0f, opaque ? 1.0f : 0.0f};
  Content out{Surface::with_default(f, def), {}, {}};
  const Rect inner{static_cast<std::int32_t>(border), static_cast<std::int32_t>(border),
                   static_cast<std::int32_t>(border + w), static_cast<std::int32_t>(border + h)};
  const image::Image img = random_image(inner, 4, seed, opaque ? 1.0f : 0.2f);
  out.surface.write_region(inner, img.samples);
  out.rect = Rect{0, 0, static_cast<std::int32_t>(w + 2 * border), static_cast<std::int32_t>(h + 2 * border)};
  out.floats = out.surface.read_region(out.rect);  // the stored values, quantised
  return out;
}

TEST(GaussianOracle, MatchesVipsWithTheSameTaps) {
  if (!have_oracles()) BREVANTO_TOOL_MISSING() << "vips or scipy missing";
  const struct {
    SampleType st;
    bool opaque;
    double tolerance;  // in normalised units
  } kinds[] = {{SampleType::F32, true, 1e-5}, {SampleType::F32, false, 1e-5},
               {SampleType::U8, false, 1.0 / 255 + 1e-6}, {SampleType::U16, true, 1.0 / 65535 + 1e-7}};
  for (const auto& kind : kinds) {
    for (float sigma : {1.0f, 1.5f, 2.5f, 4.0f}) {
      SCOPED_TRACE(::testing::Message() << "sample " << int(kind.st) << " opaque " << kind.opaque
                                      << " sigma " << sigma);
      const Content in = picture(kind.st, 61, 37, 16, kind.opaque, 11);
      const auto got = apply_in_with(in.surface, fk::GaussianBlur{sigma}, in.rect, in.rect, nullptr,
                                     in.rect, interrupt::never());
      ASSERT_TRUE(got);
      const std::int64_t r = static_cast<std::int64_t>(std::ceil(3.0f * sigma));
      const auto want = oracle("vips-gauss", in.floats, 93, 69, 4, true,
                               std::to_string(sigma) + "," + std::to_string(r));
      ASSERT_FALSE(want.empty());
      std::vector<float> expect = want;
      if (kind.st != SampleType::F32) {
        // The oracle's floats stored the way the surface stores them.
        Surface q = Surface::with_default(in.surface.format, in.surface.default_pixel());
        q.write_region(in.rect, want);
        expect = q.read_region(in.rect);
      }
      EXPECT_LE(max_diff(got->read_region(in.rect), expect, 4, true), kind.tolerance);
    }
  }
}

TEST(BoxOracle, ThreePassesOfUniformFilter) {
  if (!have_oracles()) BREVANTO_TOOL_MISSING() << "vips or scipy missing";
  // Straight on an image: the edges repeat.
  for (bool alpha : {false, true}) {
    const image::Image img = random_image(Rect{3, -4, 203, 146}, 4, 5, 0.2f);
    for (float sigma : {4.5f, 6.0f, 20.0f}) {
      const Widths w = *box_widths(FilterKind::GaussianBlur, sigma);
      const auto got = blur::gaussian(img, img.rect, alpha, sigma);
      std::string param;
      for (auto x : w) param += (param.empty() ? "" : ",") + std::to_string(x);
      const auto want = oracle("box-nearest", img.samples, 200, 150, 4, alpha, param);
      EXPECT_LE(max_diff(got, want, 4, alpha, 1e-3f), 1e-5) << sigma << " alpha " << alpha;
    }
    const auto got = blur::boxed(img, img.rect, alpha, 20.0f);
    EXPECT_LE(max_diff(got, oracle("box-nearest", img.samples, 200, 150, 4, alpha, "41"), 4, alpha, 1e-3f),
              1e-5);
  }
  // Through the driver, the box route of a float surface (beyond the picture the surface
  // reads 0, as the oracle's repeated zero border does).
  const Content in = picture(SampleType::F32, 130, 70, 8, false, 21);
  const auto got = apply(in.surface, fk::GaussianBlur{5.0f}, in.rect, in.rect, nullptr);
  ASSERT_TRUE(got);
  const auto want = oracle("box-nearest", in.floats, 146, 86, 4, true, "9,9,11");
  EXPECT_LE(max_diff(got->read_region(in.rect), want, 4, true), 1e-5);
}

TEST(BoxOracle, SmallRadiiAreUniformWithZerosOutside) {
  if (!have_oracles()) BREVANTO_TOOL_MISSING() << "vips or scipy missing";
  const image::Image img = random_image(Rect{0, 0, 40, 30}, 2, 8, 0.2f);
  for (int r : {1, 2, 4})
    for (bool alpha : {false, true})
      EXPECT_LE(max_diff(blur::boxed(img, img.rect, alpha, static_cast<float>(r)),
                         oracle("uniform-constant", img.samples, 40, 30, 2, alpha, std::to_string(r)), 2,
                         alpha, 1e-3f),
                1e-5)
          << r << " alpha " << alpha;
}

TEST(BoxOracle, CloseToTheTrueGaussianOnAStepEdge) {
  if (!have_oracles()) BREVANTO_TOOL_MISSING() << "vips or scipy missing";
  const std::size_t w = 2000, h = 4;
  image::Image step{std::vector<float>(w * h), Rect{0, 0, 2000, 4}, 1};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = w / 2; x < w; ++x) step.samples[y * w + x] = 1.0f;
  for (float sigma : {4.5f, 7.0f, 12.0f, 30.0f, 64.0f, 100.0f}) {
    const auto got = blur::gaussian(step, step.rect, false, sigma);
    const auto want = oracle("vips-true", step.samples, w, h, 1, false, std::to_string(sigma));
    EXPECT_LE(max_diff(got, want, 1, false), 0.01) << sigma;
  }
}

}  // namespace filter_blur_test
}  // namespace brevanto
