// The stylize and pixelate kernels and the lattice hash they and the render filters share:
// each against a numpy transcription (and scipy's Sobel for Find Edges), their edge cases,
// alpha-weighted means that ignore colour hidden under transparent pixels, halos that hold
// every read (windows sized exactly by the halo, so a read past one is an ASan report), and
// identical results over random tile sizes, on one thread and on all, in every mode.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "algo/filter/core/lattice_hash.hpp"
#include "algo/filter/stylize/stylize_kernels.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "color/pixel.hpp"
#include "algo/tests/filter_modes.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_stylize_test {

namespace fk = filter_kinds;
namespace fs = std::filesystem;

image::Image random_image(const Rect& r, std::uint32_t c, unsigned seed) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  image::Image img{std::vector<float>(c * static_cast<std::size_t>(r.width()) * r.height()), r, c};
  for (float& v : img.samples) v = u(rng);
  return img;
}

// An image with flat patches and steps, so thresholds and edges have something to find.
image::Image patchy_image(const Rect& r, std::uint32_t c, unsigned seed) {
  image::Image img = random_image(r, c, seed);
  for (std::size_t y = 0; y < img.height(); ++y)
    for (std::size_t x = 0; x < img.width(); ++x)
      if ((x / 8 + y / 8) % 3 == 0)
        for (std::size_t k = 0; k < c; ++k) img.samples[c * (y * img.width() + x) + k] = 0.25f * static_cast<float>(k % 4);
  return img;
}

std::vector<float> oracle(const std::vector<std::string>& head, const image::Image& img, bool alpha,
                          const std::vector<std::string>& args) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  {
    std::ofstream f(src, std::ios::binary);
    f.write(reinterpret_cast<const char*>(img.samples.data()), static_cast<std::streamsize>(img.samples.size() * 4));
  }
  std::vector<std::string> argv = head;
  argv.insert(argv.end(), {src.string(), std::to_string(img.width()), std::to_string(img.height()),
                           std::to_string(img.channels), alpha ? "1" : "0"});
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(dst.string());
  const auto run = testing::python_oracle(BREVANTO_FILTER_STYLIZE_ORACLE, argv);
  if (run.status != 0) {
    ADD_FAILURE() << "oracle " << head[0] << " exited " << run.status;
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

bool have_numpy() { return testing::python_has("numpy, scipy.ndimage"); }

// ---- the lattice hash ----

TEST(LatticeHash, EqualsLowbias32OverAMillionKeys) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  constexpr std::size_t kN = 1'000'000;
  std::mt19937 rng(7);
  std::vector<std::uint32_t> rec(7 * kN);
  testing::UniformFloat pos(-3.0e5f, 3.0e5f);
  for (std::size_t n = 0; n < kN; ++n) {
    std::uint32_t* r = rec.data() + 7 * n;
    // The first keys run through 0 and both ends of the signed range.
    r[0] = n < 1000 ? static_cast<std::uint32_t>(n) - 500u : rng();
    for (int k = 1; k < 5; ++k) r[k] = n % 3 == 0 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(rng() % 2001) - 1000) : rng();
    const float x = n % 5 == 0 ? static_cast<float>(static_cast<std::int32_t>(rng() % 200) - 100) : pos(rng);
    r[5] = std::bit_cast<std::uint32_t>(x);
    r[6] = std::bit_cast<std::uint32_t>(n % 7 == 0 ? x * 0.5f + 0.5f : -pos(rng));
  }
  testing::TempDir dir;
  const fs::path src = dir.path / "keys.raw", dst = dir.path / "hash.raw";
  {
    std::ofstream f(src, std::ios::binary);
    f.write(reinterpret_cast<const char*>(rec.data()), static_cast<std::streamsize>(rec.size() * 4));
  }
  ASSERT_EQ(testing::python_oracle(BREVANTO_FILTER_STYLIZE_ORACLE, {"hash", src.string(), dst.string()}).status, 0);
  std::vector<std::uint32_t> want(4 * kN);
  std::ifstream f(dst, std::ios::binary);
  f.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * 4));
  ASSERT_TRUE(f);
  std::size_t bad[4] = {};
  for (std::size_t n = 0; n < kN; ++n) {
    const std::uint32_t* r = rec.data() + 7 * n;
    const auto i = static_cast<std::int32_t>(r[1]), j = static_cast<std::int32_t>(r[2]);
    const std::uint32_t got[4] = {
        std::bit_cast<std::uint32_t>(noise::unit_hash(r[0])), noise::lattice_key(i, j, r[3], r[4]),
        std::bit_cast<std::uint32_t>(noise::cell_hash(i, j, r[3], r[4])),
        std::bit_cast<std::uint32_t>(noise::value_noise(std::bit_cast<float>(r[5]), std::bit_cast<float>(r[6]), r[3]))};
    for (int k = 0; k < 4; ++k) bad[k] += got[k] != want[4 * n + k];
  }
  EXPECT_EQ(bad[0], 0u) << "unit_hash";
  EXPECT_EQ(bad[1], 0u) << "lattice_key";
  EXPECT_EQ(bad[2], 0u) << "cell_hash";
  EXPECT_EQ(bad[3], 0u) << "value_noise";
}

