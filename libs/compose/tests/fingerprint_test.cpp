// Layer identity fingerprints: equal layers fingerprint equally, every setting that
// shapes a layer's effects changes the fingerprint, and the blending settings of the
// layer itself do not.
#include "compose/core/fingerprint.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/siphash.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "raster/surface.hpp"

namespace brevanto::layer_identity {
namespace fingerprint_test {
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// Starts a fresh hasher on every call, so two results can be compared directly. layer_identity
// only appends to the hasher it is given and leaves finish to the caller, which lets the
// byte-by-byte tests below build the same sequence by hand.
std::uint64_t fp(const Layer& l) {
  siphash::Hasher13 h;
  layer_identity(l, h);
  return h.finish();
}

// Every call makes new tile blocks, so two painted() surfaces hold equal pixels yet fingerprint
// differently. A test that expects equality must copy one surface rather than call this twice.
// Tiles are 256 pixels wide, so the columns 10..299 cross from tile 0 into tile 1.
Surface painted(PixelFormat f = kRgba8) {
  Surface s(f);
  const std::array<float, 4> red{1.0f, 0.0f, 0.0f, 1.0f};
  s.fill_rect(Rect{10, 10, 300, 40}, red);  // two tiles: (0, 0) and (1, 0)
  return s;
}

// ---- surface_fp -------------------------------------------------------------------------

TEST(SurfaceFp, CopiesShareAndAWriteChangesOnlyTheWrittenCopy) {
  Surface a = painted();
  const std::uint64_t before = surface_fp(a);
  Surface b = a;  // shares every tile
  EXPECT_EQ(surface_fp(b), before);

  const std::array<float, 4> blue{0.0f, 0.0f, 1.0f, 1.0f};
  // Pixel (20, 20) lies in tile (0, 0), which b still shares with a. The write has to move b to a
  // block of its own: b's fingerprint changes because the block does, and a keeps the old block
  // and the old value.
  b.write_pixel(20, 20, blue);
  EXPECT_NE(surface_fp(b), before);
  EXPECT_EQ(surface_fp(a), before);

  // Writing a tile held by one surface alone keeps its block, and so its identity:
  // the fingerprint relies on shared tiles never being changed in place.
  Surface c = painted();
  const std::uint64_t c_before = surface_fp(c);
  Surface d = c;
  // Column 300 is column 44 of tile (1, 0). It lies just past the red area, whose last column is
  // 299, but inside a tile that is already stored, so this exercises the copying of a shared tile
  // and not the adding of a new one.
  d.write_pixel(300, 20, blue);  // copies tile (1, 0) of d only
  EXPECT_EQ(surface_fp(c), c_before);
  EXPECT_NE(surface_fp(d), c_before);
}

TEST(SurfaceFp, TilesCountByIdentityAndPositionNotByBytes) {
  // Equal bytes in different blocks are different tiles.
  EXPECT_NE(surface_fp(painted()), surface_fp(painted()));

  // One block stored at different positions.
  Surface base(kRgba8);
  const std::array<float, 4> grey{0.5f, 0.5f, 0.5f, 1.0f};
  const TileRef block = base.solid_tile(grey);
  std::vector<std::uint64_t> seen;
  // All five surfaces hold the same block, so only the coordinate can tell them apart. The pair
  // (1, 0) and (0, 1) would collide if x and y were mixed symmetrically, and the negative
  // coordinates would collide with the positive ones if the sign were lost.
  for (const TileCoord c : {TileCoord{0, 0}, TileCoord{1, 0}, TileCoord{0, 1}, TileCoord{-1, 0},
                            TileCoord{0, -1}}) {
    Surface s(kRgba8);
    s.put_tile(c, block);
    seen.push_back(surface_fp(s));
  }
  // Compares each unordered pair once: five values give ten comparisons, and the indices in the
  // message name the colliding positions.
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (std::size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << i << " " << j;

  // The same blocks at the same positions, inserted in another order.
  const TileRef other = base.solid_tile(grey);
  // The two blocks have equal bytes but separate identities, so x and y agree only because each
  // block sits at the same coordinate in both. The fingerprint must therefore not depend on the
  // order in which tiles were inserted or are walked.
  Surface x(kRgba8), y(kRgba8);
  x.put_tile({0, 0}, block);
  x.put_tile({3, 2}, other);
  y.put_tile({3, 2}, other);
  y.put_tile({0, 0}, block);
  EXPECT_EQ(surface_fp(x), surface_fp(y));
  // Leaves y with the tile at (0, 0) alone, so a stored tile counts by its presence, even one
  // whose bytes equal those of another tile.
  y.tiles.erase({3, 2});
  EXPECT_NE(surface_fp(x), surface_fp(y));
}

TEST(SurfaceFp, EmptySurfaceDependsOnlyOnFormatAndDefaultPixel) {
  // The empty surface's value written out byte by byte: mode and sample type as 8-byte
  // indices, the alpha flag, each default sample's float bits, then a tile sum of 0.
  const std::array<float, 4> def{0.25f, 0.5f, 0.75f, 1.0f};
  const Surface s = Surface::with_default(PixelFormat{ColorMode::Rgb, SampleType::F32, true}, def);
  siphash::Hasher13 h;
  // The numbers are written as literals on purpose of the check: if Rgb stopped being index 3 or
  // F32 index 2, the expected value here would no longer match, even though the surfaces
  // themselves looked the same.
  h.write_u64(3);  // Rgb
  h.write_u64(2);  // F32
  h.write_u8(1);
  // Hashes the bit pattern and not a rounded number, so 0.5f goes in as 0x3f000000 and any change
  // in the low bits shows. The samples follow in channel order with alpha last.
  for (float v : def) h.write_u32(std::bit_cast<std::uint32_t>(v));
  h.write_u64(0);
  EXPECT_EQ(surface_fp(s), h.finish());

  // Two empty surfaces made apart agree; a change of format or default pixel shows.
  EXPECT_EQ(surface_fp(Surface(kRgba8)), surface_fp(Surface(kRgba8)));
  // Each comparison below departs from this base in one respect: the alpha flag, the colour mode,
  // the sample type, then the default pixel. A failure thus points at the one input that was left
  // out of the hash.
  const std::uint64_t base = surface_fp(Surface(kRgba8));
  EXPECT_NE(surface_fp(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, false})), base);
  EXPECT_NE(surface_fp(Surface(PixelFormat{ColorMode::Lab, SampleType::U8, true})), base);
  EXPECT_NE(surface_fp(Surface(PixelFormat{ColorMode::Rgb, SampleType::U16, true})), base);
  const std::array<float, 4> white{1.0f, 1.0f, 1.0f, 1.0f};
  EXPECT_NE(surface_fp(Surface::with_default(kRgba8, white)), base);
}

TEST(SurfaceFp, ShortDefaultPixelIsReadSafely) {
  Surface s(kRgba8);
  s.default_.resize(1);  // malformed: four bytes expected
  // No particular value is asked for. The call has to return and give the same answer twice, which
  // would not be assured if bytes past the end of the one-byte vector went into the hash.
  const std::uint64_t v = surface_fp(s);
  EXPECT_EQ(v, surface_fp(s));
}

// ---- layer_identity -------------------------------------------------------------------

// A pixel layer with a mask, a vector mask and one effect.
Layer rich_layer() {
  // Fills in every optional part that the change table reaches into: the mask, the vector mask
  // with subpath 0 and knots 1 and 2, and effect 0. Dropping one of them would make table entries
  // dereference an empty optional or index past the end of a vector.
  Layer l = Layer::create("Layer 1", LayerContent(painted()));
  LayerMask m = LayerMask::reveal_all();
  const std::array<float, 1> half{0.5f};
  m.surface.fill_rect(Rect{0, 0, 64, 64}, half);
  l.mask = m;
  VectorMask vm;
  Subpath sp;
  sp.closed = true;
  // The three points of each knot coincide, so the outline is a triangle with straight sides. The
  // table moves one anchor from x = 50 to 51 and one handle from y = 0 to 3, so these starting
  // values must stay different from those.
  sp.knots = {Knot{{0, 0}, {0, 0}, {0, 0}, false}, Knot{{50, 0}, {50, 0}, {50, 0}, false},
              Knot{{50, 50}, {50, 50}, {50, 50}, false}};
  vm.path.subpaths.push_back(sp);
  l.vector_mask = vm;
  // A default-made Effect has to hold a DropShadow, because the "effect setting" entry fetches it
  // with std::get, which throws if the variant holds another alternative.
  l.effects->items.push_back(effects::Effect{});  // a drop shadow
  return l;
}

TEST(LayerIdentity, CopiesAgreeAndDuplicatesDiffer) {
  const Layer a = rich_layer();
  // A plain copy keeps the id and shares the tile blocks, which is why it agrees with the
  // original. duplicate() below takes a new id, and that alone is enough to separate the two.
  const Layer b = a;
  EXPECT_EQ(fp(a), fp(b));
  EXPECT_NE(fp(a.duplicate()), fp(a));  // a fresh id
  // The fingerprint goes on from what the hasher already holds.
  siphash::Hasher13 h;
  // The leading byte stands for anything a caller has hashed earlier. If layer_identity reset the
  // hasher, the 7 would be lost and this result would equal fp(a).
  h.write_u8(7);
  layer_identity(a, h);
  EXPECT_NE(h.finish(), fp(a));
}

// One row of a table test: a label for the failure message, an edit applied to a copy of the base
// layer, and whether that edit must move the fingerprint.
struct Change {
  const char* what;
  std::function<void(Layer&)> apply;
  bool changes;
};

TEST(LayerIdentity, EachFieldOfTheListChangesTheFingerprintAndNoOtherDoes) {
  // Some table entries capture these arrays by reference, so they must be declared before the
  // table and outlive its use.
  const std::array<float, 4> blue{0.0f, 0.0f, 1.0f, 1.0f};
  const std::array<float, 1> zero{0.0f};
  // Each row makes one edit, and a row marked true must set a value the base layer does not
  // already have. The bits 0x3f800001 are 1 + 2^-23, a step that would vanish if opacity were
  // rounded to a byte or compared with a tolerance before hashing.
  const std::vector<Change> table = {
      {"id", [](Layer& l) { l.id = LayerId::next(); }, true},
      {"fill opacity", [](Layer& l) { l.fill_opacity = 0.5f; }, true},
      {"fill opacity one ulp above 1", [](Layer& l) { l.fill_opacity = std::bit_cast<float>(0x3f800001u); }, true},
      {"pixel", [&](Layer& l) { std::get<Surface>(l.content.value).write_pixel(12, 12, blue); }, true},
      {"content kind", [](Layer& l) { l.content = LayerContent(LayerContent::Group{}); }, true},
      {"mask removed", [](Layer& l) { l.mask.reset(); }, true},
      {"mask pixel", [&](Layer& l) { l.mask->surface.write_pixel(1, 1, zero); }, true},
      {"mask enabled", [](Layer& l) { l.mask->enabled = false; }, true},
      {"mask density", [](Layer& l) { l.mask->density = 0.5f; }, true},
      {"mask feather", [](Layer& l) { l.mask->feather = 2.0f; }, true},
      {"vector mask removed", [](Layer& l) { l.vector_mask.reset(); }, true},
      {"vector mask knot", [](Layer& l) { l.vector_mask->path.subpaths[0].knots[1].anchor.x = 51; }, true},
      {"vector mask handle", [](Layer& l) { l.vector_mask->path.subpaths[0].knots[1].out_ctrl.y = 3; }, true},
      {"vector mask smooth", [](Layer& l) { l.vector_mask->path.subpaths[0].knots[2].smooth = true; }, true},
      {"vector mask closed", [](Layer& l) { l.vector_mask->path.subpaths[0].closed = false; }, true},
      {"vector mask op", [](Layer& l) { l.vector_mask->path.subpaths[0].op = PathOp::Subtract; }, true},
      {"vector mask rule", [](Layer& l) { l.vector_mask->path.fill_rule = FillRule::EvenOdd; }, true},
      {"vector mask inverted", [](Layer& l) { l.vector_mask->path.inverted = true; }, true},
      {"vector mask enabled", [](Layer& l) { l.vector_mask->enabled = false; }, true},
      {"vector mask linked", [](Layer& l) { l.vector_mask->linked = false; }, true},
      {"vector mask density", [](Layer& l) { l.vector_mask->density = 0.25f; }, true},
      {"vector mask feather", [](Layer& l) { l.vector_mask->feather = 1.5f; }, true},
      {"effects switch", [](Layer& l) { l.effects->enabled = false; }, true},
      {"effect added", [](Layer& l) { l.effects->items.push_back(effects::Effect{}); }, true},
      {"effect setting",
       [](Layer& l) {
         std::get<effects::DropShadow>(l.effects->items[0].value).settings().distance = 9.0f;
       },
       true},
      {"effects reference", [](Layer& l) { l.effects->reference = std::pair{1.0, 2.0}; }, true},
      // Not part of the layer's own fingerprint.
      {"opacity", [](Layer& l) { l.opacity = 0.3f; }, false},
      {"blend", [](Layer& l) { l.blend = BlendMode::Multiply; }, false},
      {"visible", [](Layer& l) { l.visible = false; }, false},
      {"clipped", [](Layer& l) { l.clipped = true; }, false},
      {"advanced", [](Layer& l) { l.advanced.knockout = advanced::Knockout::deep; }, false},
      {"name", [](Layer& l) { l.name = "Renamed"; }, false},
      {"label", [](Layer& l) { l.label = LabelColor::Red; }, false},
      {"mask linked", [](Layer& l) { l.mask->linked = false; }, false},
  };
  const Layer base = rich_layer();
  const std::uint64_t before = fp(base);
  for (const Change& c : table) {
    // A new copy for every row keeps the edits from piling up. The copy has the base's id and
    // tiles, so the row's own edit is the only thing that can move the result.
    Layer l = base;
    c.apply(l);
    if (c.changes)
      EXPECT_NE(fp(l), before) << c.what;
    else
      EXPECT_EQ(fp(l), before) << c.what;
  }
  // None of the changes touched the original, which shares its tiles with the copies.
  EXPECT_EQ(fp(base), before);
}

TEST(LayerIdentity, GroupsTakeTheirChildrensBlendingSettings) {
  Layer group = Layer::create("Group", LayerContent(LayerContent::Group{}));
  // Refers to the vector inside the group's content, so it stays valid while children are added
  // but not if group.content is assigned anew. The table relies on the order: index 0 is the rich
  // layer, index 1 the plain one.
  auto& children = std::get<LayerContent::Group>(group.content.value).children;
  children.push_back(rich_layer());
  children.push_back(Layer::create("Top", LayerContent(painted())));
  const std::uint64_t before = fp(group);

  const std::array<float, 4> blue{0.0f, 0.0f, 1.0f, 1.0f};
  // Opacity, blend, visibility and clipping are ignored on the layer handed to layer_identity but
  // count on its children. The last rows check the other side: the group's own settings and a
  // child's name must leave the value alone.
  const std::vector<Change> table = {
      {"child opacity", [](Layer& g) { std::get<LayerContent::Group>(g.content.value).children[0].opacity = 0.5f; }, true},
      {"child visible", [](Layer& g) { std::get<LayerContent::Group>(g.content.value).children[1].visible = false; }, true},
      {"child clipped", [](Layer& g) { std::get<LayerContent::Group>(g.content.value).children[1].clipped = true; }, true},
      {"child blend", [](Layer& g) { std::get<LayerContent::Group>(g.content.value).children[0].blend = BlendMode::Screen; }, true},
      {"child fill opacity", [](Layer& g) { std::get<LayerContent::Group>(g.content.value).children[0].fill_opacity = 0.1f; }, true},
      {"child pixel",
       [&](Layer& g) {
         std::get<Surface>(std::get<LayerContent::Group>(g.content.value).children[1].content.value)
             .write_pixel(11, 11, blue);
       },
       true},
      {"child order",
       [](Layer& g) {
         auto& c = std::get<LayerContent::Group>(g.content.value).children;
         // Child order matters, unlike the order in which tiles are inserted into a surface: the
         // same two layers stacked the other way round must give another value.
         std::swap(c[0], c[1]);
       },
       true},
      {"child removed", [](Layer& g) { std::get<LayerContent::Group>(g.content.value).children.pop_back(); }, true},
      {"artboard",
       [](Layer& g) {
         std::get<LayerContent::Group>(g.content.value).artboard = comps::Artboard{Rect{0, 0, 100, 100}, {}, "A4"};
       },
       true},
      {"group opacity", [](Layer& g) { g.opacity = 0.5f; }, false},
      {"group blend", [](Layer& g) { g.blend = BlendMode::Normal; }, false},
      {"group expanded", [](Layer& g) { std::get<LayerContent::Group>(g.content.value).expanded = true; }, false},
      {"child name", [](Layer& g) { std::get<LayerContent::Group>(g.content.value).children[0].name = "x"; }, false},
  };
  for (const Change& c : table) {
    Layer l = group;
    c.apply(l);
    if (c.changes)
      EXPECT_NE(fp(l), before) << c.what;
    else
      EXPECT_EQ(fp(l), before) << c.what;
  }
}

TEST(LayerIdentity, ArtboardSettingsEachCount) {
  Layer group = Layer::create("Artboard", LayerContent(LayerContent::Group{}));
  auto& g = std::get<LayerContent::Group>(group.content.value);
  g.artboard = comps::Artboard{Rect{0, 0, 100, 100}, {}, "A4"};
  const std::uint64_t before = fp(group);
  // Each setting is tried on its own: l is set back to group before every edit, so every
  // comparison is against the same starting artboard.
  Layer l = group;
  std::get<LayerContent::Group>(l.content.value).artboard->rect.x1 = 101;
  EXPECT_NE(fp(l), before);
  l = group;
  std::get<LayerContent::Group>(l.content.value).artboard->background.value =
      comps::ArtboardBackground::Black{};
  EXPECT_NE(fp(l), before);
  l = group;
  // This is opaque black given as a colour. It is compared only with the default background, so
  // the test makes no statement on whether it must differ from the Black alternative set just
  // before.
  std::get<LayerContent::Group>(l.content.value).artboard->background.value =
      Color{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  EXPECT_NE(fp(l), before);
  l = group;
  std::get<LayerContent::Group>(l.content.value).artboard->preset = "A5";
  EXPECT_NE(fp(l), before);
}

TEST(LayerIdentity, AdjustmentSettingsCount) {
  Layer a = Layer::create("Posterize", LayerContent(Adjustment(adjust::Posterize{4})));
  Layer b = a;
  EXPECT_EQ(fp(a), fp(b));
  // b was copied from a and keeps its id, so the difference can come only from the adjustment:
  // first another level count of the same kind, 5 against 4, then another kind altogether.
  b.content = LayerContent(Adjustment(adjust::Posterize{5}));
  EXPECT_NE(fp(a), fp(b));
  b.content = LayerContent(Adjustment(adjust::Invert{}));
  EXPECT_NE(fp(a), fp(b));
}

TEST(LayerIdentity, FillLayersCountTheirCacheOnlyWhenItFitsTheFill) {
  const Fill red = Fill::Solid{Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}};
  const Fill green = Fill::Solid{Color{ColorMode::Rgb, {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f}};
  Layer plain = Layer::create("Fill", LayerContent(red));
  const std::uint64_t no_cache = fp(plain);

  Layer other_colour = plain;
  other_colour.content = LayerContent(green);
  EXPECT_NE(fp(other_colour), no_cache);

  // A cache made for another fill is not counted.
  Layer stale = plain;
  // FillCache stores the fill it was drawn for beside its surface. Here that is green while the
  // layer is red, so the result must be exactly the one without a cache and not merely differ from
  // a matching one.
  stale.fill_cache = FillCache{green, painted()};
  EXPECT_EQ(fp(stale), no_cache);

  // A cache of this fill is, by its tiles.
  Layer cached = plain;
  cached.fill_cache = FillCache{red, painted()};
  const std::uint64_t with_cache = fp(cached);
  EXPECT_NE(with_cache, no_cache);
  Layer rewritten = cached;
  const std::array<float, 4> blue{0.0f, 0.0f, 1.0f, 1.0f};
  // The copy shares its cache tiles with cached, so this write must go to a block of its own. The
  // last expectation shows that cached still has its old tiles and value.
  rewritten.fill_cache->surface.write_pixel(15, 15, blue);
  EXPECT_NE(fp(rewritten), with_cache);
  EXPECT_EQ(fp(cached), with_cache);
}

TEST(LayerIdentity, CachedRendersOfTextShapeAndSmartLayers) {
  // Runs the same checks for three kinds of layer. set_cache is a generic parameter because each
  // kind keeps its rendered surface in a different content type, and the lambdas that reach it
  // have different types too.
  auto check = [](Layer layer, auto set_cache) {
    const std::uint64_t none = fp(layer);
    Layer empty = layer;
    set_cache(empty, Surface(kRgba8));
    const std::uint64_t empty_fp = fp(empty);
    EXPECT_NE(empty_fp, none);  // 0 versus the empty surface's value

    // The content entry is exactly 0 without a render and surface_fp with one.
    auto expected = [&](std::uint64_t content) {
      siphash::Hasher13 h;
      h.write_u64(layer.id.value);
      h.write_u32(std::bit_cast<std::uint32_t>(layer.fill_opacity));
      h.write_u64(content);
      h.write_text(to_string(*layer.effects));
      h.write_u8(0xFE);
      return h.finish();
    };
    EXPECT_EQ(none, expected(0));
    // A separately made empty surface can serve as the oracle, because with no tiles its value
    // rests on format and default pixel alone.
    EXPECT_EQ(empty_fp, expected(surface_fp(Surface(kRgba8))));

    Layer drawn = layer;
    set_cache(drawn, painted());
    EXPECT_NE(fp(drawn), empty_fp);
    EXPECT_NE(fp(drawn), none);
  };
  check(Layer::create("Text", LayerContent(TextLayer{})),
        [](Layer& l, Surface s) { l.content.get<LayerContent::Text>().cache = std::move(s); });
  check(Layer::create("Shape", LayerContent(ShapeLayer{})),
        [](Layer& l, Surface s) { l.content.get<LayerContent::Shape>().cache = std::move(s); });
  check(Layer::create("Smart", LayerContent(SmartObject{})),
        [](Layer& l, Surface s) { l.content.get<LayerContent::Smart>().cache = std::move(s); });
}

TEST(LayerIdentity, RasterLayerWritesItsSurfaceValueAndTheTerminator) {
  // The whole byte sequence of a plain pixel layer with no masks.
  const Layer l = Layer::create("Pixels", LayerContent(painted()));
  siphash::Hasher13 h;
  h.write_u64(l.id.value);
  h.write_u32(std::bit_cast<std::uint32_t>(l.fill_opacity));
  // Takes the surface from the layer itself. A second painted() would have other blocks and so
  // another value, although its pixels are the same.
  h.write_u64(surface_fp(std::get<Surface>(l.content.value)));
  // Spelled out as a literal, so a change in the wording of to_string for effects, which would
  // alter layer fingerprints, fails here. The cached-render test calls to_string itself and would
  // follow such a change unnoticed.
  h.write_text("Effects { enabled: true, items: [], psd_raw: None, reference: None }");
  h.write_u8(0xFE);
  EXPECT_EQ(fp(l), h.finish());
}

}  // namespace
}  // namespace brevanto::layer_identity
