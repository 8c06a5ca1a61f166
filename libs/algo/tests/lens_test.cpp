// The lens remapping and the Lens Correction model: identity, the three edge modes (a pixel
// wholly outside the bounds all zero under transparency), the gain per colour mode,
// per-channel positions, a numpy Catmull-Rom reference, the model's coefficients, vignette,
// generic profiles, auto scale, and the source positions against OpenCV's undistortion
// maps and lensfun's poly5 radial model written in numpy.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

#include "algo/lens/lens.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto::lens_test {
namespace {

using lens::LensEdge;
using lens::LensMap;
using lens::LensSample;
using lens::LensSettings;

Surface filled(PixelFormat f, const Rect& r, const std::vector<float>& pixel) {
  std::vector<float> px;
  for (std::int64_t i = 0; i < r.width() * r.height(); ++i) px.insert(px.end(), pixel.begin(), pixel.end());
  Surface s(f);
  s.write_region(r, px);
  return s;
}

Surface random_surface(PixelFormat f, const Rect& r, unsigned seed) {
  std::mt19937 rng(seed);
  const testing::UniformFloat u(0.0f, 1.0f);
  const std::size_t n = f.channels();
  std::vector<float> px(static_cast<std::size_t>(r.width() * r.height()) * n);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = (f.alpha && i % n == n - 1) ? 0.3f + 0.7f * u(rng) : u(rng);
  Surface s(f);
  s.write_region(r, px);
  return s;
}

lens::LensMapping shift(double dx, double dy, float gain = 1.0f) {
  return [=](double x, double y) {
    return std::optional<LensSample>(LensSample{x + dx, y + dy, x + dx, y + dy, x + dx, y + dy, gain});
  };
}

std::vector<float> at(const Surface& s, int x, int y) { return s.read_region(Rect{x, y, x + 1, y + 1}); }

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

const PixelFormat kRgb8{ColorMode::Rgb, SampleType::U8, false};
const PixelFormat kRgbF{ColorMode::Rgb, SampleType::F32, false};
const PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};

TEST(LensRemap, IdentityReproducesAnOpaqueSourceAcrossBlocks) {
  const Rect r{-3, 5, 297, 170};  // more than two blocks each way, not on block edges
  const Surface src = random_surface(kRgbF, r, 1);
  const Surface out = lens::remap(src, r, r, LensEdge::extension(), shift(0, 0));
  EXPECT_FALSE(out.format.alpha);
  const auto a = src.read_region(r), b = out.read_region(r);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 2e-6f) << i;
}

TEST(LensRemap, TransparencyAddsAlphaHalfOnTheEdgeAndNoneBeyond) {
  const Rect r{0, 0, 20, 10};
  const Surface src = filled(kRgbF, r, {0.2f, 0.4f, 0.6f});
  // Everything moves 0.5 px left-up in the source: the destination's pixel 0 samples at
  // x = 0 (the bounds' edge); pixel 19 at 19.0, inside.
  const Surface out = lens::remap(src, r, Rect{-2, 0, 22, 10}, LensEdge::transparency(), shift(-0.5, 0));
  ASSERT_TRUE(out.format.alpha);
  EXPECT_NEAR(at(out, 0, 5)[3], 0.5f, 1e-6f);
  EXPECT_NEAR(at(out, -1, 5)[3], 0.0f, 1e-6f);
  EXPECT_NEAR(at(out, 5, 5)[3], 1.0f, 1e-6f);
  EXPECT_NEAR(at(out, 5, 5)[1], 0.4f, 1e-6f);
  EXPECT_NEAR(at(out, 20, 5)[3], 0.5f, 1e-6f);  // base 20.0 = x1
  EXPECT_NEAR(at(out, 21, 5)[3], 0.0f, 1e-6f);
}

TEST(LensRemap, EdgeExtensionRepeatsTheEdgeEvenForBlocksFarOutside) {
  const Rect r{0, 0, 8, 8};
  std::vector<float> px;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) px.insert(px.end(), {x / 7.0f, y / 7.0f, 0.5f});
  Surface src(kRgbF);
  src.write_region(r, px);
  const Surface out = lens::remap(src, r, Rect{0, 0, 8, 8}, LensEdge::extension(), shift(1000, -1000));
  EXPECT_FALSE(out.format.alpha);
  const auto p = at(out, 3, 3);
  EXPECT_NEAR(p[0], 1.0f, 1e-6f);  // right edge column
  EXPECT_NEAR(p[1], 0.0f, 1e-6f);  // top edge row
}

