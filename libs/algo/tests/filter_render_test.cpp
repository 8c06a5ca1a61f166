// The Render filters Lens Flare, Fibers, Lighting Effects and Relight: each against a numpy
// transcription of its formulas (filter_render_oracle.py, Relight's blur an independent
// three-box Gaussian there) on 64 x 64 fixtures in RGB, Gray and CMYK, their edge cases as
// table rows, and identical results over random tilings, on one thread and on all.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "algo/filter/core/lattice_hash.hpp"
#include "algo/filter/relight/relight_kernel.hpp"
#include "algo/filter/render/render_kernels.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_render_test {

namespace fs = std::filesystem;
namespace fk = filter_kinds;

struct Mode {
  const char* name;
  ColorMode mode;
  bool alpha;
};
constexpr Mode kModes[] = {{"RGB", ColorMode::Rgb, true}, {"Gray", ColorMode::Grayscale, false},
                           {"CMYK", ColorMode::Cmyk, true}};

// A smooth random picture with a few transparent pixels where there is alpha.
image::Image fixture(const Mode& m, int w, int h, unsigned seed) {
  const std::uint32_t c = static_cast<std::uint32_t>(PixelFormat{m.mode, SampleType::F32, m.alpha}.channels());
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  std::vector<float> ph(2 * c);
  for (float& p : ph) p = u(rng) * 6.0f;
  image::Image img{{}, Rect{0, 0, w, h}, c};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (std::uint32_t k = 0; k < c; ++k) {
        float v = 0.5f + 0.35f * std::sin(0.13f * x + ph[2 * k]) * std::cos(0.09f * y + ph[2 * k + 1]);
        if (m.alpha && k + 1 == c) v = (x * 7 + y * 3) % 13 == 0 ? 0.0f : std::min(v + 0.3f, 1.0f);
        img.samples.push_back(v);
      }
  return img;
}

PixelFormat format_of(const Mode& m) { return PixelFormat{m.mode, SampleType::F32, m.alpha}; }

std::vector<float> as_rgba(const Mode& m, const image::Image& img) {
  std::vector<float> out;
  const std::size_t c = img.channels;
  for (std::size_t p = 0; p < img.samples.size(); p += c) {
    const auto rgba = to_rgba(format_of(m), std::span<const float>(img.samples.data() + p, c));
    out.insert(out.end(), rgba.begin(), rgba.end());
  }
  return out;
}

// The oracle's colours for every pixel (and, for relight, whether it is written).
std::vector<float> oracle(const std::string& mode, const Mode& m, const image::Image& img, const Rect& bounds,
                          const std::string& param, std::size_t per_pixel) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  const std::vector<float> rgba = as_rgba(m, img);
  std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size() * 4));
  const std::vector<std::string> args{mode, src.string(), std::to_string(img.width()), std::to_string(img.height()),
                                      m.alpha ? "1" : "0", m.mode == ColorMode::Grayscale ? "1" : "0",
                                      std::to_string(bounds.x0), std::to_string(bounds.y0), std::to_string(bounds.x1),
                                      std::to_string(bounds.y1), param, dst.string()};
  const auto run = testing::python_oracle(BREVANTO_FILTER_RENDER_ORACLE, args);
  if (run.status != 0) {
    ADD_FAILURE() << "oracle " << mode << " exited " << run.status;
    return {};
  }
  std::vector<float> out(img.width() * img.height() * per_pixel);
  std::ifstream(dst, std::ios::binary).read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size() * 4));
  return out;
}

