// De-Interlace and NTSC Colors (worked rows and colours, luma kept, the signal's range),
// Custom against scipy.ndimage.correlate and HSB/HSL against Python's colorsys over a
// 33^3 grid (filter_color_oracle.py), and each through the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/other/kernels/other2.hpp"
#include "algo/filter/video/video.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_video_custom_test {

namespace fs = std::filesystem;
namespace fk = filter_kinds;
constexpr const char* kPython = "/usr/bin/python3";

bool have_scipy() {
  return testing::python_has("scipy.ndimage");
}

// A sample's value names the row it came from, so an expected list such as {0, 0, 2, 2, 4, 4}
// reads directly as source rows. The value is the absolute y, not an offset within r.
image::Image rows_image(Rect r) {  // one channel, each sample its row index
  image::Image img{{}, r, 1};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) img.samples.push_back(float(y));
  return img;
}

// Takes every w-th sample, which is column 0 when s holds one channel and w is its row width. One
// column is enough because rows_image is constant along x.
std::vector<float> column(const std::vector<float>& s, std::size_t w) {
  std::vector<float> out;
  for (std::size_t i = 0; i < s.size(); i += w) out.push_back(s[i]);
  return out;
}

// The first flag picks the rows to replace: true the odd ones, false the even ones. The second
// picks the source: true the mean of the rows above and below, false a copy of one neighbour.
TEST(DeInterlace, TheRowRule) {
  const Rect b{0, 0, 3, 6};
  const image::Image img = rows_image(b);
  const KernelContext cx{b, ColorMode::Grayscale, false};
  // Rows 1, 3, 5 copy the row above; rows 0, 2, 4 from the rows around (row 0 from row 1).
  EXPECT_EQ(column(video::deinterlace(img, b, cx, true, false), 3), (std::vector<float>{0, 0, 2, 2, 4, 4}));
  // Rows 2 and 4 become (1 + 3) / 2 and (3 + 5) / 2, which equal their old values on this ramp.
  // Row 0 has no row above, so it takes row 1 alone.
  EXPECT_EQ(column(video::deinterlace(img, b, cx, false, true), 3), (std::vector<float>{1, 1, 2, 3, 4, 5}));
  // Row 5 has no row below inside the bounds, so it falls back to row 4 instead of a mean.
  EXPECT_EQ(column(video::deinterlace(img, b, cx, true, true), 3), (std::vector<float>{0, 1, 2, 3, 4, 4}));
  // A replaced row copies the row above it: row 2 takes 1 and row 4 takes 3. Row 0 has to look
  // down, to row 1.
  EXPECT_EQ(column(video::deinterlace(img, b, cx, false, false), 3), (std::vector<float>{1, 1, 1, 3, 3, 5}));
  // A tile lower down counts rows from the top of the bounds.
  EXPECT_EQ(column(video::deinterlace(img, Rect{0, 3, 3, 6}, cx, true, false), 3), (std::vector<float>{2, 4, 4}));
  // One row: nothing to take from.
  const image::Image one = rows_image(Rect{0, 0, 4, 1});
  EXPECT_EQ(video::deinterlace(one, one.rect, KernelContext{one.rect, ColorMode::Grayscale, false}, false, true),
            one.samples);
  // Alpha: colour 1 alpha 1 with colour 0 alpha 0 gives colour 1 alpha 0.5; two clear rows
  // give colour 0 alpha 0.
  const Rect b2{0, 0, 2, 3};
  // Samples are colour, alpha pairs, two pixels to a row. Row 1 holds values unlike its
  // neighbours, so a result that left it alone would fail.
  const image::Image ga{{1, 1, 0.3f, 0, 0.5f, 0.5f, 0.7f, 0.2f, 0, 0, 0.9f, 0}, b2, 2};
  const KernelContext cxa{b2, ColorMode::Grayscale, true};
  // The colour mean is weighted by alpha: column 0 gives (1 * 1 + 0 * 0) / (1 + 0) = 1, where a
  // plain mean would give 0.5.
  const auto got = video::deinterlace(ga, b2, cxa, true, true);  // row 1: mean of rows 0, 2
  // Row 1 starts at index 4: one row of two pixels with two samples each.
  EXPECT_EQ(got[4], 1.0f);
  EXPECT_EQ(got[5], 0.5f);
  EXPECT_EQ(got[6], 0.0f);  // column 1: alpha 0 above and below
  EXPECT_EQ(got[7], 0.0f);
  // Through the driver, on a picture larger than one tile.
  const PixelFormat f{ColorMode::Grayscale, SampleType::F32, false};
  Surface s = Surface::with_default(f, std::vector<float>{0});
  const image::Image big = rows_image(Rect{0, 0, 300, 600});
  s.write_region(big.rect, big.samples);
  const auto run = apply(s, fk::DeInterlace{true, true}, big.rect, big.rect, nullptr);
  ASSERT_TRUE(run);
  // Exact equality holds only if rows are counted from the bounds and neighbours are read across
  // tile edges; either slip would show at a seam.
  EXPECT_EQ(run->read_region(big.rect),
            video::deinterlace(big, big.rect, KernelContext{big.rect, ColorMode::Grayscale, false}, true, true));
}

