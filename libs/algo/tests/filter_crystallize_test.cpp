// Crystallize and Pointillize, the Pixelate filters on the jittered cell grid: against a
// numpy transcription of the grid, the hash and both kernels (filter_crystallize_oracle.py)
// with and without alpha and with the grid anchored off the origin; their edge cases as
// rows; colour hidden under transparent pixels kept out of the result; halos that hold every
// read (windows sized exactly by the halo, so a read past one is an ASan report); and the
// same pixels over random tile sizes, on one thread and on all, in every mode.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/kernel.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "color/pixel.hpp"
#include "algo/tests/filter_modes.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_crystallize_test {

namespace fk = filter_kinds;
namespace fs = std::filesystem;

// Random colour with flat patches, alpha with holes of 0 where `alpha`.
image::Image fixture(const Rect& r, std::uint32_t c, unsigned seed, bool alpha) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  image::Image img{std::vector<float>(c * static_cast<std::size_t>(r.width()) * r.height()), r, c};
  for (std::size_t p = 0; p < img.width() * img.height(); ++p) {
    const bool flat = (p % img.width() / 8 + p / img.width() / 8) % 3 == 0;
    for (std::size_t k = 0; k < c; ++k) img.samples[p * c + k] = flat ? 0.25f * static_cast<float>(k % 4) : u(rng);
    if (alpha && p % 7 == 0) img.samples[p * c + c - 1] = 0.0f;
  }
  return img;
}

std::vector<float> oracle(const char* kernel, const image::Image& img, bool alpha, float cell, std::uint32_t seed,
                          const Rect& b, const std::vector<std::string>& extra) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  std::ofstream(src, std::ios::binary)
      .write(reinterpret_cast<const char*>(img.samples.data()), static_cast<std::streamsize>(img.samples.size() * 4));
  char cs[32];
  std::snprintf(cs, sizeof cs, "%.9g", static_cast<double>(cell));
  std::vector<std::string> argv{kernel, src.string(), std::to_string(img.width()), std::to_string(img.height()),
                                std::to_string(img.channels), alpha ? "1" : "0", cs, std::to_string(seed),
                                std::to_string(b.x0), std::to_string(b.y0), std::to_string(b.x1), std::to_string(b.y1)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(dst.string());
  const auto run = testing::python_oracle(BREVANTO_FILTER_CRYSTALLIZE_ORACLE, argv);
  if (run.status != 0) {
    ADD_FAILURE() << "oracle " << kernel << " exited " << run.status;
    return {};
  }
  std::vector<float> out(img.samples.size());
  std::ifstream(dst, std::ios::binary).read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  return out;
}

// Under the alpha flag colour is compared premultiplied: a straight colour where the alpha
// is nearly 0 is a ratio of tiny sums.
double max_diff(std::vector<float> a, std::vector<float> b, bool alpha) {
  EXPECT_EQ(a.size(), b.size());
  if (a.size() != b.size()) return 1e30;
  image::premultiply(a, 4, alpha);
  image::premultiply(b, 4, alpha);
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(double{a[i]} - b[i]));
  return worst;
}

