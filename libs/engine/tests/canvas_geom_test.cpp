// Canvas geometry: rectangles, guides and gradients through canvas transforms, and a turn
// carrying every kind of layer geometry and document mark along with the pixels.
#include "engine/editing/canvas_geom.hpp"

#include <gtest/gtest.h>

#include "deep_chain.hpp"

#include "base/testing/scale.hpp"

#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/editing/turn.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace canvas_geom_test {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
// Maps x to 100 - x and leaves y alone, which mirrors a canvas 100 wide, the width used by the
// guide and mark tests.
const Affine kMirror{{-1, 0, 0, 1, 100, 0}};

TEST(CanvasGeomTest, MapRect) {
  struct Row {
    Affine t;
    Rect in, want;
  };
  // Scaling 3000 by a million would give 3e9, beyond a 32-bit integer, so edges are held within
  // -1073741824 and 1073741823. The mirror turns edges 10 and 30 into 90 and 70, which are put
  // back in order so that the left edge stays the smaller one.
  const Row rows[] = {
      {Affine::scale(2, 2), Rect{10, 10, 20, 20}, Rect{20, 20, 40, 40}},
      {Affine::translate(-5, 3), Rect{10, 10, 20, 20}, Rect{5, 13, 15, 23}},
      {Affine::scale(2, 2), Rect{10, 10, 10, 20}, Rect{10, 10, 10, 20}},  // empty: unchanged
      {Affine::scale(1e6, 1), Rect{0, 0, 3000, 1}, Rect{0, 0, 1073741823, 1}},
      {Affine::scale(-1e6, 1), Rect{0, 0, 3000, 1}, Rect{-1073741824, 0, 0, 1}},
      {kMirror, Rect{10, 0, 30, 5}, Rect{70, 0, 90, 5}},
      {Affine::scale(0.5, 0.5), Rect{1, 1, 3, 3}, Rect{1, 1, 2, 2}},  // 0.5 and 1.5 round away
  };
  for (const Row& r : rows) EXPECT_EQ(canvas_geom::map_rect(r.t, r.in), r.want) << r.in;
}

TEST(CanvasGeomTest, GuidesByTransformShape) {
  const double rad30 = 30.0 * 3.141592653589793 / 180.0;
  struct Row {
    const char* name;
    Affine t;
    std::vector<double> want_h, want_v;
  };
  // Horizontal guides are y positions and vertical ones x positions, so scale(2, 3) multiplies
  // them by 3 and 2. The quarter turn sends (x, y) to (50 - y, x): the vertical guide at 5 becomes
  // horizontal at 5, and the horizontals at 10 and 20 become verticals at 40 and 30, in that
  // order. After 30 degrees no guide lies along an axis, so all are dropped.
  const Row rows[] = {
      {"scale", Affine::scale(2, 3), {30, 60}, {10}},
      {"move", Affine::translate(1, -2), {8, 18}, {6}},
      {"mirror, not re-sorted", kMirror, {10, 20}, {95}},
      {"quarter turn swaps", commands::turn_transform(commands::TurnKind::Rotate90Cw, 100, 50), {5}, {40, 30}},
      {"30 degrees removes", Affine::rotate(rad30), {}, {}},
  };
  for (const Row& r : rows) {
    Document d = Document::create("d", 100, 50, ColorMode::Rgb, SampleType::U8);
    d.guides.horizontal = {10, 20};
    d.guides.vertical = {5};
    canvas_geom::transform_doc_marks(d, r.t);
    EXPECT_EQ(d.guides.horizontal, r.want_h) << r.name;
    EXPECT_EQ(d.guides.vertical, r.want_v) << r.name;
  }
}

