// Mosaic's cell route against the tiled route it stands in for (stylize::mosaic on each
// tile's window, written back by the driver): the same tiles with the same bytes, bit for
// bit, over every sample type and channel layout, cell sizes from one pixel to more than a
// tile, areas, bounds and clips that cut cells and tiles, sparse sources with a default
// pixel, alpha opaque, clear and mixed, and runs cut into many bands; 8-bit cells whose
// means fall exactly halfway between two levels (where a sum one unit off would round the
// other way), at the largest cell its integer sums take; when it declines; cancellation at
// every check, progress, running out of memory, and the tiles outside the area kept shared.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/kernel.hpp"
#include "algo/filter/pixelate/mosaic_apply.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/unit_draw.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace filter_mosaic_cells_test {

namespace fk = filter_kinds;
namespace ma = pixelate::mosaic_apply;

// Colour samples uniform in [0, 1) (float ones also below 0, above 1 and infinite now and
// then); alpha by 23 x 17 patches: opaque, clear or random, so that cells of every kind
// meet.
std::vector<float> samples_of(const PixelFormat& f, const Rect& r, unsigned seed) {
  std::mt19937 rng(seed);
  const std::size_t c = f.channels();
  std::vector<float> v(c * static_cast<std::size_t>(r.width() * r.height()));
  std::size_t i = 0;
  for (std::int64_t y = r.y0; y < r.y1; ++y)
    for (std::int64_t x = r.x0; x < r.x1; ++x, i += c) {
      for (std::size_t k = 0; k < c; ++k) v[i + k] = testing::unit_draw(rng);
      if (f.sample == SampleType::F32 && rng() % 97 == 0) {
        const float odd[] = {-0.75f, 1.5f, 3.0e30f, -2.0f, std::numeric_limits<float>::infinity()};
        v[i + rng() % c] = odd[rng() % std::size(odd)];
      }
      if (f.alpha) {
        const std::int64_t patch = ((x - r.x0) / 23 + (y - r.y0) / 17) % 3;
        if (patch == 0) v[i + c - 1] = 1.0f;
        if (patch == 1) v[i + c - 1] = 0.0f;
      }
    }
  return v;
}

Surface source_of(const PixelFormat& f, const Rect& r, unsigned seed) {
  Surface s(f);
  s.write_region(r, samples_of(f, r, seed));
  return s;
}

// Where two results differ: their tile coordinates, or the first pixel of `r` whose bytes
// differ; empty when they are the same surface.
std::string difference(const Surface& a, const Surface& b, const Rect& r) {
  if (a == b) return "";
  std::string coords;
  for (const auto& [c, t] : a.tiles)
    if (!b.tiles.contains(c)) coords += " (" + std::to_string(c.x) + "," + std::to_string(c.y) + ") only in the first";
  for (const auto& [c, t] : b.tiles)
    if (!a.tiles.contains(c)) coords += " (" + std::to_string(c.x) + "," + std::to_string(c.y) + ") only in the second";
  if (!coords.empty()) return "tiles:" + coords;
  const std::vector<std::uint8_t> x = a.to_interleaved(r), y = b.to_interleaved(r);
  const std::size_t bpp = a.bytes_per_pixel();
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i]) {
      const std::size_t p = i / bpp;
      return "pixel (" + std::to_string(r.x0 + static_cast<std::int64_t>(p % static_cast<std::size_t>(r.width()))) +
             ", " + std::to_string(r.y0 + static_cast<std::int64_t>(p / static_cast<std::size_t>(r.width()))) +
             ") byte " + std::to_string(i % bpp) + ": " + std::to_string(x[i]) + " vs " + std::to_string(y[i]);
    }
  return "the same pixels, differently stored";
}

// The tiled route's result (the cell route declined on this thread).
FilterResult tiled(const Surface& s, const FilterParams& p, const Rect& area, const Rect& bounds,
                   const std::optional<Rect>& clip) {
  const ma::detail::TiledRoute only;
  return apply_tiled(s, p, area, bounds, nullptr, tile_edge(p, bounds), clip);
}

