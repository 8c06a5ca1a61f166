// The distortions (Twirl, Pinch, Spherize, ZigZag, Polar Coordinates, Wave, Ripple, Shear,
// Displace): against a numpy transcription of their formulas read through
// scipy.ndimage.map_coordinates (filter_distort_oracle.py), on plain and alpha-weighted
// fixtures; every sample format and colour mode through the driver; whole-image results
// against random tilings and one thread against all; reads kept inside the source window;
// and the edge cases of each mapping.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/kernel.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_distort_test {

namespace fs = std::filesystem;
namespace fk = filter_kinds;

// A smooth random picture (a sum of a few low waves per channel plus a little noise), so
// that the float32 rounding of source positions moves results by far less than 1e-5.
image::Image fixture(int w, int h, std::uint32_t ch, unsigned seed, bool alpha) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  image::Image img{{}, Rect{0, 0, w, h}, ch};
  std::vector<float> ph(ch * 2);
  for (float& p : ph) p = u(rng) * 6.0f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < ch; ++c) {
        float v = 0.5f + 0.3f * std::sin(0.11f * x + ph[2 * c]) * std::cos(0.07f * y + ph[2 * c + 1]);
        if (alpha && c + 1 == ch) v = (x * 7 + y * 3) % 11 == 0 ? 0.0f : v;  // holes of alpha 0
        img.samples.push_back(v);
      }
  return img;
}

KernelContext ctx_of(const image::Image& img, bool alpha, ColorMode mode = ColorMode::Rgb) {
  return KernelContext{img.rect, mode, alpha};
}

void write_raw(const fs::path& p, const std::vector<float>& v) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * 4));
}

std::vector<float> read_raw(const fs::path& p, std::size_t n) {
  std::vector<float> v(n);
  std::ifstream(p, std::ios::binary).read(reinterpret_cast<char*>(v.data()), std::streamsize(n * 4));
  return v;
}

struct OracleCase {
  const char* mode;
  const char* param;
  FilterParams params;
};

std::vector<OracleCase> oracle_cases() {
  using S = SpherizeMode;
  using Z = ZigZagStyle;
  using U = UndefinedAreas;
  using W = WaveType;
  return {
      {"twirl", "50", fk::Twirl{50}},
      {"twirl", "-999", fk::Twirl{-999}},
      {"pinch", "50", fk::Pinch{50}},
      {"pinch", "100", fk::Pinch{100}},
      {"pinch", "-100", fk::Pinch{-100}},
      {"pinch", "-250", fk::Pinch{-250}},
      {"spherize", "100,0", fk::Spherize{100, S::Normal}},
      {"spherize", "-60,0", fk::Spherize{-60, S::Normal}},
      {"spherize", "80,1", fk::Spherize{80, S::HorizontalOnly}},
      {"spherize", "-100,2", fk::Spherize{-100, S::VerticalOnly}},
      {"zigzag", "10,5,2", fk::ZigZag{10, 5, Z::PondRipples}},
      {"zigzag", "-70,3,0", fk::ZigZag{-70, 3, Z::AroundCenter}},
      {"zigzag", "100,0,1", fk::ZigZag{100, 0, Z::OutFromCenter}},
      {"polar", "0", fk::PolarCoordinates{PolarMode::RectangularToPolar}},
      {"polar", "1", fk::PolarCoordinates{PolarMode::PolarToRectangular}},
      {"ripple", "100,1", fk::Ripple{100, RippleSize::Medium}},
      {"ripple", "-999,2", fk::Ripple{-999, RippleSize::Large}},
      {"ripple", "300,0", fk::Ripple{300, RippleSize::Small}},
      {"shear", "0,0,0,0.5,0.4,1,0", fk::Shear{{{0, 0}, {0.5f, 0.4f}, {1, 0}}, U::Wrap}},
      {"shear", "1,0.9,-0.5,0.1,0.3,0.5,-0.2,0.3,0.6", fk::Shear{{{0.9f, -0.5f}, {0.1f, 0.3f}, {0.5f, -0.2f}, {0.3f, 0.6f}}, U::Repeat}},
      {"shear", "2,-1,3,0.6,-0.8", fk::Shear{{{-1, 3}, {0.6f, -0.8f}}, U::Transparent}},
      // Wave: generators, wavelength and amplitude ranges, type, undefined areas, seed; the
      // command's defaults first, then each type and edge rule, the generator count's clamps
      // (0 as 1, 999 as 64), wavelengths below 1 and minima above their maxima.
      {"wave", "5,10,120,5,35,0,0,0", fk::Wave{5, 10, 120, 5, 35, W::Sine, U::Wrap, 0}},
      {"wave", "9,4,40,2,12,1,1,7", fk::Wave{9, 4, 40, 2, 12, W::Triangle, U::Repeat, 7}},
      {"wave", "3,20,60,3,8,2,2,123", fk::Wave{3, 20, 60, 3, 8, W::Square, U::Transparent, 123}},
      {"wave", "0,0.2,0.5,1,4,0,1,99", fk::Wave{0, 0.2f, 0.5f, 1, 4, W::Sine, U::Repeat, 99}},
      {"wave", "999,10,30,1,6,1,0,4294967295", fk::Wave{999, 10, 30, 1, 6, W::Triangle, U::Wrap, 4294967295u}},
      {"wave", "4,50,20,9,3,2,1,5", fk::Wave{4, 50, 20, 9, 3, W::Square, U::Repeat, 5}},
  };
}