TEST(LensRemap, FillColorIsWhiteFarOutAndBlendsByCoverageOnTheEdge) {
  const Rect r{0, 0, 16, 16};
  const Surface src = filled(kRgbF, r, {0.0f, 0.0f, 0.0f});
  const Surface far = lens::remap(src, r, r, LensEdge::fill({1, 1, 1, 1}), shift(500, 0));
  EXPECT_FALSE(far.format.alpha);
  EXPECT_EQ(at(far, 4, 4), (std::vector<float>{1, 1, 1}));
  // Base x = 0.25 + ... : pixel 0's centre 0.5 moved by -0.25 gives coverage 0.75 on x.
  const Surface edge = lens::remap(src, r, r, LensEdge::fill({1, 1, 1, 1}), shift(-0.25, 0));
  EXPECT_NEAR(at(edge, 0, 8)[0], 0.25f, 1e-6f);
  EXPECT_NEAR(at(edge, 8, 8)[0], 0.0f, 1e-6f);
}

TEST(LensRemap, GainFollowsTheColourMode) {
  const Rect r{0, 0, 4, 4};
  struct Case {
    PixelFormat f;
    std::vector<float> in, want;
  };
  const Case cases[] = {
      {{ColorMode::Cmyk, SampleType::U8, false}, {0.8f, 0.8f, 0.8f, 0.8f}, {0.6f, 0.6f, 0.6f, 0.6f}},
      {kRgb8, {0.3f, 0.8f, 0.3f}, {0.6f, 1.0f, 0.6f}},
      {kRgbF, {0.3f, 0.8f, 0.3f}, {0.6f, 1.6f, 0.6f}},
      {{ColorMode::Lab, SampleType::F32, false}, {0.4f, 0.3f, 0.7f}, {0.8f, 0.3f, 0.7f}},
      {{ColorMode::Grayscale, SampleType::U16, false}, {0.3f}, {0.6f}},
  };
  for (const Case& c : cases) {
    const Surface out = lens::remap(filled(c.f, r, c.in), r, r, LensEdge::extension(), shift(0, 0, 2.0f));
    const auto p = at(out, 1, 1);
    ASSERT_EQ(p.size(), c.want.size());
    // Within a step of the stored sample type: the input's rounding doubles with the gain.
    const float step = c.f.sample == SampleType::U8 ? 1.01f / 255 : c.f.sample == SampleType::U16 ? 1.01f / 65535 : 1e-6f;
    for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(p[i], c.want[i], step) << int(c.f.mode) << " " << i;
  }
}

TEST(LensRemap, RedAndBlueReadTheirOwnPositionsOnlyInRgbLikeModes) {
  const Rect r{0, 0, 12, 1};
  std::vector<float> rgb, gray;
  for (int x = 0; x < 12; ++x) rgb.insert(rgb.end(), {x / 11.0f, x / 11.0f, x / 11.0f}), gray.push_back(x / 11.0f);
  Surface s_rgb(kRgbF), s_gray({ColorMode::Grayscale, SampleType::F32, false});
  s_rgb.write_region(r, rgb);
  s_gray.write_region(r, gray);
  const lens::LensMapping fringe = [](double x, double y) {
    return std::optional<LensSample>(LensSample{x, y, x + 2, y, x - 3, y, 1.0f});
  };
  const auto p = at(lens::remap(s_rgb, r, r, LensEdge::extension(), fringe), 5, 0);
  EXPECT_NEAR(p[0], 7 / 11.0f, 1e-6f);
  EXPECT_NEAR(p[1], 5 / 11.0f, 1e-6f);
  EXPECT_NEAR(p[2], 2 / 11.0f, 1e-6f);
  EXPECT_NEAR(at(lens::remap(s_gray, r, r, LensEdge::extension(), fringe), 5, 0)[0], 5 / 11.0f, 1e-6f);
}

TEST(LensRemap, TransparentNeighboursDoNotDarkenThePremultipliedColour) {
  const Rect r{0, 0, 8, 1};
  std::vector<float> px;
  for (int x = 0; x < 8; ++x) {
    const float v = x < 4 ? 1.0f : 0.0f;
    px.insert(px.end(), {v, v, v, v});
  }
  Surface src(kRgbaF);
  src.write_region(r, px);
  const auto p = at(lens::remap(src, r, r, LensEdge::extension(), shift(0.5, 0)), 3, 0);
  EXPECT_NEAR(p[0], 1.0f, 1e-6f);
  EXPECT_GT(p[3], 0.3f);
  EXPECT_LT(p[3], 0.7f);
}