TEST(LatticeHash, EdgeCases) {
  EXPECT_EQ(noise::unit_hash(0), 0.0f);
  std::mt19937 rng(3);
  for (int n = 0; n < 10000; ++n) {
    const float h = noise::unit_hash(rng());
    ASSERT_LT(h, 1.0f);
    ASSERT_GE(h, 0.0f);
    ASSERT_EQ(h * 16777216.0f, std::floor(h * 16777216.0f));
  }
  // Negative coordinates are their two's-complement bits.
  EXPECT_EQ(noise::lattice_key(-1, 0, 0), 0xFFFFFFFFu * 0x8DA6B343u);
  EXPECT_EQ(noise::lattice_key(0, 0, 1, 1), 0xCB1AB31Fu ^ 0x9E3779B9u);
  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j) {
      EXPECT_EQ(noise::value_noise(static_cast<float>(i), static_cast<float>(j), 9u), noise::cell_hash(i, j, 9u));
      const float mid = noise::value_noise(static_cast<float>(i) + 0.5f, static_cast<float>(j), 9u);
      EXPECT_FLOAT_EQ(mid, 0.5f * (noise::cell_hash(i, j, 9u) + noise::cell_hash(i + 1, j, 9u)));
    }
  // Far outside the lattice and for non-finite positions the noise stays a number in range.
  for (const float v : {3.0e9f, -3.0e9f, 1.0e30f, INFINITY, NAN}) {
    const float n = noise::value_noise(v, -v, 1u);
    EXPECT_TRUE(n >= 0.0f && n < 1.0f) << v;
  }
}

// ---- numpy transcriptions on 64 x 64 float fixtures ----

const Rect kFixture{0, 0, 64, 64};

struct OracleCase {
  const char* name;
  FilterParams params;
  std::vector<std::string> args;  // after the oracle's kernel name
  bool alpha;
  double tolerance;
  Rect bounds = kFixture;
};

