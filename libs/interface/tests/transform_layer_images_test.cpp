// The transform session's layer images: which layers the overlay of the layers above
// stands for and which stay shown, the preview image of the transformed layer (its
// travelling mask, rendered kinds, groups), the overlay's rectangle and texture, and the
// band and reduction sizes of the rendered images.
#include "doc/adjust/adjustment.hpp"
#include "interface/tools/transform/layer_images.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/flatten/flatten.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effect.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::transform_tool {
namespace {

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

Surface filled(const Rect& r, std::array<float, 4> c) {
  Surface s(kRgba8);
  std::vector<float> px;
  for (std::int64_t i = 0; i < std::int64_t(r.width()) * r.height(); ++i) px.insert(px.end(), c.begin(), c.end());
  s.write_region(r, px);
  return s;
}

Layer pixels(std::string_view name, const Rect& r, std::array<float, 4> c) {
  return Layer::create(name, LayerContent(filled(r, c)));
}

Layer shape(std::string_view name, const Rect& r, std::array<float, 4> c) {
  LayerContent::Shape s;
  s.cache = filled(r, c);
  return Layer::create(name, LayerContent(std::move(s)));
}

Layer group(std::string_view name, LayerList kids, BlendMode blend = BlendMode::PassThrough) {
  LayerContent::Group g;
  g.children = std::move(kids);
  Layer l = Layer::create(name, LayerContent(std::move(g)));
  l.blend = blend;
  return l;
}

vector::Path box_path(double x0, double y0, double x1, double y1) {
  vector::Subpath sp;
  sp.closed = true;
  for (const Point p : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})
    sp.knots.push_back(vector::Knot{p, p, p, false});
  vector::Path path;
  path.subpaths.push_back(sp);
  return path;
}

std::array<std::uint8_t, 4> at(const transform_tex::PreviewImage& im, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t(y) * im.width + x) * 4;
  return {im.pixels[i], im.pixels[i + 1], im.pixels[i + 2], im.pixels[i + 3]};
}

std::vector<std::uint64_t> values(const std::vector<LayerId>& ids) {
  std::vector<std::uint64_t> v;
  for (const LayerId id : ids) v.push_back(id.value);
  return v;
}

// The layers listed over a layer: clip groups from the top down to the first one that is
// not plain, the walk going on inside a Normal or Pass Through group that holds the layer.
TEST(TransformLayerImages, TheOverlayListsThePlainClipGroupsAbove) {
  Layer under = pixels("under", Rect{0, 0, 4, 4}, {1, 0, 0, 1});
  Layer target = pixels("target", Rect{0, 0, 4, 4}, {1, 0, 0, 1});
  Layer clip = pixels("clip", Rect{0, 0, 4, 4}, {0, 1, 0, 1});
  clip.clipped = true;
  Layer mid = pixels("mid", Rect{0, 0, 4, 4}, {0, 0, 1, 1});
  Layer multiply = pixels("multiply", Rect{0, 0, 4, 4}, {0, 0, 1, 1});
  multiply.blend = BlendMode::Multiply;
  Layer hidden_multiply = multiply;
  hidden_multiply.visible = false;
  Layer adjustment = Layer::create("adj", LayerContent(LayerContent::Adjustment{}));
  Layer top = pixels("top", Rect{0, 0, 4, 4}, {1, 1, 1, 1});
  const LayerId t = target.id;
  struct Case {
    const char* what;
    LayerList layers;
    std::vector<std::uint64_t> want;
  };
  std::vector<Case> cases;
  cases.push_back({"nothing above", {under, target}, {}});
  cases.push_back({"a layer clipped to the target belongs to its clip group", {target, clip, top}, {top.id.value}});
  cases.push_back({"two plain layers, top first", {under, target, mid, top}, {top.id.value, mid.id.value}});
  cases.push_back({"a blend mode stops the walk", {target, mid, multiply, top}, {top.id.value}});
  cases.push_back({"a hidden layer is plain", {target, hidden_multiply, top}, {top.id.value, hidden_multiply.id.value}});
  cases.push_back({"an adjustment layer stops the walk", {target, mid, adjustment, top}, {top.id.value}});
  cases.push_back({"a clip group with a clipped layer is listed bottom member first",
                   {target, mid, [&] { Layer c = clip; c.id = LayerId{{9001}}; return c; }()},
                   {mid.id.value, 9001}});
  cases.push_back({"inside a Pass Through group holding the target", {group("g", {target, mid}), top}, {top.id.value, mid.id.value}});
  cases.push_back({"not inside a Multiply group", {group("g", {target, mid}, BlendMode::Multiply), top}, {top.id.value}});
  const Layer plain_group = group("g", {mid});
  cases.push_back({"a group of plain layers is one plain layer", {target, plain_group, top}, {top.id.value, plain_group.id.value}});
  for (const Case& c : cases) {
    std::vector<LayerId> out;
    covering(c.layers, t, out);
    EXPECT_EQ(values(out), c.want) << c.what;
  }
  EXPECT_TRUE(plain(group("empty", {})));
  EXPECT_FALSE(plain(group("g", {multiply})));
  EXPECT_TRUE(contains(t, group("outer", {group("inner", {target})})));
  EXPECT_FALSE(contains(t, group("outer", {mid})));
}

