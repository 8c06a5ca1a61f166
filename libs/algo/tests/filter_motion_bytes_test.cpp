// Motion Blur's 8-bit route (decoding and encoding row by row) against the general route's
// float tiles on the same 8-bit surfaces, to the bit: with and without alpha, rows opaque
// and translucent, at 0 and 30 degrees, areas that start and end inside surface tiles
// (stored and not, over a default pixel that is not zero), with a clip whose edges the
// reads repeat and with a selection, on one thread and several.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "algo/filter/blur/motion_blur.hpp"
#include "algo/filter/blur/motion_bytes.hpp"
#include "algo/filter/core/driver.hpp"
#include "base/testing/unit_draw.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"
#include "algo/tests/bit_compare.hpp"

namespace brevanto {
namespace filter_motion_bytes_test {

namespace fk = filter_kinds;

// Samples of `r` with c channels: random, and under alpha the rows by fours all opaque,
// translucent (some pixels fully transparent), opaque but for one pixel, and opaque on
// their left half only.
std::vector<float> picture(const Rect& r, std::size_t c, bool alpha, unsigned seed) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  const std::size_t w = static_cast<std::size_t>(r.width()), h = static_cast<std::size_t>(r.height());
  std::vector<float> v(w * h * c);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t k = 0; k < c; ++k) {
        float s = u(rng);
        if (alpha && k + 1 == c) {
          switch (y % 4) {
            case 0: s = 1.0f; break;
            case 1: s = s < 0.2f ? 0.0f : s; break;
            case 2: s = x == (y * 7) % w ? 0.5f : 1.0f; break;
            default: s = x < w / 2 ? 1.0f : s; break;
          }
        }
        v[(y * w + x) * c + k] = s;
      }
  return v;
}

using algo_fixtures::bits_differing;

// The stored tiles' coordinates.
std::vector<TileCoord> stored(const Surface& s) {
  std::vector<TileCoord> out;
  for (const auto& [coord, tile] : s.tiles) out.push_back(coord);
  return out;
}

struct Layout {
  const char* name;
  PixelFormat format;
  std::vector<float> default_pixel;
};

const Layout kLayouts[] = {
    {"rgba", {ColorMode::Rgb, SampleType::U8, true}, {0.2f, 0.4f, 0.6f, 0.5f}},
    {"rgb", {ColorMode::Rgb, SampleType::U8, false}, {0.1f, 0.0f, 0.9f}},
    {"grey", {ColorMode::Grayscale, SampleType::U8, false}, {0.0f}},
    {"grey+alpha", {ColorMode::Grayscale, SampleType::U8, true}, {0.0f, 0.0f}},
};

// A surface with content over two tile rows and parts of three tile columns, tile (2, 0)
// left unstored (the default pixel), and a fully transparent patch under alpha.
Surface make_source(const Layout& l, unsigned seed) {
  const std::size_t c = l.format.channels();
  Surface s = Surface::with_default(l.format, l.default_pixel);
  const Rect a{-300, -40, 512, 470}, b{512, 256, 700, 470};
  s.write_region(a, picture(a, c, l.format.alpha, seed));
  s.write_region(b, picture(b, c, l.format.alpha, seed + 1));
  if (l.format.alpha) s.fill_rect(Rect{100, 100, 180, 140}, std::vector<float>(c, 0.0f));
  return s;
}

// A selection over the area's plane: full, empty and partial coverage.
Surface make_selection() {
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  const Rect r{-300, -300, 900, 700};
  std::vector<float> v(static_cast<std::size_t>(r.width() * r.height()));
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      v[static_cast<std::size_t>((y - r.y0) * r.width() + (x - r.x0))] =
          x < 0 ? 1.0f : x > 400 ? 0.0f : static_cast<float>((x + y) % 97) / 96.0f;
  sel.write_region(r, v);
  return sel;
}

struct AreaRun {
  const char* name;
  Rect area;
  std::optional<Rect> clip;
  bool selection;
};

// Areas starting and ending inside tiles; a clip that the reads cross on every side; the
// clip's own edges at the area's; a selection.
const AreaRun kRuns[] = {
    {"plain", Rect{-37, 5, 600, 300}, std::nullopt, false},
    {"clip", Rect{-20, -30, 530, 440}, Rect{-20, -30, 530, 440}, false},
    {"inside clip", Rect{3, 250, 260, 270}, Rect{-5, 245, 700, 300}, false},
    {"selection", Rect{-37, 5, 600, 300}, Rect{-200, -40, 700, 470}, true},
};

TEST(MotionBytes, EqualsTheFloatTilesToTheBit) {
  const Surface selection = make_selection();
  const Rect look{-320, -320, 920, 720};
  for (const Layout& l : kLayouts) {
    const Surface source = make_source(l, 5);
    for (const float angle : {0.0f, 30.0f})
      for (const float distance : {20.0f, 7.0f})
        for (const AreaRun& run : kRuns)
          for (const std::size_t threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << l.name << ", angle " << angle << ", distance " << distance << ", "
                                              << run.name << ", threads " << threads);
            const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            const FilterParams p = fk::MotionBlur{angle, distance};
            const Surface* sel = run.selection ? &selection : nullptr;
            std::optional<FilterResult> want;
            {
              const blur::motion_bytes::detail::FloatTilesOnly float_tiles;
              want = apply_tiled(source, p, run.area, run.area, sel, 256, run.clip);
            }
            ASSERT_TRUE(want && *want);
            // The route itself takes the run (it does not decline), and the driver takes it.
            const auto got = blur::motion_bytes::apply(source, p, run.area, sel, run.clip, Interrupt{});
            ASSERT_TRUE(got && *got);
            EXPECT_EQ(bits_differing((*got)->read_region(look), (*want)->read_region(look)), 0u);
            EXPECT_EQ(stored(**got), stored(**want));
            const auto driven = apply_tiled(source, p, run.area, run.area, sel, 256, run.clip);
            ASSERT_TRUE(driven);
            EXPECT_EQ(bits_differing(driven->read_region(look), (*want)->read_region(look)), 0u);
          }
  }
}

