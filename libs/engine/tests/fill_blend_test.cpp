// Blending a solid fill into a surface (shared solid tiles, coverage and opacity, the
// blend modes against their formulas, Dissolve, replace and preserved transparency,
// memory failures) and clearing a layer's area.
#include "engine/editing/fill_blend.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clear_area.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace fill_blend_test {

using edit_checks::arr;
using edit_checks::obj;
using edit_checks::run;
using fill_cmds::BlendOptions;
using Px = std::array<float, 4>;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

std::uintptr_t tile_id(const Surface& s, int tx, int ty) {
  const TileRef* t = s.tiles.find(TileCoord{tx, ty});
  return t ? t->identity() : 0;
}

void expect_px(const Px& got, const Px& want, float tol = 1e-6f) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

TEST(FillBlendTest, WholeTilesOfAnOpaqueNormalFillShareOneTile) {
  Surface s(kRgba8);
  ASSERT_TRUE(fill_cmds::blend_into(s, Rect{0, 0, 1000, 1000}, {1, 0, 0, 1}, nullptr, {}));
  std::set<std::uintptr_t> inner, border;
  for (int ty = 0; ty < 4; ++ty)
    for (int tx = 0; tx < 4; ++tx) (tx < 3 && ty < 3 ? inner : border).insert(tile_id(s, tx, ty));
  EXPECT_EQ(inner.size(), 1u);   // the 9 whole tiles: one block
  EXPECT_EQ(border.size(), 7u);  // the 7 cut tiles: blended one by one
  EXPECT_FALSE(border.contains(*inner.begin()));
  EXPECT_EQ(s.rgba(999, 999), (Px{1, 0, 0, 1}));
  EXPECT_EQ(s.rgba(1000, 5), (Px{0, 0, 0, 0}));
  EXPECT_EQ(s.rgba(5, 1023), (Px{0, 0, 0, 0}));

  // Through a mask: a tile fully covered still shares, one sample of 0.99 does not.
  Surface m(kGray8);
  m.fill_rect(Rect{0, 0, 768, 256}, std::array<float, 1>{1.0f});
  m.write_pixel(300, 100, std::array<float, 1>{0.99f});
  Surface t(kRgba8);
  ASSERT_TRUE(fill_cmds::blend_into(t, Rect{0, 0, 768, 256}, {0, 0, 1, 1}, &m, {}));
  EXPECT_EQ(tile_id(t, 0, 0), tile_id(t, 2, 0));
  EXPECT_NE(tile_id(t, 0, 0), tile_id(t, 1, 0));
  EXPECT_EQ(t.rgba(301, 100), (Px{0, 0, 1, 1}));
  expect_px(t.rgba(300, 100), {0, 0, 1, 0.99f}, 1.0f / 255.0f);
}

// A cut tile another holder shares (an undo step's document, as a rule) is written into a
// new block: the same bytes as the fill of an unshared copy, pixels outside the rectangle
// kept, and the holder's tile untouched.
TEST(FillBlendTest, CutTilesHeldElsewhereGetTheSameBytesInANewBlock) {
  Surface base(kRgba8);
  const Rect stored{0, 0, 600, 560};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stored.width()) * stored.height() * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 2400) & 255);
  base.write_interleaved(stored, bytes);
  const Rect fill{10, 20, 530, 500};  // cuts every tile it touches
  Surface unshared(kRgba8);
  unshared.write_interleaved(stored, bytes);
  ASSERT_TRUE(fill_cmds::blend_into(unshared, fill, {0.2f, 0.4f, 0.6f, 1}, nullptr, {}));
  Surface shared = base;  // every block held by `base` too
  ASSERT_TRUE(fill_cmds::blend_into(shared, fill, {0.2f, 0.4f, 0.6f, 1}, nullptr, {}));
  EXPECT_EQ(shared.to_interleaved(stored), unshared.to_interleaved(stored));
  EXPECT_EQ(base.to_interleaved(stored), bytes);
  // Rows 0 and 1 of tiles are cut by the fill; row 2 lies below it and stays shared.
  for (int ty = 0; ty < 3; ++ty)
    for (int tx = 0; tx < 3; ++tx)
      EXPECT_EQ(tile_id(shared, tx, ty) == tile_id(base, tx, ty), ty == 2) << tx << "," << ty;
  EXPECT_EQ(shared.rgba(9, 20), base.rgba(9, 20));
  EXPECT_EQ(shared.rgba(529, 499), (Px{51.0f / 255.0f, 102.0f / 255.0f, 153.0f / 255.0f, 1}));
  EXPECT_EQ(shared.rgba(530, 499), base.rgba(530, 499));
  EXPECT_EQ(shared.rgba(100, 500), base.rgba(100, 500));
}

