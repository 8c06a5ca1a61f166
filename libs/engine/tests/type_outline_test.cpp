// Work paths and shape layers from type: the subpaths of each glyph against FreeType's
// own contours and their orientations, the quadratic segments raised to cubics that trace
// the same curve, the shape layer drawing what the type layer drew (warp included), and
// the rows' steps and refusals.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_outline.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "text/engine.hpp"
#include "text/render/render.hpp"
#include "vector/boolean.hpp"

namespace brevanto {
namespace type_outline_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::refused;
using edit_checks::run;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kW = 240, kH = 140;

text::CharStyle dejavu(float size = 60.0f) {
  text::CharStyle c;
  c.font_family = "DejaVu Sans";
  c.size_pt = size;
  return c;
}

TextLayer type(std::string text, float size = 60.0f) {
  TextLayer t;
  t.text = std::move(text);
  t.runs = {{t.text.size(), dejavu(size)}};
  t.sync_summary();
  t.transform = Affine::translate(20, 100);
  return t;
}

Document canvas() { return Document::create("D", kW, kH, ColorMode::Rgb, SampleType::U8); }

// What FreeType says of a glyph of DejaVu Sans: its contours and, for each, whether it
// winds as the glyph's outline as a whole does (FT_Outline_Get_Orientation).
struct FtGlyph {
  int contours = 0, outer = 0, inner = 0;
};

FtGlyph freetype_glyph(char c) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FtGlyph g;
  if (FT_Init_FreeType(&lib) != 0) return g;
  if (FT_New_Face(lib, kDejaVu, 0, &face) == 0 && FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_NO_SCALE) == 0) {
    FT_Outline& o = face->glyph->outline;
    g.contours = o.n_contours;
    const FT_Orientation whole = FT_Outline_Get_Orientation(&o);
    int start = 0;
    for (int k = 0; k < o.n_contours; ++k) {
      const int end = o.contours[k];
      FT_Outline one = o;  // a view of contour k alone
      one.points = o.points + start;
      one.tags = o.tags + start;
      one.n_points = static_cast<short>(end - start + 1);
      short last = static_cast<short>(end - start);
      one.contours = &last;
      one.n_contours = 1;
      (FT_Outline_Get_Orientation(&one) == whole ? g.outer : g.inner) += 1;
      start = end + 1;
    }
  }
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return g;
}

TEST(TypeOutline, GlyphContoursAndSignsAreFreeTypes) {
  const Document doc = canvas();
  for (char c : {'o', '8', 'B', 'i'}) {
    SCOPED_TRACE(std::string(1, c));
    const FtGlyph want = freetype_glyph(c);
    ASSERT_GT(want.contours, 0);
    const vector::Path path = type_extra_cmds::text_path(doc, type(std::string(1, c)));
    EXPECT_EQ(static_cast<int>(path.subpaths.size()), want.contours);
    const auto combine = std::count_if(path.subpaths.begin(), path.subpaths.end(),
                                       [](const vector::Subpath& s) { return s.op == vector::PathOp::Combine; });
    EXPECT_EQ(combine, want.outer);
    EXPECT_EQ(static_cast<int>(path.subpaths.size()) - combine, want.inner);
    // Combine subpaths come first; every subpath is closed with smooth-less knots.
    EXPECT_TRUE(std::is_partitioned(path.subpaths.begin(), path.subpaths.end(),
                                    [](const vector::Subpath& s) { return s.op == vector::PathOp::Combine; }));
    for (const vector::Subpath& s : path.subpaths) {
      EXPECT_TRUE(s.closed);
      for (const vector::Knot& k : s.knots) EXPECT_FALSE(k.smooth);
    }
    EXPECT_EQ(path.fill_rule, vector::FillRule::NonZero);
    EXPECT_FALSE(path.inverted);
  }
}

Point quad_at(Point a, Point c, Point e, double t) {
  const double u = 1 - t;
  return {u * u * a.x + 2 * u * t * c.x + t * t * e.x, u * u * a.y + 2 * u * t * c.y + t * t * e.y};
}
Point cubic_at(const vector::Segment& s, double t) {
  const double u = 1 - t;
  auto f = [&](double p0, double p1, double p2, double p3) {
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
  };
  return {f(s[0].x, s[1].x, s[2].x, s[3].x), f(s[0].y, s[1].y, s[2].y, s[3].y)};
}

