// Selection surfaces and coverage masks: the byte rule, reading any surface as coverage
// (checked against the surface's own pixel reader), building surfaces with shared solid
// tiles, merging by mode against exact byte arithmetic over every pair of bytes, and the
// tiled inverse against the float route over the whole canvas.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <functional>
#include <string>
#include <limits>
#include <random>
#include <vector>

#include "algo/selection/mask.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace selection_mask_test {

using selection::Mode;
constexpr PixelFormat kGray8 = selection::kSelectionFormat;

std::uintptr_t id_at(const Surface& s, std::int32_t tx, std::int32_t ty) {
  const TileRef* t = s.tiles.find(TileCoord{tx, ty});
  return t ? t->identity() : 0;
}

std::uint8_t byte_at(const Surface& s, std::int32_t x, std::int32_t y) {
  return s.to_interleaved(Rect{x, y, x + 1, y + 1})[0];
}

TEST(SelectionMaskTest, QuantizeFollowsTheByteRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float v;
    int byte;
  } cases[] = {
      {0.0f, 0},         {-0.0f, 0},        {-0.2f, 0},       {nan, 0},
      {1.5f, 255},       {1.0f, 255},       {0.998f, 254},    {0.5f, 128},
      {0.4f / 255, 0},   {0.6f / 255, 1},   {254.4f / 255, 254}, {254.6f / 255, 255},
      {std::numeric_limits<float>::infinity(), 255}, {-std::numeric_limits<float>::infinity(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(selection::quantize_coverage(c.v), c.byte) << c.v;
  // Every byte survives reading back as b / 255 and quantising again.
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(selection::quantize_coverage(static_cast<float>(b) / 255.0f), b);
}

TEST(SelectionMaskTest, ReadingWithoutASurfaceGivesZeros) {
  EXPECT_EQ(selection::mask_from_surface(nullptr, Rect{5, 5, 8, 7}), std::vector<float>(6, 0.0f));
  EXPECT_TRUE(selection::mask_from_surface(nullptr, Rect{5, 5, 5, 9}).empty());
  Surface s = selection::empty_selection();
  EXPECT_TRUE(selection::mask_from_surface(&s, Rect{3, 3, 1, 9}).empty());
}

// A selection surface of random bytes over tiles on both sides of the origin, read over a
// rect reaching past its stored tiles, equals its pixel reader everywhere.
TEST(SelectionMaskTest, SelectionSurfaceReadsAsItsPixels) {
  std::mt19937 rng(5);
  Surface s = selection::empty_selection();
  const Rect written{-300, -40, 270, 300};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(written.width() * written.height()));
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng());
  s.write_interleaved(written, bytes);
  s.tiles.erase(TileCoord{0, 0});  // a hole inside the written area reads the default
  const Rect r{-520, -300, 530, 320};
  const std::vector<float> m = selection::mask_from_surface(&s, r);
  ASSERT_EQ(m.size(), static_cast<std::size_t>(r.width() * r.height()));
  std::size_t i = 0;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x, ++i) {
      float px = -1;
      s.read_pixel(x, y, std::span(&px, 1));
      ASSERT_EQ(m[i], px) << x << "," << y;
    }
  // Pixel (-1, -1) is the last byte of tile (-1, -1).
  EXPECT_EQ(s.tiles.find(TileCoord{-1, -1})->data()[255 * 256 + 255], byte_at(s, -1, -1));
}

TEST(SelectionMaskTest, OtherSurfacesReadTheirFirstChannel) {
  const Rect r{250, 0, 262, 3};
  const std::size_t n = 12 * 3;
  // A grey 8-bit surface whose default is 255 reads 1 where nothing is stored.
  Surface white = Surface::with_default(kGray8, std::array<float, 1>{1.0f});
  white.write_pixel(251, 1, std::array<float, 1>{0.2f});
  std::vector<float> m = selection::mask_from_surface(&white, r);
  ASSERT_EQ(m.size(), n);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[12 + 1], 51.0f / 255.0f);
  EXPECT_EQ(m[n - 1], 1.0f);

  struct Case {
    PixelFormat format;
    std::array<float, 4> pixel;
    float expected;
  };
  const Case cases[] = {
      {{ColorMode::Rgb, SampleType::U8, true}, {0.2f, 0.6f, 0.8f, 1.0f}, 51.0f / 255},
      {{ColorMode::Grayscale, SampleType::U8, true}, {0.4f, 0.0f, 0, 0}, 102.0f / 255},
      {{ColorMode::Grayscale, SampleType::U16, false}, {0.5f, 0, 0, 0}, 32768.0f / 65535},
      {{ColorMode::Cmyk, SampleType::F32, false}, {0.3f, 0.9f, 0.1f, 0.2f}, 0.3f},
  };
  for (const Case& c : cases) {
    Surface s(c.format);
    s.write_pixel(255, 2, c.pixel);
    m = selection::mask_from_surface(&s, r);
    ASSERT_EQ(m.size(), n);
    EXPECT_FLOAT_EQ(m[2 * 12 + 5], c.expected) << static_cast<int>(c.format.mode);
    EXPECT_EQ(m[0], 0.0f);
  }
}