// An opaque colour filled without a mask writes, tile for tile, what the blend through a
// mask of full coverage writes: rectangles whose edges cut their tiles 1 px in, a tile less
// 1 px in, or not at all (negative coordinates too), in four formats, over no stored tiles,
// over tiles the surface alone holds, over tiles another holder shares with and without a
// content extent noted, and over content reaching past the rectangle; on one thread and on
// four. Whole tiles share one block and every cut tile has its own, in both; tiles beyond
// the rectangle keep their very blocks and the other holder its bytes; the progress ends
// at 1.
TEST(FillBlendTest, AnUnmaskedOpaqueFillWritesWhatAFullMaskWrites) {
  enum class Base { None, Own, Shared, SharedNoted, Beyond, BeyondNoted };
  const Rect rects[] = {
      {0, 0, 257, 257},      // 1 px into the second tile both ways
      {0, 0, 511, 300},      // a tile less 1 px across, 44 px into the second row
      {0, 0, 512, 512},      // on tile edges: no tile cut
      {1, 255, 513, 256},    // one row, 1 px into its tiles at both ends
      {-256, -1, 255, 257},  // negative coordinates, cut a tile less 1 px in
  };
  const PixelFormat formats[] = {kRgba8, kRgbaF, kGray8, PixelFormat{ColorMode::Rgb, SampleType::U16, true}};
  const Px colour{0.8f, 0.15f, 0.35f, 1.0f};
  for (const Rect& rect : rects)
    for (const PixelFormat& format : formats)
      for (const Base base : {Base::None, Base::Own, Base::Shared, Base::SharedNoted, Base::Beyond, Base::BeyondNoted})
        for (const int threads : {1, 4}) {
          SCOPED_TRACE(::testing::Message() << rect.x0 << "," << rect.y0 << "," << rect.x1 << "," << rect.y1
                                            << " channels " << format.channels() << " bytes "
                                            << format.bytes_per_pixel() << " base " << static_cast<int>(base)
                                            << " threads " << threads);
          const bool beyond = base == Base::Beyond || base == Base::BeyondNoted;
          const Rect stored = beyond ? Rect{rect.x0 - 40, rect.y0 - 30, rect.x1 + 20, rect.y1 + 50} : rect;
          const Rect seen = stored;
          // The base's samples: every sample varies, alpha included, none at the default.
          std::vector<float> samples(static_cast<std::size_t>(stored.width() * stored.height()) * format.channels());
          for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.1f + 0.8f * static_cast<float>((i * 2654435761u >> 7) % 997) / 996.0f;
          // A target and, when the base is shared, the holder it shares its blocks with.
          struct Made {
            Surface target, holder;
          };
          const auto make = [&] {
            Made m{Surface(format), Surface(format)};
            if (base == Base::None) return m;
            m.target.write_region(stored, samples);
            if (base == Base::SharedNoted || base == Base::BeyondNoted) {
              std::vector<std::uint8_t> row;
              for (const auto& [c, t] : m.target.tiles) (void)t.content_extent(m.target.default_, row);
            }
            if (base != Base::Own) m.holder = m.target;
            return m;
          };
          Made plain = make(), masked = make();
          const std::vector<std::uint8_t> held = plain.holder.to_interleaved(seen);
          Surface mask(kGray8);
          mask.fill_rect(rect, std::array<float, 1>{1.0f});
          std::vector<float> reports;
          const Interrupt watch{[] { return false; }, [&](float f) { reports.push_back(f); }};
          tbb::task_arena(threads).execute([&] {
            const fill_cmds::FillSource source{fill_cmds::FillSource::Solid{colour}};
            ASSERT_TRUE(fill_cmds::blend_into(plain.target, rect, source, nullptr, {}, watch));
            ASSERT_TRUE(fill_cmds::blend_into(masked.target, rect, colour, &mask, {}));
          });
          EXPECT_EQ(plain.target.to_interleaved(seen), masked.target.to_interleaved(seen));
          EXPECT_TRUE(plain.target == masked.target) << "the stored tiles differ";
          EXPECT_EQ(plain.holder.to_interleaved(seen), held);
          ASSERT_FALSE(reports.empty());
          EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
          EXPECT_EQ(reports.back(), 1.0f);
          // Blocks: one for all whole tiles, one of its own for each cut tile, the same
          // block as before beyond the rectangle.
          for (const Surface* s : {&plain.target, &masked.target}) {
            std::set<std::uintptr_t> whole, cut;
            std::size_t cuts = 0;
            for (TileCoord c : rect.tiles()) {
              const TileRef* t = s->tiles.find(c);
              ASSERT_NE(t, nullptr);
              if (Rect::intersect(c.rect(), rect) == c.rect()) {
                whole.insert(t->identity());
              } else {
                cut.insert(t->identity());
                ++cuts;
              }
            }
            EXPECT_LE(whole.size(), 1u);
            EXPECT_EQ(cut.size(), cuts);
            for (std::uintptr_t id : whole) EXPECT_FALSE(cut.contains(id));
          }
          for (const auto& [c, t] : plain.holder.tiles)
            if (Rect::intersect(c.rect(), rect).is_empty()) EXPECT_EQ(tile_id(plain.target, c.x, c.y), t.identity());
        }
}