TEST(TypeOutline, QuadraticSegmentsBecomeCubicsOfTheSameCurve) {
  const Document doc = canvas();
  TextLayer t = type("oS8");
  const vector::Path path = type_extra_cmds::text_path(doc, t);
  std::vector<vector::Segment> segments;
  for (const vector::Subpath& s : path.subpaths)
    for (const vector::Segment& seg : s.segments()) segments.push_back(seg);
  text::layout::TextLayout layout;
  {
    text::SharedEngine& shared = text::shared();
    const std::lock_guard lock(shared.mutex);
    layout = shared.engine.layouter.layout(shared.engine.fonts, t, doc.resolution);
  }
  int quads = 0;
  for (const auto& glyph : text::render::outlines(layout, t.transform, std::nullopt)) {
    Point at{};
    for (const text::render::PathEl& el : glyph) {
      using namespace text::raster;
      if (const auto* m = std::get_if<MoveTo>(&el)) at = {m->x, m->y};
      if (const auto* l = std::get_if<LineTo>(&el)) at = {l->x, l->y};
      if (const auto* q = std::get_if<QuadTo>(&el)) {
        const Point c{q->cx, q->cy}, e{q->x, q->y};
        auto it = std::find_if(segments.begin(), segments.end(),
                               [&](const vector::Segment& s) { return s[0] == at && s[3] == e; });
        ASSERT_NE(it, segments.end()) << "no cubic from (" << at.x << "," << at.y << ")";
        for (double u : {0.0, 0.25, 0.5, 0.75, 1.0}) {
          const Point want = quad_at(at, c, e, u), got = cubic_at(*it, u);
          EXPECT_NEAR(got.x, want.x, 1e-9) << u;
          EXPECT_NEAR(got.y, want.y, 1e-9) << u;
        }
        ++quads;
        at = e;
      }
    }
  }
  EXPECT_GT(quads, 20);
}

struct Fixture {
  Session s;
  LayerId pixel, text;
  explicit Fixture(TextLayer t) {
    Document d = canvas();
    d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
    Layer l = Layer::create("Words", LayerContent(std::move(t)));
    type_cmds::refresh_layer(d, l);
    l.psd_blocks.push_back(PsdBlock{{'T', 'y', 'S', 'h'}, {}});
    l.psd_blocks.push_back(PsdBlock{{'l', 'u', 'n', 'i'}, {}});
    d.layers.push_back(std::move(l));
    pixel = d.layers[0].id;
    text = d.layers[1].id;
    s.add_document(std::move(d));
    EXPECT_TRUE(s.select_layer(text));
  }
  const Document& doc() const { return *s.active_state()->doc; }
};

// How two renders of the canvas differ: the largest difference of any component, and the
// pixels that differ by more than 1/255 in one.
struct Difference {
  float largest = 0;
  double total = 0;
  int beyond_one_level = 0, drawn = 0;
};
Difference difference(const Surface& a, const Surface& b) {
  std::vector<std::array<float, 4>> pa(kW * kH), pb(kW * kH);
  a.read_rgba_into(Rect{0, 0, kW, kH}, pa);
  b.read_rgba_into(Rect{0, 0, kW, kH}, pb);
  Difference d;
  for (std::size_t i = 0; i < pa.size(); ++i) {
    float worst = std::fabs(pa[i][3] - pb[i][3]);
    if (pa[i][3] > 0 && pb[i][3] > 0)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(pa[i][c] - pb[i][c]));
    d.largest = std::max(d.largest, worst);
    d.total += worst;
    d.beyond_one_level += worst > 1.0f / 255.0f + 1e-6f;
    d.drawn += pa[i][3] > 0 || pb[i][3] > 0;
  }
  return d;
}