TEST(NtscColors, WorkedColoursLumaAndRange) {
  const auto one = [](float r, float g, float b) {
    return video::ntsc(image::Image{{r, g, b}, Rect{0, 0, 1, 1}, 3}, Rect{0, 0, 1, 1}, ColorMode::Rgb, false);
  };
  // The tolerance leaves room for the expected values being written to five decimals.
  const auto near = [](const std::vector<float>& a, std::vector<float> b) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 2e-5) << i;
  };
  // Red has luma 0.299 and chroma amplitude 0.6321, so the low peak is -0.3331, under -11/37 =
  // -0.2973. Chroma shrinks by 0.5963 / 0.6321 = 0.9433, and red becomes 0.299 + 0.701 * 0.9433 =
  // 0.9603.
  near(one(1, 0, 0), {0.96026f, 0.01696f, 0.01694f});
  // Yellow breaks the upper limit instead: 0.886 + 0.4472 = 1.3332 against 45/37 = 1.2162. The
  // chroma factor is 0.3302 / 0.4472 = 0.7384, so blue rises to 0.886 * (1 - 0.7384) = 0.2318.
  near(one(1, 1, 0), {0.97018f, 0.97018f, 0.23182f});
  // Green peaks at 0.587 + 0.590 = 1.177 and -0.003, inside both limits, so it must come back bit
  // for bit.
  EXPECT_EQ(one(0, 1, 0), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(one(0.4f, 0.4f, 0.4f), (std::vector<float>{0.4f, 0.4f, 0.4f}));
  EXPECT_EQ(one(1, 1, 1), (std::vector<float>{1, 1, 1}));
  // Random colours: luma kept (BT.601), the composite signal within its range after.
  std::mt19937 rng(4);
  testing::UniformFloat u(0, 1);
  for (int i = 0; i < 2000; ++i) {
    const float r = u(rng), g = u(rng), b = u(rng);
    const auto o = one(r, g, b);
    const double y0 = 0.299 * r + 0.587 * g + 0.114 * b, y1 = 0.299 * o[0] + 0.587 * o[1] + 0.114 * o[2];
    EXPECT_NEAR(y1, y0, 1e-5);
    const double ii = 0.595716 * o[0] - 0.274453 * o[1] - 0.321263 * o[2];
    const double qq = 0.211456 * o[0] - 0.522591 * o[1] + 0.311135 * o[2];
    const double c = std::hypot(ii, qq);
    EXPECT_LE(y1 + c, 45.0 / 37 + 2e-4);
    EXPECT_GE(y1 - c, -11.0 / 37 - 2e-4);
  }
  // Alpha stays; a Grayscale image has no chroma and stays.
  const auto ra = video::ntsc(image::Image{{1, 0, 0, 0.25f}, Rect{0, 0, 1, 1}, 4}, Rect{0, 0, 1, 1}, ColorMode::Rgb, true);
  EXPECT_EQ(ra[3], 0.25f);
  const image::Image gray{{0.2f, 0.9f}, Rect{0, 0, 2, 1}, 1};
  EXPECT_EQ(video::ntsc(gray, gray.rect, ColorMode::Grayscale, false), gray.samples);
}