// Keeping only the listed layers: listed ones and what they hold keep their visibility, a
// group on the way to one is looked into, everything else is hidden; hiding the listed
// ones is the mirror image.
TEST(TransformLayerImages, ShowOnlyAndHidingWalkTheGroups) {
  Layer a = pixels("a", Rect{0, 0, 1, 1}, {1, 0, 0, 1});
  Layer b = pixels("b", Rect{0, 0, 1, 1}, {1, 0, 0, 1});
  Layer c = pixels("c", Rect{0, 0, 1, 1}, {1, 0, 0, 1});
  Layer d = pixels("d", Rect{0, 0, 1, 1}, {1, 0, 0, 1});
  d.visible = false;
  LayerList tree{a, group("g", {b, c}), group("listed", {d})};
  const std::vector<LayerId> ids{c.id, tree[2].id};
  LayerList shown = tree;
  show_only(shown, ids);
  EXPECT_FALSE(shown[0].visible);
  EXPECT_TRUE(shown[1].visible) << "holds a listed layer";
  const auto& g = shown[1].content.get<LayerContent::Group>().children;
  EXPECT_FALSE(g[0].visible);
  EXPECT_TRUE(g[1].visible);
  EXPECT_TRUE(shown[2].visible);
  EXPECT_FALSE(shown[2].content.get<LayerContent::Group>().children[0].visible) << "kept as it was";
  LayerList none = tree;
  show_only(none, {});
  for (const Layer& l : none) EXPECT_FALSE(l.visible);
  LayerList hidden = tree;
  hide_listed(hidden, ids);
  EXPECT_TRUE(hidden[0].visible);
  EXPECT_TRUE(hidden[1].visible);
  EXPECT_FALSE(hidden[1].content.get<LayerContent::Group>().children[1].visible);
  EXPECT_TRUE(hidden[1].content.get<LayerContent::Group>().children[0].visible);
  EXPECT_FALSE(hidden[2].visible);
}