// The cell route's, called as the driver calls it; it must not decline.
FilterResult cells(const Surface& s, const FilterParams& p, const Rect& area, const Rect& bounds,
                   const std::optional<Rect>& clip, const Interrupt& i = interrupt::never()) {
  auto got = ma::apply_cells(s, p, area, bounds, nullptr, tile_edge(p, bounds), clip, i);
  if (!got) return std::unexpected(FilterError::refused("the cell route declined"));
  return std::move(*got);
}

// Every tile of the source that the area does not meet is the source's own block in the
// result.
void expect_outside_shared(const Surface& src, const Surface& got, const Rect& area) {
  for (const auto& [c, t] : src.tiles) {
    if (!Rect::intersect(c.rect(), area).is_empty()) continue;
    const TileRef* kept = got.tiles.find(c);
    ASSERT_NE(kept, nullptr) << c.x << "," << c.y;
    EXPECT_EQ(kept->identity(), t.identity()) << c.x << "," << c.y;
  }
}

struct Geometry {
  const char* name;
  float cell;
  Rect picture, area, bounds;
  std::optional<Rect> clip = std::nullopt;
  bool sparse = false;              // the picture written into a surface of a default pixel only in part
  std::uint64_t table_bytes = 0;    // a table budget cutting the run into many bands (0: the default)
};

const PixelFormat kFormats[] = {
    {ColorMode::Grayscale, SampleType::U8, false}, {ColorMode::Grayscale, SampleType::U8, true},
    {ColorMode::Rgb, SampleType::U8, false},       {ColorMode::Rgb, SampleType::U8, true},
    {ColorMode::Cmyk, SampleType::U8, false},      {ColorMode::Cmyk, SampleType::U8, true},
    {ColorMode::Grayscale, SampleType::U16, false}, {ColorMode::Rgb, SampleType::U16, true},
    {ColorMode::Cmyk, SampleType::U16, true},      {ColorMode::Lab, SampleType::U16, false},
    {ColorMode::Grayscale, SampleType::F32, true}, {ColorMode::Rgb, SampleType::F32, true},
    {ColorMode::Cmyk, SampleType::F32, false},
};

const Rect kPicture{-37, 11, 560, 300};  // tile columns -1 .. 2, rows 0 .. 1, none whole at the edges

const Geometry kGeometries[] = {
    {"cell 10 over the whole picture", 10.0f, kPicture, kPicture, kPicture},
    {"one-pixel cells (0.4)", 0.4f, Rect{0, 0, 300, 260}, Rect{0, 0, 300, 260}, Rect{0, 0, 300, 260}},
    {"cell 2.5 (3), area inside bounds", 2.5f, kPicture, Rect{40, 30, 530, 290}, kPicture},
    {"cell 37.5 (38), clipped reads, bounds wider than the clip", 37.5f, kPicture, Rect{20, 20, 400, 280},
     Rect{-37, 0, 560, 300}, Rect{20, 20, 400, 280}},
    {"cell 300, larger than a tile", 300.0f, kPicture, kPicture, Rect{-20, 11, 560, 300}},
    {"area reaching outside bounds", 7.0f, kPicture, Rect{-37, 11, 560, 300}, Rect{10, 40, 300, 200}},
    {"sparse picture, cell 9", 9.0f, Rect{300, 280, 700, 600}, Rect{-30, 0, 900, 800}, Rect{-30, 0, 900, 800},
     std::nullopt, true},
    {"many bands, cell 10", 10.0f, kPicture, kPicture, kPicture, std::nullopt, false, 256},
    {"many bands, cell 300, cells over band edges", 300.0f, kPicture, kPicture, kPicture, std::nullopt, false, 64},
    {"one-tile bands, clipped", 6.0f, kPicture, Rect{-37, 20, 500, 300}, kPicture, Rect{-37, 20, 500, 300}, false, 1},
};

