// Text rendering of laid-out layers: glyphs and decorations against FreeType's gray
// rasteriser on the same unhinted outlines and placement, coverage sums against the
// shoelace area of the flattened outlines, the anti-alias values, faux bold and italic,
// colour passes, warps (the turned rectangle of vertical text, pieces cut at 256), bands
// against one buffer, and the outlines of underlined text.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "doc/text/text_layer.hpp"
#include "text/engine.hpp"
#include "text/render/render.hpp"
#include "text/tests/text_test_tools.hpp"
#include "text/warp/warp.hpp"
#include "vector/raster.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::text::render {
namespace render_test {

constexpr const char* kMono = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";
// 31.25 px: JetBrains Mono's 1000 units per em scale by 1/32, so every outline point and
// advance is a multiple of 1/256 px, exact for FreeType's 26.6 points at four times the size.
constexpr float kSize = 31.25f;
const PixelFormat kFloat{ColorMode::Rgb, SampleType::F32, true};

TextLayer layer_of(std::string text, CharStyle style = {}) {
  TextLayer l;
  l.text = std::move(text);
  style.font_family = style.font_family.empty() ? "JetBrains Mono" : style.font_family;
  if (style.size_pt == 12.0f) style.size_pt = kSize;
  l.runs = {{l.text.size(), style}};
  l.paragraphs = {{l.text.size(), {}}};
  return l;
}

struct Render : ::testing::Test {
  TextEngine engine;  // the built-in fonts only
  layout::TextLayout lay(const TextLayer& l) { return engine.layouter.layout(engine.fonts, l, 72); }
};

// The alpha channel of a float RGBA surface over a rectangle.
std::vector<float> alpha_of(const Surface& s, const Rect& r) {
  const std::vector<float> px = s.read_region(r);
  std::vector<float> a(px.size() / 4);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = px[i * 4 + 3];
  return a;
}

// FreeType's coverage over `frame` (document pixels) of the layout's glyphs and
// decorations placed by `t`: one outline of every glyph loaded unhinted at four times the
// face size, its points mapped exactly as the renderer maps them and checked to land on
// FreeType's 26.6 grid, rendered by the gray rasteriser and averaged over 4 × 4 blocks.
std::vector<float> freetype(const layout::TextLayout& layout, const Affine& t, const Rect& frame) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Face(lib, kMono, 0, &face), 0);
  EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(4 * kSize)), 0);
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  auto put = [&](double tx, double ty) {  // text space → 26.6 at 4×, y up in the frame
    const Point p = t.apply({tx, ty});
    const double X = (p.x - frame.x0) * 256, Y = (frame.y1 - p.y) * 256;
    EXPECT_EQ(X, std::round(X));
    EXPECT_EQ(Y, std::round(Y));
    points.push_back({static_cast<FT_Pos>(std::lround(X)), static_cast<FT_Pos>(std::lround(Y))});
  };
  for (const layout::PlacedGlyph& g : layout.glyphs) {
    EXPECT_EQ(FT_Load_Glyph(face, g.glyph_id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    const FT_Outline& o = face->glyph->outline;
    const raster::Transform gt = glyph_transform(layout, g);
    const std::size_t first = points.size();
    for (short i = 0; i < o.n_points; ++i) {
      const double u = o.points[i].x / 256.0, v = o.points[i].y / 256.0;  // px at the face size
      put(gt.a * u + gt.c * v + gt.e, gt.b * u + gt.d * v + gt.f);
      tags.push_back(o.tags[i]);
    }
    for (short c = 0; c < o.n_contours; ++c) contours.push_back(static_cast<short>(first + o.contours[c]));
  }
  for (const layout::DecorationRect& d : layout.decorations) {
    for (const auto& [x, y] : {std::pair{d.x0, d.y0}, {d.x1, d.y0}, {d.x1, d.y1}, {d.x0, d.y1}}) {
      put(x, y);
      tags.push_back(FT_CURVE_TAG_ON);
    }
    contours.push_back(static_cast<short>(points.size() - 1));
  }
  const std::uint32_t w = static_cast<std::uint32_t>(frame.width()), h = static_cast<std::uint32_t>(frame.height());
  std::vector<unsigned char> buf(std::size_t{w} * 4 * h * 4, 0);
  FT_Outline outline{};
  outline.n_points = static_cast<short>(points.size());
  outline.n_contours = static_cast<short>(contours.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = contours.data();
  FT_Bitmap bm{};
  bm.rows = h * 4;
  bm.width = w * 4;
  bm.pitch = static_cast<int>(w * 4);
  bm.buffer = buf.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params{};
  params.target = &bm;
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA;
  EXPECT_EQ(FT_Outline_Render(lib, &outline, &params), 0);
  std::vector<float> out(std::size_t{w} * h, 0.0f);
  for (std::uint32_t y = 0; y < h * 4; ++y)
    for (std::uint32_t x = 0; x < w * 4; ++x)
      out[std::size_t{y / 4} * w + x / 4] += buf[std::size_t{y} * w * 4 + x] / (255.0f * 16);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

struct Shoelace final : raster::LineSink {
  double twice = 0;
  void line(double x0, double y0, double x1, double y1) override { twice += x0 * y1 - x1 * y0; }
};

// The area of the flattened outlines of every glyph and decoration, drawn with the
// renderer's own pen and placement.
double shoelace_area(const layout::TextLayout& layout, const Affine& t) {
  const raster::Transform place{t.m[0], t.m[1], t.m[2], t.m[3], t.m[4], t.m[5]};
  double area = 0;
  for (const layout::PlacedGlyph& g : layout.glyphs) {
    const layout::GlyphFace& gf = layout.faces[g.face];
    const auto face = parser::Face::open(gf.font->bytes(), gf.index, gf.font);
    const parser::Instance inst = face->instance({}, gf.size);
    Shoelace s;
    raster::Pen pen(s, raster::then(glyph_transform(layout, g), place));
    if (inst.outline(g.glyph_id, pen)) pen.close();
    area += std::fabs(s.twice) / 2;
  }
  for (const layout::DecorationRect& d : layout.decorations)
    area += std::fabs((d.x1 - d.x0) * (d.y1 - d.y0) * (t.m[0] * t.m[3] - t.m[1] * t.m[2]));
  return area;
}

struct PlacementCase {
  const char* text;
  bool underline;
  Affine transform;
};

// Translations by multiples of 1/256 px; a scale and a shear whose products keep every
// point on that grid.
const PlacementCase kStraight[] = {
    {"HELT", true, Affine{{1, 0, 0, 1, 7.125, 4.375}}},
    {"EZHL", false, Affine{{1.5, 0, 0.25, 1, 3.5, 2.25}}},
    {"T-|", true, Affine{{1, 0.5, 0, 1, 1.0 / 256, 9.75}}},
};
const PlacementCase kCurved[] = {
    {"OSg@", false, Affine{{1, 0, 0, 1, 2.25, 3.5}}},
    {"ace", true, Affine{{1.5, 0, 0.25, 1, 3.5, 2.25}}},
};

TEST_F(Render, StraightGlyphsAndDecorationsMatchFreeTypeGray) {
  for (const PlacementCase& c : kStraight) {
    SCOPED_TRACE(c.text);
    CharStyle st;
    st.underline = c.underline;
    const layout::TextLayout t = lay(layer_of(c.text, st));
    ASSERT_EQ(t.decorations.empty(), !c.underline);
    auto r = rasterize_warped(t, c.transform, kFloat, AntiAlias::Smooth, std::nullopt);
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(r->ink.is_empty());
    const std::vector<float> got = alpha_of(r->surface, r->ink), want = freetype(t, c.transform, r->ink);
    ASSERT_EQ(got.size(), want.size());
    float worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
    EXPECT_LE(worst, 1.0f / 255.0f);
  }
}

TEST_F(Render, CurvedGlyphsCloseToFreeTypeGrayAndSumToTheirArea) {
  for (const PlacementCase& c : kCurved) {
    SCOPED_TRACE(c.text);
    CharStyle st;
    st.underline = c.underline;
    const layout::TextLayout t = lay(layer_of(c.text, st));
    auto r = rasterize_warped(t, c.transform, kFloat, AntiAlias::Smooth, std::nullopt);
    ASSERT_TRUE(r.has_value());
    const std::vector<float> got = alpha_of(r->surface, r->ink), want = freetype(t, c.transform, r->ink);
    ASSERT_EQ(got.size(), want.size());
    double worst = 0, sum_got = 0, sum_want = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      worst = std::max(worst, static_cast<double>(std::fabs(got[i] - want[i])));
      sum_got += got[i];
      sum_want += want[i];
    }
    EXPECT_LE(worst, 0.04);
    EXPECT_NEAR(sum_got, sum_want, 0.01 * sum_want);
  }
  // Glyphs that do not touch: the coverage sum is the shoelace area of the flattened
  // outlines (with the decorations).
  for (const PlacementCase& c : {kCurved[0], kCurved[1], kStraight[0], kStraight[1]}) {
    SCOPED_TRACE(c.text);
    CharStyle st;
    st.underline = c.underline;
    const layout::TextLayout t = lay(layer_of(c.text, st));
    auto r = rasterize_warped(t, c.transform, kFloat, AntiAlias::Smooth, std::nullopt);
    ASSERT_TRUE(r.has_value());
    double sum = 0;
    for (float a : alpha_of(r->surface, r->ink)) sum += a;
    const double want = shoelace_area(t, c.transform);
    ASSERT_GT(want, 100.0);
    EXPECT_NEAR(sum, want, 1e-4 * want);
  }
}

TEST_F(Render, NoneIsBinaryAtHalfAndTheOtherSixAreIdentical) {
  TextLayer l = layer_of("Hamburgefonstiv", {});
  l.transform = Affine{{1, 0.2, -0.1, 1, 0.3, 0.7}};
  auto smooth = engine.render(l, kFloat, 72);
  ASSERT_TRUE(smooth.has_value());
  const Rect ink = smooth->second.ink;
  const std::vector<float> cov = alpha_of(smooth->second.surface, ink);
  for (AntiAlias aa : {AntiAlias::Sharp, AntiAlias::Crisp, AntiAlias::Strong, AntiAlias::Windows,
                       AntiAlias::WindowsLcd}) {
    l.antialias = aa;
    auto other = engine.render(l, PixelFormat{ColorMode::Rgb, SampleType::U8, true}, 72);
    l.antialias = AntiAlias::Smooth;
    auto smooth8 = engine.render(l, PixelFormat{ColorMode::Rgb, SampleType::U8, true}, 72);
    ASSERT_TRUE(other && smooth8);
    EXPECT_EQ(other->second.ink, smooth8->second.ink);
    EXPECT_TRUE(other->second.surface == smooth8->second.surface) << static_cast<int>(aa);
  }
  l.antialias = AntiAlias::None;
  auto none = engine.render(l, kFloat, 72);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->second.ink, ink);
  const std::vector<float> bin = alpha_of(none->second.surface, ink);
  std::size_t half = 0;
  for (std::size_t i = 0; i < cov.size(); ++i) {
    EXPECT_EQ(bin[i], cov[i] >= 0.5f ? 1.0f : 0.0f) << i;
    half += cov[i] > 0.3f && cov[i] < 0.7f;
  }
  EXPECT_GT(half, 20u);  // the threshold was really exercised
}

TEST_F(Render, EmptyLayerGivesNothing) {
  for (const char* text : {"", " ", "\n\n"}) {
    auto r = engine.render(layer_of(text), kFloat, 72);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->second.ink, (Rect{0, 0, 0, 0}));
    EXPECT_TRUE(r->second.surface.tiles.empty());
  }
}