TEST(StylizeOracle, EveryKernelEqualsItsTranscription) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "numpy and scipy are not installed";
  const std::vector<std::pair<std::string, OracleCase>> cases = {
      {"edges", {"find edges, alpha", fk::FindEdges{}, {}, true, 1e-5}},
      {"edges", {"find edges, no alpha", fk::FindEdges{}, {}, false, 1e-5}},
      {"desaturate", {"desaturate", fk::Desaturate{}, {}, true, 0}},
      {"emboss", {"emboss defaults", fk::Emboss{135, 3, 100}, {"135", "3", "100"}, true, 1e-6}},
      {"emboss", {"emboss steep, strong", fk::Emboss{-60, 7.4f, 350}, {"-60", "7.4", "350"}, false, 1e-6}},
      {"emboss", {"emboss height below 1", fk::Emboss{10, 0.2f, 100}, {"10", "0.2", "100"}, true, 1e-6}},
      {"mosaic", {"mosaic 10", fk::Mosaic{10}, {"10", "0", "0", "64", "64"}, true, 1e-6}},
      {"mosaic", {"mosaic 1.5, no alpha", fk::Mosaic{1.5f}, {"1.5", "0", "0", "64", "64"}, false, 1e-6}},
      {"mosaic", {"mosaic 7 in bounds", fk::Mosaic{7}, {"7", "5", "9", "50", "61"}, true, 1e-6, Rect{5, 9, 50, 61}}},
      {"trace", {"trace upper", fk::TraceContour{128, true}, {"128", "1", "0", "0", "0", "64", "64"}, true, 0}},
      {"facet", {"facet, alpha", fk::Facet{}, {}, true, 0}},
      {"facet", {"facet, no alpha", fk::Facet{}, {}, false, 0}},
      {"fragment", {"fragment, alpha", fk::Fragment{}, {}, true, 0}},
      {"fragment", {"fragment, no alpha", fk::Fragment{}, {}, false, 0}},
      {"wind", {"wind", fk::Wind{WindMethod::Wind, false, 0}, {"0", "0", "0"}, true, 0}},
      {"wind", {"blast from the right", fk::Wind{WindMethod::Blast, true, 77}, {"1", "1", "77"}, true, 0}},
      {"wind", {"wind, no alpha", fk::Wind{WindMethod::Wind, true, 5}, {"0", "1", "5"}, false, 0}},
      {"wind", {"stagger", fk::Wind{WindMethod::Stagger, false, 9}, {"2", "0", "9"}, true, 0}},
      {"wind", {"stagger from the right", fk::Wind{WindMethod::Stagger, true, 9}, {"2", "1", "9"}, false, 0}},
      {"diffuse", {"diffuse normal", fk::Diffuse{DiffuseMode::Normal, 3}, {"0", "3"}, true, 0}},
      {"diffuse", {"diffuse darken", fk::Diffuse{DiffuseMode::DarkenOnly, 4}, {"1", "4"}, true, 0}},
      {"diffuse", {"diffuse lighten", fk::Diffuse{DiffuseMode::LightenOnly, 4}, {"2", "4"}, false, 0}},
      {"diffuse", {"diffuse anisotropic", fk::Diffuse{DiffuseMode::Anisotropic, 8}, {"3", "8"}, true, 0}},
      {"diffuse", {"diffuse anisotropic, no alpha", fk::Diffuse{DiffuseMode::Anisotropic, 8}, {"3", "8"}, false, 0}},
      {"tiles", {"tiles background", fk::Tiles{10, 10, TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 0},
                 {"10", "10", "0", "0", "0,0,0,1", "1,1,1,1"}, true, 0}},
      {"tiles", {"tiles inverse", fk::Tiles{4, 40, TileFill::Inverse, {0, 0, 0, 1}, {1, 1, 1, 1}, 6},
                 {"4", "40", "2", "6", "0,0,0,1", "1,1,1,1"}, false, 0}},
      {"tiles", {"tiles foreground", fk::Tiles{7, 99, TileFill::Foreground, {0.2f, 0.4f, 0.6f, 0.5f}, {1, 1, 1, 1}, 1},
                 {"7", "99", "1", "1", "0.2,0.4,0.6,0.5", "1,1,1,1"}, true, 0}},
      {"trace", {"trace lower in bounds", fk::TraceContour{60, false}, {"60", "0", "0", "3", "4", "40", "50"}, false, 0, Rect{3, 4, 40, 50}}},
  };
  for (const auto& [mode, oc] : cases) {
    SCOPED_TRACE(oc.name);
    image::Image img = patchy_image(kFixture, oc.alpha ? 4 : 3, 11);
    // Some clear pixels, so the alpha-weighted means have hidden colour to ignore.
    if (oc.alpha)
      for (std::size_t p = 0; p < img.samples.size(); p += 4)
        if (p / 4 % 11 == 0) img.samples[p + 3] = 0.0f;
    const KernelContext cx{oc.bounds, ColorMode::Rgb, oc.alpha};
    const std::vector<float> got = kernel(oc.params, img, kFixture, cx);
    const std::vector<float> want = oracle({mode}, img, oc.alpha, oc.args);
    EXPECT_LE(max_diff(got, want), oc.tolerance);
  }
  // Trace Contour in CMYK compares ink as brightness and stores the inverse.
  const image::Image cmyk = patchy_image(kFixture, 5, 12);
  const KernelContext cx{kFixture, ColorMode::Cmyk, true};
  EXPECT_EQ(max_diff(kernel(fk::TraceContour{100, true}, cmyk, kFixture, cx),
                     oracle({"trace"}, cmyk, true, {"100", "1", "1", "0", "0", "64", "64"})),
            0.0);
}

// Invert equals ImageMagick's -negate and Solarize its -solarize 50% on every 8-bit value.
TEST(StylizeOracle, InvertAndSolarizeEqualImageMagickOn8Bit) {
  const std::string convert = "/usr/bin/convert";
  if (!fs::exists(convert)) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is not installed";
  testing::TempDir dir;
  const fs::path src = dir.path / "in.pgm";
  {
    std::ofstream f(src, std::ios::binary);
    f << "P5\n256 1\n255\n";
    for (int v = 0; v < 256; ++v) f.put(static_cast<char>(v));
  }
  image::Image img{std::vector<float>(256), Rect{0, 0, 256, 1}, 1};
  for (int v = 0; v < 256; ++v) img.samples[static_cast<std::size_t>(v)] = static_cast<float>(v) / 255.0f;
  const KernelContext cx{img.rect, ColorMode::Grayscale, false};
  for (const auto& [op, params] : std::vector<std::pair<std::vector<std::string>, FilterParams>>{
           {{"-negate"}, fk::Invert{}}, {{"-solarize", "50%"}, fk::Solarize{}}}) {
    SCOPED_TRACE(op[0]);
    const fs::path dst = dir.path / "out.pgm";
    std::vector<std::string> argv{convert, src.string()};
    argv.insert(argv.end(), op.begin(), op.end());
    argv.insert(argv.end(), {"-depth", "8", dst.string()});
    ASSERT_EQ(testing::run_tool(argv).status, 0);
    std::ifstream f(dst, std::ios::binary);
    std::string magic, size, max;
    f >> magic >> size >> size >> max;
    f.get();
    std::vector<char> got(256);
    f.read(got.data(), 256);
    ASSERT_TRUE(f);
    const auto ours = kernel(params, img, img.rect, cx);
    for (int v = 0; v < 256; ++v) {
      const float o = std::round(ours[static_cast<std::size_t>(v)] * 255.0f);
      ASSERT_EQ(static_cast<int>(o), static_cast<unsigned char>(got[static_cast<std::size_t>(v)])) << v;
    }
  }
}

