// Lens Blur: iris shapes, means against scipy.ndimage.correlate with the iris footprint
// written out from its formula in numpy (filter_color_oracle.py iris), depth levels, the
// highlight boost and grain on a table of cases, and grain independent of tiling.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/blur/lens_blur.hpp"
#include "algo/filter/core/driver.hpp"
#include "algo/filter/noise/noise.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_lens_blur_test {

namespace fs = std::filesystem;
using fk_lens = filter_kinds::LensBlur;

image::Image noise_image(Rect r, std::uint32_t c, unsigned seed, bool alpha) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0, 1);
  image::Image img{{}, r, c};
  for (std::int64_t i = 0; i < r.width() * r.height(); ++i)
    for (std::uint32_t k = 0; k < c; ++k) img.samples.push_back(alpha && k + 1 == c && i % 7 == 0 ? 0.0f : u(rng));
  return img;
}

TEST(LensBlur, IrisShapes) {
  const blur2::Spans one{{{0, 0, 0}}, 1};
  EXPECT_EQ(blur2::iris(0.25f, 6, 0, 0), one);
  EXPECT_EQ(blur2::iris(NAN, 6, 0, 0), one);
  // Curvature 1 is a disc whatever the blades.
  const auto disc = blur2::iris(10, 3, 1, 0.3f);
  EXPECT_EQ(disc, blur2::iris(10, 8, 1, 1.1f));
  double n = 0;
  for (int dy = -10; dy <= 10; ++dy)
    for (int dx = -10; dx <= 10; ++dx) n += dx * dx + dy * dy <= 100 ? 1 : 0;
  EXPECT_NEAR(disc.count, n, 4);  // the disc's edge pixels, compared in float
  // More blades fill more of the disc.
  EXPECT_LT(blur2::iris(10, 3, 0, 0).count, blur2::iris(10, 5, 0, 0).count);
  EXPECT_LT(blur2::iris(10, 5, 0, 0).count, blur2::iris(10, 8, 0, 0).count);
  // Blades below 4 are a triangle and above 8 an octagon (the routine clamps).
  const image::Image img = noise_image(Rect{0, 0, 30, 30}, 3, 1, false);
  const auto run = [&](std::uint32_t blades) {
    return blur2::lens_blur(img, img.rect, ColorMode::Rgb, false, fk_lens{.radius = 6, .blades = blades});
  };
  EXPECT_EQ(run(0), run(3));
  EXPECT_EQ(run(2), run(3));
  EXPECT_EQ(run(9), run(8));
  EXPECT_EQ(run(40), run(8));
}

TEST(LensBlurOracle, FullBlurEqualsScipyCorrelateWithTheIris) {
  if (!testing::python_has("scipy.ndimage"))
    BREVANTO_TOOL_MISSING() << "python3-scipy is not installed";
  const Rect r{0, 0, 43, 31};
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  struct IrisCase {
    float radius;
    std::uint32_t blades;
    float curvature, rotation;
  };
  for (bool alpha : {false, true}) {
    const image::Image img = noise_image(r, 4, 5 + alpha, alpha);
    std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(img.samples.data()), std::streamsize(img.samples.size() * 4));
    // (A radius of 4 puts pixels exactly on the triangle's edges, where float cosines of
    // two libraries may round apart.)
    for (const IrisCase& c : {IrisCase{4.3f, 3, 0, 0}, IrisCase{7.5f, 5, 30, 17}, IrisCase{9, 6, 0, -40},
                              IrisCase{6, 8, 100, 0}, IrisCase{12, 4, 60, 90}}) {
      SCOPED_TRACE(::testing::Message() << c.radius << " " << c.blades << " " << c.curvature << " " << c.rotation << " alpha " << alpha);
      ASSERT_EQ(testing::python_oracle(BREVANTO_FILTER_COLOR_ORACLE, {"iris", src.string(), "43", "31", "4",
                                   alpha ? "1" : "0", std::to_string(c.radius), std::to_string(c.blades),
                                   std::to_string(c.curvature / 100), std::to_string(c.rotation), dst.string()})
                    .status,
                0);
      std::vector<float> want(img.samples.size());
      std::ifstream(dst, std::ios::binary).read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size() * 4));
      const auto got = blur2::lens_blur(img, r, ColorMode::Rgb, alpha,
                                        fk_lens{.radius = c.radius, .blades = c.blades, .curvature = c.curvature, .rotation = c.rotation});
      double worst = 0;
      for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(double{got[i]} - want[i]));
      EXPECT_LE(worst, 1e-5);
    }
  }
}