// Notes, count marks, the ruler and slices go through the same transform as the paths: a
// point through the affine, a note's popup as the bounding box of its mapped corners
// (unrounded), a slice through map_rect.
TEST(CanvasGeomTest, AnnexMarksFollowTheCanvas) {
  struct Row {
    const char* name;
    Affine t;
    Point note, mark, start, end, protractor;
    std::array<double, 4> popup;
    Rect slice;
  };
  // At half size the slice's edges 10, 5, 30, 15 become 5, 2.5, 15, 7.5 and round to 5, 3, 15, 8,
  // while the mark at (30, 5) keeps its fraction as (15, 2.5). In the quarter turn the popup 20,
  // 10, 80, 40 spans x from 50 - 40 to 50 - 10 and y from 20 to 80.
  const Row rows[] = {
      {"half size", Affine::scale(0.5, 0.5), {5, 10}, {15, 2.5}, {0, 0}, {50, 25}, {5, 20},
       {10, 5, 40, 20}, Rect{5, 3, 15, 8}},
      {"move", Affine::translate(-10, 7), {0, 27}, {20, 12}, {-10, 7}, {90, 57}, {0, 47},
       {10, 17, 70, 47}, Rect{0, 12, 20, 22}},
      {"mirror", kMirror, {90, 20}, {70, 5}, {100, 0}, {0, 50}, {90, 40}, {20, 10, 80, 40},
       Rect{70, 5, 90, 15}},
      {"quarter turn", commands::turn_transform(commands::TurnKind::Rotate90Cw, 100, 50), {30, 10},
       {45, 30}, {50, 0}, {0, 100}, {10, 10}, {10, 20, 40, 80}, Rect{35, 10, 45, 30}},
  };
  for (const Row& r : rows) {
    // The size has to stay 100 × 50, since the mirror and quarter-turn rows are built for exactly
    // that canvas.
    Document d = Document::create("d", 100, 50, ColorMode::Rgb, SampleType::U8);
    Note n;
    n.position = {10, 20};
    n.popup = {20, 10, 80, 40};
    d.notes = {n};
    analysis::CountGroup g;
    g.points = {{30, 5}};
    d.measurement.count_groups = {g};
    d.measurement.ruler = analysis::Ruler{{0, 0}, {100, 50}, Point{10, 40}};
    slices::Slice sl;
    sl.rect = Rect{10, 5, 30, 15};
    d.slices.list = {sl};
    canvas_geom::transform_doc_marks(d, r.t);
    SCOPED_TRACE(r.name);
    EXPECT_EQ(d.notes[0].position, r.note);
    EXPECT_EQ(d.notes[0].popup, r.popup);
    EXPECT_EQ(d.measurement.count_groups[0].points, (std::vector<Point>{r.mark}));
    EXPECT_EQ(d.measurement.ruler->start, r.start);
    EXPECT_EQ(d.measurement.ruler->end, r.end);
    EXPECT_EQ(d.measurement.ruler->protractor, std::optional<Point>(r.protractor));
    EXPECT_EQ(d.slices.list[0].rect, r.slice);
  }
  // A ruler without a protractor keeps none; no ruler stays none.
  Document d = Document::create("d", 100, 50, ColorMode::Rgb, SampleType::U8);
  d.measurement.ruler = analysis::Ruler{{1, 2}, {3, 4}, std::nullopt};
  canvas_geom::transform_doc_marks(d, Affine::scale(2, 2));
  EXPECT_EQ(d.measurement.ruler->end, (Point{6, 8}));
  EXPECT_FALSE(d.measurement.ruler->protractor);
  // The second call runs with no ruler at all, so the transform must check for one before mapping
  // its points.
  d.measurement.ruler.reset();
  canvas_geom::transform_doc_marks(d, Affine::scale(2, 2));
  EXPECT_FALSE(d.measurement.ruler);
}

Layer gradient_fill_layer(float angle, std::pair<float, float> offset) {
  Fill::Gradient g;
  g.angle = angle;
  g.offset = offset;
  return Layer::create("F", Fill{g});
}