// ---- edge cases ----

TEST(StylizeKernels, EdgeCases) {
  const Rect one{0, 0, 1, 1};
  const KernelContext rgb_a{Rect{0, 0, 16, 16}, ColorMode::Rgb, true};
  // Find Edges of a constant area is white inside and dark next to the window edge.
  image::Image flat{std::vector<float>(16 * 16 * 4, 0.6f), Rect{0, 0, 16, 16}, 4};
  const auto fe = kernel(fk::FindEdges{}, flat, Rect{0, 0, 16, 16}, rgb_a);
  EXPECT_EQ(fe[4 * (16 * 5 + 5)], 1.0f);
  EXPECT_LT(fe[0], 1.0f);
  EXPECT_EQ(fe[3], 0.6f);  // alpha kept
  // An alpha-only image is left as it is.
  const image::Image mask{{0.1f, 0.9f, 0.3f, 0.2f}, Rect{0, 0, 2, 2}, 1};
  EXPECT_EQ(kernel(fk::FindEdges{}, mask, mask.rect, KernelContext{mask.rect, ColorMode::Grayscale, true}), mask.samples);
  // Emboss of a flat area is mid grey at any angle; a height below 1 acts as 1.
  for (const float angle : {-180.0f, -45.0f, 0.0f, 90.0f, 135.0f}) {
    const auto e = kernel(fk::Emboss{angle, 3, 100}, flat, Rect{6, 6, 10, 10}, rgb_a);
    EXPECT_FLOAT_EQ(e[0], 0.5f) << angle;
    EXPECT_EQ(e[3], 0.6f);
  }
  const image::Image ramp = random_image(Rect{0, 0, 16, 16}, 4, 5);
  EXPECT_EQ(kernel(fk::Emboss{30, 0.0f, 100}, ramp, Rect{4, 4, 12, 12}, rgb_a),
            kernel(fk::Emboss{30, 1.0f, 100}, ramp, Rect{4, 4, 12, 12}, rgb_a));
  EXPECT_EQ(kernel(fk::Emboss{30, NAN, 100}, ramp, Rect{4, 4, 12, 12}, rgb_a),
            kernel(fk::Emboss{30, 1.0f, 100}, ramp, Rect{4, 4, 12, 12}, rgb_a));
  // Trace Contour at level 255 with the lower edge: nothing lies above, no contour.
  const auto tc = kernel(fk::TraceContour{255, false}, ramp, ramp.rect, rgb_a);
  for (std::size_t p = 0; p < tc.size(); p += 4) {
    ASSERT_EQ(tc[p], 1.0f);
    ASSERT_EQ(tc[p + 3], ramp.samples[p + 3]);
  }
  // An empty window leaves every colour channel white (0 ink in CMYK).
  const image::Image none{{}, Rect{0, 0, 0, 0}, 5};
  const auto tw = kernel(fk::TraceContour{10, true}, none, one, KernelContext{one, ColorMode::Cmyk, true});
  EXPECT_EQ(tw, (std::vector<float>{0, 0, 0, 0, 0}));
  // Mosaic: 1.5 makes cells of 2 pixels; a fully transparent cell is colour 0, alpha 0.
  image::Image m{std::vector<float>(4 * 4 * 4), Rect{0, 0, 4, 4}, 4};
  for (std::size_t p = 0; p < m.samples.size(); p += 4) {
    m.samples[p] = static_cast<float>(p) / 64.0f;
    m.samples[p + 3] = p / 4 % 4 < 2 && p / 16 < 2 ? 0.0f : 1.0f;  // the top-left cell is clear
  }
  const KernelContext mcx{m.rect, ColorMode::Rgb, true};
  const auto mo = kernel(fk::Mosaic{1.5f}, m, m.rect, mcx);
  EXPECT_EQ(mo[0], 0.0f);
  EXPECT_EQ(mo[3], 0.0f);
  EXPECT_EQ(mo[4 * 2], mo[4 * 3]);
  EXPECT_EQ(mo[4 * 2], mo[4 * (4 + 3)]);
  EXPECT_NE(mo[4 * 2], mo[4 * 8]);
  // Cells at the right and bottom of bounds average only their part inside bounds.
  const image::Image ones{std::vector<float>(10 * 10, 1.0f), Rect{0, 0, 10, 10}, 1};
  const auto part = kernel(fk::Mosaic{4}, ones, ones.rect, KernelContext{Rect{0, 0, 9, 9}, ColorMode::Grayscale, false});
  for (const float v : part) ASSERT_EQ(v, 1.0f);
  // Desaturate of CMYK goes through RGBA and back: the CMYK of a neutral grey.
  image::Image ink{{0.1f, 0.7f, 0.2f, 0.05f, 0.8f}, one, 5};
  const auto d = kernel(fk::Desaturate{}, ink, one, KernelContext{one, ColorMode::Cmyk, true});
  const PixelFormat cmyk{ColorMode::Cmyk, SampleType::F32, true};
  const auto rgba = to_rgba(cmyk, ink.samples);
  const float g = 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
  const auto back = from_rgba(cmyk, {g, g, g, 0.8f});
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(d[k], back[k]) << k;
}

