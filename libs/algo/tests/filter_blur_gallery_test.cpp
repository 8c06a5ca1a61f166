// The blur gallery's depth-of-field kinds: the smooth step, variable_blur against
// whole-image blurs of its levels (constant maps, blends of two levels, the truncated block),
// the amount maps of Tilt-Shift, Iris and Field Blur at sampled points against their
// formulas written out here in double precision, and the entries through the driver.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/gallery/blur_gallery.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_blur_gallery_test {

using gallery::smooth_step;
using gallery::variable_blur;

image::Image noise_image(Rect r, std::uint32_t c, unsigned seed, bool alpha) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0, 1);
  image::Image img{{}, r, c};
  for (std::int64_t i = 0; i < r.width() * r.height(); ++i)
    for (std::uint32_t k = 0; k < c; ++k) img.samples.push_back(alpha && k + 1 == c && i % 6 == 0 ? 0.0f : u(rng));
  return img;
}

// The level's whole-image blur (premultiplied), cut to the target and unpremultiplied.
std::vector<float> level_blur(const image::Image& img, const Rect& t, bool alpha, float sigma) {
  std::vector<float> p = img.samples;
  image::premultiply(p, img.channels, alpha);
  fxutil::gauss_blur_n(p, img.width(), img.height(), img.channels, sigma);
  std::vector<float> out = image::Image{p, img.rect, img.channels}.crop(t);
  if (alpha)
    for (std::size_t q = 0; q < out.size(); q += img.channels) fxutil::unpremul_px({out.data() + q, img.channels}, true);
  return out;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  return true;
}

TEST(BlurGallery, SmoothStep) {
  EXPECT_EQ(smooth_step(0, 1, -1), 0.0f);
  EXPECT_EQ(smooth_step(0, 1, 0.5f), 0.5f);
  EXPECT_EQ(smooth_step(0, 1, 2), 1.0f);
  EXPECT_FLOAT_EQ(smooth_step(0, 1, 0.25f), 0.15625f);
  EXPECT_EQ(smooth_step(1, 1, 0.9f), 0.0f);  // a step at e1
  EXPECT_EQ(smooth_step(1, 1, 1), 1.0f);
  EXPECT_EQ(smooth_step(2, 1, NAN), 1.0f);
}

TEST(BlurGallery, VariableBlurAgainstItsLevels) {
  const image::Image img = noise_image(Rect{0, 0, 160, 120}, 4, 3, true);
  const Rect corner{0, 0, 40, 30};  // the top-left corner: each level blurs a truncated block
  const float s = 16;
  // A constant amount on a level is that level's whole-image blur, bit for bit.
  for (float level : {s / 32, s / 8, s}) {
    const auto got = variable_blur(img, corner, true, s, [&](float, float) { return level; });
    EXPECT_TRUE(same_bits(got, level_blur(img, corner, true, level))) << level;
  }
  // Half way between s/8 and s/4, and an amount of 0 (the source, premultiply round trip).
  const auto mid = variable_blur(img, corner, true, s, [&](float, float) { return 3 * s / 16; });
  std::vector<float> p = img.samples;
  image::premultiply(p, 4, true);
  const auto blend = [&](float a, float b) {
    std::vector<float> pa = p, pb = p;
    fxutil::gauss_blur_n(pa, 160, 120, 4, a);
    fxutil::gauss_blur_n(pb, 160, 120, 4, b);
    std::vector<float> m(pa.size());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * pa[i] + 0.5f * pb[i];
    std::vector<float> out = image::Image{m, img.rect, 4}.crop(corner);
    for (std::size_t q = 0; q < out.size(); q += 4) fxutil::unpremul_px({out.data() + q, 4}, true);
    return out;
  };
  const auto want = blend(s / 8, s / 4);
  for (std::size_t i = 0; i < mid.size(); ++i) EXPECT_NEAR(mid[i], want[i], 1e-5) << i;
  const auto zero = variable_blur(img, corner, true, s, [](float, float) { return 0.0f; });
  const auto src = img.crop(corner);
  for (std::size_t q = 0; q < zero.size(); q += 4) {
    EXPECT_EQ(zero[q + 3], src[q + 3]);
    if (src[q + 3] == 0.0f) EXPECT_EQ(zero[q], 0.0f);
    else EXPECT_NEAR(zero[q], src[q], 1e-6);
  }
  // Degenerate inputs.
  EXPECT_TRUE(variable_blur(img, Rect{5, 5, 5, 8}, true, s, [](float, float) { return 1.0f; }).empty());
  EXPECT_TRUE(variable_blur(image::Image{{1, 2}, Rect{0, 0, 3, 1}, 1}, Rect{0, 0, 1, 1}, false, s,
                            [](float, float) { return 1.0f; }).empty());
}

