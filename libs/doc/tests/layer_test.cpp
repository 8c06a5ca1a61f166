/*
 * Checks the value semantics of Layer: what its constructors set, which surface it exposes for
 * each content kind, what a copy shares with its source, and what counts in equality. Small
 * builders make the sample layers: painted gives a surface with one stored tile, and the other
 * builders wrap such surfaces in layers. Sharing is shown by comparing tile identities or object
 * addresses, and separation by writing to a copy and then looking at the source again.
 * Layer::create takes a new id each time, so tests that compare separately built layers first put
 * the source's id in. ShapeLayer and VideoData equality is tested directly at the end.
 */
#include "doc/model/layer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {
namespace layer_test {
const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A surface holding one stored tile at the origin.
Surface painted(float v = 1.0f) {
  Surface s(kRgba8);
  // The four values are red, green, blue and alpha, so painted() gives opaque white and
  // painted(0.5f) an opaque grey. The 4 by 4 square lies inside the tile at the origin, so a
  // single tile is stored.
  s.fill_rect(Rect{0, 0, 4, 4}, std::vector<float>{v, v, v, 1.0f});
  return s;
}

// Equal results for two surfaces mean that they hold the same tile block, not just equal bytes.
// The surface must store at least one tile, because begin() of an empty container can't be
// dereferenced.
std::uintptr_t first_tile(const Surface& s) { return s.tiles.begin()->second.identity(); }

// ---- Constructors -----------------------------------------------------------------------

TEST(LayerTest, CreateSetsEveryDefault) {
  const Layer l = Layer::create("Layer 1", LayerContent(Adjustment{}));
  // The exact id depends on how many layers were created before this one, so the test asks only
  // that it is not zero.
  EXPECT_NE(l.id.value, 0u);
  EXPECT_EQ(l.name, "Layer 1");
  EXPECT_TRUE(l.visible);
  EXPECT_EQ(l.locks, Locks{});
  EXPECT_FALSE(l.locks.transparency || l.locks.pixels || l.locks.position ||
               l.locks.artboard || l.locks.all);
  EXPECT_EQ(l.blend, BlendMode::Normal);
  EXPECT_EQ(l.opacity, 1.0f);
  EXPECT_EQ(l.fill_opacity, 1.0f);
  EXPECT_FALSE(l.clipped);
  EXPECT_FALSE(l.mask.has_value());
  EXPECT_FALSE(l.vector_mask.has_value());
  EXPECT_TRUE(l.effects->enabled);
  EXPECT_TRUE(l.effects->items.empty());
  EXPECT_EQ(l.effects->psd_raw, nullptr);
  EXPECT_FALSE(l.effects->reference.has_value());
  // The printed form pins the order and spelling of the fields as well as their values.
  EXPECT_EQ(to_string(*l.effects), "Effects { enabled: true, items: [], psd_raw: None, reference: None }");
  EXPECT_EQ(l.label, LabelColor::None);
  EXPECT_EQ(l.content.kind(), LayerContent::Kind::Adjustment);
  EXPECT_TRUE(l.psd_blocks.empty());
  EXPECT_FALSE(l.psd_id.has_value());
  EXPECT_FALSE(l.fill_cache.has_value());
  EXPECT_FALSE(l.link_group.has_value());
  EXPECT_EQ(l.excluded_channels, 0u);
  EXPECT_TRUE(l.blend_if.ranges.empty());
  EXPECT_EQ(l.advanced.knockout, advanced::Knockout::none);
  EXPECT_FALSE(l.advanced.blendInterior);
  // blendClipped and transparencyShapes start as true while the other flags checked here start as
  // false, so clearing the whole record to zero would not give the right defaults.
  EXPECT_TRUE(l.advanced.blendClipped);
  EXPECT_TRUE(l.advanced.transparencyShapes);
  EXPECT_FALSE(l.advanced.layerMaskHidesEffects);
  EXPECT_FALSE(l.advanced.vectorMaskHidesEffects);
  EXPECT_FALSE(l.video.has_value());
}

TEST(LayerTest, RasterHasEmptySurfaceWithZeroDefaultPixel) {
  struct Case {
    PixelFormat format;
    std::size_t bytes;
  };
  // The byte count is channels times sample size, with alpha as one more channel. CMYK with alpha
  // has 5 channels, so 5 * 4 = 20 bytes as floats and 5 * 2 = 10 as 16-bit samples. Indexed counts
  // as three channels here, and Duotone with alpha as two, giving 2 * 4 = 8.
  const Case cases[] = {
      {{ColorMode::Rgb, SampleType::U8, true}, 4},
      {{ColorMode::Cmyk, SampleType::F32, true}, 20},
      {{ColorMode::Cmyk, SampleType::U16, true}, 10},
      {{ColorMode::Grayscale, SampleType::U16, false}, 2},
      {{ColorMode::Indexed, SampleType::U8, false}, 3},
      {{ColorMode::Duotone, SampleType::F32, true}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.format));
    const Layer l = Layer::raster("Layer 1", c.format);
    EXPECT_EQ(l.name, "Layer 1");
    ASSERT_EQ(l.content.kind(), LayerContent::Kind::Raster);
    const Surface* s = l.surface();
    // Ends the test when surface() gives null, since the checks below read through the pointer.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->format, c.format);
    // Comparing whole vectors checks the length of the default pixel together with its zero bytes.
    EXPECT_EQ(s->default_, std::vector<std::uint8_t>(c.bytes, 0));
    EXPECT_TRUE(s->tiles.empty());
  }
}