TEST(SelectionMaskTest, FullTilesShareOneSolidTile) {
  const Rect r{0, 0, 600, 300};
  std::vector<float> ones(600 * 300, 1.0f);
  const Surface s = selection::surface_from_masks(r, ones, std::nullopt, Mode::Replace);
  ASSERT_EQ(s.tiles.size(), 6u);
  EXPECT_NE(id_at(s, 0, 0), 0u);
  EXPECT_EQ(id_at(s, 0, 0), id_at(s, 1, 0));
  for (auto [tx, ty] : {std::pair{2, 0}, {0, 1}, {1, 1}, {2, 1}}) EXPECT_NE(id_at(s, tx, ty), id_at(s, 0, 0));
  EXPECT_EQ(s.content_bounds(), r);
  EXPECT_EQ(byte_at(s, 599, 299), 255);
  EXPECT_EQ(byte_at(s, 600, 0), 0);

  ones[100 * 600 + 7] = 0.998f;
  const Surface t = selection::surface_from_masks(r, ones, std::nullopt, Mode::Replace);
  EXPECT_NE(id_at(t, 0, 0), id_at(t, 1, 0));
  EXPECT_EQ(byte_at(t, 7, 100), 254);

  // A rect starting inside a tile never makes it the solid tile.
  const Rect inner{10, 10, 256, 256};
  const Surface u = selection::surface_from_masks(
      inner, std::vector<float>(246 * 246, 1.0f), std::nullopt, Mode::Replace);
  ASSERT_EQ(u.tiles.size(), 1u);
  EXPECT_EQ(u.content_bounds(), inner);
  EXPECT_EQ(u.tiles.find(TileCoord{0, 0})->use_count(), 1u);
}

TEST(SelectionMaskTest, ValuesAreQuantisedAndShortMasksEndInZeros) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Rect r{-2, 0, 2, 2};
  const std::vector<float> mask{1.5f, -0.2f, nan, 0.5f, 0.25f};  // 3 values short
  const Surface s = selection::surface_from_masks(r, mask, std::nullopt, Mode::Replace);
  EXPECT_EQ(s.to_interleaved(r), (std::vector<std::uint8_t>{255, 0, 0, 128, 64, 0, 0, 0}));
  // Values that all quantise to 0 store nothing.
  const Surface none = selection::surface_from_masks(
      Rect{0, 0, 300, 2}, std::vector<float>(600, 0.4f / 255), std::nullopt, Mode::Replace);
  EXPECT_TRUE(none.tiles.empty());
}

// A mask covering the whole rect (the row-at-a-time road) follows the same byte rule,
// out-of-range and NaN values included, in every mode with and without an old mask.
TEST(SelectionMaskTest, WholeMasksFollowTheByteRuleInEveryMode) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Rect r{-2, 0, 2, 2};
  const std::vector<float> mask{1.5f, -0.2f, nan, 0.5f, 0.25f, 1.0f, 0.0f, 0.998f};
  const std::vector<std::uint8_t> bytes{255, 0, 0, 128, 64, 255, 0, 254};
  for (const Mode m : {Mode::Replace, Mode::Add, Mode::Intersect, Mode::Subtract}) {
    const Surface s = selection::surface_from_masks(r, mask, std::nullopt, m);
    const std::vector<std::uint8_t> want =
        m == Mode::Replace || m == Mode::Add ? bytes : std::vector<std::uint8_t>(8, 0);
    EXPECT_EQ(s.to_interleaved(r), want) << static_cast<int>(m);
  }
  const std::vector<float> old(8, 0.5f);
  const Surface added = selection::surface_from_masks(r, mask, std::span<const float>(old), Mode::Add);
  EXPECT_EQ(added.to_interleaved(r), (std::vector<std::uint8_t>{255, 128, 128, 128, 128, 255, 128, 254}));
}