TEST(BlurGallery, AmountMapsAtSampledPoints) {
  const Rect b{0, 0, 400, 300};  // frame scale 300
  // Tilt-Shift: a vertical band through x = 100 at angle 90; focus 0.1, transition 0.2.
  const auto ts = gallery::TiltShiftMap::make(b, 10, 0.25f, 0.5f, 90, 0.1f, 0.2f);
  const auto ts_want = [](double px) {
    const double d = std::abs(px - 100) / 300, t = std::clamp((d - 0.1) / 0.2, 0.0, 1.0);
    return 6.0 * t * t * (3 - 2 * t);
  };
  for (float px : {100.5f, 120.5f, 140.5f, 160.5f, 200.5f, 399.5f, 0.5f})
    EXPECT_NEAR(ts(px, 37.5f), ts_want(px), 1e-4) << px;
  // Focus and transition 0: sharp on the line, full sigma at 0.001 of the scale (0.3 px).
  const auto line = gallery::TiltShiftMap::make(b, 10, 0.5f, 0.5f, 0, 0, 0);
  EXPECT_EQ(line(17.5f, 150), 0.0f);
  EXPECT_EQ(line(17.5f, 150.5f), 6.0f);
  // Iris: an ellipse pin (roundness 0, feather 0) and a near-rectangle one; outside both the
  // smaller sigma wins.
  const std::vector<IrisPin> pins{{.x = 0.25f, .y = 0.5f, .radiusX = 0.2f, .radiusY = 0.1f, .angle = 30, .roundness = 0, .feather = 0, .blur = 10},
                                  {.x = 0.75f, .y = 0.5f, .radiusX = 0.1f, .radiusY = 0.1f, .angle = 0, .roundness = 100, .feather = 0.5f, .blur = 20}};
  const auto im = gallery::IrisMap::make(b, pins);
  EXPECT_FLOAT_EQ(im.sigma_max, 12.0f);
  const auto ellipse_want = [](double px, double py) {
    const double th = 30 * 0.017453292, dx = px - 100, dy = py - 150;
    const double u = dx * std::cos(th) + dy * std::sin(th), v = dy * std::cos(th) - dx * std::sin(th);
    const double a = u / 60, c = v / 30;
    if (std::abs(a) >= 1 || std::abs(c) >= 1) return 6.0;
    const double r = std::sqrt(a * a + c * c), t = std::clamp(r, 0.0, 1.0);
    return std::min(6.0, 6.0 * t * t * (3 - 2 * t));
  };
  for (const auto& [px, py] : std::vector<std::pair<float, float>>{{100.5f, 150.5f}, {120.5f, 160.5f}, {140.5f, 170.5f}, {80.5f, 140.5f}, {100.5f, 175.5f}})
    EXPECT_NEAR(im(px, py), ellipse_want(px, py), 1e-4) << px << "," << py;
  const auto rect_want = [](double px, double py) {
    const double a = (px - 300) / 30, c = (py - 150) / 30;
    if (std::abs(a) >= 1 || std::abs(c) >= 1) return 12.0;
    const double r = std::pow(std::pow(std::abs(a), 8) + std::pow(std::abs(c), 8), 1.0 / 8);
    const double t = std::clamp((r - 0.5) / 0.5, 0.0, 1.0);
    return 12.0 * t * t * (3 - 2 * t);
  };
  for (const auto& [px, py] : std::vector<std::pair<float, float>>{{300.5f, 150.5f}, {320.5f, 160.5f}, {325.5f, 125.5f}, {310.5f, 176.5f}})
    EXPECT_NEAR(std::min(im(px, py), 6.0f), std::min(rect_want(px, py), 6.0), 1e-4) << px << "," << py;
  EXPECT_EQ(im(399.5f, 0.5f), 6.0f);  // outside both: 10 x 0.6, not 12
  // Field: two pins 100 px apart with blur 0 and 100.
  const std::vector<FieldPin> fp{{.x = 0.25f, .y = 0.5f, .blur = 0}, {.x = 0.5f, .y = 0.5f, .blur = 100}};
  const auto fm = gallery::FieldMap::make(b, fp);
  EXPECT_NEAR(fm(100, 150), 60.0 / 10002, 1e-7);
  const auto field_want = [](double px, double py) {
    const double w1 = 1 / (1 + (px - 100) * (px - 100) + (py - 150) * (py - 150));
    const double w2 = 1 / (1 + (px - 200) * (px - 200) + (py - 150) * (py - 150));
    return 60 * w2 / (w1 + w2);
  };
  for (const auto& [px, py] : std::vector<std::pair<float, float>>{{150.5f, 150.5f}, {10.5f, 20.5f}, {390.5f, 290.5f}})
    EXPECT_NEAR(fm(px, py), field_want(px, py), 1e-4);
}