TEST(LensBlur, DepthLevels) {
  // Depth from transparency: alpha equal to the focal distance stays sharp; 1/8 away takes
  // level 1; "transparency" without alpha and "layerMask" without a map blur fully.
  const Rect r{0, 0, 24, 24};
  image::Image img = noise_image(r, 4, 9, false);
  for (std::size_t p = 3; p < img.samples.size(); p += 4) img.samples[p] = 0.5f;
  const fk_lens sharp{.radius = 8, .blades = 6, .depth = DepthSource::Transparency, .focalDistance = 127.5f};
  const auto s = blur2::lens_blur(img, r, ColorMode::Rgb, true, sharp);
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], img.samples[i], 1e-6);
  fk_lens one_level = sharp;
  one_level.focalDistance = 127.5f - 255.0f / 8;
  const auto l1 = blur2::lens_blur(img, r, ColorMode::Rgb, true, one_level);
  const auto direct_l1 = blur2::lens_blur(img, r, ColorMode::Rgb, true, fk_lens{.radius = 1, .blades = 6});
  for (std::size_t i = 0; i < l1.size(); ++i) EXPECT_NEAR(l1[i], direct_l1[i], 1e-5);
  const fk_lens full{.radius = 8, .blades = 6};
  fk_lens no_alpha = full;
  no_alpha.depth = DepthSource::Transparency;
  image::Image rgb{{}, r, 3};
  for (std::size_t p = 0; p < img.samples.size(); p += 4) rgb.samples.insert(rgb.samples.end(), img.samples.begin() + long(p), img.samples.begin() + long(p) + 3);
  EXPECT_EQ(blur2::lens_blur(rgb, r, ColorMode::Rgb, false, no_alpha), blur2::lens_blur(rgb, r, ColorMode::Rgb, false, full));
  fk_lens mask = full;
  mask.depth = DepthSource::LayerMask;
  EXPECT_EQ(blur2::lens_blur(rgb, r, ColorMode::Rgb, false, mask), blur2::lens_blur(rgb, r, ColorMode::Rgb, false, full));
  // With a map: 0.25 against focal 0.25 is sharp; inverted, 0.75 away is level 6.
  auto map = std::make_shared<image::Image>(image::Image{std::vector<float>(24 * 24, 0.25f), r, 1});
  mask.depthMap = map;
  mask.focalDistance = 63.75f;
  const auto m = blur2::lens_blur(rgb, r, ColorMode::Rgb, false, mask);
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_NEAR(m[i], rgb.samples[i], 1e-6);
}

