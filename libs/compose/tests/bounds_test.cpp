#include "compose/core/bounds.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <limits>
#include <thread>
#include <random>

#include "base/testing/scale.hpp"
#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "compose/core/render_context.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose_test_util.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {
namespace bounds_test {
using test::raster;
using test::rgba_format;
using test::solid;
using test::surface_of;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// ---- Content bounds -------------------------------------------------------------------

// Brute force: every pixel of every stored tile compared with the default pixel.
Rect brute_bounds(const Surface& s) {
  Rect acc{};
  const std::size_t b = s.bytes_per_pixel();
  for (const auto& [c, t] : s.tiles) {
    const auto data = t.data();
    for (std::int32_t y = 0; y < 256; ++y)
      for (std::int32_t x = 0; x < 256; ++x)
        if (std::memcmp(data.data() + (static_cast<std::size_t>(y) * 256 + x) * b, s.default_.data(), b) != 0) {
          const Rect p{c.x * 256 + x, c.y * 256 + y, c.x * 256 + x + 1, c.y * 256 + y + 1};
          acc = acc.is_empty() ? p : Rect::union_(acc, p);
        }
  }
  return acc;
}

TEST(ContentBounds, AgreeWithSurfaceOnRandomSurfaces) {
  std::mt19937 rng(1234);
  const PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, true},
                                 {ColorMode::Grayscale, SampleType::U16, false},
                                 {ColorMode::Cmyk, SampleType::F32, true},
                                 {ColorMode::Lab, SampleType::U8, true}};
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<std::int32_t> pos(-600, 600);
  // 24 rounds at full scale; the first six already meet every format and variant.
  const auto rounds = static_cast<int>(testing::scaled(24));
  for (int round = 0; round < rounds; ++round) {
    const PixelFormat f = formats[round % 4];
    std::vector<float> def(f.channels());
    for (float& v : def) v = round % 3 == 0 ? 0.0f : unit(rng);
    Surface s = Surface::with_default(f, def);
    const int writes = static_cast<int>(rng() % 6);
    for (int w = 0; w < writes; ++w) {
      std::vector<float> px(f.channels());
      for (float& v : px) v = unit(rng);
      s.write_pixel(pos(rng), pos(rng), px);
    }
    // A stored tile that equals the default everywhere.
    if (round % 2 == 0) s.fill_rect({512, 512, 768, 768}, def);
    SCOPED_TRACE(round);
    const Rect want = s.content_bounds();
    EXPECT_EQ(want, brute_bounds(s));
    EXPECT_EQ(bounds::content_bounds(s), want);
    EXPECT_EQ(bounds::content_bounds(s), want);  // from the cache

    // A clone written once: the written tile is copied, both answers stay right.
    Surface t = s;
    std::vector<float> px(f.channels(), 0.25f);
    t.write_pixel(pos(rng), pos(rng), px);
    EXPECT_EQ(bounds::content_bounds(t), t.content_bounds());
    EXPECT_EQ(bounds::content_bounds(s), want);
  }
}

TEST(ContentBounds, EdgeCases) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  Surface s(f);
  EXPECT_EQ(bounds::content_bounds(s), Rect{});
  s.fill_rect({0, 0, 600, 300}, std::vector<float>{0, 0, 0, 0});
  ASSERT_FALSE(s.tiles.empty());
  EXPECT_EQ(bounds::content_bounds(s), Rect{});

  Surface one(f);
  one.write_pixel(300, 10, std::vector<float>{1, 0, 0, 1});
  EXPECT_EQ(bounds::content_bounds(one), (Rect{300, 10, 301, 11}));
  Surface neg(f);
  neg.write_pixel(-1, -1, std::vector<float>{1, 0, 0, 1});
  EXPECT_EQ(bounds::content_bounds(neg), (Rect{-1, -1, 0, 0}));
  // The far corner of the plane.
  Surface far(f);
  far.write_pixel(kMax - 1, kMax - 1, std::vector<float>{1, 0, 0, 1});
  EXPECT_EQ(bounds::content_bounds(far), far.content_bounds());
}