// Every mapping equals the numpy transcription within 1e-5, with and without alpha.
TEST(DistortOracle, EveryKernelEqualsANumpyTranscription) {
  if (!testing::python_has("numpy, scipy.ndimage")) BREVANTO_TOOL_MISSING() << "python3-numpy or python3-scipy is not installed";
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw", map = dir.path / "map.raw";
  for (const bool alpha : {false, true}) {
    const image::Image img = fixture(64, 64, 4, 5, alpha);
    write_raw(src, img.samples);
    const KernelContext cx = ctx_of(img, alpha);
    auto check = [&](const char* mode, const std::string& param, const FilterParams& p,
                     std::vector<std::string> extra) {
      std::vector<std::string> args{mode, src.string(), "64", "64", "4", alpha ? "1" : "0", param, dst.string()};
      args.insert(args.end(), extra.begin(), extra.end());
      ASSERT_EQ(testing::python_oracle(BREVANTO_FILTER_DISTORT_ORACLE, args).status, 0) << mode << " " << param;
      const std::vector<float> want = read_raw(dst, img.samples.size());
      const std::vector<float> got = kernel(p, img, img.rect, cx);
      ASSERT_EQ(got.size(), want.size());
      // Under the alpha flag colour is compared premultiplied: a straight colour where the
      // read alpha is nearly 0 is a ratio of tiny sums that a last-bit change of position moves.
      const auto premul = [&](std::vector<float> v) {
        if (alpha) image::premultiply(v, 4, true);
        return v;
      };
      const std::vector<float> g = premul(got), w = premul(want);
      double worst = 0;
      for (std::size_t i = 0; i < g.size(); ++i) worst = std::max(worst, double(std::abs(g[i] - w[i])));
      EXPECT_LE(worst, 1e-5) << mode << " " << param << " alpha " << alpha;
    };
    for (const OracleCase& c : oracle_cases()) check(c.mode, c.param, c.params, {});
    // Displace: an RGB map stretched, a grey map tiled, in each edge rule.
    for (const std::uint32_t mc : {3u, 1u}) {
      const image::Image m = fixture(mc == 3 ? 23 : 9, mc == 3 ? 17 : 13, mc, 8, false);
      write_raw(map, m.samples);
      const auto shared = std::make_shared<const image::Image>(m);
      for (const int und : {0, 1, 2}) {
        const bool stretch = mc == 3;
        fk::Displace d{40, -25, stretch, static_cast<UndefinedAreas>(und), shared};
        char param[64];
        std::snprintf(param, sizeof param, "40,-25,%d,%d", stretch ? 1 : 0, und);
        check("displace", param, d,
              {map.string(), std::to_string(m.width()), std::to_string(m.height()), std::to_string(mc)});
      }
    }
  }
}

