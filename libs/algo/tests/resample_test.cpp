// The resampler against two independent oracles: resample_oracle.py, which evaluates the
// eight methods' weight formulas directly with numpy (dense matrices per pass), and
// ImageMagick's -resize with its Point, Triangle, Catrom and Lanczos filters on the interior
// of a smooth opaque picture. Then the planning rules, the exact cases (copies, duplication,
// box averages), sparse results, thread-count independence and crop/translate.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algo/resample/resample.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace resample_test {

using namespace resample;
namespace fs = std::filesystem;

constexpr const char* kConvert = "/usr/bin/convert";

bool have(const char* tool) { return fs::exists(tool); }

fs::path oracle_script() { return BREVANTO_RESAMPLE_ORACLE; }

// A w x h RGB surface with alpha at the origin: random colour, alpha in [0.6, 1].
Surface random_rgba(int w, int h, SampleType st, unsigned seed) {
  std::mt19937 rng(seed);
  const testing::UniformFloat colour(0.0f, 1.0f), alpha(0.6f, 1.0f);
  std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = colour(rng);
    px[i + 1] = colour(rng);
    px[i + 2] = colour(rng);
    px[i + 3] = alpha(rng);
  }
  Surface s(PixelFormat{ColorMode::Rgb, st, true});
  s.write_region({0, 0, w, h}, px);
  return s;
}

void write_floats(const fs::path& p, int w, int h, int n, const std::vector<float>& v) {
  std::ofstream f(p, std::ios::binary);
  f << w << ' ' << h << ' ' << n << '\n';
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
}

bool read_floats(const fs::path& p, int& w, int& h, int& n, std::vector<float>& v) {
  std::ifstream f(p, std::ios::binary);
  std::string line;
  if (!std::getline(f, line)) return false;
  std::istringstream(line) >> w >> h >> n;
  v.resize(static_cast<std::size_t>(w) * h * n);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
  return bool(f);
}

constexpr const char* kMethodNames[] = {"nearest",         "bilinear",         "bicubic",
                                        "bicubicSmoother", "bicubicSharper",   "bicubicAutomatic",
                                        "lanczos",         "preserveDetails"};

TEST(Resample, EveryMethodAgreesWithTheWeightFormulas) {
  if (!testing::python_has("numpy"))
    BREVANTO_TOOL_MISSING() << "python3 with numpy is needed";
  struct Factors {
    double sx, sy;
    bool edge;
  };
  // Enlargement, reduction without edge (outside weights), a two-stage cubic reduction
  // below 0.25, and a mixed pair (two passes of different kernels for the automatic one).
  const Factors factors[] = {{2.0, 1.5, true}, {0.5, 0.75, false}, {0.2, 0.7, true}, {0.6, 1.75, true}};
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  constexpr int kW = 23, kH = 19;
  for (SampleType st : {SampleType::U8, SampleType::F32}) {
    const Surface src = random_rgba(kW, kH, st, 7);
    write_floats(dir.path / "in", kW, kH, 4, src.read_region({0, 0, kW, kH}));
    const double tolerance = st == SampleType::U8 ? 1.0 / 255.0 + 1e-6 : 1e-5;
    // One oracle run for every method and factor pair of this depth.
    std::vector<std::string> argv;
    for (int m = 0; m < 8; ++m)
      for (std::size_t k = 0; k < std::size(factors); ++k) {
        const Factors& f = factors[k];
        argv.insert(argv.end(), {kMethodNames[m], std::to_string(f.sx), std::to_string(f.sy),
                                 f.edge ? "1" : "0", st == SampleType::U8 ? "8" : "32",
                                 (dir.path / "in").string(),
                                 (dir.path / ("out" + std::to_string(m) + "-" + std::to_string(k))).string()});
      }
    const auto run = testing::python_oracle(oracle_script(), argv);
    ASSERT_EQ(run.status, 0) << run.out;
    for (int m = 0; m < 8; ++m) {
      for (std::size_t k = 0; k < std::size(factors); ++k) {
        const Factors& f = factors[k];
        SCOPED_TRACE(std::string(kMethodNames[m]) + " " + std::to_string(f.sx) + " x " +
                     std::to_string(f.sy) + (f.edge ? " edge" : "") +
                     (st == SampleType::U8 ? " 8-bit" : " float"));
        int w = 0, h = 0, n = 0;
        std::vector<float> want;
        ASSERT_TRUE(read_floats(dir.path / ("out" + std::to_string(m) + "-" + std::to_string(k)), w, h, n, want));
        const Surface got = resize(src, static_cast<ResampleMethod>(m),
                                   f.edge ? std::optional(Rect{0, 0, kW, kH}) : std::nullopt, f.sx, f.sy);
        EXPECT_EQ(w, static_cast<int>(std::ceil(f.sx * kW)));
        EXPECT_EQ(h, static_cast<int>(std::ceil(f.sy * kH)));
        const std::vector<float> ours = got.read_region({0, 0, w, h});
        double worst = 0.0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
          const double d = std::fabs(double(ours[i]) - double(want[i]));
          if (d > worst) worst = d, at = i;
        }
        EXPECT_LE(worst, tolerance) << "at sample " << at << ": ours " << ours[at] << ", oracle " << want[at];
        // Nothing is stored outside the planned result rectangle.
        const Rect cb = got.content_bounds();
        EXPECT_TRUE(cb.is_empty() || Rect::intersect(cb, {0, 0, w, h}) == cb);
      }
    }
  }
}