TEST(LensRemap, MatchesANumpyCatmullRomReference) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  const Rect r{0, 0, 40, 30};
  const Surface src = random_surface(kRgbaF, r, 7);
  // A smooth non-linear mapping with sub-pixel positions, some outside the bounds.
  const lens::LensMapping map = [](double x, double y) {
    const double X = 20 + (x - 20) * 1.07 + 0.3 * std::sin(y / 4.0), Y = 15 + (y - 15) * 0.93 + 0.2 * std::cos(x / 3.0);
    return std::optional<LensSample>(LensSample{X, Y, X, Y, X, Y, 1.0f});
  };
  const Surface out = lens::remap(src, r, r, LensEdge::extension(), map);
  std::vector<double> pos;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const LensSample s = *map(x + 0.5, y + 0.5);
      pos.insert(pos.end(), {s.x, s.y});
    }
  testing::TempDir dir;
  write_raw(dir.path / "s", src.read_region(r));
  write_raw(dir.path / "p", pos);
  const auto run = testing::python_oracle(BREVANTO_LENS_ORACLE, {"catmull", (dir.path / "s").string(), "40", "30",
                                                                 (dir.path / "p").string(), "1200",
                                                                 (dir.path / "o").string()});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto want = read_raw<float>(dir.path / "o", 1200 * 4);
  const auto mine = out.read_region(r);
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(mine[i], want[i], 1e-5f) << i;
}

TEST(LensRemap, RedAndBlueFromTheirOwnPositionsMatchTheNumpyReference) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  // Two blocks across, neither a whole number of groups of four pixels; neighbouring pixels
  // alternate between one position for all channels, their own red, their own blue, both,
  // and no sample, so that every mix of them meets in the pixels rendered together.
  const int W = 70, H = 29;
  const Rect r{0, 0, W, H};
  Surface src = random_surface(kRgbaF, r, 11);
  {
    std::vector<float> px = src.read_region(r);
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 1.0f;  // opaque: α is 1 at every position
    src.write_region(r, px);
  }
  const lens::LensMapping map = [](double x, double y) -> std::optional<LensSample> {
    const int k = static_cast<int>(x) * 7 + static_cast<int>(y) * 3;
    if (k % 11 == 5) return std::nullopt;
    const double X = 35 + (x - 35) * 1.05 + 0.4 * std::sin(y / 3.0), Y = 14.5 + (y - 14.5) * 0.96;
    const bool red = k % 4 == 1 || k % 4 == 3, blue = k % 4 == 2 || k % 4 == 3;
    return LensSample{X, Y, red ? X * 1.01 - 0.2 : X, red ? Y + 0.37 : Y, blue ? X * 0.98 + 0.6 : X,
                      blue ? Y - 0.81 : Y, 1.0f};
  };
  const Surface out = lens::remap(src, r, r, LensEdge::extension(), map);
  std::vector<double> pos;
  std::vector<std::uint8_t> present;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const std::optional<LensSample> s = map(x + 0.5, y + 0.5);
      present.push_back(s ? 1 : 0);
      const LensSample v = s.value_or(LensSample{0, 0, 0, 0, 0, 0, 1.0f});
      pos.insert(pos.end(), {v.x, v.y, v.rx, v.ry, v.bx, v.by});
    }
  const std::size_t n = pos.size() / 2;  // three positions per pixel
  testing::TempDir dir;
  write_raw(dir.path / "s", src.read_region(r));
  write_raw(dir.path / "p", pos);
  const auto run = testing::python_oracle(BREVANTO_LENS_ORACLE, {"catmull", (dir.path / "s").string(), std::to_string(W),
                                                                 std::to_string(H), (dir.path / "p").string(),
                                                                 std::to_string(n), (dir.path / "o").string()});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto want = read_raw<float>(dir.path / "o", n * 4);
  const auto mine = out.read_region(r);
  for (std::size_t k = 0; k < present.size(); ++k) {
    const float* m = &mine[k * 4];
    if (!present[k]) {
      for (int c = 0; c < 4; ++c) ASSERT_EQ(m[c], 0.0f) << k;  // the edge pixel
      continue;
    }
    const float* base = &want[(3 * k) * 4];
    ASSERT_NEAR(m[0], want[(3 * k + 1) * 4 + 0], 1e-5f) << k;  // red from the red position
    ASSERT_NEAR(m[1], base[1], 1e-5f) << k;
    ASSERT_NEAR(m[2], want[(3 * k + 2) * 4 + 2], 1e-5f) << k;  // blue from the blue position
    ASSERT_NEAR(m[3], base[3], 1e-5f) << k;
  }
}

// Every value of two surfaces over r, compared bit for bit (a sign of zero included).
void expect_same_bits(const Surface& want, const Surface& got, const Rect& r, const char* what) {
  ASSERT_EQ(want.format, got.format) << what;
  const std::vector<float> a = want.read_region(r), b = got.read_region(r);
  ASSERT_EQ(a.size(), b.size()) << what;
  std::size_t differ = 0, first = a.size();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
      if (differ++ == 0) first = i;
    }
  EXPECT_EQ(differ, 0u) << what << ": first at value " << first << " of " << a.size();
}