// Every pair (old byte, new byte) once: old byte = row, new byte = column, the new mask's
// values jittered within the byte they quantise to. The oracle is byte arithmetic.
TEST(SelectionMaskTest, CombineModesAreExactByteArithmetic) {
  const Rect r{-100, 50, 156, 306};
  Surface old = selection::empty_selection();
  std::vector<std::uint8_t> old_bytes(256 * 256);
  std::vector<float> mask(256 * 256);
  std::mt19937 rng(9);
  testing::UniformFloat jitter(-0.45f / 255, 0.45f / 255);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      old_bytes[y * 256 + x] = static_cast<std::uint8_t>(y);
      mask[y * 256 + x] = static_cast<float>(x) / 255.0f + (x == 0 || x == 255 ? 0.0f : jitter(rng));
    }
  old.write_interleaved(r, old_bytes);
  // Old selection outside the rect is dropped by every mode.
  old.fill_rect(Rect{400, 400, 420, 420}, std::array<float, 1>{1.0f});

  const struct {
    Mode mode;
    int (*rule)(int o, int n);
  } cases[] = {
      {Mode::Replace, [](int, int n) { return n; }},
      {Mode::Add, [](int o, int n) { return std::max(o, n); }},
      {Mode::Subtract, [](int o, int n) { return std::max(o - n, 0); }},
      {Mode::Intersect, [](int o, int n) { return std::min(o, n); }},
  };
  for (const auto& c : cases) {
    const std::optional<Surface> out = selection::combine(&old, mask, r, c.mode);
    ASSERT_TRUE(out) << static_cast<int>(c.mode);
    EXPECT_FALSE(out->has_tiles_in(Rect{400, 400, 420, 420}));
    const std::vector<std::uint8_t> got = out->to_interleaved(r);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        ASSERT_EQ(got[y * 256 + x], c.rule(y, x)) << static_cast<int>(c.mode) << " o=" << y << " n=" << x;
  }
}

TEST(SelectionMaskTest, CombineReturnsNothingWhenNothingIsSelected) {
  const Rect r{0, 0, 40, 30};
  const std::vector<float> ones(40 * 30, 1.0f), zeros(40 * 30, 0.0f);
  Surface sel = selection::empty_selection();
  sel.fill_rect(r, std::array<float, 1>{1.0f});
  const struct {
    const char* what;
    const Surface* current;
    const std::vector<float>* mask;
    Rect rect;
    Mode mode;
  } cases[] = {
      {"empty rect", &sel, &ones, Rect{5, 5, 5, 30}, Mode::Replace},
      {"replace with zeros", &sel, &zeros, r, Mode::Replace},
      {"subtract from none", nullptr, &ones, r, Mode::Subtract},
      {"intersect with none", nullptr, &ones, r, Mode::Intersect},
      {"subtract itself", &sel, &ones, r, Mode::Subtract},
      {"intersect with zeros", &sel, &zeros, r, Mode::Intersect},
  };
  for (const auto& c : cases) EXPECT_FALSE(selection::combine(c.current, *c.mask, c.rect, c.mode)) << c.what;

  // Adding to no selection is replacing.
  std::vector<float> half(40 * 30, 0.0f);
  for (std::size_t i = 0; i < half.size(); i += 3) half[i] = 0.5f;
  const auto added = selection::combine(nullptr, half, r, Mode::Add);
  const auto replaced = selection::combine(&sel, half, r, Mode::Replace);
  ASSERT_TRUE(added && replaced);
  EXPECT_EQ(added->to_interleaved(r), replaced->to_interleaved(r));

  // 0.5 subtracted from a pixel stored as 200 leaves 200 - 128.
  Surface grey = selection::empty_selection();
  grey.fill_rect(r, std::array<float, 1>{200.0f / 255});
  const auto left = selection::combine(&grey, std::vector<float>(40 * 30, 0.5f), r, Mode::Subtract);
  ASSERT_TRUE(left);
  EXPECT_EQ(byte_at(*left, 13, 17), 72);
}