// Two surfaces share a tile but not the default pixel: each question is answered
// against its own default, however the questions alternate.
TEST(ContentBounds, SharedTileWithOtherDefault) {
  const PixelFormat f{ColorMode::Grayscale, SampleType::U8, false};
  Surface a(f);
  a.fill_rect({0, 0, 256, 256}, std::vector<float>{128.0f / 255.0f});
  a.write_pixel(5, 7, std::vector<float>{0.0f});
  Surface b = a;
  b.default_ = {128};
  ASSERT_EQ(a.tiles.find({0, 0})->identity(), b.tiles.find({0, 0})->identity());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bounds::content_bounds(a), (Rect{0, 0, 256, 256}));
    EXPECT_EQ(bounds::content_bounds(b), (Rect{5, 7, 6, 8}));
  }
}

// Concurrent questions about surfaces sharing tiles under different defaults all get
// their own answers.
TEST(ContentBounds, ConcurrentCallers) {
  const PixelFormat f{ColorMode::Grayscale, SampleType::U8, false};
  Surface a(f);
  a.fill_rect({0, 0, 512, 256}, std::vector<float>{128.0f / 255.0f});
  a.write_pixel(300, 9, std::vector<float>{0.0f});
  Surface b = a;
  b.default_ = {128};
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < 50; ++i) {
        const bool first = (t + i) % 2 == 0;
        const Rect want = first ? Rect{0, 0, 512, 256} : Rect{300, 9, 301, 10};
        if (bounds::content_bounds(first ? a : b) != want) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Pool workers ask this module and the surface itself about the same new blocks at once,
// so that both race to note each block, while a writer moves the content of its own clone
// and reads its bounds after each write. Every answer is exact.
TEST(ContentBounds, RacingReadersOfSharedBlocksBesideAWriter) {
  constexpr int kReaders = 6;
  const auto rounds = static_cast<int>(testing::scaled(20));
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const std::vector<float> red{1, 0, 0, 1};
  const Rect want{-20, -30, 270, 5};
  for (int round = 0; round < rounds; ++round) {
    Surface base(f);
    base.fill_rect({-20, -30, 0, 0}, red);
    base.fill_rect({200, 0, 270, 5}, red);  // new blocks each round: nothing noted
    std::latch start(kReaders + 1);
    std::vector<int> failures(kReaders, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; ++t)
      threads.emplace_back([&, t, mine = Surface(base)] {
        start.arrive_and_wait();
        for (int i = 0; i < 20; ++i) {
          const Rect got = (t + i) % 2 == 0 ? bounds::content_bounds(mine) : mine.content_bounds();
          if (got != want) ++failures[t];
        }
      });
    Surface writer = base;
    int writer_failures = 0;
    std::thread w([&] {
      start.arrive_and_wait();
      for (std::int32_t x = 0; x < 20; ++x) {
        writer.write_pixel(300 + x, 7, red);
        if (bounds::content_bounds(writer) != Rect{-20, -30, 301 + x, 8}) ++writer_failures;
      }
    });
    w.join();
    for (auto& t : threads) t.join();
    for (int t = 0; t < kReaders; ++t) ASSERT_EQ(failures[t], 0) << "reader " << t << " round " << round;
    ASSERT_EQ(writer_failures, 0) << "round " << round;
    EXPECT_EQ(bounds::content_bounds(base), want);
    EXPECT_EQ(base.content_bounds(), want);
  }
}

// ---- Layers ---------------------------------------------------------------------------

Layer pixels_at(const Rect& r) { return raster("p", surface_of(rgba_format(), r, solid({1, 0, 0, 1}))); }

effects::Effect drop_shadow(bool enabled) {
  effects::DropShadow d;
  d.common.enabled = enabled;
  return effects::Effect(d);
}
effects::Effect stroke_fx(bool enabled) {
  effects::Stroke s;
  s.common.enabled = enabled;
  return effects::Effect(s);
}

// A filled rectangle path (x0, y0)-(x1, y1).
vector::Path box_path(double x0, double y0, double x1, double y1) {
  vector::Subpath sp;
  sp.closed = true;
  for (const Point p : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})
    sp.knots.push_back(vector::Knot{p, p, p, false});
  vector::Path path;
  path.subpaths.push_back(sp);
  return path;
}