// One pixel of colour `d` under a fill of colour `f` with the options.
Px blend_one(const Px& d, const Px& f, BlendOptions o, PixelFormat format = kRgbaF) {
  Surface s(format);
  s.write_pixel(0, 0, d);
  EXPECT_TRUE(fill_cmds::blend_into(s, Rect{0, 0, 1, 1}, f, nullptr, o));
  return s.rgba(0, 0);
}

// Cut tiles at a canvas's bottom and right edges written into released blocks that hold
// stale bytes in the rows their last writer noted: the same tile bytes as the fill through
// a full mask into new blocks, for canvases whose edges fall inside a tile and on a tile
// boundary, in 8-, 16- and 32-bit samples, without a selection and with one; and every
// block released afterwards hands out zero bytes when taken cleared (the rows noted on
// the written blocks are the rows written).
TEST(FillBlendTest, CutTilesInReleasedBlocksGetTheBytesOfNewOnes) {
  const Rect canvases[] = {
      {0, 0, 300, 200},  // both edges inside a tile
      {0, 0, 512, 300},  // the right edge on a tile boundary, the bottom inside
      {0, 0, 300, 512},  // the bottom edge on a tile boundary, the right inside
      {0, 0, 512, 256},  // both on tile boundaries
  };
  const PixelFormat formats[] = {kRgba8, PixelFormat{ColorMode::Rgb, SampleType::U16, true}, kRgbaF};
  const Px colour{0.8f, 0.2f, 0.4f, 1.0f};
  // The rows of the released blocks left stale (the rest zero), all rows among them.
  const std::pair<std::uint32_t, std::uint32_t> stale[] = {{0, 256}, {0, 200}, {150, 256}, {40, 60},
                                                            {0, 44},  {190, 256}, {0, 256}, {10, 250}};
  for (const Rect& canvas : canvases)
    for (const PixelFormat& format : formats)
      for (const bool selected : {false, true}) {
        SCOPED_TRACE(::testing::Message() << canvas.x1 << "x" << canvas.y1 << " bytes " << format.bytes_per_pixel()
                                          << (selected ? " selected" : ""));
        Surface mask(kGray8);
        mask.fill_rect(selected ? Rect{5, 7, canvas.x1 - 3, canvas.y1 - 2} : canvas, std::array<float, 1>{1.0f});
        // The oracle: the fill through the mask into blocks of an empty pool.
        purge_tile_blocks();
        Surface want(format);
        ASSERT_TRUE(fill_cmds::blend_into(want, canvas, colour, &mask, {}));
        // Released blocks holding stale bytes in their noted rows, taken first by the fill.
        purge_tile_blocks();
        const std::size_t size = want.tiles.tile_bytes(), row = size / kTileSize;
        {
          std::vector<TileRef> blocks;
          for (int round = 0; round < 2; ++round)
            for (const auto& [from, to] : stale) {
              auto b = TileRef::try_uninitialized(size);
              ASSERT_TRUE(b);
              const std::span<std::uint8_t> bytes = b->make_mut();
              std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
              std::fill(bytes.begin() + from * row, bytes.begin() + to * row, std::uint8_t{0xa5});
              b->note_zero_outside_rows(from, to);
              blocks.push_back(std::move(*b));
            }
        }
        Surface got(format);
        const fill_cmds::FillSource source{fill_cmds::FillSource::Solid{colour}};
        ASSERT_TRUE(fill_cmds::blend_into(got, canvas, source, selected ? &mask : nullptr, {}));
        const Rect tiles{0, 0, (canvas.x1 + 255) / 256 * 256, (canvas.y1 + 255) / 256 * 256};
        EXPECT_EQ(got.to_interleaved(tiles), want.to_interleaved(tiles));
        EXPECT_TRUE(got == want) << "the stored tiles differ";
        // Released, the written blocks come back cleared whole.
        purge_tile_blocks();
        got = Surface(format);
        want = Surface(format);
        std::size_t checked = 0;
        std::vector<TileRef> taken;
        for (std::size_t before = pooled_tile_bytes(); before >= size; before = pooled_tile_bytes()) {
          auto b = TileRef::try_sparse_zeroed(size);
          ASSERT_TRUE(b);
          if (pooled_tile_bytes() >= before) break;  // a fresh block: none of the size kept
          EXPECT_TRUE(std::all_of(b->data().begin(), b->data().end(), [](std::uint8_t v) { return v == 0; }))
              << "released block " << checked;
          ++checked;
          taken.push_back(std::move(*b));
        }
        if (canvas.x1 % 256 != 0 || canvas.y1 % 256 != 0) EXPECT_GT(checked, 0u);
      }
}

