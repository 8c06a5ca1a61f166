// Path Blur and Spin Blur of the blur gallery: the worked paths (straight, tapered, too
// slow, opposite directions), spins that must leave an image as it is, the plans against
// rotations computed sample by sample (121 pins fall back to them), overlapping pins and
// both kinds through the driver.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/gallery/motion_gallery.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_motion_gallery_test {

image::Image pattern(Rect r, std::uint32_t c, float (*f)(std::int32_t, std::int32_t, std::uint32_t)) {
  image::Image img{{}, r, c};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::uint32_t k = 0; k < c; ++k) img.samples.push_back(f(x, y, k));
  return img;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  return true;
}

const Rect kBounds{0, 0, 200, 100};
const KernelContext kGray{kBounds, ColorMode::Grayscale, false};

TEST(PathBlur, WorkedPaths) {
  // Columns alternate 0 and 1; rows are a ramp.
  const image::Image stripes = pattern(kBounds, 1, [](std::int32_t x, std::int32_t, std::uint32_t) { return float(x % 2); });
  const image::Image ramp = pattern(kBounds, 1, [](std::int32_t, std::int32_t y, std::uint32_t) { return float(y) / 100; });
  const Rect mid{60, 30, 140, 70};
  const BlurPath straight{{{0.1f, 0.5f}, {0.9f, 0.5f}}, 50, 0};
  // Along the path (horizontal): the stripes average out, the ramp across it stays.
  const auto s = gallery::path(stripes, mid, kGray, std::vector<BlurPath>{straight});
  for (float v : s) EXPECT_NEAR(v, 0.5f, 0.03f);
  const auto r = gallery::path(ramp, mid, kGray, std::vector<BlurPath>{straight});
  const auto rs = ramp.crop(mid);
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_NEAR(r[i], rs[i], 1e-6);
  // A negative speed blurs as its absolute value; 0.4 and single points change nothing.
  BlurPath backwards = straight;
  backwards.speed = -50;
  EXPECT_TRUE(same_bits(gallery::path(stripes, mid, kGray, std::vector<BlurPath>{backwards}), s));
  BlurPath slow = straight;
  slow.speed = 0.4f;
  EXPECT_EQ(gallery::path(stripes, mid, kGray, std::vector<BlurPath>{slow}), stripes.crop(mid));
  EXPECT_EQ(gallery::path(stripes, mid, kGray, std::vector<BlurPath>{BlurPath{{{0.5f, 0.5f}}, 50, 0}}), stripes.crop(mid));
  EXPECT_EQ(gallery::path(stripes, mid, kGray, std::vector<BlurPath>{}), stripes.crop(mid));
  // Taper 100: full blur at the start, none level with the end (x = 180).
  BlurPath taper = straight;
  taper.taper = 100;
  const Rect end_col{178, 40, 182, 60};
  EXPECT_EQ(gallery::path(stripes, end_col, kGray, std::vector<BlurPath>{taper}), stripes.crop(end_col));
  const Rect start_col{20, 40, 24, 60};
  // (Samples there reach past the left edge, which repeats its column.)
  for (float v : gallery::path(stripes, start_col, kGray, std::vector<BlurPath>{taper})) EXPECT_NEAR(v, 0.5f, 0.1f);
  // Two parallel paths drawn in opposite directions, the pixel half way: unchanged. With
  // bounds 101 high the paths lie at y 30.3 and 70.7 and row 50 (centre 50.5) is half way.
  const std::vector<BlurPath> opposite{{{{0.1f, 0.3f}, {0.9f, 0.3f}}, 50, 0}, {{{0.9f, 0.7f}, {0.1f, 0.7f}}, 50, 0}};
  const KernelContext k101{Rect{0, 0, 200, 101}, ColorMode::Grayscale, false};
  const image::Image s101 = pattern(Rect{0, 0, 200, 101}, 1, [](std::int32_t x, std::int32_t, std::uint32_t) { return float(x % 2); });
  const Rect row50{80, 50, 120, 51};
  EXPECT_EQ(gallery::path(s101, row50, k101, opposite), s101.crop(row50));
  // One row off the middle the directions no longer cancel.
  EXPECT_NE(gallery::path(s101, Rect{80, 40, 120, 41}, k101, opposite), s101.crop(Rect{80, 40, 120, 41}));
}