// The oracle's colours stored back into the fixture's mode as the kernels store theirs: the
// pixel's alpha kept, or alpha 1 with `opaque`; a relight pixel flagged 0 left as it was.
std::vector<float> expected(const Mode& m, const image::Image& img, const std::vector<float>& rgb, std::size_t per_pixel,
                            bool opaque) {
  std::vector<float> out = img.samples;
  const std::size_t c = img.channels;
  for (std::size_t i = 0; i < img.width() * img.height(); ++i) {
    if (per_pixel == 4 && rgb[4 * i + 3] == 0.0f) continue;
    float* px = out.data() + c * i;
    const float a = m.alpha ? px[c - 1] : 1.0f;
    std::array<float, 8> back{};
    const std::size_t got = from_rgba_into(format_of(m), {rgb[per_pixel * i], rgb[per_pixel * i + 1], rgb[per_pixel * i + 2], opaque ? 1.0f : a}, back);
    std::copy_n(back.begin(), std::min(got, c), px);
    if (m.alpha && !opaque) px[c - 1] = a;
  }
  return out;
}

double max_diff(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  double worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (std::isnan(a[i]) != std::isnan(b[i])) return INFINITY;
    if (!std::isnan(a[i])) worst = std::max(worst, std::abs(double{a[i]} - b[i]));
  }
  return worst;
}

bool have_numpy() { return testing::python_has("numpy"); }

std::string join(const std::vector<double>& v) {
  std::string s;
  for (double d : v) {
    if (!s.empty()) s += ",";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    s += buf;
  }
  return s;
}

std::vector<double> light_row(const Light& l) {
  return {static_cast<double>(l.kind), l.x, l.y, l.z, l.targetX, l.targetY, l.angle, l.elevation, l.color[0],
          l.color[1], l.color[2], l.intensity, l.cone, l.hotspot, l.radius};
}

Light light(LightKind kind, float x, float y, float z, float intensity) {
  Light l;
  l.kind = kind;
  l.x = x;
  l.y = y;
  l.z = z;
  l.intensity = intensity;
  return l;
}

struct OracleCase {
  std::string what, mode, param;
  FilterParams params;
  Rect bounds;
  std::size_t per_pixel = 3;
  bool opaque = false;
};

std::string lighting_param(const fk::LightingEffects& k) {
  std::vector<double> v{k.gloss, k.metallic, k.exposure, k.ambience, static_cast<double>(k.texture), k.height,
                        k.whiteIsHigh ? 1.0 : 0.0};
  for (const Light& l : k.lights) {
    const auto r = light_row(l);
    v.insert(v.end(), r.begin(), r.end());
  }
  return join(v);
}