TEST(MosaicCells, TheSameTilesAsTheTiledRouteBitForBit) {
  ASSERT_EQ(descriptor_of(FilterKind::Mosaic).whole_route, &ma::apply_cells);
  const auto pairs = testing::covering_pairs(std::size(kFormats), std::size(kGeometries));
  for (const auto& [fi, gi] : pairs) {
    const PixelFormat& f = kFormats[fi];
    const Geometry& g = kGeometries[gi];
    SCOPED_TRACE(std::string(g.name) + ", format " + std::to_string(fi));
    Surface src(f);
    if (g.sparse) {
      std::vector<float> def(f.channels(), 0.2f);
      src = Surface::with_default(f, def);
    }
    src.write_region(g.picture, samples_of(f, g.picture, 7 + static_cast<unsigned>(fi)));
    const Surface pristine = src;
    const FilterParams p = fk::Mosaic{g.cell};
    const auto want = tiled(src, p, g.area, g.bounds, g.clip);
    ASSERT_TRUE(want) << want.error().message();
    std::optional<ma::detail::TableBudget> small;
    if (g.table_bytes != 0) small.emplace(g.table_bytes);
    const auto got = cells(src, p, g.area, g.bounds, g.clip);
    ASSERT_TRUE(got) << got.error().message();
    const Rect seen = Rect::union_(g.area, g.picture);
    EXPECT_EQ(difference(*got, *want, seen), "");
    expect_outside_shared(src, *got, g.area);
    EXPECT_TRUE(src == pristine);
  }
}

// Cells of n = side x side 8-bit pixels, half of them k and half k + 1, so that each mean
// lies exactly halfway between two levels, for every k: opaque RGBA and grey without alpha,
// the cell route's integer sums against the tiled route's doubles.
TEST(MosaicCells, HalfwayMeansRoundAsTheTiledRoute) {
  for (const std::int32_t side : {2, 10, 16}) {
    for (const bool alpha : {false, true}) {
      const PixelFormat f{alpha ? ColorMode::Rgb : ColorMode::Grayscale, SampleType::U8, alpha};
      const std::size_t c = f.channels();
      // 255 cells in a row, cell k of levels k and k + 1 in alternate rows.
      const Rect r{0, 0, 255 * side, side};
      std::vector<std::uint8_t> bytes(c * static_cast<std::size_t>(r.width() * r.height()));
      for (std::int32_t y = 0; y < side; ++y)
        for (std::int32_t x = 0; x < r.x1; ++x) {
          const auto level = static_cast<std::uint8_t>(x / side + (y % 2));
          std::uint8_t* px = bytes.data() + c * static_cast<std::size_t>(y * r.x1 + x);
          for (std::size_t k = 0; k < c; ++k) px[k] = level;
          if (alpha) px[c - 1] = 255;
        }
      const Surface src = Surface::from_interleaved(f, r, bytes);
      SCOPED_TRACE("side " + std::to_string(side) + (alpha ? ", RGBA" : ", grey"));
      const FilterParams p = fk::Mosaic{static_cast<float>(side)};
      const auto want = tiled(src, p, r, r, std::nullopt);
      const auto got = cells(src, p, r, r, std::nullopt);
      ASSERT_TRUE(want && got);
      EXPECT_EQ(difference(*got, *want, r), "");
    }
  }
}

// The largest 8-bit cell the integer sums take (fewer than 2^22 pixels: 2048 x 2047) and the
// smallest one past it (2048 x 2048, summed in doubles), halfway between levels 200 and 201,
// each against the tile routine's mean of the same pixels encoded.
TEST(MosaicCells, TheLargestIntegerCellsAgreeWithTheTileRoutine) {
  const PixelFormat f{ColorMode::Grayscale, SampleType::U8, false};
  const Rect r{0, 0, 2048, 2048};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(r.width() * r.height()));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(200 + (i / 2048 + i) % 2);
  const Surface src = Surface::from_interleaved(f, r, bytes);
  const image::Image whole{src.read_region(r), r, 1};
  for (const Rect bounds : {Rect{0, 0, 2048, 2047}, r}) {
    SCOPED_TRACE(std::to_string(bounds.height()) + " rows");
    const FilterParams p = fk::Mosaic{2048.0f};
    const std::vector<float> mean = kernel(p, whole, Rect{0, 0, 1, 1}, KernelContext{bounds, f.mode, false});
    ASSERT_EQ(mean.size(), 1u);
    const auto got = cells(src, p, Rect{0, 0, 1, 1}, bounds, std::nullopt);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->to_interleaved(Rect{0, 0, 1, 1}).front(), encode_sample_u8(mean[0]));
  }
}