TEST(SpinBlur, PlansAndCases) {
  // Rings: a rotationally symmetric picture spins into itself (up to bilinear sampling).
  const image::Image rings = pattern(kBounds, 2, [](std::int32_t x, std::int32_t y, std::uint32_t k) {
    const float d = std::hypot(float(x) + 0.5f - 100, float(y) + 0.5f - 50);
    return k == 1 ? 1.0f : 0.5f + 0.5f * std::sin(d * 0.3f);
  });
  const KernelContext ga{kBounds, ColorMode::Grayscale, true};
  const std::vector<SpinPin> one{{.x = 0.5f, .y = 0.5f, .radiusX = 0.4f, .radiusY = 0.4f, .angle = 0, .blurAngle = 90}};
  const auto spun = gallery::spin(rings, kBounds, ga, one);
  const auto src = rings.crop(kBounds);
  for (std::size_t i = 0; i < spun.size(); ++i) EXPECT_NEAR(spun[i], src[i], 0.06f) << i;
  // A stripe picture is smeared inside the pin and untouched outside it.
  const image::Image stripes = pattern(kBounds, 2, [](std::int32_t x, std::int32_t, std::uint32_t k) { return k ? 1.0f : float(x % 2); });
  const auto sm = gallery::spin(stripes, kBounds, ga, one);
  const auto ss = stripes.crop(kBounds);
  EXPECT_EQ(sm[(5 * 200 + 5) * 2], ss[(5 * 200 + 5) * 2]);  // outside the pin
  EXPECT_NEAR(sm[(50 * 200 + 130) * 2], 0.5f, 0.2f);         // 30 px out, 90 degrees: smeared
  // blurAngle 0 keeps every value; no pins keeps the crop.
  const std::vector<SpinPin> still{{.radiusX = 0.4f, .radiusY = 0.4f, .blurAngle = 0}};
  const auto st = gallery::spin(stripes, kBounds, ga, still);
  for (std::size_t i = 0; i < st.size(); ++i) EXPECT_NEAR(st[i], ss[i], 1e-6);
  EXPECT_EQ(gallery::spin(stripes, kBounds, ga, std::vector<SpinPin>{}), ss);
  // Plans give the rotations computed sample by sample, bit for bit; 121 pins have no plans.
  std::vector<SpinPin> many;
  for (int i = 0; i < 121; ++i)
    many.push_back({.x = 0.1f + 0.0065f * float(i), .y = 0.5f, .radiusX = 0.05f + 0.002f * float(i % 7),
                    .radiusY = 0.08f, .angle = float(i * 13), .blurAngle = float(i * 3 % 361)});
  EXPECT_FALSE(gallery::spin_plan::prepare(many));
  const std::vector<SpinPin> hundred(many.begin(), many.begin() + 100);
  ASSERT_TRUE(gallery::spin_plan::prepare(hundred));
  EXPECT_EQ(gallery::spin_plan::prepare(hundred)->front().pairs.size(), 2079u);
  EXPECT_EQ(gallery::spin_plan::run_start(2), 0u);
  EXPECT_EQ(gallery::spin_plan::run_start(4), 5u);
  EXPECT_TRUE(same_bits(gallery::spin(stripes, kBounds, ga, hundred), gallery::spin_unplanned(stripes, kBounds, ga, hundred)));
  EXPECT_TRUE(same_bits(gallery::spin(stripes, kBounds, ga, many), gallery::spin_unplanned(stripes, kBounds, ga, many)));
  // Overlapping pins: the overlap follows the first pin alone.
  const std::vector<SpinPin> two{{.x = 0.45f, .y = 0.5f, .radiusX = 0.3f, .radiusY = 0.3f, .blurAngle = 60},
                                 {.x = 0.55f, .y = 0.5f, .radiusX = 0.3f, .radiusY = 0.3f, .blurAngle = 200}};
  const Rect overlap{95, 45, 105, 55};
  EXPECT_TRUE(same_bits(gallery::spin(stripes, overlap, ga, two),
                        gallery::spin(stripes, overlap, ga, std::vector<SpinPin>{two[0]})));
  // A NaN angle is unrotated.
  std::vector<SpinPin> nan_angle = one;
  nan_angle[0].angle = NAN;
  EXPECT_TRUE(same_bits(gallery::spin(stripes, kBounds, ga, nan_angle), sm));
}

// The unrolled samplers of one to five channels give the bits of the general sampling rule
// (spin_unplanned samples through fxutil::add_sample_premul): every channel count with and
// without the alpha flag, transparent pixels, a pin reaching past the image (clamped
// samples) and a tile past the picture's edge.
TEST(SpinBlur, UnrolledChannelsEqualTheSamplingRule) {
  const std::vector<SpinPin> pins{{.x = 0.3f, .y = 0.4f, .radiusX = 0.6f, .radiusY = 0.35f, .angle = 20, .blurAngle = 140},
                                  {.x = 0.8f, .y = 0.7f, .radiusX = 0.2f, .radiusY = 0.2f, .blurAngle = 360}};
  std::mt19937 rng(5);
  testing::UniformFloat u(0.0f, 1.0f);
  for (std::uint32_t c = 1; c <= 6; ++c)
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c << " channels, alpha " << alpha);
      image::Image img{{}, kBounds, c};
      for (std::int64_t i = 0; i < kBounds.width() * kBounds.height(); ++i)
        for (std::uint32_t k = 0; k < c; ++k) img.samples.push_back(k + 1 == c && i % 5 == 0 ? 0.0f : u(rng));
      const KernelContext cx{kBounds, ColorMode::Multichannel, alpha};
      for (const Rect& tile : {kBounds, Rect{150, 60, 230, 120}})
        EXPECT_TRUE(same_bits(gallery::spin(img, tile, cx, pins), gallery::spin_unplanned(img, tile, cx, pins)));
    }
}