// ---- The seven kinds ----------------------------------------------------------------------

// One layer of each kind, with a rendered cache where the kind has one.
LayerList one_of_each_kind(bool with_caches) {
  // The layers are added in the order of the Kind enumerators. KindsNamesAndOwnSurface uses the
  // list position as the expected kind, and CopySharesTilesAndKeepsIds relies on the raster layer
  // being first.
  LayerList out;
  out.push_back(Layer::create("raster", painted()));
  LayerContent::Group g;
  g.children.push_back(Layer::create("child", painted(0.5f)));
  g.artboard = comps::Artboard{Rect{0, 0, 100, 100}, {}, "Custom"};
  out.push_back(Layer::create("group", std::move(g)));
  out.push_back(Layer::create("adjustment", Adjustment{}));
  Layer fill = Layer::create("fill", Fill{Fill::Solid{Color{}}});
  // This cache sits beside the content in the layer itself, unlike the text, shape and smart
  // caches, which are part of the content record. surface() does not return it.
  if (with_caches) fill.fill_cache = FillCache{Fill{}, painted()};
  out.push_back(std::move(fill));
  TextLayer text;
  ShapeLayer shape;
  SmartObject smart;
  // The caches have to be set before the records are moved into their layers below, because
  // afterwards these locals are moved-from objects.
  if (with_caches) {
    text.cache = painted();
    shape.cache = painted();
    smart.cache = painted();
  }
  out.push_back(Layer::create("text", std::move(text)));
  out.push_back(Layer::create("shape", std::move(shape)));
  out.push_back(Layer::create("smart", std::move(smart)));
  return out;
}