TEST(Custom, EdgeCasesAndAlpha) {
  const image::Image flat{std::vector<float>(5 * 4 * 2, 0.6f), Rect{0, 0, 5, 4}, 2};
  std::vector<float> centre(25, 0.0f);
  // Index 12 is row 2, column 2 of the 5 x 5 kernel, its middle, which makes this the identity
  // kernel.
  centre[12] = 1;
  EXPECT_EQ(other2::custom(flat, flat.rect, false, centre, 1, 0), flat.samples);
  // The offset is in 255ths, so 255 adds 1.0, and the result of 1.6 is not clamped.
  const auto raised = other2::custom(flat, flat.rect, false, centre, 0, 255);  // scale 0 acts as 1
  for (float v : raised) EXPECT_EQ(v, 1.0f + 0.6f);
  // An all-zero kernel returns the image as it was; neither the scale nor the offset of 100 is
  // applied.
  EXPECT_EQ(other2::custom(flat, flat.rect, false, std::vector<float>(25, 0.0f), 3, 100), flat.samples);
  std::vector<float> nine(25, 0.0f);
  // The middle 3 x 3 block of the 5 x 5 kernel.
  for (int i : {6, 7, 8, 11, 12, 13, 16, 17, 18}) nine[std::size_t(i)] = 1;
  // At the corner pixel four of the nine taps land in the image and the rest count as 0, yet the
  // divisor stays 9: 2.4 / 9 = 0.267.
  EXPECT_FLOAT_EQ(other2::custom(flat, flat.rect, false, nine, 9, 0)[0], 4 * 0.6f / 9);
  // Alpha keeps its value; one channel under the alpha flag is unchanged.
  const auto a = other2::custom(flat, flat.rect, true, nine, 9, 0);
  for (std::size_t i = 1; i < a.size(); i += 2) EXPECT_EQ(a[i], 0.6f);
  const image::Image mono{{0.1f, 0.2f}, Rect{0, 0, 2, 1}, 1};
  EXPECT_EQ(other2::custom(mono, mono.rect, true, nine, 9, 0), mono.samples);
  // Entries past the 25th are ignored.
  std::vector<float> longer = centre;
  longer.push_back(5);
  EXPECT_EQ(other2::custom(flat, flat.rect, false, longer, 1, 0), flat.samples);
}

TEST(CustomOracle, EqualsScipyCorrelate) {
  if (!have_scipy()) GTEST_SKIP() << "python3-scipy is not installed";
  std::mt19937 rng(8);
  // Both draws share one generator, so the picture has to be filled before the kernel to keep the
  // same test data.
  testing::UniformFloat u(0, 1), k(-2, 2);
  image::Image img{{}, Rect{0, 0, 37, 23}, 3};
  for (int i = 0; i < 37 * 23 * 3; ++i) img.samples.push_back(u(rng));
  std::vector<float> kernel(25);
  std::string text;
  for (float& v : kernel) {
    // Multiples of 1/8 need at most three decimals, and std::to_string writes six.
    v = std::round(k(rng) * 8) / 8;  // exact in float and in the oracle's text
    text += (text.empty() ? "" : ",") + std::to_string(v);
  }
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  {
    // The inner block closes the stream, so the data is flushed to disk before the oracle reads
    // it.
    std::ofstream f(src, std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.samples.data()), std::streamsize(img.samples.size() * 4));
  }
  // Width, height, channels, kernel, scale and offset must match the call to other2::custom below.
  ASSERT_EQ(testing::python_oracle(BREVANTO_FILTER_COLOR_ORACLE, {"correlate", src.string(), "37", "23", "3",
                               text, "3.5", "-20", dst.string()})
                .status,
            0);
  std::vector<float> want(img.samples.size());
  std::ifstream(dst, std::ios::binary).read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size() * 4));
  // A random kernel is not symmetric, so a convolution, which flips it, would not pass for a
  // correlation.
  const auto got = other2::custom(img, img.rect, false, kernel, 3.5f, -20);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5) << i;
  // Through the driver (halo 3), on the same picture.
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, false};
  Surface s = Surface::with_default(f, std::vector<float>{0, 0, 0});
  s.write_region(img.rect, img.samples);
  const auto run = apply(s, fk::Custom{kernel, 3.5f, -20}, img.rect, img.rect, nullptr);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->read_region(img.rect), got);
}