TEST(LensBlur, HighlightsAndGrain) {
  // Radius 0: every level is the single pixel, so only the boost and the grain act.
  struct BoostCase {
    float luma_value, brightness, threshold;
    ColorMode mode;
    float want;  // for a gray pixel of `luma_value`, alpha 1
  };
  const float t50 = 128.0f / 255.0f;
  for (const BoostCase& c : {BoostCase{1.0f, 50, 128, ColorMode::Rgb, 3.0f},        // full boost: x (1 + 2)
                             BoostCase{0.3f, 50, 128, ColorMode::Rgb, 0.3f},        // below the knee
                             BoostCase{1.0f, 0, 128, ColorMode::Rgb, 1.0f},         // brightness 0
                             BoostCase{1.0f, 100, 255, ColorMode::Rgb, 1.0f},       // nothing exceeds 1
                             BoostCase{t50 + 0.01f, 25, 128, ColorMode::Rgb, (t50 + 0.01f) * (1.0f + 0.5f)}}) {
    const image::Image px{{c.luma_value, c.luma_value, c.luma_value, 1}, Rect{0, 0, 1, 1}, 4};
    const auto got = blur2::lens_blur(px, px.rect, c.mode, true, fk_lens{.brightness = c.brightness, .threshold = c.threshold});
    EXPECT_NEAR(got[0], c.want, 2e-3) << c.luma_value << " " << c.brightness;
    EXPECT_EQ(got[3], 1.0f);
  }
  // CMYK boosts toward alpha: a - (a - c) / G, here a pixel of luma (first sample) 1... Gray
  // with a = 1: 1 - (1 - c) / 3.
  const image::Image cmyk{{0.2f, 0.2f, 0.2f, 0.2f, 1}, Rect{0, 0, 1, 1}, 5};
  const auto gc = blur2::lens_blur(cmyk, cmyk.rect, ColorMode::Cmyk, true, fk_lens{.brightness = 50, .threshold = 0});
  EXPECT_FLOAT_EQ(gc[0], 1.0f - (1.0f - 0.2f) / 3.0f);
  // Grain: uniform within +-N, Gaussian from its two streams; none on transparent pixels.
  const image::Image flat{std::vector<float>(64 * 8 * 2, 0.5f), Rect{0, 0, 64, 8}, 2};
  const auto grain = blur2::lens_blur(flat, flat.rect, ColorMode::Grayscale, true,
                                      fk_lens{.noise = 40, .distribution = Distribution::Uniform, .seed = 7});
  for (std::size_t p = 0; p < grain.size(); p += 2) {
    const std::int32_t x = std::int32_t(p / 2 % 64), y = std::int32_t(p / 2 / 64);
    const float q = noise::unit(x, y, 7, 200);
    EXPECT_EQ(grain[p], 0.5f + ((q - 0.5f) + (q - 0.5f)) * 0.1f);
    EXPECT_LE(std::abs(grain[p] - 0.5f), 0.1f + 1e-6f);
  }
  image::Image clear = flat;
  for (std::size_t p = 1; p < clear.samples.size(); p += 2) clear.samples[p] = 0;
  const auto none = blur2::lens_blur(clear, clear.rect, ColorMode::Grayscale, true, fk_lens{.noise = 40, .seed = 7});
  for (std::size_t p = 0; p < none.size(); p += 2) EXPECT_EQ(none[p], 0.0f);
  // Gaussian grain: a spread of N / 2 (the Box-Muller draw halved), mean 0; monochromatic
  // grain is one value for every colour channel of a pixel.
  const image::Image grey3{std::vector<float>(96 * 96 * 4, 0.5f), Rect{0, 0, 96, 96}, 4};
  for (bool mono : {false, true}) {
    const auto g = blur2::lens_blur(grey3, grey3.rect, ColorMode::Rgb, true,
                                    fk_lens{.noise = 80, .distribution = Distribution::Gaussian, .monochromatic = mono, .seed = 11});
    double sum = 0, sq = 0;
    std::size_t n = 0, same = 0;
    for (std::size_t p = 0; p < g.size(); p += 4) {
      for (std::size_t k = 0; k < 3; ++k, ++n) {
        const double d = g[p + k] - 0.5;
        sum += d;
        sq += d * d;
      }
      same += g[p] == g[p + 1] && g[p + 1] == g[p + 2];
    }
    const double mean = sum / double(n), sd = std::sqrt(sq / double(n) - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.004) << mono;
    EXPECT_NEAR(sd, 0.2 / 2, 0.005) << mono;  // N = 80 / 100 x 0.25
    EXPECT_EQ(same == 96u * 96u, mono);
  }
  // Same seed, other streams than Add Noise: the grain differs from Add Noise's draw.
  EXPECT_NE(noise::unit(3, 2, 7, 200), noise::unit(3, 2, 7, 0));
}

TEST(LensBlur, GrainAndBlurIndependentOfTiling) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Surface s = Surface::with_default(f, std::vector<float>{0, 0, 0, 0});
  const image::Image img = noise_image(Rect{0, 0, 300, 140}, 4, 13, true);
  s.write_region(img.rect, img.samples);
  const FilterParams p = fk_lens{.radius = 5, .blades = 6, .curvature = 20, .brightness = 30, .threshold = 200,
                                 .noise = 30, .distribution = Distribution::Gaussian, .seed = 3};
  std::vector<std::vector<float>> runs;
  for (std::int32_t tile : {64, 256, 2048}) {
    const auto got = apply_tiled(s, p, img.rect, img.rect, nullptr, tile, std::nullopt);
    ASSERT_TRUE(got);
    runs.push_back(got->read_region(img.rect));
  }
  for (const auto& r : runs) {
    ASSERT_EQ(r.size(), runs[0].size());
    for (std::size_t i = 0; i < r.size(); ++i) ASSERT_EQ(std::bit_cast<std::uint32_t>(r[i]), std::bit_cast<std::uint32_t>(runs[0][i])) << i;
  }
}

}  // namespace filter_lens_blur_test
}  // namespace brevanto