TEST_F(Render, FauxBoldWidensTheInkAndFauxItalicLeans) {
  CharStyle bold;
  bold.faux_bold = true;
  CharStyle italic;
  italic.faux_italic = true;
  const layout::TextLayout plain = lay(layer_of("H")), fat = lay(layer_of("H", bold)), lean = lay(layer_of("H", italic));
  ASSERT_EQ(plain.glyphs.size(), 1u);
  ASSERT_EQ(fat.glyphs.size(), 1u);
  // The ink box before the margin, measured through the outlines at 100 times the size
  // (so that whole pixels resolve it): wider and taller by 2 × 0.018 × size.
  const Affine big = Affine::scale(100, 100);
  auto box = [&](const layout::TextLayout& t, bool offsets) {
    raster::Bounds b;
    const raster::Transform place{100, 0, 0, 100, 0, 0};
    const layout::GlyphFace& gf = t.faces[t.glyphs[0].face];
    const auto face = parser::Face::open(gf.font->bytes(), gf.index, gf.font);
    const parser::Instance inst = face->instance({}, gf.size);
    const auto offs = offsets ? draw_offsets(t, t.glyphs[0]) : std::vector<std::pair<double, double>>{{0, 0}};
    for (const auto& [dx, dy] : offs) {
      raster::Transform g = glyph_transform(t, t.glyphs[0]);
      g.e += dx;
      g.f += dy;
      raster::Pen pen(b, raster::then(g, place));
      inst.outline(t.glyphs[0].glyph_id, pen);
    }
    return std::array<double, 2>{b.max_x - b.min_x, b.max_y - b.min_y};
  };
  const double grow = 2 * 0.018 * kSize * 100;
  const auto p = box(plain, true), f = box(fat, true);
  EXPECT_NEAR(f[0] - p[0], grow, 1e-6);
  EXPECT_NEAR(f[1] - p[1], grow, 1e-6);
  const Rect pr = ink_rect_warped(plain, big, std::nullopt), fr = ink_rect_warped(fat, big, std::nullopt);
  EXPECT_NEAR(static_cast<double>(fr.width() - pr.width()), grow, 2.0);
  EXPECT_NEAR(static_cast<double>(fr.height() - pr.height()), grow, 2.0);
  // Faux italic: every outline point moves right by tan 12° times its height above the
  // baseline.
  const auto up = outlines(plain, Affine{}, std::nullopt), slanted = outlines(lean, Affine{}, std::nullopt);
  ASSERT_EQ(up.size(), 1u);
  ASSERT_EQ(slanted.size(), 1u);
  ASSERT_EQ(up[0].size(), slanted[0].size());
  const double k = std::tan(12 * std::numbers::pi / 180), base = plain.glyphs[0].y;
  ASSERT_EQ(base, lean.glyphs[0].y);
  std::size_t lifted = 0;
  for (std::size_t i = 0; i < up[0].size(); ++i) {
    std::visit(
        [&](const auto& a) {
          using T = std::decay_t<decltype(a)>;
          const auto& b = std::get<T>(slanted[0][i]);
          if constexpr (std::is_same_v<T, raster::LineTo> || std::is_same_v<T, raster::MoveTo>) {
            EXPECT_NEAR(b.x - a.x, k * (base - a.y), 1e-9);
            EXPECT_EQ(b.y, a.y);
            lifted += base - a.y > 10;
          }
        },
        up[0][i]);
  }
  EXPECT_GT(lifted, 2u);
}