// Both kernels equal the numpy transcription within 1e-5, with and without alpha, on the
// whole image's bounds and on bounds off the origin (pixels outside them kept).
TEST(CellOracle, CrystallizeAndPointillizeEqualANumpyTranscription) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  const Rect r{0, 0, 64, 64};
  struct Case {
    float cell;
    std::uint32_t seed;
    Rect bounds;
  } cases[] = {{10, 0, r}, {3, 7, r}, {1, 5, r}, {NAN, 11, r}, {37.5f, 123, r}, {6.3f, 4294967295u, Rect{5, 3, 60, 58}},
               {300, 9, r}};
  for (const bool alpha : {false, true}) {
    const image::Image img = fixture(r, 4, 3, alpha);
    for (const Case& c : cases) {
      const KernelContext cx{c.bounds, ColorMode::Rgb, alpha};
      SCOPED_TRACE("cell " + std::to_string(c.cell) + " seed " + std::to_string(c.seed) + " alpha " +
                   std::to_string(alpha));
      const auto crystal = kernel(fk::Crystallize{c.cell, c.seed}, img, r, cx);
      EXPECT_LE(max_diff(crystal, oracle("crystallize", img, alpha, c.cell, c.seed, c.bounds, {}), alpha), 1e-5);
      for (const std::array<float, 4> bg : {std::array<float, 4>{1, 1, 1, 1}, std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.5f}}) {
        const auto dots = kernel(fk::Pointillize{c.cell, c.seed, bg}, img, r, cx);
        char b[96];
        std::snprintf(b, sizeof b, "%.9g,%.9g,%.9g,%.9g", double{bg[0]}, double{bg[1]}, double{bg[2]}, double{bg[3]});
        EXPECT_LE(max_diff(dots, oracle("pointillize", img, alpha, c.cell, c.seed, c.bounds, {b}), alpha), 1e-5) << b;
      }
    }
  }
}

std::vector<float> px(const std::vector<float>& v, const Rect& r, std::size_t c, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y - r.y0) * static_cast<std::size_t>(r.width()) +
                         static_cast<std::size_t>(x - r.x0)) * c;
  return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(i + c));
}

// The edge cases, as rows of settings that must give the same pixels and settings that
// must not.
TEST(CellKernels, CellEdgesAndSeeds) {
  const Rect r{0, 0, 48, 40};
  const image::Image img = fixture(r, 3, 5, false);
  const KernelContext cx{r, ColorMode::Rgb, false};
  const std::array<float, 4> white{1, 1, 1, 1};
  struct Row {
    const char* what;
    FilterParams a, b;
    bool same;
  } rows[] = {
      {"crystallize: an edge of 1 is 2", fk::Crystallize{1, 3}, fk::Crystallize{2, 3}, true},
      {"crystallize: 0 is 2", fk::Crystallize{0, 3}, fk::Crystallize{2, 3}, true},
      {"crystallize: NaN is 2", fk::Crystallize{NAN, 3}, fk::Crystallize{2, 3}, true},
      {"crystallize: infinity is 2", fk::Crystallize{INFINITY, 3}, fk::Crystallize{2, 3}, true},
      {"crystallize: the same seed twice", fk::Crystallize{8, 3}, fk::Crystallize{8, 3}, true},
      {"crystallize: another seed", fk::Crystallize{8, 3}, fk::Crystallize{8, 4}, false},
      {"crystallize: another edge", fk::Crystallize{8, 3}, fk::Crystallize{9, 3}, false},
      {"pointillize: an edge of 1 is 2", fk::Pointillize{1, 3, white}, fk::Pointillize{2, 3, white}, true},
      {"pointillize: NaN is 2", fk::Pointillize{NAN, 3, white}, fk::Pointillize{2, 3, white}, true},
      {"pointillize: -5 is 2", fk::Pointillize{-5, 3, white}, fk::Pointillize{2, 3, white}, true},
      {"pointillize: the same seed twice", fk::Pointillize{6, 1, white}, fk::Pointillize{6, 1, white}, true},
      {"pointillize: another seed", fk::Pointillize{6, 1, white}, fk::Pointillize{6, 2, white}, false},
  };
  for (const Row& row : rows) {
    if (row.same) {
      EXPECT_EQ(kernel(row.a, img, r, cx), kernel(row.b, img, r, cx)) << row.what;
    } else {
      EXPECT_NE(kernel(row.a, img, r, cx), kernel(row.b, img, r, cx)) << row.what;
    }
  }
  // The pattern depends on the bounds' corner alone: Pointillize's pixels inside smaller
  // bounds of the same corner are the same; Crystallize's too where their cells lie more
  // than three cells inside the cut (its means read only pixels of the bounds).
  const Rect cut{0, 0, 30, 33};
  const auto dots = kernel(fk::Pointillize{7, 2, white}, img, r, cx);
  const auto cut_dots = kernel(fk::Pointillize{7, 2, white}, img, r, KernelContext{cut, ColorMode::Rgb, false});
  const auto crystal = kernel(fk::Crystallize{4, 2}, img, r, cx);
  const auto cut_crystal = kernel(fk::Crystallize{4, 2}, img, r, KernelContext{cut, ColorMode::Rgb, false});
  for (int y = 0; y < cut.y1; ++y)
    for (int x = 0; x < cut.x1; ++x) {
      ASSERT_EQ(px(cut_dots, r, 3, x, y), px(dots, r, 3, x, y)) << x << "," << y;
      if (x < cut.x1 - 13 && y < cut.y1 - 13) ASSERT_EQ(px(cut_crystal, r, 3, x, y), px(crystal, r, 3, x, y)) << x << "," << y;
    }
  // An empty tile gives nothing; empty bounds and pixels outside the bounds keep the source.
  const Rect inner{6, 4, 30, 33};
  for (const FilterParams& p : {FilterParams{fk::Crystallize{9, 2}}, FilterParams{fk::Pointillize{7, 2, white}}}) {
    EXPECT_TRUE(kernel(p, img, Rect{3, 3, 3, 9}, cx).empty()) << p.label();
    EXPECT_EQ(kernel(p, img, r, KernelContext{Rect{4, 4, 4, 10}, ColorMode::Rgb, false}), img.samples) << p.label();
    const auto got = kernel(p, img, r, KernelContext{inner, ColorMode::Rgb, false});
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 48; ++x)
        if (!(x >= inner.x0 && x < inner.x1 && y >= inner.y0 && y < inner.y1))
          ASSERT_EQ(px(got, r, 3, x, y), px(img.samples, r, 3, x, y)) << p.label() << " " << x << "," << y;
    EXPECT_NE(got, img.samples) << p.label();
  }
}