TEST(FillBlendTest, CoverageOpacityAndTransparencyRules) {
  const Px red{1, 0, 0, 1}, blue{0, 0, 1, 1}, clear{0, 0, 0, 0};
  // Half opacity, Normal, opaque red on opaque blue.
  expect_px(blend_one(blue, red, {0.5f}), {0.5f, 0, 0.5f, 1});
  // Over a transparent pixel the fill keeps its own colour and brings its coverage.
  expect_px(blend_one(clear, red, {0.25f}), {1, 0, 0, 0.25f});
  // Preserved transparency: a transparent pixel stays transparent, an opaque one is painted.
  EXPECT_EQ(blend_one(clear, red, {1.0f, BlendMode::Normal, true})[3], 0.0f);
  expect_px(blend_one(blue, red, {1.0f, BlendMode::Normal, true}), red);
  // Opacity 0 changes nothing.
  expect_px(blend_one(blue, red, {0.0f}), blue);
  // A transparent fill: laid over it changes nothing; replacing at coverage 0.5 brings
  // its transparency halfway along.
  expect_px(blend_one(blue, {1, 0, 0, 0}, {0.5f}), blue);
  expect_px(blend_one(blue, {1, 0, 0, 0}, {0.5f, BlendMode::Normal, false, true}), {0, 0, 1, 0.5f});
  // Without an alpha channel every pixel keeps being opaque; grey takes 0.299 r + 0.587 g
  // + 0.114 b of the fill, halfway at opacity 0.5.
  const float grey = 0.299f * 0.2f + 0.587f * 0.4f + 0.114f * 0.6f;
  const Px g = blend_one({0, 0, 0, 1}, {0.2f, 0.4f, 0.6f, 1}, {0.5f}, kGray8);
  EXPECT_NEAR(g[0], 0.5f * grey, 1.0f / 255.0f);
  EXPECT_EQ(g[3], 1.0f);
}