TEST(LayerKindTest, KindsNamesAndOwnSurface) {
  const std::vector<std::string> names{"raster", "group", "adjustment", "fill",
                                       "text",   "shape", "smart"};
  // Both runs are needed: without caches the text, shape and smart layers must give a null
  // surface, and with them the address of the cache.
  for (bool with_caches : {false, true}) {
    const auto layers = one_of_each_kind(with_caches);
    ASSERT_EQ(layers.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
      SCOPED_TRACE(names[i] + (with_caches ? " cached" : ""));
      const Layer& l = layers[i];
      // Ties the enumerator values to the list order, from Raster at 0 to Smart at 6. Reordering
      // the enum breaks this check.
      EXPECT_EQ(static_cast<std::size_t>(l.content.kind()), i);
      EXPECT_EQ(kind_name(l.content.kind()), names[i]);
      const Surface* s = l.surface();
      switch (l.content.kind()) {
        case LayerContent::Kind::Raster:
          // Comparing addresses shows that surface() hands out the layer's own surface and not a
          // copy of it.
          EXPECT_EQ(s, &std::get<LayerContent::Raster>(l.content.value));
          break;
        case LayerContent::Kind::Text:
          EXPECT_EQ(s, with_caches ? &*l.content.get<TextLayer>().cache : nullptr);
          break;
        case LayerContent::Kind::Shape:
          EXPECT_EQ(s, with_caches ? &*l.content.get<ShapeLayer>().cache : nullptr);
          break;
        case LayerContent::Kind::Smart:
          EXPECT_EQ(s, with_caches ? &*l.content.get<SmartObject>().cache : nullptr);
          break;
        default:  // group, adjustment, fill (even with a fill cache)
          EXPECT_EQ(s, nullptr);
      }
    }
  }
}

TEST(LayerKindTest, CopySharesTilesAndKeepsIds) {
  auto layers = one_of_each_kind(true);
  layers[0].mask = LayerMask::reveal_all();
  // A mask from reveal_all stores no tiles, so one pixel is painted to give first_tile something
  // to read.
  layers[0].mask->surface.fill_rect(Rect{0, 0, 1, 1}, std::vector<float>{0.0f});
  // Both the frames and the original frames are filled in, each with a stored tile, so that both
  // lists can be followed into the copy.
  layers[0].video = video::VideoData{{painted()}, std::vector<Surface>{painted()}, {}, 25.0f, true};
  for (const Layer& src : layers) {
    SCOPED_TRACE(src.name);
    const Layer copy = src;  // NOLINT: the copy is the point
    EXPECT_EQ(copy, src);
    // A plain copy is the same layer and keeps its id; duplicate() is the call that hands out new
    // ones.
    EXPECT_EQ(copy.id, src.id);
    // surface() is null for the group, adjustment and fill layers, so they skip this check. The
    // fill cache and the group's child are compared separately below.
    if (const Surface* s = src.surface()) {
      EXPECT_EQ(first_tile(*copy.surface()), first_tile(*s));
    }
    if (src.fill_cache) {
      EXPECT_EQ(first_tile(copy.fill_cache->surface), first_tile(src.fill_cache->surface));
    }
    if (src.mask) {
      EXPECT_EQ(first_tile(copy.mask->surface), first_tile(src.mask->surface));
    }
    if (src.video) {
      EXPECT_EQ(first_tile(copy.video->frames[0]), first_tile(src.video->frames[0]));
      EXPECT_EQ(first_tile((*copy.video->original_frames)[0]),
                first_tile((*src.video->original_frames)[0]));
    }
    if (const auto* g = std::get_if<LayerContent::Group>(&src.content.value)) {
      const auto& cg = std::get<LayerContent::Group>(copy.content.value);
      EXPECT_EQ(cg.children[0].id, g->children[0].id);
      EXPECT_EQ(first_tile(*cg.children[0].surface()), first_tile(*g->children[0].surface()));
    }
  }
}