std::vector<OracleCase> oracle_cases(const Mode& m) {
  const Rect whole{0, 0, 64, 64}, part{8, 4, 56, 48};
  std::vector<OracleCase> cases;
  const auto flare = [&](std::string what, LensType lens, float b, float x, float y, Rect bounds) {
    cases.push_back({what, "lensflare", join({static_cast<double>(lens), b, x, y}), fk::LensFlare{b, x, y, lens}, bounds});
  };
  flare("zoom", LensType::Zoom, 100, 0.3f, 0.35f, whole);
  flare("source at the centre: every ghost on it", LensType::Zoom, 150, 0.5f, 0.5f, whole);
  flare("prime35 ring", LensType::Prime35, 300, 0.2f, 0.7f, part);
  flare("prime105", LensType::Prime105, 10, 0.9f, 0.1f, whole);
  flare("moviePrime streak", LensType::MoviePrime, 120, 0.6f, 0.4f, part);
  const auto fib = [&](std::string what, std::uint32_t seed, float v, float s) {
    const std::array<float, 4> fg{0.9f, 0.2f, 0.1f, 1}, bg{0.1f, 0.3f, 0.8f, 1};
    cases.push_back({what, "fibers", join({double(seed), v, s, fg[0], fg[1], fg[2], bg[0], bg[1], bg[2]}),
                     fk::Fibers{v, s, seed, fg, bg}, whole, 3, true});
  };
  fib("fibers", 0, 16, 4);
  fib("fibers fine", 12345, 64, 64);
  fib("fibers coarse", 0xFFFFFFFFu, 1, 1);
  const auto lit = [&](std::string what, fk::LightingEffects k, Rect bounds) {
    cases.push_back({what, "lighting", lighting_param(k), k, bounds});
  };
  lit("spot flat", fk::LightingEffects{{Light{}}, 0, 0, 0, 8, TextureChannel::None, 50, true}, whole);
  lit("spot on luminance bumps, glossy",
      fk::LightingEffects{{Light{}}, 60, -20, 10, 20, TextureChannel::Luminance, 80, true}, part);
  lit("point and infinite on red, metallic",
      fk::LightingEffects{{light(LightKind::Point, 0.6f, 0.4f, 0.3f, 90), light(LightKind::Infinite, 0, 0, 0, 40)},
                          -40, 70, -30, -10, TextureChannel::Red, 100, false},
      whole);
  lit("no lights gives C A E", fk::LightingEffects{{}, 0, 0, 20, 8, TextureChannel::Green, 50, true}, whole);
  lit("negative intensity", fk::LightingEffects{{light(LightKind::Spot, 0.4f, 0.5f, 0.5f, -80)}, 90, 0, 0, 30,
                                                TextureChannel::Alpha, 60, true},
      whole);
  const auto rel = [&](std::string what, fk::Relight k) {
    std::array<float, 8> zero{};
    const auto out = to_rgba(format_of(m), zero);
    cases.push_back({what, "relight",
                     join({k.angle, k.elevation, k.intensity, k.ambient, k.warmth, k.softness, out[0], out[1], out[2]}), k,
                     whole, 4});
  };
  rel("relight defaults", fk::Relight{45, 40, 40, 55, 0, 25});
  rel("relight warm, soft 100", fk::Relight{-120, 10, 100, 0, 100, 100});
  rel("relight cool, soft 1", fk::Relight{170, 90, 5, 30, -60, 1});
  return cases;
}

TEST(RenderOracle, EveryKernelEqualsANumpyTranscriptionInRgbGrayAndCmyk) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  for (const Mode& m : kModes) {
    const image::Image img = fixture(m, 64, 64, 5);
    for (const OracleCase& c : oracle_cases(m)) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.what);
      const std::vector<float> got = kernel(c.params, img, img.rect, KernelContext{c.bounds, m.mode, m.alpha});
      const std::vector<float> rgb = oracle(c.mode, m, img, c.bounds, c.param, c.per_pixel);
      ASSERT_FALSE(rgb.empty());
      EXPECT_LE(max_diff(got, expected(m, img, rgb, c.per_pixel, c.opaque)), 1e-5);
    }
  }
}

// The whole image at once equals the same tile by tile over random tile sizes, and the
// driver's runs on one thread, on all and in 16-pixel tiles agree bit for bit.
TEST(RenderKernels, TilesAndThreadsJoinBitForBit) {
  const Mode m = kModes[0];
  const image::Image img = fixture(m, 120, 90, 8);
  const KernelContext cx{img.rect, m.mode, m.alpha};
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> edge(7, 70);
  Surface src(format_of(m));
  src.write_region(img.rect, img.samples);
  for (const OracleCase& c : oracle_cases(m)) {
    SCOPED_TRACE(c.what);
    const std::vector<float> whole = kernel(c.params, img, img.rect, cx);
    for (int round = 0; round < 2; ++round) {
      const int tw = edge(rng), th = edge(rng);
      std::vector<float> joined(whole.size());
      for (int y = 0; y < 90; y += th)
        for (int x = 0; x < 120; x += tw) {
          const Rect t{x, y, std::min(x + tw, 120), std::min(y + th, 90)};
          const std::vector<float> part = kernel(c.params, img, t, cx);
          for (int row = t.y0; row < t.y1; ++row)
            std::copy_n(part.begin() + std::ptrdiff_t(std::size_t(row - t.y0) * std::size_t(t.width()) * 4),
                        t.width() * 4, joined.begin() + std::ptrdiff_t((std::size_t(row) * 120 + std::size_t(x)) * 4));
        }
      EXPECT_EQ(joined, whole) << "tiles " << tw << "x" << th;
    }
    FilterResult one, all, tiled;
    tbb::task_arena(1).execute([&] { one = apply(src, c.params, img.rect, img.rect, nullptr); });
    tbb::task_arena(8).execute([&] { all = apply(src, c.params, img.rect, img.rect, nullptr); });
    tiled = apply_tiled(src, c.params, img.rect, img.rect, nullptr, 16, std::nullopt);
    ASSERT_TRUE(one && all && tiled);
    EXPECT_EQ(all->read_region(img.rect), one->read_region(img.rect));
    EXPECT_EQ(tiled->read_region(img.rect), one->read_region(img.rect));
    // Relight reads past the image (where the driver repeats the edge pixels), the others
    // do not: theirs equal the kernel over the image alone.
    if (c.mode != "relight") EXPECT_EQ(one->read_region(img.rect), whole);
  }
}