TEST(StylizeKernels, SeededEdgeCases) {
  const Rect r{0, 0, 120, 60};
  const KernelContext cx{r, ColorMode::Rgb, true};
  const image::Image flat{std::vector<float>(120 * 60 * 4, 0.4f), r, 4};
  // Wind and blast leave a flat area alone where the upwind reach lies inside the window.
  for (const bool right : {false, true}) {
    const Rect inner{45, 5, 75, 55};
    EXPECT_EQ(kernel(fk::Wind{WindMethod::Blast, right, 3}, flat, inner, cx), flat.crop(inner));
  }
  // A vertical edge streaks only downwind, at most 16 pixels, fading with the distance.
  image::Image edge = flat;
  for (std::size_t y = 0; y < 60; ++y)
    for (std::size_t x = 60; x < 120; ++x) edge.samples[4 * (y * 120 + x)] = 1.0f;
  const auto streaks = kernel(fk::Wind{WindMethod::Wind, true, 3}, edge, r, cx);
  bool any = false;
  for (std::size_t y = 0; y < 60; ++y)
    for (std::size_t x = 20; x < 100; ++x) {
      const std::size_t i = 4 * (y * 120 + x);
      const bool changed = streaks[i] != edge.samples[i];
      any = any || changed;
      if (changed) EXPECT_TRUE(x >= 44 && x < 60) << x << "," << y;  // left of the edge only
    }
  EXPECT_TRUE(any);
  // Diffuse of a constant area inside the window changes nothing (darken, anisotropic).
  const Rect inner{2, 2, 118, 58};
  EXPECT_EQ(kernel(fk::Diffuse{DiffuseMode::DarkenOnly, 1}, flat, inner, cx), flat.crop(inner));
  EXPECT_EQ(kernel(fk::Diffuse{DiffuseMode::Anisotropic, 1}, flat, inner, cx), flat.crop(inner));
  // With alpha, an all-zero neighbour outside the window never replaces an opaque pixel.
  const image::Image opaque{std::vector<float>(120 * 60 * 4, 1.0f), r, 4};
  EXPECT_EQ(kernel(fk::Diffuse{DiffuseMode::LightenOnly, 2}, flat, r, cx), flat.samples);
  EXPECT_EQ(kernel(fk::Diffuse{DiffuseMode::DarkenOnly, 2}, opaque, r, cx), opaque.samples);
  // Normal moves a pixel at most one step.
  const image::Image img = random_image(r, 4, 61);
  const auto nd = kernel(fk::Diffuse{DiffuseMode::Normal, 5}, img, inner, cx);
  for (std::int32_t y = inner.y0; y < inner.y1; ++y)
    for (std::int32_t x = inner.x0; x < inner.x1; ++x) {
      const float v = nd[4 * (static_cast<std::size_t>(y - inner.y0) * 116 + static_cast<std::size_t>(x - inner.x0))];
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) near = near || img.samples[4 * ((y + dy) * 120 + x + dx)] == v;
      ASSERT_TRUE(near) << x << "," << y;
    }
  // Tiles with no offset reproduce the picture inside bounds; outside it nothing changes.
  const Rect b{5, 3, 110, 57};
  const KernelContext bcx{b, ColorMode::Rgb, true};
  fk::Tiles still{10, 0, TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 4};
  EXPECT_EQ(kernel(still, img, r, bcx), img.samples);
  // With an offset, gaps take the fill; unaltered shows the picture through them.
  fk::Tiles moved = still;
  moved.maxOffset = 50;
  moved.fill = TileFill::Background;
  const auto filled = kernel(moved, img, r, bcx);
  std::size_t gaps = 0;
  for (std::size_t p = 0; p < filled.size(); p += 4)
    gaps += filled[p] == 1.0f && filled[p + 1] == 1.0f && filled[p + 2] == 1.0f && filled[p + 3] == 1.0f;
  EXPECT_GT(gaps, 0u);
  moved.fill = TileFill::Unaltered;
  const auto through = kernel(moved, img, r, bcx);
  for (std::size_t p = 0; p < filled.size(); p += 4)
    if (filled[p] == 1.0f && filled[p + 1] == 1.0f && filled[p + 2] == 1.0f && filled[p + 3] == 1.0f)
      ASSERT_EQ(through[p], img.samples[p]);
  // Count 1 on 300 x 200 bounds: tiles of 200, two across; with no offset the second one
  // begins at column 200 (a column of pixels read from its own place either way).
  const Rect wide{0, 0, 300, 200};
  const image::Image big = random_image(wide, 3, 62);
  const KernelContext wcx{wide, ColorMode::Rgb, false};
  EXPECT_EQ(kernel(fk::Tiles{1, 0, TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 0}, big, wide, wcx), big.samples);
  const auto one = kernel(fk::Tiles{1, 5, TileFill::Inverse, {0, 0, 0, 1}, {1, 1, 1, 1}, 0}, big, wide, wcx);
  EXPECT_NE(one, big.samples);
  // A new seed changes the pattern of every seeded filter (anisotropic Diffuse draws only
  // its tie-break from it); the same seed repeats it.
  for (const auto& [a, b2] : std::vector<std::pair<FilterParams, FilterParams>>{
           {fk::Wind{WindMethod::Wind, false, 1}, fk::Wind{WindMethod::Wind, false, 2}},
           {fk::Wind{WindMethod::Stagger, false, 1}, fk::Wind{WindMethod::Stagger, false, 2}},
           {fk::Diffuse{DiffuseMode::Normal, 1}, fk::Diffuse{DiffuseMode::Normal, 2}},
           {fk::Tiles{10, 30, TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 1},
            fk::Tiles{10, 30, TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 2}}}) {
    EXPECT_NE(kernel(a, img, r, cx), kernel(b2, img, r, cx)) << a.label();
    EXPECT_EQ(kernel(a, img, r, cx), kernel(a, img, r, cx)) << a.label();
  }
}