TEST(LayerKindTest, WriteToCopiedLayerLeavesSourceUnchanged) {
  const Layer src = Layer::create("raster", painted(1.0f));
  Layer copy = src;
  auto& s = std::get<LayerContent::Raster>(copy.content.value);
  // Pixel (1, 1) lies in the tile that copy still shares with src, so write_pixel has to give copy
  // its own block before it changes a byte.
  s.write_pixel(1, 1, std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_NE(first_tile(s), first_tile(*src.surface()));
  // The rectangle from (1, 1) to (2, 2) covers just the pixel written in the copy. In the source
  // it is still opaque white, so its four bytes read 255.
  EXPECT_EQ(src.surface()->to_interleaved(Rect{1, 1, 2, 2}),
            (std::vector<std::uint8_t>{255, 255, 255, 255}));
  EXPECT_NE(copy, src);
}

// A text layer holding every part that sits behind a shared holder.
Layer held_parts_layer() {
  // Each call builds equal parts but takes a new id, so two results compare equal only after their
  // ids are matched.
  TextLayer text;
  text.text = "held";
  Layer l = Layer::create("held", std::move(text));
  l.mask = LayerMask::reveal_all();
  l.vector_mask = VectorMask{};
  l.effects->reference = std::pair{1.0, 2.0};
  l.fill_cache = FillCache{Fill{}, painted()};
  l.video = video::VideoData{{painted()}, std::nullopt, {}, 30.0f, false};
  return l;
}

// Parts are compared by address before the write and by value after it. The address checks are
// needed because a copy that cloned its parts at once would also leave the source unchanged.
TEST(LayerKindTest, CopySharesHeldPartsAndAWriteThroughItCopiesThemFirst) {
  struct Write {
    const char* what;
    std::function<void(Layer&)> apply;
  };
  // Each entry writes to one held part through non-const access. The text record is reached
  // through get, get_if and visit, because each of these must separate a shared record before it
  // hands out something writable.
  const std::vector<Write> writes{
      {"mask", [](Layer& l) { l.mask->density = 0.5f; }},
      {"vector mask", [](Layer& l) { l.vector_mask->feather = 2.0f; }},
      {"effects", [](Layer& l) { l.effects->enabled = false; }},
      {"fill cache", [](Layer& l) { l.fill_cache->surface = Surface{}; }},
      {"video", [](Layer& l) { l.video->fps = 12.0f; }},
      {"content record", [](Layer& l) { l.content.get<TextLayer>().text = "changed"; }},
      {"content record through get_if",
       [](Layer& l) { l.content.get_if<LayerContent::Text>()->size_pt = 30.0f; }},
      {"content record through visit", [](Layer& l) {
         // The visitor has to compile for each content type, so the constexpr test limits the
         // write to TextLayer. It also requires visit to pass the record itself and not its
         // holder; otherwise nothing would be written and the inequality check below would fail.
         l.content.visit([](auto& c) {
           if constexpr (std::is_same_v<std::remove_cvref_t<decltype(c)>, TextLayer>)
             c.cache = painted();
         });
       }},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.what);
    // Source and copy are built again for each entry, so an earlier write can't already have
    // separated their parts.
    const Layer src = held_parts_layer();
    Layer copy = src;
    const Layer& read = copy;  // reads through a const path never copy
    EXPECT_EQ(&*read.mask, &*src.mask);
    EXPECT_EQ(&*read.vector_mask, &*src.vector_mask);
    EXPECT_EQ(&*read.effects, &*src.effects);
    EXPECT_EQ(&*read.fill_cache, &*src.fill_cache);
    EXPECT_EQ(&*read.video, &*src.video);
    EXPECT_EQ(&read.content.get<TextLayer>(), &src.content.get<TextLayer>());

    w.apply(copy);
    // Proves that the write took effect. Without this, an entry that changed nothing would still
    // pass the check on the source.
    EXPECT_NE(copy, src);
    // The source still holds what a layer built afresh holds.
    Layer expected = held_parts_layer();
    // held_parts_layer gave this layer an id of its own, which would make the comparison fail even
    // with equal contents.
    expected.id = src.id;
    EXPECT_EQ(src, expected);
  }
}

// ---- Fresh identifiers ----------------------------------------------------------------------