// Each kernel runs as a filter job: progress is reported as tiles finish, and a cancel
// ends the run with nothing produced.
TEST(RenderKernels, RunAsJobsWithProgressAndCancel) {
  const Mode m = kModes[0];
  const image::Image img = fixture(m, 300, 280, 12);
  Surface src(format_of(m));
  src.write_region(img.rect, img.samples);
  for (const OracleCase& c : oracle_cases(m)) {
    SCOPED_TRACE(c.what);
    std::atomic<int> reports{0};
    std::atomic<float> last{0};
    const Interrupt watch{nullptr, [&](float f) {
                            ++reports;
                            last = f;
                          }};
    const FilterResult done = apply_in_with(src, c.params, img.rect, img.rect, nullptr, img.rect, watch);
    ASSERT_TRUE(done);
    EXPECT_GT(reports.load(), 0);
    EXPECT_EQ(last.load(), 1.0f);
    const Interrupt stop{[] { return true; }, nullptr};
    const FilterResult stopped = apply_in_with(src, c.params, img.rect, img.rect, nullptr, img.rect, stop);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, FilterError::Kind::Cancelled);
  }
}

std::vector<float> run(const FilterParams& p, const image::Image& img, ColorMode mode = ColorMode::Rgb,
                       bool alpha = true) {
  return kernel(p, img, img.rect, KernelContext{img.rect, mode, alpha});
}

TEST(LensFlareKernel, EdgeCases) {
  const image::Image img = fixture(kModes[0], 48, 40, 2);
  // Brightness 5 acts as 10, 500 as 300.
  EXPECT_EQ(run(fk::LensFlare{5, 0.3f, 0.3f, LensType::Zoom}, img), run(fk::LensFlare{10, 0.3f, 0.3f, LensType::Zoom}, img));
  EXPECT_EQ(run(fk::LensFlare{500, 0.3f, 0.3f, LensType::Prime35}, img),
            run(fk::LensFlare{300, 0.3f, 0.3f, LensType::Prime35}, img));
  // Alpha never changes; an opaque white pixel stays white.
  const std::vector<float> out = run(fk::LensFlare{300, 0.5f, 0.5f, LensType::MoviePrime}, img);
  for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], img.samples[i]);
  const image::Image white{std::vector<float>(32 * 32 * 4, 1.0f), Rect{0, 0, 32, 32}, 4};
  EXPECT_EQ(run(fk::LensFlare{300, 0.4f, 0.6f, LensType::Prime105}, white), white.samples);
  // For bounds of 600 x 800 S is 1: the core of a zoom lens at its source is 1 + 0.35 plus
  // the rays; a pixel far from every ghost and ray picks up only glow. Here: one pixel at the
  // source, black, brightness 100, with its flare at least 1 (exp(0) + 0.35 clamped).
  const image::Image black{std::vector<float>(4, 0.0f), Rect{300, 400, 301, 401}, 4};
  const std::vector<float> at_source =
      kernel(fk::LensFlare{100, 300.5f / 600, 400.5f / 800, LensType::Zoom}, black, black.rect,
             KernelContext{Rect{0, 0, 600, 800}, ColorMode::Rgb, true});
  EXPECT_EQ(at_source, (std::vector<float>{1, 1, 1, 0}));
  // The inside of a ghost adds nothing: a pixel at the centre of a zoom ghost, far from the
  // source, gets the same flare as the one beside it that lies outside every ghost's rim.
  // The first ghost (pos 0.35, radius 10) of a source at (0, 0) of 600 x 800 lies at
  // 0.7 (300, 400) = (210, 280).
  const image::Image pair{std::vector<float>(2 * 4, 0.0f), Rect{209, 280, 211, 281}, 4};
  const Rect big{0, 0, 600, 800};
  const auto g = kernel(fk::LensFlare{100, 0, 0, LensType::Zoom}, pair, pair.rect, KernelContext{big, ColorMode::Rgb, true});
  const float d1 = std::hypot(209.5f, 280.5f);
  EXPECT_NEAR(g[0], std::exp(-(d1 / 14) * (d1 / 14)) + 0.35f * std::exp(-d1 / 90) +
                        0.6f * 0.5f * (std::pow(0.5f + 0.5f * std::sin(12 * std::atan2(280.5f, 209.5f)), 8.0f) +
                                       0.6f * std::pow(0.5f + 0.5f * std::sin(7 * std::atan2(280.5f, 209.5f) + 1.3f), 12.0f)) *
                            std::exp(-d1 / 144),
              1e-6);
}