// The drawn outlines as one path: every glyph's contours one group (its first subpath
// Combine, the others Join), filled by the non-zero rule.
vector::Path path_of_outlines(const std::vector<DrawnOutline>& glyphs) {
  vector::Path path;
  path.fill_rule = vector::FillRule::NonZero;
  for (const DrawnOutline& g : glyphs) {
    bool first = true;
    vector::Subpath* open = nullptr;
    auto start = [&](Point p) {
      path.subpaths.push_back(
          vector::Subpath{true, {vector::Knot{p, p, p, false}}, first ? vector::PathOp::Combine : vector::PathOp::Join});
      first = false;
      open = &path.subpaths.back();
    };
    for (const PathEl& el : g.elements) {
      if (const auto* m = std::get_if<raster::MoveTo>(&el)) {
        start({m->x, m->y});
      } else if (const auto* l = std::get_if<raster::LineTo>(&el)) {
        const Point p{l->x, l->y};
        open->knots.push_back(vector::Knot{p, p, p, false});
      } else if (const auto* q = std::get_if<raster::QuadTo>(&el)) {
        const Point a = open->knots.back().anchor, c{q->cx, q->cy}, e{q->x, q->y};
        open->knots.back().out_ctrl = {a.x + (c.x - a.x) * 2 / 3, a.y + (c.y - a.y) * 2 / 3};
        open->knots.push_back(vector::Knot{e, {e.x + (c.x - e.x) * 2 / 3, e.y + (c.y - e.y) * 2 / 3}, e, false});
      } else if (const auto* c = std::get_if<raster::CubicTo>(&el)) {
        const Point e{c->x, c->y};
        open->knots.back().out_ctrl = {c->c1x, c->c1y};
        open->knots.push_back(vector::Knot{e, {c->c2x, c->c2y}, e, false});
      }
    }
  }
  return path;
}

