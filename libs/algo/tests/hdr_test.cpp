// The HDR merge and tone mapping: median-threshold alignment (a 5-px shift against OpenCV's
// AlignMTB), the exposure estimate, sample selection, the response curve against a numpy
// Debevec-Malik solver written from the paper, radiance ratios of a synthetic bracket
// through a known curve with clipping (OpenCV's MergeDebevec reported beside), ghost
// removal, and the tone mappers' edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>
#include <vector>

#include "algo/exposure_merge/hdr.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::hdr_test {
namespace {

template <class T>
void write_raw(const std::filesystem::path& p, const std::vector<T>& v) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}
template <class T>
std::vector<T> read_raw(const std::filesystem::path& p, std::size_t n) {
  std::vector<T> v(n);
  std::ifstream f(p, std::ios::binary);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
  EXPECT_TRUE(f) << p;
  return v;
}

// A smooth, textured luminance field.
float field(double x, double y) {
  return static_cast<float>(0.5 + 0.2 * std::sin(x / 9.0) * std::cos(y / 7.0) + 0.15 * std::sin((x + 2 * y) / 17.0) +
                            0.1 * std::cos(x / 3.1 + y / 5.3));
}

TEST(HdrAlign, SmallOrZeroLevelsGiveNoOffsetAndSelfIsZero) {
  std::vector<float> a(15 * 40, 0.5f), b(15 * 40, 0.1f);
  EXPECT_EQ(hdr::mtb_offset(15, 40, a, b, 5), (std::pair<std::int32_t, std::int32_t>{0, 0}));
  std::vector<float> img(128 * 96);
  for (std::size_t y = 0; y < 96; ++y)
    for (std::size_t x = 0; x < 128; ++x) img[y * 128 + x] = field(double(x), double(y));
  EXPECT_EQ(hdr::mtb_offset(128, 96, img, img, 0), (std::pair<std::int32_t, std::int32_t>{0, 0}));
  EXPECT_EQ(hdr::mtb_offset(128, 96, img, img, 5), (std::pair<std::int32_t, std::int32_t>{0, 0}));
  const auto [t, e] = hdr::bitmaps(std::vector<float>{0.5f, 0.5f, 0.5f});
  EXPECT_EQ(e, (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(t, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(HdrAlign, AFivePixelShiftIsRecoveredAsOpenCvAlignMtbDoes) {
  const std::size_t W = 256, H = 192;
  std::vector<float> a(W * H), b(W * H);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      a[y * W + x] = field(double(x), double(y));
      b[y * W + x] = 0.8f * field(double(x) - 5.0, double(y));  // moved 5 px right, darker
    }
  const auto off = hdr::mtb_offset(W, H, a, b, 5);
  EXPECT_EQ(off, (std::pair<std::int32_t, std::int32_t>{-5, 0}));
  if (!testing::python_has("numpy, cv2")) BREVANTO_TOOL_MISSING() << "python3-opencv is not installed";
  std::vector<std::uint8_t> a8(W * H), b8(W * H);
  for (std::size_t i = 0; i < W * H; ++i)
    a8[i] = static_cast<std::uint8_t>(std::clamp(a[i], 0.0f, 1.0f) * 255 + 0.5f),
    b8[i] = static_cast<std::uint8_t>(std::clamp(b[i], 0.0f, 1.0f) * 255 + 0.5f);
  testing::TempDir dir;
  write_raw(dir.path / "a", a8);
  write_raw(dir.path / "b", b8);
  const auto run = testing::python_oracle(BREVANTO_HDR_ORACLE, {"mtb", (dir.path / "a").string(),
                                                                (dir.path / "b").string(), "256", "192"});
  ASSERT_EQ(run.status, 0) << run.out;
  std::istringstream in(run.out);
  int dx = 0, dy = 0;
  in >> dx >> dy;
  EXPECT_EQ(dx, off.first);
  EXPECT_EQ(dy, off.second);
}

std::vector<float> grey(std::size_t n, float v) {
  std::vector<float> out(n * 4, v);
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 1;
  return out;
}

TEST(HdrExposures, EstimateCases) {
  const auto mid = grey(100, 0.5f), black = grey(100, 0.0f);
  EXPECT_EQ(hdr::estimate_exposures({mid, mid}), (std::vector<double>{1, 1}));
  EXPECT_EQ(hdr::estimate_exposures({black, black}), (std::vector<double>{1, 2}));
  EXPECT_EQ(hdr::estimate_exposures({mid}), (std::vector<double>{1}));
  EXPECT_TRUE(hdr::estimate_exposures({}).empty());
  // A brighter image listed first is still the brighter one: linear ratio about 2.
  std::vector<float> lo(400 * 4), hi(400 * 4);
  for (std::size_t p = 0; p < 400; ++p) {
    const float l = 0.05f + 0.4f * float(p) / 400.0f;
    const float d = std::pow(l, 1 / 2.4f), b = std::pow(2 * l, 1 / 2.4f);
    for (int c = 0; c < 3; ++c) lo[p * 4 + c] = d, hi[p * 4 + c] = b;
    lo[p * 4 + 3] = hi[p * 4 + 3] = 1;
  }
  const auto e = hdr::estimate_exposures({hi, lo});
  EXPECT_EQ(e[1], 1.0);
  EXPECT_NEAR(e[0], 2.0, 0.15);
}

TEST(HdrSamples, SmallAndFlatImages) {
  EXPECT_TRUE(hdr::sample_pixels(4, 4, grey(16, 0.5f), 10).empty());
  EXPECT_TRUE(hdr::sample_pixels(100, 100, grey(10000, 0.5f), 0).empty());
  const auto picks = hdr::sample_pixels(100, 80, grey(8000, 0.5f), 50);
  EXPECT_FALSE(picks.empty());
  EXPECT_LE(picks.size(), 50u);
  EXPECT_TRUE(std::is_sorted(picks.begin(), picks.end()));
}

// A synthetic bracket: radiance E over a 96 x 64 field spanning 1:400, seen at EV -2, 0, +2
// through v = (E t)^(1 / 2.2) clipped to 0..1 and quantised to 8 bits.
struct Bracket {
  std::size_t w = 96, h = 64;
  std::vector<double> radiance;
  std::vector<std::vector<float>> images;
  std::vector<double> times{0.25, 1.0, 4.0};
};

Bracket bracket() {
  Bracket b;
  b.radiance.resize(b.w * b.h);
  for (std::size_t y = 0; y < b.h; ++y)
    for (std::size_t x = 0; x < b.w; ++x)
      b.radiance[y * b.w + x] = 0.01 * std::pow(400.0, (double(x) + 0.3 * double(y)) / (double(b.w) + 0.3 * double(b.h)));
  for (const double t : b.times) {
    std::vector<float> img(b.w * b.h * 4, 1.0f);
    for (std::size_t p = 0; p < b.w * b.h; ++p)
      for (std::size_t c = 0; c < 3; ++c) {
        const double v = std::clamp(std::pow(b.radiance[p] * t * (1.0 - 0.1 * double(c)), 1 / 2.2), 0.0, 1.0);
        img[p * 4 + c] = static_cast<float>(std::round(v * 255) / 255);
      }
    b.images.push_back(std::move(img));
  }
  return b;
}

TEST(HdrMerge, ResponseMatchesNumpyDebevecAndRadianceRatiosHold) {
  const Bracket b = bracket();
  std::vector<std::span<const float>> views(b.images.begin(), b.images.end());
  hdr::MergeOptions opt;
  opt.exposures = b.times;
  const hdr::Merged m = hdr::merge(b.w, b.h, views, opt);
  ASSERT_EQ(m.pixels.size(), b.w * b.h * 4);
  // Radiance ratios: the green channel over the true radiance, against its median, within
  // 2 % wherever the longest exposure saw the pixel at 0.35 of full scale or more (its other
  // exposures may clip).
  std::vector<double> ratio;
  for (std::size_t p = 0; p < b.w * b.h; ++p) ratio.push_back(double(m.pixels[p * 4 + 1]) / (b.radiance[p] * 0.9));
  std::vector<double> sorted = ratio;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  std::size_t checked = 0;
  double worst = 0;
  for (std::size_t p = 0; p < b.w * b.h; ++p) {
    const double seen = std::pow(b.radiance[p] * 0.9 * 4.0, 1 / 2.2);
    // Darker in every exposure, one 8-bit step alone is 1.5 % of the value and, through the
    // 2.2 power, over 3 % of the radiance.
    if (seen < 0.35) continue;
    worst = std::max(worst, std::fabs(ratio[p] / median - 1));
    ++checked;
  }
  EXPECT_GT(checked, b.w * b.h / 2);
  EXPECT_LT(worst, 0.02);
  EXPECT_GT(m.stops, 6.0);
  EXPECT_EQ(m.ghost_fraction, 0.0);
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  // The same samples through the numpy solver.
  const auto picks = hdr::sample_pixels(b.w, b.h, b.images[1], 160);
  std::vector<std::uint8_t> bytes;
  for (const auto& img : b.images)
    for (const std::size_t p : picks)
      bytes.push_back(static_cast<std::uint8_t>(std::min(int(std::clamp(img[p * 4 + 1], 0.0f, 1.0f) * 255.0f), 255)));
  std::vector<double> logexp;
  for (const double t : b.times) logexp.push_back(std::log(t));
  testing::TempDir dir;
  write_raw(dir.path / "s", bytes);
  write_raw(dir.path / "t", logexp);
  const auto run = testing::python_oracle(BREVANTO_HDR_ORACLE,
                                          {"debevec", (dir.path / "s").string(), "3", std::to_string(picks.size()),
                                           (dir.path / "t").string(), "40", (dir.path / "g").string()});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto g = read_raw<double>(dir.path / "g", 256);
  for (std::size_t z = 20; z < 236; ++z) EXPECT_NEAR(std::exp(m.curves[1][z] - g[z]), 1.0, 0.02) << z;
  if (testing::python_has("numpy, cv2")) {
    std::vector<std::uint8_t> imgs;
    for (const auto& img : b.images)
      for (std::size_t p = 0; p < b.w * b.h; ++p)
        for (int c = 2; c >= 0; --c) imgs.push_back(static_cast<std::uint8_t>(std::lround(img[p * 4 + std::size_t(c)] * 255)));
    std::vector<float> times(b.times.begin(), b.times.end());
    write_raw(dir.path / "i", imgs);
    write_raw(dir.path / "ti", times);
    const auto cv = testing::python_oracle(BREVANTO_HDR_ORACLE, {"mergecv", (dir.path / "i").string(), "3", "96", "64",
                                                                 (dir.path / "ti").string(), (dir.path / "cv").string()});
    ASSERT_EQ(cv.status, 0) << cv.out;
    const auto hdr_cv = read_raw<float>(dir.path / "cv", b.w * b.h * 3);
    std::vector<double> r;
    for (std::size_t p = 0; p < b.w * b.h; ++p) r.push_back(double(hdr_cv[p * 3 + 1]) / (b.radiance[p] * 0.9));
    std::vector<double> rs = r;
    std::sort(rs.begin(), rs.end());
    double cv_worst = 0;
    for (std::size_t p = 0; p < b.w * b.h; ++p)
      if (std::pow(b.radiance[p] * 0.9 * 4.0, 1 / 2.2) >= 0.35) cv_worst = std::max(cv_worst, std::fabs(r[p] / rs[rs.size() / 2] - 1));
    std::printf("radiance ratio error: ours %.4f, cv2.MergeDebevec %.4f\n", worst, cv_worst);
  }
}

// Through the bracket's own curve (v = (E t)^(1 / 2.2), given as the response), every channel
// of every pixel, the darkest and those clipped in some exposures included: within 2 %
// wherever the 8-bit readings pin the radiance to 2 %, and never beyond what they allow.
// A reading z stands for any value within half a step, which through the 2.2 power is a
// relative radiance of 1.1 / z; the merge's hat-weighted mean of the readings' logarithms
// can be off by at most the same weighted mean of those, q. Only pixels whose readings
// allow more than 2 % (q > 0.02: dark in every exposure, or clipped in all but a dark one)
// are held to q alone.
TEST(HdrMerge, RadianceRatiosHoldInEveryChannelWhereTheReadingsAllow) {
  const Bracket b = bracket();
  std::vector<std::span<const float>> views(b.images.begin(), b.images.end());
  hdr::MergeOptions opt;
  opt.exposures = b.times;
  std::array<hdr::Curve, 3> curves;
  for (auto& g : curves)
    for (std::size_t z = 0; z < 256; ++z) g[z] = 2.2 * std::log(double(std::max<std::size_t>(z, 1)) / 128.0);
  opt.response_curves = curves;
  const hdr::Merged m = hdr::merge(b.w, b.h, views, opt);
  ASSERT_EQ(m.pixels.size(), b.w * b.h * 4);
  std::size_t held = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const double gain = 1.0 - 0.1 * double(c);
    // Radiance is known up to one scale per channel: ratios are taken against their median.
    std::vector<double> ratio;
    for (std::size_t p = 0; p < b.w * b.h; ++p) ratio.push_back(double(m.pixels[p * 4 + c]) / (b.radiance[p] * gain));
    std::vector<double> sorted = ratio;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double worst = 0;
    for (std::size_t p = 0; p < b.w * b.h; ++p) {
      double sh = 0, sq = 0;
      for (const auto& img : b.images) {
        const double z = std::round(double(img[p * 4 + c]) * 255.0);
        const double h = z <= 127.5 ? z : 255.0 - z;
        if (z >= 1) sh += h, sq += h * 1.1 / z;
      }
      const double q = sh > 0 ? sq / sh : INFINITY;
      const double err = std::fabs(ratio[p] / median - 1.0);
      if (q <= 0.02) {
        EXPECT_LT(err, 0.02) << "channel " << c << " pixel " << p;
        ++held;
      }
      EXPECT_LE(err, q + 1e-4) << "channel " << c << " pixel " << p;
      worst = std::max(worst, err);
    }
    std::printf("channel %zu: worst radiance ratio error %.4f\n", c, worst);
  }
  // Most of the field is held to 2 %: the dark end of the 1:400 range and the brightest red
  // (clipped in the two longer exposures) are not.
  EXPECT_GT(held, 3 * b.w * b.h * 4 / 5);
}

TEST(HdrMerge, GhostRemovalTakesAMovingSquareFromTheBase) {
  Bracket b = bracket();
  // A dark square that sits elsewhere in the brightest exposure only.
  for (std::size_t y = 20; y < 36; ++y)
    for (std::size_t x = 40; x < 56; ++x)
      for (std::size_t c = 0; c < 3; ++c) b.images[2][(y * b.w + x) * 4 + c] = 0.3f;
  std::vector<std::span<const float>> views(b.images.begin(), b.images.end());
  hdr::MergeOptions plain, ghosts;
  plain.exposures = ghosts.exposures = b.times;
  plain.ghost_base = ghosts.ghost_base = 1;
  ghosts.remove_ghosts = true;
  const hdr::Merged a = hdr::merge(b.w, b.h, views, plain), g = hdr::merge(b.w, b.h, views, ghosts);
  EXPECT_EQ(g.base, 1u);
  EXPECT_GT(g.ghost_fraction, 0.0);
  // Inside the square the result follows the base image's radiance.
  const std::size_t p = 28 * b.w + 48;
  const double from_base = std::exp(g.curves[1][std::size_t(std::lround(b.images[1][p * 4 + 1] * 255))] - 0.0);
  const double scale = double(g.pixels[(28 * b.w + 10) * 4 + 1]) /
                       std::exp(g.curves[1][std::size_t(std::lround(b.images[1][(28 * b.w + 10) * 4 + 1] * 255))]);
  EXPECT_NEAR(double(g.pixels[p * 4 + 1]) / (from_base * scale), 1.0, 0.05);
  EXPECT_GT(std::fabs(double(a.pixels[p * 4 + 1]) / (from_base * scale) - 1.0), 0.05);
}

TEST(HdrToneMap, EdgeCases) {
  // Highlight compression turns grey K into sRGB(0.18 / 1.18).
  std::vector<float> px = grey(16, 0.37f);
  hdr::tone_map(px, 4, 4, hdr::HighlightCompression{});
  const float c = 0.18f / 1.18f;
  const float want = 1.055f * std::pow(c, 0.41666666f) - 0.055f;
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(px[i * 4], want, 1e-4f);
  // Black stays black.
  std::vector<float> black = grey(4, 0.0f);
  hdr::tone_map(black, 2, 2, hdr::HighlightCompression{});
  EXPECT_EQ(black[0], 0.0f);
  // Equalize takes the brightest grey to white.
  std::vector<float> ramp(16 * 4, 1.0f);
  for (std::size_t i = 0; i < 16; ++i)
    for (int k = 0; k < 3; ++k) ramp[i * 4 + std::size_t(k)] = 0.01f * float(i + 1);
  hdr::tone_map(ramp, 4, 4, hdr::EqualizeHistogram{});
  EXPECT_NEAR(ramp[15 * 4], 1.0f, 1e-5f);
  // All alpha 0: K = 1 and every pixel in the first bin, so 0.
  std::vector<float> hidden(8 * 4, 0.0f);
  for (std::size_t i = 0; i < 8; ++i) hidden[i * 4] = hidden[i * 4 + 1] = hidden[i * 4 + 2] = 0.5f;
  hdr::tone_map(hidden, 4, 2, hdr::EqualizeHistogram{});
  EXPECT_EQ(hidden[0], 0.0f);
  // Gamma 0 acts as 0.1, 50 as 10.
  for (auto [g, as] : {std::pair{0.0f, 0.1f}, std::pair{50.0f, 10.0f}}) {
    std::vector<float> a = grey(1, 0.2f), b = grey(1, 0.2f);
    hdr::tone_map(a, 1, 1, hdr::ExposureGamma{0, g});
    hdr::tone_map(b, 1, 1, hdr::ExposureGamma{0, as});
    EXPECT_EQ(a[0], b[0]);
  }
  std::vector<float> empty;
  hdr::tone_map(empty, 0, 0, hdr::EqualizeHistogram{});
  // Local adaptation gives display values in 0..1.
  std::vector<float> local = grey(64, 3.0f);
  for (std::size_t i = 0; i < 64; ++i) local[i * 4] = 0.05f * float(i);
  hdr::tone_map(local, 8, 8, tone::HdrToning{});
  for (std::size_t i = 0; i < 64 * 4; ++i) {
    EXPECT_GE(local[i], 0.0f);
    EXPECT_LE(local[i], 1.0f);
  }
}

}  // namespace
}  // namespace brevanto::hdr_test