// `correct` samples a block's rows at once, and for a model without rotation or perspective
// finds each column's part of the distortion once per block; rendered instead through
// LensMap::sample, one pixel at a time, the same settings give the same bits. The rectangle
// is no whole number of blocks or of groups of four pixels; the float samples show any
// difference in a position as one in a value.
TEST(LensRemap, CorrectGivesTheBitsOfRemapThroughTheModelsSample) {
  struct Case {
    const char* name;
    double angle, vertical, horizontal, scale, distortion, red_cyan, blue_yellow, vignette;
    bool profile;
    LensEdge edge;
  };
  const Case cases[] = {
      {"upright, distortion and red fringes", 0, 0, 0, 100, 40, 30, 0, 0, false, LensEdge::extension()},
      {"upright, scaled, both fringes, vignette", 0, 0, 0, 87, -60, -50, 70, 40, false, LensEdge::transparency()},
      {"upright, a profile with tangential terms", 0, 0, 0, 100, 10, 0, 0, 0, true, LensEdge::fill({0.2f, 0.7f, 0.4f, 0.6f})},
      {"rotated", 12, 0, 0, 100, 40, 30, -30, 0, false, LensEdge::transparency()},
      {"perspective", 0, 35, -20, 100, 20, 30, 0, 20, false, LensEdge::extension()},
  };
  const Rect r{-13, 7, 190, 150};
  const Surface src = random_surface(kRgbaF, r, 5);
  for (const Case& c : cases) {
    LensSettings st;
    st.angle = c.angle;
    st.vertical = c.vertical;
    st.horizontal = c.horizontal;
    st.scale = c.scale;
    st.distortion = c.distortion;
    st.red_cyan = c.red_cyan;
    st.blue_yellow = c.blue_yellow;
    st.vignette_amount = c.vignette;
    st.edge = c.edge;
    if (c.profile) {
      st.profile = lens::generic_profile(16);
      st.profile->p1 = 0.01, st.profile->p2 = -0.02, st.profile->vig3 = 0.1;
      st.profile->ca_red = 0.002, st.profile->ca_blue = -0.003;
    }
    const LensMap map(st, r);
    const Surface by_pixel = lens::remap(src, r, r, st.edge, [&map](double x, double y) { return map.sample(x, y); });
    expect_same_bits(by_pixel, lens::correct(src, r, st), r, c.name);
  }
}

// Settings whose sample positions spread far within a block (a perspective towards its
// horizon, a tiny scale, both with an angle, distortion and fringes), rendered with the
// window bound lowered so that blocks split down to lone pixels, give exactly the values of
// the whole-block windows, and no window read exceeds the bound.
TEST(LensRemap, BoundedWindowsSplitBlocksWithoutChangingAValue) {
  struct Case {
    const char* name;
    PixelFormat format;
    LensEdge edge;
    double vertical, horizontal, scale, angle, distortion, red_cyan, vignette;
  };
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  const PixelFormat cmyk16{ColorMode::Cmyk, SampleType::U16, false};
  const PixelFormat lab8{ColorMode::Lab, SampleType::U8, false};
  const PixelFormat graya16{ColorMode::Grayscale, SampleType::U16, true};
  const Case cases[] = {
      {"rgb8 perspective, extension", kRgb8, LensEdge::extension(), 100, 0, 100, 0, 30, 100, 0},
      {"rgba8 perspective both ways, transparency", rgba8, LensEdge::transparency(), -95, 80, 100, 7, -40, -100, 50},
      {"rgb float tiny scale, fill", kRgbF, LensEdge::fill({0.2f, 0.9f, 0.4f, 1}), 0, 0, 5, 0, 20, 100, 0},
      {"rgba float tiny scale, angle, extension", kRgbaF, LensEdge::extension(), 30, 0, 5, -30, 0, 60, -40},
      {"cmyk16 perspective, fill", cmyk16, LensEdge::fill({1, 0, 0, 1}), 100, -100, 60, 3, 50, 0, 30},
      {"lab8 tiny scale, transparency", lab8, LensEdge::transparency(), 0, 100, 5, 45, -20, 0, 0},
      {"gray alpha 16 perspective, extension", graya16, LensEdge::extension(), -100, 0, 100, 0, 0, 0, 60},
  };
  const Rect r{3, -2, 153, 108};
  const std::size_t kBound = 100;
  for (const Case& c : cases) {
    LensSettings st;
    st.edge = c.edge;
    st.vertical = c.vertical;
    st.horizontal = c.horizontal;
    st.scale = c.scale;
    st.angle = c.angle;
    st.distortion = c.distortion;
    st.red_cyan = c.red_cyan;
    st.blue_yellow = -c.red_cyan;
    st.vignette_amount = c.vignette;
    const Surface src = random_surface(c.format, r, 11);
    const Surface whole = lens::correct(src, r, st);
    // The positions spread: unbounded, some block's window holds far more than a block.
    lens::WindowBound unbounded;
    unbounded.pixels = std::numeric_limits<std::size_t>::max();
    expect_same_bits(whole, lens::correct(src, r, st, unbounded), r, c.name);
    EXPECT_GT(unbounded.largest.load(), std::size_t{64 * 64}) << c.name;
    lens::WindowBound bound;
    bound.pixels = kBound;
    expect_same_bits(whole, lens::correct(src, r, st, bound), r, c.name);
    EXPECT_GT(bound.largest.load(), 0u) << c.name;
    EXPECT_LE(bound.largest.load(), kBound) << c.name;
  }
}