// Each kind on every sample format and the colour modes through the driver: it runs, keeps
// the surface's format and (for the mappings with an amount) changes the picture.
TEST(DistortKernels, EverySampleFormatAndColourMode) {
  const Rect r{0, 0, 48, 40};
  const std::vector<FilterParams> kinds{fk::Twirl{120}, fk::Pinch{60}, fk::Spherize{100, SpherizeMode::Normal},
                                        fk::ZigZag{50, 4, ZigZagStyle::PondRipples},
                                        fk::PolarCoordinates{PolarMode::RectangularToPolar},
                                        fk::Ripple{400, RippleSize::Small},
                                        fk::Wave{5, 10, 120, 5, 35, WaveType::Sine, UndefinedAreas::Wrap, 0},
                                        fk::Shear{{{0, 0}, {0.5f, 0.5f}, {1, 0}}, UndefinedAreas::Wrap},
                                        fk::Displace{50, 50, true, UndefinedAreas::Repeat,
                                                     std::make_shared<const image::Image>(fixture(7, 7, 3, 2, false))}};
  const PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, false},      {ColorMode::Rgb, SampleType::U16, true},
                                 {ColorMode::Rgb, SampleType::F32, true},      {ColorMode::Grayscale, SampleType::U8, true},
                                 {ColorMode::Cmyk, SampleType::U16, false},    {ColorMode::Lab, SampleType::F32, true}};
  for (const PixelFormat& f : formats) {
    const image::Image img = fixture(r.x1, r.y1, static_cast<std::uint32_t>(f.channels()), 4, false);
    Surface s(f);
    s.write_region(r, img.samples);
    const std::vector<float> before = s.read_region(r);
    for (const FilterParams& p : kinds) {
      const auto got = apply(s, p, r, r, nullptr);
      ASSERT_TRUE(got) << p.label() << " " << got.error().message();
      EXPECT_EQ(got->format, f) << p.label();
      EXPECT_NE(got->read_region(r), before) << p.label() << " mode " << static_cast<int>(f.mode);
    }
  }
}

// The whole image at once equals the same tile by tile over random tile sizes (16 to 2048),
// and a run on one thread equals one on all, bit for bit; repeated runs agree.
TEST(DistortKernels, TilesAndThreadsJoinBitForBit) {
  const image::Image img = fixture(160, 120, 4, 9, true);
  const KernelContext cx = ctx_of(img, true);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> edge(16, 2048);
  std::vector<OracleCase> cases = oracle_cases();
  cases.push_back({"displace", "", fk::Displace{30, 30, false, UndefinedAreas::Wrap,
                                                std::make_shared<const image::Image>(fixture(11, 5, 3, 1, false))}});
  const Surface src = [&] {
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
    s.write_region(img.rect, img.samples);
    return s;
  }();
  for (const OracleCase& c : cases) {
    const std::vector<float> whole = kernel(c.params, img, img.rect, cx);
    EXPECT_EQ(kernel(c.params, img, img.rect, cx), whole) << c.mode;
    for (int round = 0; round < 3; ++round) {
      const int tw = std::min(edge(rng), 200) / (round + 1) + 16, th = edge(rng) % 97 + 16;
      std::vector<float> joined(whole.size());
      for (int y = 0; y < 120; y += th)
        for (int x = 0; x < 160; x += tw) {
          const Rect t{x, y, std::min(x + tw, 160), std::min(y + th, 120)};
          const std::vector<float> part = kernel(c.params, img, t, cx);
          for (int row = t.y0; row < t.y1; ++row)
            std::copy_n(part.begin() + std::ptrdiff_t(std::size_t(row - t.y0) * std::size_t(t.width()) * 4),
                        t.width() * 4, joined.begin() + std::ptrdiff_t((std::size_t(row) * 160 + std::size_t(x)) * 4));
        }
      EXPECT_EQ(joined, whole) << c.mode << " " << c.param << " tiles " << tw << "x" << th;
    }
    FilterResult one, all, tiled;
    tbb::task_arena(1).execute([&] { one = apply(src, c.params, img.rect, img.rect, nullptr); });
    tbb::task_arena(8).execute([&] { all = apply(src, c.params, img.rect, img.rect, nullptr); });
    tiled = apply_tiled(src, c.params, img.rect, img.rect, nullptr, 16, std::nullopt);
    ASSERT_TRUE(one && all && tiled) << c.mode;
    EXPECT_EQ(one->read_region(img.rect), whole) << c.mode;
    EXPECT_EQ(all->read_region(img.rect), whole) << c.mode;
    EXPECT_EQ(tiled->read_region(img.rect), whole) << c.mode;
  }
}

