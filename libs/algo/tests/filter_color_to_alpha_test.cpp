// Colour to Alpha: the worked pixels of its formula, every colour mode's key, and GEGL's
// gegl:color-to-alpha (the gegl tool, test-only) on 8-bit sRGB pictures written and read
// back by ImageMagick.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/color_to_alpha/color_to_alpha.hpp"
#include "algo/filter/core/driver.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_color_to_alpha_test {

namespace fs = std::filesystem;
using color_to_alpha::color_to_alpha;

std::vector<float> one(std::vector<float> px, ColorMode mode, std::array<float, 4> key, float t0, float t1) {
  const std::uint32_t n = static_cast<std::uint32_t>(px.size());
  return color_to_alpha(image::Image{std::move(px), Rect{0, 0, 1, 1}, n}, Rect{0, 0, 1, 1}, mode, true, key, t0, t1);
}

TEST(ColorToAlpha, WorkedPixels) {
  const std::array<float, 4> white{1, 1, 1, 1}, black{0, 0, 0, 1};
  EXPECT_EQ(one({1, 1, 1, 0.7f}, ColorMode::Rgb, white, 0, 1), (std::vector<float>{1, 1, 1, 0}));
  EXPECT_EQ(one({0.5f, 0.5f, 0.5f, 1}, ColorMode::Rgb, white, 0, 1), (std::vector<float>{0, 0, 0, 0.5f}));
  EXPECT_EQ(one({0, 0, 0, 1}, ColorMode::Rgb, white, 0, 1), (std::vector<float>{0, 0, 0, 1}));
  // Key black: a channel above 0 measures v; below 0 measures 1 (unchanged).
  const auto k = one({0.25f, 0.1f, 0.0f, 1}, ColorMode::Rgb, black, 0, 1);
  EXPECT_EQ(k, (std::vector<float>{1.0f, 0.4f, 0.0f, 0.25f}));
  EXPECT_EQ(one({-0.5f, 0.1f, 0.0f, 1}, ColorMode::Rgb, black, 0, 1), (std::vector<float>{-0.5f, 0.1f, 0.0f, 1}));
  // Thresholds 0.2 and 0.6 against distances 0.4, 0.2 and 0.6 from white.
  const auto mid = one({0.6f, 0.6f, 0.6f, 1}, ColorMode::Rgb, white, 0.2f, 0.6f);
  EXPECT_NEAR(mid[3], 0.5f, 1e-6);
  EXPECT_EQ(one({0.8f, 0.9f, 1, 1}, ColorMode::Rgb, white, 0.2f, 0.6f), (std::vector<float>{1, 1, 1, 0}));
  EXPECT_EQ(one({0.4f, 0.9f, 1, 1}, ColorMode::Rgb, white, 0.2f, 0.6f), (std::vector<float>{0.4f, 0.9f, 1, 1}));
  // No alpha flag, or one channel: unchanged.
  const image::Image rgb{{0.5f, 0.5f, 0.5f}, Rect{0, 0, 1, 1}, 3};
  EXPECT_EQ(color_to_alpha(rgb, rgb.rect, ColorMode::Rgb, false, white, 0, 1), rgb.samples);
  const image::Image mono{{0.5f}, Rect{0, 0, 1, 1}, 1};
  EXPECT_EQ(color_to_alpha(mono, mono.rect, ColorMode::Grayscale, true, white, 0, 1), mono.samples);
}