// Crystallize's cells under the alpha flag: a layer of opaque red and transparent pixels
// hiding green, in a checkerboard, gives pure red in every cell at about half alpha (each
// cell's share of opaque pixels); a layer transparent everywhere gives transparent black.
// Without alpha, pixels of one cell share one value, about one per cell of the grid.
TEST(CellKernels, CrystallizeCellsAndTheirAlpha) {
  const Rect r{0, 0, 40, 40};
  const KernelContext cx{r, ColorMode::Rgb, true};
  image::Image img{{}, r, 4};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool opaque = (x + y) % 2 == 0;
      img.samples.insert(img.samples.end(), {opaque ? 1.0f : 0.0f, opaque ? 0.0f : 1.0f, 0.0f, opaque ? 1.0f : 0.0f});
    }
  for (const float cell : {6.0f, 300.0f}) {
    const auto got = kernel(fk::Crystallize{cell, 0}, img, r, cx);
    for (std::size_t p = 0; p < got.size(); p += 4) {
      ASSERT_EQ(got[p], 1.0f) << p / 4;
      ASSERT_EQ(got[p + 1], 0.0f) << p / 4;
      ASSERT_EQ(got[p + 2], 0.0f) << p / 4;
      ASSERT_GT(got[p + 3], 0.3f) << p / 4;
      ASSERT_LT(got[p + 3], 0.7f) << p / 4;
    }
  }
  image::Image clear = img;
  for (std::size_t p = 0; p < clear.samples.size(); p += 4) clear.samples[p + 3] = 0.0f;
  EXPECT_EQ(kernel(fk::Crystallize{8, 0}, clear, r, cx), std::vector<float>(clear.samples.size(), 0.0f));
  const image::Image rnd = fixture(r, 3, 8, false);
  const auto cells = kernel(fk::Crystallize{7, 1}, rnd, r, KernelContext{r, ColorMode::Rgb, false});
  std::vector<std::vector<float>> distinct;
  for (std::size_t p = 0; p < cells.size(); p += 3) {
    const std::vector<float> v(cells.begin() + static_cast<std::ptrdiff_t>(p), cells.begin() + static_cast<std::ptrdiff_t>(p + 3));
    if (std::find(distinct.begin(), distinct.end(), v) == distinct.end()) distinct.push_back(v);
  }
  // The grid has 6 x 6 cells over 40 x 40 pixels, 7 x 7 counting the sites beyond the edges.
  EXPECT_GE(distinct.size(), 25u);
  EXPECT_LE(distinct.size(), 49u);
}