TEST(DuplicateTest, GroupGetsFreshIdsInWalkOrder) {
  LayerContent::Group g;
  g.children.push_back(Layer::create("A", painted()));
  g.children.push_back(Layer::create("B", Adjustment{}));
  g.children[0].link_group = 7;
  // psd_id and link_group are both set on this child because duplicate treats them differently:
  // the link group is kept and the psd_id is dropped.
  g.children[0].psd_id = 11;
  g.children[0].psd_blocks.push_back({{'l', 's', 'c', 't'}, make_shared_bytes({1, 2})});
  Layer src = Layer::create("Group", std::move(g));
  src.psd_id = 10;

  const Layer dup = src.duplicate();
  const auto& sc = std::get<LayerContent::Group>(src.content.value).children;
  const auto& dc = std::get<LayerContent::Group>(dup.content.value).children;
  ASSERT_EQ(dc.size(), 2u);
  // Taken in the order group, first child, second child, all newer than the source's.
  EXPECT_GT(dup.id.value, sc[1].id.value);
  // Ids are consecutive along the walk: if the duplicated group took 20, A takes 21 and B takes
  // 22. Anything else taking an id in the middle of the walk would break this.
  EXPECT_EQ(dc[0].id.value, dup.id.value + 1);
  EXPECT_EQ(dc[1].id.value, dup.id.value + 2);
  EXPECT_FALSE(dup.psd_id.has_value());
  EXPECT_FALSE(dc[0].psd_id.has_value());
  // Everything else stays, retained blocks shared.
  EXPECT_EQ(dc[0].name, "A");
  EXPECT_EQ(dc[1].name, "B");
  EXPECT_EQ(dc[0].link_group, std::optional<std::uint64_t>{7});
  EXPECT_EQ(dc[0].content, sc[0].content);
  // Compares the data pointers, so equal bytes in a separate block would not pass.
  EXPECT_EQ(dc[0].psd_blocks[0].data.get(), sc[0].psd_blocks[0].data.get());
  EXPECT_EQ(first_tile(*dc[0].surface()), first_tile(*sc[0].surface()));
  // The source is untouched and the duplicate is a different layer.
  EXPECT_EQ(src.psd_id, std::optional<std::uint32_t>{10});
  EXPECT_NE(dup, src);
  // Putting the source's ids back into a copy of the duplicate and comparing whole layers also
  // catches a changed field that the checks above don't name.
  Layer dup_with_src_ids = dup;
  dup_with_src_ids.id = src.id;
  dup_with_src_ids.psd_id = src.psd_id;
  auto& fix = std::get<LayerContent::Group>(dup_with_src_ids.content.value).children;
  fix[0].id = sc[0].id;
  fix[0].psd_id = sc[0].psd_id;
  // B never had a psd_id, so its id is the only thing to restore.
  fix[1].id = sc[1].id;
  EXPECT_EQ(dup_with_src_ids, src);  // only the ids and psd_ids differed
}

TEST(DuplicateTest, ReassignIdsFollowsWalkOrderThroughNestedGroups) {
  // Root{ A, Inner{ B, C }, D }: walk order Root, A, Inner, B, C, D.
  LayerContent::Group inner;
  inner.children.push_back(Layer::create("B", Adjustment{}));
  inner.children.push_back(Layer::create("C", Adjustment{}));
  LayerContent::Group root;
  root.children.push_back(Layer::create("A", Adjustment{}));
  root.children.push_back(Layer::create("Inner", std::move(inner)));
  root.children.push_back(Layer::create("D", Adjustment{}));
  // The layers were created in the order B, C, A, Inner, D, Root, so ids left over from creation
  // would not match the walk order expected below.
  Layer l = Layer::create("Root", std::move(root));

  l.reassign_ids();
  std::vector<std::pair<std::string, std::uint64_t>> seen;
  // The lambda calls itself through the std::function variable, which it captures by reference. It
  // records a group before its children, the order that reassign_ids must follow.
  std::function<void(const Layer&)> walk = [&](const Layer& x) {
    seen.emplace_back(x.name, x.id.value);
    if (const auto* g = std::get_if<LayerContent::Group>(&x.content.value))
      for (const Layer& c : g->children) walk(c);
  };
  walk(l);
  const std::vector<std::string> order{"Root", "A", "Inner", "B", "C", "D"};
  ASSERT_EQ(seen.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(seen[i].first, order[i]);
    // Each id is the root's id plus the position in the walk: if Root gets 40, Inner at position 2
    // has 42 and D at position 5 has 45.
    EXPECT_EQ(seen[i].second, seen[0].second + i);
  }
}