TEST(CanvasGeomTest, GradientAngles) {
  struct Row {
    float angle;
    Affine t;
    float want;
  };
  // The angle follows the mapped direction, with positive angles pointing up while canvas y runs
  // down. Scaling x by 2 turns 45 degrees into atan(1 / 2), about 26.565. Scaling by zero leaves
  // no direction to measure, so the old angle stays.
  const Row rows[] = {
      {90, kMirror, 90},   {0, kMirror, 180},   {45, Affine::scale(2, 1), 26.565051f},
      {44.9999995f, Affine{}, 45}, {30, Affine{{1, 0, 0, -1, 0, 0}}, -30},
      {30, Affine::scale(0, 0), 30},  // a degenerate map keeps the angle
  };
  for (const Row& r : rows) {
    Layer l = gradient_fill_layer(r.angle, {0.25f, 0.5f});
    canvas_geom::transform_layer_geometry(l, r.t, true, 72);
    const auto& g = std::get<Fill::Gradient>(l.content.get<Fill>().value);
    EXPECT_NEAR(g.angle, r.want, 1e-4) << r.angle;
  }
  Layer l = gradient_fill_layer(0, {0.25f, 0.5f});
  // The offset is mapped as a vector: x becomes -0.5 and y becomes 0.25, and the shift by 7 and 9
  // must not enter. Direction (1, 0) becomes (0, 1), which points down the canvas and so reads as
  // -90.
  canvas_geom::transform_layer_geometry(l, Affine{{0, 1, -1, 0, 7, 9}}, true, 72);
  const auto& g = std::get<Fill::Gradient>(l.content.get<Fill>().value);
  EXPECT_EQ(g.offset, (std::pair<float, float>{-0.5f, 0.25f}));  // linear part only
  EXPECT_EQ(g.angle, -90.0f);
}

// Makes a path of one knot whose three points coincide, so comparing paths after a transform comes
// down to comparing one mapped point.
Path knot_path(double x, double y) {
  Path p;
  p.subpaths.push_back(Subpath{false, {Knot{Point{x, y}, Point{x, y}, Point{x, y}, false}}, PathOp::Combine});
  return p;
}