TEST(TypeOutline, TheShapeDrawsWhatTheTypeDrew) {
  TextLayer plain = type("Bag");
  TextLayer warped = plain;
  warped.warp = text::TextWarp{"warpArc", 40.0f, 0.0f, 0.0f, true};
  TextLayer vertical = type("Ab", 40.0f);
  vertical.orientation = text::Orientation::Vertical;
  vertical.transform = Affine::translate(120, 10);
  vertical.warp = text::TextWarp{"warpFlag", 30.0f, 0.0f, 0.0f, true};
  for (const TextLayer& t : {plain, warped, vertical}) {
    SCOPED_TRACE(t.warp ? t.warp->style : "no warp");
    Fixture f(t);
    const Surface drawn = *f.doc().layer(f.text)->content.get_if<TextLayer>()->cache;
    const json::Value r = edited(f.s, "type.convertToShape", json::Value(), "Convert to Shape");
    const Layer& l = *f.doc().layer(f.text);
    const vector::ShapeLayer* shape = l.content.get_if<vector::ShapeLayer>();
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE(shape->cache);
    // The text renderer flattens its curves to 0.03 px and the shape renderer to 0.01 px:
    // an edge can sit 0.04 px apart, no more. On average over the drawn pixels the two
    // agree within a quarter of a level.
    const Difference d = difference(*shape->cache, drawn);
    EXPECT_LE(d.largest, 0.04f);
    EXPECT_LE(d.total / d.drawn, 0.25 / 255.0) << d.beyond_one_level << " of " << d.drawn << " beyond one level";
    EXPECT_GT(d.drawn, 500);
    EXPECT_EQ(r, obj({{"layer", json::Value(f.text.value)},
                      {"subpaths", json::Value(static_cast<std::uint64_t>(shape->path.subpaths.size()))}}));
    EXPECT_EQ(shape->path, type_extra_cmds::text_path(f.doc(), t));
    // The layer keeps its name and place; the type block is gone, the others stay.
    EXPECT_EQ(l.name, "Words");
    ASSERT_EQ(l.psd_blocks.size(), 1u);
    EXPECT_EQ(l.psd_blocks[0].key, (std::array<std::uint8_t, 4>{'l', 'u', 'n', 'i'}));
  }
}

// Faux bold, plain and warped: the shape draws what the type drew. Both draw the union of
// the eight copies, so they differ only by their flattening (0.03 px against 0.01 px, an
// edge 0.04 px apart at most), while the plain outlines of the same text lose a rim of ink.
TEST(TypeOutline, AFauxBoldShapeIsAsBoldAsTheType) {
  TextLayer bold = type("Bag");
  bold.runs[0].style.faux_bold = true;
  bold.sync_summary();
  TextLayer bold_warped = bold;
  bold_warped.warp = text::TextWarp{"warpArc", 40.0f, 0.0f, 0.0f, true};
  for (const TextLayer& t : {bold, bold_warped}) {
    SCOPED_TRACE(t.warp ? t.warp->style : "no warp");
    Fixture f(t);
    const Surface drawn = *f.doc().layer(f.text)->content.get_if<TextLayer>()->cache;
    edited(f.s, "type.convertToShape", json::Value(), "Convert to Shape");
    const vector::ShapeLayer* shape = f.doc().layer(f.text)->content.get_if<vector::ShapeLayer>();
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE(shape->cache);
    const Difference d = difference(*shape->cache, drawn);
    EXPECT_LE(d.largest, 0.04f);
    EXPECT_LE(d.total / d.drawn, 0.25 / 255.0) << d.beyond_one_level << " of " << d.drawn << " beyond one level";
    EXPECT_GT(d.drawn, 500);
    // The same text's plain outlines as a shape, for comparison.
    TextLayer plain = t;
    plain.runs[0].style.faux_bold = false;
    plain.sync_summary();
    Fixture g(plain);
    edited(g.s, "type.convertToShape", json::Value(), "Convert to Shape");
    const Difference thin = difference(*g.doc().layer(g.text)->content.get_if<vector::ShapeLayer>()->cache, drawn);
    EXPECT_GT(thin.total, 10.0 * d.total) << "the plain outlines are not as bold";
  }
}

// A faux bold glyph is one group, the union of the eight copies: as many rings as the
// plain glyph, the first Combine and the others Join, the counter winding back; its ink is
// wider than the plain glyph's and the counter of "o" narrower.
TEST(TypeOutline, FauxBoldGivesTheUnionOfTheCopiesAsOneGroup) {
  const Document doc = canvas();
  TextLayer t = type("o");
  const vector::Path plain = type_extra_cmds::text_path(doc, t);
  t.runs[0].style.faux_bold = true;
  t.sync_summary();
  const vector::Path path = type_extra_cmds::text_path(doc, t);
  ASSERT_EQ(plain.subpaths.size(), 2u);
  ASSERT_EQ(path.subpaths.size(), 2u);
  EXPECT_EQ(path.fill_rule, vector::FillRule::NonZero);
  EXPECT_EQ(path.subpaths[0].op, vector::PathOp::Combine);
  EXPECT_EQ(path.subpaths[1].op, vector::PathOp::Join);
  auto area = [](const vector::Subpath& sp) {
    boolean::Ring r;
    for (const vector::Knot& k : sp.knots) r.push_back(k.anchor);
    return boolean::signed_area(r);
  };
  auto plain_area = [&](const vector::Subpath& sp) {
    const auto rings = boolean::path_area(vector::Path{{sp}, vector::FillRule::NonZero, false}, 0.01);
    return rings && !rings->empty() ? std::fabs(boolean::signed_area(rings->front())) : 0.0;
  };
  const double outer = area(path.subpaths[0]), counter = area(path.subpaths[1]);
  EXPECT_GT(outer, 0.0);
  EXPECT_LT(counter, 0.0);
  const double plain_outer = std::max(plain_area(plain.subpaths[0]), plain_area(plain.subpaths[1]));
  const double plain_counter = std::min(plain_area(plain.subpaths[0]), plain_area(plain.subpaths[1]));
  EXPECT_GT(outer, plain_outer);
  EXPECT_LT(-counter, plain_counter);
  EXPECT_GT(-counter, 0.1 * plain_counter);  // narrower, not closed
}