Layer shape_layer(const vector::Path& path, const Rect& cached) {
  LayerContent::Shape shape;
  shape.path = path;
  shape.fill = Fill{Fill::Solid{Color{}}};
  shape.cache = surface_of(rgba_format(), cached, solid({0, 0, 1, 1}));
  return Layer::create("s", LayerContent(std::move(shape)));
}

TEST(LayerBounds, ByKind) {
  const Rect area{-100, -100, 1000, 1000};
  EXPECT_EQ(layer_bounds(Layer::create("f", LayerContent(Fill{})), area), area);
  EXPECT_EQ(layer_bounds(Layer::create("a", LayerContent(Adjustment{})), area), Rect{});
  EXPECT_EQ(layer_bounds(pixels_at({3, 4, 9, 10}), area), (Rect{3, 4, 9, 10}));
  EXPECT_EQ(layer_bounds(Layer::create("t", LayerContent(TextLayer{})), area), Rect{});

  // Transparency shapes off with an enabled effect or a knockout: the whole area.
  Layer fx = pixels_at({3, 4, 9, 10});
  fx.advanced.transparencyShapes = false;
  fx.effects->items.push_back(drop_shadow(true));
  EXPECT_EQ(layer_bounds(fx, area), area);
  fx.effects->items[0] = drop_shadow(false);
  EXPECT_EQ(layer_bounds(fx, area), (Rect{3, 4, 9, 10}));
  fx.effects->items[0] = drop_shadow(true);
  fx.effects->enabled = false;
  EXPECT_EQ(layer_bounds(fx, area), (Rect{3, 4, 9, 10}));
  fx.advanced.knockout = advanced::Knockout::shallow;
  EXPECT_EQ(layer_bounds(fx, area), area);

  // Groups: the visible children's union; artboards their rectangle.
  Layer hidden = pixels_at({500, 500, 510, 510});
  hidden.visible = false;
  Layer g = test::group("g", {pixels_at({0, 0, 2, 2}), hidden, pixels_at({20, 30, 21, 31}),
                              Layer::create("a", LayerContent(Adjustment{}))});
  EXPECT_EQ(layer_bounds(g, area), (Rect{0, 0, 21, 31}));
  EXPECT_EQ(layer_bounds(test::group("e", {}), area), Rect{});
  std::get<LayerContent::Group>(g.content.value).artboard = comps::Artboard{Rect{-5, -6, 7, 8}, {}, ""};
  EXPECT_EQ(layer_bounds(g, area), (Rect{-5, -6, 7, 8}));
}

TEST(LayerBounds, ShapeLayers) {
  const Rect area{0, 0, 100, 100};
  const Rect cached{10, 10, 20, 20};
  // Control bounds 2.5 .. 30.7 rounded down: (2, 3, 30, 40).
  Layer s = shape_layer(box_path(2.5, 3.9, 30.7, 40.2), cached);
  EXPECT_EQ(layer_bounds(s, area), cached);  // no enabled effect
  s.effects->items.push_back(drop_shadow(true));
  EXPECT_EQ(layer_bounds(s, area), (Rect{2, 3, 30, 40}));

  auto& shape = s.content.get<LayerContent::Shape>();
  shape.stroke = vector::ShapeStroke{};
  shape.stroke->width = 3.0f;
  shape.stroke->align = vector::StrokeAlign::Outside;
  EXPECT_EQ(layer_bounds(s, area), cached);
  shape.stroke->align = vector::StrokeAlign::Inside;
  EXPECT_EQ(layer_bounds(s, area), (Rect{2, 3, 30, 40}));
  shape.stroke.reset();
  shape.path.inverted = true;
  EXPECT_EQ(layer_bounds(s, area), cached);
  shape.path.inverted = false;
  shape.fill.reset();
  EXPECT_EQ(layer_bounds(s, area), cached);
  shape.fill = Fill{Fill::Solid{Color{}}};
  shape.path = box_path(2.5, 3.9, 2.9, 40.2);  // no width once rounded down
  EXPECT_EQ(layer_bounds(s, area), cached);
  shape.path = vector::Path{};
  EXPECT_EQ(layer_bounds(s, area), cached);
  shape.path = box_path(2.5, 3.9, 30.7, 40.2);
  shape.cache.reset();
  EXPECT_EQ(layer_bounds(s, area), (Rect{2, 3, 30, 40}));
}