// ---- ImageMagick ------------------------------------------------------------------------

// A smooth opaque 8-bit picture: a few gradients and low-frequency waves, as a photo's
// interior looks to a resampler.
std::vector<std::uint8_t> picture(int w, int h) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const double v = 0.5 + 0.2 * std::sin(0.11 * x + 0.7 * c) * std::cos(0.07 * y - 0.3 * c) +
                         0.15 * std::sin(0.023 * (x + 2 * y) + c) + 0.1 * (double(x) / w - 0.5);
        rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
            static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
      }
  return rgb;
}

TEST(Resample, InteriorAgreesWithImageMagickFilters) {
  if (!have(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is needed";
  constexpr int kW = 96, kH = 72;
  const std::vector<std::uint8_t> rgb = picture(kW, kH);
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  testing::write_ppm(dir.path / "in.ppm", kW, kH, rgb);
  Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  src.write_interleaved({0, 0, kW, kH}, rgb);

  struct Case {
    const char* filter;
    ResampleKernel kernel;
    double s;
  };
  // Factors whose sample phases are whole multiples of 1/128, so the quantised phase is
  // exact; ImageMagick widens its filters by 1/s when reducing, as the cubic support m and
  // the Lanczos r do. Point and Triangle agree with ours when enlarging (our linear kernel
  // is a box average below 0.5) and Point also at a third, where no sample is half-way.
  const Case cases[] = {
      {"Point", {KernelKind::Nearest}, 3.0},
      {"Point", {KernelKind::Nearest}, 1.0 / 3.0},
      {"Triangle", {KernelKind::Linear}, 2.0},
      {"Catrom", {KernelKind::Cubic, -0.5, 1.0}, 2.0},
      {"Catrom", {KernelKind::Cubic, -0.5, 2.0}, 0.5},
      {"Lanczos", {KernelKind::Lanczos}, 2.0},
      {"Lanczos", {KernelKind::Lanczos}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " by " + std::to_string(c.s));
    const int w = static_cast<int>(std::lround(kW * c.s)), h = static_cast<int>(std::lround(kH * c.s));
    const std::string geometry = std::to_string(w) + "x" + std::to_string(h) + "!";
    const auto run = testing::run_tool({kConvert, (dir.path / "in.ppm").string(), "-filter", c.filter,
                                        "-resize", geometry, (dir.path / "out.ppm").string()});
    ASSERT_EQ(run.status, 0);
    int mw = 0, mh = 0;
    std::vector<std::uint8_t> magick;
    ASSERT_TRUE(testing::read_ppm(dir.path / "out.ppm", mw, mh, magick));
    ASSERT_EQ(mw, w);
    ASSERT_EQ(mh, h);
    const Surface got = run_passes(src, {{c.kernel, c.kernel, c.s, c.s}}, Rect{0, 0, kW, kH});
    const std::vector<std::uint8_t> ours = got.to_interleaved({0, 0, w, h});
    // Interior: far enough from the border that no filter reaches past the picture.
    const int margin = static_cast<int>(std::ceil(4.0 * std::max(1.0, c.s)));
    int worst = 0;
    for (int y = margin; y < h - margin; ++y)
      for (int x = margin; x < w - margin; ++x)
        for (int k = 0; k < 3; ++k) {
          const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3 + k;
          worst = std::max(worst, std::abs(int(ours[i]) - int(magick[i])));
        }
    EXPECT_LE(worst, 1);
  }
}

// ---- Planning and exact cases -------------------------------------------------------------

TEST(Resample, PlansFollowTheMethodRules) {
  // Automatic, mixed: x reduced with the sharper kernel of its factor, then y enlarged with
  // the smoother kernel of factor 1.
  const auto mixed = plan(ResampleMethod::BicubicAutomatic, 0.5, 2.0);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_DOUBLE_EQ(mixed[0].kx.a, -1.8);
  EXPECT_DOUBLE_EQ(mixed[0].kx.m, 2.1);
  EXPECT_EQ(mixed[0].sx, 0.5);
  EXPECT_EQ(mixed[0].sy, 1.0);
  EXPECT_DOUBLE_EQ(mixed[1].ky.a, -0.625);
  EXPECT_DOUBLE_EQ(mixed[1].ky.m, 1.15);
  EXPECT_EQ(mixed[1].sy, 2.0);
  // Bicubic by 0.5: m = 2 (support +-4), the smaller factor's axis first.
  const auto half = plan(ResampleMethod::Bicubic, 0.5, 0.4);
  ASSERT_EQ(half.size(), 2u);
  EXPECT_EQ(half[0].sx, 1.0);
  EXPECT_EQ(half[0].sy, 0.4);
  EXPECT_DOUBLE_EQ(plan(ResampleMethod::Bicubic, 0.5, 0.5)[0].kx.m, 2.0);
  EXPECT_DOUBLE_EQ(plan(ResampleMethod::Bicubic, 3.0, 3.0)[0].kx.m, 1.0);
  EXPECT_EQ(plan(ResampleMethod::Bicubic, 1.0, 0.5).size(), 1u);
  // Lanczos and nearest: one pass; preserve details: sharper cubic when reducing.
  EXPECT_EQ(plan(ResampleMethod::Lanczos, 0.3, 2.0).size(), 1u);
  EXPECT_EQ(plan(ResampleMethod::PreserveDetails, 2.0, 2.0)[0].kx.kind, KernelKind::Lanczos);
  EXPECT_EQ(plan(ResampleMethod::PreserveDetails, 0.5, 0.5)[0].kx.kind, KernelKind::Cubic);
  // Bicubic at 0.5 reaches 4 source samples each side of its centre.
  const Weights w = weights(10, {KernelKind::Cubic, -0.75, 2.0}, std::nullopt, 0.5);
  // b = 20.5: from floor(20.5 - 4) = 16 to ceil(20.5 + 4) = 25, the two ends weigh 0.
  EXPECT_EQ(w.first, 16);
  ASSERT_EQ(w.w.size(), 10u);
  EXPECT_EQ(w.w.front(), 0.0);
  EXPECT_EQ(w.w.back(), 0.0);
}

TEST(Resample, UnitFactorsCopyAndNearestDuplicates) {
  const Surface src = random_rgba(40, 30, SampleType::U8, 3);
  for (int m = 0; m < 8; ++m) {
    const Surface same = resize(src, static_cast<ResampleMethod>(m), Rect{0, 0, 40, 30}, 1.0, 1.0);
    EXPECT_EQ(same.to_interleaved({0, 0, 40, 30}), src.to_interleaved({0, 0, 40, 30})) << m;
  }
  const Surface twice = resize(src, ResampleMethod::Nearest, std::nullopt, 2.0, 2.0);
  EXPECT_EQ(twice.content_bounds(), (Rect{0, 0, 80, 60}));
  for (int y = 0; y < 60; y += 7)
    for (int x = 0; x < 80; x += 5) {
      std::array<float, 4> a{}, b{};
      twice.read_pixel(x, y, a);
      src.read_pixel(x / 2, y / 2, b);
      EXPECT_EQ(a, b);
    }
}

TEST(Resample, BilinearQuarterAveragesBlocksExactly) {
  Surface src(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  std::vector<float> v(32 * 16);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(i % 13) / 16.0f;
  src.write_region({0, 0, 32, 16}, v);
  const Surface q = resize(src, ResampleMethod::Bilinear, Rect{0, 0, 32, 16}, 0.25, 0.25);
  const std::vector<float> got = q.read_region({0, 0, 8, 4});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) sum += v[(4 * y + j) * 32 + 4 * x + i];
      EXPECT_NEAR(got[y * 8 + x], sum / 16.0, 1e-6);
    }
}

TEST(Resample, EdgeRectangleKeepsOpaqueBordersAndEmptySourceStaysEmpty) {
  Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const std::vector<float> red{1, 0, 0, 1};
  src.fill_rect({0, 0, 50, 40}, red);
  const Surface with = resize(src, ResampleMethod::Bicubic, Rect{0, 0, 50, 40}, 0.7, 0.7);
  const Surface without = resize(src, ResampleMethod::Bicubic, std::nullopt, 0.7, 0.7);
  std::array<float, 4> p{};
  with.read_pixel(0, 0, p);
  EXPECT_EQ(p[3], 1.0f);
  without.read_pixel(0, 0, p);
  EXPECT_LT(p[3], 1.0f);

  const Surface empty(PixelFormat{ColorMode::Lab, SampleType::U16, true});
  const Surface out = resize(empty, ResampleMethod::Lanczos, Rect{0, 0, 10, 10}, 3.0, 3.0);
  EXPECT_TRUE(out.tiles.empty());
  EXPECT_EQ(out.format, empty.format);
}

TEST(Resample, OpaqueDefaultFarFromContentStaysUnstored) {
  const std::vector<float> white{1, 1, 1};
  Surface src = Surface::with_default(PixelFormat{ColorMode::Rgb, SampleType::U8, false}, white);
  const std::vector<float> black{0, 0, 0};
  src.fill_rect({1000, 1000, 1010, 1010}, black);
  const Surface out = resize(src, ResampleMethod::Lanczos, std::nullopt, 2.0, 2.0);
  EXPECT_EQ(out.default_, src.default_);
  // Only the tiles around the scaled square are stored.
  EXPECT_LE(out.tiles.size(), 4u);
  EXPECT_EQ(out.rgba(10, 10)[0], 1.0f);
  EXPECT_EQ(out.rgba(2010, 2010)[0], 0.0f);
}

TEST(Resample, TransparentAccumulationGivesColourZero) {
  Surface src(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  const std::vector<float> px{0.5f, 0.5f, 0.5f, 0.0f, 0.2f, 0.4f, 0.6f, 1.0f};
  src.write_region({0, 0, 2, 1}, px);  // content: the second pixel (the first is default-like)
  const Surface out = resize(src, ResampleMethod::Nearest, std::nullopt, 1.0, 1.0);
  std::array<float, 4> p{};
  out.read_pixel(0, 0, p);
  EXPECT_EQ(p, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(Resample, ResultDoesNotDependOnTheThreadCount) {
  // Tall enough for many bands, wide enough for several groups of them.
  const Surface src = random_rgba(300, 1400, SampleType::U8, 11);
  for (ResampleMethod m : {ResampleMethod::BicubicAutomatic, ResampleMethod::Lanczos}) {
    Surface one, many;
    tbb::task_arena(1).execute([&] { one = resize(src, m, Rect{0, 0, 300, 1400}, 1.3, 0.37); });
    tbb::task_arena(8).execute([&] { many = resize(src, m, Rect{0, 0, 300, 1400}, 1.3, 0.37); });
    const Rect r = one.content_bounds();
    EXPECT_EQ(r, many.content_bounds());
    EXPECT_EQ(one.to_interleaved(r), many.to_interleaved(r));
  }
}

// The band height follows the thread count (two bands a thread, 16 rows at least): strong
// reductions of every sample type split into different bands on 1, 3 and 12 threads and give
// the same bytes, inside an edge rectangle and without one.
TEST(Resample, ReductionsSplitIntoBandsGiveTheSameBytesOnAnyThreadCount) {
  const struct {
    SampleType type;
    ResampleMethod method;
    double sx, sy;
  } cases[] = {{SampleType::U8, ResampleMethod::Bicubic, 0.25, 0.25},
               {SampleType::U16, ResampleMethod::BicubicSharper, 0.5, 0.21},
               {SampleType::F32, ResampleMethod::Bicubic, 0.3, 0.125},
               {SampleType::U8, ResampleMethod::Bilinear, 0.75, 0.33}};
  for (const auto& c : cases)
    for (bool edge : {false, true}) {
      SCOPED_TRACE(::testing::Message() << int(c.type) << " " << c.sx << " x " << c.sy << " edge " << edge);
      const Surface src = random_rgba(257, 1203, c.type, 5);
      const std::optional<Rect> e = edge ? std::optional(Rect{0, 0, 257, 1203}) : std::nullopt;
      Surface one, three, twelve;
      tbb::task_arena(1).execute([&] { one = resize(src, c.method, e, c.sx, c.sy); });
      tbb::task_arena(3).execute([&] { three = resize(src, c.method, e, c.sx, c.sy); });
      tbb::task_arena(12).execute([&] { twelve = resize(src, c.method, e, c.sx, c.sy); });
      const Rect r = one.content_bounds();
      ASSERT_FALSE(r.is_empty());
      EXPECT_EQ(r, three.content_bounds());
      EXPECT_EQ(r, twelve.content_bounds());
      EXPECT_EQ(one.to_interleaved(r), three.to_interleaved(r));
      EXPECT_EQ(one.to_interleaved(r), twelve.to_interleaved(r));
    }
}

// A pass renders one output tile a task; the band form it replaced (rows as wide as the
// result) is the oracle, byte for byte and tile for tile: every sample type, with and
// without alpha, opaque and transparent defaults, sizes odd and across tile edges, content
// off the origin and sparse (stored tiles far apart), every kernel in one and two passes,
// reductions past the two-stage bound, with and without an edge rectangle, on 1, 3 and 8
// threads and through the interruptible form.
TEST(Resample, TilePassesGiveTheBandPassesBytes) {
  struct Source {
    const char* name;
    PixelFormat format;
    bool white_default;
    std::vector<Rect> blobs;
  };
  const std::vector<Source> sources = {
      {"rgba8 odd", {ColorMode::Rgb, SampleType::U8, true}, false, {{0, 0, 7, 5}}},
      {"rgba8 across tiles", {ColorMode::Rgb, SampleType::U8, true}, false, {{-37, 11, 263, 530}}},
      {"rgba16 sparse", {ColorMode::Rgb, SampleType::U16, true}, false, {{3, 2, 40, 61}, {700, 300, 733, 317}}},
      {"rgba32", {ColorMode::Rgb, SampleType::F32, true}, false, {{250, 250, 517, 301}}},
      {"rgb8 white default, sparse", {ColorMode::Rgb, SampleType::U8, false}, true, {{0, 0, 21, 13}, {600, 500, 640, 512}}},
      {"grey+alpha16", {ColorMode::Grayscale, SampleType::U16, true}, false, {{-5, -300, 130, 9}}},
      {"one pixel", {ColorMode::Rgb, SampleType::U8, true}, false, {{100, 100, 101, 101}}},
  };
  struct Scale {
    ResampleMethod method;
    double sx, sy;
  };
  const Scale scales[] = {{ResampleMethod::PreserveDetails, 2.0, 2.0}, {ResampleMethod::Lanczos, 3.1, 1.0},
                          {ResampleMethod::BicubicAutomatic, 1.37, 0.61}, {ResampleMethod::Bicubic, 0.25, 0.25},
                          {ResampleMethod::BicubicSharper, 0.1, 0.7},     {ResampleMethod::BicubicSmoother, 1.5, 2.25},
                          {ResampleMethod::Bilinear, 0.4, 1.9},           {ResampleMethod::Nearest, 1.5, 0.5}};
  std::mt19937 rng(17);
  const testing::UniformFloat any(0.0f, 1.0f);
  std::size_t compared = 0;
  for (std::size_t si = 0; si < sources.size(); ++si) {
    const Source& src_case = sources[si];
    const std::size_t n = src_case.format.channels();
    Surface src = src_case.white_default ? Surface::with_default(src_case.format, std::vector<float>(n, 1.0f))
                                         : Surface(src_case.format);
    Rect all{};
    for (const Rect& b : src_case.blobs) {
      std::vector<float> px(static_cast<std::size_t>(b.width()) * b.height() * n);
      for (std::size_t i = 0; i < px.size(); ++i)
        // Some pixels fully transparent, so the division by alpha meets its zero case.
        px[i] = src_case.format.alpha && i % n == n - 1 ? (i % 7 == 3 ? 0.0f : any(rng)) : any(rng);
      src.write_region(b, px);
      all = all.is_empty() ? b : Rect::union_(all, b);
    }
    for (std::size_t k = 0; k < std::size(scales); ++k) {
      if (!testing::keep_case(si * std::size(scales) + k)) continue;
      const Scale& z = scales[k];
      for (bool edge : {false, true}) {
        SCOPED_TRACE(::testing::Message() << src_case.name << ", method " << int(z.method) << " at " << z.sx << " x "
                                          << z.sy << (edge ? ", edge" : ""));
        const std::optional<Rect> e = edge ? std::optional(all) : std::nullopt;
        const Surface want = run_passes_by_bands(src, plan(z.method, z.sx, z.sy), e);
        for (int threads : {1, 3, 8}) {
          SCOPED_TRACE(::testing::Message() << threads << " threads");
          Surface got, interruptible;
          tbb::task_arena(threads).execute([&] {
            got = resize(src, z.method, e, z.sx, z.sy);
            interruptible = *resize(src, z.method, e, z.sx, z.sy, DetailSharpen{}, interrupt::never());
          });
          EXPECT_TRUE(got.format == want.format && got.default_ == want.default_);
          EXPECT_EQ(got.tiles.size(), want.tiles.size());
          EXPECT_TRUE(got == want) << "the tile passes' bytes";
          EXPECT_TRUE(interruptible == want) << "the interruptible form's bytes";
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 0u);
}

// Premultiplying a pass's rows, and the division by alpha after it, equal the
// sample-at-a-time forms to the bit for every channel count, with zero, negative, tiny,
// huge, infinite and NaN (quiet and signalling) alphas and colours.
TEST(Resample, PremultiplyingEqualsTheReferenceToTheBit) {
  std::mt19937 rng(23);
  testing::UniformFloat value(-2.0f, 2.0f);
  const float odd[] = {0.0f, -0.0f, NAN, -NAN, std::numeric_limits<float>::signaling_NaN(), INFINITY, -INFINITY,
                       1e-38f, 1e-45f, 3e38f, 1.0f};
  for (std::size_t n = 0; n <= 6; ++n)
    for (std::size_t pixels : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{301}}) {
      std::vector<float> v(n * pixels);
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 5 == 0 ? odd[(i / 5) % std::size(odd)] : value(rng);
      std::vector<float> fast = v, slow = v;
      premultiply_pixels(fast.data(), pixels, n);
      premultiply_pixels_reference(slow.data(), pixels, n);
      for (std::size_t i = 0; i < v.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fast[i]), std::bit_cast<std::uint32_t>(slow[i]))
            << "channels " << n << " sample " << i;
      std::vector<float> back = v, back_slow = v;
      unpremultiply_pixels(back.data(), pixels, n);
      unpremultiply_pixels_reference(back_slow.data(), pixels, n);
      for (std::size_t i = 0; i < v.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back[i]), std::bit_cast<std::uint32_t>(back_slow[i]))
            << "unpremultiplied, channels " << n << " sample " << i;
    }
}

TEST(Resample, PreserveDetailsSharpensOnlyWhenEnlarging) {
  const Surface src = random_rgba(20, 20, SampleType::U8, 5);
  int calls = 0;
  float radius = 0, amount = 0;
  const DetailSharpen usm = [&](const Surface& s, const Rect&, float a, float r, float) {
    ++calls, amount = a, radius = r;
    return s;
  };
  resize(src, ResampleMethod::PreserveDetails, std::nullopt, 2.0, 2.0, usm);
  EXPECT_EQ(calls, 1);
  EXPECT_FLOAT_EQ(radius, 1.2f);
  EXPECT_FLOAT_EQ(amount, 30.0f);
  resize(src, ResampleMethod::PreserveDetails, std::nullopt, 0.5, 0.5, usm);
  resize(src, static_cast<ResampleMethod>(9), std::nullopt, 2.0, 2.0, usm);  // above 7: no sharpening
  EXPECT_EQ(calls, 1);
}

TEST(Resample, CropAndTranslateMoveWholePixels) {
  const Surface src = random_rgba(30, 20, SampleType::U8, 9);
  const Surface missed = crop_surface(src, {100, 100, 120, 120});
  EXPECT_TRUE(missed.tiles.empty());
  EXPECT_EQ(missed.default_, src.default_);
  const Surface part = crop_surface(src, {20, -5, 60, 10});
  EXPECT_EQ(part.content_bounds(), (Rect{20, 0, 30, 10}));
  EXPECT_EQ(part.to_interleaved({20, 0, 30, 10}), src.to_interleaved({20, 0, 30, 10}));
  const Surface moved = translate_surface(src, 300, -7);
  EXPECT_EQ(moved.content_bounds(), (Rect{300, -7, 330, 13}));
  EXPECT_EQ(moved.to_interleaved({300, -7, 330, 13}), src.to_interleaved({0, 0, 30, 20}));
}

}  // namespace resample_test
}  // namespace brevanto