// ---- Equality -----------------------------------------------------------------------------

Layer base_layer() {
  // The mask, one psd block and the video are present because entries in EveryFieldCounts modify
  // them in place. The vector mask, fill cache, psd_id and link group stay empty so that setting
  // them is a change.
  Layer l = Layer::create("Base", painted());
  l.mask = LayerMask::reveal_all();
  l.psd_blocks.push_back({{'l', 'u', 'n', 'i'}, make_shared_bytes({1, 2, 3})});
  l.video = video::VideoData{{painted()}, std::nullopt, {}, 30.0f, false};
  return l;
}

TEST(LayerEqualityTest, EveryFieldCounts) {
  struct Change {
    const char* what;
    std::function<void(Layer&)> apply;
  };
  // Absent and empty states count as different, as with a psd block without data or an empty list
  // of original frames where the base has no list. The fill cache entry shows that this field
  // counts even on a raster layer.
  const std::vector<Change> changes{
      {"id", [](Layer& l) { l.id.value += 1; }},
      {"name", [](Layer& l) { l.name = "Other"; }},
      {"visible", [](Layer& l) { l.visible = false; }},
      {"locks", [](Layer& l) { l.locks.artboard = true; }},
      {"blend", [](Layer& l) { l.blend = BlendMode::Multiply; }},
      {"opacity", [](Layer& l) { l.opacity = 0.5f; }},
      {"fill_opacity", [](Layer& l) { l.fill_opacity = 0.5f; }},
      {"clipped", [](Layer& l) { l.clipped = true; }},
      {"mask absent", [](Layer& l) { l.mask.reset(); }},
      {"mask density", [](Layer& l) { l.mask->density = 0.5f; }},
      {"vector_mask", [](Layer& l) { l.vector_mask = VectorMask{}; }},
      {"effects", [](Layer& l) { l.effects->enabled = false; }},
      {"effects reference", [](Layer& l) { l.effects->reference = std::pair{0.0, 0.0}; }},
      {"label", [](Layer& l) { l.label = LabelColor::Red; }},
      {"content kind", [](Layer& l) { l.content = Adjustment{}; }},
      {"content pixels",
       [](Layer& l) {
         std::get<LayerContent::Raster>(l.content.value)
             .write_pixel(0, 0, std::vector<float>{0, 0, 0, 0});
       }},
      {"content stored default tile",
       [](Layer& l) {
         // Storing a tile at tile position (5, 5) leaves the visible pixels as they were, yet the
         // surfaces differ because equality looks at the stored tiles.
         std::get<LayerContent::Raster>(l.content.value).tile_mut(5, 5);
       }},
      {"psd block key", [](Layer& l) { l.psd_blocks[0].key[0] = 'x'; }},
      {"psd block bytes", [](Layer& l) { l.psd_blocks[0].data = make_shared_bytes({1, 2}); }},
      {"psd block absent", [](Layer& l) { l.psd_blocks[0].data = nullptr; }},
      {"psd blocks count", [](Layer& l) { l.psd_blocks.clear(); }},
      {"psd_id", [](Layer& l) { l.psd_id = 3; }},
      {"fill_cache", [](Layer& l) { l.fill_cache = FillCache{Fill{}, Surface{}}; }},
      {"link_group", [](Layer& l) { l.link_group = 1; }},
      {"excluded_channels", [](Layer& l) { l.excluded_channels = 2; }},
      {"blend_if", [](Layer& l) { l.blend_if.ranges.push_back({}); }},
      {"advanced", [](Layer& l) { l.advanced.knockout = advanced::Knockout::deep; }},
      {"video absent", [](Layer& l) { l.video.reset(); }},
      {"video frame count", [](Layer& l) { l.video->frames.push_back(Surface{}); }},
      {"video originals empty vs absent",
       [](Layer& l) { l.video->original_frames = std::vector<Surface>{}; }},
      {"video source",
       [](Layer& l) { l.video->source.source = video::VideoSource::File{"a.mov"}; }},
      {"video fps", [](Layer& l) { l.video->fps = 24.0f; }},
      {"video show_altered", [](Layer& l) { l.video->show_altered = true; }},
  };
  const Layer base = base_layer();
  // If a plain copy were already unequal to the base, the inequality checks in the loop would pass
  // without proving anything.
  ASSERT_EQ(base, Layer(base));
  for (const Change& c : changes) {
    Layer changed = base;
    c.apply(changed);
    // Both directions are checked, because a comparison that looked at the optional parts of just
    // one operand could give different answers.
    EXPECT_FALSE(changed == base) << c.what;
    EXPECT_FALSE(base == changed) << c.what;
  }
}