// Under Transparency a pixel wholly outside the bounds is all zero, colour included, in a
// block that lies partly inside as in one wholly outside: at a small scale with an angle the
// image's outer ring (and whole blocks of it) lies outside, and every pixel whose alpha is
// zero has only zero bytes, some of them beside visible pixels of their own block.
TEST(LensRemap, TransparencyLeavesPixelsWhollyOutsideTheBoundsAllZero) {
  const Rect r{3, -2, 203, 148};
  const std::pair<const char*, PixelFormat> formats[] = {
      {"rgba8", PixelFormat{ColorMode::Rgb, SampleType::U8, true}},
      {"rgb8", kRgb8},
      {"rgb float", kRgbF},
      {"cmyk16", PixelFormat{ColorMode::Cmyk, SampleType::U16, false}},
      {"lab8", PixelFormat{ColorMode::Lab, SampleType::U8, false}},
      {"gray alpha 16", PixelFormat{ColorMode::Grayscale, SampleType::U16, true}},
  };
  for (const auto& [name, f] : formats) {
    LensSettings st;
    st.edge = LensEdge::transparency();
    st.scale = 45;
    st.angle = 12;
    st.distortion = 30;
    st.red_cyan = 60;
    const Surface out = lens::correct(random_surface(f, r, 17), r, st);
    ASSERT_TRUE(out.format.alpha) << name;
    const std::size_t bpp = out.format.bytes_per_pixel(), alpha_bytes = bytes(out.format.sample);
    const std::vector<std::uint8_t> b = out.to_interleaved(r);
    const auto w = static_cast<std::size_t>(r.width()), h = static_cast<std::size_t>(r.height());
    const auto transparent = [&](std::size_t x, std::size_t y) {
      const std::uint8_t* a = b.data() + (y * w + x) * bpp + bpp - alpha_bytes;
      return std::all_of(a, a + alpha_bytes, [](std::uint8_t v) { return v == 0; });
    };
    std::size_t clear = 0, beside_visible = 0, coloured = 0;
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        if (!transparent(x, y)) continue;
        ++clear;
        const std::uint8_t* p = b.data() + (y * w + x) * bpp;
        if (!std::all_of(p, p + bpp, [](std::uint8_t v) { return v == 0; })) ++coloured;
        if (x + 2 < w && !transparent(x + 2, y) && x / 64 == (x + 2) / 64) ++beside_visible;
      }
    EXPECT_EQ(coloured, 0u) << name << ": of " << clear << " transparent pixels";
    EXPECT_GT(clear, w * h / 4) << name;
    EXPECT_GT(beside_visible, 20u) << name;
  }
}

// A lone pixel whose red and blue positions lie far from its base one reads three windows
// of its own taps, with the values of one window around all three.
TEST(LensRemap, BoundedWindowsKeepFarApartFringesExact) {
  const Rect r{0, 0, 90, 70};
  const lens::LensMapping fringe = [](double x, double y) {
    return std::optional<LensSample>(LensSample{x * 0.5, y * 0.5, 89.3 - x, y * 0.9 + 3.1, x * 0.3 + 60, 69 - y, 1.25f});
  };
  for (const PixelFormat f : {kRgb8, kRgbaF}) {
    for (const LensEdge& edge : {LensEdge::extension(), LensEdge::transparency()}) {
      const Surface src = random_surface(f, r, 5);
      const Surface whole = lens::remap(src, r, Rect{-3, -3, 93, 73}, edge, fringe);
      lens::WindowBound bound;
      bound.pixels = 64;
      expect_same_bits(whole, lens::remap(src, r, Rect{-3, -3, 93, 73}, edge, fringe, bound), Rect{-3, -3, 93, 73},
                       f.alpha ? "rgba float" : "rgb8");
      EXPECT_LE(bound.largest.load(), 64u);
    }
  }
}