TEST(FillBlendTest, BlendModesFollowTheirFormulas) {
  const Px d{0.8f, 0.6f, 0.4f, 1}, f{0.5f, 0.25f, 0.75f, 1};
  struct Case {
    BlendMode mode;
    float (*formula)(float backdrop, float source);
  };
  const Case cases[] = {
      {BlendMode::Multiply, [](float b, float s) { return b * s; }},
      {BlendMode::Screen, [](float b, float s) { return b + s - b * s; }},
      {BlendMode::Darken, [](float b, float s) { return std::fmin(b, s); }},
      {BlendMode::Lighten, [](float b, float s) { return std::fmax(b, s); }},
      {BlendMode::Difference, [](float b, float s) { return std::fabs(b - s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const Px full = blend_one(d, f, {1.0f, c.mode});
    const Px half = blend_one(d, f, {0.5f, c.mode});
    for (int k = 0; k < 3; ++k) {
      const float b = c.formula(d[k], f[k]);
      EXPECT_NEAR(full[k], b, 1e-6f);
      EXPECT_NEAR(half[k], 0.5f * d[k] + 0.5f * b, 1e-6f);  // both opaque: a plain mix
    }
    EXPECT_EQ(full[3], 1.0f);
  }
}

TEST(FillBlendTest, DissolvePaintsAFixedShareOfPixelsFully) {
  const Px blue{0, 0, 1, 1}, red{1, 0, 0, 1};
  auto dissolve = [&] {
    Surface s(kRgba8);
    s.fill_rect(Rect{0, 0, 256, 256}, blue);
    EXPECT_TRUE(fill_cmds::blend_into(s, Rect{0, 0, 256, 256}, red, nullptr,
                                      {0.3f, BlendMode::Dissolve}));
    return s;
  };
  const Surface a = dissolve(), b = dissolve();
  int painted = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const Px p = a.rgba(x, y);
      ASSERT_TRUE(p == red || p == blue) << x << "," << y;
      painted += p == red;
    }
  EXPECT_NEAR(painted / 65536.0, 0.3, 0.02);
  EXPECT_EQ(a.read_region(Rect{0, 0, 256, 256}), b.read_region(Rect{0, 0, 256, 256}));
}

TEST(FillBlendTest, MemoryFailuresAreReported) {
  Surface s(kRgba8);
  s.write_pixel(3, 3, Px{0, 1, 0, 1});
  const Surface before = s;
  {
    detail::FailPixelAllocations fail(0);
    auto r = fill_cmds::blend_into(s, Rect{0, 0, 8, 8}, {1, 0, 0, 1}, nullptr, {0.5f});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("not enough memory while preparing pixel tiles ("))
        << r.error().message();
    EXPECT_TRUE(r.error().message().ends_with("); the document was not changed"));
  }
  EXPECT_EQ(s, before);
  {
    // The tile list is granted, the tile's pixels are not: the tile goes back as it was.
    detail::FailPixelAllocations fail(1);
    auto r = fill_cmds::blend_into(s, Rect{0, 0, 8, 8}, {1, 0, 0, 1}, nullptr, {0.5f});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("not enough memory while blending a pixel tile ("))
        << r.error().message();
  }
  EXPECT_EQ(s, before);
  EXPECT_TRUE(fill_cmds::blend_into(s, Rect{5, 5, 5, 9}, {1, 0, 0, 1}, nullptr, {}));  // empty
  EXPECT_EQ(s, before);
}