TEST(FibersKernel, EdgeCases) {
  const image::Image img = fixture(kModes[0], 40, 30, 3);
  const std::array<float, 4> fg{1, 0, 0, 1}, bg{0, 0, 1, 1};
  // Variance and strength below 1 act as 1, above 64 as 64.
  EXPECT_EQ(run(fk::Fibers{0, -5, 7, fg, bg}, img), run(fk::Fibers{1, 1, 7, fg, bg}, img));
  EXPECT_EQ(run(fk::Fibers{100, 1000, 7, fg, bg}, img), run(fk::Fibers{64, 64, 7, fg, bg}, img));
  // Output alpha is 1 whatever the source; equal colours give a flat fill.
  const std::vector<float> out = run(fk::Fibers{16, 4, 7, fg, bg}, img);
  for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 1.0f);
  const std::array<float, 4> same{0.25f, 0.5f, 0.75f, 1};
  const std::vector<float> flat = run(fk::Fibers{16, 4, 7, same, same}, img);
  for (std::size_t i = 0; i < flat.size(); i += 4) ASSERT_EQ((std::vector<float>(flat.begin() + i, flat.begin() + i + 4)), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
  // The pattern is a function of the document position: an image elsewhere sees the same
  // pixels at the same positions; another seed differs.
  image::Image moved = img;
  moved.rect = Rect{20, 10, 60, 40};
  const std::vector<float> there = kernel(fk::Fibers{16, 4, 7, fg, bg}, moved, Rect{20, 10, 40, 30},
                                          KernelContext{img.rect, ColorMode::Rgb, true});
  const std::vector<float> here = kernel(fk::Fibers{16, 4, 7, fg, bg}, img, Rect{20, 10, 40, 30},
                                         KernelContext{img.rect, ColorMode::Rgb, true});
  EXPECT_EQ(there, here);
  EXPECT_NE(run(fk::Fibers{16, 4, 8, fg, bg}, img), out);
}

// Fibers' value noise sampled on its own for every pixel (each lattice index and fraction
// taken afresh), the independent form of the kernel's row-wise evaluation.
std::int32_t fibers_index(float v) {
  const double d = std::floor(static_cast<double>(v));
  const std::int64_t i = std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(i)));
}