TEST(TypeOutline, TheFillIsTheFirstRunsColour) {
  TextLayer t = type("RedBlue");
  t.runs = {{3, dejavu()}, {4, dejavu()}};
  t.runs[0].style.color.c = {1, 0, 0, 0};
  t.runs[1].style.color.c = {0, 0, 1, 0};
  t.sync_summary();
  Fixture f(t);
  edited(f.s, "type.convertToShape", json::Value(), "Convert to Shape");
  const vector::ShapeLayer& shape = *f.doc().layer(f.text)->content.get_if<vector::ShapeLayer>();
  ASSERT_TRUE(shape.fill);
  EXPECT_EQ(*shape.fill, Fill(Fill::Solid{t.runs[0].style.color}));
}

TEST(TypeOutline, WorkPathReplacesTheLastAndLeavesTheLayer) {
  Fixture f(type("o"));
  const Layer before = *f.doc().layer(f.text);
  EXPECT_EQ(edited(f.s, "type.createWorkPath", json::Value(), "Create Work Path"), obj({{"subpaths", json::Value(2)}}));
  EXPECT_EQ(*f.doc().layer(f.text), before);
  // A locked layer gives its outlines too; the second path replaces the first.
  {
    auto d = std::make_shared<Document>(f.doc());
    Layer& l = *d->layer_mut(f.text);
    l.locks.all = true;
    l.content.get_if<TextLayer>()->text = "8i";
    type_cmds::refresh_layer(*d, l);
    f.s.active_state()->doc = d;
  }
  EXPECT_EQ(edited(f.s, "type.createWorkPath", json::Value(), "Create Work Path"), obj({{"subpaths", json::Value(5)}}));
  EXPECT_EQ(f.doc().work_path->subpaths.size(), 5u);
  // Empty text: an empty work path, and a shape layer with an empty path.
  Fixture e(type(""));
  EXPECT_EQ(edited(e.s, "type.createWorkPath", json::Value(), "Create Work Path"), obj({{"subpaths", json::Value(0)}}));
  ASSERT_TRUE(e.doc().work_path);
  EXPECT_TRUE(e.doc().work_path->subpaths.empty());
  edited(e.s, "type.convertToShape", json::Value(), "Convert to Shape");
  EXPECT_TRUE(e.doc().layer(e.text)->content.get_if<vector::ShapeLayer>()->path.subpaths.empty());
}

TEST(TypeOutline, RefusalsLeaveNoTrace) {
  Fixture f(type("Hi"));
  const std::string missing = EngineError::no_such_layer(LayerId{999999}).message();
  EXPECT_EQ(refused(f.s, "type.createWorkPath", obj({{"layer", json::Value(999999)}})), "not a type layer");
  EXPECT_EQ(refused(f.s, "type.convertToShape", obj({{"layer", json::Value(999999)}})), missing);
  for (const char* id : {"type.createWorkPath", "type.convertToShape"}) {
    EXPECT_EQ(refused(f.s, id, obj({{"layer", json::Value(f.pixel.value)}})), "not a type layer") << id;
    Session empty;
    EXPECT_EQ(type_extra_cmds::create_work_path(empty, json::Value()).error().message(), "no active layer");
  }
  ASSERT_TRUE(f.s.select_layer(f.pixel));
  EXPECT_EQ(refused(f.s, "type.convertToShape", json::Value()),
            "command `type.convertToShape` is not available right now: the active layer is not a type layer");
}

}  // namespace type_outline_test
}  // namespace brevanto