// A 300 x 200 canvas turned 90 degrees clockwise: the point (x, y) goes to (200 - y, x).
TEST(CanvasGeomTest, QuarterTurnCarriesLayerGeometryAndMarks) {
  Session s;
  Document d = Document::create("d", 300, 200, ColorMode::Rgb, SampleType::U8);
  d.paths = {{"Saved", knot_path(10, 20), nullptr}};
  d.work_path = knot_path(30, 40);
  analysis::CountGroup marks;
  marks.points = {{10, 20}};
  d.measurement.count_groups = {marks};
  slices::Slice slice;
  slice.rect = Rect{10, 20, 30, 40};
  d.slices.list = {slice};

  Layer px = Layer::raster("P", kRgba8);
  px.vector_mask = VectorMask{knot_path(1, 2), true, true, 1, 0};
  px.effects->reference = std::pair<double, double>{10, 20};

  ShapeLayer shape;
  shape.path = knot_path(10, 20);
  // The live rectangle holds x, y, width and height, unlike Rect, which holds edges. It covers x
  // 10 to 40 and y 20 to 60, so the turn gives x 140 to 180 and y 10 to 40, written as 140, 10,
  // 40, 30. The corner values move one place round, from 1, 2, 3, 4 to 4, 1, 2, 3.
  shape.live = LiveShape(LiveShape::Rect{{10, 20, 30, 40}, {1, 2, 3, 4}});
  Layer sh = Layer::create("S", shape);

  TextLayer text;
  text.transform = Affine{{1, 0, 0, 1, 10, 20}};
  text.cache = Surface(kRgba8);
  // Pixels are cells and not points, so they go to (199 - y, x): the one at (0, 0) lands at (199,
  // 0).
  text.cache->write_pixel(0, 0, std::array<float, 4>{1, 0, 0, 1});
  Layer tx = Layer::create("T", text);

  SmartObject smart;
  smart.transform = Affine{{1, 0, 0, 1, 10, 20}};
  smart.filter_mask = LayerMask::hide_all();
  // One shown pixel in a mask that hides everything marks where the mask went: (299, 0) lands at
  // (199, 299). The check at (0, 0) makes sure the rest still hides.
  smart.filter_mask->surface.write_pixel(299, 0, std::array<float, 1>{1});
  Layer so = Layer::create("O", smart);

  Layer fill = gradient_fill_layer(0, {0, 0});
  // The cache keeps its own copy of the gradient beside the rendered surface. Both must turn with
  // the layer's fill, or the cache would no longer match it.
  FillCache fc{std::get<Fill::Gradient>(fill.content.get<Fill>().value), Surface(kRgba8)};
  fc.surface.write_pixel(299, 199, std::array<float, 4>{0, 1, 0, 1});
  fill.fill_cache = fc;

  LayerContent::Group g;
  g.artboard = comps::Artboard{Rect{0, 0, 100, 50}, {}, ""};
  // The checks below find the children by this order, k[0] to k[4]. Placing them inside a group
  // also proves that the turn reaches nested layers.
  g.children = {px, sh, tx, so, fill};
  d.layers.push_back(Layer::create("Board", LayerContent(std::move(g))));
  s.add_document(d);

  ASSERT_TRUE(commands::turn(s, "Rotate Canvas", commands::TurnKind::Rotate90Cw));
  const Document& t = *s.docs[0].doc;
  EXPECT_EQ(t.paths[0].path, knot_path(180, 10));
  EXPECT_EQ(*t.work_path, knot_path(160, 30));
  EXPECT_EQ(t.measurement.count_groups[0].points, (std::vector<Point>{{180, 10}}));
  EXPECT_EQ(t.slices.list[0].rect, (Rect{160, 10, 180, 30}));
  const auto& board = t.layers[0].content.get<LayerContent::Group>();
  // The artboard 100 wide and 50 high becomes 50 wide and 100 high: x runs from 200 - 50 to 200,
  // and y from 0 to 100.
  EXPECT_EQ(board.artboard->rect, (Rect{150, 0, 200, 100}));
  const auto& k = board.children;
  EXPECT_EQ(k[0].vector_mask->path, knot_path(198, 1));
  EXPECT_EQ(k[0].effects->reference, (std::pair<double, double>{180, 10}));
  const ShapeLayer& s2 = k[1].content.get<ShapeLayer>();
  EXPECT_EQ(s2.path, knot_path(180, 10));
  EXPECT_EQ(*s2.live, LiveShape(LiveShape::Rect{{140, 10, 40, 30}, {4, 1, 2, 3}}));
  const TextLayer& t2 = k[2].content.get<TextLayer>();
  // The turn is applied after the layer's own transform, so the old origin (10, 20) becomes the
  // new one at (180, 10).
  EXPECT_EQ(t2.transform, (Affine{{0, 1, -1, 0, 180, 10}}));
  EXPECT_EQ(t2.cache->rgba(199, 0), (std::array<float, 4>{1, 0, 0, 1}));
  const SmartObject& o2 = k[3].content.get<SmartObject>();
  EXPECT_EQ(o2.transform, (Affine{{0, 1, -1, 0, 180, 10}}));
  EXPECT_EQ(o2.filter_mask->value(199, 299), 1.0f);
  EXPECT_EQ(o2.filter_mask->value(0, 0), 0.0f);
  EXPECT_EQ(std::get<Fill::Gradient>(k[4].content.get<Fill>().value).angle, -90.0f);
  EXPECT_EQ(std::get<Fill::Gradient>(k[4].fill_cache->fill.value).angle, -90.0f);
  EXPECT_EQ(k[4].fill_cache->surface.rgba(0, 299), (std::array<float, 4>{0, 1, 0, 1}));
}