TEST(LayerEqualityTest, ThingsThatCompareEqual) {
  const Layer base = base_layer();
  struct Change {
    const char* what;
    std::function<void(Layer&)> apply;
  };
  // Retained blocks compare by their bytes and not by address. Video frames compare by count, so a
  // repainted frame leaves the layers equal.
  const std::vector<Change> same{
      {"same psd bytes in another block",
       [](Layer& l) { l.psd_blocks[0].data = make_shared_bytes({1, 2, 3}); }},
      {"video frames with other pixels",
       [](Layer& l) { l.video->frames[0] = painted(0.25f); }},
  };
  for (const Change& c : same) {
    Layer changed = base;
    c.apply(changed);
    EXPECT_TRUE(changed == base) << c.what;
  }
  Layer pos = base, neg = base;
  pos.opacity = 0.0f;
  // IEEE comparison makes -0 equal to +0 although their bits differ, so a bytewise comparison of
  // layers would fail here.
  neg.opacity = -0.0f;
  EXPECT_EQ(pos, neg);
}

TEST(LayerEqualityTest, NanIsUnequalEvenToItself) {
  Layer l = base_layer();
  l.opacity = std::numeric_limits<float>::quiet_NaN();
  const Layer copy = l;
  EXPECT_FALSE(l == l);
  EXPECT_FALSE(copy == l);
}

// Held parts must be compared by value even when both sides point to the same object. A shortcut
// that treats equal addresses as equal parts would miss the NaN and call these layers equal.
TEST(LayerEqualityTest, NanInsideAHeldPartKeepsLayerAndCopyUnequal) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Fill nan_fill{Fill::Solid{Color{ColorMode::Rgb, {nan, 0, 0, 0}, 1}}};
  struct Case {
    const char* what;
    std::function<Layer()> make;
  };
  const std::vector<Case> cases{
      {"mask density",
       [&] {
         Layer l = base_layer();
         l.mask->density = nan;
         return l;
       }},
      {"vector mask density",
       [&] {
         Layer l = base_layer();
         // base_layer has no vector mask, so emplace creates one with defaults before its density
         // is set.
         l.vector_mask.emplace().density = nan;
         return l;
       }},
      {"effects reference",
       [&] {
         Layer l = base_layer();
         l.effects->reference = std::pair{double(nan), 0.0};
         return l;
       }},
      {"fill cache fill",
       [&] {
         Layer l = base_layer();
         // The surface is empty so that the NaN in the fill is what makes the caches differ.
         l.fill_cache = FillCache{nan_fill, Surface{}};
         return l;
       }},
      {"video fps",
       [&] {
         Layer l = base_layer();
         l.video->fps = nan;
         return l;
       }},
      {"shape content fill",
       [&] {
         ShapeLayer shape;
         shape.fill = nan_fill;
         return Layer::create("shape", std::move(shape));
       }},
      {"artboard background",
       [&] {
         LayerContent::Group g;
         g.artboard = comps::Artboard{Rect{0, 0, 8, 8}, {Color{ColorMode::Rgb, {nan, 0, 0, 0}, 1}}, ""};
         return Layer::create("group", std::move(g));
       }},
  };
  for (const Case& c : cases) {
    const Layer l = c.make();
    const Layer copy = l;  // shares every held part with l
    EXPECT_FALSE(l == l) << c.what;
    EXPECT_FALSE(copy == l) << c.what;
  }
}