float fibers_sample(std::uint32_t key, float x, float y) {
  const std::int32_t i = fibers_index(x), j = fibers_index(y);
  const float fx = x - std::floor(x), fy = y - std::floor(y);
  const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
  const auto at = [key](std::int32_t a, std::int32_t b) { return noise::unit_hash(key ^ noise::lattice_key(a, b, 0)); };
  const auto next = [](std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 1u); };
  const float n00 = at(i, j), n10 = at(next(i), j), n01 = at(i, next(j)), n11 = at(next(i), next(j));
  const float top = n00 + (n10 - n00) * sx;
  const float bottom = n01 + (n11 - n01) * sx;
  return top + (bottom - top) * sy;
}

// The blend position of one pixel from black to white, as the kernel's formula gives it.
float fibers_blend(float variance, float strength, std::uint32_t seed, std::int32_t x, std::int32_t y) {
  const float v = std::clamp(variance, 1.0f, 64.0f), st = std::clamp(strength, 1.0f, 64.0f);
  const float fx = v / 64.0f * 0.6f + 0.08f;
  const float fy = (v / 32.0f + 0.5f) * fx / (1.5f * st + 2.0f);
  const float contrast = v / 40.0f + 1.6f;
  const std::uint32_t k0 = seed * 0x9e3779b9u;
  const std::uint32_t keys[4] = {k0, k0 + 0xd1b78b09u, k0 + 0xa36f1612u, k0 + 0x7526a11bu};
  const std::uint32_t ks = (seed ^ 0x5bd1u) * 0x9e3779b9u;
  constexpr float kWeights[4] = {1.0f, 0.55f, 0.3025f, 0.16637501f};
  const float xf = static_cast<float>(x), yf = static_cast<float>(y);
  float sum = 0.0f;
  for (int o = 0; o < 4; ++o) {
    const float scale = static_cast<float>(1 << o);
    sum += kWeights[o] * fibers_sample(keys[o], scale * fx * xf, scale * fy * yf);
  }
  const float F = sum / 2.018875f;
  const float Z = fibers_sample(ks, 0.9f * xf, 0.25f * fy * yf);
  return std::clamp(contrast * (F - 0.5f) + 0.5f + 0.25f * (Z - 0.5f), 0.0f, 1.0f);
}

// Black to white puts the blend position itself in every colour channel: the kernel's
// output equals the per-pixel noise to the bit, on tiles that start off the lattice and on
// negative coordinates, over the settings' range and seeds.
TEST(FibersKernel, RowWiseNoiseEqualsPerPixelNoise) {
  const std::array<float, 4> black{0, 0, 0, 1}, white{1, 1, 1, 1};
  const struct {
    float variance, strength;
    std::uint32_t seed;
    Rect tile;
  } cases[] = {{16, 4, 0, Rect{0, 0, 97, 41}},
               {64, 64, 12345, Rect{-53, -29, 40, 17}},
               {1, 1, 0xFFFFFFFFu, Rect{1000003, 77, 1000131, 90}},
               {33, 7, 7, Rect{-2147483000, 5, -2147482900, 9}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "variance " << c.variance << ", seed " << c.seed);
    const std::size_t w = static_cast<std::size_t>(c.tile.width()), h = static_cast<std::size_t>(c.tile.height());
    const image::Image img{std::vector<float>(w * h * 4, 0.5f), c.tile, 4};
    const std::vector<float> out = render::fibers(img, c.tile, ColorMode::Rgb, true, c.seed, black, white,
                                                  c.variance, c.strength);
    ASSERT_EQ(out.size(), w * h * 4);
    std::size_t differ = 0;
    for (std::int32_t y = c.tile.y0; y < c.tile.y1; ++y)
      for (std::int32_t x = c.tile.x0; x < c.tile.x1; ++x) {
        const float want = fibers_blend(c.variance, c.strength, c.seed, x, y);
        const float* px = out.data() + 4 * (static_cast<std::size_t>(y - c.tile.y0) * w + static_cast<std::size_t>(x - c.tile.x0));
        differ += (px[0] != want || px[1] != want || px[2] != want || px[3] != 1.0f) ? 1 : 0;
      }
    EXPECT_EQ(differ, 0u);
  }
}