TEST(CanvasGeomTest, FlippingTwiceRestoresGeometryInTwoSteps) {
  Session s;
  Document d = Document::create("d", 64, 48, ColorMode::Rgb, SampleType::U8);
  d.paths = {{"p", knot_path(3.25, 7.5), nullptr}};
  ShapeLayer shape;
  shape.path = knot_path(5, 6);
  shape.live = LiveShape(LiveShape::Line{{1, 2}, {30, 40}, 2});
  d.layers.push_back(Layer::create("S", shape));
  s.add_document(d);
  // Samplers belong to the open document's state and not to the Document, so they need a check of
  // their own.
  s.docs[0].samplers = {{10.5, 20.5}};
  const std::size_t steps = s.docs[0].history.entries().size();
  // Copies the document, because each flip puts a new one in the session.
  const Document before = *s.docs[0].doc;
  ASSERT_TRUE(commands::turn(s, "Flip Canvas Horizontal", commands::TurnKind::FlipHorizontal));
  // A flip sends x to 64 - x, so 5 becomes 59. Checking halfway shows that the final match does
  // not come from two flips that did nothing.
  EXPECT_EQ(s.docs[0].doc->layers[0].content.get<ShapeLayer>().path, knot_path(59, 6));
  ASSERT_TRUE(commands::turn(s, "Flip Canvas Horizontal", commands::TurnKind::FlipHorizontal));
  EXPECT_EQ(s.docs[0].doc->paths, before.paths);
  EXPECT_EQ(s.docs[0].doc->layers[0], before.layers[0]);
  EXPECT_EQ(s.docs[0].samplers, (std::vector<std::pair<double, double>>{{10.5, 20.5}}));
  EXPECT_EQ(s.docs[0].history.entries().size(), steps + 2);
}

TEST(CanvasGeomTest, WithoutTheContentFlag) {
  Layer l = gradient_fill_layer(0, {0, 0});
  l.fill_cache = FillCache{Fill{}, Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true})};
  l.vector_mask = VectorMask{knot_path(1, 1), true, true, 1, 0};
  // Copied while the mask is still linked, so the two layers differ in that flag alone.
  Layer unlinked = l;
  unlinked.vector_mask->linked = false;
  canvas_geom::transform_layer_geometry(l, Affine::translate(5, 5), false, 72);
  canvas_geom::transform_layer_geometry(unlinked, Affine::translate(5, 5), false, 72);
  // With the flag off the cached fill is dropped instead of being moved. The linked mask stays at
  // (1, 1), while the unlinked one is moved by 5 to (6, 6).
  EXPECT_FALSE(l.fill_cache);
  EXPECT_EQ(l.vector_mask->path, knot_path(1, 1));
  EXPECT_EQ(unlinked.vector_mask->path, knot_path(6, 6));
}

using deep_chain_util::deep_chain;
using deep_chain_util::innermost;

TEST(CanvasGeomTest, DeeplyNestedGroupsAreTurnedWithoutRecursion) {
  // Deep enough that one nested call per group could use up the stack; the smaller figure is there
  // for scaled-down runs.
  const std::size_t depth = testing::scaled(80000, 20000);
  Document d = Document::create("d", 10, 20, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(deep_chain(depth));
  Note note;
  note.author = "ann";
  note.text = "look";
  note.position = Point{1.5, 2.5};
  d.notes.push_back(note);
  commands::turn_document(d, commands::TurnKind::Rotate90Cw);
  Layer& leaf = innermost(d.layers[0]);
  // (x, y) -> (H - 1 - y, x) in pixels; note points go through the point transform.
  EXPECT_EQ(leaf.content.get<Surface>().content_bounds(), (Rect{17, 1, 18, 2}));
  // Points use H - y without the extra 1: with H = 20, (1.5, 2.5) gives (17.5, 1.5). That is the
  // centre of pixel (17, 1), so the note and the painted pixel stay together.
  EXPECT_EQ(d.notes[0].position, (Point{17.5, 1.5}));
}

}  // namespace canvas_geom_test
}  // namespace brevanto