// The mask that travels with a pixel layer's own pixels, over a red layer whose left half
// a pixel mask hides and whose vector mask keeps only the right half of the top row band.
TEST(TransformLayerImages, APixelLayerPreviewsWithTheMaskThatTravelsWithIt) {
  struct Case {
    const char* what;
    bool pixel_mask, pixel_linked, vector_mask;
    std::uint8_t left_alpha, right_top_alpha, right_bottom_alpha;
  };
  const Case cases[] = {
      {"a linked pixel mask", true, true, false, 0, 255, 255},
      {"the same mask unlinked", true, false, false, 255, 255, 255},
      {"an unlinked pixel mask and a linked vector mask", true, false, true, 255, 255, 255},
      {"a linked vector mask alone", false, false, true, 0, 255, 0},
  };
  for (const Case& c : cases) {
    Document doc = Document::create("d", 20, 10, ColorMode::Rgb, SampleType::U8);
    Layer l = pixels("l", Rect{0, 0, 20, 10}, {1, 0, 0, 1});
    if (c.pixel_mask) {
      LayerMask m = LayerMask::reveal_all();
      m.surface.fill_rect(Rect{0, 0, 10, 10}, std::vector<float>{0.0f});
      m.linked = c.pixel_linked;
      l.mask = std::move(m);
    }
    if (c.vector_mask) {
      VectorMask v;
      v.path = box_path(10, 0, 20, 5);
      l.vector_mask = std::move(v);
    }
    const LayerId id = l.id;
    doc.layers.push_back(std::move(l));
    const transform_tex::PreviewImage im = preview_image(doc, id, nullptr, Rect{0, 0, 20, 10}, 256);
    ASSERT_EQ(im.width, 20u) << c.what;
    EXPECT_EQ(at(im, 2, 2)[3], c.left_alpha) << c.what;
    EXPECT_EQ(at(im, 15, 2)[3], c.right_top_alpha) << c.what;
    EXPECT_EQ(at(im, 15, 8)[3], c.right_bottom_alpha) << c.what;
    EXPECT_EQ(at(im, 15, 2)[0], 255) << c.what;
  }
}