// Float cells whose double sums depend on their order: 2^60, -2^60 and 0.75 along a cell's
// top row or down its left column sum to 0.75 left to right and top to bottom, and to 0 the
// other way round. Both routes give the mean of 0.75 over the cell's nine pixels.
TEST(MosaicCells, FloatSumsRunInTheTiledRoutesOrder) {
  const float big = 0x1p60f;
  const float want = static_cast<float>(0.75 / 9.0);
  for (const bool alpha : {false, true}) {
    const PixelFormat f{alpha ? ColorMode::Rgb : ColorMode::Grayscale, SampleType::F32, alpha};
    const std::size_t c = f.channels(), colours = alpha ? c - 1 : c;
    const Rect r{0, 0, 24, 24};
    std::vector<float> v(c * 24 * 24, 0.0f);
    for (std::int32_t y = 0; y < 24; ++y)
      for (std::int32_t x = 0; x < 24; ++x) {
        float* px = v.data() + c * static_cast<std::size_t>(y * 24 + x);
        const std::int32_t i = x / 3, j = y / 3, along = (i + j) % 2 == 0 ? x % 3 : y % 3;
        const bool on = (i + j) % 2 == 0 ? y % 3 == 0 : x % 3 == 0;
        for (std::size_t k = 0; k < colours; ++k) px[k] = on ? (along == 0 ? big : along == 1 ? -big : 0.75f) : 0.0f;
        if (alpha) px[c - 1] = 1.0f;
      }
    Surface src(f);
    src.write_region(r, v);
    const FilterParams p = fk::Mosaic{3};
    const auto want_tiled = tiled(src, p, r, r, std::nullopt);
    const auto got = cells(src, p, r, r, std::nullopt);
    ASSERT_TRUE(want_tiled && got);
    EXPECT_EQ(difference(*got, *want_tiled, r), "") << (alpha ? "RGBA" : "grey");
    const std::vector<float> out = got->read_region(r);
    for (std::size_t i = 0; i < out.size(); i += c)
      for (std::size_t k = 0; k < colours; ++k) ASSERT_EQ(out[i + k], want) << "pixel " << i / c;
  }
}

TEST(MosaicCells, DeclinesWhatTheTiledRouteAloneRuns) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const Rect r{0, 0, 300, 200};
  const Surface src = source_of(f, r, 3);
  Surface selection(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  selection.fill_rect(Rect{0, 0, 150, 200}, std::vector<float>{1.0f});
  const FilterParams mosaic = fk::Mosaic{10};
  const std::int32_t edge = tile_edge(mosaic, r);
  const Interrupt& never = interrupt::never();
  EXPECT_FALSE(ma::apply_cells(src, mosaic, r, r, &selection, edge, std::nullopt, never)) << "a selection";
  EXPECT_FALSE(ma::apply_cells(src, mosaic, r, r, nullptr, edge, Rect{10, 0, 300, 200}, never))
      << "a clip that does not hold the area";
  EXPECT_FALSE(ma::apply_cells(src, fk::Invert{}, r, r, nullptr, edge, std::nullopt, never)) << "another kind";
  EXPECT_FALSE(ma::apply_cells(src, mosaic, Rect{5, 5, 5, 9}, r, nullptr, edge, std::nullopt, never))
      << "an empty area";
  {
    const ma::detail::TiledRoute only;
    EXPECT_FALSE(ma::apply_cells(src, mosaic, r, r, nullptr, edge, std::nullopt, never)) << "the guard";
  }
  EXPECT_TRUE(ma::apply_cells(src, mosaic, r, r, nullptr, edge, r, never)) << "a clip holding the area";
  // Through the driver a selection still gets Mosaic, from the tiled route.
  const auto with_selection = apply(src, mosaic, r, r, &selection);
  ASSERT_TRUE(with_selection);
  const auto plain = apply(src, mosaic, r, r, nullptr);
  ASSERT_TRUE(plain);
  EXPECT_EQ(with_selection->to_interleaved(Rect{0, 0, 150, 200}), plain->to_interleaved(Rect{0, 0, 150, 200}));
  EXPECT_EQ(with_selection->to_interleaved(Rect{150, 0, 300, 200}), src.to_interleaved(Rect{150, 0, 300, 200}));
}

// Counts the cancel checks of a run, and answers true from the n-th on (latched).
struct Stopper {
  std::atomic<int> calls{0};
  int from = std::numeric_limits<int>::max();
  bool operator()() { return calls.fetch_add(1) >= from; }
};