// Every distortion needs the whole image as its source window, and its reads stay inside
// it: the window is an exactly sized buffer (ASan reports any read past it), the bounds a
// part of it, and the parameters extreme, non-finite ones included.
TEST(DistortKernels, WholeImageHaloAndNoReadOutsideTheWindow) {
  for (const OracleCase& c : oracle_cases()) EXPECT_TRUE(c.params.halo().whole) << c.mode;
  const image::Image img = fixture(37, 29, 3, 6, false);
  const auto map = std::make_shared<const image::Image>(fixture(3, 2, 2, 7, false));
  const std::vector<FilterParams> wild{
      fk::Twirl{1e30f}, fk::Twirl{NAN}, fk::Pinch{INFINITY}, fk::Spherize{-1e9f, SpherizeMode::VerticalOnly},
      fk::ZigZag{NAN, 1e9f, ZigZagStyle::OutFromCenter}, fk::PolarCoordinates{PolarMode::PolarToRectangular},
      fk::Ripple{1e30f, RippleSize::Large}, fk::Wave{64, NAN, 1e30f, 1e30f, INFINITY, WaveType::Sine, UndefinedAreas::Wrap, 1},
      fk::Wave{7, 1e30f, NAN, NAN, 3, WaveType::Square, UndefinedAreas::Transparent, 2},
      fk::Wave{3, -1e30f, 2, -1e30f, 1e30f, WaveType::Triangle, UndefinedAreas::Repeat, 3}, fk::Shear{{{NAN, NAN}, {0.5f, INFINITY}}, UndefinedAreas::Wrap},
      fk::Displace{1e30f, -1e30f, false, UndefinedAreas::Wrap, map},
      fk::Displace{NAN, 5, true, UndefinedAreas::Repeat, map}};
  for (const Rect& bounds : {img.rect, Rect{5, 3, 30, 20}, Rect{-10, -10, 60, 50}})
    for (const FilterParams& p : wild) {
      const std::vector<float> got = kernel(p, img, Rect{0, 0, 37, 29}, KernelContext{bounds, ColorMode::Rgb, false});
      EXPECT_EQ(got.size(), img.samples.size()) << p.label();
    }
}

// The edge cases of the mappings, as rows: zero amounts reproduce the source exactly, an
// empty region gives nothing, empty bounds give zeros. Exactly without the alpha flag; with
// it colour is alpha times colour over alpha, within a last bit, and alpha exact.
TEST(DistortKernels, ZeroAmountsEmptyRegionsAndEmptyBounds) {
  const image::Image img = fixture(40, 30, 4, 11, false);
  const KernelContext cx = ctx_of(img, false);
  const auto half = std::make_shared<const image::Image>(image::Image{std::vector<float>(5 * 4 * 3, 0.5f), Rect{0, 0, 5, 4}, 3});
  const std::vector<FilterParams> identity{
      fk::Twirl{0}, fk::Pinch{0}, fk::Spherize{0, SpherizeMode::Normal}, fk::Spherize{0, SpherizeMode::HorizontalOnly},
      fk::ZigZag{0, 5, ZigZagStyle::AroundCenter}, fk::Ripple{0, RippleSize::Large},
      fk::Shear{{}, UndefinedAreas::Wrap}, fk::Shear{{{0.2f, 0}, {0.7f, 0}}, UndefinedAreas::Repeat},
      fk::Displace{100, 100, true, UndefinedAreas::Repeat, half}, fk::Displace{100, 100, true, UndefinedAreas::Wrap, nullptr},
      fk::Displace{100, 100, false, UndefinedAreas::Wrap, std::make_shared<const image::Image>()}};
  for (const FilterParams& p : identity) {
    EXPECT_EQ(kernel(p, img, img.rect, cx), img.samples) << to_string(p);
    const std::vector<float> a = kernel(p, img, img.rect, ctx_of(img, true));
    for (std::size_t i = 0; i < a.size(); ++i)
      if (i % 4 == 3) {
        ASSERT_EQ(a[i], img.samples[i]) << to_string(p);
      } else {
        ASSERT_NEAR(a[i], img.samples[i], 1e-7) << to_string(p);
      }
  }
  for (const OracleCase& c : oracle_cases()) {
    EXPECT_TRUE(kernel(c.params, img, Rect{3, 3, 3, 9}, cx).empty()) << c.mode;
    const std::vector<float> z = kernel(c.params, img, img.rect, KernelContext{Rect{4, 4, 4, 10}, ColorMode::Rgb, true});
    EXPECT_EQ(z, std::vector<float>(img.samples.size(), 0.0f)) << c.mode;
  }
}