// A shape previews as rendered (its Color Overlay green over its blue pixels), a layer in
// a group with the group's other visible children, and the float passed in stands for the
// layer's pixels; an unknown layer gives one transparent pixel.
TEST(TransformLayerImages, OtherLayersPreviewAsRendered) {
  Document doc = Document::create("d", 20, 10, ColorMode::Rgb, SampleType::U8);
  Layer s = shape("s", Rect{2, 2, 8, 8}, {0, 0, 1, 1});
  effects::ColorOverlay overlay;
  overlay.common = effects::FxCommon{true, BlendMode::Normal, 1.0f};
  overlay.color = Color{ColorMode::Rgb, {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f};
  s.effects->items.push_back(overlay);
  const LayerId sid = s.id;
  Layer sibling = pixels("sibling", Rect{10, 0, 20, 10}, {0, 0, 1, 1});
  Layer inner = shape("inner", Rect{12, 2, 14, 4}, {1, 0, 0, 1});
  const LayerId iid = inner.id;
  doc.layers.push_back(std::move(s));
  doc.layers.push_back(group("g", {sibling, inner}));
  doc.layers.push_back(pixels("top", Rect{0, 0, 20, 10}, {1, 1, 0, 1}));
  const transform_tex::PreviewImage im = preview_image(doc, sid, nullptr, Rect{0, 0, 10, 10}, 256);
  ASSERT_EQ(im.width, 10u);
  EXPECT_EQ(im.uv, (std::array<float, 2>{1.0f, 1.0f}));
  EXPECT_EQ(at(im, 5, 5), (std::array<std::uint8_t, 4>{0, 255, 0, 255})) << "the overlay, not the cached blue";
  EXPECT_EQ(at(im, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "the top layer is hidden";
  const transform_tex::PreviewImage in_group = preview_image(doc, iid, nullptr, Rect{10, 0, 20, 10}, 256);
  EXPECT_EQ(at(in_group, 3, 3), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(in_group, 8, 8), (std::array<std::uint8_t, 4>{0, 0, 255, 255})) << "the group's other child";
  const Surface floating = filled(Rect{0, 0, 2, 2}, {1, 1, 1, 0.5f});
  const transform_tex::PreviewImage fl = preview_image(doc, sid, &floating, Rect{0, 0, 2, 2}, 256);
  EXPECT_EQ(at(fl, 1, 1), (std::array<std::uint8_t, 4>{128, 128, 128, 128}));
  const transform_tex::PreviewImage none = preview_image(doc, LayerId{{987654}}, nullptr, Rect{0, 0, 4, 4}, 256);
  EXPECT_EQ(none.pixels, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// The straight-to-premultiplied conversion of the overlay image.
TEST(TransformLayerImages, CompositeImagePremultiplies) {
  std::vector<std::uint8_t> px{200, 100, 50, 128, 9, 9, 9, 0, 7, 8, 9, 255, 255, 255, 255, 1};
  composite_image(px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 7, 8, 9, 255, 1, 1, 1, 1}));
}

// Full-size overlays render in bands of about 8 Mi pixels; larger ones reduced by a whole
// factor to the max side.
TEST(TransformLayerImages, BandsAndReductionOfTheRenderedImages) {
  struct Band {
    std::int64_t width, rows;
  };
  for (const Band b : {Band{1000, 8448}, Band{32768, 256}, Band{32767, 256}}) EXPECT_EQ(band_rows(b.width), b.rows) << b.width;
  EXPECT_EQ(reduction(20000, 8000, 16384), (Reduction{2, 10000, 4000}));
  EXPECT_EQ(reduction(16384, 3, 16384), (Reduction{1, 16384, 3}));
  EXPECT_EQ(reduction(100, 1, 0), (Reduction{100, 1, 1}));
  // A reduced render: 40 × 16 at max side 20, halved.
  Document doc = Document::create("d", 40, 16, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(pixels("l", Rect{0, 0, 20, 16}, {1, 0, 0, 1}));
  const auto shared = std::make_shared<const Document>(std::move(doc));
  const transform_tex::PreviewImage half = render_image(shared, Rect{0, 0, 40, 16}, 20);
  ASSERT_EQ(half.width, 20u);
  ASSERT_EQ(half.height, 8u);
  EXPECT_EQ(at(half, 2, 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(half, 15, 2), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  const transform_tex::PreviewImage full = render_image(shared, Rect{10, 0, 30, 16}, 20);
  ASSERT_EQ(full.width, 20u);
  EXPECT_EQ(at(full, 9, 15), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(full, 10, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(render_image(shared, Rect{5, 5, 5, 9}, 20).pixels, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// The overlay record: nothing above gives no textures; otherwise the rectangle is the
// union of the listed layers' bounds on the canvas and the texture holds them; a rebuild
// follows an edit; hiding takes them out of a preview document.
TEST(TransformLayerImages, TheLayersAboveAreOneTextureOverTheirBounds) {
  ui::Context ctx;
  Document doc = Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8);
  Layer target = pixels("target", Rect{0, 0, 40, 30}, {1, 0, 0, 1});
  const LayerId t = target.id;
  doc.layers.push_back(std::move(target));
  Above_ alone(ctx, "transform-7-above", doc, t, 16384);
  EXPECT_TRUE(alone.ids().empty());
  EXPECT_FALSE(alone.textures());
  EXPECT_FALSE(ctx.textures().find("transform-7-above-0-linear"));
  doc.layers.push_back(pixels("a", Rect{5, 4, 10, 8}, {0, 0, 1, 1}));
  doc.layers.push_back(pixels("b", Rect{30, 20, 50, 40}, {0, 1, 0, 0.5f}));
  Above_ above(ctx, "transform-7-above", doc, t, 16384);
  EXPECT_EQ(above.ids().size(), 2u);
  ASSERT_TRUE(above.rect());
  EXPECT_EQ(*above.rect(), (Rect{5, 4, 40, 30})) << "clipped to the canvas";
  const auto tex = ctx.textures().find("transform-7-above-0-linear");
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width, 35u);
  EXPECT_EQ(tex->height, 26u);
  LayerList preview = doc.layers;
  above.hide_in(preview);
  EXPECT_TRUE(preview[0].visible);
  EXPECT_FALSE(preview[1].visible);
  EXPECT_FALSE(preview[2].visible);
  // An edit: the upper layers go but one, which moves.
  doc.layers.pop_back();
  doc.layers[1] = pixels("a", Rect{0, 0, 3, 2}, {0, 0, 1, 1});
  above.rebuild(doc, t);
  ASSERT_TRUE(above.rect());
  EXPECT_EQ(*above.rect(), (Rect{0, 0, 3, 2}));
  const auto again = ctx.textures().find("transform-7-above-0-linear");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->width, 3u);
  // Too large for the max side: rendered reduced.
  Above_ small(ctx, "transform-8-above", doc, t, 1);
  EXPECT_EQ(ctx.textures().find("transform-8-above-0-linear")->width, 1u);
}

}  // namespace
}  // namespace brevanto::interface::transform_tool