// Result tiles may start from released blocks that still hold other pixels: a result made
// while the block pool is full of such blocks stores exactly the bytes of one made from
// fresh zeroed blocks, every tile's bytes outside the destination the default pixel's. The
// destination covers whole tiles and parts of tiles on every side.
TEST(LensRemap, ResultTilesFromReusedBlocksHoldOnlyTheRenderedPixels) {
  struct Case {
    const char* name;
    PixelFormat format;
    LensEdge edge;
  };
  const Case cases[] = {
      {"rgba8, transparency", PixelFormat{ColorMode::Rgb, SampleType::U8, true}, LensEdge::transparency()},
      {"rgb8, extension", kRgb8, LensEdge::extension()},
      {"gray float, fill", PixelFormat{ColorMode::Grayscale, SampleType::F32, false}, LensEdge::fill({1, 1, 1, 1})},
  };
  const Rect r{-37, 11, 530, 560};
  LensSettings st;
  st.distortion = -50;
  st.red_cyan = 40;
  st.angle = 3;
  for (const Case& c : cases) {
    st.edge = c.edge;
    const Surface src = random_surface(c.format, r, 23);
    (void)purge_tile_blocks();
    const Surface fresh = lens::correct(src, r, st);
    {
      // Sixteen blocks of the result's tile size, every byte 0xA5, released into the pool.
      Surface dirty(fresh.format);
      const Rect d{0, 0, 4 * kTileSize, 4 * kTileSize};
      dirty.write_interleaved(d, std::vector<std::uint8_t>(static_cast<std::size_t>(d.width() * d.height()) * dirty.bytes_per_pixel(), 0xA5));
    }
    ASSERT_GE(pooled_tile_bytes(), 16 * fresh.tiles.tile_bytes()) << c.name;
    const Surface reused = lens::correct(src, r, st);
    EXPECT_LT(pooled_tile_bytes(), 16 * fresh.tiles.tile_bytes()) << c.name << ": the result took blocks from the pool";
    ASSERT_EQ(fresh.tile_bounds(), reused.tile_bounds()) << c.name;
    EXPECT_EQ(fresh.to_interleaved(fresh.tile_bounds()), reused.to_interleaved(fresh.tile_bounds())) << c.name;
    EXPECT_TRUE(fresh == reused) << c.name;
    // Outside the destination every stored byte is the default pixel's (zero).
    const std::vector<std::uint8_t> row_above = reused.to_interleaved(Rect{-256, 0, 768, r.y0});
    EXPECT_EQ(std::count(row_above.begin(), row_above.end(), 0), static_cast<std::ptrdiff_t>(row_above.size())) << c.name;
    const std::vector<std::uint8_t> right = reused.to_interleaved(Rect{r.x1, 0, 768, 768});
    EXPECT_EQ(std::count(right.begin(), right.end(), 0), static_cast<std::ptrdiff_t>(right.size())) << c.name;
  }
}

// Each tile is rendered in bands of its blocks on several threads, the tile's last band
// pruning it: the result is the same surface on one thread and on many, and it stores
// exactly the destination's tiles that hold a pixel other than the default (a strong
// perspective under transparency leaves tiles wholly empty, and tiles whose first bands
// are empty and whose last are not).
TEST(LensRemap, BandsOnManyThreadsGiveTheOneThreadResultAndStoreOnlyTilesWithContent) {
  struct Case {
    const char* name;
    PixelFormat format;
    LensEdge edge;
    double vertical, scale;
  };
  const Case cases[] = {
      {"rgba8, transparency, perspective", PixelFormat{ColorMode::Rgb, SampleType::U8, true}, LensEdge::transparency(), 90, 45},
      {"rgb16, extension", PixelFormat{ColorMode::Rgb, SampleType::U16, false}, LensEdge::extension(), 30, 100},
      {"gray float, fill", PixelFormat{ColorMode::Grayscale, SampleType::F32, true}, LensEdge::fill({1, 0, 0, 0.5f}), -40, 80},
  };
  const Rect r{-37, 11, 1000, 830};
  for (const Case& c : cases) {
    LensSettings st;
    st.distortion = 35;
    st.red_cyan = -25;
    st.vertical = c.vertical;
    st.scale = c.scale;
    st.edge = c.edge;
    const Surface src = random_surface(c.format, r, 41);
    Surface one(c.format), many(c.format);
    tbb::task_arena(1).execute([&] { one = lens::correct(src, r, st); });
    tbb::task_arena(8).execute([&] { many = lens::correct(src, r, st); });
    EXPECT_TRUE(one == many) << c.name;
    std::size_t empty = 0;
    for (const TileCoord t : r.tiles()) {
      const std::vector<std::uint8_t> bytes = many.to_interleaved(t.rect());
      const bool content = std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
      EXPECT_EQ(many.tiles.find(t) != nullptr, content) << c.name << " tile " << t.x << "," << t.y;
      if (!content) ++empty;
    }
    if (c.edge.kind == LensEdge::Kind::Transparency) EXPECT_GT(empty, 0u) << c.name << ": no tile left empty";
  }
}