// A tile the filter leaves all default is not stored, as the general route prunes it.
TEST(MotionBytes, TilesOfTheDefaultPixelAreNotStored) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  Surface source(f);
  source.write_region(Rect{0, 0, 300, 10}, std::vector<float>(300 * 10 * 4, 0.0f));  // stored, all default
  ASSERT_FALSE(source.tiles.empty());
  const auto got = blur::motion_bytes::apply(source, fk::MotionBlur{0.0f, 20.0f}, Rect{0, 0, 300, 300}, nullptr,
                                             std::nullopt, Interrupt{});
  ASSERT_TRUE(got && *got);
  EXPECT_TRUE((*got)->tiles.empty());
}

// What the route leaves to the general route: other depths, no taps, an area outside the
// clip; and the stop check and progress of a run it takes.
TEST(MotionBytes, DeclinesStopsAndReports) {
  const Rect area{0, 0, 600, 300};
  const Layout& l = kLayouts[0];
  const Surface source = make_source(l, 9);
  const FilterParams p = fk::MotionBlur{30.0f, 20.0f};
  for (const SampleType depth : {SampleType::U16, SampleType::F32}) {
    const Surface deep(PixelFormat{ColorMode::Rgb, depth, true});
    EXPECT_FALSE(blur::motion_bytes::apply(deep, p, area, nullptr, std::nullopt, Interrupt{}));
  }
  EXPECT_FALSE(blur::motion_bytes::apply(source, fk::MotionBlur{0.0f, 0.4f}, area, nullptr, std::nullopt, Interrupt{}));
  EXPECT_FALSE(blur::motion_bytes::apply(source, p, area, nullptr, Rect{0, 0, 599, 300}, Interrupt{}));

  std::atomic<int> asked{0};
  const Interrupt stop_later{[&] { return asked.fetch_add(1) >= 2; }, nullptr};
  const auto stopped = blur::motion_bytes::apply(source, p, area, nullptr, std::nullopt, stop_later);
  ASSERT_TRUE(stopped);
  ASSERT_FALSE(*stopped);
  EXPECT_EQ(stopped->error().kind, FilterError::Kind::Cancelled);

  std::vector<float> seen;
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const Interrupt watch{nullptr, [&](float t) { seen.push_back(t); }};
  const auto ran = blur::motion_bytes::apply(source, p, area, nullptr, std::nullopt, watch);
  ASSERT_TRUE(ran && *ran);
  ASSERT_EQ(seen.size(), area.tiles().size() + 1);
  EXPECT_FLOAT_EQ(seen[seen.size() - 2], 0.98f);
  EXPECT_EQ(seen.back(), 1.0f);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
}

// Every byte, at every offset of a run and in runs of every length up to 40, decodes to
// the surface's k / 255.
TEST(MotionBytes, DecodeIsTheSurfacesDivision) {
  std::vector<std::uint8_t> bytes(256 + 64);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 255);
  for (std::size_t i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  std::vector<float> out(bytes.size());
  blur::motion_bytes::decode_row(bytes.data(), bytes.size(), out.data());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(decode_sample_u8(bytes[i]))) << i;
  for (std::size_t start = 0; start < 17; ++start)
    for (std::size_t n = 0; n <= 40; ++n) {
      std::vector<float> part(n + 1, -1.0f);
      blur::motion_bytes::decode_row(bytes.data() + start, n, part.data());
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(part[i], decode_sample_u8(bytes[start + i])) << start << " " << n;
      ASSERT_EQ(part[n], -1.0f);
    }
}

// Samples at and around every code's boundaries, out of range, signed zeros, infinities
// and NaN encode as encode_sample_u8 does, in runs of every length up to 40 (the last step
// masked) and one long run.
TEST(MotionBytes, EncodeIsTheSurfacesRounding) {
  std::vector<float> v = {0.0f, -0.0f, -1.0f, 1.0f, 2.0f, std::nanf(""), -std::nanf(""), INFINITY, -INFINITY,
                          1e-30f, 0.99999994f};
  for (int k = 0; k < 256; ++k) {
    const float edge = (static_cast<float>(k) + 0.5f) / 255.0f;
    v.insert(v.end(), {std::nextafter(edge, 0.0f), edge, std::nextafter(edge, 1.0f), decode_sample_u8(k)});
  }
  std::vector<std::uint8_t> out(v.size() + 1, 0xAB);
  blur::motion_bytes::encode_row(v.data(), v.size(), out.data());
  for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(out[i], encode_sample_u8(v[i])) << i << " " << v[i];
  EXPECT_EQ(out.back(), 0xAB);
  for (std::size_t start = 0; start < 17; ++start)
    for (std::size_t n = 0; n <= 40; ++n) {
      std::vector<std::uint8_t> part(n + 1, 0xAB);
      blur::motion_bytes::encode_row(v.data() + start, n, part.data());
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(part[i], encode_sample_u8(v[start + i])) << start << " " << n;
      ASSERT_EQ(part[n], 0xAB);
    }
}

}  // namespace filter_motion_bytes_test
}  // namespace brevanto
