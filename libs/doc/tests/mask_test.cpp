/*
 * Tests the layer mask together with two small records, Locks and LabelColor. Mask surfaces are
 * filled byte by byte from a number generator, and the same generator predicts what value and
 * values_into should read, so the expected numbers do not pass through the surface's own write
 * code. The mask tests cover tile lookup, density, disabled masks, empty rectangles, tile sharing
 * and equality. The record tests write values to text, read them back and compare the exact error
 * messages for refused input.
 */
#include "doc/model/mask.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <limits>
#include <string>
#include <string_view>
#include <vector>
#include "base/testing/scale.hpp"
#include "base/tests/record_test_util.hpp"
#include "doc/model/mask_records.hpp"

namespace brevanto {
namespace mask_test {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using Px = std::pair<std::int32_t, std::int32_t>;

using test::error_of;

using test::ErrorCase;

// ---- Hand-built mask surfaces --------------------------------------------------------------
//
// Tiles are filled byte by byte from a generator, so the expected mask values come from
// the sample encoding (8-bit k / 255, 16-bit little-endian k / 65535, float as stored)
// and not from the surface's own write path.

// The raw sample value (integer code or float) of channel `ch` of pixel `p` in tile `t`.
std::uint32_t code(std::uint32_t t, std::uint32_t p, std::uint32_t ch) {
  // Gives a repeatable number for each tile, pixel and channel; unsigned arithmetic wraps, so
  // large products are well defined. For tile 0, pixel 0, channel 0 the result is 0, while channel
  // 1 gives 977, so reading the wrong channel shows up.
  return (p * 2654435761u) ^ (t * 40503u) ^ (ch * 977u);
}
// The remainder runs from 0 to 4000, so samples run from -1.5 to 2.5. The first channel of the
// default pixel has code 0 and therefore reads -1.5 in float formats.
float float_sample(std::uint32_t t, std::uint32_t p, std::uint32_t ch) {
  // Spans negative values and values above 1: float samples are never clamped.
  return static_cast<float>(code(t, p, ch) % 4001u) / 1000.0f - 1.5f;
}

// The normalised value of that sample, decoded as the format's sample type says.
float expected_sample(SampleType st, std::uint32_t t, std::uint32_t p, std::uint32_t ch) {
  // Each case must keep the same bits of the code that encode_into stores for that sample type, or
  // the expected values drift from the bytes. An 8-bit sample keeps the low 8 bits: code 977
  // becomes 209 and reads 209 / 255.
  switch (st) {
    case SampleType::U8:
      return static_cast<float>(code(t, p, ch) & 0xFFu) / 255.0f;
    case SampleType::U16:
      return static_cast<float>(code(t, p, ch) & 0xFFFFu) / 65535.0f;
    case SampleType::F32:
      return float_sample(t, p, ch);
  }
  return 0.0f;
}

// Writes the encoded samples of pixel `p` (all channels) at `out`.
void encode_into(PixelFormat f, std::uint32_t t, std::uint32_t p, std::uint8_t* out) {
  for (std::uint32_t ch = 0; ch < f.channels(); ++ch) {
    switch (f.sample) {
      case SampleType::U8:
        out[ch] = static_cast<std::uint8_t>(code(t, p, ch) & 0xFFu);
        break;
      case SampleType::U16: {
        const std::uint32_t k = code(t, p, ch) & 0xFFFFu;
        // The low byte goes first: k = 0x1234 is stored as 0x34, 0x12.
        out[2 * ch] = static_cast<std::uint8_t>(k & 0xFFu);
        out[2 * ch + 1] = static_cast<std::uint8_t>(k >> 8);
        break;
      }
      case SampleType::F32: {
        // Takes the bits of the float and writes them low byte first with shifts, so the result
        // does not depend on the host's byte order. 1.0f has the bits 0x3F800000 and is stored as
        // 00 00 80 3F.
        const auto bits = std::bit_cast<std::uint32_t>(float_sample(t, p, ch));
        for (int b = 0; b < 4; ++b) out[4 * ch + b] = static_cast<std::uint8_t>(bits >> (8 * b));
        break;
      }
    }
  }
}

// Tile number t of the generator; the default pixel uses t = 0.
constexpr std::uint32_t kDefaultTile = 0;

struct StoredTile {
  // Position in tiles, not pixels: tile (1, 0) begins at pixel (256, 0).
  TileCoord at;
  std::uint32_t t;  // generator seed, 1 or more
};

// Builds a surface whose default pixel comes from seed 0 and whose stored tiles come from their
// own seeds. A read from the wrong tile, or from the default instead of a tile, therefore tends to
// give a different number.
Surface hand_built(PixelFormat f, const std::vector<StoredTile>& stored) {
  Surface s(f);
  // Writes into default_ in place, so it relies on Surface(f) having already sized it to one
  // pixel.
  encode_into(f, kDefaultTile, 0, s.default_.data());
  for (const StoredTile& st : stored) {
    TileRef tile = TileRef::zeroed(kTilePixels * f.bytes_per_pixel());
    // The span points into the tile's block, so the bytes are filled in before the tile is moved
    // into the surface.
    std::span<std::uint8_t> bytes = tile.make_mut();
    for (std::uint32_t p = 0; p < kTilePixels; ++p)
      encode_into(f, st.t, p, bytes.data() + p * f.bytes_per_pixel());
    s.put_tile(st.at, std::move(tile));
  }
  return s;
}

// The stored first-channel sample of pixel (x, y) by the generator.
float expected_at(PixelFormat f, const std::vector<StoredTile>& stored, std::int32_t x,
                  std::int32_t y) {
  // Floating-point floor is used because integer division rounds towards zero: -1 / 256 would give
  // tile 0, while floor(-1 / 256.0) gives -1.
  const std::int32_t tx = static_cast<std::int32_t>(std::floor(x / 256.0));
  const std::int32_t ty = static_cast<std::int32_t>(std::floor(y / 256.0));
  for (const StoredTile& st : stored)
    if (st.at.x == tx && st.at.y == ty) {
      // Rows of 256 pixels follow each other within a tile. Pixel (-17, -200) is in tile (-1, -1)
      // at column 239 and row 56, so p = 56 * 256 + 239 = 14575.
      const auto p = static_cast<std::uint32_t>((y - ty * 256) * 256 + (x - tx * 256));
      return expected_sample(f.sample, st.t, p, 0);
    }
  // Pixels outside the stored tiles read the default pixel, which hand_built made from seed 0 and
  // pixel 0.
  return expected_sample(f.sample, kDefaultTile, 0, 0);
}

// Grayscale appears with each sample type, with and without alpha. The RGB and CMYK entries add
// wider pixels, so a reader that assumed one channel per pixel would step to the wrong byte.
const PixelFormat kFormats[] = {
    {ColorMode::Grayscale, SampleType::U8, false},  {ColorMode::Grayscale, SampleType::U16, false},
    {ColorMode::Grayscale, SampleType::F32, false}, {ColorMode::Grayscale, SampleType::U8, true},
    {ColorMode::Grayscale, SampleType::U16, true},  {ColorMode::Grayscale, SampleType::F32, true},
    {ColorMode::Rgb, SampleType::U16, true},        {ColorMode::Cmyk, SampleType::F32, false},
};

// Tiles (-1, 0) and (1, -1) are left out on purpose of coverage: regions near the origin then
// cross both stored and unstored tiles.
const std::vector<StoredTile> kStored = {{{-1, -1}, 1}, {{0, 0}, 2}, {{1, 0}, 3}, {{0, -1}, 4}};

// ---- reveal_all and hide_all ------------------------------------------------------------------

TEST(LayerMask, RevealAllAndHideAllHoldNoTilesAndReadTheirDefaultEverywhere) {
  const struct {
    LayerMask mask;
    std::uint8_t default_byte;
    float reads;
  } cases[] = {{LayerMask::reveal_all(), 255, 1.0f}, {LayerMask::hide_all(), 0, 0.0f}};
  for (const auto& c : cases) {
    const LayerMask& m = c.mask;
    EXPECT_EQ(m.surface.format, (PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
    EXPECT_EQ(m.surface.default_, std::vector<std::uint8_t>{c.default_byte});
    EXPECT_TRUE(m.surface.tiles.empty());
    EXPECT_TRUE(m.enabled);
    EXPECT_TRUE(m.linked);
    EXPECT_EQ(m.density, 1.0f);
    EXPECT_EQ(m.feather, 0.0f);

    // The last point uses the lowest and the highest 32-bit coordinate, so the tile lookup has to
    // work at both ends of the range.
    for (auto [x, y] : std::initializer_list<Px>{{0, 0}, {-1, -1}, {255, 256}, {-2147483647 - 1, 2147483647}})
      EXPECT_EQ(m.value(x, y), c.reads) << x << "," << y;
    std::vector<float> out;
    m.values_into(Rect{-300, -2, 300, 3}, out);
    // The right and bottom edges are exclusive: x from -300 to 299 gives 600 columns and y from -2
    // to 2 gives 5 rows.
    EXPECT_EQ(out, std::vector<float>(600 * 5, c.reads));
  }
}

// ---- Reading values ------------------------------------------------------------------------------

TEST(LayerMask, ValueReadsTheFirstChannelOfEverySampleType) {
  // Pixels at tile corners, inside tiles (negative ones included) and in unstored tiles.
  const Px points[] = {
      {-1, -1}, {-256, -256}, {-1, -256}, {-256, -1}, {-17, -200}, {0, 0},     {255, 255},
      {256, 0}, {511, 255},   {300, 7},   {5, -1},    {5, -256},   {-257, 10}, {1000, -1000},
  };
  for (const PixelFormat f : kFormats) {
    LayerMask m = LayerMask::reveal_all();
    m.surface = hand_built(f, kStored);
    for (auto [x, y] : points) {
      const float s = expected_at(f, kStored, x, y);
      // The density formula is applied even at density 1.
      EXPECT_EQ(m.value(x, y), 1.0f - 1.0f * (1.0f - s)) << f << " at " << x << "," << y;
    }
  }
}

TEST(LayerMask, PixelsMapToTilesByFloorDivision) {
  // (-1, -1) is position (255, 255) of tile (-1, -1); (256, 0) is position (0, 0) of
  // tile (1, 0). Only that one byte of each tile is set.
  LayerMask m = LayerMask::hide_all();
  // The format is 8-bit grayscale without alpha, so a pixel's position in the tile is also its
  // byte index.
  const PixelFormat f = m.surface.format;
  for (auto [tile, pos] :
       std::initializer_list<std::pair<TileCoord, int>>{{{-1, -1}, 255 * 256 + 255}, {{1, 0}, 0}}) {
    TileRef t = TileRef::zeroed(kTilePixels * f.bytes_per_pixel());
    t.make_mut()[static_cast<std::size_t>(pos)] = 255;
    m.surface.put_tile(tile, std::move(t));
  }
  EXPECT_EQ(m.value(-1, -1), 1.0f);
  EXPECT_EQ(m.value(256, 0), 1.0f);
  // These neighbours must stay 0. A lookup that truncated towards zero, or swapped x and y within
  // the tile, would read a set byte at the wrong place or miss it.
  for (auto [x, y] : std::initializer_list<Px>{{-2, -1}, {-1, -2}, {-256, -256}, {257, 0}, {256, 1}, {0, 0}})
    EXPECT_EQ(m.value(x, y), 0.0f) << x << "," << y;
}

TEST(LayerMask, ValuesIntoMatchesAPixelByPixelModel) {
  // A region over four stored tiles and unstored ones, with negative coordinates.
  const Rect regions[] = {{-300, -270, 530, 20}, {-1, -1, 1, 1}, {250, -3, 262, 260}};
  // Density 1 takes the path that returns samples unchanged, and the others go through the
  // formula. At 0 each value becomes 1, whatever the sample is.
  constexpr float kDensities[] = {1.0f, 0.5f, 0.0f, 0.25f};
  // Every format at every density; at a reduced scale fewer pairs, still each of both.
  for (const auto& [fi, di] : testing::covering_pairs(std::size(kFormats), std::size(kDensities))) {
    const PixelFormat f = kFormats[fi];
    const float density = kDensities[di];
    LayerMask m = LayerMask::reveal_all();
    m.surface = hand_built(f, kStored);
    m.density = density;
    // The 2 by 2 region around the origin touches four tiles, of which (-1, 0) is not stored, so a
    // single call mixes stored samples with the default.
    for (const Rect& r : regions) {
      std::vector<float> out(7, -9.0f);  // stale contents are replaced
      m.values_into(r, out);
      ASSERT_EQ(out.size(), static_cast<std::size_t>(r.width() * r.height()));
      // Values come out row by row, top to bottom. In the region from (250, -3) to (262, 260) a
      // row has 12 values, so pixel (256, 0) is at index 3 * 12 + 6 = 42.
      std::size_t i = 0;
      for (std::int32_t y = r.y0; y < r.y1; ++y)
        for (std::int32_t x = r.x0; x < r.x1; ++x, ++i) {
          const float s = expected_at(f, kStored, x, y);
          // values_into leaves the samples as read at density 1 and above.
          const float want = density < 1.0f ? 1.0f - density * (1.0f - s) : s;
          ASSERT_EQ(out[i], want) << f << " density " << density << " at " << x << "," << y;
          // The two readers agree bit for bit only below density 1. At 1, value still applies the
          // formula and may round, while values_into returns the sample itself.
          if (density < 1.0f) {
            ASSERT_EQ(m.value(x, y), out[i]);
          }
        }
    }
  }
}

TEST(LayerMask, DensityScalesTowardsRevealed) {
  // Density 0.5: stored 0 reads 0.5, stored 1 reads 1, a default pixel of 0 reads 0.5.
  LayerMask m = LayerMask::hide_all();
  m.density = 0.5f;
  const float zero[1] = {0.0f}, one[1] = {1.0f};
  m.surface.fill_rect(Rect{0, 0, 2, 1}, zero);
  m.surface.fill_rect(Rect{2, 0, 4, 1}, one);
  // Makes sure the zeros at x = 0 and 1 are read from a stored tile and not from the default
  // pixel, which is 0 as well.
  ASSERT_TRUE(m.surface.tiles.contains(TileCoord{0, 0}));

  const struct {
    std::int32_t x, y;
    float want;
  } cases[] = {{0, 0, 0.5f}, {1, 0, 0.5f}, {2, 0, 1.0f}, {3, 0, 1.0f}, {-5, 0, 0.5f}, {0, 900, 0.5f}};
  for (const auto& c : cases) EXPECT_EQ(m.value(c.x, c.y), c.want) << c.x << "," << c.y;
  std::vector<float> out;
  // The region starts one pixel left of the stored tile, so its first value comes from the default
  // pixel and the next four from the tile.
  m.values_into(Rect{-1, 0, 4, 1}, out);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f, 1.0f}));