TEST(StylizeKernels, ExtrudeEdgeCases) {
  const Rect r{0, 0, 100, 80};
  const Rect b{4, 6, 95, 77};
  const KernelContext cx{b, ColorMode::Rgb, true};
  const image::Image img = random_image(r, 4, 71);
  // Depth 0: every block shows its own front face, the picture unchanged.
  EXPECT_EQ(kernel(fk::Extrude{ExtrudeType::Blocks, 10, 0, false, false, false, 1}, img, r, cx), img.samples);
  // With solid fronts each cell becomes its alpha-weighted mean (2 x 2 samples of a 10-pixel
  // cell are every 1 pixel, so here every pixel of the cell counts).
  const auto solid = kernel(fk::Extrude{ExtrudeType::Blocks, 10, 0, false, true, false, 1}, img, r, cx);
  double sum[4] = {};
  for (int y = 6; y < 16; ++y)
    for (int x = 4; x < 14; ++x) {
      const float* p = img.samples.data() + 4 * (y * 100 + x);
      for (int k = 0; k < 3; ++k) sum[k] += double{p[k]} * p[3];
      sum[3] += p[3];
    }
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(solid[4 * (6 * 100 + 4) + k], sum[k] / sum[3], 1e-5);
  EXPECT_NEAR(solid[4 * (15 * 100 + 13) + 3], sum[3] / 100, 1e-5);
  // Pixels outside bounds are never changed, at any depth and for both kinds.
  for (const ExtrudeType t : {ExtrudeType::Blocks, ExtrudeType::Pyramids}) {
    const auto e = kernel(fk::Extrude{t, 7, 255, false, false, false, 2}, img, r, cx);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x)
        if (!(x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1))
          for (int k = 0; k < 4; ++k) ASSERT_EQ(e[4 * (y * 100 + x) + k], img.samples[4 * (y * 100 + x) + k]);
  }
  const image::Image dark{std::vector<float>(100 * 80 * 4, 0.0f), r, 4};
  image::Image grey = dark;
  for (std::size_t p = 0; p < grey.samples.size(); p += 4)
    grey.samples[p] = grey.samples[p + 1] = grey.samples[p + 2] = 0.5f, grey.samples[p + 3] = 1.0f;
  // Pyramids on a flat grey cell: the faces toward the upper-left light are brighter than
  // the ones away from it.
  const auto pyr = kernel(fk::Extrude{ExtrudeType::Pyramids, 10, 255, true, false, false, 0},
                          grey, r, KernelContext{r, ColorMode::Rgb, true});
  const float left = pyr[4 * (25 * 100 + 21)], right = pyr[4 * (25 * 100 + 28)];
  const float top = pyr[4 * (21 * 100 + 25)], bottom = pyr[4 * (28 * 100 + 25)];
  EXPECT_GT(left, right);
  EXPECT_GT(top, bottom);
  EXPECT_EQ(pyr[4 * (25 * 100 + 21) + 3], 1.0f);
  // Random heights with a fixed seed repeat; another seed rearranges them.
  const fk::Extrude e1{ExtrudeType::Blocks, 12, 120, false, false, false, 1}, e2{ExtrudeType::Blocks, 12, 120, false, false, false, 2};
  EXPECT_EQ(kernel(e1, img, r, cx), kernel(e1, img, r, cx));
  EXPECT_NE(kernel(e1, img, r, cx), kernel(e2, img, r, cx));
  // A fully transparent cell has colour 0 and alpha 0.
  const auto clear = kernel(fk::Extrude{ExtrudeType::Blocks, 10, 0, false, true, false, 1}, dark, r, cx);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(clear[4 * (20 * 100 + 20) + k], 0.0f);
}