// Faux bold draws the union of the eight copies: its coverage is the exact coverage of the
// copies filled together (the vector rasteriser's, which finds where the overlapping
// outlines cross within each pixel), within the two flattenings (0.03 px and 0.001 px).
// Copies drawn one over the other would add up their edge coverages and come out darker
// along every edge.
TEST_F(Render, FauxBoldDrawsTheUnionOfItsCopies) {
  CharStyle bold;
  bold.faux_bold = true;
  const layout::TextLayout t = lay(layer_of("@Wo", bold));
  ASSERT_EQ(t.glyphs.size(), 3u);
  const Affine place{{1.0, 0.0, 0.0, 1.0, 3.25, 0.5}};
  const auto drawn = rasterize_warped(t, place, kFloat, AntiAlias::Smooth, std::nullopt);
  ASSERT_TRUE(drawn.has_value());
  const std::vector<DrawnOutline> copies = drawn_outlines(t, place, std::nullopt);
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copies[0].copies, 8u);
  const ::brevanto::raster::Rasterizer exact = fill_rasterizer(path_of_outlines(copies), 0.001);
  const std::vector<float> want = exact.render(drawn->ink);
  const std::vector<float> got = alpha_of(drawn->surface, drawn->ink);
  ASSERT_EQ(want.size(), got.size());
  float largest = 0;
  double ink = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    largest = std::max(largest, std::fabs(got[i] - want[i]));
    ink += want[i];
  }
  EXPECT_GT(ink, 300.0);
  EXPECT_LE(largest, 0.04f);
}

// A layer of two or three runs.
TextLayer runs_of(std::vector<std::pair<std::string, CharStyle>> parts) {
  TextLayer l;
  for (auto& [text, style] : parts) {
    style.font_family = "JetBrains Mono";
    style.size_pt = kSize;
    l.text += text;
    l.runs.push_back({text.size(), style});
  }
  l.paragraphs = {{l.text.size(), {}}};
  return l;
}

Color rgb(float r, float g, float b, float a = 1) { return Color{ColorMode::Rgb, {r, g, b, 0}, a}; }

TEST_F(Render, ColourPassesInOrderLaterOverEarlier) {
  // Red "H", then a half-transparent blue "H" pulled back over it by a manual kern of
  // −0.5 em on the first, then a red "H" again further on.
  CharStyle red;
  red.color = rgb(1, 0, 0);
  red.kern = -500;
  CharStyle blue;
  blue.color = rgb(0, 0, 1, 0.5f);
  blue.kern = 1000;
  CharStyle red2;
  red2.color = rgb(1, 0, 0);
  const layout::TextLayout t = lay(runs_of({{"H", red}, {"H", blue}, {"H", red2}}));
  ASSERT_EQ(t.glyphs.size(), 3u);
  auto r = rasterize_warped(t, Affine{}, kFloat, AntiAlias::Smooth, std::nullopt);
  ASSERT_TRUE(r.has_value());
  const Rect ink = r->ink;
  const std::vector<float> px = r->surface.read_region(ink);
  // Full coverage of each glyph alone, measured with single-run layouts at the same spots.
  auto coverage_of = [&](std::size_t gi) {
    layout::TextLayout one = t;
    one.glyphs = {t.glyphs[gi]};
    one.styles = {CharStyle{}};
    one.glyphs[0].style = 0;
    auto o = rasterize_warped(one, Affine{}, kFloat, AntiAlias::Smooth, std::nullopt);
    EXPECT_TRUE(o.has_value());
    std::vector<float> a(std::size_t(ink.width() * ink.height()), 0.0f);
    const std::vector<float> op = o->surface.read_region(ink);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = op[i * 4 + 3];
    return a;
  };
  const std::vector<float> c0 = coverage_of(0), c1 = coverage_of(1), c2 = coverage_of(2);
  std::size_t both = 0, blue_only = 0, red_only = 0, third = 0;
  for (std::size_t i = 0; i < c0.size(); ++i) {
    const float* p = &px[i * 4];
    if (c0[i] == 1 && c1[i] == 1) {  // blue at 0.5 over red
      ++both;
      EXPECT_NEAR(p[0], 0.5f, 1e-6);
      EXPECT_NEAR(p[2], 0.5f, 1e-6);
      EXPECT_NEAR(p[3], 1.0f, 1e-6);
    } else if (c1[i] == 1 && c0[i] == 0) {  // blue alone keeps its own alpha
      ++blue_only;
      EXPECT_NEAR(p[2], 1.0f, 1e-6);
      EXPECT_NEAR(p[3], 0.5f, 1e-6);
    } else if (c0[i] == 1 && c1[i] == 0) {
      ++red_only;
      EXPECT_NEAR(p[0], 1.0f, 1e-6);
      EXPECT_NEAR(p[3], 1.0f, 1e-6);
    }
    if (c2[i] == 1) {  // the third run shares the first run's pass
      ++third;
      EXPECT_NEAR(p[0], 1.0f, 1e-6);
      EXPECT_NEAR(p[3], 1.0f, 1e-6);
    }
  }
  EXPECT_GT(both, 10u);
  EXPECT_GT(blue_only, 20u);
  EXPECT_GT(red_only, 20u);
  EXPECT_GT(third, 20u);
}