// ---- clear_area ---------------------------------------------------------------------------

TEST(ClearAreaTest, ErasesOrFillsTheBackgroundThroughTheMask) {
  Document d = Document::create("d", 16, 16, ColorMode::Rgb, SampleType::U8);
  Layer top = Layer::raster("Layer 1", kRgba8);
  top.content.get<Surface>().fill_rect(Rect{0, 0, 16, 16}, Px{0, 1, 0, 1});
  // Named Background with both locks, but not the bottom layer: the rule looks at the layer.
  Layer bg = Layer::raster("Background", kRgba8);
  bg.content.get<Surface>().fill_rect(Rect{0, 0, 16, 16}, Px{0.5f, 0.5f, 0.5f, 1});
  bg.locks.transparency = bg.locks.position = true;
  Layer half = Layer::raster("Background", kRgba8);  // only one of the two locks
  half.content.get<Surface>().fill_rect(Rect{0, 0, 16, 16}, Px{0.5f, 0.5f, 0.5f, 1});
  half.locks.transparency = true;
  const LayerId top_id = top.id, bg_id = bg.id, half_id = half.id;
  d.layers = {std::move(top), std::move(bg), std::move(half)};
  Surface mask(kGray8);
  mask.write_pixel(2, 2, std::array<float, 1>{1.0f});
  mask.write_pixel(3, 2, std::array<float, 1>{0.5f});
  const Px white{1, 1, 1, 1};

  ASSERT_TRUE(edit_cmds::clear_area(d, bg_id, Rect{0, 0, 16, 16}, &mask, white));
  const Surface& b = *d.layer(bg_id)->surface();
  EXPECT_EQ(b.rgba(2, 2), white);
  expect_px(b.rgba(3, 2), {0.75f, 0.75f, 0.75f, 1}, 1.0f / 255.0f);
  expect_px(b.rgba(4, 2), {0.5f, 0.5f, 0.5f, 1}, 1.0f / 255.0f);

  ASSERT_TRUE(edit_cmds::clear_area(d, half_id, Rect{0, 0, 16, 16}, &mask, white));
  const Surface& h = *d.layer(half_id)->surface();
  EXPECT_EQ(h.rgba(2, 2)[3], 0.0f);
  EXPECT_NEAR(h.rgba(3, 2)[3], 0.5f, 1.0f / 255.0f);

  // Without a mask the whole area goes, and the emptied tiles with it.
  ASSERT_TRUE(edit_cmds::clear_area(d, top_id, Rect{0, 0, 16, 16}, nullptr, white));
  EXPECT_TRUE(d.layer(top_id)->surface()->tiles.empty());
}

TEST(ClearAreaTest, Refusals) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  Layer locked = Layer::raster("Locked", kRgba8);
  locked.locks.pixels = true;
  Layer group = Layer::create("G", LayerContent(LayerContent::Group{}));
  const LayerId locked_id = locked.id, group_id = group.id;
  d.layers = {std::move(locked), std::move(group)};
  const Rect area{0, 0, 4, 4};
  const Px white{1, 1, 1, 1};
  EXPECT_EQ(edit_cmds::clear_area(d, LayerId{987654321}, area, nullptr, white).error(),
            EngineError::no_such_layer(LayerId{987654321}));
  EXPECT_EQ(edit_cmds::clear_area(d, locked_id, area, nullptr, white).error().message(),
            "Could not complete your request because the layer \"Locked\" is locked");
  EXPECT_EQ(edit_cmds::clear_area(d, group_id, area, nullptr, white).error().message(),
            "not a pixel layer");
}

// ---- Edit › Stroke -------------------------------------------------------------------------