TEST(MosaicCells, CancelledAtEveryCheckWithoutTheLastReport) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const Rect r{-37, 11, 700, 600};
  const Surface src = source_of(f, r, 4);
  const FilterParams p = fk::Mosaic{12};
  // Three bands: each band's checks, its tasks' and its tiles' come in turn.
  const ma::detail::TableBudget bands(4096);
  Stopper count;
  const auto full = cells(src, p, r, r, std::nullopt, Interrupt{[&] { return count(); }, nullptr});
  ASSERT_TRUE(full);
  const int total = count.calls.load();
  ASSERT_GT(total, 8);
  for (int k = 0; k < total; ++k) {
    if (k >= 8 && k + 8 < total && !testing::keep_case(static_cast<std::size_t>(k))) continue;
    Stopper s;
    s.from = k;
    std::atomic<bool> final_report{false};
    const Interrupt stop{[&] { return s(); }, [&](float v) { final_report = final_report || v == 1.0f; }};
    const auto got = cells(src, p, r, r, std::nullopt, stop);
    ASSERT_FALSE(got) << "stop at check " << k << " of " << total;
    EXPECT_EQ(got.error().kind, FilterError::Kind::Cancelled);
    EXPECT_FALSE(final_report.load());
  }
}

TEST(MosaicCells, ProgressEndsAtOneOnTheCallingThread) {
  const PixelFormat f{ColorMode::Cmyk, SampleType::U16, true};
  const Rect r{0, 0, 900, 700};
  const Surface src = source_of(f, r, 5);
  const ma::detail::TableBudget bands(8192);
  std::mutex m;
  std::vector<std::pair<float, std::thread::id>> reports;
  const Interrupt i{nullptr, [&](float v) {
                      std::lock_guard lock(m);
                      reports.emplace_back(v, std::this_thread::get_id());
                    }};
  ASSERT_TRUE(cells(src, fk::Mosaic{10}, r, r, std::nullopt, i));
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.back().first, 1.0f);
  EXPECT_EQ(reports.back().second, std::this_thread::get_id());
  float most = 0.0f;
  for (std::size_t k = 0; k + 1 < reports.size(); ++k) {
    EXPECT_GT(reports[k].first, 0.0f);
    EXPECT_LE(reports[k].first, 0.98f + 1e-6f);
    most = std::max(most, reports[k].first);
  }
  EXPECT_FLOAT_EQ(most, 0.98f);
}

// Every allocation of the run refused in turn: OutOfMemory, the source as it was, and with
// enough allowed the result of a run with no refusal.
TEST(MosaicCells, RefusedMemoryIsAnErrorAndLosesNothing) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const Rect r{-37, 11, 600, 500};
  const Surface src = source_of(f, r, 6);
  const Surface pristine = src;
  const FilterParams p = fk::Mosaic{10};
  const ma::detail::TableBudget bands(4096);
  const auto want = cells(src, p, r, r, std::nullopt);
  ASSERT_TRUE(want);
  bool succeeded = false;
  for (std::size_t allowed = 0; allowed < 400 && !succeeded; ++allowed) {
    FilterResult got;
    {
      const detail::FailPixelAllocations fail(allowed);
      got = cells(src, p, r, r, std::nullopt);
    }
    if (got) {
      succeeded = true;
      EXPECT_EQ(difference(*got, *want, r), "") << allowed << " allowed";
    } else {
      EXPECT_EQ(got.error().kind, FilterError::Kind::OutOfMemory) << got.error().message();
    }
    EXPECT_TRUE(src == pristine);
  }
  EXPECT_TRUE(succeeded);
}

TEST(MosaicCells, OneThreadAndManyAgree) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  const Rect r{-300, -20, 900, 700};
  const Surface src = source_of(f, r, 8);
  for (const float cell : {3.0f, 40.0f}) {
    FilterResult one, many;
    tbb::task_arena(1).execute([&] { one = apply(src, fk::Mosaic{cell}, r, r, nullptr); });
    tbb::task_arena(8).execute([&] { many = apply(src, fk::Mosaic{cell}, r, r, nullptr); });
    ASSERT_TRUE(one && many);
    EXPECT_EQ(difference(*one, *many, r), "") << cell;
  }
}

}  // namespace filter_mosaic_cells_test
}  // namespace brevanto