  // Density 0 reveals everything.
  m.density = 0.0f;
  // The formula gives 1 - 0 * (1 - 0) = 1 even where the stored sample is 0.
  EXPECT_EQ(m.value(0, 0), 1.0f);
  m.values_into(Rect{-1, 0, 4, 1}, out);
  EXPECT_EQ(out, std::vector<float>(5, 1.0f));
}

TEST(LayerMask, NanDensityReadsNanInValueAndTheSamplesInValuesInto) {
  LayerMask m = LayerMask::hide_all();
  // value applies the formula without a condition, so NaN carries through. values_into scales only
  // below density 1, and since NaN < 1 is false it returns the samples, here the default 0.
  m.density = kNaN;
  EXPECT_TRUE(std::isnan(m.value(3, 3)));
  std::vector<float> out;
  m.values_into(Rect{0, 0, 2, 1}, out);
  EXPECT_EQ(out, std::vector<float>(2, 0.0f));
}

TEST(LayerMask, DisabledMaskReadsOneWhateverTheSurfaceHolds) {
  for (const PixelFormat f : kFormats) {
    LayerMask m = LayerMask::hide_all();
    m.surface = hand_built(f, kStored);
    m.enabled = false;
    // A density other than 1 shows that a disabled mask skips the density formula as well as the
    // samples.
    m.density = 0.3f;
    for (auto [x, y] : std::initializer_list<Px>{{-1, -1}, {0, 0}, {300, 7}, {5000, 5000}})
      EXPECT_EQ(m.value(x, y), 1.0f) << f;
    std::vector<float> out{0.25f, 0.5f};
    // The region has 263 columns and 4 rows. out starts with two old values, which must be
    // replaced and not kept in front of the new ones.
    m.values_into(Rect{-3, -2, 260, 2}, out);
    EXPECT_EQ(out, std::vector<float>(263 * 4, 1.0f)) << f;
  }
}

TEST(LayerMask, EmptyOrInvertedRectangleGivesNoValues) {
  // Covers zero width, zero height and inverted edges. With x from 10 to 0 and y from 0 to 10,
  // multiplying the plain differences gives -100, which must never be used as a size.
  const Rect rects[] = {{0, 0, 0, 0}, {5, 5, 5, 9}, {5, 5, 9, 5}, {10, 0, 0, 10}, {0, 10, 10, 0}};
  // A disabled mask fills its output with ones, so it needs the same treatment of empty regions as
  // an enabled one.
  for (const bool enabled : {true, false})
    for (const Rect& r : rects) {
      LayerMask m = LayerMask::reveal_all();
      m.enabled = enabled;
      std::vector<float> out{1.0f, 2.0f, 3.0f};
      m.values_into(r, out);
      EXPECT_TRUE(out.empty()) << enabled << " " << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
    }
}

// ---- Copy and equality -------------------------------------------------------------------------------

LayerMask mask_with_tiles() {
  LayerMask m = LayerMask::hide_all();
  const float half[1] = {0.5f};
  // The rectangle spans tile columns -1 to 1 and tile rows -1 to 0, so 3 * 2 = 6 tiles are stored.
  // Each call creates new blocks, which lets the equality test compare equal bytes held in
  // different places.
  m.surface.fill_rect(Rect{-10, -10, 300, 20}, half);
  return m;
}

TEST(LayerMask, CopySharesTilesUntilOneSideIsWritten) {
  const LayerMask source = mask_with_tiles();
  ASSERT_EQ(source.surface.tiles.size(), 6u);
  LayerMask copy = source;
  EXPECT_EQ(copy, source);
  // Every tile is the same block, now held by both.
  auto a = source.surface.tiles.begin();
  for (auto b = copy.surface.tiles.begin(); b != copy.surface.tiles.end(); ++a, ++b) {
    EXPECT_EQ(a->first, b->first);
    EXPECT_EQ(a->second.identity(), b->second.identity());
    // The two holders are source and copy. A higher count would mean that something else still
    // keeps the block.
    EXPECT_EQ(a->second.use_count(), 2u);
  }

  // The identity is taken before the write, so the checks below can tell which side moved to a new
  // block: the copy must, the source must not.
  const std::uintptr_t before = source.surface.tiles.find(TileCoord{0, 0})->identity();
  const float one[1] = {1.0f};
  copy.surface.write_pixel(3, 4, one);
  EXPECT_EQ(copy.value(3, 4), 1.0f);
  // 0.5 is stored in 8 bits as 128, not exactly half. The expected value repeats the density
  // formula at density 1 so that the rounding matches exactly.
  EXPECT_EQ(source.value(3, 4), 1.0f - (1.0f - 128.0f / 255.0f));
  EXPECT_EQ(source.surface.tiles.find(TileCoord{0, 0})->identity(), before);
  EXPECT_NE(copy.surface.tiles.find(TileCoord{0, 0})->identity(), before);
  EXPECT_NE(copy, source);
}

TEST(LayerMask, EqualityComparesEveryField) {
  const LayerMask base = mask_with_tiles();
  const struct {
    const char* what;
    // A plain function pointer is enough because none of the lambdas below captures anything.
    void (*change)(LayerMask&);
  } cases[] = {
      {"enabled", [](LayerMask& m) { m.enabled = false; }},
      {"linked", [](LayerMask& m) { m.linked = false; }},
      {"density", [](LayerMask& m) { m.density = 0.5f; }},
      {"feather", [](LayerMask& m) { m.feather = 2.0f; }},
      {"default pixel", [](LayerMask& m) { m.surface.default_ = {255}; }},
      {"pixels", [](LayerMask& m) {
         const float one[1] = {1.0f};
         m.surface.write_pixel(0, 0, one);
       }},
      {"tile of default pixels", [](LayerMask& m) {
         // Shows the same pixels as before, but stores one more tile.
         m.surface.put_tile(TileCoord{7, 7}, TileRef::zeroed(kTilePixels));
       }},
      {"format", [](LayerMask& m) {
         m.surface = Surface::with_default({ColorMode::Grayscale, SampleType::U16, false},
                                           std::vector<float>{0.0f});
       }},
  };
  for (const auto& c : cases) {
    LayerMask changed = base;
    c.change(changed);
    // Compared in both directions so that the result can't depend on which mask is on the left.
    EXPECT_FALSE(changed == base) << c.what;
    EXPECT_FALSE(base == changed) << c.what;
  }

  // Equal tile bytes in different blocks are equal.
  EXPECT_EQ(mask_with_tiles(), base);

  // Floats by IEEE comparison.
  LayerMask zero = base, negative_zero = base;
  // The feather of the base is +0, which IEEE comparison treats as equal to -0 although the bits
  // differ.
  negative_zero.feather = -0.0f;
  EXPECT_EQ(zero, negative_zero);
  LayerMask nan = base;
  nan.density = kNaN;
  EXPECT_FALSE(nan == nan);
  // The copy shares its tiles with nan, yet the NaN density still makes the two unequal.
  const LayerMask nan_copy = nan;
  EXPECT_FALSE(nan_copy == nan);
}

// ---- Locks --------------------------------------------------------------------------------------------

struct LockCase {
  std::string_view key;
  // A pointer to member, so a test can set or read the flag named by key with one.*flag.
  bool Locks::*flag;
};
// The order must match the order in which Locks is written, because the tests build the expected
// object and array text by walking this table.
const LockCase kLockKeys[] = {
    {"transparency", &Locks::transparency}, {"pixels", &Locks::pixels},
    {"position", &Locks::position},         {"artboard", &Locks::artboard},
    {"all", &Locks::all},
};

TEST(Locks, NewLocksAreAllOffAndWriteEveryKeyInOrder) {
  EXPECT_EQ(record::to_text(Locks{}),
            R"({"transparency":false,"pixels":false,"position":false,"artboard":false,"all":false})");
}

TEST(Locks, EachKeyNamesItsOwnFlag) {
  for (std::size_t i = 0; i < std::size(kLockKeys); ++i) {
    Locks one;
    // Exactly one flag is on in each round, so two keys wired to the same flag, or swapped, can't
    // cancel out.
    one.*kLockKeys[i].flag = true;
    std::string object = "{", array = "[";
    for (std::size_t j = 0; j < std::size(kLockKeys); ++j) {
      const char* v = j == i ? "true" : "false";
      // For i = 1 the object becomes {"transparency":false,"pixels":true, and so on, and the array
      // [false,true,false,false,false]. The inner parentheses make a std::string first, since two
      // character pointers can't be added.
      object += (j ? "," : "") + ("\"" + std::string(kLockKeys[j].key) + "\":") + v;
      array += (j ? "," : "") + std::string(v);
    }
    object += "}";
    array += "]";
    EXPECT_EQ(record::to_text(one), object);
    EXPECT_EQ(record::read_text<Locks>(object), one) << object;
    // The array form has no keys, so its values are matched to the flags by position.
    EXPECT_EQ(record::read_text<Locks>(array), one) << array;
    EXPECT_EQ(record::read_value<Locks>(record::to_value(one)), one);
    // Equality sees each flag.
    EXPECT_NE(one, Locks{}) << kLockKeys[i].key;
  }
}

TEST(Locks, ReadsKeysInAnyOrderAndSkipsUnknownOnes) {
  // Values are in declaration order: transparency, pixels, position, artboard, all. The text below
  // lists the keys in another order and adds two unknown ones, one of them with a nested value
  // that has to be skipped whole.
  const Locks want{true, false, true, false, true};
  EXPECT_EQ(record::read_text<Locks>(
                R"({"all": true, "artboard": false, "position": true, "pixels": false,)"
                R"( "transparency": true, "hidden": 3, "color": {"a": [1]}})"),
            want);
}

TEST(Locks, Refusals) {
  // A missing key is reported by name, and for an empty object that is the first one. Arrays must
  // have exactly 5 elements; 4 and 6 give different messages. Numbers and strings are not
  // converted to booleans.
  const ErrorCase cases[] = {
      {"{}", "missing field `transparency`"},
      {R"({"transparency": true, "pixels": true, "position": true, "all": true})",
       "missing field `artboard`"},
      {"[true, false, true, false]", "invalid length 4, expected struct Locks with 5 elements"},
      {"[]", "invalid length 0, expected struct Locks with 5 elements"},
      {"[true, false, true, false, true, false]", "invalid length 6, expected fewer elements in array"},
      {"[true, false, 1, false, true]", "invalid type: integer `1`, expected a boolean"},
      {R"({"transparency": true, "pixels": "yes", "position": true, "artboard": true, "all": true})",
       "invalid type: string \"yes\", expected a boolean"},
      {"true", "invalid type: boolean `true`, expected struct Locks"},
      {R"("all")", "invalid type: string \"all\", expected struct Locks"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Locks>(c.text), c.error) << c.text;
  // A repeated key is refused by the parser.
  constexpr std::string_view repeated =
      R"({"transparency": true, "pixels": true, "position": true, "artboard": true, "all": true,)"
      R"( "all": false})";
  // The two values for the key differ, true and then false, so accepting the text would mean
  // silently choosing one of them.
  EXPECT_EQ(record::read_text<Locks>(repeated).error().msg, "duplicate field `all`");
}

TEST(Locks, NullIsRefusedWithItsKind) {
  // null is refused both in place of the whole record and in place of one flag; it does not stand
  // for false.
  const ErrorCase cases[] = {
      {"null", "invalid type: null, expected struct Locks"},
      {R"({"transparency": null, "pixels": true, "position": true, "artboard": true, "all": true})",
       "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Locks>(c.text), c.error) << c.text;
}

// Read as a native manifest reads document records, null is named "unit value".
TEST(Locks, NullIsAUnitValueInManifestReading) {
  // This option changes how null is named in the message, while null itself is still refused.
  const record::ReadOptions manifest{.null_wording = record::NullWording::UnitValue};
  EXPECT_EQ(error_of<Locks>("null", manifest), "invalid type: unit value, expected struct Locks");
  EXPECT_EQ(error_of<LabelColor>("null", manifest),
            "invalid type: unit value, expected string or map");
}

// ---- Label colours -------------------------------------------------------------------------------------

struct LabelCase {
  LabelColor color;
  // id is the lower-case name used by label_color_id and label_color_from_id; stored is the
  // capitalised name written in records. The two are not interchangeable.
  std::string_view id;
  std::string_view stored;
};
const LabelCase kLabels[] = {
    {LabelColor::None, "none", "None"},          {LabelColor::Red, "red", "Red"},
    {LabelColor::Orange, "orange", "Orange"},    {LabelColor::Yellow, "yellow", "Yellow"},
    {LabelColor::Green, "green", "Green"},       {LabelColor::Blue, "blue", "Blue"},
    {LabelColor::Violet, "violet", "Violet"},    {LabelColor::Gray, "gray", "Gray"},
    {LabelColor::Seafoam, "seafoam", "Seafoam"}, {LabelColor::Indigo, "indigo", "Indigo"},
    {LabelColor::Magenta, "magenta", "Magenta"}, {LabelColor::Fuchsia, "fuchsia", "Fuchsia"},
};

TEST(LabelColor, TwelveColoursInTableOrderWithTheirIdsAndStoredNames) {
  ASSERT_EQ(std::size(kLabels), 12u);
  for (std::size_t i = 0; i < std::size(kLabels); ++i) {
    const LabelCase& c = kLabels[i];
    // The row index is the expected enumerator value, so a colour inserted or moved in the enum
    // fails here.
    EXPECT_EQ(static_cast<std::size_t>(c.color), i);
    EXPECT_EQ(label_color_id(c.color), c.id);
    EXPECT_EQ(label_color_from_id(c.id), c.color) << c.id;

    const std::string quoted = "\"" + std::string(c.stored) + "\"";
    EXPECT_EQ(record::to_text(c.color), quoted);
    EXPECT_EQ(record::read_text<LabelColor>(quoted), c.color);
    // The object form with a null payload is accepted on reading, while writing produces the plain
    // string checked above.
    EXPECT_EQ(record::read_text<LabelColor>("{\"" + std::string(c.stored) + "\": null}"), c.color);
    EXPECT_EQ(record::read_value<LabelColor>(record::to_value(c.color)), c.color);
  }
}

TEST(LabelColor, FromIdIsExactAndCaseSensitive) {
  // "None" and "Seafoam" are stored names, not ids, and are refused like a different spelling,
  // other letter case, surrounding spaces or empty text.
  for (std::string_view id : {"grey", "Gray", "GRAY", "", " gray", "gray ", "None", "Seafoam"})
    EXPECT_EQ(label_color_from_id(id), std::nullopt) << id;
  // A text with an embedded NUL is not the id before it.
  EXPECT_EQ(label_color_from_id(std::string_view("red\0", 4)), std::nullopt);
}

TEST(LabelColor, Refusals) {
  // The list of names is part of the message for an unknown variant, so a new colour or a changed
  // order has to be repeated here.
  const std::string all_twelve =
      "expected one of `None`, `Red`, `Orange`, `Yellow`, `Green`, `Blue`, `Violet`, `Gray`, "
      "`Seafoam`, `Indigo`, `Magenta`, `Fuchsia`";
  // Each row holds the input text and then its message. An object must have exactly one key, so
  // both {} and an object with two valid colours are refused in the same way.
  const std::string cases[][2] = {
      {R"("seafoam")", "unknown variant `seafoam`, " + all_twelve},
      {R"("")", "unknown variant ``, " + all_twelve},
      {R"({"grey": null})", "unknown variant `grey`, " + all_twelve},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Red": null, "Blue": null})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {R"(["Red"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<LabelColor>(c[0]), c[1]) << c[0];
}

TEST(LabelColor, NullIsRefusedWithItsKind) {
  EXPECT_EQ(error_of<LabelColor>("null"), "invalid type: null, expected string or map");
}

TEST(LabelColor, OnlyTheBufferedLayerReaderTakesAnEmptyObjectForNull) {
  const auto parse = [](std::string_view text) {
    auto v = json::parse(text);
    // The lambda returns a value, so ASSERT_TRUE can't be used here, as it returns nothing on
    // failure. EXPECT_TRUE records the failure and value_or supplies a default value to go on
    // with.
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(json::Value());
  };
  // Wraps read_buffered, which fills an output argument and returns a status, so that it gives a
  // Result like record::read_value. The colour is returned only when the status is good.
  const auto buffered = [](const json::Value& v) -> record::Result<LabelColor> {
    LabelColor c = LabelColor::None;
    if (auto st = read_buffered(v, c); !st) return std::unexpected(st.error());
    return c;
  };

  // The generic reader insists on null as the payload. The next line reads the same text through
  // the buffered reader, which accepts the empty object.
  EXPECT_FALSE(record::read_value<LabelColor>(parse(R"({"Violet": {}})")).has_value());
  EXPECT_EQ(buffered(parse(R"({"Violet": {}})")), LabelColor::Violet);
  // Everything the generic reader takes, the buffered one takes too, alike.
  for (std::string_view text : {R"("Indigo")", R"({"Indigo": null})"})
    EXPECT_EQ(buffered(parse(text)), LabelColor::Indigo) << text;
  // And refuses what it refuses, with the same message.
  for (std::string_view text :
       {R"({"violet": {}})", R"({"Violet": {"a": null}})", R"({"Violet": 1})", "{}", "7",
        R"({"Violet": {}, "Red": {}})"}) {
    const auto generic = record::read_value<LabelColor>(parse(text));
    const auto b = buffered(parse(text));
    // Both results must hold an error before error() is called on them below, so the test stops
    // here if either one was accepted.
    ASSERT_FALSE(b.has_value()) << text;
    ASSERT_FALSE(generic.has_value()) << text;
    EXPECT_EQ(b.error().message(), generic.error().message()) << text;
  }
}

}  // namespace
}  // namespace brevanto