// The band an exact distance computation gives for a hard mask `in` over a w x h canvas
// (everything off the canvas unselected): outside pixels within e + 1 of a selected pixel,
// inside pixels nearer than c + 0.5 to an unselected one.
template <class In>
std::vector<bool> band_oracle(int w, int h, In in, int e, int c) {
  std::vector<bool> out(static_cast<std::size_t>(w * h));
  const int reach = e + c + 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double d_sel = 1e9, d_unsel = 1e9;
      for (int v = y - reach; v <= y + reach; ++v)
        for (int u = x - reach; u <= x + reach; ++u) {
          const bool sel = u >= 0 && v >= 0 && u < w && v < h && in(u, v);
          const double d = std::hypot(u - x, v - y);
          (sel ? d_sel : d_unsel) = std::min(sel ? d_sel : d_unsel, d);
        }
      out[static_cast<std::size_t>(y * w + x)] = d_sel < e + 1 && d_unsel < c + 0.5;
    }
  return out;
}

TEST(StrokeTest, TheBandMatchesExactDistances) {
  constexpr int kW = 24, kH = 20;
  const auto in_rect = [](int x, int y) { return x >= 6 && x < 16 && y >= 5 && y < 13; };
  const auto in_ring = [](int x, int y) { return x >= 2 && x < 22 && y >= 2 && y < 18 && !(x >= 9 && x < 13 && y >= 8 && y < 12); };
  const auto whole = [](int, int) { return true; };
  struct Case {
    const char* what;
    json::Value params;
    int shape;  // 0 the rectangle selected, 1 the ring of layer pixels (no selection), 2 all selected
    int e, c;
  };
  const Case cases[] = {
      {"width 4 centred: 2 out, 2 in", obj({{"width", 4}}), 0, 2, 2},
      {"width 3 centred: 1 out, 2 in", obj({{"width", 3}}), 0, 1, 2},
      {"width 2.2 is 3 pixels", obj({{"width", 2.2}, {"location", "inside"}}), 0, 0, 3},
      {"outside", obj({{"width", 5}, {"location", "outside"}}), 0, 5, 0},
      {"width 0 is 1 pixel", obj({{"width", 0}, {"location", "nowhere"}}), 0, 0, 1},
      {"a negative width is 1 pixel", obj({{"width", -7}, {"location", "inside"}}), 0, 0, 1},
      {"the layer's hole and its outer edge", obj({{"width", 2}}), 1, 1, 1},
      {"the whole canvas inside: its border", obj({{"width", 5}, {"location", "inside"}}), 2, 0, 5},
      {"the whole canvas outside: nothing", obj({{"width", 5}, {"location", "outside"}}), 2, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document d = Document::create("s", kW, kH, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("L", kRgba8);
    if (c.shape == 1) {
      std::vector<float> px;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const float a = in_ring(x, y) ? 1.0f : 0.0f;
          px.insert(px.end(), {0, 0, a, a});
        }
      l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, kW, kH}, px);
    }
    d.layers.push_back(std::move(l));
    Session s;
    s.add_document(std::move(d));
    if (c.shape == 0) ASSERT_TRUE(run(s, "select.rect", obj({{"x", 6}, {"y", 5}, {"width", 10}, {"height", 8}})));
    if (c.shape == 2) ASSERT_TRUE(run(s, "select.all", obj({})));
    json::Value params = c.params;
    params.if_object()->emplace("color", json::Value("#ff0000"));
    // A band wholly outside the canvas paints nothing and so records no step.
    if (c.shape == 2 && c.c == 0)
      edit_checks::unchanged_success(s, "edit.stroke", params);
    else
      edit_checks::edited(s, "edit.stroke", params, "Stroke");
    const Surface& out = *s.active_state()->doc->layers[0].surface();
    const auto want = c.shape == 1 ? band_oracle(kW, kH, in_ring, c.e, c.c)
                      : c.shape == 0 ? band_oracle(kW, kH, in_rect, c.e, c.c)
                                     : band_oracle(kW, kH, whole, c.e, c.c);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const Px p = out.rgba(x, y);
        const bool was = c.shape == 1 && in_ring(x, y);
        const Px expect = want[static_cast<std::size_t>(y * kW + x)] ? Px{1, 0, 0, 1} : was ? Px{0, 0, 1, 1} : Px{0, 0, 0, 0};
        wrong += p == expect ? 0 : 1;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(StrokeTest, SoftEdgesOpacityLocksAndRefusals) {
  const auto fresh = [](Session& s, bool locked) {
    Document d = Document::create("s", 24, 20, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("L", kRgba8);
    l.content.get<LayerContent::Raster>().fill_rect(Rect{0, 0, 24, 20}, std::array{1.0f, 1.0f, 1.0f, 0.5f});
    l.locks.transparency = locked;
    d.layers.push_back(std::move(l));
    d.layers.push_back(Layer::create("Invert", LayerContent(Adjustment(adjust::Invert{}))));
    s.add_document(std::move(d));
    EXPECT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
  };
  const auto at = [](const Session& s, int x, int y) { return s.active_state()->doc->layers[0].surface()->rgba(x, y); };
  {  // A feathered selection gives a soft band: partial coverage, no thresholding.
    Session s;
    fresh(s, false);
    ASSERT_TRUE(run(s, "select.rect", obj({{"x", 6}, {"y", 5}, {"width", 10}, {"height", 8}, {"feather", 2}})));
    edit_checks::edited(s, "edit.stroke", obj({{"width", 4}, {"color", arr({0, 0, 0})}}), "Stroke");
    int partial = 0;
    for (int x = 0; x < 24; ++x) partial += at(s, x, 9)[0] > 0.05f && at(s, x, 9)[0] < 0.95f ? 1 : 0;
    EXPECT_GE(partial, 4);
  }
  struct Case {
    json::Value params;
    bool locked;
    Px want;  // at (6, 9), on the band's edge inside the selection
  };
  const Case cases[] = {
      {obj({{"opacity", 250}}), false, {0, 0, 0, 1}},
      {obj({{"opacity", -5}}), false, {1, 1, 1, 0.5f}},
      {obj({{"preserveTransparency", true}}), false, {0, 0, 0, 0.5f}},
      {obj({}), true, {0, 0, 0, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write_compact(c.params));
    Session s;
    fresh(s, c.locked);
    ASSERT_TRUE(run(s, "select.rect", obj({{"x", 6}, {"y", 5}, {"width", 10}, {"height", 8}})));
    json::Value params = c.params;
    params.if_object()->emplace("color", json::Value("#000000"));
    // At opacity 0 the band changes no pixel and so records no step.
    if (c.params.find("opacity") && c.params.find("opacity")->if_number()->as_f64() < 0)
      edit_checks::unchanged_success(s, "edit.stroke", params);
    else
      edit_checks::edited(s, "edit.stroke", params, "Stroke");
    expect_px(at(s, 6, 9), c.want, 1.0f / 255 + 1e-6f);
  }
  Session s;
  fresh(s, false);
  const std::string bad = "invalid parameters for `edit.stroke`: ";
  EXPECT_EQ(edit_checks::refused(s, "edit.stroke", obj({{"mode", "Pass Through"}})), bad + "unknown blend mode `Pass Through`");
  EXPECT_EQ(edit_checks::refused(s, "edit.stroke", obj({{"mode", 3}})), bad + "mode must be a blend mode name, not 3");
  EXPECT_EQ(edit_checks::refused(s, "edit.stroke", obj({{"opacity", "50"}})),
            bad + "opacity must be a finite number from 0 to 100");
  EXPECT_EQ(edit_checks::refused(s, "edit.stroke", obj({{"preserveTransparency", 1}})),
            bad + "preserveTransparency must be true or false");
  EXPECT_EQ(edit_checks::refused(s, "edit.stroke", obj({{"layer", s.active_state()->doc->layers[1].id.value}})),
            "not a pixel layer");
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[1].id));
  EXPECT_EQ(edit_checks::refused(s, "edit.stroke", obj({})),
            "command `edit.stroke` is not available right now: active layer is an Adjustment layer, not a pixel layer");
}

}  // namespace fill_blend_test
}  // namespace brevanto