// Pixels on or outside the circle (Twirl, Pinch, Spherize, ZigZag) keep their value; pixels
// of the region outside the bounds take the nearest pixel on the bounds' edge; Polar
// Coordinates leaves transparent what maps outside the bounds.
TEST(DistortKernels, OutsideTheCircleAndOutsideTheBounds) {
  const image::Image img = fixture(40, 30, 3, 12, false);
  const Rect b{10, 5, 30, 25};  // 20 x 20: centre (20, 15), radius 10
  const KernelContext cx{b, ColorMode::Rgb, false};
  const auto at = [](const image::Image& im, int x, int y) {
    const std::size_t i = (std::size_t(y - im.rect.y0) * im.width() + std::size_t(x - im.rect.x0)) * im.channels;
    return std::vector<float>(im.samples.begin() + std::ptrdiff_t(i), im.samples.begin() + std::ptrdiff_t(i + im.channels));
  };
  for (const FilterParams& p : {FilterParams{fk::Twirl{300}}, FilterParams{fk::Pinch{-80}},
                                FilterParams{fk::Spherize{100, SpherizeMode::Normal}},
                                FilterParams{fk::ZigZag{90, 3, ZigZagStyle::PondRipples}}}) {
    const image::Image out{kernel(p, img, img.rect, cx), img.rect, 3};
    EXPECT_EQ(at(out, 10, 5), at(img, 10, 5)) << p.label();    // a corner of the bounds
    EXPECT_EQ(at(out, 29, 24), at(img, 29, 24)) << p.label();
    EXPECT_EQ(at(out, 0, 0), at(img, 10, 5)) << p.label();     // outside: the nearest edge pixel
    EXPECT_EQ(at(out, 39, 15), at(img, 29, 15)) << p.label();
    EXPECT_NE(at(out, 17, 13), at(img, 17, 13)) << p.label();  // inside the circle
  }
  // Polar: the corners of the bounds lie beyond Rp and come out transparent.
  const image::Image polar{kernel(fk::PolarCoordinates{PolarMode::RectangularToPolar}, img, img.rect, cx), img.rect, 3};
  EXPECT_EQ(at(polar, 10, 5), std::vector<float>(3, 0.0f));
  EXPECT_EQ(at(polar, 0, 0), std::vector<float>(3, 0.0f));
}