TEST_F(Render, RunColoursOfOtherModesGoThroughRgbAndAlphaIsClamped) {
  struct Case {
    Color color;
    PixelFormat format;
    std::vector<float> want;  // a fully covered pixel
  };
  const Color cmyk{ColorMode::Cmyk, {0, 1, 1, 0}, 1};
  const std::array<float, 3> cmyk_rgb = cmyk.to_rgb();
  const Case cases[] = {
      {cmyk, kFloat, {cmyk_rgb[0], cmyk_rgb[1], cmyk_rgb[2], 1}},
      {rgb(1, 0, 0), PixelFormat{ColorMode::Grayscale, SampleType::F32, true}, {0.299f, 1}},
      {rgb(0.2f, 0.4f, 0.6f, 3.0f), kFloat, {0.2f, 0.4f, 0.6f, 1}},  // alpha above 1 counts as 1
      {Color{ColorMode::Grayscale, {0.25f, 0, 0, 0}, 1}, PixelFormat{ColorMode::Grayscale, SampleType::F32, true},
       {0.25f, 1}},  // same mode: the components as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.color));
    CharStyle st;
    st.color = c.color;
    auto r = engine.render(layer_of("H", st), c.format, 72);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->second.surface.format, c.format);
    const std::vector<float> px = r->second.surface.read_region(r->second.ink);
    const std::size_t n = c.want.size();
    std::size_t full = 0;
    for (std::size_t i = 0; i < px.size(); i += n) {
      if (px[i + n - 1] != 1.0f) continue;
      ++full;
      for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(px[i + k], c.want[k], 1e-5) << k;
    }
    EXPECT_GT(full, 50u);
  }
  // A component that is not a number inks as 0 (no NaN reaches the pixels).
  {
    CharStyle odd;
    odd.color = rgb(NAN, 0.5f, INFINITY);
    auto r = engine.render(layer_of("H", odd), kFloat, 72);
    ASSERT_TRUE(r.has_value());
    const std::vector<float> px = r->second.surface.read_region(r->second.ink);
    std::size_t full = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
      for (std::size_t k = 0; k < 4; ++k) ASSERT_FALSE(std::isnan(px[i + k])) << i;
      if (px[i + 3] == 1.0f) {
        ++full;
        EXPECT_EQ(px[i], 0.0f);
        EXPECT_EQ(px[i + 1], 0.5f);
        EXPECT_EQ(px[i + 2], 0.0f);
      }
    }
    EXPECT_GT(full, 50u);
  }
  // Alpha 0 leaves no ink.
  CharStyle clear;
  clear.color = rgb(1, 0, 0, 0);
  auto r = engine.render(layer_of("H", clear), kFloat, 72);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->second.ink.is_empty());
  EXPECT_TRUE(r->second.surface.tiles.empty());
}

TEST_F(Render, BandsEqualOneBuffer) {
  CharStyle a;
  a.color = rgb(0.9f, 0.1f, 0.2f);
  a.underline = true;
  CharStyle b;
  b.color = rgb(0.1f, 0.3f, 0.9f, 0.6f);
  b.faux_bold = true;
  TextLayer l = runs_of({{"Wave ", a}, {"gOod", b}});
  l.warp = TextWarp{"warpFlag", 40, 10, 0, true};
  l.transform = Affine{{1.2, 0.3, -0.2, 1.1, 5.5, 3.25}};
  const layout::TextLayout t = lay(l);
  const std::optional<StyleWarp> warp = warp::Warp::create(*l.warp, {0, -40, 200, 20});
  ASSERT_TRUE(warp);
  auto one = rasterize_warped(t, l.transform, kFloat, AntiAlias::Smooth, warp);
  ASSERT_TRUE(one.has_value());
  const std::int64_t w = one->ink.width();
  ASSERT_GT(one->ink.height(), 20);
  const std::vector<float> want = one->surface.read_region(one->ink);
  for (std::size_t band : {std::size_t{0}, std::size_t(w), std::size_t(w * 3), std::size_t(w * 7 + 5)}) {
    SCOPED_TRACE(band);
    auto got = rasterize_warped(t, l.transform, kFloat, AntiAlias::Smooth, warp, RasterOptions{band});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->ink, one->ink);
    const std::vector<float> px = got->surface.read_region(one->ink);
    double worst = 0;
    for (std::size_t i = 0; i < px.size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(px[i] - want[i])));
    EXPECT_LE(worst, 1e-6);
  }
}

TEST_F(Render, LargeInkIsRasterisedInBands) {
  // One glyph scaled to about 3,000 × 5,000 pixels: one buffer would need some 300 MB of
  // accumulator, the bands 20 MiB. The ink is right, the glyph's stems are inked and the
  // space between them is not.
  const layout::TextLayout t = lay(layer_of("H"));
  const Affine big = Affine::scale(200, 200);
  const Rect ink = ink_rect_warped(t, big, std::nullopt);
  ASSERT_GT(ink.width() * ink.height(), std::int64_t{10'000'000});
  auto r = rasterize_warped(t, big, PixelFormat{ColorMode::Rgb, SampleType::U8, true}, AntiAlias::Smooth,
                            std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->ink, ink);
  const std::int32_t mid_y = ink.y0 + (ink.y1 - ink.y0) / 4;  // above the crossbar
  std::int32_t runs = 0;
  bool in = false;
  for (std::int32_t x = ink.x0; x < ink.x1; x += 4) {
    const bool inked = r->surface.rgba(x, mid_y)[3] > 0.5f;
    runs += inked && !in;
    in = inked;
  }
  EXPECT_EQ(runs, 2);  // two stems
}

// A steep shear makes a thin ink under the 2^28-pixel bound whose rectangle still meets a
// tile in each of about ten thousand rows: gigabytes of tiles for a few million inked
// pixels. It gives the empty result, as an ink over the bound does, and takes no tiles.
TEST_F(Render, ASteepShearWhoseTilesPassTheBoundGivesNothing) {
  const layout::TextLayout t = lay(layer_of("AWg"));
  const Affine shear{{1, 30000, 0, 1, 0, 0}};
  const Rect ink = ink_rect_warped(t, shear, std::nullopt);
  ASSERT_GT(ink.height(), std::int64_t{1'000'000});
  ASSERT_LE(ink.width() * ink.height(), std::int64_t{1} << 28);
  auto r = rasterize_warped(t, shear, PixelFormat{ColorMode::Rgb, SampleType::F32, true}, AntiAlias::Smooth,
                            std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->ink, Rect{});
  EXPECT_TRUE(r->surface.tiles.empty());
}

TEST_F(Render, VerticalLayerWarpsOverTheTurnedLineBox) {
  TextLayer l = layer_of("Tall");
  l.orientation = Orientation::Vertical;
  l.warp = TextWarp{"warpArc", 50, 0, 0, true};
  l.transform = Affine::translate(200, 20);
  auto r = engine.render(l, kFloat, 72);
  ASSERT_TRUE(r.has_value());
  const layout::TextLayout& t = r->first;
  ASSERT_TRUE(t.vertical);
  ASSERT_FALSE(t.lines.empty());
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const layout::LineInfo& li : t.lines) {
    x0 = std::min(x0, li.x);
    x1 = std::max(x1, li.end_x);
    y0 = std::min(y0, li.baseline - li.ascent);
    y1 = std::max(y1, li.baseline + li.descent);
  }
  auto with = [&](std::array<float, 4> rect) {
    auto o = rasterize_warped(t, l.transform, kFloat, l.antialias, warp::Warp::create(*l.warp, rect));
    EXPECT_TRUE(o.has_value());
    return std::move(*o);
  };
  const Rendered turned = with({-y1, x0, -y0, x1}), flat = with({x0, y0, x1, y1});
  EXPECT_EQ(r->second.ink, turned.ink);
  EXPECT_TRUE(r->second.surface == turned.surface);
  EXPECT_FALSE(r->second.surface == flat.surface);
}