TEST(PaintBounds, RoundedDownFrame) {
  EXPECT_EQ(paint_bounds(shape_layer(box_path(-0.5, 1.7, 10.2, 3.9), {})), (Rect{-1, 1, 10, 3}));
  EXPECT_EQ(paint_bounds(shape_layer(box_path(1.2, 1.0, 1.9, 5.0), {})), std::nullopt);
  EXPECT_EQ(paint_bounds(shape_layer(vector::Path{}, {})), std::nullopt);
  EXPECT_EQ(paint_bounds(pixels_at({0, 0, 1, 1})), std::nullopt);
}


// A drop shadow of size `reach` at distance 0: the effects' margin is the reach rounded
// up plus 2, with the reach capped at 512.
effects::Effect shadow_reaching(float reach) {
  effects::DropShadow d;
  d.common.enabled = true;
  d.distance = 0.0f;
  d.size = reach;
  return effects::Effect(d);
}
effects::Effect stroke_reaching(float size) {
  effects::Stroke s;
  s.common.enabled = true;
  s.size = size;
  return effects::Effect(s);
}

TEST(CompositeBounds, Rules) {
  const Rect area{0, 0, 100, 100};
  // An opaque default pixel: may draw anywhere.
  Surface opaque = Surface::with_default(rgba_format(), std::vector<float>{0, 0, 0, 1});
  EXPECT_EQ(composite_bounds(raster("o", opaque), area), std::nullopt);
  Surface no_alpha(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  EXPECT_EQ(composite_bounds(raster("n", no_alpha), area), std::nullopt);

  // A hidden opaque child is skipped; a visible one spoils the group.
  Layer hidden = raster("o", opaque);
  hidden.visible = false;
  EXPECT_EQ(composite_bounds(test::group("g", {hidden, pixels_at({5, 5, 8, 9})}), area),
            (Rect{5, 5, 8, 9}));
  EXPECT_EQ(composite_bounds(test::group("g", {raster("o", opaque), pixels_at({5, 5, 8, 9})}), area),
            std::nullopt);

  EXPECT_EQ(composite_bounds(Layer::create("a", LayerContent(Adjustment{})), area), Rect{});
  EXPECT_EQ(composite_bounds(Layer::create("f", LayerContent(Fill{})), area), area);
  // Clipped to the area; empty intersections are {0, 0, 0, 0}.
  EXPECT_EQ(composite_bounds(pixels_at({90, -5, 120, 3}), area), (Rect{90, 0, 100, 3}));
  EXPECT_EQ(composite_bounds(pixels_at({200, 200, 201, 201}), area), Rect{});
  EXPECT_EQ(composite_bounds(raster("e", Surface(rgba_format())), area), Rect{});
}

TEST(CompositeBounds, EffectMargin) {
  const Rect area{0, 0, 100, 100};
  Layer l = pixels_at({20, 30, 40, 50});
  EXPECT_EQ(composite_bounds(l, area), (Rect{20, 30, 40, 50}));  // no enabled effect
  l.effects->items.push_back(shadow_reaching(8.0f));  // a margin of 10
  EXPECT_EQ(composite_bounds(l, area), (Rect{10, 20, 50, 60}));
  l.effects->enabled = false;
  EXPECT_EQ(composite_bounds(l, area), (Rect{20, 30, 40, 50}));

  // A group's own effects grow the union of its children.
  Layer g = test::group("g", {pixels_at({20, 30, 40, 50}), pixels_at({95, 95, 96, 96})});
  g.effects->items.push_back(stroke_reaching(7.5f));  // a margin of 10
  EXPECT_EQ(composite_bounds(g, area), (Rect{10, 20, 100, 100}));
}

TEST(CompositeBounds, GrowthSaturates) {
  // The widest margin, 514: a pixel 514 above the lowest coordinate grows to it exactly,
  // one at the top end saturates.
  constexpr std::int32_t kMargin = 514;
  Surface s(rgba_format());
  s.write_pixel(-kMax + kMargin, -kMax + kMargin, std::vector<float>{1, 0, 0, 1});
  s.write_pixel(kMax - 1, kMax - 1, std::vector<float>{1, 0, 0, 1});
  Layer l = raster("p", std::move(s));
  l.effects->items.push_back(shadow_reaching(1e9f));
  const Rect plane{kMin, kMin, kMax, kMax};
  EXPECT_EQ(composite_bounds(l, plane), (Rect{-kMax, -kMax, kMax, kMax}));
  Layer one = pixels_at({0, 0, 1, 1});
  one.effects->items.push_back(shadow_reaching(1e9f));
  EXPECT_EQ(composite_bounds(one, Rect{-10, -10, 10, 10}), (Rect{-10, -10, 10, 10}));
}

// ---- Stroke-only bounds ---------------------------------------------------------------

// A stroke effect painted with a gradient: its maps are not local.
effects::Effect gradient_stroke() {
  effects::Stroke s;
  s.common.enabled = true;
  s.paint = effects::FxPaint(effects::Gradient{});
  return effects::Effect(s);
}

Layer stroke_only(const Rect& r) {
  Layer l = pixels_at(r);
  l.advanced.transparencyShapes = false;
  l.effects->items = {stroke_fx(true), drop_shadow(false)};
  return l;
}

TEST(ShapelessStrokeBounds, QualifyingLayer) {
  {
    EXPECT_EQ(shapeless_stroke_bounds(stroke_only({4, 5, 6, 7})), (Rect{4, 5, 6, 7}));
    // A shape whose effects do not follow its outline (it has no fill) adds nothing.
    Layer s = shape_layer(box_path(0.5, 0.5, 30.5, 30.5), {10, 10, 12, 12});
    s.content.get<LayerContent::Shape>().fill.reset();
    s.advanced.transparencyShapes = false;
    s.effects->items = {stroke_fx(true)};
    EXPECT_EQ(shapeless_stroke_bounds(s), (Rect{10, 10, 12, 12}));
  }
  {
    // A filled shape's effects follow its outline: the path's frame joins the pixels.
    Layer s = shape_layer(box_path(0.5, 0.5, 30.5, 30.5), {10, 10, 12, 12});
    s.advanced.transparencyShapes = false;
    s.effects->items = {stroke_fx(true)};
    EXPECT_EQ(shapeless_stroke_bounds(s), (Rect{0, 0, 30, 30}));
    s.content.get<LayerContent::Shape>().cache.reset();
    EXPECT_EQ(shapeless_stroke_bounds(s), (Rect{0, 0, 30, 30}));
  }
  // A colour stroke is local.
  EXPECT_EQ(shapeless_stroke_bounds(stroke_only({4, 5, 6, 7})), (Rect{4, 5, 6, 7}));
  // Maps that are not local (a gradient stroke, alone or beside a colour stroke): nothing.
  {
    Layer l = stroke_only({4, 5, 6, 7});
    l.effects->items = {gradient_stroke()};
    EXPECT_EQ(shapeless_stroke_bounds(l), std::nullopt);
  }
  Layer l = stroke_only({4, 5, 6, 7});
  l.effects->items.push_back(gradient_stroke());
  EXPECT_EQ(shapeless_stroke_bounds(l), std::nullopt);
}

TEST(ShapelessStrokeBounds, Disqualifiers) {
  using Edit = void (*)(Layer&);
  const std::pair<const char*, Edit> cases[] = {
      {"transparency shapes", [](Layer& l) { l.advanced.transparencyShapes = true; }},
      {"knockout", [](Layer& l) { l.advanced.knockout = advanced::Knockout::deep; }},
      {"blend interior", [](Layer& l) { l.advanced.blendInterior = true; }},
      {"clipped", [](Layer& l) { l.clipped = true; }},
      {"blend if", [](Layer& l) { l.blend_if.set(1, blend_if::RangePair{blend_if::BlendRange{{3, 3}, {255, 255}}, blend_if::BlendRange{}}); }},
      {"layer mask", [](Layer& l) { l.mask = LayerMask{}; }},
      {"vector mask", [](Layer& l) { l.vector_mask = VectorMask{}; }},
      {"opaque outside", [](Layer& l) {
         l.content = LayerContent(Surface::with_default(rgba_format(), std::vector<float>{0, 0, 0, 1}));
       }},
      {"effects off", [](Layer& l) { l.effects->enabled = false; }},
      {"no enabled effect", [](Layer& l) { l.effects->items = {stroke_fx(false)}; }},
      {"other effect", [](Layer& l) { l.effects->items.push_back(drop_shadow(true)); }},
      {"group", [](Layer& l) { l.content = LayerContent(LayerContent::Group{}); }},
      {"fill", [](Layer& l) { l.content = LayerContent(Fill{}); }},
      {"adjustment", [](Layer& l) { l.content = LayerContent(Adjustment{}); }},
  };
  ASSERT_NE(shapeless_stroke_bounds(stroke_only({0, 0, 3, 3})), std::nullopt);
  for (const auto& [name, edit] : cases) {
    Layer l = stroke_only({0, 0, 3, 3});
    edit(l);
    EXPECT_EQ(shapeless_stroke_bounds(l), std::nullopt) << name;
  }
  // A disabled mask does not disqualify.
  Layer l = stroke_only({0, 0, 3, 3});
  l.mask = LayerMask{};
  l.mask->enabled = false;
  EXPECT_EQ(shapeless_stroke_bounds(l), (Rect{0, 0, 3, 3}));
}

// ---- Changes that reach below -----------------------------------------------------------

Layer adjustment(bool clipped) {
  Layer a = Layer::create("a", LayerContent(Adjustment{}));
  a.clipped = clipped;
  return a;
}

TEST(ReachesBelow, ByKindAndNesting) {
  using test::group;
  constexpr BlendMode kPass = BlendMode::PassThrough, kNormal = BlendMode::Normal;
  struct Case {
    const char* name;
    Layer layer;
    bool reaches;
  };
  const Case cases[] = {
      {"adjustment", adjustment(false), true},
      {"clipped adjustment", adjustment(true), false},
      {"pixels", pixels_at({0, 0, 4, 4}), false},
      {"fill", Layer::create("f", LayerContent(Fill{})), false},
      {"empty pass-through group", group("g", {}, kPass), false},
      {"pass-through group with an adjustment", group("g", {pixels_at({0, 0, 1, 1}), adjustment(false)}, kPass), true},
      {"pass-through group with a clipped adjustment", group("g", {pixels_at({0, 0, 1, 1}), adjustment(true)}, kPass), false},
      {"normal group with an adjustment", group("g", {adjustment(false)}, kNormal), false},
      {"pass-through in pass-through", group("g", {group("h", {adjustment(false)}, kPass)}, kPass), true},
      {"normal group in pass-through", group("g", {group("h", {adjustment(false)}, kNormal)}, kPass), false},
      {"pass-through in normal group", group("g", {group("h", {adjustment(false)}, kPass)}, kNormal), false},
  };
  for (const Case& c : cases) EXPECT_EQ(change_bounds::reaches_below(c.layer), c.reaches) << c.name;
}

// Nesting far deeper than the call stack could follow is answered, both ways.
TEST(ReachesBelow, DeepPassThroughChains) {
  const std::size_t depth = testing::scaled(60'000, 20'000);
  for (const bool with_adjustment : {true, false}) {
    Layer inner = with_adjustment ? adjustment(false) : pixels_at({0, 0, 1, 1});
    for (std::size_t i = 0; i < depth; ++i) {
      LayerContent::Group g;
      g.children.push_back(std::move(inner));
      inner = Layer::create("g", LayerContent(std::move(g)));
      inner.blend = BlendMode::PassThrough;
    }
    EXPECT_EQ(change_bounds::reaches_below(inner), with_adjustment);
  }
}

// ---- Through a render -----------------------------------------------------------------

// A red stroke 8 pixels wide outside the layer's shape (a margin of 10).
effects::Effect red_stroke() {
  effects::Stroke s;
  s.common.enabled = true;
  s.size = 8.0f;
  s.position = effects::StrokePosition::Outside;
  s.paint = effects::FxPaint(Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f});
  return effects::Effect(s);
}