TEST(HsbHsl, WorkedValues) {
  const auto one = [](float a, float b, float c, HsbModel in, HsbModel out) {
    return other2::hsb_hsl(image::Image{{a, b, c}, Rect{0, 0, 1, 1}, 3}, Rect{0, 0, 1, 1}, ColorMode::Rgb, false, in,
                           out);
  };
  using M = HsbModel;
  // All three outputs run from 0 to 1; hue is a fraction of a full turn, which puts green at 1/3.
  EXPECT_EQ(one(1, 0, 0, M::Rgb, M::Hsb), (std::vector<float>{0, 1, 1}));
  EXPECT_EQ(one(1, 1, 1, M::Rgb, M::Hsb), (std::vector<float>{0, 0, 1}));
  // Black has a maximum of 0, so saturation cannot be a plain ratio to it; the result is 0, not
  // NaN.
  EXPECT_EQ(one(0, 0, 0, M::Rgb, M::Hsb), (std::vector<float>{0, 0, 0}));
  EXPECT_FLOAT_EQ(one(0, 1, 0, M::Rgb, M::Hsb)[0], 1.0f / 3);
  EXPECT_EQ(one(1, 0, 0, M::Rgb, M::Hsl), (std::vector<float>{0, 1, 0.5f}));
  EXPECT_EQ(one(0.5f, 0.5f, 0.5f, M::Rgb, M::Hsl), (std::vector<float>{0, 0, 0.5f}));
  EXPECT_EQ(one(0.5f, 1, 1, M::Hsb, M::Rgb), (std::vector<float>{0, 1, 1}));
  // Hue 1 wraps round to red, the same as hue 0.
  EXPECT_EQ(one(1, 1, 1, M::Hsb, M::Rgb), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(one(1.5f, -2, 7, M::Hsl, M::Hsl), (std::vector<float>{1.5f, -2, 7}));  // unchanged, not clamped
}

TEST(HsbHslOracle, EqualsColorsysOverAGrid) {
  if (!fs::exists(kPython)) GTEST_SKIP() << "python3 is not installed";
  if (!have_scipy()) GTEST_SKIP() << "python3-scipy is not installed";
  constexpr int n = 33;
  testing::TempDir dir;
  const fs::path dst = dir.path / "grid.raw";
  ASSERT_EQ(testing::python_oracle(BREVANTO_FILTER_COLOR_ORACLE, {"colorsys", std::to_string(n), dst.string()})
                .status,
            0);
  // Each grid point has 12 doubles: three for each of the four conversions, in the order of pairs.
  std::vector<double> want(std::size_t(n) * n * n * 12);
  std::ifstream(dst, std::ios::binary).read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size() * 8));
  // With a as the row and b * n + c as the column, pixel p is a * n * n + b * n + c, the order the
  // loops append in and the comparison expects.
  image::Image img{{}, Rect{0, 0, n * n, n}, 3};
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c) img.samples.insert(img.samples.end(), {a / 32.0f, b / 32.0f, c / 32.0f});
  using M = HsbModel;
  // The order is part of the oracle's layout: entry k is compared with the three doubles at k * 3.
  // The first two produce a hue, which the k < 2 test below relies on.
  const std::vector<std::pair<M, M>> pairs{{M::Rgb, M::Hsb}, {M::Rgb, M::Hsl}, {M::Hsb, M::Rgb}, {M::Hsl, M::Rgb}};
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto got = other2::hsb_hsl(img, img.rect, ColorMode::Rgb, false, pairs[k].first, pairs[k].second);
    double worst = 0;
    for (std::size_t p = 0; p < got.size() / 3; ++p)
      for (std::size_t i = 0; i < 3; ++i) {
        double d = std::abs(got[p * 3 + i] - want[p * 12 + k * 3 + i]);
        // For example, 0.9999999 against 0 gives d = 0.9999999, which folds to 1e-7; a true match
        // stays at 0.
        if (i == 0 && k < 2) d = std::min(d, std::abs(d - 1.0));  // a hue of 1 is a hue of 0
        worst = std::max(worst, d);
      }
    EXPECT_LE(worst, 1e-6) << k;
  }
}

}  // namespace filter_video_custom_test
}  // namespace brevanto