TEST(LightingKernel, EdgeCases) {
  const image::Image img = fixture(kModes[0], 40, 30, 4);
  using LE = fk::LightingEffects;
  // No lights: every pixel becomes C A E (ambience 8 at exposure 0: 4 % of the colour).
  const std::vector<float> none = run(LE{{}, 0, 0, 0, 8, TextureChannel::Luminance, 50, true}, img);
  for (std::size_t i = 0; i < none.size(); ++i)
    ASSERT_EQ(none[i], i % 4 == 3 ? img.samples[i] : std::max(img.samples[i] * 0.04f, 0.0f)) << i;
  // Negative intensity darkens and adds no specular light: below the ambient-only result
  // everywhere, and the gloss changes nothing.
  const Light dark = light(LightKind::Point, 0.5f, 0.5f, 0.2f, -60);
  const std::vector<float> dim = run(LE{{dark}, 0, 0, 0, 8, TextureChannel::None, 50, true}, img);
  for (std::size_t i = 0; i < dim.size(); ++i)
    if (i % 4 != 3) ASSERT_LE(dim[i], none[i]) << i;
  EXPECT_EQ(run(LE{{dark}, 100, 100, 0, 8, TextureChannel::None, 50, true}, img), dim);
  EXPECT_LT(dim[4 * (15 * 40 + 20)], none[4 * (15 * 40 + 20)]);
  // Cone 0 acts as 1 and 120 as 89.
  Light narrow, wide, one, eighty_nine;
  narrow.cone = 0, one.cone = 1, wide.cone = 120, eighty_nine.cone = 89;
  EXPECT_EQ(run(LE{{narrow}, 0, 0, 0, 8, TextureChannel::None, 50, true}, img),
            run(LE{{one}, 0, 0, 0, 8, TextureChannel::None, 50, true}, img));
  EXPECT_EQ(run(LE{{wide}, 0, 0, 0, 8, TextureChannel::None, 50, true}, img),
            run(LE{{eighty_nine}, 0, 0, 0, 8, TextureChannel::None, 50, true}, img));
  // Height 0, texture none, and alpha of an image without alpha all light a flat surface.
  const std::vector<float> flat = run(LE{{Light{}}, 30, 0, 0, 8, TextureChannel::None, 50, true}, img);
  EXPECT_EQ(run(LE{{Light{}}, 30, 0, 0, 8, TextureChannel::Red, 0, true}, img), flat);
  EXPECT_NE(run(LE{{Light{}}, 30, 0, 0, 8, TextureChannel::Red, 50, true}, img), flat);
  image::Image rgb{{}, img.rect, 3};
  for (std::size_t i = 0; i < img.samples.size(); ++i)
    if (i % 4 != 3) rgb.samples.push_back(img.samples[i]);
  EXPECT_EQ(run(LE{{Light{}}, 30, 0, 0, 8, TextureChannel::Alpha, 100, true}, rgb, ColorMode::Rgb, false),
            run(LE{{Light{}}, 30, 0, 0, 8, TextureChannel::None, 100, true}, rgb, ColorMode::Rgb, false));
  // The bump map repeats the edge pixels of the bounds: an image exactly the size of the
  // bounds (ASan reports a read past it) with a bump map at full height.
  EXPECT_EQ(run(LE{{Light{}}, 30, 0, 0, 8, TextureChannel::Luminance, 100, false}, img).size(), img.samples.size());
}