// Wave's edge cases, as rows: settings that must give the same pixels (the generator
// count's clamps, wavelengths below 1 raised to 1) and settings that must not (a generator
// more, another seed); one square generator with equal minima and maxima shifts every
// pixel by exactly its amplitude along each axis, wrapping around the bounds or smearing
// their edge pixels in.
TEST(DistortKernels, WaveEdgeCases) {
  using W = WaveType;
  using U = UndefinedAreas;
  const image::Image img = fixture(50, 40, 3, 15, false);
  const KernelContext cx = ctx_of(img, false);
  const auto run = [&](const fk::Wave& w) { return kernel(w, img, img.rect, cx); };
  struct Row {
    const char* what;
    fk::Wave a, b;
    bool same;
  };
  const Row rows[] = {
      {"0 generators as 1", {0, 10, 90, 2, 9, W::Sine, U::Wrap, 3}, {1, 10, 90, 2, 9, W::Sine, U::Wrap, 3}, true},
      {"999 generators as 64", {999, 10, 90, 2, 9, W::Sine, U::Wrap, 3}, {64, 10, 90, 2, 9, W::Sine, U::Wrap, 3}, true},
      {"65 generators as 64", {65, 10, 90, 2, 9, W::Triangle, U::Repeat, 3}, {64, 10, 90, 2, 9, W::Triangle, U::Repeat, 3}, true},
      {"64 generators are not 63", {64, 10, 90, 2, 9, W::Sine, U::Wrap, 3}, {63, 10, 90, 2, 9, W::Sine, U::Wrap, 3}, false},
      {"wavelengths below 1 are 1", {4, 0.1f, 0.9f, 2, 6, W::Sine, U::Repeat, 8}, {4, 1, 1, 2, 6, W::Sine, U::Repeat, 8}, true},
      {"a negative minimum is 1 too", {4, -50, -3, 2, 6, W::Square, U::Wrap, 8}, {4, 1, 1, 2, 6, W::Square, U::Wrap, 8}, true},
      {"the same seed twice", {6, 10, 120, 5, 35, W::Sine, U::Wrap, 42}, {6, 10, 120, 5, 35, W::Sine, U::Wrap, 42}, true},
      {"another seed", {6, 10, 120, 5, 35, W::Sine, U::Wrap, 42}, {6, 10, 120, 5, 35, W::Sine, U::Wrap, 43}, false},
      {"another seed, equal ranges", {2, 30, 30, 4, 4, W::Triangle, U::Wrap, 0}, {2, 30, 30, 4, 4, W::Triangle, U::Wrap, 1}, false},
      {"another type", {6, 10, 120, 5, 35, W::Sine, U::Wrap, 42}, {6, 10, 120, 5, 35, W::Triangle, U::Wrap, 42}, false},
  };
  for (const Row& r : rows) {
    if (r.same) {
      EXPECT_EQ(run(r.a), run(r.b)) << r.what;
    } else {
      EXPECT_NE(run(r.a), run(r.b)) << r.what;
    }
  }
  // One square generator of amplitude 5: each output pixel is a source pixel 5 away along
  // both axes, wrapped or clamped into the bounds; wrapping brings in the opposite side.
  const Rect b{0, 0, 50, 40};
  const auto at = [&](int x, int y, int c) { return img.samples[std::size_t((y * 50 + x) * 3 + c)]; };
  for (const U u : {U::Wrap, U::Repeat}) {
    const std::vector<float> got = run(fk::Wave{1, 16, 16, 5, 5, W::Square, u, 11});
    int from_far_side = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x) {
        bool found = false;
        for (const int dy : {-5, 5})
          for (const int dx : {-5, 5}) {
            const int sx = u == U::Wrap ? ((x + dx) % b.x1 + b.x1) % b.x1 : std::clamp(x + dx, 0, b.x1 - 1);
            const int sy = u == U::Wrap ? ((y + dy) % b.y1 + b.y1) % b.y1 : std::clamp(y + dy, 0, b.y1 - 1);
            bool all = true;
            for (int c = 0; c < 3; ++c) all = all && got[std::size_t((y * 50 + x) * 3 + c)] == at(sx, sy, c);
            if (all && !found) {
              found = true;
              from_far_side += (x + dx < 0 || x + dx >= 50 || y + dy < 0 || y + dy >= 40) ? 1 : 0;
            }
          }
        ASSERT_TRUE(found) << x << "," << y << " undefined " << static_cast<int>(u);
      }
    EXPECT_GT(from_far_side, 0) << static_cast<int>(u);
  }
}