// The result as it shows: the colour of pixels left fully transparent cleared (a pixel that
// stays clear may keep the colour under it; none of it may reach a visible one).
std::vector<float> visible(std::vector<float> v, std::size_t c) {
  for (std::size_t p = 0; p + c <= v.size(); p += c)
    if (v[p + c - 1] == 0.0f) std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(p), c - 1, 0.0f);
  return v;
}

// Colour under fully transparent pixels never reaches the result of an area mean.
TEST(StylizeKernels, HiddenColourUnderTransparentPixelsDoesNotLeak) {
  const Rect r{0, 0, 40, 40};
  image::Image a = random_image(r, 4, 21), b = a;
  for (std::size_t p = 0; p < a.samples.size(); p += 4)
    if ((p / 4) % 5 == 0 || (p / 4) / 40 < 9) {
      a.samples[p + 3] = b.samples[p + 3] = 0.0f;
      b.samples[p] = 1.0f - a.samples[p];
      b.samples[p + 1] = 0.0f;
      b.samples[p + 2] = 1.0f;
    }
  // lab: other hidden a and b channels under the same L, for Facet, whose block choice reads
  // the brightness of the pixels as they are (L in Lab).
  image::Image lab = a;
  for (std::size_t p = 0; p < lab.samples.size(); p += 4)
    if (lab.samples[p + 3] == 0.0f) lab.samples[p + 1] = 1.0f - lab.samples[p + 1], lab.samples[p + 2] = 0.3f;
  // Wind's edges and Diffuse's choice of neighbour read brightness the same way.
  const KernelContext lab_cx{r, ColorMode::Lab, true};
  for (const FilterParams& p : {FilterParams{fk::Facet{}}, FilterParams{fk::Wind{WindMethod::Wind, false, 4}},
                                FilterParams{fk::Wind{WindMethod::Blast, true, 4}},
                                FilterParams{fk::Diffuse{DiffuseMode::Anisotropic, 4}}}) {
    EXPECT_EQ(visible(kernel(p, a, r, lab_cx), 4), visible(kernel(p, lab, r, lab_cx), 4)) << p.label();
    // Without the flag the hidden channels are colour like any other, and they show.
    EXPECT_NE(kernel(p, a, r, KernelContext{r, ColorMode::Lab, false}),
              kernel(p, lab, r, KernelContext{r, ColorMode::Lab, false})) << p.label();
  }
  const KernelContext cx{r, ColorMode::Rgb, true};
  for (const FilterParams& p : {FilterParams{fk::Mosaic{3}}, FilterParams{fk::Mosaic{10}}, FilterParams{fk::Mosaic{1}},
                                 FilterParams{fk::Fragment{}}})
    EXPECT_EQ(visible(kernel(p, a, r, cx), 4), visible(kernel(p, b, r, cx), 4)) << p.label();
}

// ---- halos and tiling ----

const std::vector<FilterParams>& kinds() {
  static const std::vector<FilterParams> all = {
      fk::Desaturate{}, fk::FindEdges{}, fk::Emboss{135, 3, 100}, fk::Emboss{-20, 9.6f, 420},
      fk::TraceContour{128, true}, fk::TraceContour{40, false}, fk::Mosaic{10}, fk::Mosaic{37.5f},
      fk::Facet{}, fk::Fragment{}, fk::Wind{WindMethod::Wind, false, 1}, fk::Wind{WindMethod::Blast, true, 2},
      fk::Wind{WindMethod::Stagger, false, 3}, fk::Diffuse{DiffuseMode::Normal, 1}, fk::Diffuse{DiffuseMode::DarkenOnly, 1},
      fk::Diffuse{DiffuseMode::LightenOnly, 2}, fk::Diffuse{DiffuseMode::Anisotropic, 3},
      fk::Tiles{10, 10, TileFill::Background, {0, 0, 0, 1}, {1, 0.5f, 1, 1}, 0},
      fk::Tiles{3, 60, TileFill::Inverse, {0, 0, 0, 1}, {1, 1, 1, 1}, 8},
      fk::Extrude{ExtrudeType::Blocks, 30, 30, false, false, false, 0},
      fk::Extrude{ExtrudeType::Blocks, 9, 200, true, true, true, 4},
      fk::Extrude{ExtrudeType::Pyramids, 12, 90, false, false, true, 5}};
  return all;
}