TEST(RelightKernel, EdgeCases) {
  const image::Image img = fixture(kModes[0], 40, 30, 6);
  const KernelContext cx{img.rect, ColorMode::Rgb, true};
  // Intensity 0 leaves the tile untouched, whatever the ambient.
  EXPECT_EQ(relight::relight(img, img.rect, cx, {45, 40, 0, 100, 50, 25}), img.samples);
  EXPECT_EQ(relight::relight(img, img.rect, cx, {45, 40, NAN, 100, 50, 25}), img.samples);
  // Softness 1 on a small area still blurs with sigma 2 and a step of 2 pixels.
  const relight::Reach r = relight::reach_of({45, 40, 40, 55, 0, 1}, img.rect);
  EXPECT_EQ(r.sigma, 2.0f);
  EXPECT_EQ(r.step, 2);
  EXPECT_EQ(r.halo, 6 + 2 + 1);
  // A flat grey becomes the flat grey k sin(e) + a, times the warmth factors (+100: red
  // 1.15, blue 0.75).
  image::Image grey{std::vector<float>(20 * 20 * 4, 0.5f), Rect{0, 0, 20, 20}, 4};
  for (std::size_t i = 3; i < grey.samples.size(); i += 4) grey.samples[i] = 1.0f;
  const KernelContext gx{grey.rect, ColorMode::Rgb, true};
  for (float warmth : {0.0f, 100.0f}) {
    const std::vector<float> g = relight::relight(grey, grey.rect, gx, {30, 60, 80, 20, warmth, 25});
    const float shade = 0.8f * std::sin(60.0f * 0.017453292f) + 0.2f;
    const float f[3] = {warmth == 0 ? 1.0f : 1.15f, warmth == 0 ? 1.0f : 0.95f, warmth == 0 ? 1.0f : 0.75f};
    for (std::size_t i = 0; i < g.size(); i += 4)
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(g[i + k], f[k] * shade, 2e-6) << warmth << " " << i;
  }
  // Transparent pixels are skipped and do not darken their neighbours' smoothed luminance:
  // a grey image with a transparent black hole stays flat everywhere else.
  image::Image holed = grey;
  for (int y = 8; y < 12; ++y)
    for (int x = 8; x < 12; ++x)
      for (int k = 0; k < 4; ++k) holed.samples[4 * (y * 20 + x) + k] = 0.0f;
  const std::vector<float> h = relight::relight(holed, holed.rect, gx, {30, 60, 80, 20, 0, 25});
  const std::vector<float> g = relight::relight(grey, grey.rect, gx, {30, 60, 80, 20, 0, 25});
  for (std::size_t i = 0; i < h.size(); ++i) {
    const std::size_t p = i / 4, x = p % 20, y = p / 20;
    if (x >= 8 && x < 12 && y >= 8 && y < 12) ASSERT_EQ(h[i], 0.0f);
    else ASSERT_NEAR(h[i], g[i], 2e-6) << i;
  }
  // Banding: a work area beyond the limit is computed in bands with the same result, here
  // with the limit lowered so bands of a few rows are needed, and once at the real limit.
  const image::Image tall = fixture(kModes[2], 37, 61, 9);
  const KernelContext tx{tall.rect, ColorMode::Cmyk, true};
  const relight::Settings s{-60, 30, 70, 40, -30, 10};
  const std::vector<float> unbanded = relight::relight(tall, tall.rect, tx, s);
  for (std::int64_t limit : {1, 100, 2000, 5000}) EXPECT_EQ(relight::relight(tall, tall.rect, tx, s, limit), unbanded) << limit;
  // The real limit: a 4000 x 2010 grey tile (skipped when the tests run scaled down).
  if (testing::test_scale() < 1.0) return;
  const image::Image wide = fixture(kModes[1], 4000, 2010, 10);
  const KernelContext wx{Rect{0, 0, 40, 40}, ColorMode::Grayscale, false};
  const relight::Settings ws{10, 50, 60, 30, 0, 50};
  const relight::Reach wr = relight::reach_of(ws, wx.bounds);
  ASSERT_GT((4000 + 2 * wr.halo) * (2010 + 2 * wr.halo), 8'000'000);
  EXPECT_EQ(relight::relight(wide, wide.rect, wx, ws), relight::relight(wide, wide.rect, wx, ws, INT64_MAX));
}

}  // namespace filter_render_test
}  // namespace brevanto