// Pointillize's dots: on a transparent layer with an opaque white background, pixels
// outside every dot are opaque white and the dots transparent holes with soft rims, white
// at partial alpha (the hidden colour never shows). In CMYK the shade enters with the
// opposite sign: over a base of 0 a flat 0.5 gives (0.5 + t) c in RGB and (0.5 - t) c in
// CMYK, c the same coverage in both.
TEST(CellKernels, PointillizeDotsRimsAndShade) {
  const Rect r{0, 0, 60, 50};
  image::Image clear{std::vector<float>(60 * 50 * 4, 0.0f), r, 4};
  for (std::size_t p = 0; p < clear.samples.size(); p += 4) clear.samples[p] = 0.7f;  // hidden colour
  const auto holes = kernel(fk::Pointillize{8, 4, {1, 1, 1, 1}}, clear, r, KernelContext{r, ColorMode::Rgb, true});
  std::size_t white_px = 0, hole_px = 0, rim_px = 0;
  for (std::size_t p = 0; p < holes.size(); p += 4) {
    const float a = holes[p + 3];
    if (a == 0.0f) {
      ++hole_px;
      continue;
    }
    a == 1.0f ? ++white_px : ++rim_px;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(holes[p + std::size_t(k)], 1.0f) << p / 4 << " alpha " << a;
  }
  EXPECT_GT(white_px, 0u);
  EXPECT_GT(hole_px, 0u);
  EXPECT_GT(rim_px, 0u);

  std::array<float, 8> base{};
  ASSERT_EQ(from_rgba_into(PixelFormat{ColorMode::Cmyk, SampleType::F32, false}, {1, 1, 1, 1}, base), 4u);
  ASSERT_EQ(base, (std::array<float, 8>{}));
  const image::Image rgb_in{std::vector<float>(60 * 50 * 3, 0.5f), r, 3}, cmyk_in{std::vector<float>(60 * 50 * 4, 0.5f), r, 4};
  // Bounds a cell inside the image, so every site read lies on the flat grey.
  const Rect b{12, 12, 48, 38};
  const auto rgb = kernel(fk::Pointillize{9, 6, {0, 0, 0, 1}}, rgb_in, r, KernelContext{b, ColorMode::Rgb, false});
  const auto cmyk = kernel(fk::Pointillize{9, 6, {1, 1, 1, 1}}, cmyk_in, r, KernelContext{b, ColorMode::Cmyk, false});
  std::size_t full = 0;
  for (std::size_t p = 0, q = 0; p < rgb.size(); p += 3, q += 4) {
    const int x = int(p / 3 % 60), y = int(p / 3 / 60);
    if (x < b.x0 || x >= b.x1 || y < b.y0 || y >= b.y1) continue;
    ASSERT_EQ(rgb[p], rgb[p + 2]) << p / 3;
    ASSERT_EQ(cmyk[q], cmyk[q + 3]) << p / 3;
    const float c = rgb[p] + cmyk[q];  // the coverage
    ASSERT_LE(std::abs(rgb[p] - cmyk[q]), 0.08f * c + 1e-6f) << p / 3;
    if (std::abs(c - 1.0f) < 1e-6f && rgb[p] != 0.5f) {
      ++full;
      ASSERT_LT((rgb[p] - 0.5f) * (cmyk[q] - 0.5f), 0.0f) << p / 3;
    }
  }
  EXPECT_GT(full, 50u);
}

// The result as it shows: the colour of pixels left fully transparent cleared.
std::vector<float> visible(std::vector<float> v, std::size_t c) {
  for (std::size_t p = 0; p + c <= v.size(); p += c)
    if (v[p + c - 1] == 0.0f) std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(p), c - 1, 0.0f);
  return v;
}