TEST(BlurGallery, EntriesThroughTheDriver) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Surface s = Surface::with_default(f, std::vector<float>{0, 0, 0, 0});
  const image::Image img = noise_image(Rect{0, 0, 300, 200}, 4, 8, true);
  s.write_region(img.rect, img.samples);
  // Blur 0, no pins, a sigma under 0.3: the source, bit for bit.
  for (const FilterParams& p : {FilterParams{filter_kinds::TiltShift{0, 0.5f, 0.5f, 0, 0.1f, 0.1f}},
                                FilterParams{filter_kinds::IrisBlur{}}, FilterParams{filter_kinds::FieldBlur{}},
                                FilterParams{filter_kinds::FieldBlur{{{.blur = 0.4f}}}}}) {
    const auto got = apply(s, p, img.rect, img.rect, nullptr);
    ASSERT_TRUE(got) << p.label();
    EXPECT_TRUE(same_bits(got->read_region(img.rect), img.samples)) << p.label();
  }
  // A single field pin blurs the whole picture with its sigma.
  const FilterParams one = filter_kinds::FieldBlur{{{.x = 0.3f, .y = 0.6f, .blur = 10}}};
  const auto got = apply(s, one, img.rect, img.rect, nullptr);
  ASSERT_TRUE(got);
  // The tiles read their halo, zeros past the picture: the same as blurring the grown read.
  const Rect read = output_area(one, img.rect, img.rect, std::nullopt);
  const auto want = level_blur(image::Image{s.read_region(read), read, 4}, img.rect, true, 6.0f);
  const auto have = got->read_region(img.rect);
  for (std::size_t i = 0; i < have.size(); ++i) ASSERT_NEAR(have[i], want[i], 1e-5) << i;
  // Iris and Tilt-Shift run, keep alpha's range and leave the sharp centre near the source.
  const FilterParams tilt = filter_kinds::TiltShift{20, 0.5f, 0.5f, 0, 0.05f, 0.2f};
  const auto t = apply(s, tilt, img.rect, img.rect, nullptr);
  ASSERT_TRUE(t);
  const auto centre_row = t->read_region(Rect{0, 100, 300, 101});
  const auto src_row = s.read_region(Rect{0, 100, 300, 101});
  for (std::size_t i = 0; i < centre_row.size(); ++i)
    if (src_row[i / 4 * 4 + 3] > 0.0f) {  // clear pixels come back with colour 0
      EXPECT_NEAR(centre_row[i], src_row[i], 1e-5);
    }
  EXPECT_TRUE(apply(s, filter_kinds::IrisBlur{{IrisPin{}}}, img.rect, img.rect, nullptr));
}

}  // namespace filter_blur_gallery_test
}  // namespace brevanto