// A variable face: the style's variations and the automatic optical size (opsz = the size
// in points unless a variation names opsz) reach the layout's faces and the outlines.
TEST_F(Render, VariationsAndOpticalSizeReachTheOutlines) {
  const std::string python = "/usr/bin/python3";
  if (std::system((python + " -c 'import fontTools' 2>/dev/null").c_str()) != 0)
    BREVANTO_TOOL_MISSING() << "python3-fonttools is not installed";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("brevanto_render_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "opsz.ttf").string();
  ASSERT_EQ(std::system((python + " " BREVANTO_TEXT_TEST_DATA "/make_opsz_font.py '" + file + "'").c_str()), 0);
  (void)engine.fonts.register_blob(fonts::Blob::from_bytes(test_tools::read_all(file)));
  std::filesystem::remove_all(dir);
  struct Case {
    std::vector<FontVariation> variations;
    float size;
    std::vector<std::int16_t> coords;  // wght, opsz (2.14); empty at the default instance
    double right, top_left;            // the moved points in font units: x of (500, 700), y of (100, 700)
  };
  const Case cases[] = {
      {{}, 12, {}, 500, 700},
      {{}, 72, {0, 16384}, 500, 800},
      {{}, 200, {0, 16384}, 500, 800},  // past the axis: clamped
      {{{"wght", 900}}, 12, {16384, 0}, 700, 700},
      {{{"wght", 900}, {"opsz", 6}}, 72, {16384, -16384}, 700, 650},
      {{{"wght", 650}, {"wght", 900}}, 12, {16384, 0}, 700, 700},  // the later setting wins
      {{{"opsz", NAN}}, 72, {}, 500, 700},                         // named: no automatic size
      {{{"wgh", 900}, {"wght", INFINITY}}, 12, {}, 500, 700},      // not a tag, not finite
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    CharStyle st;
    st.font_family = "Brevanto Opsz Test";
    st.size_pt = c.size;
    st.variations = c.variations;
    TextLayer l;
    l.text = "A";
    l.runs = {{1, st}};
    const layout::TextLayout t = lay(l);
    ASSERT_EQ(t.glyphs.size(), 1u);
    EXPECT_EQ(t.faces[t.glyphs[0].face].coords, c.coords);
    const auto paths = outlines(t, Affine{}, std::nullopt);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_GE(paths[0].size(), 4u);
    const double k = c.size / 1000.0, gx = t.glyphs[0].x, gy = t.glyphs[0].y;
    const auto* top_left = std::get_if<raster::LineTo>(&paths[0][1]);
    const auto* right = std::get_if<raster::LineTo>(&paths[0][2]);
    ASSERT_TRUE(top_left && right);
    EXPECT_NEAR(right->x, gx + c.right * k, 1e-3);
    EXPECT_NEAR(top_left->y, gy - c.top_left * k, 1e-3);
  }
}

// Latin in a vertical layer is turned sideways: its outlines are the horizontal layer's
// turned a quarter turn clockwise ((x, y) shown at (−y, x)), moved as a whole.
TEST_F(Render, SidewaysGlyphsAreTheHorizontalOnesTurnedClockwise) {
  TextLayer flat = layer_of("Tag");
  TextLayer tall = flat;
  tall.orientation = Orientation::Vertical;
  const layout::TextLayout h = lay(flat), v = lay(tall);
  ASSERT_TRUE(v.vertical);
  ASSERT_EQ(h.glyphs.size(), v.glyphs.size());
  for (const layout::PlacedGlyph& g : v.glyphs) ASSERT_EQ(g.orientation, 2);
  const auto turned = outlines(h, Affine{{0, 1, -1, 0, 0, 0}}, std::nullopt);
  const auto sideways = outlines(v, Affine{}, std::nullopt);
  ASSERT_EQ(turned.size(), sideways.size());
  ASSERT_FALSE(turned.empty());
  auto end_point = [](const PathEl& e) -> std::optional<std::pair<double, double>> {
    if (const auto* m = std::get_if<raster::MoveTo>(&e)) return std::pair{m->x, m->y};
    if (const auto* l = std::get_if<raster::LineTo>(&e)) return std::pair{l->x, l->y};
    if (const auto* q = std::get_if<raster::QuadTo>(&e)) return std::pair{q->x, q->y};
    if (const auto* c = std::get_if<raster::CubicTo>(&e)) return std::pair{c->x, c->y};
    return std::nullopt;
  };
  const auto first = end_point(sideways[0][0]), first_turned = end_point(turned[0][0]);
  ASSERT_TRUE(first && first_turned);
  const double dx = first->first - first_turned->first, dy = first->second - first_turned->second;
  std::size_t points = 0;
  for (std::size_t i = 0; i < turned.size(); ++i) {
    ASSERT_EQ(turned[i].size(), sideways[i].size()) << i;
    for (std::size_t k = 0; k < turned[i].size(); ++k) {
      const auto a = end_point(turned[i][k]), b = end_point(sideways[i][k]);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (!a) continue;
      EXPECT_NEAR(b->first, a->first + dx, 1e-3);
      EXPECT_NEAR(b->second, a->second + dy, 1e-3);
      ++points;
    }
  }
  EXPECT_GT(points, 30u);
}

TEST(RenderWarpSink, PiecesAreBoundedAndCutAt256) {
  struct Count final : raster::LineSink {
    std::size_t n = 0;
    double longest = 0;
    void line(double x0, double y0, double x1, double y1) override {
      ++n;
      longest = std::max(longest, std::hypot(x1 - x0, y1 - y0));
    }
  };
  StyleWarp identity_like;  // style None maps points to themselves
  identity_like.half_width = 100;
  identity_like.half_height = 40;  // pieces of 40 / 16 = 2.5
  Count c;
  WarpSink sink(c, identity_like, raster::Transform{});
  sink.line(0, 0, 25, 0);
  EXPECT_EQ(c.n, 10u);
  EXPECT_LE(c.longest, 2.5 + 1e-12);
  c = {};
  sink.line(0, 0, 0, 1e6);  // a long stem: at most 256 pieces
  EXPECT_EQ(c.n, 256u);
  StyleWarp small = identity_like;
  small.half_height = 3;  // under 8: pieces of half a unit
  Count s;
  WarpSink small_sink(s, small, raster::Transform{});
  small_sink.line(0, 0, 10, 0);
  EXPECT_EQ(s.n, 20u);
  EXPECT_LE(s.longest, 0.5 + 1e-12);
  Count z;
  WarpSink zero(z, small, raster::Transform{});
  zero.line(1, 1, 1, 1);  // a point still gives one piece
  EXPECT_EQ(z.n, 1u);
}

TEST_F(Render, OutlinesOfUnderlinedTextHoldGlyphsOnly) {
  CharStyle st;
  st.underline = true;
  TextLayer l = layer_of("H I", st);
  const layout::TextLayout t = lay(l);
  ASSERT_FALSE(t.decorations.empty());
  ASSERT_EQ(t.glyphs.size(), 3u);  // the space has no outline
  const Affine place{{2, 0, 0, 2, 10, 20}};
  const auto paths = outlines(t, place, std::nullopt);
  ASSERT_EQ(paths.size(), 2u);
  // Every point lies inside the glyph's ink, which the underline's rectangle is not part of.
  const Rect ink = ink_rect_warped(t, place, std::nullopt);
  layout::TextLayout bare = t;
  bare.decorations.clear();
  const Rect glyphs_only = ink_rect_warped(bare, place, std::nullopt);
  EXPECT_GT(ink.y1, glyphs_only.y1);  // the underline hangs below the glyphs
  for (const auto& path : paths) {
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::holds_alternative<raster::MoveTo>(path.front()));
    EXPECT_TRUE(std::holds_alternative<raster::Close>(path.back()));
    for (const PathEl& e : path)
      if (const auto* p = std::get_if<raster::LineTo>(&e)) {
        EXPECT_LT(p->y, glyphs_only.y1);
      }
  }
}