TEST(SelectionMaskTest, AddingOnesSharesTheSolidTileInsideTheCanvas) {
  const std::size_t w = 256 * 2 + 40, h = 256 + 3;
  const Rect canvas{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  Surface sel = selection::empty_selection();
  sel.fill_rect(Rect{0, 0, 10, 10}, std::array<float, 1>{0.5f});
  sel.fill_rect(Rect{-50, -50, -10, -10}, std::array<float, 1>{1.0f});  // off the canvas
  const auto out = selection::combine(&sel, std::vector<float>(w * h, 1.0f), canvas, Mode::Add);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->content_bounds(), canvas);
  EXPECT_EQ(id_at(*out, 0, 0), id_at(*out, 1, 0));
  EXPECT_NE(id_at(*out, 2, 0), id_at(*out, 0, 0));
  EXPECT_EQ(out->tiles.size(), 6u);
}

// The inverse by its definition: the canvas read as floats, 1 - v, written into a new
// selection, tiles without a selected pixel pruned.
Surface inverse_by_floats(const Surface& old, const Rect& canvas) {
  std::vector<float> v = old.read_region(canvas);
  for (float& f : v) f = 1.0f - f;
  Surface out = selection::empty_selection();
  out.write_region(canvas, v);
  out.prune();
  return out;
}

TEST(SelectionMaskTest, TiledInverseMatchesTheFloatRoute) {
  // Old selections: none, hard rectangles (inside, across tile edges, past the canvas),
  // soft random bytes over part of the canvas and beyond it, all full, a soft default.
  const std::function<Surface(const Rect&)> olds[] = {
      [](const Rect&) { return selection::empty_selection(); },
      [](const Rect& c) {
        Surface s = selection::empty_selection();
        s.fill_rect(Rect{c.x1 / 5, c.y1 / 7, c.x1 - c.x1 / 9, c.y1 - 1}, std::array<float, 1>{1.0f});
        s.fill_rect(Rect{-40, c.y1 - 3, c.x1 + 300, c.y1 + 300}, std::array<float, 1>{1.0f});
        return s;
      },
      [](const Rect& c) {
        std::mt19937 rng(static_cast<std::uint32_t>(c.x1 * 7919 + c.y1));
        const Rect r{c.x1 / 3, 0, c.x1 + 17, std::max(1, c.y1 * 2 / 3)};
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height()));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng() & 0xff);
        Surface s = selection::empty_selection();
        s.write_interleaved(r, bytes);
        s.prune();
        return s;
      },
      [](const Rect& c) {
        Surface s = selection::empty_selection();
        s.fill_rect(c, std::array<float, 1>{1.0f});
        return s;
      },
      [](const Rect& c) {
        Surface s = Surface::with_default(kGray8, std::array<float, 1>{0.3f});
        s.fill_rect(Rect{0, 0, std::max(1, c.x1 / 2), std::max(1, c.y1 / 2)}, std::array<float, 1>{0.8f});
        return s;
      },
  };
  const Rect canvases[] = {{0, 0, 1, 1}, {0, 0, 256, 256}, {0, 0, 255, 257},
                           {0, 0, 700, 300}, {0, 0, 513, 1029}};
  for (const Rect& canvas : canvases)
    for (std::size_t k = 0; k < std::size(olds); ++k) {
      const Surface old = olds[k](canvas);
      const Surface want = inverse_by_floats(old, canvas);
      for (int threads : {1, 3, 8}) {
        SCOPED_TRACE("canvas " + std::to_string(canvas.x1) + "x" + std::to_string(canvas.y1) +
                     ", selection " + std::to_string(k) + ", threads " + std::to_string(threads));
        Surface got;
        tbb::task_arena(threads).execute([&] { got = selection::inverse_surface(old, canvas); });
        EXPECT_TRUE(got == want);
        const Rect around{-256, -256, canvas.x1 + 256, canvas.y1 + 256};
        EXPECT_EQ(got.to_interleaved(around), want.to_interleaved(around));
        EXPECT_EQ(got.content_bounds(), want.content_bounds());
      }
    }
}

TEST(SelectionMaskTest, TiledInverseSharesOneBlockForUnselectedTiles) {
  Surface old = selection::empty_selection();
  old.fill_rect(Rect{0, 0, 10, 10}, std::array<float, 1>{1.0f});
  const Surface got = selection::inverse_surface(old, Rect{0, 0, 1000, 800});
  EXPECT_EQ(byte_at(got, 5, 5), 0);
  EXPECT_EQ(byte_at(got, 300, 300), 255);
  EXPECT_NE(id_at(got, 1, 1), 0u);
  EXPECT_EQ(id_at(got, 1, 1), id_at(got, 2, 1));
  EXPECT_NE(id_at(got, 0, 0), id_at(got, 1, 1));
}

}  // namespace selection_mask_test
}  // namespace brevanto