TEST(ColorToAlpha, TheKeyInEveryColourMode) {
  // The key is the colour in the source's mode (from_rgba_into); one pixel equal to it turns
  // fully transparent with exactly those samples, in every mode with alpha.
  const std::array<float, 4> key{0.8f, 0.3f, 0.55f, 1};
  for (ColorMode mode : {ColorMode::Grayscale, ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab,
                         ColorMode::Multichannel, ColorMode::Duotone}) {
    const PixelFormat f{mode, SampleType::F32, true};
    std::vector<float> k(f.channels());
    from_rgba_into(f, key, k);
    std::vector<float> px = k;
    px.back() = 0.9f;
    const auto got = one(px, mode, key, 0, 1);
    std::vector<float> want = k;
    want.back() = 0.0f;
    EXPECT_EQ(got, want) << static_cast<int>(mode);
    // A pixel half way to 0 on its largest colour channel (the others at the key).
    const std::size_t i = std::size_t(std::max_element(k.begin(), k.end() - 1) - k.begin());
    std::vector<float> half = k;
    half[i] = k[i] * 0.5f;
    half.back() = 1.0f;
    const auto h = one(half, mode, key, 0, 1);
    EXPECT_FLOAT_EQ(h.back(), 0.5f) << static_cast<int>(mode);
    EXPECT_FLOAT_EQ(h[i], std::clamp(k[i] + (half[i] - k[i]) / 0.5f, 0.0f, 1.0f)) << static_cast<int>(mode);
  }
}

// numpy, float32, the formula transcribed step by step (filter_color_oracle.py c2a), on
// random pixels around three keys, thresholds crossing and equal. GEGL's
// gegl:color-to-alpha is no oracle for this formula: its tool agrees on alpha for a white
// key only, and its colours of partly transparent pixels differ by up to 73 levels.
TEST(ColorToAlphaOracle, EqualsANumpyTranscription) {
  if (!testing::python_has("numpy"))
    BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  constexpr int w = 64, h = 48;
  std::mt19937 rng(12);
  testing::UniformFloat u(-0.05f, 1.05f), a(0, 1);
  image::Image img{{}, Rect{0, 0, w, h}, 4};
  for (int i = 0; i < w * h; ++i) img.samples.insert(img.samples.end(), {u(rng), u(rng), u(rng), a(rng)});
  img.samples[5] = NAN;
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(img.samples.data()), std::streamsize(img.samples.size() * 4));
  struct C2aCase {
    std::array<float, 4> key;
    float t0, t1;
  };
  for (const C2aCase& c : {C2aCase{{1, 1, 1, 1}, 0.0f, 1.0f}, C2aCase{{0.2f, 0.6f, 0.9f, 1}, 0.1f, 0.5f},
                           C2aCase{{0, 0, 0, 1}, 0.3f, 0.3f}, C2aCase{{0.5f, 0.5f, 0.5f, 1}, 0.6f, 0.2f}}) {
    char param[160];
    std::snprintf(param, sizeof param, "%.9g,%.9g,%.9g,%.9g,%.9g", c.key[0], c.key[1], c.key[2], c.t0, c.t1);
    ASSERT_EQ(testing::python_oracle(BREVANTO_FILTER_COLOR_ORACLE, {"c2a", src.string(), param, dst.string()}).status, 0);
    std::vector<float> want(img.samples.size());
    std::ifstream(dst, std::ios::binary).read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size() * 4));
    const auto got = color_to_alpha(img, img.rect, ColorMode::Rgb, true, c.key, c.t0, c.t1);
    std::size_t off = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
      if (!(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i])))) ++off;
    EXPECT_EQ(off, 0u) << param;
  }
}

TEST(ColorToAlpha, ThroughTheDriver) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Surface s = Surface::with_default(f, std::vector<float>{0, 0, 0, 0});
  image::Image img{{}, Rect{0, 0, 300, 40}, 4};
  std::mt19937 rng(2);
  testing::UniformFloat u(0, 1);
  for (int i = 0; i < 300 * 40 * 4; ++i) img.samples.push_back(u(rng));
  s.write_region(img.rect, img.samples);
  const FilterParams p = filter_kinds::ColorToAlpha{{1, 1, 1, 1}, 0.1f, 0.7f};
  const auto got = apply(s, p, img.rect, img.rect, nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->read_region(img.rect), color_to_alpha(img, img.rect, ColorMode::Rgb, true, {1, 1, 1, 1}, 0.1f, 0.7f));
}

}  // namespace filter_color_to_alpha_test
}  // namespace brevanto