// Shear's point list: one point shifts every row by its offset; rows beyond the first and
// last points take their offsets; t 0.3 and 0.3000001 count as one (the first in order);
// points outside their ranges are clamped first.
TEST(DistortKernels, ShearPointRows) {
  const image::Image img = fixture(40, 20, 1, 13, false);
  const KernelContext cx = ctx_of(img, false);
  const auto shifted = [&](float px) {  // every row moved right by px pixels, wrapping
    std::vector<float> v(img.samples.size());
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) v[std::size_t(y * 40 + x)] = img.samples[std::size_t(y * 40 + ((x - int(px)) % 40 + 40) % 40)];
    return v;
  };
  struct Row {
    std::vector<std::array<float, 2>> points;
    float pixels;
  };
  for (const Row& r : {Row{{{0.5f, 0.1f}}, 2}, Row{{{0.3f, 0.5f}, {0.3000001f, -0.5f}}, 10},
                       Row{{{-3, 0.25f}}, 5}, Row{{{0.4f, 7}}, 20}, Row{{{0.9f, -0.05f}, {2, 0.5f}}, -1}}) {
    const auto got = kernel(fk::Shear{r.points, UndefinedAreas::Wrap}, img, img.rect, cx);
    if (r.pixels >= 0) {
      EXPECT_EQ(got, shifted(r.pixels)) << r.points.size() << " " << r.points[0][0];
    } else {  // rows above t 0.9 take the first offset (-0.05 of half of 40: 1 pixel left)
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + 40 * 17, shifted(39).begin()));
    }
  }
}

// Displace: a map of 1 at 100 % reads 128 pixels right and down; a grey map moves both
// ways alike; a tiled map repeats from the corner of the bounds.
TEST(DistortKernels, DisplaceMaps) {
  const image::Image img = fixture(300, 260, 3, 14, false);
  const KernelContext cx = ctx_of(img, false);
  const auto ones = std::make_shared<const image::Image>(image::Image{std::vector<float>(2 * 2 * 3, 1.0f), Rect{0, 0, 2, 2}, 3});
  const auto got = kernel(fk::Displace{100, 100, true, UndefinedAreas::Repeat, ones}, img, img.rect, cx);
  for (const auto [x, y] : {std::pair{0, 0}, std::pair{100, 50}, std::pair{171, 131}})
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(got[std::size_t((y * 300 + x) * 3 + c)], img.samples[std::size_t(((y + 128) * 300 + x + 128) * 3 + c)]);
  // One grey channel against the same values in three channels.
  image::Image grey = fixture(6, 4, 1, 3, false), rgb{{}, grey.rect, 3};
  for (float v : grey.samples) rgb.samples.insert(rgb.samples.end(), {v, v, 0.0f});
  for (const bool stretch : {true, false})
    EXPECT_EQ(kernel(fk::Displace{30, 30, stretch, UndefinedAreas::Wrap, std::make_shared<const image::Image>(grey)}, img, img.rect, cx),
              kernel(fk::Displace{30, 30, stretch, UndefinedAreas::Wrap, std::make_shared<const image::Image>(rgb)}, img, img.rect, cx));
  // Tiled from the corner of the bounds: on a horizontal ramp (value = column), pixel (x, y)
  // reads the map at ((x - 20) mod 6, (y - 10) mod 4), its pixel centre.
  image::Image ramp{{}, Rect{0, 0, 300, 260}, 1};
  for (int y = 0; y < 260; ++y)
    for (int x = 0; x < 300; ++x) ramp.samples.push_back(float(x));
  const Rect b{20, 10, 280, 250};
  const auto tiled = kernel(fk::Displace{3, 3, false, UndefinedAreas::Repeat, std::make_shared<const image::Image>(grey)}, ramp, ramp.rect,
                            KernelContext{b, ColorMode::Grayscale, false});
  for (int y = 40; y < 52; ++y)
    for (int x = 60; x < 75; ++x) {
      const float g = grey.samples[std::size_t(((y - 10) % 4) * 6 + (x - 20) % 6)];
      EXPECT_NEAR(tiled[std::size_t(y * 300 + x)], float(x) + 3.84f * (2 * g - 1), 1e-4) << x << "," << y;
    }
}

}  // namespace filter_distort_test
}  // namespace brevanto