TEST(LensModel, NeutralSettingsAreTheIdentityWithGainOne) {
  const Rect r{0, 0, 300, 200};
  const LensMap map(LensSettings{}, r);
  for (auto [x, y] : {std::pair{0.5, 0.5}, std::pair{150.0, 100.0}, std::pair{299.5, 13.25}}) {
    const LensSample s = *map.sample(x, y);
    EXPECT_NEAR(s.x, x, 1e-9);
    EXPECT_NEAR(s.y, y, 1e-9);
    EXPECT_NEAR(s.rx, x, 1e-9);
    EXPECT_NEAR(s.by, y, 1e-9);
    EXPECT_EQ(s.gain, 1.0f);
  }
  EXPECT_EQ(lens::auto_scale(LensSettings{}, r), 100.0);
}

TEST(LensModel, SliderCoefficientsAndProfileFlags) {
  const Rect r{0, 0, 100, 100};
  LensSettings st;
  st.distortion = 100;
  st.red_cyan = 100;
  EXPECT_DOUBLE_EQ(LensMap(st, r).k1, -0.25);
  EXPECT_DOUBLE_EQ(LensMap(st, r).cr, -0.004);
  st.distortion = -100;
  EXPECT_DOUBLE_EQ(LensMap(st, r).k1, 0.25);
  st.distortion = 10;
  st.profile = lens::LensProfile{"p", 0.1, 0.2, 0.01, 0.02, -0.3, 0.1, 0.0, 0.001, 0.002};
  st.correct_distortion = false;
  const LensMap off(st, r);
  EXPECT_DOUBLE_EQ(off.k1, -0.025);
  EXPECT_EQ(off.k2, 0.0);
  EXPECT_EQ(off.p1, 0.0);
  EXPECT_DOUBLE_EQ(off.vig1, -0.3);
  EXPECT_DOUBLE_EQ(off.cr, 0.001 - 0.004);
  EXPECT_DOUBLE_EQ(LensMap(LensSettings{}, Rect{0, 0, 1, 1}).radius, 1.0);
}

TEST(LensModel, VignetteMidpointPlacesTheRamp) {
  const Rect r{0, 0, 200, 200};
  LensSettings st;
  st.vignette_amount = 100;
  const double half = std::hypot(200.0, 200.0) / 2.0;
  // Midpoint 100: the ramp starts at the centre, so a point a quarter out is brightened.
  st.vignette_midpoint = 100;
  const double q = 100 + 0.25 * half / std::sqrt(2.0);
  EXPECT_GT(LensMap(st, r).sample(q, q)->gain, 1.0f);
  EXPECT_EQ(LensMap(st, r).sample(100, 100)->gain, 1.0f);
  // Midpoint 0 (and below, clamped): nothing before 0.9 of the half diagonal.
  for (double m : {0.0, -5.0}) {
    st.vignette_midpoint = m;
    const double p = 100 + 0.85 * half / std::sqrt(2.0);
    EXPECT_EQ(LensMap(st, r).sample(p, p)->gain, 1.0f) << m;
    EXPECT_NEAR(LensMap(st, r).sample(200, 200)->gain, std::exp2(1.5), 1e-5) << m;
  }
}

TEST(LensModel, GenericProfilesInterpolateOnTheLogOfTheFocalLength) {
  const lens::LensProfile p50 = lens::generic_profile(50);
  EXPECT_EQ(p50.k1, 0.0);
  EXPECT_EQ(p50.k2, 0.0);
  EXPECT_DOUBLE_EQ(p50.vig1, -0.22);
  EXPECT_DOUBLE_EQ(p50.vig2, 0.04);
  EXPECT_EQ(p50.name, "Generic Lens (50 mm equivalent)");
  const lens::LensProfile p8 = lens::generic_profile(8);
  EXPECT_DOUBLE_EQ(p8.k1, -0.16);
  EXPECT_EQ(p8.name, "Generic Lens (8 mm equivalent)");
  const lens::LensProfile p300 = lens::generic_profile(300);
  EXPECT_DOUBLE_EQ(p300.k1, 0.02);
  EXPECT_DOUBLE_EQ(p300.vig2, 0.01);
  const double t = (std::log(30.0) - std::log(24.0)) / (std::log(35.0) - std::log(24.0));
  EXPECT_NEAR(lens::generic_profile(30).k1, -0.06 + 0.035 * t, 1e-15);
  EXPECT_EQ(lens::generic_profile(27.5).name, "Generic Lens (28 mm equivalent)");
}