TEST(LayerEqualityTest, GroupsCompareChildrenInOrder) {
  LayerContent::Group g;
  g.children.push_back(Layer::create("A", Adjustment{}));
  g.children.push_back(Layer::create("B", Adjustment{}));
  const Layer src = Layer::create("G", g);
  EXPECT_EQ(Layer(src), src);

  Layer swapped = src;
  auto& kids = std::get<LayerContent::Group>(swapped.content.value).children;
  // The copy still holds the same two children, just in the other order, so a comparison that
  // ignored order would fail here.
  std::swap(kids[0], kids[1]);
  EXPECT_NE(swapped, src);

  Layer deep = src;
  std::get<LayerContent::Group>(deep.content.value).children[1].visible = false;
  EXPECT_NE(deep, src);

  Layer expanded = src;
  std::get<LayerContent::Group>(expanded.content.value).expanded = true;
  EXPECT_NE(expanded, src);

  Layer artboard = src;
  // An artboard made of default values is still different from having no artboard.
  std::get<LayerContent::Group>(artboard.content.value).artboard = comps::Artboard{};
  EXPECT_NE(artboard, src);
}

TEST(LayerEqualityTest, StaleFillCacheStillEqualsItsCopy) {
  Layer l = Layer::create("Fill", Fill{Fill::Solid{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}});
  // The layer's fill is (1, 0, 0) but the cache records (0, 1, 0). Equality compares both fields
  // as stored and does not ask whether the cache matches the fill.
  l.fill_cache = FillCache{Fill{Fill::Solid{Color{ColorMode::Rgb, {0, 1, 0, 0}, 1}}}, painted()};
  EXPECT_EQ(Layer(l), l);
}

TEST(ShapeLayerTest, CacheAndRetainedBytesCount) {
  ShapeLayer base;
  base.cache = painted();
  base.psd_raw = make_shared_bytes({4, 5});
  ShapeLayer other_block = base;
  other_block.psd_raw = make_shared_bytes({4, 5});
  EXPECT_EQ(other_block, base);
  // An empty block and a null pointer are different states, and neither equals the block with two
  // bytes.
  ShapeLayer empty_block = base;
  empty_block.psd_raw = make_shared_bytes({});
  ShapeLayer no_block = base;
  no_block.psd_raw = nullptr;
  EXPECT_NE(empty_block, base);
  EXPECT_NE(no_block, empty_block);
  ShapeLayer no_cache = base;
  no_cache.cache.reset();
  EXPECT_NE(no_cache, base);
  // Cached pixels count here, in contrast to video frames, where a repainted surface still
  // compares equal.
  ShapeLayer repainted = base;
  repainted.cache = painted(0.5f);
  EXPECT_NE(repainted, base);
  ShapeLayer filled = base;
  filled.fill = Fill{};
  EXPECT_NE(filled, base);
}

TEST(VideoDataTest, ComparesCountsNotPixels) {
  const video::VideoData a{{painted(1.0f), painted(0.0f)}, std::nullopt, {}, 25.0f, false};
  video::VideoData b = a;
  // Both lists hold two frames, so the data stays equal although the pixels differ and the second
  // frame is now an empty surface.
  b.frames = {painted(0.5f), Surface{}};
  EXPECT_EQ(a, b);
  b.original_frames = std::vector<Surface>{};
  EXPECT_NE(a, b);
  // b holds an empty list of originals and c a list of one, so the count decides between them.
  video::VideoData c = b;
  c.original_frames = std::vector<Surface>{Surface{}};
  EXPECT_NE(b, c);
  video::VideoData d = a;
  d.fps = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(d, d);
}

}  // namespace
}  // namespace brevanto