// A box paragraph of several lines and runs: the same glyphs in two faces, two sizes of
// one face, and a faux bold run, each run repeated on every line.
TextLayer mixed_paragraph() {
  TextLayer l;
  CharStyle mono, small, inter, bold;
  mono.font_family = small.font_family = bold.font_family = "JetBrains Mono";
  inter.font_family = "Inter";
  mono.size_pt = inter.size_pt = bold.size_pt = kSize;
  small.size_pt = 20;
  bold.faux_bold = true;
  for (int i = 0; i < 6; ++i)
    for (const CharStyle* st : {&mono, &small, &inter, &bold}) {
      const std::string piece = "HOgo& ";
      l.text += piece;
      l.runs.push_back({piece.size(), *st});
    }
  l.paragraphs = {{l.text.size(), {}}};
  l.shape.shape = TextShape::Box{0, 0, 260, 2000};
  return l;
}

// The outlines as drawn equal the font parser's, each glyph drawn from a face opened for it
// alone at its layout face's size: a glyph met again (on the next line, in another run)
// is drawn as the first time, and glyphs of another face or size are not taken for it.
TEST_F(Render, RepeatedGlyphsDrawAsTheParserDrawsThem) {
  const layout::TextLayout t = lay(mixed_paragraph());
  ASSERT_GT(t.lines.size(), 3u);
  ASSERT_GT(t.faces.size(), 8u);  // a face entry a run and a line
  const Affine place{{1.25, 0.1, -0.2, 1, 3.5, -7.25}};
  const raster::Transform placement{1.25, 0.1, -0.2, 1, 3.5, -7.25};
  std::vector<DrawnOutline> want;
  std::vector<std::vector<PathEl>> want_plain;
  std::size_t bold = 0;
  for (const layout::PlacedGlyph& g : t.glyphs) {
    const layout::GlyphFace& gf = t.faces[g.face];
    const auto face = parser::Face::open(gf.font->bytes(), gf.index, gf.font);
    ASSERT_TRUE(face);
    std::vector<float> coords;
    for (std::int16_t v : gf.coords) coords.push_back(static_cast<float>(v) / 16384.0f);
    const parser::Instance inst = face->instance(coords, gf.size);
    DrawnOutline d;
    const auto offsets = draw_offsets(t, g);
    d.copies = offsets.size();
    bold += offsets.size() > 1;
    for (const auto& [dx, dy] : offsets) {
      raster::Transform gt = glyph_transform(t, g);
      gt.e += dx;
      gt.f += dy;
      raster::Recorder rec(gt, placement);
      if (!inst.outline(g.glyph_id, rec) || rec.elements.empty()) continue;
      if (!std::holds_alternative<raster::Close>(rec.elements.back())) rec.elements.emplace_back(raster::Close{});
      d.elements.insert(d.elements.end(), rec.elements.begin(), rec.elements.end());
    }
    raster::Recorder plain(glyph_transform(t, g), placement);
    if (inst.outline(g.glyph_id, plain) && !plain.elements.empty()) want_plain.push_back(plain.elements);
    if (!d.elements.empty()) want.push_back(std::move(d));
  }
  EXPECT_GT(bold, 10u);
  const std::vector<DrawnOutline> got = drawn_outlines(t, place, std::nullopt);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].copies, want[i].copies) << i;
    EXPECT_EQ(got[i].elements, want[i].elements) << i;
  }
  EXPECT_EQ(outlines(t, place, std::nullopt), want_plain);
}