TEST(LensModel, AutoScaleGrowsForPincushionAndStopsPast400) {
  const Rect r{0, 0, 300, 200};
  LensSettings st;
  st.distortion = -100;  // k1 = 0.25: the corners pull inward
  const double s = lens::auto_scale(st, r);
  EXPECT_GT(s, 100.0);
  EXPECT_LT(s, 400.0);
  // It fits, and a little less does not.
  LensSettings at = st;
  at.scale = s;
  const LensMap fit(at, r);
  const LensSample corner = *fit.sample(0, 0);
  EXPECT_GE(corner.x, -0.5);
  // A 45-degree turn of a 100:1 strip fits at no scale up to 400: the first growth value at
  // or above 400 comes back, 100 * 1.25^7.
  LensSettings never;
  never.angle = 45;
  EXPECT_EQ(lens::auto_scale(never, Rect{0, 0, 1000, 10}), 476.837158203125);
}

TEST(LensModel, SourcePositionsEqualOpenCvUndistortionMaps) {
  if (!testing::python_has("numpy, cv2")) BREVANTO_TOOL_MISSING() << "python3-opencv is not installed";
  const Rect r{0, 0, 64, 48};
  LensSettings st;
  st.distortion = 40;
  st.profile = lens::LensProfile{"p", -0.05, 0.02, 0.003, -0.002, 0, 0, 0, 0, 0};
  const LensMap map(st, r);
  testing::TempDir dir;
  auto run = testing::python_oracle(
      BREVANTO_LENS_ORACLE,
      {"undistort", "64", "48", std::to_string(map.radius), std::to_string(map.cx - 0.5), std::to_string(map.cy - 0.5),
       std::to_string(map.k1), std::to_string(map.k2), std::to_string(map.p1), std::to_string(map.p2),
       (dir.path / "m").string()});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto want = read_raw<float>(dir.path / "m", 64 * 48 * 2);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const LensSample s = *map.sample(x + 0.5, y + 0.5);
      const std::size_t i = (static_cast<std::size_t>(y) * 64 + x) * 2;
      ASSERT_NEAR(s.x - 0.5, want[i], 1e-4) << x << "," << y;
      ASSERT_NEAR(s.y - 0.5, want[i + 1], 1e-4) << x << "," << y;
    }
  // The radial term alone (no tangential terms) is lensfun's poly5.
  LensSettings radial;
  radial.distortion = 20;
  radial.profile = lens::LensProfile{"p", -0.05, 0.02, 0, 0, 0, 0, 0, 0, 0};
  const LensMap rm(radial, r);
  std::vector<double> ru;
  std::vector<double> mine;
  for (int i = 1; i <= 20; ++i) {
    const double x = rm.cx + i * 1.5, y = rm.cy + i * 0.75;
    ru.push_back(std::hypot(x - rm.cx, y - rm.cy) / rm.radius);
    const LensSample s = *rm.sample(x, y);
    mine.push_back(std::hypot(s.x - rm.cx, s.y - rm.cy) / rm.radius);
  }
  write_raw(dir.path / "r", ru);
  run = testing::python_oracle(BREVANTO_LENS_ORACLE, {"poly5", std::to_string(rm.k1), std::to_string(rm.k2),
                                                      (dir.path / "r").string(), (dir.path / "o").string()});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto rd = read_raw<double>(dir.path / "o", ru.size());
  for (std::size_t i = 0; i < rd.size(); ++i) EXPECT_NEAR(mine[i], rd[i], 1e-6) << i;
}

TEST(LensModel, HorizonLeavesNoSample) {
  LensSettings st;
  st.horizontal = -100;
  st.scale = 50;
  const Rect r{0, 0, 100, 100};
  const LensMap map(st, r);
  // u = (x - 50)/0.5/R: u >= 1.9 has w = 1 - u/2 <= 0.05.
  const double R = map.radius;
  EXPECT_FALSE(map.sample(50 + 1.91 * R * 0.5, 50).has_value());
  EXPECT_TRUE(map.sample(50 + 1.8 * R * 0.5, 50).has_value());
}

}  // namespace
}  // namespace brevanto::lens_test