// Colour under fully transparent pixels never reaches a visible pixel of either kernel;
// without the alpha flag those channels are colour like any other, and they show.
TEST(CellKernels, HiddenColourUnderTransparentPixelsDoesNotLeak) {
  const Rect r{0, 0, 50, 50};
  image::Image a = fixture(r, 4, 21, false), b = a;
  for (std::size_t p = 0; p < a.samples.size(); p += 4)
    if ((p / 4) % 3 == 0 || (p / 4) / 50 < 12) {
      a.samples[p + 3] = b.samples[p + 3] = 0.0f;
      b.samples[p] = 1.0f - a.samples[p];
      b.samples[p + 1] = 0.0f;
      b.samples[p + 2] = 1.0f;
    }
  for (const FilterParams& p : {FilterParams{fk::Crystallize{6, 1}}, FilterParams{fk::Crystallize{13, 2}},
                                FilterParams{fk::Pointillize{5, 3, {0.2f, 0.9f, 0.4f, 1}}},
                                FilterParams{fk::Pointillize{9, 3, {1, 1, 1, 0.5f}}}}) {
    EXPECT_EQ(visible(kernel(p, a, r, KernelContext{r, ColorMode::Rgb, true}), 4),
              visible(kernel(p, b, r, KernelContext{r, ColorMode::Rgb, true}), 4))
        << p.label();
    EXPECT_NE(kernel(p, a, r, KernelContext{r, ColorMode::Rgb, false}), kernel(p, b, r, KernelContext{r, ColorMode::Rgb, false}))
        << p.label();
  }
}

const std::vector<FilterParams>& kinds() {
  static const std::vector<FilterParams> all = {
      fk::Crystallize{10, 0}, fk::Crystallize{3, 9}, fk::Crystallize{41.5f, 77},
      fk::Pointillize{5, 0, {1, 1, 1, 1}}, fk::Pointillize{13.5f, 4, {0.1f, 0.5f, 0.9f, 0.25f}}};
  return all;
}

// A tile computed from a window of exactly the tile grown by the halo equals the tile
// computed from the whole image.
TEST(CellKernels, HalosHoldEveryRead) {
  const Rect whole{-20, -10, 110, 100};
  const image::Image img = fixture(whole, 4, 31, true);
  const KernelContext cx{Rect{-17, -9, 108, 97}, ColorMode::Rgb, true};
  for (const FilterParams& p : kinds()) {
    const Halo h = descriptor_of(p.kind()).halo(p);
    ASSERT_FALSE(h.whole) << p.label();
    for (const Rect tile : {Rect{10, 15, 43, 40}, Rect{-20, -10, 5, 3}, Rect{60, 70, 110, 100}, Rect{33, 2, 34, 90}}) {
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

// Each kind in every mode through the driver: it runs, keeps the format, changes the
// picture; the whole-area result equals runs over random tile sizes (16 to 2048) and on
// one thread, bit for bit, and a repeated run agrees.
TEST(CellKernels, TilesAndThreadsAgreeInEveryMode) {
  const Rect area{0, 0, 150, 110};
  const Rect bounds{3, 2, 147, 109};
  std::mt19937 rng(41);
  std::uniform_int_distribution<std::int32_t> edge(16, 2048);
  for (const Mode& mode : kModes) {
    const Surface src = surface_of(mode.format, area, 51);
    for (const FilterParams& p : kinds()) {
      SCOPED_TRACE(std::string(mode.name) + " " + std::string(p.label()));
      const auto whole = apply_tiled(src, p, area, bounds, nullptr, 4096, std::nullopt);
      ASSERT_TRUE(whole) << whole.error().message();
      EXPECT_EQ(whole->format, mode.format);
      const std::vector<float> want = whole->read_region(area);
      EXPECT_NE(want, src.read_region(area));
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

}  // namespace filter_crystallize_test
}  // namespace brevanto