// The alpha of opaque single-colour text is its coverage: the outlines flattened by the pen
// into document pixels, accumulated over the ink rectangle by one Coverage and summed,
// here by the test over the parser's own outlines, one face opened for every glyph.
TEST_F(Render, OneColourAlphaIsTheCoverageOfItsOutlines) {
  TextLayer l = mixed_paragraph();
  for (TextRun& r : l.runs) r.style.faux_bold = false;
  const layout::TextLayout t = lay(l);
  for (const Affine& place : {Affine{{1, 0, 0, 1, -40.3, -300.7}}, Affine{{0.9, 0.3, -0.3, 0.9, 17.25, 250.5}}}) {
    auto r = rasterize_warped(t, place, kFloat, AntiAlias::Smooth, std::nullopt);
    ASSERT_TRUE(r.has_value());
    const Rect ink = r->ink;
    ASSERT_GT(ink.height(), 256);
    struct Keep final : raster::LineSink {
      std::vector<std::array<double, 4>> segs;
      void line(double x0, double y0, double x1, double y1) override { segs.push_back({x0, y0, x1, y1}); }
    } keep;
    const raster::Transform doc{place.m[0], place.m[1], place.m[2], place.m[3], place.m[4], place.m[5]};
    for (const layout::PlacedGlyph& g : t.glyphs) {
      const layout::GlyphFace& gf = t.faces[g.face];
      const auto face = parser::Face::open(gf.font->bytes(), gf.index, gf.font);
      const parser::Instance inst = face->instance({}, gf.size);
      raster::Pen pen(keep, raster::then(glyph_transform(t, g), doc));
      if (inst.outline(g.glyph_id, pen)) pen.close();
    }
    auto cov = raster::Coverage::create(std::uint32_t(ink.width()), std::uint32_t(ink.height()));
    ASSERT_TRUE(cov.has_value());
    for (const auto& [x0, y0, x1, y1] : keep.segs) cov->line(x0 - ink.x0, y0 - ink.y0, x1 - ink.x0, y1 - ink.y0);
    const std::vector<float> want = std::move(*cov).finish();
    const std::vector<float> got = alpha_of(r->surface, ink);
    ASSERT_EQ(got.size(), want.size());
    std::size_t differ = 0, inked = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      differ += got[i] != want[i];
      inked += want[i] > 0;
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(inked, 10000u);
  }
}

// One colour is written a tile row at a time straight from its coverage; the same layout
// with a second colour among its styles that no glyph uses goes through the accumulator of
// every colour, and the two give the same surface, byte for byte: over formats, both
// anti-alias kinds, bands of every size, an ink across the document's tile rows on either
// side of 0, a colour with alpha and a warp.
TEST_F(Render, OneColourEqualsTheAccumulatedPasses) {
  TextLayer l = mixed_paragraph();
  const layout::TextLayout plain = lay(l);
  CharStyle tinted_style = l.runs[0].style;
  tinted_style.color = rgb(0.2f, 0.6f, 0.9f, 0.7f);
  for (TextRun& r : l.runs) r.style.color = tinted_style.color;
  const layout::TextLayout tinted = lay(l);
  const std::optional<StyleWarp> warp = warp::Warp::create(TextWarp{"warpWave", 30, 0, 0, true}, {0, 0, 260, 300});
  ASSERT_TRUE(warp);
  struct Case {
    const layout::TextLayout* layout;
    PixelFormat format;
    AntiAlias antialias;
    Affine transform;
    bool warped;
    std::size_t band;  // 0: the default budget; else rows a band
  };
  const PixelFormat rgb8{ColorMode::Rgb, SampleType::U8, true}, gray16{ColorMode::Grayscale, SampleType::U16, true},
      cmyk32{ColorMode::Cmyk, SampleType::F32, true};
  const Affine across{{1, 0, 0, 1, -40.3, -300.7}}, turned{{0.9, 0.3, -0.3, 0.9, 17.25, 250.5}};
  const Case cases[] = {
      {&plain, rgb8, AntiAlias::Smooth, Affine::translate(0.25, 0.5), false, 0},
      {&plain, kFloat, AntiAlias::None, across, false, 0},
      {&tinted, rgb8, AntiAlias::Smooth, across, false, 3},
      {&tinted, gray16, AntiAlias::Crisp, turned, false, 1},
      {&tinted, cmyk32, AntiAlias::Smooth, across, false, 100},
      {&plain, rgb8, AntiAlias::None, turned, true, 7},
      {&tinted, kFloat, AntiAlias::Smooth, Affine::translate(0, 1e5), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    const std::optional<StyleWarp> w = c.warped ? warp : std::nullopt;
    const Rect ink = ink_rect_warped(*c.layout, c.transform, w);
    ASSERT_GT(ink.height(), 300);
    const RasterOptions options{c.band == 0 ? kBandPixels : c.band * std::size_t(ink.width())};
    layout::TextLayout two = *c.layout;
    CharStyle unused = two.styles[0];
    unused.color = rgb(1, 0, 0);
    two.styles.push_back(unused);
    auto one = rasterize_warped(*c.layout, c.transform, c.format, c.antialias, w, options);
    auto both = rasterize_warped(two, c.transform, c.format, c.antialias, w, options);
    ASSERT_TRUE(one.has_value());
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(one->ink, ink);
    EXPECT_EQ(both->ink, ink);
    EXPECT_FALSE(one->surface.tiles.empty());
    EXPECT_TRUE(one->surface == both->surface);
    EXPECT_EQ(one->surface.to_interleaved(ink), both->surface.to_interleaved(ink));
  }
}

}  // namespace render_test
}  // namespace brevanto::text::render