std::shared_ptr<const Document> doc_of(const Layer& l) {
  Document d = Document::create("d", 600, 600, ColorMode::Rgb, SampleType::F32);
  d.layers.push_back(l);
  return std::make_shared<const Document>(std::move(d));
}

// A layer with effects is skipped in tiles its bounds (grown by the effects' margin) do
// not reach: no effect maps are made there. A layer that may draw anywhere is drawn in
// every tile.
TEST(BoundsRender, RenderSkipsLayersOutsideTheirBounds) {
  const Rect far{300, 300, 310, 310};
  const Rect near{5, 5, 15, 15};
  const auto patterns = std::make_shared<const PreparedPatterns>();
  {
    Layer anywhere = raster("e", Surface::with_default(rgba_format(), std::vector<float>{1, 0, 0, 1}));
    anywhere.effects->items.push_back(red_stroke());
    const auto doc = doc_of(anywhere);
    const auto ctx = Ctx::for_doc(doc, patterns);
    auto r = render_tiled_with(*doc, far, 256, *ctx);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->at(305, 305), (Px{1, 0, 0, 1}));  // no bounds: drawn everywhere
    EXPECT_FALSE(ctx->fx_maps.empty());
  }
  // The stroke around the pixels reaches (14, 14). Without transparency shapes the
  // effects' shape covers everything, so the stroke-only layer draws its pixels alone.
  Layer shaped = pixels_at({0, 0, 10, 10});
  shaped.effects->items.push_back(red_stroke());
  Layer stroked = stroke_only({0, 0, 10, 10});
  stroked.effects->items[0] = red_stroke();
  ASSERT_EQ(shapeless_stroke_bounds(shaped), std::nullopt);
  ASSERT_NE(shapeless_stroke_bounds(stroked), std::nullopt);
  for (const auto& [l, drawn] : {std::pair{shaped, Point{14, 14}}, std::pair{stroked, Point{9, 9}}}) {
    const auto doc = doc_of(l);
    const auto ctx = Ctx::for_doc(doc, patterns);
    auto r = render_tiled_with(*doc, far, 256, *ctx);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->at(305, 305), (Px{0, 0, 0, 0}));
    EXPECT_TRUE(ctx->fx_maps.empty());  // the layer was skipped
    auto n = render_tiled_with(*doc, near, 256, *ctx);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->at(static_cast<std::int32_t>(drawn.x), static_cast<std::int32_t>(drawn.y)), (Px{1, 0, 0, 1}));
    EXPECT_FALSE(ctx->fx_maps.empty());  // the layer's effects were reached
  }
}

}  // namespace
}  // namespace brevanto