// The four-pixel lanes against the rule where the bits are easiest to lose: samples that are
// NaN, infinite, negative or past 1, a source image larger than the bounds on every side (the
// taps clamp to the bounds, not to the image), pins centred off the picture and one whose
// angle is NaN, every alpha case of three and four channels.
TEST(SpinBlur, LanesEqualTheRuleOnOddSamplesAndBounds) {
  const std::vector<SpinPin> pins{{.x = -0.2f, .y = 0.5f, .radiusX = 1.4f, .radiusY = 0.9f, .angle = 35, .blurAngle = 200},
                                  {.x = 0.6f, .y = 0.5f, .radiusX = 0.3f, .radiusY = 0.5f, .angle = NAN, .blurAngle = 30}};
  const Rect wide{-30, -20, 230, 130};
  std::mt19937 rng(9);
  testing::UniformFloat u(-0.5f, 1.5f);
  const float odd[] = {NAN, INFINITY, -INFINITY, -0.0f, 1e30f};
  for (std::uint32_t c : {3u, 4u})
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c << " channels, alpha " << alpha);
      image::Image img{{}, wide, c};
      for (std::int64_t i = 0; i < wide.width() * wide.height() * c; ++i)
        img.samples.push_back(i % 997 == 0 ? odd[(i / 997) % 5] : u(rng));
      const KernelContext cx{kBounds, ColorMode::Multichannel, alpha};
      for (const Rect& tile : {kBounds, Rect{-10, 40, 75, 110}})
        EXPECT_TRUE(same_bits(gallery::spin(img, tile, cx, pins), gallery::spin_unplanned(img, tile, cx, pins)));
    }
}

TEST(GalleryMotion, ThroughTheDriver) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Surface s = Surface::with_default(f, std::vector<float>{0, 0, 0, 0});
  std::mt19937 rng(4);
  testing::UniformFloat u(0, 1);
  image::Image img{{}, Rect{0, 0, 300, 200}, 4};
  for (int i = 0; i < 300 * 200 * 4; ++i) img.samples.push_back(u(rng));
  s.write_region(img.rect, img.samples);
  const KernelContext cx{img.rect, ColorMode::Rgb, true};
  const FilterParams spin = filter_kinds::SpinBlur{{SpinPin{}}};
  const auto a = apply(s, spin, img.rect, img.rect, nullptr);
  ASSERT_TRUE(a);
  EXPECT_TRUE(same_bits(a->read_region(img.rect), gallery::spin(img, img.rect, cx, filter_kinds::SpinBlur{{SpinPin{}}}.pins)));
  const std::vector<BlurPath> paths{BlurPath{}};
  const FilterParams path = filter_kinds::PathBlur{paths};
  const auto b = apply(s, path, img.rect, img.rect, nullptr);
  ASSERT_TRUE(b);
  const Rect read = output_area(path, img.rect, img.rect, std::nullopt);
  EXPECT_TRUE(same_bits(b->read_region(img.rect), gallery::path(image::Image{s.read_region(read), read, 4}, img.rect, cx, paths)));
}

}  // namespace filter_motion_gallery_test
}  // namespace brevanto

namespace brevanto {
namespace filter_motion_gallery_test {

// Far from the origin the float edges of the sampled area round past its integer edges
// (2^30 + 3 becomes 2^30; 2^31 - 10 becomes 2^31): a tap must still stay inside the area.
// The area holds 0.5 and the image around it NaN, so a tap outside it shows in the result;
// every channel count's path (four-pixel groups, one at a time, the reference) and the path
// without plans.
TEST(SpinBlur, TapsStayInsideTheAreaFarFromTheOrigin) {
  const std::vector<SpinPin> pins{{.x = 0.5f, .y = 0.5f, .radiusX = 1.0f, .radiusY = 1.0f, .angle = 0, .blurAngle = 90}};
  for (std::int32_t at : {(1 << 24) + 1, (1 << 30) + 3, 2147483647 - 48}) {
    const Rect area{at, 0, at + 40, 30};
    const Rect wide{at - 8, 0, static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{at} + 48, 2147483647)), 30};
    for (std::uint32_t c : {3u, 4u, 6u}) {
      SCOPED_TRACE(::testing::Message() << at << ", " << c << " channels");
      image::Image img{{}, wide, c};
      for (std::int64_t y = wide.y0; y < wide.y1; ++y)
        for (std::int64_t x = wide.x0; x < wide.x1; ++x)
          for (std::uint32_t q = 0; q < c; ++q)
            img.samples.push_back(x >= area.x0 && x < area.x1 ? (q + 1 == c ? 1.0f : 0.5f) : NAN);
      const KernelContext cx{area, ColorMode::Multichannel, true};
      for (const auto& out : {gallery::spin(img, area, cx, pins), gallery::spin_unplanned(img, area, cx, pins)}) {
        ASSERT_EQ(out.size(), static_cast<std::size_t>(40 * 30 * c));
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], i % c + 1 == c ? 1.0f : 0.5f, 1e-5f) << i;
      }
    }
  }
}

}  // namespace filter_motion_gallery_test
}  // namespace brevanto