// A tile computed from a window of exactly the tile grown by the halo equals the tile computed
// from the whole image: the halo holds every read, and a read past the exact window is outside
// its samples (an ASan report).
TEST(StylizeKernels, HalosHoldEveryRead) {
  const Rect whole{-20, -10, 110, 100};
  const image::Image img = patchy_image(whole, 4, 31);
  const KernelContext cx{whole, ColorMode::Rgb, true};
  for (const FilterParams& p : kinds()) {
    const Halo h = descriptor_of(p.kind()).halo(p);
    if (h.whole) continue;  // Tiles reads the whole image, which the driver gives it
    for (const Rect tile : {Rect{10, 15, 43, 40}, Rect{-20, -10, 5, 3}, Rect{60, 70, 110, 100}}) {
      const auto m = static_cast<std::int32_t>(h.margin);
      const Rect grown = Rect::intersect(Rect{tile.x0 - m, tile.y0 - m, tile.x1 + m, tile.y1 + m}, whole);
      const image::Image window{img.crop(grown), grown, 4};
      EXPECT_EQ(kernel(p, window, tile, cx), kernel(p, img, tile, cx)) << p.label();
    }
  }
}

using filter_modes::kModes;
using filter_modes::Mode;
using filter_modes::surface_of;

// Every kernel in every mode: the whole-area result equals runs over random tile sizes and
// on one thread, bit for bit, and a repeated run agrees.
TEST(StylizeKernels, TilesAndThreadsAgreeInEveryMode) {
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

}  // namespace filter_stylize_test
}  // namespace brevanto

namespace brevanto {
namespace filter_stylize_test {

// An 8-bit RGB picture as ImageMagick or GEGL wrote it, read back through ImageMagick.
std::optional<std::vector<std::uint8_t>> rgb_bytes(const fs::path& picture, const fs::path& raw, std::size_t n) {
  if (testing::run_tool({"/usr/bin/convert", picture.string(), "-depth", "8", "rgb:" + raw.string()}).status != 0)
    return std::nullopt;
  std::vector<std::uint8_t> bytes(n);
  std::ifstream in(raw, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  if (in.gcount() != static_cast<std::streamsize>(n)) return std::nullopt;
  return bytes;
}

// Mosaic against GEGL's pixelize (the `gegl` tool, its own process) on a plasma picture:
// the same 8 × 8 cells, each one flat colour in both. The tool reads the 8-bit PNG's
// values as linear light, averages them there and writes the means sRGB-encoded, so its
// cell colours taken back through the sRGB curve come near the means of the values as
// stored, which Mosaic takes; its average is not an exact box mean (measured: up to 10
// levels off, 1.8 on average), so the colours are reported, and the means are checked against the numpy
// oracle above.
TEST(FilterStylize, MosaicCellsAreGeglsPixelizeCells) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  if (!fs::exists("/usr/bin/gegl")) BREVANTO_TOOL_MISSING() << "gegl is not installed";
  constexpr int kSide = 64, kCell = 8;
  testing::TempDir dir;
  const fs::path png = dir.path / "plasma.png", out = dir.path / "pixelized.png";
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-seed", "7", "-size", "64x64", "plasma:", "-depth", "8",
                               "PNG24:" + png.string()}).status, 0);
  ASSERT_EQ(testing::run_tool({"/usr/bin/gegl", "-i", png.string(), "-o", out.string(), "--", "gegl:pixelize",
                               "size-x=8", "size-y=8"}).status, 0);
  const std::size_t n = std::size_t(kSide) * kSide * 3;
  const auto src = rgb_bytes(png, dir.path / "plasma.rgb", n), theirs = rgb_bytes(out, dir.path / "pixelized.rgb", n);
  ASSERT_TRUE(src && theirs);
  image::Image img{std::vector<float>(n), Rect{0, 0, kSide, kSide}, 3};
  for (std::size_t i = 0; i < n; ++i) img.samples[i] = (*src)[i] / 255.0f;
  const auto ours = kernel(fk::Mosaic{kCell}, img, img.rect, KernelContext{img.rect, ColorMode::Rgb, false});
  ASSERT_EQ(ours.size(), n);
  double worst = 0;
  double total = 0;
  for (int cy = 0; cy < kSide; cy += kCell)
    for (int cx = 0; cx < kSide; cx += kCell)
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int x, int y) { return (std::size_t(y) * kSide + x) * 3 + c; };
        for (int y = cy; y < cy + kCell; ++y)
          for (int x = cx; x < cx + kCell; ++x) {
            ASSERT_EQ((*theirs)[at(x, y)], (*theirs)[at(cx, cy)]) << x << "," << y;
            ASSERT_EQ(ours[at(x, y)], ours[at(cx, cy)]) << x << "," << y;
          }
        const double e = (*theirs)[at(cx, cy)] / 255.0;
        const double mean = e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
        const double d = std::fabs(255.0 * (static_cast<double>(ours[at(cx, cy)]) - mean));
        worst = std::max(worst, d);
        total += d;
      }
  std::printf("Mosaic against GEGL's pixelize (8 px cells): largest %.3f levels, mean %.3f\n", worst,
              total / (3.0 * (kSide / kCell) * (kSide / kCell)));
}

}  // namespace filter_stylize_test
}  // namespace brevanto
